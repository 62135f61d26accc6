"""GraphFrame: construction, the tables it hands out, COO arrays, counts, subgraphs,
neighbours and degrees."""

import inspect

import pyarrow as pa
import pytest

from vormid import _vormid

from conftest import edge_mapping, key_error_message, node_mapping

GraphFrame = _vormid.GraphFrame


def graph(node_ids, *edges, **node_columns):
    return _vormid.graph(nodes=node_mapping(*node_ids, **node_columns), edges=edge_mapping(*edges))


def test_graph_from_mappings():
    g = _vormid.graph(
        nodes={"_id": ["a", "b"], "_label": [["P"], ["P"]]},
        edges={"_src": ["a"], "_dst": ["b"], "_type": ["KNOWS"], "_direction": [0]},
    )
    assert type(g) is GraphFrame
    assert (g.node_count(), g.edge_count()) == (2, 1)
    same = GraphFrame.from_dicts(
        {"_id": ["a", "b"], "_label": [["P"], ["P"]]},
        {"_src": ["a"], "_dst": ["b"], "_type": ["KNOWS"], "_direction": [0]},
    )
    assert same.nodes().to_arrow().equals(g.nodes().to_arrow())
    assert same.edges().to_arrow().equals(g.edges().to_arrow())


@pytest.mark.parametrize("build", [
    lambda n, e: _vormid.graph(nodes=n, edges=e),
    lambda n, e: GraphFrame.from_dicts(n, e),
    lambda n, e: GraphFrame.from_frames(_vormid.NodeFrame.from_dict(n), _vormid.EdgeFrame.from_dict(e)),
    lambda n, e: _vormid.NodeFrame.from_dict(n).with_edges(_vormid.EdgeFrame.from_dict(e)),
    lambda n, e: _vormid.EdgeFrame.from_dict(e).with_nodes(_vormid.NodeFrame.from_dict(n)),
])
def test_every_way_of_joining_checks_the_endpoints(build):
    nodes = node_mapping("a", "b")
    edges = edge_mapping(("a", "b", "T"), ("b", "zz", "T"), ("yy", "a", "T"))
    with pytest.raises(ValueError) as info:
        build(nodes, edges)
    assert str(info.value) == "dangling edge: b -> zz"


def test_from_frames_leaves_its_arguments_usable(social):
    nodes, edges = social.nodes(), social.edges()
    joined = GraphFrame.from_frames(nodes, edges)
    assert (joined.node_count(), joined.edge_count()) == (4, 4)
    assert nodes.len() == 4 and edges.in_neighbors("a") == ["b", "c"]
    assert joined.in_neighbors("a") == ["b", "c"]


def test_from_frames_checks_its_argument_types(social):
    nodes, edges = social.nodes(), social.edges()
    with pytest.raises(TypeError) as info:
        GraphFrame.from_frames(edges, edges)
    assert str(info.value) == "argument 'nodes': 'EdgeFrame' object cannot be converted to 'NodeFrame'"
    with pytest.raises(TypeError) as info:
        GraphFrame.from_frames(nodes, social)
    assert str(info.value) == "argument 'edges': 'GraphFrame' object cannot be converted to 'EdgeFrame'"


def test_nodes_and_edges_hand_out_the_tables(social):
    nodes, edges = social.nodes(), social.edges()
    assert type(nodes) is _vormid.NodeFrame and type(edges) is _vormid.EdgeFrame
    assert nodes.ids() == ["a", "b", "c", "d"]
    assert edges.column_names() == ["_src", "_dst", "_type", "_direction", "weight"]
    # d is a node without edges: the edge table numbers only endpoints.
    assert edges.node_count() == 3
    assert social.nodes() is not nodes


def test_to_coo_lists_local_indices_in_adjacency_order():
    g = graph(["a", "b", "c"], ("b", "a", "T"), ("a", "c", "T"))
    sources, targets = g.to_coo()
    assert sources.type == pa.int64() and targets.type == pa.int64()
    assert (sources.to_pylist(), targets.to_pylist()) == ([0, 1], [1, 2])


def test_to_coo_orders_by_source_then_target(social):
    # local indices: b 0, a 1, c 2
    sources, targets = social.to_coo()
    assert sources.to_pylist() == [0, 1, 1, 2]
    assert targets.to_pylist() == [1, 2, 2, 1]
    assert sources.null_count == 0


def test_a_graph_without_edges():
    g = graph(["a", "b"])
    assert g.edge_count() == 0
    sources, targets = g.to_coo()
    assert (len(sources), len(targets), sources.type) == (0, 0, pa.int64())
    assert g.out_degree("a") == 0 and g.in_degree("b") == 0
    assert g.out_neighbors("a") == [] and g.neighbors("a", "both") == []


@pytest.mark.parametrize("node_ids, edges, expected", [
    ([], [], 0.0),
    (["a"], [("a", "a", "T")], 0.0),
    (["a", "b"], [("a", "b", "T")] * 3, 1.5),
    (["a", "b", "c"], [("a", "b", "T"), ("b", "c", "T")], 2 / 6),
])
def test_density(node_ids, edges, expected):
    assert graph(node_ids, *edges).density() == pytest.approx(expected)


def test_subgraph_keeps_listed_nodes_and_the_edges_between_them(social):
    sub = social.subgraph(["a", "c", "nope", "a"])
    assert sub.nodes().ids() == ["a", "c"]
    assert sub.edge_count() == 3
    assert sub.nodes().column_values("age") == [30, None]
    empty = social.subgraph(["x", "y"])
    assert (empty.node_count(), empty.edge_count()) == (0, 0)
    assert social.subgraph(("b", "a")).edge_count() == 1


def test_subgraph_refuses_a_str(social):
    with pytest.raises(TypeError, match="^argument 'node_ids': "):
        social.subgraph("ab")
    with pytest.raises(TypeError, match="^argument 'node_ids': "):
        social.subgraph(["a", 1])


def test_subgraph_by_label_and_by_edge_type(social):
    people = social.subgraph_by_label("Person")
    assert people.nodes().ids() == ["a", "b", "d"]
    assert people.edges().column_values("weight") == [1.0]
    assert social.subgraph_by_label("Admin").nodes().ids() == ["d"]
    assert social.subgraph_by_label("person").node_count() == 0

    likes = social.subgraph_by_edge_type("LIKES")
    assert sorted(likes.nodes().ids()) == ["a", "c"]
    assert likes.edges().column_values("weight") == [2.0, 3.0]
    assert social.subgraph_by_edge_type("NONE").node_count() == 0
    with pytest.raises(TypeError, match="^argument 'edge_type': "):
        social.subgraph_by_edge_type(["LIKES"])


def test_k_hop_subgraph_walks_both_directions():
    g = graph(["a", "b", "c", "d", "e"], ("a", "b", "T"), ("c", "b", "T"), ("c", "d", "T"))
    assert g.k_hop_subgraph("a", 0).nodes().ids() == ["a"]
    assert g.k_hop_subgraph("a", 0).edge_count() == 0
    assert sorted(g.k_hop_subgraph("a", 1).nodes().ids()) == ["a", "b"]
    assert sorted(g.k_hop_subgraph("a", 2).nodes().ids()) == ["a", "b", "c"]
    three = g.k_hop_subgraph("a", 3)
    assert sorted(three.nodes().ids()) == ["a", "b", "c", "d"] and three.edge_count() == 3
    assert g.k_hop_subgraph("e", 2**64 - 1).nodes().ids() == ["e"]


def test_k_hop_subgraph_argument_errors(social):
    assert key_error_message(lambda: social.k_hop_subgraph("zz", 1)) == "node not found: zz"
    with pytest.raises(OverflowError):
        social.k_hop_subgraph("a", -1)
    with pytest.raises(TypeError, match="^argument 'k': "):
        social.k_hop_subgraph("a", 1.5)


def test_neighbours(social):
    assert social.out_neighbors("a") == ["c", "c"]
    assert social.in_neighbors("a") == ["b", "c"]
    assert social.out_neighbors("b") == ["a"] and social.in_neighbors("b") == []
    assert social.neighbors("a") == ["c", "c"]
    assert social.neighbors("a", "out") == ["c", "c"]
    assert social.neighbors("a", direction="in") == ["b", "c"]
    assert social.neighbors("a", "both") == ["c", "b"]
    assert social.neighbors("a", "none") == ["c", "b"]
    assert social.neighbors("d", "both") == []


def test_neighbours_of_a_self_loop():
    g = graph(["a"], ("a", "a", "T"))
    assert g.out_neighbors("a") == ["a"] and g.in_neighbors("a") == ["a"]
    assert g.neighbors("a", "both") == ["a"]


def test_degrees(social):
    assert [social.out_degree(n) for n in "abcd"] == [2, 1, 1, 0]
    assert [social.in_degree(n) for n in "abcd"] == [2, 0, 2, 0]


@pytest.mark.parametrize("method", ["out_neighbors", "in_neighbors", "neighbors", "out_degree", "in_degree"])
def test_unknown_node_ids_are_key_errors(social, method):
    message = key_error_message(lambda: getattr(social, method)("zz"))
    assert message == "node not found: zz"


def test_the_direction_is_checked_before_the_node(social):
    with pytest.raises(ValueError, match="^invalid direction: OUT; "):
        social.neighbors("zz", "OUT")


def test_the_graph_does_not_change_when_its_tables_are_used(social):
    nodes = social.nodes()
    nodes.filter([False] * 4)
    social.edges().filter_by_type("LIKES")
    social.subgraph(["a"])
    assert (social.node_count(), social.edge_count()) == (4, 4)


def test_method_table_and_signatures():
    expected = {
        "from_dicts": "($cls, nodes, edges)",
        "from_frames": "($cls, nodes, edges)",
        "nodes": "($self)",
        "edges": "($self)",
        "to_coo": "($self)",
        "node_count": "($self)",
        "edge_count": "($self)",
        "density": "($self)",
        "subgraph": "($self, node_ids)",
        "subgraph_by_label": "($self, label)",
        "subgraph_by_edge_type": "($self, edge_type)",
        "k_hop_subgraph": "($self, root, k)",
        "out_neighbors": "($self, node_id)",
        "in_neighbors": "($self, node_id)",
        "neighbors": "($self, node_id, direction=\"out\")",
        "out_degree": "($self, node_id)",
        "in_degree": "($self, node_id)",
    }
    for name, signature in expected.items():
        method = getattr(GraphFrame, name)
        assert method.__text_signature__ == signature, name
        assert method.__doc__ is None, name
    assert str(inspect.signature(GraphFrame.neighbors)) == "(self, /, node_id, direction='out')"
    assert GraphFrame.from_dicts.__self__ is GraphFrame
    assert GraphFrame.from_frames.__self__ is GraphFrame


def test_graph_objects_have_no_length_or_comparison(social):
    with pytest.raises(TypeError):
        len(social)
    assert social != social.subgraph(["a", "b", "c", "d"])
    assert hash(social) == hash(social)
