"""PartitionedGraph, partition_graph and GraphFrame.partition: strategies, statistics,
shard lookup, merge and the expansion across shards."""

import inspect
from collections import Counter

import pyarrow as pa
import pytest

from vormid import _vormid

from conftest import edge_mapping, node_mapping

PartitionedGraph = _vormid.PartitionedGraph


def graph(node_ids, *edges, labels=None):
    """Edges carry a Float column `weight` numbering them (when there are any)."""
    weights = {"weight": [float(i) for i in range(len(edges))]} if edges else {}
    return _vormid.graph(nodes=node_mapping(*node_ids, labels=labels),
                         edges=edge_mapping(*edges, **weights))


def shard_ids(p):
    return [s.nodes().ids() for s in p.shards()]


def edge_rows(edges):
    table = edges.to_arrow()
    return list(zip(*(table.column(c).to_pylist() for c in ("_src", "_dst", "_type", "weight"))))


@pytest.fixture
def chain():
    """Range over 2 shards: a, b, c | d, e, f. Shard 0: a->b, c->a; shard 1: d->e
    (LIKES), e->f; boundary: b->d."""
    return graph("abcdef", ("a", "b", "KNOWS"), ("b", "d", "KNOWS"), ("d", "e", "LIKES"),
                 ("c", "a", "KNOWS"), ("e", "f", "KNOWS")).partition(2, "range")


def test_partition_and_partition_graph_agree(social):
    for strategy in ("hash", "range", "label"):
        by_method = social.partition(3, strategy)
        by_function = _vormid.partition_graph(social, 3, strategy=strategy)
        assert type(by_method) is PartitionedGraph
        assert shard_ids(by_method) == shard_ids(by_function)
        assert by_method.stats() == by_function.stats()
    assert _vormid.partition_graph(social, 2).stats() == social.partition(2, "hash").stats()


def test_strategies_place_nodes_by_their_rules():
    g = graph("bacd", ("a", "b", "T"))
    assert shard_ids(g.partition(2, "range")) == [["b", "a"], ["c", "d"]]
    assert shard_ids(graph("ebdac").partition(2, strategy="range")) == [["b", "a", "c"], ["e", "d"]]
    assert shard_ids(graph("xy").partition(4, "range")) == [["x"], ["y"], [], []]

    labelled = graph(["p1", "co", "p2", "ci", "none"],
                     labels=[["Person"], ["Company", "Person"], ["Person"], ["City"], []])
    p = labelled.partition(2, "label")
    assert [p.shard_of(i) for i in ("p1", "co", "p2", "ci")] == [0, 1, 0, 0]
    # A node without labels is placed by its id hash, like every node under "hash".
    assert p.shard_of("none") == labelled.partition(2, "hash").shard_of("none")

    # Unknown words and other spellings, "RANGE" included, mean hash.
    many = graph([f"n{i}" for i in range(40)])
    by_hash = [many.partition(5, "hash").shard_of(f"n{i}") for i in range(40)]
    for word in ("RANGE", "Label", "bogus", ""):
        assert [many.partition(5, word).shard_of(f"n{i}") for i in range(40)] == by_hash
    assert by_hash != [many.partition(5, "range").shard_of(f"n{i}") for i in range(40)]


def test_argument_errors(social):
    with pytest.raises(ValueError) as info:
        _vormid.partition_graph(social, 0)
    assert str(info.value) == "invalid config: n_shards must be >= 1"
    with pytest.raises(ValueError):
        social.partition(0)
    with pytest.raises(OverflowError):
        _vormid.partition_graph(social, -1)
    with pytest.raises(OverflowError):
        social.partition(-1)
    with pytest.raises(TypeError, match="graph"):
        _vormid.partition_graph(5, 2)
    with pytest.raises(TypeError, match="strategy"):
        social.partition(2, None)
    with pytest.raises(TypeError):
        _vormid.partition_graph(social)
    # A shard count no memory could hold fails as an allocation would.
    for count in (2**64 - 1, 2**61):
        with pytest.raises(MemoryError):
            social.partition(count)


def test_many_more_shards_than_nodes():
    # Shards without nodes share one empty graph: a million of them over two nodes is
    # a small partition, which reads like any other.
    p = graph("ab", ("a", "b", "T")).partition(10**6, "range")
    assert (p.n_shards, p.boundary_edge_count) == (10**6, 1)
    assert (p.shard_of("a"), p.shard_of("b")) == (0, 1)
    stats = p.stats()
    assert stats["nodes_per_shard"][:3] == [1, 1, 0] and sum(stats["nodes_per_shard"]) == 2
    assert stats["imbalance_ratio"] == 1 / (2 / 10**6)
    assert edge_rows(p.merge().edges()) == [("a", "b", "T", 0.0)]
    nodes, edges = p.distributed_expand(["a"], hops=2)
    assert nodes.ids() == ["a", "b"] and len(edges.to_arrow()) == 1
    last = p.shards()[-1]
    assert last.nodes().column_names() == ["_id", "_label"] and last.nodes().ids() == []


def test_boundary_stats_and_repr(chain):
    assert (chain.n_shards, chain.boundary_edge_count) == (2, 1)
    assert repr(chain) == "PartitionedGraph(n_shards=2, boundary_edges=1)"
    stats = chain.stats()
    assert list(stats) == ["n_shards", "nodes_per_shard", "edges_per_shard",
                           "boundary_edge_count", "imbalance_ratio"]
    assert stats == {"n_shards": 2, "nodes_per_shard": [3, 3], "edges_per_shard": [2, 2],
                     "boundary_edge_count": 1, "imbalance_ratio": 1.0}
    assert type(stats["imbalance_ratio"]) is float
    assert graph("abc").partition(2, "range").stats()["imbalance_ratio"] == 2 / 1.5

    one = graph("abc", ("a", "b", "T"), ("b", "c", "T")).partition(1)
    assert one.stats() == {"n_shards": 1, "nodes_per_shard": [3], "edges_per_shard": [2],
                           "boundary_edge_count": 0, "imbalance_ratio": 1.0}


def test_empty_graph_gives_empty_shards():
    empty = _vormid.GraphFrame.from_frames(
        _vormid.NodeFrame.from_arrow(pa.record_batch(
            {"_id": pa.array([], pa.string()), "_label": pa.array([], pa.list_(pa.string()))})),
        _vormid.EdgeFrame.from_arrow(pa.record_batch(
            {"_src": pa.array([], pa.string()), "_dst": pa.array([], pa.string()),
             "_type": pa.array([], pa.string()), "_direction": pa.array([], pa.int8())})))
    p = empty.partition(4)
    assert p.stats() == {"n_shards": 4, "nodes_per_shard": [0] * 4, "edges_per_shard": [0] * 4,
                         "boundary_edge_count": 0, "imbalance_ratio": 1.0}
    assert [s.nodes().column_names() for s in p.shards()] == [["_id", "_label"]] * 4


def test_shards_are_new_objects_each_call(chain):
    first, second = chain.shards(), chain.shards()
    assert first is not second
    assert all(a is not b for a, b in zip(first, second))
    for a, b in zip(first, second):
        assert type(a) is _vormid.GraphFrame
        assert a.nodes().to_arrow().equals(b.nodes().to_arrow())
        assert a.edges().to_arrow().equals(b.edges().to_arrow())
    assert [edge_rows(s.edges()) for s in first] == [
        [("a", "b", "KNOWS", 0.0), ("c", "a", "KNOWS", 3.0)],
        [("d", "e", "LIKES", 2.0), ("e", "f", "KNOWS", 4.0)]]


def test_shard_of_never_raises(chain):
    assert [chain.shard_of(i) for i in "abcdef"] == [0, 0, 0, 1, 1, 1]
    assert chain.shard_of("zz") is None
    assert chain.shard_of("") is None
    with pytest.raises(TypeError):
        chain.shard_of(None)


@pytest.mark.parametrize("strategy", ["hash", "range", "label"])
@pytest.mark.parametrize("n_shards", [1, 3, 8])
def test_merge_gives_back_the_same_nodes_and_edges(strategy, n_shards):
    ids = [f"n{(i * 7) % 30}" for i in range(30)]
    labels = [[["A"], ["B", "A"], [], ["C"]][i % 4] for i in range(30)]
    edges = [(ids[(3 * i) % 30], ids[(5 * i + 1) % 30], "KNOWS" if i % 3 else "LIKES")
             for i in range(70)]
    g = graph(ids, *edges, labels=labels)
    p = g.partition(n_shards, strategy)
    merged = p.merge()
    assert type(merged) is _vormid.GraphFrame
    # Nodes grouped by shard, shard 0 first; as sets, the source's.
    assert merged.nodes().ids() == [i for shard in shard_ids(p) for i in shard]
    assert sorted(merged.nodes().ids()) == sorted(ids)
    assert Counter(edge_rows(merged.edges())) == Counter(edge_rows(g.edges()))
    # Shard edges first (by shard), then the boundary edges.
    inside = [row for s in p.shards() for row in edge_rows(s.edges())]
    assert edge_rows(merged.edges())[:len(inside)] == inside
    assert len(inside) + p.boundary_edge_count == g.edge_count()


def test_distributed_expand(chain):
    nodes, edges = chain.distributed_expand(["a"], hops=2)
    assert type(nodes) is _vormid.NodeFrame and type(edges) is _vormid.EdgeFrame
    assert nodes.ids() == ["a", "b", "d"]
    assert [r[:2] for r in edge_rows(edges)] == [("a", "b"), ("b", "d")]
    assert chain.distributed_expand(["a"], None, 2, "in")[0].ids() == ["a", "c"]
    # edge_type None follows every type; a type name only that type.
    assert chain.distributed_expand(["a"], hops=10)[0].ids() == ["a", "b", "d", "e", "f"]
    assert chain.distributed_expand(["a"], edge_type="KNOWS", hops=10)[0].ids() == ["a", "b", "d"]
    # Hops 0: the seeds that are nodes.
    nodes, edges = chain.distributed_expand(["e", "zz", "a"], hops=0)
    assert (nodes.ids(), edges.len()) == (["a", "e"], 0)
    nodes, edges = chain.distributed_expand([], hops=3)
    assert (nodes.len(), edges.len()) == (0, 0)
    assert edges.column_names() == ["_src", "_dst", "_type", "_direction", "weight"]


def test_distributed_expand_edge_frame_has_its_own_numbering(chain):
    _, edges = chain.distributed_expand(["c", "b"], hops=1, direction="both")
    assert [r[:2] for r in edge_rows(edges)] == [("a", "b"), ("c", "a"), ("b", "d")]
    assert edges.out_neighbors("c") == ["a"]
    assert edges.out_neighbors("b") == ["d"]
    assert edges.node_count() == 4


def test_distributed_expand_argument_errors(chain):
    with pytest.raises(ValueError) as info:
        chain.distributed_expand(["a"], direction="sideways")
    assert str(info.value) == "invalid direction: sideways; expected one of: out, in, both, none"
    for kwargs in ({"hops": None}, {"direction": None}, {"edge_type": ["KNOWS"]}):
        with pytest.raises(TypeError):
            chain.distributed_expand(["a"], **kwargs)
    with pytest.raises(TypeError, match="seed_ids"):
        chain.distributed_expand("a")
    with pytest.raises(OverflowError):
        chain.distributed_expand(["a"], hops=-1)
    with pytest.raises(OverflowError):
        chain.distributed_expand(["a"], hops=2**32)
    # Conversion errors come before the direction is looked at.
    with pytest.raises(TypeError):
        chain.distributed_expand(["a"], hops=None, direction="sideways")


def test_signatures_and_documentation():
    assert str(inspect.signature(_vormid.partition_graph)) == "(graph, n_shards, strategy='hash')"
    assert _vormid.partition_graph.__doc__.startswith(
        "Partition a `GraphFrame` into `n_shards` shards.")
    assert str(inspect.signature(_vormid.GraphFrame.partition)) == "(self, /, n_shards, strategy='hash')"
    assert (str(inspect.signature(PartitionedGraph.distributed_expand))
            == "(self, /, seed_ids, edge_type=None, hops=1, direction='out')")
    assert PartitionedGraph.distributed_expand.__doc__.startswith("Distributed BFS expand.\n\n```python\n")
    assert PartitionedGraph.shard_of.__doc__ == "Which shard owns `node_id`?  Returns `None` if not found."
    assert PartitionedGraph.stats.__doc__.splitlines() == [
        "Partition statistics as a plain Python dict.",
        "Keys: `n_shards`, `nodes_per_shard`, `edges_per_shard`,",
        "`boundary_edge_count`, `imbalance_ratio`."]
    assert PartitionedGraph.n_shards.__doc__ == "Number of shards."
    assert PartitionedGraph.boundary_edge_count.__doc__ == "Number of boundary edges (cross-shard)."
    assert PartitionedGraph.shards.__doc__ == "List of shard GraphFrames."
    assert PartitionedGraph.merge.__doc__ == "Merge all shards back into a single GraphFrame."
    assert PartitionedGraph.__module__ == "vormid"
    with pytest.raises(TypeError):
        PartitionedGraph()
