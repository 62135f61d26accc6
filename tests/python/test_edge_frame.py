"""EdgeFrame: construction and validation, sizes, edge types, filtering, selection,
neighbours and degrees by node id, joining with nodes, and export."""

import pyarrow as pa
import pytest

from vormid import _vormid

from conftest import edge_mapping, key_error_message, node_mapping

EdgeFrame = _vormid.EdgeFrame


def frame(*rows, **columns):
    return EdgeFrame.from_dict(edge_mapping(*rows, **columns))


@pytest.mark.parametrize("change, error", [
    ({"_direction": [4]}, (ValueError, "invalid direction value: 4")),
    ({"_direction": [-1]}, (ValueError, "invalid direction value: -1")),
    ({"_extra": [1]}, (ValueError, "reserved column name is not allowed for user data: _extra")),
    ({"_src": [None]}, (TypeError, None)),
    ({"_type": [7]}, (TypeError, "expected string column, found Int(7)")),
])
def test_from_dict_validates_the_table(change, error):
    mapping = edge_mapping(("a", "b", "T"))
    mapping.update(change)
    with pytest.raises(Exception) as info:
        EdgeFrame.from_dict(mapping)
    assert type(info.value) is error[0]
    if error[1] is None:
        assert str(info.value).startswith("reserved column has wrong type: _src")
    else:
        assert str(info.value) == error[1]
    missing = edge_mapping(("a", "b", "T"))
    del missing["_type"]
    with pytest.raises(ValueError, match="^missing reserved column: _type$"):
        EdgeFrame.from_dict(missing)


def test_sizes_count_rows_and_distinct_endpoints():
    f = frame(("a", "b", "T"), ("b", "c", "T"))
    assert (f.len(), f.edge_count(), len(f), f.node_count(), f.is_empty()) == (2, 2, 2, 3, False)
    empty = frame()
    assert (empty.len(), len(empty), empty.node_count(), empty.is_empty()) == (0, 0, 0, True)
    assert empty.edge_types() == []


def test_edge_types_and_filters():
    f = frame(("a", "b", "LIKES"), ("b", "c", "KNOWS"), ("c", "a", "LIKES"), w=[1, 2, 3])
    assert sorted(f.edge_types()) == ["KNOWS", "LIKES"]
    likes = f.filter_by_type("LIKES")
    assert likes.column_values("w") == [1, 3]
    assert likes.out_neighbors("c") == ["a"]
    none = f.filter_by_type("OTHER")
    assert none.len() == 0 and none.column_names() == f.column_names()
    assert f.filter_by_types(["KNOWS", "OTHER", "LIKES"]).column_values("w") == [1, 2, 3]
    assert f.filter_by_types([]).len() == 0
    with pytest.raises(TypeError, match="^argument 'edge_types': "):
        f.filter_by_types("LIKES")
    with pytest.raises(TypeError, match="^argument 'edge_type': "):
        f.filter_by_type(["LIKES"])


def test_filter_renumbers_the_endpoints():
    f = frame(("a", "b", "T"), ("b", "c", "T"), ("c", "d", "T"))
    kept = f.filter([False, True, None])
    assert kept.len() == 1 and kept.node_count() == 2
    assert kept.out_neighbors("b") == ["c"]
    assert key_error_message(lambda: kept.out_degree("a")) == "node not found: a"
    with pytest.raises(ValueError, match="^length mismatch: expected 3, got 2$"):
        f.filter([True, False])


def test_select_keeps_the_reserved_columns():
    f = frame(("a", "b", "T"), w=[1], v=["x"])
    assert f.select(["v"]).column_names() == ["_src", "_dst", "_type", "_direction", "v"]
    assert f.select(["v"]).out_neighbors("a") == ["b"]
    with pytest.raises(KeyError) as info:
        f.select(["nope"])
    assert info.value.args[0] == "column not found: nope"


def test_self_loop():
    f = frame(("a", "a", "T"))
    assert f.out_neighbors("a") == ["a"] and f.in_neighbors("a") == ["a"]
    assert f.neighbors("a", "both") == ["a"]
    assert (f.out_degree("a"), f.in_degree("a")) == (1, 1)


def test_parallel_edges_repeat_in_lists_but_not_in_both():
    f = frame(("a", "b", "T"), ("a", "b", "T"))
    assert f.out_neighbors("a") == ["b", "b"]
    assert f.neighbors("a") == ["b", "b"]
    assert f.neighbors("a", "out") == ["b", "b"]
    assert f.neighbors("a", "both") == ["b"]
    assert f.out_degree("a") == 2 and f.in_degree("b") == 2


def test_neighbours_in_both_directions_keep_first_appearance():
    f = frame(("a", "b", "T"), ("b", "a", "T"), ("c", "a", "T"), ("a", "d", "T"))
    assert f.neighbors("a", "none") == ["b", "d", "c"]
    assert f.neighbors("a", "in") == ["b", "c"]
    assert f.in_neighbors("a") == ["b", "c"]
    assert f.neighbors("c", "in") == []


def test_unknown_ids_are_looked_up_before_the_direction():
    f = frame(("a", "b", "T"))
    assert key_error_message(lambda: f.neighbors("zz", "sideways")) == "node not found: zz"
    with pytest.raises(ValueError, match="^invalid direction: sideways; "):
        f.neighbors("a", "sideways")
    for method in ["out_neighbors", "in_neighbors", "neighbors", "out_degree", "in_degree"]:
        assert key_error_message(lambda: getattr(f, method)("zz")) == "node not found: zz"


def test_a_node_without_edges_is_unknown_to_the_edge_table():
    g = _vormid.graph(nodes=node_mapping("a", "b", "lonely"), edges=edge_mapping(("a", "b", "T")))
    assert g.out_degree("lonely") == 0
    assert key_error_message(lambda: g.edges().out_degree("lonely")) == "node not found: lonely"


def test_with_nodes():
    f = frame(("a", "b", "T"))
    g = f.with_nodes(_vormid.NodeFrame.from_dict(node_mapping("a", "b", "c")))
    assert type(g) is _vormid.GraphFrame
    assert (g.node_count(), g.edge_count()) == (3, 1)
    with pytest.raises(ValueError, match="^dangling edge: a -> b$"):
        f.with_nodes(_vormid.NodeFrame.from_dict(node_mapping("a")))
    with pytest.raises(TypeError) as info:
        f.with_nodes(f)
    assert str(info.value) == "argument 'nodes': 'EdgeFrame' object cannot be converted to 'NodeFrame'"


def test_export_and_columns():
    f = frame(("a", "b", "T"), ("b", "c", "U"), tags=[["x"], []])
    batch = f.to_arrow()
    assert batch.equals(f.to_pyarrow())
    assert batch.schema.field("_direction").type == pa.int8()
    assert f.column_values("tags") == [["x"], []]
    assert f.column_values("_src") == ["a", "b"]
    with pytest.raises(KeyError, match="column not found: tags2"):
        f.column_values("tags2")


def test_large_edge_table_from_arrow():
    n = 200_000
    src = pa.array([f"n{i}" for i in range(n)])
    dst = pa.array([f"n{(i * 7 + 1) % n}" for i in range(n)])
    batch = pa.record_batch({"_src": src, "_dst": dst, "_type": pa.array(["T"] * n),
                             "_direction": pa.array([0] * n, pa.int8())})
    f = EdgeFrame.from_arrow(batch)
    assert (f.len(), f.node_count()) == (n, n)
    assert f.out_neighbors("n10") == ["n71"]
    assert f.in_neighbors("n71") == ["n10"]


def test_method_table_and_signatures():
    expected = [
        ("from_dict", "($cls, data)"), ("from_arrow", "($cls, batch)"), ("len", "($self)"),
        ("edge_count", "($self)"), ("node_count", "($self)"), ("is_empty", "($self)"),
        ("column_names", "($self)"), ("edge_types", "($self)"),
        ("column_values", "($self, name)"), ("filter", "($self, mask)"),
        ("filter_by_type", "($self, edge_type)"), ("filter_by_types", "($self, edge_types)"),
        ("select", "($self, columns)"), ("out_neighbors", "($self, node_id)"),
        ("in_neighbors", "($self, node_id)"),
        ("neighbors", "($self, node_id, direction=\"out\")"),
        ("out_degree", "($self, node_id)"), ("in_degree", "($self, node_id)"),
        ("with_nodes", "($self, nodes)"), ("to_arrow", "($self)"), ("to_pyarrow", "($self)"),
    ]
    for name, signature in expected:
        method = getattr(EdgeFrame, name)
        assert method.__text_signature__ == signature, name
        assert method.__doc__ is None, name
