"""Writes the seed corpus of fuzz/arrow_c_import.cc (fuzz/corpus/arrow_c_import/): valid
node and edge batches, a struct of many column types, and a raw format string, in the
byte form the target decodes. Run it after changing that form:

    python3 fuzz/seeds/arrow_c_import.py
"""

import pathlib
import struct

# The tables of the target, by format (their order is the target's).
LEAVES = ["n", "b", "c", "C", "s", "S", "i", "I", "l", "L", "e", "f", "g", "z", "Z", "u", "U",
          "vz", "vu", "w:3", "d:5,2", "d:40,3,256", "tdD", "tdm", "tts", "ttm", "ttu", "ttn",
          "tss:", "tsu:UTC", "tsn:Europe/Paris", "tDs", "tDu", "tiM", "tiD", "tin"]
NESTED = ["+l", "+L", "+vl", "+vL", "+w:2", "+s", "+m", "+us:0,1", "+ud:0,1", "+r", "dict"]
NAMES = ["_id", "_label", "_src", "_dst", "_type", "_direction", "item", "a", "b", "",
         "key", "value"]
WIDTH = {"c": 1, "C": 1, "s": 2, "S": 2, "i": 4, "I": 4, "l": 8, "L": 8, "f": 4, "g": 8,
         "tdD": 4, "tsu:UTC": 8, "d:5,2": 16}


def leaf(fmt):
    return bytes([LEAVES.index(fmt)])


def nested(fmt):
    idx = NESTED.index(fmt)
    return bytes([next(c for c in range(128, 256) if c % len(NESTED) == idx)])


def named(name, nullable=True):
    return bytes([NAMES.index(name) | (0x80 if nullable else 0)])


def header(length, nulls=None):
    """length, offset 0, null count unknown, a validity bitmap when `nulls` is given."""
    flags = 1 if nulls is not None else 0
    out = bytes([length, 0, 0, flags])
    if nulls is not None:
        bits = sum(1 << i for i in range(length) if i not in nulls)
        out += bits.to_bytes((length + 7) // 8, "little")
    return out


def fixed(fmt, values, nulls=None):
    code = {1: "b", 2: "h", 4: "i", 8: "q"}[WIDTH[fmt]]
    return header(len(values), nulls) + b"".join(struct.pack("<" + code, v) for v in values)


def strings(values, nulls=None):
    data = [v.encode() for v in values]
    offsets, at = [0], 0
    for d in data:
        at += len(d)
        offsets.append(at)
    return header(len(values), nulls) + struct.pack(f"<{len(offsets)}i", *offsets) + b"".join(data)


def string_lists(rows):
    offsets, at, flat = [0], 0, []
    for r in rows:
        at += len(r)
        offsets.append(at)
        flat += r
    return header(len(rows)) + struct.pack(f"<{len(offsets)}i", *offsets) + strings(flat)


def struct_array(length, children):
    return header(length) + b"".join(children)


NODE_TYPE = (nested("+s") + bytes([3])
             + leaf("u") + named("_id", False)
             + nested("+l") + leaf("u") + named("item") + named("_label", False)
             + leaf("l") + named("a") + named("", False))
NODE_ROWS = struct_array(3, [strings(["a", "b", "c"]),
                             string_lists([["Person"], [], ["Person", "Admin"]]),
                             fixed("l", [30, 0, -7], nulls={1})])

EDGE_TYPE = (nested("+s") + bytes([4])
             + leaf("u") + named("_src", False) + leaf("u") + named("_dst", False)
             + leaf("u") + named("_type", False) + leaf("c") + named("_direction", False)
             + named("", False))
EDGE_ROWS = struct_array(2, [strings(["a", "b"]), strings(["b", "a"]), strings(["KNOWS", "LIKES"]),
                             fixed("c", [0, 3])])

MIXED_TYPE = (nested("+s") + bytes([3])
              + leaf("tsu:UTC") + named("a") + leaf("d:5,2") + named("b")
              + leaf("b") + named("item") + named("", False))
MIXED_ROWS = struct_array(2, [fixed("tsu:UTC", [0, 1_700_000_000_000_000]),
                              header(2) + (12345).to_bytes(16, "little", signed=True) * 2,
                              header(2) + bytes([0b10])])

SEEDS = {
    "node_batch": b"\x01" + NODE_TYPE + NODE_ROWS,
    "edge_batch": b"\x01" + EDGE_TYPE + EDGE_ROWS,
    "mixed_struct": b"\x00" + MIXED_TYPE + MIXED_ROWS,
    "list_array": b"\x00" + nested("+l") + leaf("u") + named("item") + named("a")
                  + string_lists([["x", "y"], []]),
    # Raw format strings: a struct of one int32 child, all empty.
    # (null count, flags, buffer count) of the struct, then of its child.
    "raw_struct": b"\x02" + bytes([2]) + b"+s" + bytes([1, 1]) + b"i" + bytes([0, 7, 7])
                  + bytes([0, 0, 1, 0, 0, 2]),
}

if __name__ == "__main__":
    out = pathlib.Path(__file__).resolve().parent.parent / "corpus" / "arrow_c_import"
    out.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (out / name).write_bytes(data)
    print(f"{len(SEEDS)} seeds in {out}")
