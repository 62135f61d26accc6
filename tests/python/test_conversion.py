"""Python values entering the system: column mappings (literal conversion, type inference,
building, and the order of their checks), row masks, direction words, and record batches
crossing to and from pyarrow."""

import decimal
import fractions

import numpy as np
import pyarrow as pa
import pytest

from vormid import _vormid

from conftest import edge_mapping, node_mapping

UNSUPPORTED = (
    "expected an Expr or a supported literal (None, bool, int, float, str, homogeneous list)"
)
NOT_HOMOGENEOUS = "list literals must be homogeneous to lower into ScalarValue::List"
MASK = "filter mask must be a boolean sequence or pyarrow.BooleanArray"


def column(values, name="x"):
    """The pyarrow column built for one user column of a two-row node mapping."""
    ids = [f"n{i}" for i in range(len(values))]
    batch = _vormid.NodeFrame.from_dict(node_mapping(*ids, **{name: values})).to_arrow()
    return batch.schema.field(name), batch.column(name)


def mapping_error(mapping, kind=_vormid.NodeFrame):
    with pytest.raises(Exception) as info:
        kind.from_dict(mapping)
    return type(info.value), str(info.value)


# ---- inference and building ----------------------------------------------------------

@pytest.mark.parametrize(
    "values, dtype, python_values",
    [
        ([1, 2], pa.int64(), [1, 2]),
        ([2.5, 1], pa.float64(), [2.5, 1.0]),
        (["a", "é"], pa.string(), ["a", "é"]),
        ([True, False], pa.bool_(), [True, False]),
        ([2**70, 1], pa.float64(), [float(2**70), 1.0]),
        ([decimal.Decimal("1.5"), fractions.Fraction(1, 4)], pa.float64(), [1.5, 0.25]),
        ([np.int64(3), np.int8(-2)], pa.int64(), [3, -2]),
        ([np.float32(1.5), 2], pa.float64(), [1.5, 2.0]),
        ([np.bool_(True), False], pa.bool_(), [True, False]),
        ([["a", "b"], []], pa.list_(pa.string()), [["a", "b"], []]),
        ([(1, 2), [3]], pa.list_(pa.int64()), [[1, 2], [3]]),
        ([[1.5], [2]], pa.list_(pa.float64()), [[1.5], [2.0]]),
        ([[True], [False, True]], pa.list_(pa.bool_()), [[True], [False, True]]),
    ],
)
def test_column_types_come_from_the_first_non_null_value(values, dtype, python_values):
    field, array = column(values)
    assert field.type == dtype
    assert not field.nullable
    assert array.to_pylist() == python_values


def test_list_columns_use_an_item_field_named_item_and_nullable():
    field, _ = column([["a"], ["b"]])
    assert field.type.value_field.name == "item"
    assert field.type.value_field.nullable


@pytest.mark.parametrize(
    "values, dtype, python_values",
    [
        ([1, None], pa.int64(), [1, None]),
        ([None, "a"], pa.string(), [None, "a"]),
        ([None, None, 2.5], pa.float64(), [None, None, 2.5]),
        # A list of only None is homogeneous; its item makes the field nullable.
        ([["a"], [None]], pa.list_(pa.string()), [["a"], [None]]),
        ([None, [1]], pa.list_(pa.int64()), [None, [1]]),
    ],
)
def test_none_values_and_none_items_make_the_field_nullable(values, dtype, python_values):
    field, array = column(values)
    assert (field.type, field.nullable) == (dtype, True)
    assert array.to_pylist() == python_values


@pytest.mark.parametrize(
    "values, message",
    [
        # the first value decides the type; later values must fit it
        ([1, 2.5], "expected int column, found Float(2.5)"),
        ([1, True], "expected int column, found Bool(true)"),
        ([True, 1], "expected bool column, found Int(1)"),
        (["a", 1], "expected string column, found Int(1)"),
        ([1.5, "a"], 'expected float column, found String("a")'),
        ([1, 2**70], "expected int column, found Float(1.1805916207174113e21)"),
        ([[1], 5], "expected list column, found Int(5)"),
        ([[1], ["a"]], 'expected list[int] column, found String("a")'),
        ([["a"], [["b"]]], 'expected list[string] column, found List([String("b")])'),
        ([[True], [1]], "expected list[bool] column, found Int(1)"),
        ([[1.5], ["x"]], 'expected list[float] column, found String("x")'),
        # nothing to infer from
        ([None, None], "cannot infer type for empty/null-only column x"),
        ([[], ["a"]], "cannot infer inner list type for column x"),
        ([[None], ["a"]], "cannot infer inner list type for column x"),
        ([[[1]]], "column x uses an unsupported nested list shape"),
        ([[None, None], [[1], [2]]], "cannot infer inner list type for column x"),
        # literal conversion
        ([{"a": 1}], UNSUPPORTED),
        ([b"bytes"], UNSUPPORTED),
        ([10**400], UNSUPPORTED),
        ([object()], UNSUPPORTED),
        ([[1, None]], NOT_HOMOGENEOUS),
        ([[1, 2.0]], NOT_HOMOGENEOUS),
        ([["a", None]], NOT_HOMOGENEOUS),
        ([[[1], "a"]], NOT_HOMOGENEOUS),
    ],
)
def test_column_errors(values, message):
    ids = [f"n{i}" for i in range(len(values))]
    assert mapping_error(node_mapping(*ids, x=values)) == (TypeError, message)


def test_empty_column_cannot_be_inferred():
    assert mapping_error({"x": []}) == (
        TypeError, "cannot infer type for empty/null-only column x")


def test_values_that_qualify_for_several_kinds_take_the_first():
    class IndexAndFloat:
        def __index__(self):
            return 7

        def __float__(self):
            return 0.5

    class FloatOnly:
        def __float__(self):
            return 0.5

    class StrWithIndex(str):
        def __index__(self):
            return 3

    field, array = column([IndexAndFloat(), 1])
    assert (field.type, array.to_pylist()) == (pa.int64(), [7, 1])
    field, array = column([FloatOnly(), 1])
    assert (field.type, array.to_pylist()) == (pa.float64(), [0.5, 1.0])
    field, array = column([StrWithIndex("s"), 1])
    assert (field.type, array.to_pylist()) == (pa.int64(), [3, 1])


def test_deeply_nested_and_self_containing_lists_are_refused_without_crashing():
    deep = ["x"]
    for _ in range(100_000):
        deep = [deep]
    assert mapping_error(node_mapping("a", x=[deep])) == (
        TypeError, "column x uses an unsupported nested list shape")
    loop = []
    loop.append(loop)
    assert mapping_error(node_mapping("a", x=[loop])) == (TypeError, UNSUPPORTED)
    pair = [[], []]
    pair[0].append(pair)
    assert mapping_error(node_mapping("a", x=[pair])) == (TypeError, UNSUPPORTED)


def test_a_list_met_twice_side_by_side_is_not_taken_for_a_cycle():
    inner = ["a"]
    assert column([inner, inner])[1].to_pylist() == [["a"], ["a"]]
    assert mapping_error(node_mapping("a", x=[[inner, inner]])) == (
        TypeError, "column x uses an unsupported nested list shape")


def test_values_that_change_the_mapping_while_it_is_converted_do_not_crash():
    values = []
    mapping = {"_id": ["a"], "_label": [["P"]], "x": values}

    class Vandal:
        def __index__(self):
            values.clear()
            mapping.clear()
            return 1

    values.extend([Vandal(), 1, 2, 3])
    # The list is read again after every value, so it ends where it was emptied; the
    # mapping's columns were taken before any value was converted.
    frame = _vormid.NodeFrame.from_dict(mapping)
    assert frame.column_values("x") == [1]


# ---- the mapping and the order of its checks -------------------------------------------

@pytest.mark.parametrize(
    "mapping, error",
    [
        ([("x", [1])], (TypeError, "expected a dict[str, list] column mapping")),
        (None, (TypeError, "expected a dict[str, list] column mapping")),
        ({1: [1]}, (TypeError, "column mapping keys must be strings")),
        ({"x": "ab"}, (TypeError, "column x must be a list or tuple")),
        ({"x": np.array([1, 2])}, (TypeError, "column x must be a list or tuple")),
        ({"x": pa.array([1, 2])}, (TypeError, "column x must be a list or tuple")),
        ({"a": [1, 2], "b": [1, 2, 3]},
         (ValueError, "all columns must have the same length (column b has 3, expected 2)")),
        ({"a": [1], "b": [1], "c": []},
         (ValueError, "all columns must have the same length (column c has 0, expected 1)")),
        # a conversion failure anywhere in a column comes before a value that does not fit
        ({"x": [1, 2.5, {}]}, (TypeError, UNSUPPORTED)),
        # ... and before the length check, which comes before inference
        ({"a": [1], "b": [1, {}]}, (TypeError, UNSUPPORTED)),
        ({"a": [1], "b": [None, None]},
         (ValueError, "all columns must have the same length (column b has 2, expected 1)")),
        # columns are finished one after another, in dict order
        ({"a": [1, "s"], "b": [{}, 1]}, (TypeError, "expected int column, found String(\"s\")")),
        ({"a": [1], 2: [1]}, (TypeError, "column mapping keys must be strings")),
        ({"a": [1], "\ud800": [1]}, (TypeError, "column mapping keys must be strings")),
    ],
)
def test_mapping_errors_in_check_order(mapping, error):
    assert mapping_error(mapping) == error


def test_an_empty_mapping_is_refused():
    kind, message = mapping_error({})
    assert kind is ValueError and "row count" in message


def test_dict_subclasses_and_tuple_columns_are_accepted():
    class Mapping(dict):
        pass

    frame = _vormid.NodeFrame.from_dict(Mapping(_id=("a", "b"), _label=(["P"], ("Q",))))
    assert frame.ids() == ["a", "b"]
    assert frame.column_values("_label") == [["P"], ["Q"]]


@pytest.mark.parametrize(
    "labels, message",
    [
        (["P", "Q"], 'expected list column, found String("P")'),
        ([[1], [2]], "expected list[string] column, found Int(1)"),
        ([None, ["P"]], None),
    ],
)
def test_reserved_node_columns_have_fixed_types(labels, message):
    mapping = node_mapping("a", "b", labels=labels)
    if message is None:
        # A null label list converts (the field becomes nullable) and is then refused by
        # the node table itself.
        kind, text = mapping_error(mapping)
        assert kind is TypeError and text.startswith("reserved column has wrong type: _label")
    else:
        assert mapping_error(mapping) == (TypeError, message)
    assert mapping_error(node_mapping(1, 2)) == (TypeError, "expected string column, found Int(1)")


def test_reserved_columns_of_the_other_table_kind_are_plain_columns():
    # `_direction` is only int8 in an edge mapping: in a node mapping it is inferred (and
    # then refused as a reserved name by the node table).
    assert mapping_error(node_mapping("a", _direction=[1.5])) == (
        ValueError, "reserved column name is not allowed for user data: _direction")
    assert mapping_error(edge_mapping(("a", "b", "T"), _id=[1.5]), _vormid.EdgeFrame) == (
        ValueError, "reserved column name is not allowed for user data: _id")


def test_direction_values_in_an_edge_mapping():
    class Index:
        def __index__(self):
            return 2

    mapping = edge_mapping(("a", "b", "T"), ("b", "c", "T"), ("c", "a", "T"), ("a", "c", "T"))
    mapping["_direction"] = [0, True, Index(), 3]
    frame = _vormid.EdgeFrame.from_dict(mapping)
    assert frame.column_values("_direction") == [0, 1, 2, 3]
    assert frame.to_arrow().schema.field("_direction").type == pa.int8()

    mapping = edge_mapping(("a", "b", "T"))
    mapping["_direction"] = [None]
    kind, message = mapping_error(mapping, _vormid.EdgeFrame)
    assert kind is TypeError and message.startswith("reserved column has wrong type: _direction")

    for bad in [1.0, "out", 300, -129, np.float64(0)]:
        mapping["_direction"] = [bad]
        assert mapping_error(mapping, _vormid.EdgeFrame) == (
            TypeError, "column _direction must contain int8-compatible values"), bad
    mapping["_direction"] = [5]
    assert mapping_error(mapping, _vormid.EdgeFrame) == (
        ValueError, "invalid direction value: 5")


def test_graph_converts_both_mappings_before_validating_either():
    bad_nodes = {"_id": ["a"]}  # no _label: refused by the node table, later
    with pytest.raises(TypeError, match="must contain int8-compatible"):
        _vormid.graph(nodes=bad_nodes, edges={"_direction": ["x"]})
    with pytest.raises(ValueError, match="missing reserved column: _label"):
        _vormid.graph(nodes=bad_nodes, edges={"_direction": [1]})
    with pytest.raises(ValueError, match="missing reserved column: _direction"):
        _vormid.graph(nodes=node_mapping("a"), edges={"_src": ["a"], "_dst": ["a"], "_type": ["T"]})


def test_graph_takes_two_keyword_only_arguments():
    nodes, edges = node_mapping("a"), edge_mapping()
    with pytest.raises(TypeError):
        _vormid.graph(nodes, edges)
    with pytest.raises(TypeError, match="missing required argument 'edges'"):
        _vormid.graph(nodes=nodes)
    assert _vormid.graph.__text_signature__ == "(*, nodes, edges)"


# ---- masks ---------------------------------------------------------------------------

@pytest.mark.parametrize(
    "mask, kept",
    [
        ([True, None, False], ["a"]),
        ((False, True, True), ["b", "c"]),
        ([], None),
        (np.array([True, False, True]), ["a", "c"]),
        (pa.array([True, None, True]), ["a", "c"]),
        (pa.array([False, True, False, True]).slice(1), ["a", "c"]),
    ],
)
def test_masks(mask, kept):
    frame = _vormid.NodeFrame.from_dict(node_mapping("a", "b", "c"))
    if kept is None:
        with pytest.raises(ValueError, match=r"^length mismatch: expected 3, got 0$"):
            frame.filter(mask)
    else:
        assert frame.filter(mask).ids() == kept


@pytest.mark.parametrize(
    "mask",
    ["ab", "", [1, 0, 1], [True, 1, False], pa.array([1, 0, 1]), 5, {True: 1},
     pa.chunked_array([[True, False, True]])],
)
def test_other_masks_are_refused(mask):
    frame = _vormid.NodeFrame.from_dict(node_mapping("a", "b", "c"))
    with pytest.raises(TypeError) as info:
        frame.filter(mask)
    assert str(info.value) == MASK


# ---- direction words -----------------------------------------------------------------

@pytest.mark.parametrize("word", ["OUT", "Out", " out", "outgoing", ""])
def test_direction_words_are_exact_lower_case(social, word):
    with pytest.raises(ValueError) as info:
        social.neighbors("a", word)
    assert str(info.value) == f"invalid direction: {word}; expected one of: out, in, both, none"


def test_direction_must_be_a_str(social):
    with pytest.raises(TypeError, match="^argument 'direction': "):
        social.neighbors("a", 1)


# ---- Arrow exchange --------------------------------------------------------------------

def test_record_batches_round_trip(social):
    for frame, cls in [(social.nodes(), _vormid.NodeFrame), (social.edges(), _vormid.EdgeFrame)]:
        batch = frame.to_arrow()
        assert isinstance(batch, pa.RecordBatch)
        assert batch.equals(frame.to_pyarrow())
        again = cls.from_arrow(batch)
        assert again.to_arrow().equals(batch)
        assert again.to_arrow().schema.equals(batch.schema, check_metadata=True)


def test_empty_tables_leave_with_their_schema():
    frame = _vormid.NodeFrame.from_dict({"_id": [], "_label": []})
    batch = frame.to_arrow()
    assert batch.num_rows == 0
    assert batch.schema.names == ["_id", "_label"]
    assert _vormid.NodeFrame.from_arrow(batch).len() == 0


def test_from_arrow_accepts_capsule_objects_and_names_its_argument_in_type_errors():
    batch = pa.record_batch({"_id": ["a"], "_label": pa.array([["P"]], pa.list_(pa.string()))})

    class Capsules:
        def __init__(self, result):
            self.result = result

        def __arrow_c_array__(self, requested_schema=None):
            return self.result

    assert _vormid.NodeFrame.from_arrow(Capsules(batch.__arrow_c_array__())).ids() == ["a"]

    schema_capsule, array_capsule = batch.__arrow_c_array__()
    with pytest.raises(TypeError) as info:
        _vormid.NodeFrame.from_arrow(Capsules([schema_capsule, array_capsule]))
    assert str(info.value) == "argument 'batch': Expected __arrow_c_array__ to return a tuple."

    schema_capsule, array_capsule = batch.__arrow_c_array__()
    with pytest.raises(ValueError) as info:
        _vormid.NodeFrame.from_arrow(Capsules((array_capsule, schema_capsule)))
    assert str(info.value) == "Expected name 'arrow_schema' in PyCapsule, instead got 'arrow_array'"

    with pytest.raises(TypeError) as info:
        _vormid.EdgeFrame.from_arrow(pa.table({"_src": ["a"]}))
    assert str(info.value).startswith("argument 'batch': Expected instance of pyarrow.lib.RecordBatch")


def test_from_arrow_validates_the_table():
    batch = pa.record_batch({"_id": ["a", "a"], "_label": pa.array([["P"], []], pa.list_(pa.string()))})
    with pytest.raises(ValueError, match="^duplicate node id: a$"):
        _vormid.NodeFrame.from_arrow(batch)
    edges = pa.record_batch({"_src": ["a"], "_dst": ["b"], "_type": ["T"],
                             "_direction": pa.array([0], pa.int16())})
    with pytest.raises(TypeError, match="^reserved column has wrong type: _direction, expected Int8"):
        _vormid.EdgeFrame.from_arrow(edges)


def test_column_values_of_every_kind(social):
    nodes = social.nodes()
    assert nodes.column_values("_label") == [["Person"], ["Person"], ["City"], ["Person", "Admin"]]
    assert nodes.column_values("age") == [30, 25, None, 41]
    assert social.edges().column_values("weight") == [1.0, 2.0, 3.0, 4.0]
