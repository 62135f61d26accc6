"""The file functions: graph binary files, Parquet node/edge pairs, CSV node import, and
the writers that exist only by name."""

import os
import pathlib
import re
import subprocess
import sys

import pyarrow as pa
import pyarrow.parquet as pq
import pytest

from vormid import _vormid

from conftest import edge_mapping, node_mapping


def typed_graph():
    """Nodes and edges with attribute types beyond the plain ones."""
    nodes = pa.record_batch({
        "_id": pa.array(["a", "b", "c"]),
        "_label": pa.array([["Person"], ["Person", "Admin"], []], pa.list_(pa.string())),
        "i8": pa.array([1, None, -3], pa.int8()),
        "u64": pa.array([2**64 - 1, 0, 5], pa.uint64()),
        "f32": pa.array([1.5, None, 2.25], pa.float32()),
        "flag": pa.array([True, False, None]),
        "born": pa.array([0, 19000, None], pa.date32()),
        "seen": pa.array([1, 2, 3], pa.timestamp("us", tz="Europe/Oslo")),
        "wait": pa.array([10, None, 30], pa.duration("ms")),
        "big": pa.array(["x", "y", None], pa.large_string()),
        "tags": pa.array([[1, 2], None, []], pa.list_(pa.int64())),
    })
    edges = pa.record_batch({
        "_src": pa.array(["a", "b"]), "_dst": pa.array(["b", "c"]),
        "_type": pa.array(["KNOWS", "LIKES"]), "_direction": pa.array([0, 3], pa.int8()),
        "weight": pa.array([0.5, None]),
    })
    return _vormid.GraphFrame.from_frames(_vormid.NodeFrame.from_arrow(nodes),
                                          _vormid.EdgeFrame.from_arrow(edges))


def same_graph(a, b):
    assert a.nodes().to_arrow().equals(b.nodes().to_arrow(), check_metadata=True)
    assert a.edges().to_arrow().equals(b.edges().to_arrow(), check_metadata=True)


def os_error_args(call):
    with pytest.raises(OSError) as info:
        call()
    assert info.value.errno is None
    return info.value.args


# ---- graph binary files ---------------------------------------------------------------

def test_gfb_round_trip_by_function_and_method(tmp_path, social):
    g = typed_graph()
    _vormid.write_gfb_py(g, tmp_path / "f.gfb")
    g.write_gfb(str(tmp_path / "m.gfb"))
    for name in ("f.gfb", "m.gfb"):
        same_graph(_vormid.read_gfb_py(tmp_path / name), g)
    # The two writers store the same bytes but for the creation time (20 characters).
    f, m = (tmp_path / "f.gfb").read_bytes(), (tmp_path / "m.gfb").read_bytes()
    assert len(f) == len(m)
    assert sum(x != y for x, y in zip(f, m)) <= 20
    assert _vormid.read_gfb is _vormid.read_gfb_py and _vormid.write_gfb is _vormid.write_gfb_py
    assert _vormid.read_gfb.__name__ == "read_gfb_py"
    back = _vormid.read_gfb(str(tmp_path / "f.gfb"))
    assert back.out_neighbors("a") == ["b"]
    social.write_gfb(tmp_path / "s.gfb")
    same_graph(_vormid.read_gfb(tmp_path / "s.gfb"), social)


def test_gfb_errors(tmp_path, social):
    assert os_error_args(lambda: _vormid.read_gfb(tmp_path / "missing.gfb")) == (
        "No such file or directory (os error 2)",)
    (tmp_path / "short.gfb").write_bytes(b"GFRAME")
    with pytest.raises(ValueError, match="^parse error: gfb file is too short$"):
        _vormid.read_gfb(tmp_path / "short.gfb")
    social.write_gfb(tmp_path / "ok.gfb")
    data = bytearray((tmp_path / "ok.gfb").read_bytes())
    data[10] = 1
    (tmp_path / "minor.gfb").write_bytes(bytes(data))
    with pytest.raises(NotImplementedError, match="^unsupported operation: unsupported gfb minor version 1$"):
        _vormid.read_gfb(tmp_path / "minor.gfb")
    with pytest.raises(TypeError, match="^path arguments must be str or os.PathLike\\[str\\]$"):
        _vormid.read_gfb(b"ok.gfb")
    with pytest.raises(TypeError, match="graph"):
        _vormid.write_gfb(5, tmp_path / "x.gfb")
    with pytest.raises(TypeError, match="^path arguments must be str or os.PathLike\\[str\\]$"):
        social.write_gfb(5)
    # A folder that does not exist: nothing written, the operating system's error.
    assert os_error_args(lambda: social.write_gfb(tmp_path / "no" / "x.gfb")) == (
        "No such file or directory (os error 2)",)


def test_writes_replace_whole_files_and_leave_nothing_behind(tmp_path, social):
    target = tmp_path / "g.gfb"
    target.write_bytes(b"old content")
    social.write_gfb(target)
    assert target.read_bytes()[:6] == b"GFRAME"
    # A target that cannot be replaced (a folder) stays as it was.
    (tmp_path / "dir.gfb").mkdir()
    with pytest.raises(OSError):
        social.write_gfb(tmp_path / "dir.gfb")
    assert (tmp_path / "dir.gfb").is_dir()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["dir.gfb", "g.gfb"]


# ---- Parquet pairs ------------------------------------------------------------------

def test_parquet_round_trip_keeps_every_type(tmp_path):
    g = typed_graph()
    _vormid.write_parquet_graph_py(g, tmp_path / "n.parquet", str(tmp_path / "e.parquet"))
    same_graph(_vormid.read_parquet_graph_py(tmp_path / "n.parquet", tmp_path / "e.parquet"), g)
    # pyarrow reads the files back with the exact types.
    assert pq.read_table(tmp_path / "n.parquet").schema.equals(g.nodes().to_arrow().schema)
    assert pq.read_table(tmp_path / "e.parquet").schema.equals(g.edges().to_arrow().schema)
    assert pq.read_table(tmp_path / "n.parquet").to_batches()[0].equals(g.nodes().to_arrow())
    g.write_parquet_graph(tmp_path / "n2.parquet", tmp_path / "e2.parquet")
    same_graph(_vormid.read_parquet_graph(tmp_path / "n2.parquet", tmp_path / "e2.parquet"), g)
    assert _vormid.write_parquet_graph is _vormid.write_parquet_graph_py


def test_parquet_pair_without_edges_reads_back(tmp_path):
    g = _vormid.graph(nodes=node_mapping("a", "b"), edges=edge_mapping())
    g.write_parquet_graph(tmp_path / "n.parquet", tmp_path / "e.parquet")
    back = _vormid.read_parquet_graph(tmp_path / "n.parquet", tmp_path / "e.parquet")
    assert back.node_count() == 2 and back.edge_count() == 0
    same_graph(back, g)


def test_pyarrow_written_pairs(tmp_path):
    n = 5000
    nodes = pa.table({
        "_id": [f"n{i}" for i in range(n)],
        "_label": [["Person"] if i % 3 else ["Person", "Admin"] for i in range(n)],
        "city": [["Oslo", "Rome", None][i % 3] for i in range(n)],
        "age": list(range(n)),
    })
    edges = pa.table({
        "_src": [f"n{i}" for i in range(n)], "_dst": [f"n{(i * 7) % n}" for i in range(n)],
        "_type": ["KNOWS" if i % 2 else "LIKES" for i in range(n)],
        "_direction": pa.array([0] * n, pa.int8()),
    })
    pq.write_table(nodes, tmp_path / "n.parquet", compression="snappy", row_group_size=700,
                   use_dictionary=True)
    pq.write_table(edges, tmp_path / "e.parquet", compression="snappy", row_group_size=1000)
    assert pq.ParquetFile(tmp_path / "n.parquet").metadata.num_row_groups == 8
    g = _vormid.read_parquet_graph(tmp_path / "n.parquet", tmp_path / "e.parquet")
    assert g.node_count() == n and g.edge_count() == n
    got = g.nodes().to_arrow()
    assert got.column("city").to_pylist() == nodes.column("city").to_pylist()
    assert got.column("_label").to_pylist() == nodes.column("_label").to_pylist()
    assert g.out_neighbors("n1") == ["n7"]


def test_parquet_reader_errors(tmp_path, social):
    social.write_parquet_graph(tmp_path / "n.parquet", tmp_path / "e.parquet")
    assert os_error_args(lambda: _vormid.read_parquet_graph(tmp_path / "x.parquet", tmp_path / "e.parquet")) == (
        "No such file or directory (os error 2)",)
    # Both paths are converted before any file is opened.
    with pytest.raises(TypeError, match="^path arguments"):
        _vormid.read_parquet_graph(tmp_path / "x.parquet", 5)
    (tmp_path / "junk.parquet").write_bytes(b"not parquet at all")
    with pytest.raises(OSError):
        _vormid.read_parquet_graph(tmp_path / "junk.parquet", tmp_path / "e.parquet")
    pq.write_table(pa.table({"_id": ["a", "b", "a"], "_label": [["N"]] * 3}), tmp_path / "dup.parquet")
    with pytest.raises(ValueError, match="^duplicate node id: a$"):
        _vormid.read_parquet_graph(tmp_path / "dup.parquet", tmp_path / "e.parquet")
    pq.write_table(pa.table({"_id": ["a"], "_label": [["N"]]}), tmp_path / "one.parquet")
    with pytest.raises(ValueError, match="^dangling edge: b -> a$"):
        _vormid.read_parquet_graph(tmp_path / "one.parquet", tmp_path / "e.parquet")


def test_parquet_pair_is_written_whole_or_not_at_all(tmp_path, social):
    # The edge file cannot be created: the node file is not written either.
    with pytest.raises(OSError):
        social.write_parquet_graph(tmp_path / "n.parquet", tmp_path / "missing" / "e.parquet")
    assert list(tmp_path.iterdir()) == []
    # A bad edges path is found before anything is written.
    with pytest.raises(TypeError):
        social.write_parquet_graph(tmp_path / "n3.parquet", None)
    assert not (tmp_path / "n3.parquet").exists()


PAIR_WRITE_CHILD = """
import os, resource, signal, sys, tempfile
from vormid import _vormid
folder = sys.argv[1]
n = 20000
g = _vormid.graph(nodes={"_id": [f"n{i}" for i in range(n)], "_label": [["N"]] * n},
                  edges={"_src": ["n0"] * n, "_dst": [f"n{i}" for i in range(n)],
                         "_type": [f"T{i}" for i in range(n)], "_direction": [0] * n})
# A file may grow to `limit` bytes: room for the node file, not for the edge file.
with tempfile.TemporaryDirectory() as scratch:
    _vormid.write_parquet_graph(g, scratch + "/n", scratch + "/e")
    sizes = os.path.getsize(scratch + "/n"), os.path.getsize(scratch + "/e")
assert sizes[0] < sizes[1], sizes
limit = sum(sizes) // 2
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
try:
    _vormid.write_parquet_graph(g, folder + "/n.parquet", folder + "/e.parquet")
except OSError as e:
    print(e)
"""


def test_a_parquet_pair_that_fails_part_way_leaves_the_old_pair(tmp_path, social):
    # The edge file hits the file size limit after the node file was complete: neither
    # target changes (a new node table beside the old edges would read as one graph),
    # and no temporary file is left.
    social.write_parquet_graph(tmp_path / "n.parquet", tmp_path / "e.parquet")
    before = {p.name: p.read_bytes() for p in tmp_path.iterdir()}
    out = subprocess.run([sys.executable, "-c", PAIR_WRITE_CHILD, str(tmp_path)],
                         capture_output=True, text=True, timeout=60)
    assert out.stdout.strip() == "File too large (os error 27)", out.stderr
    assert {p.name: p.read_bytes() for p in tmp_path.iterdir()} == before
    g = _vormid.read_parquet_graph(tmp_path / "n.parquet", tmp_path / "e.parquet")
    assert sorted(g.nodes().to_arrow().column("_id").to_pylist()) == ["a", "b", "c", "d"]


def test_parquet_column_order_of_several_batches(tmp_path):
    # A table read as several batches (more than 65536 rows) is joined with the reserved
    # columns first; one batch keeps the file's order.
    for n, names in ((10, ["age", "_id", "_label"]), (70000, ["_id", "_label", "age"])):
        pq.write_table(pa.table({"age": list(range(n)), "_id": [f"n{i}" for i in range(n)],
                                 "_label": [["N"]] * n}), tmp_path / "n.parquet")
        pq.write_table(pa.table({"_src": ["n1"], "_dst": ["n2"], "_type": ["T"],
                                 "_direction": pa.array([0], pa.int8())}), tmp_path / "e.parquet")
        g = _vormid.read_parquet_graph(tmp_path / "n.parquet", tmp_path / "e.parquet")
        assert g.nodes().to_arrow().schema.names == names


# ---- CSV node import ------------------------------------------------------------------

def write(tmp_path, text, name="nodes.csv"):
    path = tmp_path / name
    path.write_text(text, encoding="utf-8")
    return path


def csv_nodes(tmp_path, text, **options):
    return _vormid.read_csv_native_py(write(tmp_path, text), **options).to_arrow()


def test_csv_ids_labels_and_columns(tmp_path):
    text = "name,age\nann,30\nbob,41\n"
    with pytest.raises(ValueError, match="^missing reserved column: _label$"):
        csv_nodes(tmp_path, text)
    b = csv_nodes(tmp_path, text, label="Person")
    assert b.schema.names == ["_id", "_label", "name", "age"]
    assert b.column("_id").to_pylist() == ["row_0", "row_1"]
    assert b.column("_label").to_pylist() == [["Person"], ["Person"]]
    assert b.schema.field("_id").nullable is False and b.schema.field("_label").nullable is False
    assert b.schema.field("_label").type == pa.list_(pa.field("item", pa.string()))
    assert b.schema.field("age").type == pa.int64() and b.schema.field("age").nullable
    b = csv_nodes(tmp_path, text, label="P", id_col="name")
    assert b.column("_id").to_pylist() == ["ann", "bob"] and "name" in b.schema.names
    with pytest.raises(ValueError, match="^duplicate node id: ann$"):
        csv_nodes(tmp_path, "name\nann\nann\n", label="P", id_col="name")
    with pytest.raises(KeyError):
        csv_nodes(tmp_path, text, label="P", id_col="nope")
    # Own _id and _label columns: neither stays an attribute; a cell is one whole label.
    b = csv_nodes(tmp_path, "_id,_label,x\nn1,A;B,1\nn2,C,2\n")
    assert b.schema.names == ["_id", "_label", "x"]
    assert b.column("_label").to_pylist() == [["A;B"], ["C"]]
    b = csv_nodes(tmp_path, "_id,_label,x\nn1,A,1\n", label="Z")
    assert b.column("_label").to_pylist() == [["Z"]] and b.schema.names == ["_id", "_label", "x"]
    # Numeric ids are their decimal text; prefixes are used unchanged.
    assert csv_nodes(tmp_path, "k\n7\n-3\n", label="P", id_col="k").column("_id").to_pylist() == ["7", "-3"]
    assert csv_nodes(tmp_path, "k\n7\n", label="P", id_prefix="n").column("_id").to_pylist() == ["n_0"]
    assert csv_nodes(tmp_path, "k\n7\n", label="P", id_prefix="").column("_id").to_pylist() == ["_0"]


def test_csv_column_failures(tmp_path):
    with pytest.raises(TypeError, match=r"^reserved column has wrong type: k, expected non-null Utf8, got Int64 with nulls$"):
        csv_nodes(tmp_path, "k,v\n1,a\n,b\n", label="P", id_col="k")
    with pytest.raises(TypeError, match=r"^reserved column has wrong type: _label, expected non-null Utf8, got Utf8 with nulls$"):
        csv_nodes(tmp_path, "_label,v\nA,1\n,2\n")
    with pytest.raises(ValueError, match="^reserved column name is not allowed for user data: _score$"):
        csv_nodes(tmp_path, "a,_score\n1,2\n", label="P")


def test_csv_type_inference(tmp_path):
    text = ("i,f,b,d,ts,ms,t,mix,empty,big,q\n"
            "1,1.5,true,2024-01-31,2024-01-31T10:30:00,2024-01-31 10:30:00.250,x,1,,99999999999999999999,\"\"\"q\"\"\"\n"
            "-2,2,FALSE,2024-02-29,2024-02-01T00:00:00,2024-02-01,y,true,,1,a\n"
            ",NaN,,,,,,,,,\n")
    b = csv_nodes(tmp_path, text, label="P")
    types = {f.name: f.type for f in b.schema}
    assert types["i"] == pa.int64()
    assert types["f"] == pa.float64()
    assert types["b"] == pa.bool_()
    assert types["d"] == pa.date32()
    assert types["ts"] == pa.timestamp("s")
    assert types["ms"] == pa.timestamp("ms")
    assert types["t"] == pa.string()
    assert types["mix"] == pa.string()
    assert types["empty"] == pa.string()
    assert types["big"] == pa.string()
    assert types["q"] == pa.string()
    assert b.column("i").to_pylist() == [1, -2, None]
    assert b.column("f").to_pylist()[:2] == [1.5, 2.0]
    assert b.column("b").to_pylist() == [True, False, None]
    assert str(b.column("d")[1]) == "2024-02-29"
    assert b.column("ms").cast(pa.int64()).to_pylist()[1] == 1706745600000
    assert b.column("empty").null_count == 3
    assert b.column("q").to_pylist()[0] == '"q"'


def test_csv_reading_options(tmp_path):
    text = "a;b\n1;x y\n2;\"two\nlines\"\n"
    b = csv_nodes(tmp_path, text, label="P", delimiter=";")
    assert b.column("b").to_pylist() == ["x y", "two\nlines"]
    b = csv_nodes(tmp_path, "1,x\n2,y\n", label="P", has_header=False, id_col="column_2")
    assert b.schema.names == ["_id", "_label", "column_1", "column_2"]
    assert b.column("_id").to_pylist() == ["x", "y"]
    big = "v\n" + "".join(f"{i}\n" for i in range(3000))
    assert csv_nodes(tmp_path, big, label="P", batch_size=0).equals(csv_nodes(tmp_path, big, label="P"))
    # Inference from the first rows only: a later value that does not fit fails the read.
    with pytest.raises(ValueError, match="^invalid config: failed to read CSV rows from .*nodes.csv: column v: value \"x\" at record 3 is not Int64$"):
        csv_nodes(tmp_path, "v\n1\n2\nx\n", label="P", infer_schema_rows=2)
    with pytest.raises(ValueError, match="^invalid config: failed to infer CSV schema for .*nodes.csv: "):
        csv_nodes(tmp_path, "a,b\n1,2\n3\n", label="P")
    b = csv_nodes(tmp_path, "", label="P")
    assert b.num_rows == 0 and b.schema.names == ["_id", "_label"]


@pytest.mark.parametrize("bad, reported", [
    # (row, column) of each value that is not Int64 -> the one reported. The file is
    # read in blocks of 4 MiB (about 300,000 of these rows): the failing block of the
    # earliest rows reports, and within one block the first column, whichever of its
    # rows comes first.
    ({(599990, "a"), (10, "b")}, ("b", "xb", 11)),
    ({(300, "a"), (10, "b")}, ("a", "xa", 301)),
    ({(10, "a"), (599990, "b")}, ("a", "xa", 11)),
])
def test_csv_first_failure_in_file_order(tmp_path, bad, reported):
    lines = ["a,b"]
    for i in range(600000):
        lines.append(",".join("x" + c if (i, c) in bad else str(i) for c in "ab"))
    column, value, record = reported
    with pytest.raises(ValueError, match=f"^invalid config: failed to read CSV rows from .*nodes.csv: "
                       f"column {column}: value \"{value}\" at record {record} is not Int64$"):
        csv_nodes(tmp_path, "\n".join(lines) + "\n", label="P", infer_schema_rows=5)


# Rows of 19 bytes: 260,000 of them (4.9 MB) make two of the reader's 4 MiB blocks.
TWO_BLOCKS = 260_000
UTF8 = "CSV conversion error to string: invalid UTF8 data"


@pytest.mark.parametrize("faults, reported", [
    # (row, fault) -> the one reported, whichever of the reader's threads meets which
    # first: the first block that fails; within a block, a record with the wrong
    # number of fields before any column, and the columns from left to right.
    ([(TWO_BLOCKS - 10, "utf8-a"), (10, "utf8-b")], f"In CSV column #1: {UTF8}"),
    ([(10, "utf8-b"), (TWO_BLOCKS - 10, "utf8-a")], f"In CSV column #1: {UTF8}"),
    ([(300, "utf8-b"), (10, "utf8-a"), (TWO_BLOCKS - 10, "utf8-a")], f"In CSV column #0: {UTF8}"),
    ([(TWO_BLOCKS - 10, "fields"), (10, "utf8-a")], f"In CSV column #0: {UTF8}"),
    ([(TWO_BLOCKS - 10, "utf8-a"), (300, "fields"), (10, "utf8-b")],
     "CSV parse error: Expected 2 columns, got 1: 000000300;abcdefgh"),
    ([(TWO_BLOCKS - 10, "fields"), (12, "fields")],
     "CSV parse error: Expected 2 columns, got 1: 000000012;abcdefgh"),
], ids=["utf8-b-first", "utf8-b-first-placed-last", "utf8-first-column", "utf8-before-fields",
        "fields-before-columns", "fields-first-block"])
def test_csv_read_failures_in_file_order(tmp_path, faults, reported):
    rows = [bytearray(b"%09d,abcdefgh\n" % i) for i in range(TWO_BLOCKS)]
    for row, fault in faults:
        at = {"utf8-a": 0, "utf8-b": 10, "fields": 9}[fault]
        rows[row][at] = 0x3B if fault == "fields" else 0xFF  # ';' joins the two fields
    path = tmp_path / "nodes.csv"
    path.write_bytes(b"a,b\n" + b"".join(rows))
    want = f"invalid config: failed to infer CSV schema for {path}: Invalid: {reported}"
    seen = set()
    for _ in range(20):
        with pytest.raises(ValueError) as info:
            _vormid.read_csv_native_py(path, label="P")
        seen.add(str(info.value))
    assert seen == {want}


def test_csv_quoted_values_and_line_ends(tmp_path):
    # Files whose quotes do and do not let a value run past its line: the records are
    # the same whichever way the reader finds them.
    many = "".join(f"n{i},v{i}\n" for i in range(20000))
    cases = [
        ('"id","v"\n' + many, ["id", "v"], 20000, ("n0", "v0")),
        ('"id","v"\r\n' + many.replace("\n", "\r\n"), ["id", "v"], 20000, ("n0", "v0")),
        ('"id","v"\n' + many + 'x,"two\nlines"\n', ["id", "v"], 20001, ("x", "two\nlines")),
        ('"i\nd",v\n' + many, ["i\nd", "v"], 20000, ("n0", "v0")),
        ('"id,x",v\n' + many, ["id,x", "v"], 20000, ("n0", "v0")),
        ('id,v\nn0,"a ""quoted"" word"\n', ["id", "v"], 1, ("n0", 'a "quoted" word')),
    ]
    for text, names, rows, probe in cases:
        b = csv_nodes(tmp_path, text, label="P", id_col=names[0])
        assert b.schema.names[2:] == names
        assert b.num_rows == rows
        found = dict(zip(b.column(names[0]).to_pylist(), b.column("v").to_pylist()))
        assert found[probe[0]] == probe[1]


def test_csv_text_columns_over_many_blocks(tmp_path):
    # A file of several read blocks: its text columns are joined from the blocks' parts,
    # nulls and multi-byte texts in place.
    import pyarrow.csv as pcsv
    rows = 400000
    lines = ["id,t,u"]
    for i in range(rows):
        t = "" if i % 7 == 0 else ("é" * (i % 5) + str(i))
        lines.append(f"n{i},{t},w{i % 3}")
    path = write(tmp_path, "\n".join(lines) + "\n")
    b = _vormid.read_csv_native_py(path, label="P", id_col="id").to_arrow()
    want = pcsv.read_csv(path, convert_options=pcsv.ConvertOptions(
        column_types={"t": pa.string(), "u": pa.string()}, null_values=[""],
        strings_can_be_null=True))
    assert b.num_rows == rows
    for name in ("id", "t", "u"):
        assert b.column(name).equals(want.column(name).combine_chunks()), name
    assert b.column("t").null_count == (rows + 6) // 7


def test_csv_argument_checks(tmp_path):
    path = write(tmp_path, "a\n1\n")
    for bad in ("", "ab", "é"):
        with pytest.raises(ValueError, match="^delimiter must be a single-byte character$"):
            _vormid.read_csv_native_py(path, label="P", delimiter=bad)
    assert _vormid.read_csv_native_py(path, label="P", delimiter="\t").to_arrow().num_rows == 1
    # One byte, but no separator the CSV reader takes.
    with pytest.raises(ValueError, match="^invalid config: failed to open CSV reader for .*nodes.csv: "):
        _vormid.read_csv_native_py(path, label="P", delimiter="\n")
    with pytest.raises(TypeError, match="^path arguments"):
        _vormid.read_csv_native_py(5, delimiter="")
    with pytest.raises(TypeError):
        _vormid.read_csv_native_py(path, batch_size=None)
    with pytest.raises(OverflowError):
        _vormid.read_csv_native_py(path, infer_schema_rows=-1)
    with pytest.raises(TypeError):
        _vormid.read_csv_native_py(path, "P")  # label is keyword-only
    assert os_error_args(lambda: _vormid.read_csv_native_py(tmp_path / "none.csv", label="P")) == (
        "No such file or directory (os error 2)",)


@pytest.mark.parametrize("text, message", [
    # A name that is not UTF-8, worded as a cell that is not (columns counted from 0).
    (b"\xffa,b,c\nx,y,z\n", r"failed to infer CSV schema for .*: In CSV column #0: invalid UTF8 data in the header"),
    (b"a,b\xff,c\nx,y,z\n", r"failed to infer CSV schema for .*: In CSV column #1: invalid UTF8 data in the header"),
    (b"a,b,c\xc3\nx,y,z\n", r"failed to infer CSV schema for .*: In CSV column #2: invalid UTF8 data in the header"),
    (b"a,b,c\nx,\xff,z\n", r"failed to infer CSV schema for .*: Invalid: In CSV column #1: CSV conversion error to string: invalid UTF8 data"),
    # A name twice: no column of it is dropped or shadowed.
    (b"_id,_id,c\nx,y,z\n", r"schema mismatch: column '_id' appears more than once in the CSV header"),
    (b"_label,b,_label\nx,y,z\n", r"schema mismatch: column '_label' appears more than once in the CSV header"),
    (b"a,b,a,b\nx,y,z,w\n", r"schema mismatch: column 'a' appears more than once in the CSV header"),
], ids=["utf8-name-0", "utf8-name-1", "utf8-name-2-cut", "utf8-cell", "_id-twice", "_label-twice",
        "a-twice"])
def test_csv_header_names_are_text_and_distinct(tmp_path, text, message):
    path = tmp_path / "nodes.csv"
    path.write_bytes(text)
    with pytest.raises(ValueError) as info:
        _vormid.read_csv_native_py(path, label="P")
    assert re.fullmatch("(invalid config: )?" + message, str(info.value))


BIG = "x" * (9 << 20)  # more than two of the reader's blocks


@pytest.mark.parametrize("text", [
    "id,v\na," + BIG + "\nb,1\n",
    "id,v\r\na," + BIG + "\r\nb,1\r\n",
    'id,v\na,"' + BIG + '"\nb,1\n',
    # a quoted value over many lines, none of them long
    'id,v\na,"' + ("y" * 999 + "\n") * 9500 + '"\nb,1\n',
    "id," + BIG + "\na,1\nb,2\n",
], ids=["value", "value-crlf", "quoted-value", "quoted-value-over-lines", "column-name"])
def test_csv_fields_longer_than_a_block_read(tmp_path, text):
    b = csv_nodes(tmp_path, text, label="P", id_col="id")
    assert b.column("_id").to_pylist() == ["a", "b"]
    # The long field is a's value of v, or the name of the last column.
    last = b.schema.names[-1]
    assert len(b.column("v").to_pylist()[0] if last == "v" else last) >= len(BIG)


# ---- reading through a pipe --------------------------------------------------------------

def fed_fifos(tmp_path, files):
    """A FIFO for each file, fed with its bytes in order by another process."""
    fifos = [tmp_path / (f.name + ".fifo") for f in files]
    for fifo in fifos:
        os.mkfifo(fifo)
    feed = "import sys\nfor s, d in zip(sys.argv[1::2], sys.argv[2::2]):\n    open(d, 'wb').write(open(s, 'rb').read())"
    args = [str(x) for pair in zip(files, fifos) for x in pair]
    return fifos, subprocess.Popen([sys.executable, "-c", feed, *args])


def tables(g):
    return g.nodes().to_arrow(), g.edges().to_arrow()


@pytest.mark.parametrize("names, write, read", [
    (["g.gf"], lambda g, p: _vormid.write_gf(g, p[0]), lambda p: tables(_vormid.read_gf(p[0]))),
    (["g.gfb"], lambda g, p: _vormid.write_gfb(g, p[0]), lambda p: tables(_vormid.read_gfb(p[0]))),
    (["n.parquet", "e.parquet"], lambda g, p: _vormid.write_parquet_graph(g, *p),
     lambda p: tables(_vormid.read_parquet_graph(*p))),
    (["n.csv"], lambda g, p: p[0].write_text('_id,_label,v\na,P,1\nb,P,"two\nlines"\n'),
     lambda p: _vormid.read_csv_native_py(p[0]).to_arrow()),
], ids=["gf", "gfb", "parquet", "csv"])
def test_readers_read_a_fifo_as_they_read_a_file(tmp_path, social, names, write, read):
    files = [tmp_path / n for n in names]
    write(social, files)
    fifos, feeder = fed_fifos(tmp_path, files)
    try:
        assert read(fifos) == read(files)
    finally:
        feeder.wait(timeout=10)
    assert feeder.returncode == 0


# ---- paths -----------------------------------------------------------------------------

PATH_TAKERS = {
    "read_gf": lambda g, p, q: _vormid.read_gf(p),
    "write_gf": lambda g, p, q: _vormid.write_gf(g, p),
    "GraphFrame.write_gf": lambda g, p, q: g.write_gf(p),
    "read_gfb": lambda g, p, q: _vormid.read_gfb(p),
    "write_gfb": lambda g, p, q: _vormid.write_gfb(g, p),
    "GraphFrame.write_gfb": lambda g, p, q: g.write_gfb(p),
    "read_parquet_graph nodes": lambda g, p, q: _vormid.read_parquet_graph(p, q),
    "read_parquet_graph edges": lambda g, p, q: _vormid.read_parquet_graph(q, p),
    "write_parquet_graph nodes": lambda g, p, q: _vormid.write_parquet_graph(g, p, q),
    "write_parquet_graph edges": lambda g, p, q: _vormid.write_parquet_graph(g, q, p),
    "GraphFrame.write_parquet_graph nodes": lambda g, p, q: g.write_parquet_graph(p, q),
    "GraphFrame.write_parquet_graph edges": lambda g, p, q: g.write_parquet_graph(q, p),
    "read_csv_native_py": lambda g, p, q: _vormid.read_csv_native_py(p, label="N"),
    "write_rdf": lambda g, p, q: _vormid.write_rdf(g, p),
    "GraphFrame.write_owl": lambda g, p, q: g.write_owl(p),
}


@pytest.mark.parametrize("call", list(PATH_TAKERS.values()), ids=list(PATH_TAKERS))
def test_a_path_holding_a_nul_byte_is_refused(call, tmp_path, social):
    # The system would take the path only up to the NUL: "x.gf" would be read or
    # written, and both halves of a pair "p\0n", "p\0e" would land in one file "p".
    (tmp_path / "x.gf").write_text("")
    for nul_path in (f"{tmp_path}/x.gf\0/../y", pathlib.Path(f"{tmp_path}/p\0n")):
        with pytest.raises(ValueError) as info:
            call(social, nul_path, tmp_path / "other")
        assert info.value.args == ("embedded null byte",)
    assert entries_of(tmp_path) == ["x.gf"] and (tmp_path / "x.gf").read_text() == ""


def entries_of(folder):
    return sorted(p.name for p in folder.iterdir())


# ---- writers by name only -----------------------------------------------------------------

@pytest.mark.parametrize("name", ["write_rdf", "write_owl"])
def test_rdf_and_owl_writers_always_refuse(tmp_path, social, name):
    target = tmp_path / "g.ttl"
    for call in (lambda p: getattr(_vormid, name)(social, p), lambda p: getattr(social, name)(p)):
        with pytest.raises(NotImplementedError) as info:
            call(target)
        assert info.value.args == (f"{name} is not implemented in vormid-core yet (requested path: {target})",)
        with pytest.raises(TypeError, match="^path arguments"):
            call(5)
    with pytest.raises(TypeError, match="graph"):
        getattr(_vormid, name)(5, target)
    assert not target.exists()
