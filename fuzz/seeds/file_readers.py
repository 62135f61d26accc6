"""Writes the seed corpora of the file reader targets (fuzz/corpus/<target>/ for gf_text,
gfb_file, csv_nodes and parquet_pair): small graphs of every column type as this
system's writers write them, files of other writers (pyarrow's Parquet writer, CSV by
hand), and hand-written graph texts that use what the writer never does (schemas,
metadata, comments, two-way arrows). Run it with the installed module after changing
a writer or a target's input form:

    .venv/new/bin/python fuzz/seeds/file_readers.py
"""

import datetime
import json
import pathlib
import struct
import tempfile

import pyarrow as pa
import pyarrow.parquet as pq

from vormid import _vormid

OUT = pathlib.Path(__file__).resolve().parent.parent / "corpus"
LABELS = pa.list_(pa.string())


def graph(nodes, edges):
    return _vormid.GraphFrame.from_frames(_vormid.NodeFrame.from_arrow(pa.record_batch(nodes)),
                                          _vormid.EdgeFrame.from_arrow(pa.record_batch(edges)))


def edges_of(src, dst, types, directions, **columns):
    return {"_src": pa.array(src, pa.string()), "_dst": pa.array(dst, pa.string()),
            "_type": pa.array(types, pa.string()), "_direction": pa.array(directions, pa.int8()),
            **columns}


GRAPHS = {
    "social": graph(
        {"_id": ["a", "b", "c"], "_label": pa.array([["Person"], ["Person", "Admin"], ["City"]], LABELS),
         "age": pa.array([30, None, 7], pa.int64()), "name": ["Ann", "B\u00e9a \"q\"", None]},
        edges_of(["a", "b", "c"], ["b", "a", "a"], ["KNOWS", "KNOWS", "IN"], [0, 1, 2],
                 weight=pa.array([1.5, None, -0.25]))),
    "types": graph(
        {"_id": ["x", "y"], "_label": pa.array([["T"], []], LABELS),
         "flag": [True, None], "f": [0.1, 1e21], "day": [datetime.date(2024, 2, 29), None],
         "at": pa.array([datetime.datetime(2024, 1, 31, 12), None], pa.timestamp("us")),
         "tags": pa.array([["p", None], []], LABELS), "ns": pa.array([[1, 2], None], pa.list_(pa.int64()))},
        edges_of(["x"], ["y"], ["T"], [3], n=pa.array([-9223372036854775808]))),
    "nodes_only": graph({"_id": ["solo"], "_label": pa.array([[]], LABELS)},
                        edges_of([], [], [], [])),
    "empty": graph({"_id": pa.array([], pa.string()), "_label": pa.array([], LABELS)},
                   edges_of([], [], [], [])),
}

# What the text writer never writes: declarations, metadata, namespaces, imports,
# comments, a byte-order mark, two-way and undirected arrows, nested values.
GF_TEXTS = {
    "schema": "node Person extends Base { name: String @unique @index age: Int? @default(0) }\n"
              "node Base { tags: List<String>? }\nedge KNOWS { since: Int weight: Float? }\n"
              "(a: Person { name: \"Ann\", age: 30 })\n(b: Person|Base { name: \"Bo\", tags: [\"x\"] })\n"
              "a -[KNOWS]-> b { since: 2020 }\n",
    "directives": "\ufeff@meta {k: 1, j: [true, null], o: {x: 1.5e3}}\n@namespace {ex: \"http://x/\"}\n"
                  "@import \"other.gf\"\n# a comment\n(a) # after a node\n(b {d: 2024-01-31, "
                  "t: 2024-01-31T12:00:00, l: [[1, 2], []], s: \"\\u00e9\\n\\t\"})\n",
    "arrows": "(a)\n(b)\na <-[T]- b\na <-[T]-> b\na --[U]-- b\nb -[T]-> a {w: -1, v: 0.5}\n",
}


def write_gfb(g, path):
    g.write_gfb(path)
    return path.read_bytes()


def reframed(data, mode, schema=b""):
    """The file `data` (Zstandard blocks) with its blocks stored by `mode` ("none" or
    "lz4") and `schema` as its schema document."""
    footer_len = struct.unpack_from("<Q", data, len(data) - 8)[0]
    footer = json.loads(data[len(data) - 8 - footer_len:len(data) - 8])
    at = footer["header_offset"]
    header = json.loads(data[at + 4:at + 4 + struct.unpack_from("<I", data, at)[0]])
    header["compression"] = mode
    header["has_schema"] = bool(schema)
    zstd = pa.Codec("zstd")

    def content_size(frame):
        """The content size a Zstandard frame header declares (the writer always does)."""
        descriptor = frame[4]
        single = (descriptor >> 5) & 1
        at = 5 + (0 if single else 1) + (0, 1, 2, 4)[descriptor & 3]
        width = (single, 2, 4, 8)[descriptor >> 6]
        return int.from_bytes(frame[at:at + width], "little") + (256 if width == 2 else 0)

    def block(offset):
        size = struct.unpack_from("<Q", data, offset)[0]
        frame = data[offset + 8:offset + 8 + size]
        raw = zstd.decompress(frame, asbytes=True, decompressed_size=content_size(frame))
        if mode == "lz4":
            return struct.pack("<I", len(raw)) + pa.Codec("lz4_raw").compress(raw, asbytes=True)
        return raw

    out = bytearray(data[:12])
    offsets = {}
    head = json.dumps(header, separators=(",", ":")).encode()
    offsets["header_offset"] = len(out)
    out += struct.pack("<I", len(head)) + head
    for name, payload in (("schema_offset", schema), ("node_offset", block(footer["node_offset"])),
                          ("edge_offset", block(footer["edge_offset"])),
                          ("index_offset", block(footer["index_offset"]))):
        offsets[name] = len(out)
        out += struct.pack("<Q", len(payload)) + payload
    offsets["footer_offset"] = len(out)
    tail = json.dumps({k: offsets[k] for k in footer}, separators=(",", ":")).encode()
    return bytes(out + tail + struct.pack("<Q", len(tail)))


def parquet_pair(nodes_path, edges_path):
    n, e = nodes_path.read_bytes(), edges_path.read_bytes()
    return struct.pack("<I", len(n)) + n + e


# CSV seeds: the option byte of fuzz/csv_nodes.cc, then the file.
CSV = {
    "labelled": b"\x00_id,_label,age,score,joined,ok\n"
                b"a,Person,30,1.5,2024-01-31,true\nb,City,,2e3,2024-02-29,false\n",
    "quoted": b"\x00_id,_label,note\n\"a\",\"P\",\"two\nlines, \"\"quoted\"\"\"\nb,P,\"\"\n",
    "id_column": b"\x06id;name\n1;x\n2;y\n".replace(b"\x06", bytes([0b0100110])),
    "no_header": bytes([0b11011]) + b"1,2.5,x\n3,,y\n4,5,\n",
    "tabs": bytes([0b1000010]) + b"k\tv\nq\t[1]\n",
    # Headers the import refuses: a name that is not UTF-8, names given twice.
    "header_not_utf8": b"\x02a,b\xff,c\n1,x,y\n",
    "id_twice": b"\x00_id,_label,_id\nn1,P,n2\n",
    "label_twice": b"\x00_id,_label,_label\nn1,A,B\n",
    "name_twice": b"\x02a,b,a\n1,2,3\n",
    # Long values, plain and quoted over many lines (the reader's blocks are far larger
    # than an input the fuzzer makes; the tests read values longer than a block).
    "long_value": b"\x06id,v\na," + b"x" * 3000 + b"\nb,1\n",
    "long_quoted_value": b"\x06id,v\na,\"" + (b"y" * 59 + b"\n") * 50 + b"\"\nb,1\n",
}


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        seeds = {"gf_text": {}, "gfb_file": {}, "parquet_pair": {}, "csv_nodes": CSV}
        for name, g in GRAPHS.items():
            g.write_gf(tmp / f"{name}.gf")
            seeds["gf_text"][f"written_{name}"] = (tmp / f"{name}.gf").read_bytes()
            data = write_gfb(g, tmp / f"{name}.gfb")
            seeds["gfb_file"][f"zstd_{name}"] = data
            if name in ("social", "empty"):
                seeds["gfb_file"][f"none_{name}"] = reframed(data, "none")
                seeds["gfb_file"][f"lz4_{name}"] = reframed(data, "lz4")
            if name == "social":
                seeds["gfb_file"]["none_with_schema"] = reframed(data, "none", b'{"nodes":{}}')
            if name != "types":  # timestamps and lists make the pair too large to be a good seed
                g.write_parquet_graph(tmp / "n.parquet", tmp / "e.parquet")
                seeds["parquet_pair"][f"written_{name}"] = parquet_pair(tmp / "n.parquet",
                                                                       tmp / "e.parquet")
        for name, text in GF_TEXTS.items():
            seeds["gf_text"][name] = text.encode()
        # Another writer's pair: no stored Arrow schema, dictionary-encoded text, lists whose
        # items Parquet calls "element".
        pq.write_table(pa.table({"_id": ["a", "b"], "_label": pa.array([["P"], []], LABELS)}),
                       tmp / "n.parquet", store_schema=False, compression="snappy")
        pq.write_table(pa.table(edges_of(["a"], ["b"], ["T"], [0])), tmp / "e.parquet",
                       store_schema=False, compression="none", use_dictionary=False)
        seeds["parquet_pair"]["pyarrow_plain"] = parquet_pair(tmp / "n.parquet", tmp / "e.parquet")
        for target, files in seeds.items():
            out = OUT / target
            out.mkdir(parents=True, exist_ok=True)
            for name, data in files.items():
                (out / name).write_bytes(data)
            sizes = ", ".join(f"{n} {len(d)}" for n, d in files.items())
            print(f"{target}: {sizes}")


if __name__ == "__main__":
    main()
