// The row evaluator: Value text, equality and ordering, operators without three-valued
// logic, casts, cell reads, array building and type inference.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "exec_fixtures.hpp"
#include "core/text/arrow_type_name.hpp"
#include "lazy/executor/expr_eval.hpp"
#include "lazy/executor/expr_type.hpp"
#include "lazy/executor/value_array.hpp"
#include "lazy/executor/value.hpp"

namespace vormid {
namespace {

using namespace exectest;

// The limits of Int64, used below to show that integer arithmetic wraps and float casts saturate.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// One-letter builders keep each row of the case tables on one line.
Value I(std::int64_t v) { return Value::integer(v); }
Value F(double v) { return Value::floating(v); }
Value S(std::string v) { return Value::string(std::move(v)); }
Value B(bool v) { return Value::boolean(v); }
Value N() { return Value::null(); }

TEST(ExecValue, DebugText) {
  EXPECT_EQ(N().debug(), "Null");
  EXPECT_EQ(I(-3).debug(), "Int(-3)");
  // A float with no fraction still shows ".0", which keeps it apart from Int(1).
  EXPECT_EQ(F(1.0).debug(), "Float(1.0)");
  EXPECT_EQ(F(-0.0).debug(), "Float(-0.0)");
  // Small magnitudes use exponent form.
  EXPECT_EQ(F(2.5e-7).debug(), "Float(2.5e-7)");
  EXPECT_EQ(F(std::nan("")).debug(), "Float(NaN)");
  EXPECT_EQ(B(false).debug(), "Bool(false)");
  // Quotes and newlines inside strings are escaped in the debug text.
  EXPECT_EQ(S("a\"b\n").debug(), "String(\"a\\\"b\\n\")");
  EXPECT_EQ(Value::list({I(1), N(), F(2.5)}).debug(), "List([Int(1), Null, Float(2.5)])");
  EXPECT_EQ(Value::list({}).debug(), "List([])");
}

TEST(ExecValue, EqualityAndOrdering) {
  const double nan = std::nan("");
  EXPECT_TRUE(N() == N());
  EXPECT_FALSE(I(1) == F(1.0));  // different variants never equal
  // NaN is never equal to itself.
  EXPECT_FALSE(F(nan) == F(nan));
  // Zero equals negative zero, even though their debug texts differ.
  EXPECT_TRUE(F(0.0) == F(-0.0));
  // Lists compare item by item, and Null equals Null inside them.
  EXPECT_TRUE(Value::list({I(1), N()}) == Value::list({I(1), N()}));
  EXPECT_FALSE(Value::list({I(1)}) == Value::list({I(1), I(2)}));

  struct Case {
    Value a, b;
    // nullopt means the two values have no order.
    std::optional<Ordering> want;
  };
  // Unlike ==, ordering compares Int with Float by value. Null, NaN, mixed kinds other than Int
  // and Float, and lists have no order.
  const std::vector<Case> cases = {
      {I(1), I(2), Ordering::Less},
      {I(1), F(1.0), Ordering::Equal},
      {F(2.5), I(2), Ordering::Greater},
      {S("ab"), S("b"), Ordering::Less},
      {S("a"), S("ab"), Ordering::Less},          // a proper prefix first
      {S("\xc3\xa9"), S("z"), Ordering::Greater},  // bytes compare unsigned
      {B(false), B(true), Ordering::Less},
      {F(nan), F(1.0), std::nullopt},
      {I(1), F(nan), std::nullopt},
      {N(), N(), std::nullopt},
      {S("1"), I(1), std::nullopt},
      {B(true), I(1), std::nullopt},
      {Value::list({}), Value::list({}), std::nullopt},
  };
  for (const auto& c : cases) {
    // Both values are printed so a failing row can be identified.
    EXPECT_EQ(Value::partial_cmp(c.a, c.b), c.want) << c.a.debug() << " vs " << c.b.debug();
  }
}

TEST(ExecEval, BinaryOperatorsWithoutThreeValuedLogic) {
  struct Case {
    Value l;
    BinaryOp op;
    Value r;
    std::string want;  // debug text of the result, or the error text
  };
  // Null == Null is true and any ordering test with Null is false, but a string against an int or
  // NaN against anything is an error. Integer division truncates toward zero (-7 / 2 = -3), and
  // Int op Float gives Float.
  const std::vector<Case> cases = {
      {N(), BinaryOp::Eq, N(), "Bool(true)"},
      {N(), BinaryOp::NotEq, N(), "Bool(false)"},
      {N(), BinaryOp::Eq, I(1), "Bool(false)"},
      {N(), BinaryOp::Gt, I(1), "Bool(false)"},
      {N(), BinaryOp::GtEq, N(), "Bool(false)"},
      {I(1), BinaryOp::Eq, F(1.0), "Bool(false)"},
      {I(1), BinaryOp::GtEq, F(1.0), "Bool(true)"},
      {I(1), BinaryOp::LtEq, F(1.0), "Bool(true)"},
      {I(1), BinaryOp::Lt, F(1.5), "Bool(true)"},
      {S("a"), BinaryOp::Lt, S("b"), "Bool(true)"},
      {S("a"), BinaryOp::Lt, I(1), "type mismatch: cannot compare String(\"a\") and Int(1)"},
      {F(std::nan("")), BinaryOp::Gt, I(0), "type mismatch: cannot compare Float(NaN) and Int(0)"},
      {N(), BinaryOp::Add, I(1),
       "type mismatch: arithmetic expects numeric operands, got Null and Int(1)"},
      {I(7), BinaryOp::Div, I(2), "Int(3)"},
      {I(-7), BinaryOp::Div, I(2), "Int(-3)"},
      {I(7), BinaryOp::Div, F(2.0), "Float(3.5)"},
      {F(1.0), BinaryOp::Div, I(0), "Float(inf)"},
      {I(kMax), BinaryOp::Add, I(1), "Int(-9223372036854775808)"},
      {I(kMin), BinaryOp::Sub, I(1), "Int(9223372036854775807)"},
      {I(kMax), BinaryOp::Mul, I(2), "Int(-2)"},
      // Integer division has a defined outcome for every operand pair.
      {I(7), BinaryOp::Div, I(0), "type mismatch: integer division by zero: Int(7) / Int(0)"},
      {I(kMin), BinaryOp::Div, I(-1), "Int(-9223372036854775808)"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      // The result and the error are reduced to one string, so success and failure rows share a
      // single check.
      got = evaluate_binary_values(c.l, c.op, c.r).debug();
    } catch (const GFError& e) {
      got = e.text();
    }
    EXPECT_EQ(got, c.want) << c.l.debug() << " " << binary_op_name(c.op) << " " << c.r.debug();
  }
}

// Evaluates `e` on row 0 of a one-row batch with column x = 1; the error text on failure.
std::string eval_text(const Expr& e) {
  // Column x holds 1 on row 0, so col("x") reads Int(1).
  auto batch = testing::batch_of({{"x", arr(arrow::int64(), "[1]")}});
  try {
    return evaluate_expr(*batch, 0, e).debug();
  } catch (const GFError& e) {
    return e.text();
  }
}

TEST(ExecEval, ExpressionVariants) {
  const Expr x = col("x");
  // Negating INT64_MIN wraps back to itself.
  EXPECT_EQ(eval_text(unary(UnaryOp::Neg, int_lit(kMin))), "Int(-9223372036854775808)");
  EXPECT_EQ(eval_text(unary(UnaryOp::Neg, float_lit(0.0))), "Float(-0.0)");
  EXPECT_EQ(eval_text(unary(UnaryOp::Neg, null_lit())),
            "type mismatch: unsupported unary expression operand: Null");
  // And does not return Null for a Null operand; it refuses it.
  EXPECT_EQ(eval_text(and_expr(bool_lit(true), null_lit())),
            "type mismatch: boolean op expects bool operands, got Bool(true) and Null");
  // No short-circuit: the right side is evaluated even when the left decides.
  EXPECT_EQ(eval_text(and_expr(bool_lit(false), null_lit())),
            "type mismatch: boolean op expects bool operands, got Bool(false) and Null");
  // Here, too, the right side is evaluated although true already decides Or.
  EXPECT_EQ(eval_text(or_expr(bool_lit(true), col("missing"))), "column not found: missing");
  EXPECT_EQ(eval_text(not_expr(null_lit())), "type mismatch: Not expects bool, got Null");
  EXPECT_EQ(eval_text(string_op(StringOp::Contains, str_lit("abc"), null_lit())),
            "type mismatch: StringOp expects string operands, got String(\"abc\") and Null");
  // The empty string is contained in every string.
  EXPECT_EQ(eval_text(string_op(StringOp::Contains, str_lit("abc"), str_lit(""))), "Bool(true)");
  EXPECT_EQ(eval_text(string_op(StringOp::StartsWith, str_lit("abc"), str_lit("ab"))), "Bool(true)");
  EXPECT_EQ(eval_text(string_op(StringOp::EndsWith, str_lit("abc"), str_lit("ab"))), "Bool(false)");
  const Expr with_null = lit(ScalarValue::list({ScalarValue::integer(1), ScalarValue::null()}));
  // The Null item matches, since Null == Null holds.
  EXPECT_EQ(eval_text(list_contains(with_null, null_lit())), "Bool(true)");
  // Float(1.0) does not match Int(1), as Int and Float are never equal.
  EXPECT_EQ(eval_text(list_contains(with_null, float_lit(1.0))), "Bool(false)");
  // An empty list contains nothing.
  EXPECT_EQ(eval_text(list_contains(lit(ScalarValue::list({})), int_lit(1))), "Bool(false)");
  EXPECT_EQ(eval_text(list_contains(null_lit(), int_lit(1))),
            "type mismatch: ListContains expects a list operand, got Null");
  EXPECT_EQ(eval_text(pattern_col("a", "name")),
            "unsupported operation: PatternCol(a.name) requires PatternMatch execution");
  // The left operand's error comes first.
  EXPECT_EQ(eval_text(bin(col("nope"), BinaryOp::Add, null_lit())), "column not found: nope");
  // x is 1, so x + 2 gives Int(3).
  EXPECT_EQ(eval_text(bin(x, BinaryOp::Add, int_lit(2))), "Int(3)");
}

TEST(ExecEval, DeepExpressionsDoNotRecurse) {
  // A left-deep And chain far deeper than any machine stack allows for recursion.
  Expr e = gt(col("x"), int_lit(0));
  // Each pass wraps the chain in one more And, building 200000 levels. Every comparison is 1 > 0,
  // so the whole chain is true.
  for (int i = 0; i < 200000; ++i) e = and_expr(std::move(e), gt(col("x"), int_lit(0)));
  EXPECT_EQ(eval_text(e), "Bool(true)");
}

TEST(ExecEval, CastTable) {
  struct Case {
    Value v;
    std::shared_ptr<arrow::DataType> to;
    std::string want;
  };
  const std::vector<Case> cases = {
      {F(2.9), arrow::int64(), "Int(2)"},
      {F(-2.9), arrow::int64(), "Int(-2)"},
      {F(1e300), arrow::int64(), "Int(9223372036854775807)"},
      {F(-1e300), arrow::int64(), "Int(-9223372036854775808)"},
      {F(9223372036854775808.0), arrow::int64(), "Int(9223372036854775807)"},
      {F(-9223372036854775808.0), arrow::int64(), "Int(-9223372036854775808)"},
      {F(std::numeric_limits<double>::infinity()), arrow::int64(), "Int(9223372036854775807)"},
      {F(std::nan("")), arrow::int64(), "Int(0)"},
      {I(3), arrow::float64(), "Float(3.0)"},
      {N(), arrow::int32(), "Null"},
      {S("x"), arrow::utf8(), "String(\"x\")"},
      {B(true), arrow::boolean(), "Bool(true)"},
      {S("1"), arrow::int64(), "invalid cast: String(\"1\") -> Int64"},
      {I(1), arrow::utf8(), "invalid cast: Int(1) -> Utf8"},
      {B(true), arrow::int64(), "invalid cast: Bool(true) -> Int64"},
      {I(1), arrow::int32(), "invalid cast: Int(1) -> Int32"},
      {Value::list({}), arrow::utf8(), "invalid cast: List([]) -> Utf8"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = cast_value(c.v, *c.to).debug();
    } catch (const GFError& e) {
      got = e.text();
    }
    EXPECT_EQ(got, c.want) << c.v.debug();
  }
}

TEST(ExecEval, ReadingCells) {
  auto int32 = arr(arrow::int32(), "[null, 5]");
  // A null cell reads as Null even in an Int32 column, which the next line refuses once the cell
  // holds a value.
  EXPECT_EQ(read_array_value(*int32, 0, "n").debug(), "Null");
  expect_gf_error([&] { read_array_value(*int32, 1, "n"); }, ErrorKind::UnsupportedOperation,
                  "unsupported operation: executor cannot read column n with type Int32");
  auto labels = arr(arrow::list(arrow::utf8()), R"([["a", null, "b"], [], null])");
  // Null items inside a string list are dropped; they do not become Null items.
  EXPECT_EQ(read_array_value(*labels, 0, "l").debug(), "List([String(\"a\"), String(\"b\")])");
  EXPECT_EQ(read_array_value(*labels, 1, "l").debug(), "List([])");
  // A null list row reads as Null, not as an empty list.
  EXPECT_EQ(read_array_value(*labels, 2, "l").debug(), "Null");
  auto int_lists = arr(arrow::list(arrow::int64()), "[[1]]");
  // Lists are read only when their items are Utf8.
  expect_gf_error([&] { read_array_value(*int_lists, 0, "xs"); }, ErrorKind::TypeMismatch,
                  "type mismatch: list column xs currently supports Utf8 children only");
  auto i8 = arr(arrow::int8(), "[-5]");
  EXPECT_EQ(read_array_value(*i8, 0, "s").debug(), "Int(-5)");
  // The slice's offset is respected: row 1 of the slice is row 2 of the source.
  auto sliced = arr(arrow::utf8(), R"(["a", "b", "c"])")->Slice(1);
  EXPECT_EQ(read_array_value(*sliced, 1, "s").debug(), "String(\"c\")");

  auto batch = testing::batch_of({{"v", arr(arrow::int64(), "[1]")}, {"v", arr(arrow::int64(), "[2]")}});
  // With duplicate names, the first column of that name is read.
  EXPECT_EQ(read_column_value(*batch, 0, "v").debug(), "Int(1)");  // the first of that name
  expect_gf_error([&] { read_column_value(*batch, 0, "w"); }, ErrorKind::ColumnNotFound,
                  "column not found: w");
}

TEST(ExecEval, BuildingArrays) {
  // In-range integers fill an Int8 column, and Null becomes a null cell.
  auto a = build_value_array(arrow::int8(), {I(-1), N(), I(127)});
  EXPECT_EQ(cells(*a), (std::vector<std::string>{"-1", "null", "127"}));
  // Never the low 8 bits: 300 does not fit an Int8 column.
  expect_gf_error([&] { build_value_array(arrow::int8(), {I(300)}); }, ErrorKind::TypeMismatch,
                  "type mismatch: expected Int8 aggregation result, got Int(300)");
  expect_gf_error([&] { build_value_array(arrow::utf8(), {I(1)}); }, ErrorKind::TypeMismatch,
                  "type mismatch: expected Utf8 aggregation result, got Int(1)");
  // An Int fits a Float64 column and is widened to 0.0.
  auto f = build_value_array(arrow::float64(), {I(0), F(1.5)});
  EXPECT_EQ(cells(*f), (std::vector<std::string>{"0.0", "1.5"}));
  // Unsupported result types fail even with no values, so the type is checked before any value.
  expect_gf_error([&] { build_value_array(arrow::int32(), {}); }, ErrorKind::UnsupportedOperation,
                  "unsupported operation: aggregation result type Int32 is not implemented yet");
  expect_gf_error([&] { build_value_array(arrow::list(arrow::boolean()), {}); },
                  ErrorKind::UnsupportedOperation,
                  "unsupported operation: aggregation result type List(Boolean) is not implemented yet");
  // Each list item is checked against the list's child type.
  expect_gf_error([&] { build_value_array(arrow::list(arrow::int64()), {Value::list({S("x")})}); },
                  ErrorKind::TypeMismatch, "type mismatch: expected Int64 list item, got String(\"x\")");

  // A list array carries exactly the requested type, child field included.
  auto element = arrow::list(arrow::field("element", arrow::utf8(), false));
  // A Null row becomes a null list, and an empty list stays empty.
  auto l = build_value_array(element, {Value::list({S("a")}), N(), Value::list({})});
  EXPECT_TRUE(l->type()->Equals(*element, /*check_metadata=*/true));
  EXPECT_TRUE(l->ValidateFull().ok());
  EXPECT_EQ(cells(*l), (std::vector<std::string>{"[a]", "null", "[]"}));
  // A Null item is refused, whereas a Null row above became a null list.
  expect_gf_error([&] { build_value_array(element, {Value::list({N()})}); }, ErrorKind::TypeMismatch,
                  "type mismatch: expected Utf8 list item, got Null");
}

TEST(ExecEval, InferringTypes) {
  GraphFrame g = graph_of(
      testing::nodes_of({"a", "b"}, {{"w", arr(arrow::utf8(), R"(["x", "y"])")},
                                     {"age", arr(arrow::int64(), "[1, 2]")}}),
      testing::edges_of({E{"a", "b"}}, {{"w", arr(arrow::float64(), "[1.5]")}}));
  auto name = [&](const Expr& e) { return text::arrow_type_name(*infer_expr_type(g, e)); };
  EXPECT_EQ(name(col("w")), "Float64");  // the edge column wins
  // Int64 plus Float64 infers Float64.
  EXPECT_EQ(name(bin(col("age"), BinaryOp::Add, float_lit(1.0))), "Float64");
  // Inference does not check that the operands suit the operator: Int64 times a string infers
  // Int64, and only evaluation would fail.
  EXPECT_EQ(name(bin(col("age"), BinaryOp::Mul, str_lit("s"))), "Int64");
  // Negation passes its operand's type through, even for Utf8.
  EXPECT_EQ(name(unary(UnaryOp::Neg, col("_id"))), "Utf8");
  EXPECT_EQ(name(gt(col("nope"), int_lit(1))), "Boolean");  // comparisons are not looked into
  // An empty list literal infers List(Utf8), the only list child the reader supports.
  EXPECT_EQ(name(lit(ScalarValue::list({}))), "List(Utf8)");
  EXPECT_EQ(name(cast(col("age"), arrow::float64())), "Float64");
  // Unlike comparisons, arithmetic looks into its operands, so a missing column is found even on
  // the right.
  expect_gf_error([&] { infer_expr_type(g, bin(int_lit(1), BinaryOp::Add, col("zz"))); },
                  ErrorKind::ColumnNotFound, "column not found: zz");
  expect_gf_error([&] { infer_expr_type(g, pattern_col("a", "b")); },
                  ErrorKind::UnsupportedOperation,
                  "unsupported operation: PatternCol(a.b) requires PatternMatch execution");
}

TEST(ExecEval, AppendingNodeColumns) {
  NodeFrame nodes = testing::nodes_of({"a", "b"}, {{"n", arr(arrow::int64(), "[1, 2]")}});
  NodeFrame out = append_node_column(nodes, "m", arrow::int64(), {I(5), N()});
  // The two columns every node table has, then n, then m at index 3.
  ASSERT_EQ(out.batch()->num_columns(), 4);
  EXPECT_EQ(out.batch()->schema()->field(3)->name(), "m");
  EXPECT_TRUE(out.batch()->schema()->field(3)->nullable());
  EXPECT_EQ(cells(*out.batch()->column(3)), (std::vector<std::string>{"5", "null"}));
  // A second column of a name already there would never be read.
  expect_gf_error([&] { append_node_column(nodes, "n", arrow::int64(), {I(1), I(2)}); },
                  ErrorKind::SchemaMismatch,
                  "schema mismatch: column 'n' already exists in the node table");
  // Each of these is refused, _x included although no column uses it.
  for (const char* reserved : {"_x", "_id", "_label"}) {
    expect_gf_error([&] { append_node_column(nodes, reserved, arrow::int64(), {I(1), I(2)}); },
                    ErrorKind::ReservedColumnName,
                    std::string("reserved column name is not allowed for user data: ") + reserved);
  }
  // Two rows with only one value is refused.
  EXPECT_THROW(append_node_column(nodes, "m", arrow::int64(), {I(1)}), GFError);
}

}  // namespace
}  // namespace vormid
