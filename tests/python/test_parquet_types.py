"""Which Arrow types a Parquet pair holds: every attribute column either reads back with
its own type and values, reads back with the one other type the Parquet file has for it
(same values), or is refused before anything is written. The trap is a fixed-size list
that is null where the file holds a value (itself null, or in a null struct): Arrow's
writer takes it without a word, and its reader then refuses the whole file."""

import decimal

import pyarrow as pa
import pyarrow.parquet as pq
import pytest

from vormid import _vormid

FSL = pa.list_(pa.int32(), 2)
FSL_NAME = "FixedSizeList(Int32, 2)"
STRUCT_NAME = f"Struct(a: {FSL_NAME}) with a fixed-size list inside"


def fsl(values):
    return pa.array(values, FSL)


def struct_of_fsl(mask):
    """Struct(a: FixedSizeList(Int32, 2)) whose child has no null: the nulls are the
    struct's own, at `mask`."""
    return pa.StructArray.from_arrays([fsl([[1, 2]] * len(mask))], names=["a"], mask=pa.array(mask))


def list_over(child, offsets, mask=None):
    return pa.ListArray.from_arrays(pa.array(offsets, pa.int32()), child,
                                    mask=None if mask is None else pa.array(mask))


def dictionary(indices, values, index_type=pa.int32(), ordered=False):
    return pa.DictionaryArray.from_arrays(pa.array(indices, index_type), values, ordered=ordered)


def tensor(rows):
    return pa.ExtensionArray.from_storage(pa.fixed_shape_tensor(pa.int32(), [2]), fsl(rows))


SAME = ("same",)


def reads_as(type_):
    return ("as", type_)


def refused(what):
    return ("refused", what)


ARROW_REFUSES = ("arrow",)

DECIMALS = [pa.decimal32(5, 2), pa.decimal64(12, 2), pa.decimal128(30, 2), pa.decimal256(50, 2)]

# (id, column, outcome). Columns of three rows unless they say otherwise.
CASES = [
    # Flat and nested types that keep their type, with and without nulls.
    ("int64", pa.array([1, None, 3]), SAME),
    ("float16", pa.array([1.5, None, 2.0], pa.float16()), SAME),
    *[(f"decimal{t.bit_width}", pa.array([decimal.Decimal("1.5"), None, decimal.Decimal("-2.25")], t), SAME)
      for t in DECIMALS],
    ("large_string", pa.array(["a", None, "b"], pa.large_string()), SAME),
    ("string_view", pa.array(["a", None, "a long text beyond twelve bytes"], pa.string_view()), SAME),
    ("binary_view", pa.array([b"a", None, b"b"], pa.binary_view()), SAME),
    ("large_binary", pa.array([b"a", None, b""], pa.large_binary()), SAME),
    ("fixed_size_binary", pa.array([b"ab", None, b"cd"], pa.binary(2)), SAME),
    ("large_list", pa.array([[1], None, []], pa.large_list(pa.int64())), SAME),
    ("list_view", pa.array([[1], None, []], pa.list_view(pa.int64())), SAME),
    ("large_list_view", pa.array([[1], None, []], pa.large_list_view(pa.int64())), SAME),
    ("list_of_non_null_items", pa.array([[1], [2], []], pa.list_(pa.field("item", pa.int64(), False))), SAME),
    ("map", pa.array([[("k", 1)], None, []], pa.map_(pa.string(), pa.int64())), SAME),
    ("map_sorted_of_struct", pa.array([[("k", {"a": 1})], None, []],
                                      pa.map_(pa.string(), pa.struct([("a", pa.int64())]), keys_sorted=True)), SAME),
    ("struct_null_rows", pa.array([{"a": 1, "b": "x"}, None, {"a": None, "b": None}],
                                  pa.struct([("a", pa.int64()), ("b", pa.string())])), SAME),
    ("list_of_struct_null_items", pa.array([[{"a": 1}, None], None, []],
                                           pa.list_(pa.struct([("a", pa.int64())]))), SAME),
    ("null", pa.array([None, None, None], pa.null()), SAME),
    ("dictionary_utf8_int8", dictionary([0, None, 1], pa.array(["a", "b"]), pa.int8()), SAME),
    ("dictionary_ordered", dictionary([1, None, 1], pa.array(["a", "b"]), ordered=True), SAME),
    ("list_of_dictionary", list_over(pa.array(["a", "b", None]).dictionary_encode(), [0, 1, 3, 3]), SAME),
    ("time32_ms", pa.array([1, None, 86_399_999], pa.time32("ms")), SAME),
    ("time64_us", pa.array([1, None, 3], pa.time64("us")), SAME),
    ("time64_ns", pa.array([1, None, 3], pa.time64("ns")), SAME),
    *[(f"timestamp_{unit}{'_zone' if zone else ''}", pa.array([-1, None, 3], pa.timestamp(unit, zone)), SAME)
      for unit in ("ms", "us", "ns") for zone in (None, "Europe/Oslo")],
    *[(f"duration_{unit}", pa.array([-1, None, 2**40], pa.duration(unit)), SAME)
      for unit in ("s", "ms", "us", "ns")],
    ("uuid", pa.ExtensionArray.from_storage(pa.uuid(), pa.array([b"0" * 16, None, b"1" * 16], pa.binary(16))),
     SAME),
    ("json", pa.ExtensionArray.from_storage(pa.json_(), pa.array(['{"a": 1}', None, "2"])), SAME),
    ("bool8", pa.ExtensionArray.from_storage(pa.bool8(), pa.array([1, None, 0], pa.int8())), SAME),
    ("opaque", pa.ExtensionArray.from_storage(pa.opaque(pa.binary(), "t", "v"), pa.array([b"x", None, b""])),
     SAME),

    # Types the Parquet file holds as another one; the values stay.
    ("date64", pa.array([0, None, -86_400_000 * 3], pa.date64()), reads_as(pa.date32())),
    ("time32_s", pa.array([0, None, 86_399], pa.time32("s")), reads_as(pa.time32("ms"))),
    ("timestamp_s", pa.array([-1, None, 3], pa.timestamp("s")), reads_as(pa.timestamp("ms"))),
    ("timestamp_s_zone", pa.array([-1, None, 3], pa.timestamp("s", "UTC")),
     reads_as(pa.timestamp("ms", "UTC"))),
    ("dictionary_large_utf8", dictionary([0, None, 1], pa.array(["a", "b"], pa.large_string())),
     reads_as(pa.dictionary(pa.int32(), pa.string()))),
    ("dictionary_large_binary", dictionary([0, None, 1], pa.array([b"a", b"b"], pa.large_binary())),
     reads_as(pa.dictionary(pa.int32(), pa.binary()))),
    ("dictionary_int64", pa.array([7, None, 7]).dictionary_encode(), reads_as(pa.int64())),

    # Fixed-size lists: null items are fine, a null where the file holds a value is not.
    ("fsl", fsl([[1, 2], [3, 4], [5, 6]]), SAME),
    ("fsl_null_items", fsl([[1, None], [None, None], [5, 6]]), SAME),
    ("fsl_of_null_structs", pa.FixedSizeListArray.from_arrays(pa.StructArray.from_arrays(
        [pa.array([1, 2, 3, 4, 5, 6])], names=["a"], mask=pa.array([False, True, False, False, True, True])), 2),
     SAME),
    ("fsl_of_lists", pa.array([[[1], None], [[], [2]], [None, None]], pa.list_(pa.list_(pa.int64()), 2)), SAME),
    ("fsl_null_row", fsl([[1, 2], None, [5, 6]]), refused(FSL_NAME)),
    ("fsl_every_row_null", fsl([None, None, None]), refused(FSL_NAME)),
    ("fsl_size_0_null_row", pa.array([[], None, []], pa.list_(pa.int32(), 0)),
     refused("FixedSizeList(Int32, 0)")),
    ("fsl_non_null_items_null_row", pa.FixedSizeListArray.from_arrays(
        pa.array([1, 2, 3, 4, 5, 6]), type=pa.list_(pa.field("item", pa.int64(), False), 2),
        mask=pa.array([False, True, False])), refused("FixedSizeList(non-null Int64, 2)")),
    ("fsl_of_fsl_null_item", pa.array([[[1, 2], None], [[1, 2], [3, 4]], [[5, 6], [7, 8]]], pa.list_(FSL, 2)),
     refused(FSL_NAME)),
    ("list_of_fsl_null_item", pa.array([[[1, 2], None], None, []], pa.list_(FSL)), refused(FSL_NAME)),
    ("large_list_of_fsl_null_item", pa.array([[[1, 2], None], None, []], pa.large_list(FSL)),
     refused(FSL_NAME)),
    ("list_view_of_fsl_null_item", pa.array([[[1, 2], None], None, []], pa.list_view(FSL)),
     refused(FSL_NAME)),
    ("map_of_fsl_null_value", pa.MapArray.from_arrays(pa.array([0, 2, 2, 2]), pa.array(["k", "j"]),
                                                      fsl([[1, 2], None])), refused(FSL_NAME)),
    ("struct_with_null_fsl", pa.array([{"a": [1, 2]}, {"a": None}, {"a": [3, 4]}], pa.struct([("a", FSL)])),
     refused(FSL_NAME)),
    ("null_struct_over_fsl", struct_of_fsl([False, True, False]), refused(STRUCT_NAME)),
    ("null_struct_over_struct_of_fsl", pa.StructArray.from_arrays(
        [struct_of_fsl([False, False, False])], names=["s"], mask=pa.array([True, False, False])),
     refused(f"Struct(s: Struct(a: {FSL_NAME})) with a fixed-size list inside")),
    ("fsl_of_null_struct_over_fsl", pa.FixedSizeListArray.from_arrays(
        struct_of_fsl([False] * 5 + [True]), 2), refused(STRUCT_NAME)),
    ("tensor_null_row", tensor([[1, 2], None, [3, 4]]),
     refused(f'Extension("arrow.fixed_shape_tensor", {FSL_NAME})')),
    ("tensor", tensor([[1, 2], [5, 6], [3, 4]]), SAME),
    # ... and a null the file does not hold is no trap: under a null list row (which
    # spans one item here), beyond every list's items, under a null struct above a list.
    ("null_fsl_under_null_list_row", list_over(fsl([[1, 2], None, [3, 4]]), [0, 1, 2, 3], [False, True, False]),
     SAME),
    ("null_fsl_past_the_lists", list_over(fsl([[1, 2], [3, 4], [5, 6], None]), [0, 1, 2, 3]), SAME),
    ("null_struct_over_list_of_fsl", pa.StructArray.from_arrays(
        [list_over(fsl([[1, 2], None, [3, 4]]), [0, 1, 2, 3])], names=["xs"], mask=pa.array([False, True, False])),
     SAME),
    ("list_view_skipping_null_fsl", pa.ListViewArray.from_arrays(
        pa.array([2, 0, 2], pa.int32()), pa.array([1, 1, 0], pa.int32()), fsl([[1, 2], None, [3, 4]])), SAME),

    # Sliced columns: only the rows of the slice count, at the top and below a list.
    ("fsl_sliced_past_its_null", fsl([None, [1, 2], [5, 6], [3, 4]]).slice(1), SAME),
    ("fsl_sliced_to_its_null", fsl([[1, 2], [5, 6], None, [3, 4]]).slice(1, 3), refused(FSL_NAME)),
    ("struct_sliced_past_its_null", struct_of_fsl([True, False, False, False]).slice(1), SAME),
    ("null_struct_sliced_in", struct_of_fsl([False, False, False, True]).slice(1), refused(STRUCT_NAME)),
    ("list_sliced_past_its_null", list_over(fsl([None, [1, 2], [3, 4], [5, 6]]), [0, 1, 2, 3, 4]).slice(1),
     SAME),
    ("list_sliced_to_its_null", list_over(fsl([[1, 2], [3, 4], None, [5, 6]]), [0, 1, 2, 3, 4]).slice(1),
     refused(FSL_NAME)),

    # Types Arrow's writer refuses with an error of its own.
    ("sparse_union", pa.UnionArray.from_sparse(pa.array([0, 1, 0], pa.int8()),
                                               [pa.array([1, 2, 3]), pa.array(["a", "b", "c"])]), ARROW_REFUSES),
    ("dense_union", pa.UnionArray.from_dense(pa.array([0, 1, 0], pa.int8()), pa.array([0, 0, 1], pa.int32()),
                                             [pa.array([1, 2]), pa.array(["a"])]), ARROW_REFUSES),
    ("run_end_encoded", pa.RunEndEncodedArray.from_arrays(pa.array([2, 3], pa.int32()), pa.array([1, None])),
     ARROW_REFUSES),
    ("interval", pa.array([None, None, None], pa.month_day_nano_interval()), ARROW_REFUSES),
    ("fixed_size_binary_0", pa.array([b"", None, b""], pa.binary(0)), ARROW_REFUSES),
    ("decimal_negative_scale", pa.array([decimal.Decimal("100"), None, decimal.Decimal("-200")],
                                        pa.decimal128(5, -2)), ARROW_REFUSES),
    ("struct_without_fields", pa.array([{}, None, {}], pa.struct([])), ARROW_REFUSES),
    ("dictionary_holding_null", dictionary([0, 1, 1], pa.array(["a", None])), ARROW_REFUSES),
    ("dictionary_of_fsl", dictionary([0, 1, 1], fsl([[1, 2], None])), ARROW_REFUSES),
    ("timestamp_s_beyond_ms", pa.array([2**62, None, 0], pa.timestamp("s")), ARROW_REFUSES),
]

# (id, column without rows, the type it reads back with).
EMPTY_CASES = [
    ("fsl", pa.array([], FSL), FSL),
    ("struct_of_fsl", pa.array([], pa.struct([("a", FSL)])), pa.struct([("a", FSL)])),
    ("list_of_fsl", pa.array([], pa.list_(FSL)), pa.list_(FSL)),
    ("date64", pa.array([], pa.date64()), pa.date32()),
]


def graph_with(columns, where="nodes"):
    """A graph whose node table (or edge table) carries `columns` as attributes."""
    n = len(next(iter(columns.values())))
    ids = pa.array([f"n{i}" for i in range(n)], pa.string())
    nodes = {"_id": ids, "_label": pa.array([["N"]] * n, pa.list_(pa.string()))}
    edges = {"_src": ids, "_dst": ids, "_type": pa.array(["T"] * n, pa.string()),
             "_direction": pa.array([0] * n, pa.int8())}
    (nodes if where == "nodes" else edges).update(columns)
    return _vormid.GraphFrame.from_frames(_vormid.NodeFrame.from_arrow(pa.record_batch(nodes)),
                                          _vormid.EdgeFrame.from_arrow(pa.record_batch(edges)))


def column_of(table):
    batch = table.to_arrow()
    return batch.schema.field("v"), batch.column("v")


def old_pair(tmp_path):
    paths = tmp_path / "n.parquet", tmp_path / "e.parquet"
    for p in paths:
        p.write_bytes(b"old")
    return paths


def assert_untouched(tmp_path, paths):
    assert [p.read_bytes() for p in paths] == [b"old", b"old"]
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(p.name for p in paths)


@pytest.mark.parametrize("column,outcome", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_node_columns_read_back_or_are_refused_before_writing(tmp_path, column, outcome):
    g = graph_with({"v": column})
    written_field, written = column_of(g.nodes())
    paths = old_pair(tmp_path)
    if outcome[0] == "refused":
        with pytest.raises(NotImplementedError) as info:
            g.write_parquet_graph(*paths)
        assert info.value.args == (
            f'unsupported operation: cannot write column "v" of the node table to Parquet: it has '
            f"null values of type {outcome[1]}, which the Parquet reader refuses",)
        assert_untouched(tmp_path, paths)
        # Refused only where needed: the same column, written by Arrow's writer as ours
        # would, does not read back.
        pq.write_table(pa.table({"v": written}), tmp_path / "raw.parquet", use_compliant_nested_type=False)
        with pytest.raises(pa.ArrowInvalid, match="^Expected all lists to be of size="):
            pq.read_table(tmp_path / "raw.parquet")
        return
    if outcome[0] == "arrow":
        with pytest.raises(OSError):
            _vormid.write_parquet_graph(g, *paths)
        assert_untouched(tmp_path, paths)
        return
    _vormid.write_parquet_graph(g, *paths)
    back_field, back = column_of(_vormid.read_parquet_graph(*paths).nodes())
    if outcome[0] == "same":
        assert back_field.equals(written_field, check_metadata=True), back_field
        assert back.equals(written)
    else:
        assert back.type == outcome[1]
        assert back.equals(written.cast(outcome[1]))


REFUSED = [c for c in CASES if c[2][0] == "refused"]


@pytest.mark.parametrize("column", [c[1] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_edge_columns_are_refused_before_either_file_is_written(tmp_path, column):
    g = graph_with({"v": column}, where="edges")
    paths = old_pair(tmp_path)
    with pytest.raises(NotImplementedError,
                       match='^unsupported operation: cannot write column "v" of the edge table to Parquet: '):
        _vormid.write_parquet_graph(g, *paths)
    assert_untouched(tmp_path, paths)
    # The graph binary format, over Arrow IPC, holds the same column exactly.
    g.write_gfb(tmp_path / "g.gfb")
    assert column_of(_vormid.read_gfb(tmp_path / "g.gfb").edges())[1].equals(column_of(g.edges())[1])


@pytest.mark.parametrize("column,type_", [c[1:] for c in EMPTY_CASES], ids=[c[0] for c in EMPTY_CASES])
def test_tables_without_rows_keep_their_column_types(tmp_path, column, type_):
    g = graph_with({"v": column})
    g.write_parquet_graph(tmp_path / "n.parquet", tmp_path / "e.parquet")
    back = _vormid.read_parquet_graph(tmp_path / "n.parquet", tmp_path / "e.parquet")
    assert back.node_count() == 0 and column_of(back.nodes())[1].type == type_


def test_the_message_names_the_first_refused_column_quoted(tmp_path):
    g = graph_with({"ok": fsl([[1, 2], [3, 4]]), 'odd "name"\n': fsl([None, [1, 2]]), "z": fsl([None, None])})
    with pytest.raises(NotImplementedError) as info:
        g.write_parquet_graph(tmp_path / "n.parquet", tmp_path / "e.parquet")
    assert info.value.args[0].startswith(
        'unsupported operation: cannot write column "odd \\"name\\"\\n" of the node table to Parquet: ')
    assert list(tmp_path.iterdir()) == []
