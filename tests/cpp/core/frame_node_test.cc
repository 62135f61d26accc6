/*
 * Tests NodeFrame in three parts. The first is the validating constructor, with each rule and its
 * exact message. The second is the unchecked from_valid_batch. The third is the table operations:
 * row lookup, slice, filter, select, concat, intersect, difference and gather_rows. Batches come
 * from the fixtures, results are compared as id lists through ids_of, and every expected error is
 * matched on kind and full text. The last test has eight threads query copies of one derived frame
 * at the same moment. It checks that they all get a single id map, built on first use.
 */
#include <barrier>
#include <limits>
#include <thread>

#include <arrow/api.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "frame_fixtures.hpp"

namespace vormid {
namespace {

using namespace vormid::testing;

std::shared_ptr<arrow::DataType> utf8() { return arrow::utf8(); }

TEST(NodeFrameValidation, EachRuleWithItsMessage) {
  const auto ids = arr(utf8(), R"(["a", "b"])");
  const auto labels = arr(labels_type(), R"([["X"], []])");
  // Each case must fail with exactly this kind and text. The first case shows that `_id` is
  // checked before `_label`. Nulls are refused both in the label lists and in their child values.
  // Any other name starting with an underscore is refused, including the edge table's `_type`.
  // With ids a, b, a, b, the message names a, because its repeat at row 2 is the earliest.
  expect_batch_errors({
      {"missing _id wins over a bad _label",
       {{"_label", arr(arrow::int64(), "[1, 2]")}},
       ErrorKind::MissingReservedColumn,
       "missing reserved column: _id"},
      {"missing _label", {{"_id", ids}}, ErrorKind::MissingReservedColumn,
       "missing reserved column: _label"},
      {"_id Int64",
       {{"_id", arr(arrow::int64(), "[1, 2]")}, {"_label", labels}},
       ErrorKind::ReservedColumnType,
       "reserved column has wrong type: _id, expected Utf8, got Int64"},
      {"_id LargeUtf8",
       {{"_id", arr(arrow::large_utf8(), R"(["a", "b"])")}, {"_label", labels}},
       ErrorKind::ReservedColumnType,
       "reserved column has wrong type: _id, expected Utf8, got LargeUtf8"},
      {"_id dictionary",
       {{"_id", arrow::DictionaryArray::FromArrays(arrow::dictionary(arrow::int32(), utf8()),
                                                   arr(arrow::int32(), "[0, 1]"), ids)
                    .ValueOrDie()},
        {"_label", labels}},
       ErrorKind::ReservedColumnType,
       "reserved column has wrong type: _id, expected Utf8, got Dictionary(Int32, Utf8)"},
      {"_label of Int64",
       {{"_id", ids}, {"_label", arr(arrow::list(arrow::int64()), "[[1], []]")}},
       ErrorKind::ReservedColumnType,
       "reserved column has wrong type: _label, expected List<Utf8>, got List(Int64)"},
      {"_label LargeList",
       {{"_id", ids}, {"_label", arr(arrow::large_list(utf8()), R"([["X"], []])")}},
       ErrorKind::ReservedColumnType,
       "reserved column has wrong type: _label, expected List<Utf8>, got LargeList(Utf8)"},
      {"_label of LargeUtf8",
       {{"_id", ids}, {"_label", arr(arrow::list(arrow::large_utf8()), R"([["X"], []])")}},
       ErrorKind::ReservedColumnType,
       "reserved column has wrong type: _label, expected List<Utf8>, got List(LargeUtf8)"},
      {"null _id",
       {{"_id", arr(utf8(), R"(["a", null])")}, {"_label", labels}},
       ErrorKind::ReservedColumnType,
       "reserved column has wrong type: _id, expected non-null Utf8, got Utf8 with nulls"},
      {"null label list",
       {{"_id", ids}, {"_label", arr(labels_type(), R"([["X"], null])")}},
       ErrorKind::ReservedColumnType,
       "reserved column has wrong type: _label, expected non-null List<Utf8>, got List<Utf8> "
       "with nulls"},
      {"null label value",
       {{"_id", ids}, {"_label", arr(labels_type(), R"([["X", null], []])")}},
       ErrorKind::ReservedColumnType,
       "reserved column has wrong type: _label, expected List<Utf8> with non-null child "
       "values, got List<Utf8> with null child values"},
      {"user column with a leading underscore",
       {{"_id", ids}, {"_label", labels}, {"_score", arr(arrow::int64(), "[1, 2]")}},
       ErrorKind::ReservedColumnName,
       "reserved column name is not allowed for user data: _score"},
      {"an edge table's reserved name",
       {{"_id", ids}, {"_label", labels}, {"_type", arr(utf8(), R"(["t", "t"])")}},
       ErrorKind::ReservedColumnName,
       "reserved column name is not allowed for user data: _type"},
      {"repeated ids: the earliest repeat",
       {{"_id", arr(utf8(), R"(["a", "b", "a", "b"])")},
        {"_label", arr(labels_type(), "[[], [], [], []]")}},
       ErrorKind::DuplicateNodeId,
       "duplicate node id: a"},
  }, [](auto batch) { NodeFrame::from_record_batch(std::move(batch)); });
}

// Batches whose arrays disagree with their schema reach the array-level checks.
TEST(NodeFrameValidation, ArraysThatDisagreeWithTheSchema) {
  const auto ids = arr(utf8(), R"(["a"])");
  const auto labels = arr(labels_type(), R"([["X"]])");
  // RecordBatch::Make does not compare arrays with the schema, so the schema can claim Utf8 and
  // List<Utf8> while the arrays hold other types. The messages below then describe the arrays, not
  // the fields.
  auto make = [](std::shared_ptr<arrow::DataType> id_type, std::shared_ptr<arrow::DataType> lt,
                 std::shared_ptr<arrow::Array> id, std::shared_ptr<arrow::Array> label) {
    auto schema = arrow::schema({arrow::field("_id", id_type), arrow::field("_label", lt)});
    return arrow::RecordBatch::Make(schema, 1, {id, label});
  };
  expect_gf_error(
      [&] {
        NodeFrame::from_record_batch(
            make(utf8(), labels_type(), arr(arrow::int64(), "[1]"), labels));
      },
      ErrorKind::ReservedColumnType,
      "reserved column has wrong type: _id, expected Utf8, got non-Utf8 array");
  expect_gf_error(
      [&] {
        NodeFrame::from_record_batch(
            make(utf8(), labels_type(), ids, arr(arrow::int64(), "[1]")));
      },
      ErrorKind::ReservedColumnType,
      "reserved column has wrong type: _label, expected List<Utf8>, got non-List array");
  // Here the array is a list, so the check moves on to its values and reports their type, Int64.
  expect_gf_error(
      [&] {
        NodeFrame::from_record_batch(
            make(utf8(), labels_type(), ids, arr(arrow::list(arrow::int64()), "[[1]]")));
      },
      ErrorKind::ReservedColumnType,
      "reserved column has wrong type: _label, expected List<Utf8>, got Int64");
  // Consistent with the schema but shorter than the row count: Arrow's own check.
  auto schema = arrow::schema({arrow::field("_id", utf8()), arrow::field("_label", labels_type())});
  auto short_batch = arrow::RecordBatch::Make(schema, 5, {ids, labels});
  // Only the error kind is fixed here, not the text.
  try {
    NodeFrame::from_record_batch(short_batch);
    ADD_FAILURE() << "a batch shorter than its row count was accepted";
  } catch (const GFError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::IoError);
  }
}

TEST(NodeFrameValidation, NullLabelValueThatNoListUses) {
  // Values [X, null, Y]; the lists use only X and Y, the null still counts.
  auto values = arr(utf8(), R"(["X", null, "Y"])");
  // These offsets give row a the list [X] and row b an empty list. The null at value position 1
  // therefore lies in no list, yet it still causes a refusal.
  auto offsets = arr(arrow::int32(), "[0, 1, 1]");
  auto lists = arrow::ListArray::FromArrays(*offsets, *values).ValueOrDie();
  auto b = batch_of({{"_id", arr(utf8(), R"(["a", "b"])")}, {"_label", lists}});
  expect_gf_error([&] { NodeFrame::from_record_batch(b); }, ErrorKind::ReservedColumnType,
                  "reserved column has wrong type: _label, expected List<Utf8> with non-null "
                  "child values, got List<Utf8> with null child values");
}

TEST(NodeFrameValidation, AcceptedShapes) {
  // Reserved columns anywhere; user names with inner or trailing underscores, or empty.
  auto b = batch_of({{"score_", arr(arrow::int64(), "[1, 2]")},
                     {"_label", arr(labels_type(), R"([[], ["A", "B"]])")},
                     {"my_score", arr(arrow::int64(), "[3, 4]")},
                     {"", arr(arrow::int64(), "[5, 6]")},
                     {"_id", arr(utf8(), R"(["a", "b"])")}});
  // Columns keep the order given. An empty name and names with non-leading underscores are
  // accepted as user columns.
  const NodeFrame f = NodeFrame::from_record_batch(b);
  EXPECT_EQ(f.column_names(), (std::vector<std::string>{"score_", "_label", "my_score", "", "_id"}));
  EXPECT_EQ(f.row_index("b"), 1u);
  EXPECT_EQ(f.row_index("zz"), std::nullopt);
  EXPECT_EQ(f.id_at(0), "a");
  EXPECT_EQ(f.id_column()->GetView(1), "b");
  // Selecting nothing still keeps both reserved columns and drops every user column.
  EXPECT_EQ(f.select({}).column_names(), (std::vector<std::string>{"_id", "_label"}));
}

TEST(NodeFrameValidation, RowCountBeyond32BitsIsRefused) {
  // A batch that claims 2^32 rows: refused before any column is read.
  auto small = node_batch({"a"});
  // The columns hold one row while the batch claims 2^32. Both constructors must stop at the
  // count, and 4294967295 is the largest value a 32-bit row number holds.
  auto huge = arrow::RecordBatch::Make(small->schema(), std::int64_t{1} << 32, small->columns());
  const std::string text =
      "invalid config: node table row count is 4294967296, more than the supported 4294967295";
  expect_gf_error([&] { NodeFrame::from_record_batch(huge); }, ErrorKind::InvalidConfig, text);
  expect_gf_error([&] { NodeFrame::from_valid_batch(huge); }, ErrorKind::InvalidConfig, text);
}

TEST(NodeFrame, FromValidBatch) {
  // No checks: a repeated id maps to its last row.
  const NodeFrame f = NodeFrame::from_valid_batch(node_batch({"a", "b", "a"}));
  EXPECT_EQ(f.row_index("a"), 2u);
  EXPECT_FALSE(f.ids_unique());
  // Even without validation, a missing `_id`, a non-Utf8 `_id` or a null id raises InternalError
  // rather than GFError.
  expect_internal_error(
      [] { NodeFrame::from_valid_batch(batch_of({{"_label", arr(labels_type(), "[[]]")}})); },
      "_id column must exist in a validated batch");
  expect_internal_error(
      [] { NodeFrame::from_valid_batch(batch_of({{"_id", arr(arrow::int64(), "[1]")}})); },
      "_id column must be Utf8");
  expect_internal_error(
      [] { NodeFrame::from_valid_batch(batch_of({{"_id", arr(utf8(), "[null]")}})); },
      "_id values are non-null in a validated batch");
}

TEST(NodeFrame, RowIsAZeroCopySlice) {
  const NodeFrame f = nodes_of({"a", "b", "c"}, {{"age", arr(arrow::int64(), "[1, 2, 3]")}});
  // An unknown id gives nullptr, not an error.
  EXPECT_EQ(f.row("nope"), nullptr);
  const auto row = f.row("b");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->num_rows(), 1);
  EXPECT_EQ(row->num_columns(), 3);
  EXPECT_EQ(std::static_pointer_cast<arrow::Int64Array>(row->column(2))->Value(0), 2);
  // The value buffer is the same object as the parent's, so the row copies no data.
  EXPECT_EQ(row->column(2)->data()->buffers[1], f.batch()->column(2)->data()->buffers[1]);
}

TEST(NodeFrame, SliceClampsOffsetAndLength) {
  const NodeFrame f = nodes_of({"a", "b", "c", "d"});
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  struct Case {
    std::size_t offset, length;
    std::vector<std::string> ids;
  };
  // An offset at or past the end gives no rows, and a length past the end is cut at the last row.
  // For {2, kMax} and {kMax, kMax}, offset + length wraps in size_t, so the expected results
  // require the clamp to avoid that sum.
  const Case cases[] = {
      {0, 2, {"a", "b"}},  {1, 10, {"b", "c", "d"}}, {3, 0, {}},           {4, 1, {}},
      {9, 3, {}},          {kMax, kMax, {}},         {2, kMax, {"c", "d"}}, {0, 4, {"a", "b", "c", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << ", " << c.length);
    const NodeFrame s = f.slice(c.offset, c.length);
    EXPECT_EQ(ids_of(s), c.ids);
    EXPECT_EQ(s.num_rows(), c.ids.size());
    EXPECT_EQ(s.batch()->num_columns(), 2);
    // Row indices count from the slice start. For example, c is row 0 of slice(2, kMax).
    for (std::size_t r = 0; r < c.ids.size(); ++r) EXPECT_EQ(s.row_index(c.ids[r]), r);
  }
}

TEST(NodeFrame, Filter) {
  const NodeFrame f = nodes_of({"a", "b", "c"}, {{"w", arr(arrow::int64(), "[1, 2, 3]")}});
  const auto mask = std::static_pointer_cast<arrow::BooleanArray>(
      arr(arrow::boolean(), "[true, null, true]"));
  // A null in the mask drops its row just as false does. Here b goes, c moves to row 1, and the
  // schema object is kept.
  const NodeFrame g = f.filter(mask);
  EXPECT_EQ(ids_of(g), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(g.row_index("c"), 1u);
  EXPECT_EQ(g.row_index("b"), std::nullopt);
  EXPECT_EQ(g.batch()->schema(), f.batch()->schema());
  // The mask must have exactly one entry per row: 1 against 3 rows is refused.
  expect_gf_error(
      [&] {
        f.filter(std::static_pointer_cast<arrow::BooleanArray>(arr(arrow::boolean(), "[true]")));
      },
      ErrorKind::LengthMismatch, "length mismatch: expected 3, got 1");
}

TEST(NodeFrame, Select) {
  auto meta = arrow::key_value_metadata({"k"}, {"v"});
  auto b = node_batch({"a", "b"}, {{"age", arr(arrow::int64(), "[1, 2]")},
                                   {"name", arr(utf8(), R"(["x", "y"])")}});
  auto fields = b->schema()->fields();
  // Only the `age` field gets field metadata. The schema gets schema-level metadata too, so the
  // expectations below can tell the two apart.
  fields[2] = fields[2]->WithMetadata(meta);
  b = arrow::RecordBatch::Make(arrow::schema(fields, meta), 2, b->columns());
  const NodeFrame f = NodeFrame::from_record_batch(b);

  const std::vector<std::string> names = {"age", "_id", "age"};
  const NodeFrame s = f.select(names);
  // The result keeps the reserved columns first, names `age` once although it was asked for twice,
  // and shares its array and id index with the source. The field metadata survives but the schema
  // metadata does not.
  EXPECT_EQ(s.column_names(), (std::vector<std::string>{"_id", "_label", "age"}));
  EXPECT_EQ(s.batch()->column(2), f.batch()->column(2));  // shared, not copied
  EXPECT_EQ(&s.id_index(), &f.id_index());
  EXPECT_TRUE(s.batch()->schema()->field(2)->metadata()->Equals(*meta));
  EXPECT_EQ(s.batch()->schema()->metadata(), nullptr);
  EXPECT_EQ(s.row_index("b"), 1u);

  const std::vector<std::string> unknown = {"_id", "nope", "missing"};
  // Of two unknown names, the one requested first is reported.
  expect_gf_error([&] { f.select(unknown); }, ErrorKind::ColumnNotFound, "column not found: nope");
}

TEST(NodeFrame, ConcatColumnsAndNulls) {
  const NodeFrame a = nodes_of({"a", "b"}, {{"name", arr(utf8(), R"(["x", "y"])")}});
  const NodeFrame b = nodes_of({"c"}, {{"score", arr(arrow::float64(), "[0.5]")},
                                       {"name", arr(utf8(), R"(["z"])")}});
  const NodeFrame c = NodeFrame::concat(std::vector<NodeFrame>{a, b});
  // Columns are unioned in first-seen order: a's columns come first, then b's new `score`.
  EXPECT_EQ(c.column_names(), (std::vector<std::string>{"_id", "_label", "name", "score"}));
  EXPECT_EQ(ids_of(c), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(c.row_index("c"), 2u);
  const auto score = c.column("score");
  EXPECT_TRUE(c.batch()->schema()->GetFieldByName("score")->nullable());
  // Rows from a, which has no `score`, get nulls, so the merged field is nullable and only row 2
  // is valid.
  EXPECT_EQ(score->null_count(), 2);
  EXPECT_TRUE(score->IsValid(2));

  // One frame: a copy sharing the batch.
  const NodeFrame one = NodeFrame::concat(std::vector<NodeFrame>{a});
  // With a single frame, the batch pointer itself is shared.
  EXPECT_EQ(one.batch(), a.batch());
}

TEST(NodeFrame, ConcatFailures) {
  // An empty list is refused before anything else is looked at.
  expect_gf_error([] { NodeFrame::concat(std::vector<NodeFrame>{}); }, ErrorKind::InvalidConfig,
                  "invalid config: concat requires at least one frame");
  const NodeFrame a = nodes_of({"k1"}, {{"w", arr(arrow::float64(), "[1.5]")}});
  const NodeFrame b = nodes_of({"k2"}, {{"w", arr(arrow::int64(), "[1]")}});
  // No numeric widening: Float64 then Int64 is refused. The later frame's type is named first in
  // the message.
  expect_gf_error([&] { NodeFrame::concat(std::vector<NodeFrame>{a, b}); },
                  ErrorKind::TypeMismatch,
                  "type mismatch: column 'w': type Int64 is incompatible with Float64");
  const NodeFrame dup = nodes_of({"k0", "k1"});
  // Ids must be unique across all the inputs, not only within each one.
  expect_gf_error([&] { NodeFrame::concat(std::vector<NodeFrame>{dup, nodes_of({"k1"})}); },
                  ErrorKind::DuplicateNodeId, "duplicate node id: k1");
  // List types compare with their element field: "item" and "element" differ.
  const NodeFrame l1 =
      nodes_of({"p"}, {{"tags", arr(arrow::list(arrow::field("item", utf8())), R"([["x"]])")}});
  const NodeFrame l2 = nodes_of(
      {"q"}, {{"tags", arr(arrow::list(arrow::field("element", utf8())), R"([["y"]])")}});
  expect_gf_error([&] { NodeFrame::concat(std::vector<NodeFrame>{l1, l2}); },
                  ErrorKind::TypeMismatch,
                  "type mismatch: column 'tags': type List(element: Utf8) is incompatible with "
                  "List(Utf8)");
}

TEST(NodeFrame, ConcatDropsMetadataAndMergesNullability) {
  auto meta = arrow::key_value_metadata({"k"}, {"v"});
  auto schema = arrow::schema({arrow::field("_id", utf8(), false)->WithMetadata(meta),
                               arrow::field("_label", labels_type(), false)},
                              meta);
  auto b1 = arrow::RecordBatch::Make(schema, 1,
                                     {arr(utf8(), R"(["a"])"), arr(labels_type(), "[[]]")});
  const NodeFrame f1 = NodeFrame::from_record_batch(b1);
  const NodeFrame f2 = nodes_of({"b"});  // nullable fields
  const NodeFrame c = NodeFrame::concat(std::vector<NodeFrame>{f1, f2});
  // Schema and field metadata are dropped. A field is nullable if any input's field is, as f2's
  // are.
  EXPECT_EQ(c.batch()->schema()->metadata(), nullptr);
  EXPECT_EQ(c.batch()->schema()->field(0)->metadata(), nullptr);
  EXPECT_TRUE(c.batch()->schema()->field(0)->nullable());
  const NodeFrame strict = NodeFrame::concat(std::vector<NodeFrame>{f1, f1.slice(0, 0)});
  // When every input is non-nullable, including an empty slice of f1, the merged field stays
  // non-nullable.
  EXPECT_FALSE(strict.batch()->schema()->field(0)->nullable());
}

TEST(NodeFrame, IntersectAndDifference) {
  const auto extra = [](const std::string& json) {
    return Columns{{"age", arr(arrow::int64(), json)}};
  };
  const NodeFrame f = nodes_of({"a", "b", "c"}, extra("[1, 2, 3]"));
  const NodeFrame g = nodes_of({"c", "x", "a"}, extra("[7, 8, 9]"));
  EXPECT_EQ(ids_of(f.intersect(f)), ids_of(f));
  EXPECT_EQ(f.difference(f).num_rows(), 0u);
  EXPECT_EQ(f.difference(f).column_names(), f.column_names());
  // Matching is by id. Rows keep this frame's order, so g's order c, x, a gives a, c.
  EXPECT_EQ(ids_of(f.intersect(g)), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(ids_of(f.difference(g)), (std::vector<std::string>{"b"}));
  // Values come from this frame.
  EXPECT_EQ(std::static_pointer_cast<arrow::Int64Array>(f.intersect(g).column("age"))->Value(1), 3);

  const NodeFrame reordered = NodeFrame::from_record_batch(
      batch_of({{"_label", arr(labels_type(), "[[]]")}, {"_id", arr(utf8(), R"(["a"])")},
                {"age", arr(arrow::int64(), "[1]")}}));
  // The same columns in another order count as a different schema, and both column lists appear in
  // the message.
  expect_gf_error([&] { f.intersect(reordered); }, ErrorKind::SchemaMismatch,
                  R"(schema mismatch: intersect requires identical schemas; left columns: ["_id", "_label", "age"], right columns: ["_label", "_id", "age"])");
  expect_gf_error([&] { f.difference(reordered); }, ErrorKind::SchemaMismatch,
                  R"(schema mismatch: difference requires identical schemas; left columns: ["_id", "_label", "age"], right columns: ["_label", "_id", "age"])");
  // Schema metadata takes part.
  auto b = f.batch();
  auto with_meta = arrow::RecordBatch::Make(
      b->schema()->WithMetadata(arrow::key_value_metadata({"k"}, {"v"})), b->num_rows(),
      b->columns());
  // Schemas that differ only in schema-level metadata are also refused.
  EXPECT_THROW(f.intersect(NodeFrame::from_record_batch(with_meta)), GFError);
}

TEST(NodeFrame, GatherRows) {
  const NodeFrame f = nodes_of({"a", "b", "c"}, {{"w", arr(arrow::int64(), "[10, 20, 30]")}});
  const std::vector<std::uint32_t> rows = {2, 0, 2};
  const auto g = f.gather_rows(rows);
  // The result keeps the same schema object. Rows may repeat and come in any order, so {2, 0, 2}
  // gives c, a, c, and w at position 1 is 10.
  EXPECT_EQ(g->schema(), f.batch()->schema());
  const auto& ids = static_cast<const arrow::StringArray&>(*g->column(0));
  EXPECT_EQ(ids.GetView(0), "c");
  EXPECT_EQ(ids.GetView(1), "a");
  EXPECT_EQ(ids.GetView(2), "c");
  EXPECT_EQ(static_cast<const arrow::Int64Array&>(*g->column(2)).Value(1), 10);

  // No rows give an empty batch with an equal schema.
  const auto none = f.gather_rows({});
  EXPECT_EQ(none->num_rows(), 0);
  EXPECT_TRUE(none->schema()->Equals(*f.batch()->schema()));

  const std::vector<std::uint32_t> bad = {1, 3, 7};
  // Only the first out-of-range index, 3, is reported, not 7.
  expect_gf_error([&] { f.gather_rows(bad); }, ErrorKind::InvalidConfig,
                  "invalid config: gather_rows row id 3 is out of bounds for frame of length 3");
}

TEST(NodeFrame, CopySharesEverything) {
  const NodeFrame f = nodes_of({"a", "b"});
  const NodeFrame copy = f;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(copy.batch(), f.batch());
  // A copy shares the id index object, not just an equal map.
  EXPECT_EQ(&copy.id_index(), &f.id_index());
  EXPECT_EQ(copy.row_index("b"), 1u);
}

TEST(NodeFrame, DerivedFrameBuildsItsIdMapOnceForAllCopies) {
  // Enough rows that a build takes a while, so the threads below meet inside it; the
  // last id repeats the first, so the map keeps the later row for it.
  constexpr int kRows = 200'000;
  arrow::StringBuilder ids;
  for (int r = 0; r < kRows; ++r) ASSERT_TRUE(ids.Append(fmt::format("n{}", r)).ok());
  // The extra n0 at row kRows makes the map hold kRows + 1 rows, and n0 must map to kRows.
  ASSERT_TRUE(ids.Append("n0").ok());
  arrow::ListBuilder labels(arrow::default_memory_pool(), std::make_shared<arrow::StringBuilder>());
  for (int r = 0; r <= kRows; ++r) ASSERT_TRUE(labels.Append().ok());
  const NodeFrame f = NodeFrame::from_valid_batch(batch_of(
      {{"_id", ids.Finish().ValueOrDie()}, {"_label", labels.Finish().ValueOrDie()}}));

  // Handles made before anyone asked for the map: copies and a selection.
  const std::vector<NodeFrame> handles = {f, f, f.select({})};
  // The handles are two copies and a selection. The selection shares the index, as the Select test
  // shows.
  constexpr int kThreads = 8;
  std::vector<const NodeIdIndex*> seen(kThreads);
  std::vector<int> wrong(kThreads, 0);
  // The barrier releases all threads together, so they ask for the map at the same moment.
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const NodeFrame& h = handles[static_cast<std::size_t>(t) % handles.size()];
      start.arrive_and_wait();
      seen[t] = &h.id_index();
      // A step of 997 samples about 200 ids per thread, and each thread starts at its own offset
      // t.
      for (int r = t; r < kRows; r += 997) {
        // Every id maps to its own number, except n0, whose later repeat at row kRows wins.
        if (h.row_index(fmt::format("n{}", r)) != std::uint32_t(r == 0 ? kRows : r)) ++wrong[t];
      }
      // Because n0 repeats, ids_unique must be false, and an absent id must give no row.
      if (h.ids_unique() || h.row_index("zz")) ++wrong[t];
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(wrong[t], 0) << "thread " << t;
    // All threads must report one map address, whichever handle they used.
    EXPECT_EQ(seen[t], seen[0]) << "thread " << t << " got a map of its own";
  }
  // A copy made after the build shares it too.
  const NodeFrame late = handles[1];
  EXPECT_EQ(&late.id_index(), seen[0]);
  EXPECT_EQ(&f.id_index(), seen[0]);
  // shared_id_index must hand out the same object that id_index refers to.
  EXPECT_EQ(f.shared_id_index().get(), seen[0]);
}

}  // namespace
}  // namespace vormid
