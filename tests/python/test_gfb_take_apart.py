"""A graph binary file taken apart with nothing but struct, json, zstandard and pyarrow:
envelope, footer, blocks, the index and the one-batch Arrow IPC file images; and files
put together from such parts (in every compression mode, LZ4 blocks by the lz4 package)
read back.

Run as a script on any .gfb file to print what it holds:
    python test_gfb_take_apart.py graph.gfb
"""

import io
import json
import struct
import sys

import pyarrow as pa
import pyarrow.ipc
import pytest
import zstandard

MAGIC = b"GFRAME\x01\x00"
HEADER_KEYS = ["gfb_version_major", "gfb_version_minor", "created_at", "node_count",
               "edge_count", "has_schema", "compression", "node_columns", "edge_columns",
               "node_labels", "edge_types", "metadata"]
FOOTER_KEYS = ["header_offset", "schema_offset", "node_offset", "edge_offset",
               "index_offset", "footer_offset"]
INDEX_KEYS = ["node_id_to_row", "node_labels", "edge_types"]


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def unzstd(payload):
    # Every frame of the stream, joined.
    reader = zstandard.ZstdDecompressor().stream_reader(io.BytesIO(payload), read_across_frames=True)
    return reader.read()


def take_apart(data):
    """The parts of a file, checking the framing on the way."""
    assert data[:8] == MAGIC
    major, minor = struct.unpack_from("<HH", data, 8)
    (footer_len,) = struct.unpack_from("<Q", data, len(data) - 8)
    footer_bytes = data[len(data) - 8 - footer_len:len(data) - 8]
    footer = json.loads(footer_bytes)
    assert list(footer) == FOOTER_KEYS
    assert footer_bytes.decode() == compact(footer)

    (header_len,) = struct.unpack_from("<I", data, footer["header_offset"])
    header_bytes = data[footer["header_offset"] + 4:footer["header_offset"] + 4 + header_len]
    header = json.loads(header_bytes)
    assert list(header) == HEADER_KEYS
    assert header_bytes.decode() == compact(header)

    def block(offset):
        (length,) = struct.unpack_from("<Q", data, offset)
        return data[offset + 8:offset + 8 + length]

    def decompress(payload):
        mode = header["compression"]
        if mode == "none":
            return payload
        if mode == "zstd":
            return unzstd(payload)
        raise AssertionError(f"mode {mode} is not taken apart here")

    def one_batch(image):
        reader = pa.ipc.open_file(pa.BufferReader(image))
        assert reader.num_record_batches == 1
        return reader.get_batch(0)

    node_payload = block(footer["node_offset"])
    index_bytes = decompress(block(footer["index_offset"]))
    index = json.loads(index_bytes)
    assert list(index) == INDEX_KEYS
    assert index_bytes.decode() == compact(index)
    return {
        "versions": (major, minor),
        "footer": footer,
        "header": header,
        "schema": block(footer["schema_offset"]),
        "node_payload": node_payload,
        "nodes": one_batch(decompress(node_payload)),
        "edges": one_batch(decompress(block(footer["edge_offset"]))),
        "index": index,
        "length": len(data),
        "footer_length": footer_len,
        "header_length": header_len,
    }


@pytest.fixture
def written(tmp_path):
    from vormid import _vormid
    g = _vormid.graph(
        nodes={"_id": ["n2", "n1", "Ä", "a"],
               "_label": [["Person"], ["Admin", "Person"], ["person"], ["Ärger"]],
               "age": [30, None, 41, 7]},
        edges={"_src": ["n1", "n2", "a"], "_dst": ["n2", "Ä", "n1"],
               "_type": ["LIKES", "KNOWS", "KNOWS"], "_direction": [0, 1, 2],
               "weight": [0.5, 1.5, None]},
    )
    path = tmp_path / "g.gfb"
    _vormid.write_gfb(g, path)
    return g, path.read_bytes()


def test_layout_of_a_written_file(written):
    g, data = written
    p = take_apart(data)
    f = p["footer"]
    assert data[:12] == b"GFRAME\x01\x00\x01\x00\x00\x00"
    assert p["versions"] == (1, 0)
    # Blocks back to back from offset 12; no schema: a length of 0 and no bytes.
    assert f["header_offset"] == 12
    assert f["schema_offset"] == 16 + p["header_length"]
    assert p["schema"] == b"" and data[f["schema_offset"]:f["schema_offset"] + 8] == bytes(8)
    assert f["node_offset"] == f["schema_offset"] + 8
    assert f["edge_offset"] == f["node_offset"] + 8 + len(p["node_payload"])
    assert f["footer_offset"] + p["footer_length"] + 8 == p["length"]

    h = p["header"]
    assert (h["gfb_version_major"], h["gfb_version_minor"]) == (1, 0)
    assert len(h["created_at"]) == 20 and h["created_at"][10] == "T" and h["created_at"][-1] == "Z"
    assert (h["node_count"], h["edge_count"]) == (4, 3)
    assert h["has_schema"] is False
    assert h["compression"] == "zstd"
    assert h["node_columns"] == ["_id", "_label", "age"]
    assert h["edge_columns"] == ["_src", "_dst", "_type", "_direction", "weight"]
    # Sorted by UTF-8 bytes: capitals, then small letters, then letters beyond ASCII.
    assert h["node_labels"] == ["Admin", "Person", "person", "Ärger"]
    assert h["edge_types"] == ["KNOWS", "LIKES"]
    assert h["metadata"] == {}

    # The written Zstandard stream starts with a frame; the index maps ids to rows.
    assert p["node_payload"][:4] == b"\x28\xb5\x2f\xfd"
    assert list(p["index"]["node_id_to_row"].items()) == [("a", 3), ("n1", 1), ("n2", 0), ("Ä", 2)]
    assert p["index"]["node_labels"] == h["node_labels"]
    assert p["index"]["edge_types"] == h["edge_types"]

    # The images hold the tables themselves, schema and all.
    assert p["nodes"].equals(g.nodes().to_arrow())
    assert p["edges"].equals(g.edges().to_arrow())
    assert p["nodes"].schema.field("_label").type == pa.list_(pa.string())
    assert p["edges"].schema.field("_direction").type == pa.int8()


def test_a_graph_without_edges_still_has_an_edge_image(tmp_path):
    from vormid import _vormid
    g = _vormid.graph(nodes={"_id": ["x"], "_label": [["N"]]},
                      edges={"_src": [], "_dst": [], "_type": [], "_direction": []})
    path = tmp_path / "e.gfb"
    g.write_gfb(str(path))
    p = take_apart(path.read_bytes())
    assert p["edges"].num_rows == 0
    assert p["edges"].schema.names == ["_src", "_dst", "_type", "_direction"]
    assert p["header"]["edge_types"] == []


def put_together(header, node_image, edge_image, index_bytes, compress):
    """A file laid out as the format says, from its parts (blocks compressed by `compress`)."""
    out = bytearray(MAGIC + struct.pack("<HH", 1, 0))
    footer = {"header_offset": len(out)}
    h = compact(header).encode()
    out += struct.pack("<I", len(h)) + h
    for key, payload in (("schema_offset", b""), ("node_offset", compress(node_image)),
                         ("edge_offset", compress(edge_image)),
                         ("index_offset", compress(index_bytes))):
        footer[key] = len(out)
        out += struct.pack("<Q", len(payload)) + payload
    footer["footer_offset"] = len(out)
    f = compact(footer).encode()
    return bytes(out + f + struct.pack("<Q", len(f)))


def test_files_put_together_elsewhere_read_back(tmp_path, written):
    import lz4.block
    from vormid import _vormid
    g, data = written
    p = take_apart(data)

    def image(batch):
        sink = pa.BufferOutputStream()
        with pa.ipc.new_file(sink, batch.schema) as w:
            w.write_batch(batch)
        return sink.getvalue().to_pybytes()

    index = compact(p["index"]).encode()
    modes = {
        "none": lambda b: b,
        # the 4-byte little-endian length, then one LZ4 block
        "lz4": lambda b: lz4.block.compress(b, store_size=True),
        # several frames of one stream
        "zstd": lambda b: b"".join(zstandard.ZstdCompressor(level=1).compress(b[i:i + 1000])
                                   for i in range(0, max(len(b), 1), 1000)),
    }
    for mode, compress in modes.items():
        header = dict(p["header"], compression=mode)
        path = tmp_path / f"{mode}.gfb"
        path.write_bytes(put_together(header, image(p["nodes"]), image(p["edges"]), index, compress))
        back = _vormid.read_gfb(path)
        assert back.nodes().to_arrow().equals(g.nodes().to_arrow()), mode
        assert back.edges().to_arrow().equals(g.edges().to_arrow()), mode


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as fh:
        parts = take_apart(fh.read())
    print(json.dumps(parts["footer"]))
    print(json.dumps(parts["header"], ensure_ascii=False))
    print(parts["nodes"].schema)
    print(parts["edges"].schema)
    print(f"index: {len(parts['index']['node_id_to_row'])} ids")
