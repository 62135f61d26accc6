// Neighbour aggregation: kinds, nulls, edge-before-node columns, names and types.
#include <string>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "core/text/arrow_type_name.hpp"
#include "exec_fixtures.hpp"
#include "lazy/executor/aggregation.hpp"

namespace vormid {
namespace {

using namespace exectest;
using Strs = std::vector<std::string>;

// a -> b (twice), a -> c, c -> a (K); a -> d (L). Node v: b 1, c null, d 5.
GraphFrame graph() {
  // Rows of every result below follow this node order: a, b, c, d. The edge rows follow the listed
  // order, so a's K edges are rows 0, 1 and 2 (e0 to e2), c -> a is row 3 (e3) and a -> d is row 4
  // (e4).
  return graph_of(
      testing::nodes_of({"a", "b", "c", "d"},
                        {{"v", arr(arrow::int64(), "[0, 1, null, 5]")},
                         {"f", arr(arrow::float64(), "[0.5, 1.5, 2.0, 3.0]")},
                         {"small", arr(arrow::int8(), "[0, 100, 100, 0]")},
                         {"w", arr(arrow::utf8(), R"(["na", "nb", "nc", "nd"])")}}),
      testing::edges_of({E{"a", "c", "K"}, E{"a", "b", "K"}, E{"a", "b", "K"}, E{"c", "a", "K"},
                         E{"a", "d", "L"}},
                        {{"w", arr(arrow::utf8(), R"(["e0", "e1", "e2", "e3", "e4"])")}}));
}

// Aggregates over the out-neighbours of every node by edges of `type` and reads back the last
// column, where the result lands, as one text cell per node.
Strs agg(const GraphFrame& g, const AggExpr& a, const std::string& type = "K") {
  NodeFrame out = aggregate_neighbors(g, g.nodes(), type, a);
  const auto& b = *out.batch();
  return cells(*b.column(b.num_columns() - 1));
}

TEST(ExecAggregation, Kinds) {
  GraphFrame g = graph();
  EXPECT_EQ(agg(g, AggExpr::count()), (Strs{"3", "0", "1", "0"}));  // parallel edges count twice
  // a's K neighbours are c, b, b with v null, 1, 1, so the sum is 2. c's neighbour a has v 0, and
  // nodes with no K edge get 0, not null.
  EXPECT_EQ(agg(g, AggExpr::sum(col("v"))), (Strs{"2", "0", "0", "0"}));  // null left out
  // a: (1 + 1) / 2 = 1.0, with the null left out of both the sum and the count. b and d have no
  // neighbours, so their mean is null, where sum gave 0.
  EXPECT_EQ(agg(g, AggExpr::mean(col("v"))), (Strs{"1.0", "null", "0.0", "null"}));
  // a: (2.0 + 1.5 + 1.5) / 3 = 1.666..., and c: 0.5 from a alone.
  EXPECT_EQ(agg(g, AggExpr::mean(col("f"))), (Strs{"1.6666666666666667", "null", "0.5", "null"}));
  // The expression is evaluated per edge before summing: a gives (2.0 + 1.5 + 1.5) * 2 = 10.0. The
  // result stays float even for nodes with no edges.
  EXPECT_EQ(agg(g, AggExpr::sum(bin(col("f"), BinaryOp::Mul, int_lit(2)))),
            (Strs{"10.0", "0.0", "1.0", "0.0"}));
  // Arithmetic rejects the null neighbour value instead of skipping it.
  expect_gf_error([&] { agg(g, AggExpr::sum(bin(col("v"), BinaryOp::Add, int_lit(1)))); },
                  ErrorKind::TypeMismatch,
                  "type mismatch: arithmetic expects numeric operands, got Null and Int(1)");
  // CSR order: by the neighbour's local index (c before b here), then edge row.
  EXPECT_EQ(agg(g, AggExpr::first(col("_id"))), (Strs{"c", "null", "a", "null"}));
  // Same CSR order as first, so a's last neighbour is the second b.
  EXPECT_EQ(agg(g, AggExpr::last(col("_id"))), (Strs{"b", "null", "a", "null"}));
  // One item per edge, so the parallel b appears twice. A node with no edges gets an empty list,
  // not null.
  EXPECT_EQ(agg(g, AggExpr::list(col("_dst"))), (Strs{"[c, b, b]", "[]", "[a]", "[]"}));
  // Edge columns win over node columns of the same name.
  EXPECT_EQ(agg(g, AggExpr::first(col("w"))), (Strs{"e0", "null", "e3", "null"}));
  // A type no edge has is not an error: every node simply has no neighbours.
  EXPECT_EQ(agg(g, AggExpr::count(), "none"), (Strs{"0", "0", "0", "0"}));
  // Only a -> d is L, and d's v is 5.
  EXPECT_EQ(agg(g, AggExpr::sum(col("v")), "L"), (Strs{"5", "0", "0", "0"}));
}

TEST(ExecAggregation, NamesAndTypes) {
  GraphFrame g = graph();
  auto last_field = [&](const AggExpr& a) {
    NodeFrame out = aggregate_neighbors(g, g.nodes(), "K", a);
    return out.batch()->schema()->fields().back();
  };
  // Of nested aliases, the outermost name is the column's name.
  auto f = last_field(AggExpr::alias(AggExpr::alias(AggExpr::count(), "inner"), "outer"));
  EXPECT_EQ(f->name(), "outer");
  // Even count, which never yields null here, produces a nullable field.
  EXPECT_TRUE(f->nullable());
  EXPECT_EQ(text::arrow_type_name(*last_field(AggExpr::list(col("v")))->type()), "List(Int64)");
  // The mean of an Int64 column is Float64, while first keeps Int8 on the next line.
  EXPECT_EQ(text::arrow_type_name(*last_field(AggExpr::mean(col("v")))->type()), "Float64");
  EXPECT_EQ(text::arrow_type_name(*last_field(AggExpr::first(col("small")))->type()), "Int8");
  // Without an alias, the column takes the kind's name.
  EXPECT_EQ(last_field(AggExpr::sum(col("v")))->name(), "sum");
  expect_gf_error([&] { aggregate_neighbors(g, g.nodes(), "K", AggExpr::alias(AggExpr::count(), "_n")); },
                  ErrorKind::ReservedColumnName,
                  "reserved column name is not allowed for user data: _n");
  // The expression is typed before anything runs, even for an empty table.
  expect_gf_error([&] { aggregate_neighbors(g, g.nodes().slice(0, 0), "K", AggExpr::sum(col("zz"))); },
                  ErrorKind::ColumnNotFound, "column not found: zz");
  // The edge column w shadows the node column, so the refused value is edge row 0's "e0", not a
  // node's "na".
  expect_gf_error([&] { aggregate_neighbors(g, g.nodes(), "K", AggExpr::sum(col("w"))); },
                  ErrorKind::TypeMismatch, "type mismatch: sum expects int values, got String(\"e0\")");
  // Pattern columns are refused here as they are by the row evaluator.
  expect_gf_error([&] { aggregate_neighbors(g, g.nodes(), "K", AggExpr::list(pattern_col("a", "b"))); },
                  ErrorKind::UnsupportedOperation,
                  "unsupported operation: PatternCol(a.b) requires PatternMatch execution");
}

TEST(ExecAggregation, SumOverInt8LeavesNoRoomForWrapping) {
  GraphFrame g = graph();
  // b and c hold 100 each: 300 does not fit Int8, so the sum is made Int64.
  NodeFrame out = aggregate_neighbors(g, g.nodes(), "K", AggExpr::sum(col("small")));
  // a's K neighbours c, b, b each hold 100.
  EXPECT_EQ(text::arrow_type_name(*out.batch()->schema()->fields().back()->type()), "Int64");
  // c's only neighbour a holds 0, and b and d have none.
  EXPECT_EQ(cells(*out.batch()->columns().back()), (Strs{"300", "0", "0", "0"}));
}

TEST(ExecAggregation, ListResultsKeepTheSourceType) {
  // `_label` lists with a non-nullable child named "element".
  auto elem = arrow::list(arrow::field("element", arrow::utf8(), false));
  auto schema = arrow::schema({arrow::field("_id", arrow::utf8(), false), arrow::field("_label", elem, false)});
  auto nodes = NodeFrame::from_record_batch(arrow::RecordBatch::Make(
      schema, 2, {arr(arrow::utf8(), R"(["a", "b"])"), arr(elem, R"([["P"], ["Q", "R"]])")}));
  GraphFrame g = graph_of(nodes, testing::edges_of({E{"a", "b", "K"}}));
  // a's only K neighbour is b, whose labels are [Q, R]. b has no K edge, so its cell is null.
  NodeFrame out = aggregate_neighbors(g, g.nodes(), "K", AggExpr::first(col("_label")));
  const auto& f = out.batch()->schema()->fields().back();
  // The result type must be exactly `elem`, child field included, not a freshly built list of
  // Utf8.
  EXPECT_TRUE(f->type()->Equals(*elem, /*check_metadata=*/true));
  // Column 2 is the aggregate, after _id and _label.
  EXPECT_TRUE(out.batch()->column(2)->type()->Equals(*elem, true));
  EXPECT_TRUE(out.batch()->ValidateFull().ok());
  EXPECT_EQ(cells(*out.batch()->column(2)), (Strs{"[Q, R]", "null"}));
}

TEST(ExecAggregation, ReducingValues) {
  const AggExpr sum = AggExpr::sum(col("x"));
  // Summing nothing gives integer zero.
  EXPECT_EQ(reduce_agg_values(sum, {}).debug(), "Int(0)");
  // Integer sums wrap on overflow instead of failing: INT64_MAX + 1 becomes INT64_MIN.
  EXPECT_EQ(reduce_agg_values(sum, {Value::integer(INT64_MAX), Value::integer(1)}).debug(),
            "Int(-9223372036854775808)");
  // A lone -0.0 keeps its sign, which adding it to a +0.0 start would lose.
  EXPECT_EQ(reduce_agg_values(sum, {Value::floating(-0.0)}).debug(), "Float(-0.0)");
  expect_gf_error([&] { reduce_agg_values(sum, {Value::floating(1), Value::boolean(true)}); },
                  ErrorKind::TypeMismatch, "type mismatch: sum expects numeric values, got Bool(true)");
  // A mean of integers is a float: (1 + 2) / 2 = 1.5.
  EXPECT_EQ(reduce_agg_values(AggExpr::mean(col("x")), {Value::integer(1), Value::integer(2)}).debug(),
            "Float(1.5)");
  expect_gf_error([&] { reduce_agg_values(AggExpr::mean(col("x")), {Value::string("s")}); },
                  ErrorKind::TypeMismatch, "type mismatch: mean expects numeric values, got String(\"s\")");
}

}  // namespace
}  // namespace vormid
