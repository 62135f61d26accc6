"""Valid input that used to break later calls, and input that used to be half-accepted:
zero-row slices imported through the C data interface, repeated reserved columns and
column names, aggregation aliases that clash with a column, str literals that are not
UTF-8, sizes asked for by arguments that cannot exist or cannot fit, and memory that
runs out."""

import json
import os
import re
import struct
import subprocess
import sys

import pyarrow as pa
import pytest
import zstandard

from vormid import _vormid

from conftest import edge_mapping, node_mapping
from test_gfb_take_apart import put_together, take_apart

NodeFrame, EdgeFrame, GraphFrame = _vormid.NodeFrame, _vormid.EdgeFrame, _vormid.GraphFrame
LABELS = pa.list_(pa.string())


def node_batch(*ids, **columns):
    return pa.record_batch({"_id": list(ids), "_label": pa.array([["N"]] * len(ids), LABELS),
                            **columns})


def edge_batch(*rows):
    return pa.record_batch({"_src": [r[0] for r in rows], "_dst": [r[1] for r in rows],
                            "_type": [r[2] for r in rows],
                            "_direction": pa.array([0] * len(rows), pa.int8())})


class CapsuleOnly:
    """Offers the batch through __arrow_c_array__ alone, as other Arrow libraries do."""

    def __init__(self, batch):
        self.batch = batch

    def __arrow_c_array__(self, requested_schema=None):
        return self.batch.__arrow_c_array__(requested_schema)


# ---- zero-row slices at a non-zero offset ---------------------------------------------

@pytest.fixture(params=["pyarrow", "capsule"])
def wrap(request):
    return (lambda b: b) if request.param == "pyarrow" else CapsuleOnly


def test_empty_slices_concatenate(wrap):
    full = node_batch("a", "b", n=[1, 2], tags=pa.array([["x"], []], LABELS))
    empty = NodeFrame.from_arrow(wrap(full.slice(2)))
    assert NodeFrame.concat([empty, empty]).len() == 0
    both = NodeFrame.concat([empty, NodeFrame.from_arrow(wrap(full)), empty])
    assert both.ids() == ["a", "b"]
    assert both.to_arrow().column("tags").to_pylist() == [["x"], []]
    # a row whose list values are a zero-length slice at an offset
    nums = pa.ListArray.from_arrays(pa.array([0, 0], pa.int32()), pa.array([7]).slice(1))
    nested = NodeFrame.from_arrow(wrap(node_batch("c", nums=nums)))
    joined = NodeFrame.concat([nested, NodeFrame.from_arrow(node_batch("a", nums=[[1]]))])
    assert joined.to_arrow().column("nums").to_pylist() == [[], [1]]


def test_graph_of_empty_slices_edits_merges_and_expands(wrap):
    nodes = NodeFrame.from_arrow(wrap(node_batch("a", "b").slice(2)))
    edges = EdgeFrame.from_arrow(wrap(edge_batch(("a", "b", "T")).slice(1)))
    g = GraphFrame.from_frames(nodes, edges)
    m = g.into_mutable().add_node(NodeFrame.from_arrow(node_batch("z"))).freeze()
    assert m.nodes().ids() == ["z"]
    p = g.partition(2)
    assert p.merge().node_count() == 0
    found, followed = p.distributed_expand(["a"], hops=2)
    assert (found.len(), followed.len()) == (0, 0)
    grown = _vormid.graph(nodes=node_mapping("a", "b"), edges=edge_mapping(("a", "b", "T")))
    p = GraphFrame.from_frames(NodeFrame.concat([grown.nodes(), nodes]), grown.edges()).partition(3)
    assert sorted(p.merge().nodes().ids()) == ["a", "b"]


# ---- repeated reserved columns ---------------------------------------------------------

@pytest.mark.parametrize("column, extra", [
    ("_id", pa.array(["x", "y"])),
    ("_id", pa.array([1, 2])),
    ("_label", pa.array([None, None], LABELS)),
    ("_src", pa.array(["x", "y"])),
    ("_dst", pa.array([None, None], pa.string())),
    ("_type", pa.array([1.5, 2.5])),
    ("_direction", pa.array([None, None], pa.int8())),
])
def test_a_second_reserved_column_is_refused(column, extra):
    if column in ("_id", "_label"):
        make, base = NodeFrame.from_arrow, node_batch("a", "b")
    else:
        make, base = EdgeFrame.from_arrow, edge_batch(("a", "b", "T"), ("b", "a", "T"))
    batch = base.append_column(column, extra)
    with pytest.raises(ValueError) as info:
        make(batch)
    assert str(info.value) == f"reserved column name is not allowed for user data: {column}"


def with_names(batch, names):
    return pa.RecordBatch.from_arrays(batch.columns, names=names)


def parquet_pair(tmp_path, nodes, edges):
    import pyarrow.parquet as pq
    paths = tmp_path / "n.parquet", tmp_path / "e.parquet"
    for batch, path in zip((nodes, edges), paths):
        pq.write_table(pa.Table.from_batches([batch]), path)
    return _vormid.read_parquet_graph(*paths)


def gfb_file(tmp_path, nodes, edges):
    """A graph binary file put together around the two tables as given."""
    from test_gfb_take_apart import compact, put_together, take_apart
    _vormid.write_gfb(GraphFrame.from_frames(NodeFrame.from_arrow(node_batch("a", "b")),
                                             EdgeFrame.from_arrow(edge_batch(("a", "b", "T")))),
                      tmp_path / "g.gfb")
    parts = take_apart((tmp_path / "g.gfb").read_bytes())

    def image(batch):
        sink = pa.BufferOutputStream()
        with pa.ipc.new_file(sink, batch.schema) as w:
            w.write_batch(batch)
        return sink.getvalue().to_pybytes()

    header = dict(parts["header"], compression="none")
    (tmp_path / "d.gfb").write_bytes(put_together(header, image(nodes), image(edges),
                                                  compact(parts["index"]).encode(), lambda b: b))
    return _vormid.read_gfb(tmp_path / "d.gfb")


NODES_TWICE = with_names(node_batch("a", "b", x=[1, 2], y=[3, 4], z=[5, 6]),
                         ["_id", "_label", "x", "y", "x"])
EDGES_TWICE = with_names(edge_batch(("a", "b", "T")).append_column("w", pa.array([1.0]))
                         .append_column("v", pa.array([2.0])),
                         ["_src", "_dst", "_type", "_direction", "w", "w"])


@pytest.mark.parametrize("make, table", [
    (lambda tmp: NodeFrame.from_arrow(NODES_TWICE), "node"),
    (lambda tmp: NodeFrame.from_arrow(CapsuleOnly(NODES_TWICE)), "node"),
    (lambda tmp: EdgeFrame.from_arrow(EDGES_TWICE), "edge"),
    (lambda tmp: EdgeFrame.from_arrow(CapsuleOnly(EDGES_TWICE)), "edge"),
    (lambda tmp: parquet_pair(tmp, NODES_TWICE, edge_batch(("a", "b", "T"))), "node"),
    (lambda tmp: parquet_pair(tmp, node_batch("a", "b"), EDGES_TWICE), "edge"),
    (lambda tmp: gfb_file(tmp, NODES_TWICE, edge_batch(("a", "b", "T"))), "node"),
    (lambda tmp: gfb_file(tmp, node_batch("a", "b"), EDGES_TWICE), "edge"),
], ids=["nodes-pyarrow", "nodes-capsule", "edges-pyarrow", "edges-capsule", "nodes-parquet",
        "edges-parquet", "nodes-gfb", "edges-gfb"])
def test_a_column_name_twice_is_refused(tmp_path, make, table):
    # A table reads the first column of a name: the second would be carried along unread.
    name = "x" if table == "node" else "w"
    with pytest.raises(ValueError) as info:
        make(tmp_path)
    assert str(info.value) == f"schema mismatch: column '{name}' appears more than once in the {table} table"


@pytest.mark.parametrize("alias, exc, message", [
    ("_id", ValueError, "reserved column name is not allowed for user data: _id"),
    ("_label", ValueError, "reserved column name is not allowed for user data: _label"),
    ("_n", ValueError, "reserved column name is not allowed for user data: _n"),
    ("age", ValueError, "schema mismatch: column 'age' already exists in the node table"),
])
def test_aggregation_alias_naming_a_column_is_refused(social, alias, exc, message):
    lf = social.lazy().aggregate_neighbors("KNOWS", _vormid.count().alias(alias))
    with pytest.raises(exc) as info:
        lf.collect_nodes()
    assert str(info.value) == message
    # an unaliased aggregation applied twice names the same column twice
    twice = social.lazy().aggregate_neighbors("KNOWS", _vormid.count())
    with pytest.raises(ValueError, match="column 'count' already exists"):
        twice.aggregate_neighbors("LIKES", _vormid.count()).collect_nodes()


# ---- str literals that are not UTF-8 ---------------------------------------------------

@pytest.mark.parametrize("make", [
    lambda: _vormid.col("age") == "\ud800",
    lambda: _vormid.col("tags").contains("b\udfff"),
    lambda: _vormid.col("age") + ["ok", ["\ud83d"]],
    lambda: _vormid.graph(nodes=node_mapping("a", "b", x=["ok", "\ud800"]), edges=edge_mapping()),
])
def test_lone_surrogate_literal_says_it_is_not_utf8(make):
    with pytest.raises(UnicodeEncodeError) as info:
        make()
    assert "surrogates not allowed" in str(info.value)


# ---- arrays whose layout points past their buffers ---------------------------------------

def test_fixed_size_list_reaching_past_its_values_is_refused():
    # Rows 8..13 of pairs need values 16..27; the child has 26. Arrow's own full
    # validation lets this pass.
    pairs = pa.Array.from_buffers(pa.list_(pa.string(), 2), 6, [None], offset=8,
                                  children=[pa.array(["x"] * 26)])
    batch = node_batch(*"abcdef", pairs=pairs)
    for value in (batch, CapsuleOnly(batch)):
        with pytest.raises(pa.ArrowException, match="needs 14 \\* 2 values, its child has 26"):
            NodeFrame.from_arrow(value)


# ---- sizes that cannot exist or cannot fit -----------------------------------------------
# A count past 2**64 - 1 is refused by value (ValueError); one that exists but cannot be
# held fails as an allocation (MemoryError), never as an internal error (SystemError).
# Every case here is refused by arithmetic, before any allocation is asked for.

def ladder(rungs):
    """v0 -> a_i, b_i -> v_{i+1} for each rung: 2**rungs shortest paths from v0 to v{rungs}."""
    ids, rows = ["v0"], []
    for i in range(rungs):
        ids += [f"a{i}", f"b{i}", f"v{i + 1}"]
        for mid in (f"a{i}", f"b{i}"):
            rows += [(f"v{i}", mid, "T"), (mid, f"v{i + 1}", "T")]
    return _vormid.graph(nodes=node_mapping(*ids), edges=edge_mapping(*rows))


@pytest.fixture(scope="module")
def chain():
    """a -> b -> c, a -> a, d without edges: every walk ends within three steps."""
    return _vormid.graph(nodes=node_mapping("a", "b", "c", "d"),
                         edges=edge_mapping(("a", "b", "T"), ("b", "c", "T"), ("a", "a", "T")))


@pytest.mark.parametrize("call, exc, message", [
    (lambda g: g.random_walk(["a"], length=10, walks_per_node=2**62), MemoryError,
     "random_walk walks_per_node too large: 4611686018427387904 walks cannot be held in memory"),
    # The count is of all walks: every start node's walks_per_node walks.
    (lambda g: g.random_walk(["a", "d"], walks_per_node=2**61), MemoryError,
     "random_walk walks_per_node too large: 4611686018427387904 walks cannot be held in memory"),
    (lambda g: g.random_walk(["a", "b", "c", "a"], walks_per_node=2**62), ValueError,
     "invalid config: random_walk walk count too large: 4 start nodes x 4611686018427387904 "
     "walks_per_node exceed 18446744073709551615"),
    (lambda g: g.sample_neighbors(["a"], hops=3, fan_out=[2**62] * 3, replace=True),
     MemoryError, "sample_neighbors fan_out too large: 4611686018427387904 draws from one node "
                  "cannot be held in memory"),
    (lambda g: g.sample_neighbors(["a"], hops=2, fan_out=[2, 2**64 - 1], replace=True),
     MemoryError, "sample_neighbors fan_out too large: 18446744073709551615 draws from one "
                  "node cannot be held in memory"),
    (lambda g: g.sample_neighbors(["a"], hops=2**62), MemoryError,
     "sample_neighbors hops too large: 4611686018427387904 fan_out entries (one per hop) "
     "cannot be held in memory"),
    (lambda g: g.partition(2**61), MemoryError,
     "partition n_shards too large: 2305843009213693952 shards cannot be held in memory"),
    (lambda g: _vormid.partition_graph(g, 2**64 - 1, "label"), MemoryError,
     "partition n_shards too large: 18446744073709551615 shards cannot be held in memory"),
    (lambda g: ladder(60).all_shortest_paths("v0", "v60"), MemoryError,
     "all_shortest_paths path count too large: 1152921504606846976 shortest paths cannot be "
     "held in memory"),
    (lambda g: ladder(64).all_shortest_paths("v0", "v64", direction="both"), ValueError,
     "invalid config: all_shortest_paths path count too large: more than "
     "18446744073709551615 shortest paths"),
    # Six lines (header, rule, four rows) of two cells of 2**60 bytes, plus the first line.
    (lambda g: g.nodes().head(width=2**61), MemoryError,
     "head width too large: 13835058055282163761 bytes of text cannot be held in memory"),
    (lambda g: g.edges().tail(width=2**64 - 1), MemoryError,
     "tail width too large: more than 18446744073709551615 bytes of text cannot be held in "
     "memory"),
])
def test_size_that_cannot_be_built_is_refused(chain, call, exc, message):
    with pytest.raises(exc) as info:
        call(chain)
    assert type(info.value) is exc
    assert info.value.args == (message,)


# The address sanitizer ends the process on an allocation it cannot make, where the
# allocator fails it.
UNDER_ASAN = "asan" in os.environ.get("LD_PRELOAD", "")
needs_failing_allocations = pytest.mark.skipif(
    UNDER_ASAN, reason="the address sanitizer does not let an allocation fail")


# Sizes that pass every check but that no allocator can give: the allocation itself
# fails, and that stays Python's own bare MemoryError.
@needs_failing_allocations
@pytest.mark.parametrize("call", [
    lambda g: g.random_walk(["a"], length=10, walks_per_node=2**57),
    lambda g: g.sample_neighbors(["a"], fan_out=[2**59], replace=True),
])
def test_allocation_that_fails_is_a_bare_memory_error(chain, call):
    with pytest.raises(MemoryError) as info:
        call(chain)
    assert type(info.value) is MemoryError
    assert info.value.args == ()


# ---- memory running out inside the Arrow library, in a child process ----------------

# The child warms up (a small read, so every pool and allocator has started), then
# bounds its address space to what it uses plus 512 MiB and makes the call; it prints
# the exception's class and arguments.
OOM_CHILD = """
import json, resource, sys
from vormid import _vormid
_vormid.read_gfb(sys.argv[1])
with open("/proc/self/status") as status:
    used = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
hard = resource.getrlimit(resource.RLIMIT_AS)[1]
limit = used + (512 << 20)
if hard != resource.RLIM_INFINITY:
    limit = min(limit, hard)
resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
try:
    _vormid.read_gfb(sys.argv[2])
except BaseException as e:
    print(json.dumps([type(e).__name__, list(e.args)]))
"""


def zstd_zeros_frame(size):
    """One zstd frame of `size` zero bytes that declares its size: RLE blocks of 128 KiB
    (four bytes each), so a few hundred KiB announce and expand to gigabytes."""
    out = bytearray(struct.pack("<IBB", 0xFD2FB528, 0xC0, 0x38))  # 8-byte size, 128 KiB window
    out += struct.pack("<Q", size)
    left = size
    while left:
        n = min(left, 1 << 17)
        left -= n
        out += ((n << 3) | (1 << 1) | (left == 0)).to_bytes(3, "little") + b"\0"
    return bytes(out)


def test_zstd_zeros_frame_is_a_frame():
    frame = zstd_zeros_frame(300_000)
    assert zstandard.frame_content_size(frame) == 300_000
    assert zstandard.ZstdDecompressor().decompress(frame) == bytes(300_000)


@needs_failing_allocations
@pytest.mark.skipif(not os.path.exists("/proc/self/status") or sys.platform != "linux",
                    reason="needs RLIMIT_AS and /proc")
@pytest.mark.parametrize("source, least", [
    ("sparse file", 8 << 30), ("zstd block", 4 << 30), ("/dev/zero", 1)])
def test_arrow_out_of_memory_is_memory_error(tmp_path, chain, source, least):
    small = tmp_path / "small.gfb"
    _vormid.write_gfb(chain, small)
    if source == "sparse file":
        # Read whole into one Arrow buffer of its size.
        target = tmp_path / "sparse.gfb"
        with open(target, "wb") as f:
            f.truncate(8 << 30)
    elif source == "zstd block":
        # The node block announces 4 GiB: its buffer is asked of Arrow before decoding.
        data = small.read_bytes()
        p = take_apart(data)

        def raw(key):
            offset = p["footer"][key]
            (length,) = struct.unpack_from("<Q", data, offset)
            return data[offset + 8:offset + 8 + length]

        target = tmp_path / "bomb.gfb"
        target.write_bytes(put_together(p["header"], zstd_zeros_frame(4 << 30),
                                        raw("edge_offset"), raw("index_offset"), lambda b: b))
    else:
        # Endless: the buffer grows until Arrow cannot grow it.
        target = source
    child = subprocess.run([sys.executable, "-c", OOM_CHILD, str(small), str(target)],
                           capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    name, args = json.loads(child.stdout)
    assert name == "MemoryError"
    # Arrow's own words (every Arrow pool says the same), without its "Out of memory: ".
    assert len(args) == 1
    size = re.fullmatch(r"(?:m|re)alloc of size (\d+) failed", args[0])
    assert size and int(size[1]) >= least, args


# Huge but harmless: the result is small, so nothing is refused (and nothing hangs).
@pytest.mark.parametrize("call, expected", [
    (lambda g: g.random_walk(["a", "d"], length=2**64 - 1, walks_per_node=2),
     lambda walks: all(w[-1] == 2 for w in walks[:2]) and walks[2:] == [[], []]),
    (lambda g: g.random_walk(["d"], length=2**64 - 1, walks_per_node=2**20),
     lambda walks: len(walks) == 2**20 and not any(walks)),
    (lambda g: g.sample_neighbors(["a"], hops=2, fan_out=[2**64 - 1] * 2).edge_dst,
     lambda dst: dst == [0, 1, 0, 1, 2]),
    (lambda g: ladder(10).all_shortest_paths("v0", "v10"),
     lambda paths: len(paths) == 2**10 and len({tuple(p) for p in paths}) == 2**10),
])
def test_size_far_beyond_the_result_is_accepted(chain, call, expected):
    assert expected(call(chain))
