"""NodeFrame: construction and validation, sizes and columns, filtering, selection, set
operations, concatenation, joining with edges, gathering rows and export."""

import pyarrow as pa
import pytest

from vormid import _vormid

from conftest import edge_mapping, node_mapping

NodeFrame = _vormid.NodeFrame


def frame(*ids, **columns):
    return NodeFrame.from_dict(node_mapping(*ids, **columns))


@pytest.fixture
def people():
    return frame("a", "b", "c", age=[30, 25, 41], name=["Ann", "Bob", "Cy"])


@pytest.mark.parametrize("mapping, error", [
    (node_mapping("a", "b", "a"), (ValueError, "duplicate node id: a")),
    ({"_id": ["a"]}, (ValueError, "missing reserved column: _label")),
    ({"_label": [["P"]], "x": [1]}, (ValueError, "missing reserved column: _id")),
    (node_mapping("a", _x=[1]), (ValueError, "reserved column name is not allowed for user data: _x")),
    (node_mapping("a", None), (TypeError,
     "reserved column has wrong type: _id, expected non-null Utf8, got Utf8 with nulls")),
])
def test_from_dict_validates_the_table(mapping, error):
    with pytest.raises(Exception) as info:
        NodeFrame.from_dict(mapping)
    assert (type(info.value), str(info.value)) == error


def test_sizes(people):
    assert (people.len(), people.node_count(), len(people), people.is_empty()) == (3, 3, 3, False)
    empty = NodeFrame.from_dict({"_id": [], "_label": []})
    assert (empty.len(), empty.node_count(), len(empty), empty.is_empty()) == (0, 0, 0, True)
    assert empty.ids() == [] and empty.column_names() == ["_id", "_label"]


def test_columns_and_values(people):
    assert people.column_names() == ["_id", "_label", "age", "name"]
    assert people.ids() == ["a", "b", "c"]
    assert people.column_values("_id") == ["a", "b", "c"]
    assert people.column_values("name") == ["Ann", "Bob", "Cy"]
    with pytest.raises(KeyError) as info:
        people.column_values("nope")
    assert info.value.args[0] == "column not found: nope"


def test_reserved_columns_may_stand_anywhere_in_an_arrow_batch():
    batch = pa.record_batch({"x": [1, 2], "_label": pa.array([[], ["P"]], pa.list_(pa.string())),
                             "_id": ["a", "b"]})
    f = NodeFrame.from_arrow(batch)
    assert f.column_names() == ["x", "_label", "_id"]
    assert f.ids() == ["a", "b"]
    assert f.select([]).column_names() == ["_id", "_label"]


def test_filter(people):
    assert people.filter([True, False, True]).ids() == ["a", "c"]
    assert people.filter([True, False, True]).column_values("age") == [30, 41]
    assert people.filter(pa.array([None, True, None])).ids() == ["b"]
    with pytest.raises(ValueError) as info:
        people.filter([True])
    assert str(info.value) == "length mismatch: expected 3, got 1"
    assert people.len() == 3


def test_select(people):
    assert people.select(["name", "_id", "name"]).column_names() == ["_id", "_label", "name"]
    assert people.select(("age",)).column_values("age") == [30, 25, 41]
    with pytest.raises(KeyError) as info:
        people.select(["age", "nope", "other"])
    assert info.value.args[0] == "column not found: nope"
    with pytest.raises(TypeError, match="^argument 'columns': "):
        people.select("age")


def test_concat():
    first = frame("a", "b", age=[1, 2])
    second = frame("c", score=[0.5])
    joined = NodeFrame.concat([first, second])
    assert joined.ids() == ["a", "b", "c"]
    assert joined.column_names() == ["_id", "_label", "age", "score"]
    assert joined.column_values("score") == [None, None, 0.5]
    assert joined.to_arrow().schema.field("score").nullable
    assert NodeFrame.concat((first,)).to_arrow().equals(first.to_arrow())


@pytest.mark.parametrize("frames, error", [
    ([], (ValueError, "invalid config: concat requires at least one frame")),
    ("ab", (TypeError, None)),
    (lambda: [frame("a"), 5], (TypeError, "argument 'frames': 'int' object cannot be converted to 'NodeFrame'")),
    (lambda: [frame("a"), frame("a")], (ValueError, "duplicate node id: a")),
    (lambda: [frame("a", x=[1]), frame("b", x=["s"])],
     (TypeError, "type mismatch: column 'x': type Utf8 is incompatible with Int64")),
])
def test_concat_errors(frames, error):
    frames = frames() if callable(frames) else frames
    with pytest.raises(Exception) as info:
        NodeFrame.concat(frames)
    assert type(info.value) is error[0]
    if error[1] is not None:
        assert str(info.value) == error[1]
    else:
        assert str(info.value).startswith("argument 'frames': ")


def test_intersect_and_difference(people):
    others = frame("c", "a", "z", age=[0, 0, 0], name=["", "", ""])
    assert people.intersect(others).ids() == ["a", "c"]
    assert people.difference(others).ids() == ["b"]
    assert people.intersect(people).ids() == ["a", "b", "c"]
    gone = people.difference(people)
    assert gone.len() == 0 and gone.column_names() == people.column_names()


def test_set_operations_need_identical_schemas(people):
    reordered = people.select(["name", "age"])
    with pytest.raises(ValueError) as info:
        people.intersect(reordered)
    assert str(info.value) == (
        'schema mismatch: intersect requires identical schemas; left columns: '
        '["_id", "_label", "age", "name"], right columns: ["_id", "_label", "name", "age"]')
    with pytest.raises(ValueError, match="^schema mismatch: difference requires"):
        people.difference(reordered)
    with pytest.raises(TypeError) as info:
        people.intersect([people])
    assert str(info.value) == "argument 'other': 'list' object cannot be converted to 'NodeFrame'"


def test_with_edges(people):
    edges = _vormid.EdgeFrame.from_dict(edge_mapping(("a", "b", "T"), ("c", "a", "T")))
    g = people.with_edges(edges)
    assert type(g) is _vormid.GraphFrame
    assert (g.node_count(), g.edge_count()) == (3, 2)
    assert g.in_neighbors("a") == ["c"]
    # The edge table handed over is a copy: the original still answers on its own.
    assert edges.in_neighbors("a") == ["c"] and people.len() == 3
    with pytest.raises(ValueError, match=r"^dangling edge: a -> q$"):
        people.with_edges(_vormid.EdgeFrame.from_dict(edge_mapping(("a", "q", "T"))))


def test_gather_rows(people):
    batch = people.gather_rows([2, 0, 2])
    assert isinstance(batch, pa.RecordBatch)
    assert batch.column("_id").to_pylist() == ["c", "a", "c"]
    assert batch.column("age").to_pylist() == [41, 30, 41]
    empty = people.gather_rows([])
    assert empty.num_rows == 0 and empty.schema.equals(people.to_arrow().schema)
    with pytest.raises(ValueError) as info:
        people.gather_rows([0, 3])
    assert str(info.value) == (
        "invalid config: gather_rows row id 3 is out of bounds for frame of length 3")


@pytest.mark.parametrize("row_ids, error", [
    ([-1], OverflowError),
    ([2**32], OverflowError),
    ("01", TypeError),
    ([0.0], TypeError),
])
def test_gather_rows_argument_errors(people, row_ids, error):
    with pytest.raises(error):
        people.gather_rows(row_ids)


def test_to_arrow_shares_the_table(people):
    batch = people.to_arrow()
    assert batch.equals(people.to_pyarrow())
    assert batch.schema.names == ["_id", "_label", "age", "name"]
    assert batch.schema.field("_label").type == pa.list_(pa.string())
    assert batch.num_rows == 3


def test_method_table_and_signatures():
    expected = [
        ("from_dict", "($cls, data)"), ("from_arrow", "($cls, batch)"), ("len", "($self)"),
        ("node_count", "($self)"), ("is_empty", "($self)"), ("column_names", "($self)"),
        ("ids", "($self)"), ("column_values", "($self, name)"), ("filter", "($self, mask)"),
        ("select", "($self, columns)"), ("concat", "($cls, frames)"),
        ("intersect", "($self, other)"), ("difference", "($self, other)"),
        ("with_edges", "($self, edges)"), ("gather_rows", "($self, row_ids)"),
        ("to_arrow", "($self)"), ("to_pyarrow", "($self)"),
    ]
    for name, signature in expected:
        assert getattr(NodeFrame, name).__text_signature__ == signature, name
    assert NodeFrame.concat.__doc__ == (
        "Concatenate multiple `NodeFrame`s into one (union of rows, schemas must be compatible).")
    assert NodeFrame.intersect.__doc__ == (
        "Return rows whose `_id` appears in *both* `self` and `other`.")
    assert NodeFrame.difference.__doc__ == (
        "Return rows whose `_id` is in `self` but **not** in `other`.")
    assert NodeFrame.ids.__doc__ is None
