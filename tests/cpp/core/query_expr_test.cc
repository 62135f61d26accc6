// Expressions, aggregations, edge-type selectors and patterns: their debug text (the
// Python repr, embedded in plan text and fingerprints), construction and copying.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "core/query/expr.hpp"
#include "core/query/pattern.hpp"
#include "query_fixtures.hpp"

namespace vormid {
namespace {

using namespace qtest;

// Pairs a debug text that was produced with the exact text it must equal, so each test can list
// many values together.
struct TextCase {
  std::string text;
  std::string expected;
};

// Checks each case with its own EXPECT_EQ, so one mismatch is reported without stopping the
// remaining cases in the list.
void expect_texts(const std::vector<TextCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(QueryExprDebug, ScalarValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The list cases cover an empty list, a null element and lists nested inside a list, which print
  // recursively with the same element format.
  expect_texts({
      {ScalarValue::null().debug(), "Null"},
      {ScalarValue::integer(30).debug(), "Int(30)"},
      {ScalarValue::integer(std::numeric_limits<std::int64_t>::min()).debug(),
       "Int(-9223372036854775808)"},
      {ScalarValue::boolean(true).debug(), "Bool(true)"},
      {ScalarValue::boolean(false).debug(), "Bool(false)"},
      {ScalarValue::floating(30.0).debug(), "Float(30.0)"},
      {ScalarValue::floating(2.5).debug(), "Float(2.5)"},
      {ScalarValue::floating(-0.0).debug(), "Float(-0.0)"},
      {ScalarValue::floating(1e16).debug(), "Float(1e16)"},
      {ScalarValue::floating(0.0001).debug(), "Float(0.0001)"},
      {ScalarValue::floating(0.00001).debug(), "Float(1e-5)"},
      {ScalarValue::floating(1.5e-7).debug(), "Float(1.5e-7)"},
      {ScalarValue::floating(nan).debug(), "Float(NaN)"},
      {ScalarValue::floating(inf).debug(), "Float(inf)"},
      {ScalarValue::floating(-inf).debug(), "Float(-inf)"},
      {ScalarValue::string("x").debug(), "String(\"x\")"},
      // Quote and line feed escaped; tab, CR and NUL too; a combining mark as \u{..};
      // single quotes and non-ASCII letters as they are.
      {ScalarValue::string("say \"hi\"\nnow").debug(), R"(String("say \"hi\"\nnow"))"},
      {ScalarValue::string(std::string("a\tb\rc\0d\\", 8)).debug(), R"(String("a\tb\rc\0d\\"))"},
      {ScalarValue::string("e\xCC\x81").debug(), R"(String("e\u{301}"))"},
      {ScalarValue::string("Zoë's 東京").debug(), "String(\"Zoë's 東京\")"},
      {ScalarValue::list({ScalarValue::integer(1), ScalarValue::null()}).debug(),
       "List([Int(1), Null])"},
      {ScalarValue::list({}).debug(), "List([])"},
      {ScalarValue::list({ScalarValue::list({}), ScalarValue::list({ScalarValue::string("a")})})
           .debug(),
       "List([List([]), List([String(\"a\")])])"},
  });
}

// Each variant prints its fields in a fixed order, and sub-expressions nest their own text. A
// StringOp pattern may be a column as well as a literal. Column names are escaped the same way as
// string values.
TEST(QueryExprDebug, EveryExpressionVariant) {
  expect_texts({
      {col_gt("age", 30).debug(),
       R"(BinaryOp { left: Col { name: "age" }, op: Gt, right: Literal { value: Int(30) } })"},
      {lit(ScalarValue::floating(30.0)).debug(), "Literal { value: Float(30.0) }"},
      {unary(UnaryOp::Neg, col("x")).debug(), R"(UnaryOp { op: Neg, expr: Col { name: "x" } })"},
      {list_contains(col("_label"), str_lit("P")).debug(),
       R"(ListContains { expr: Col { name: "_label" }, item: Literal { value: String("P") } })"},
      {and_expr(col("a"), col("b")).debug(),
       R"(And { left: Col { name: "a" }, right: Col { name: "b" } })"},
      {or_expr(col("a"), col("b")).debug(),
       R"(Or { left: Col { name: "a" }, right: Col { name: "b" } })"},
      {not_expr(col("a")).debug(), R"(Not { expr: Col { name: "a" } })"},
      {pattern_col("a", "age").debug(), R"(PatternCol { alias: "a", field: "age" })"},
      {string_op(StringOp::StartsWith, col("name"), str_lit("A")).debug(),
       R"(StringOp { op: StartsWith, expr: Col { name: "name" }, pattern: Literal { value: String("A") } })"},
      {string_op(StringOp::Contains, col("n"), str_lit("")).debug(),
       R"(StringOp { op: Contains, expr: Col { name: "n" }, pattern: Literal { value: String("") } })"},
      {string_op(StringOp::EndsWith, col("n"), col("m")).debug(),
       R"(StringOp { op: EndsWith, expr: Col { name: "n" }, pattern: Col { name: "m" } })"},
      {col("we\"ird\n").debug(), R"(Col { name: "we\"ird\n" })"},
  });
}

TEST(QueryExprDebug, OperatorAndCastNames) {
  // Covers all ten binary operators. The expected text is built by concatenation, so only the
  // operator name differs between cases.
  const std::vector<std::pair<BinaryOp, std::string>> ops = {
      {BinaryOp::Eq, "Eq"},     {BinaryOp::NotEq, "NotEq"}, {BinaryOp::Gt, "Gt"},
      {BinaryOp::GtEq, "GtEq"}, {BinaryOp::Lt, "Lt"},       {BinaryOp::LtEq, "LtEq"},
      {BinaryOp::Add, "Add"},   {BinaryOp::Sub, "Sub"},     {BinaryOp::Mul, "Mul"},
      {BinaryOp::Div, "Div"}};
  for (const auto& [op, name] : ops) {
    // Uses the same left column and literal in every case, so a mismatch can only come from the
    // operator name.
    EXPECT_EQ(binary(col("a"), op, int_lit(1)).debug(),
              "BinaryOp { left: Col { name: \"a\" }, op: " + name +
                  ", right: Literal { value: Int(1) } }");
  }
  // The five types the Python layer casts to.
  const std::vector<std::pair<std::shared_ptr<arrow::DataType>, std::string>> types = {
      {arrow::int64(), "Int64"},
      {arrow::float64(), "Float64"},
      {arrow::boolean(), "Boolean"},
      {arrow::utf8(), "Utf8"},
      {arrow::null(), "Null"}};
  // The dtype name follows the Arrow type given to cast, with Null included alongside the four
  // value types.
  for (const auto& [type, name] : types) {
    EXPECT_EQ(cast(col("x"), type).debug(), "Cast { expr: Col { name: \"x\" }, dtype: " + name + " }");
  }
}

// Count has no input, so it prints as a bare word. An alias wraps the text of what it names, and
// nested aliases show the innermost name first.
TEST(QueryExprDebug, Aggregations) {
  expect_texts({
      {AggExpr::count().debug(), "Count"},
      {AggExpr::sum(col("w")).debug(), R"(Sum { expr: Col { name: "w" } })"},
      {AggExpr::mean(col("w")).debug(), R"(Mean { expr: Col { name: "w" } })"},
      {AggExpr::list(col("w")).debug(), R"(List { expr: Col { name: "w" } })"},
      {AggExpr::first(col("w")).debug(), R"(First { expr: Col { name: "w" } })"},
      {AggExpr::last(col("w")).debug(), R"(Last { expr: Col { name: "w" } })"},
      {AggExpr::alias(AggExpr::count(), "n").debug(), R"(Alias { expr: Count, name: "n" })"},
      {AggExpr::alias(AggExpr::alias(AggExpr::sum(col("w")), "s"), "t").debug(),
       R"(Alias { expr: Alias { expr: Sum { expr: Col { name: "w" } }, name: "s" }, name: "t" })"},
  });
}

// Type names in Multiple are quoted and escaped like strings, and an empty Multiple still prints
// its brackets.
TEST(QueryExprDebug, EdgeTypeSpecs) {
  expect_texts({
      {EdgeTypeSpec::single("KNOWS").debug(), R"(Single("KNOWS"))"},
      {EdgeTypeSpec::multiple({"A", "B\""}).debug(), R"(Multiple(["A", "B\""]))"},
      {EdgeTypeSpec::multiple({}).debug(), "Multiple([])"},
      {EdgeTypeSpec::any().debug(), "Any"},
  });
}

// Optional fields print as None or Some(...). A default Pattern prints all three collections
// empty. Direction::None prints the same word "None" as an absent edge alias.
TEST(QueryExprDebug, Patterns) {
  expect_texts({
      {one_step_pattern().debug(),
       R"(Pattern { steps: [PatternStep { from_alias: "a", edge_alias: None, edge_type: Single("KNOWS"), direction: Out, to_alias: "b" }], node_constraints: {"a": PatternNodeConstraint { label: Some("Person") }, "b": PatternNodeConstraint { label: None }}, step_constraints: [PatternStepConstraint { optional: false, min_hops: 1, max_hops: 1 }] })"},
      {Pattern().debug(), "Pattern { steps: [], node_constraints: {}, step_constraints: [] }"},
      {PatternStep{"x", "e", EdgeTypeSpec::any(), Direction::Both, "y"}.debug(),
       R"(PatternStep { from_alias: "x", edge_alias: Some("e"), edge_type: Any, direction: Both, to_alias: "y" })"},
      {PatternStep{"x", std::nullopt, EdgeTypeSpec::multiple({}), Direction::None, "y"}.debug(),
       R"(PatternStep { from_alias: "x", edge_alias: None, edge_type: Multiple([]), direction: None, to_alias: "y" })"},
      {PatternStepConstraint{true, 2, 5}.debug(),
       "PatternStepConstraint { optional: true, min_hops: 2, max_hops: 5 }"},
      {PatternNodeConstraint{"A \"B\""}.debug(), R"(PatternNodeConstraint { label: Some("A \"B\"") })"},
  });
}

// with_constraints rejects only a mismatch between the number of step constraints and the number
// of steps. Here one constraint is given for two steps, and the message reports both counts.
TEST(QueryPattern, WithConstraintsChecksOnlyTheCount) {
  expect_gf_error(
      [] {
        Pattern::with_constraints({step("a", "b"), step("b", "c")}, {}, {PatternStepConstraint{}});
      },
      ErrorKind::InvalidConfig,
      "invalid config: pattern step constraint count (1) must match step count (2)");

  // Zero steps with zero constraints counts as matching, so an empty pattern is accepted.
  Pattern empty = Pattern::with_constraints({}, {}, {});
  EXPECT_TRUE(empty.steps().empty());

  // Inverted hop bounds, an alias used for a node and an edge, and a constraint for an
  // alias no step names are all held as given.
  PatternStep s = step("a", "b");
  // Gives the edge the same alias, "a", that names its source node; the pattern keeps it without
  // complaint.
  s.edge_alias = "a";
  // min_hops 5 above max_hops 2, and a constraint for "zzz", which no step names, are both stored
  // unchanged.
  Pattern odd = Pattern::with_constraints({s}, {{"zzz", PatternNodeConstraint{"L"}}},
                                          {PatternStepConstraint{false, 5, 2}});
  EXPECT_EQ(odd.step_constraints().at(0).min_hops, 5u);
  EXPECT_EQ(odd.step_constraints().at(0).max_hops, 2u);
  ASSERT_NE(odd.node_constraint("zzz"), nullptr);
}

// node_constraint returns a pointer, which is null when the alias has no entry, and matches
// aliases byte for byte.
TEST(QueryPattern, NodeConstraintLookupIsExact) {
  Pattern p = Pattern::with_constraints({}, {{"a", PatternNodeConstraint{"Person"}},
                                             {"B", PatternNodeConstraint{std::nullopt}}},
                                        {});
  ASSERT_NE(p.node_constraint("a"), nullptr);
  EXPECT_EQ(p.node_constraint("a")->label, "Person");
  EXPECT_EQ(p.node_constraint("A"), nullptr);  // case matters
  EXPECT_EQ(p.node_constraint("b"), nullptr);
  ASSERT_NE(p.node_constraint("B"), nullptr);
  // An entry whose label is absent is still found, which is different from an alias that has no
  // entry at all.
  EXPECT_FALSE(p.node_constraint("B")->label.has_value());
  // The empty alias finds nothing because no entry was made for it.
  EXPECT_EQ(p.node_constraint(""), nullptr);
}

TEST(QueryPattern, NodeConstraintsPrintInByteOrder) {
  // Upper case sorts before lower case and multi-byte UTF-8 after ASCII.
  Pattern p = Pattern::with_constraints({}, {{"é", {}}, {"b", {}}, {"B", {}}}, {});
  // The constraints were given as é, b, B and print in reverse, which shows that printing sorts
  // keys instead of keeping insertion order.
  EXPECT_EQ(p.debug(),
            R"(Pattern { steps: [], node_constraints: {"B": PatternNodeConstraint { label: None }, "b": PatternNodeConstraint { label: None }, "é": PatternNodeConstraint { label: None }}, step_constraints: [] })");
}

// matches compares the whole type name exactly, so case and trailing spaces both count.
TEST(QueryEdgeTypeSpec, Matches) {
  EXPECT_TRUE(EdgeTypeSpec::single("KNOWS").matches("KNOWS"));
  EXPECT_FALSE(EdgeTypeSpec::single("KNOWS").matches("knows"));
  EXPECT_FALSE(EdgeTypeSpec::single("KNOWS").matches("KNOWS "));
  EXPECT_TRUE(EdgeTypeSpec::multiple({"A", "B"}).matches("B"));
  EXPECT_FALSE(EdgeTypeSpec::multiple({"A", "B"}).matches("C"));
  // A Multiple with no names matches nothing, not even the empty type name.
  EXPECT_FALSE(EdgeTypeSpec::multiple({}).matches(""));
  // Any matches every name, including the empty one.
  EXPECT_TRUE(EdgeTypeSpec::any().matches(""));
  // An empty name given to single matches only the empty type name.
  EXPECT_TRUE(EdgeTypeSpec::single("").matches(""));
}

// unaliased strips every alias layer, here two, down to Mean. input_expr looks through the aliases
// to the aggregation's argument.
TEST(QueryAggExpr, UnaliasedAndInputExpr) {
  AggExpr a = AggExpr::alias(AggExpr::alias(AggExpr::mean(col("w")), "m"), "n");
  EXPECT_EQ(a.unaliased().debug(), R"(Mean { expr: Col { name: "w" } })");
  ASSERT_NE(a.input_expr(), nullptr);
  EXPECT_EQ(a.input_expr()->debug(), R"(Col { name: "w" })");
  // Count takes no input, so input_expr is null even behind an alias.
  EXPECT_EQ(AggExpr::alias(AggExpr::count(), "n").input_expr(), nullptr);
}

// clone must produce an independent tree, so rewriting one side never changes the other.
TEST(QueryExprCopy, CopiesPrintTheSameAndStayIndependent) {
  Expr original = and_expr(col_gt("age", 30), not_expr(pattern_col("a", "x")));
  const std::string text = original.debug();
  Expr copy = original.clone();
  EXPECT_EQ(copy.debug(), text);

  // Taking the copy apart (as the optimizer does) leaves the original whole.
  auto& a = std::get<Expr::And>(copy.node);
  // Moves the left child out of the copy's And and then replaces the copy. The original must still
  // print its full text afterwards.
  Expr left = std::move(a.left).take();
  copy = and_expr(std::move(left), col("other"));
  EXPECT_EQ(original.debug(), text);

  // Destroying the original leaves the copy whole.
  Expr second = original;
  { Expr gone = std::move(original); }
  // second was copied before original was destroyed, so it must keep the whole tree by itself.
  EXPECT_EQ(second.debug(), text);
}

// take moves the value out of a Box that alone holds its node, and copies it when another Box
// shares that node.
TEST(QueryExprCopy, TakeMovesWhenUniqueAndCopiesWhenShared) {
  Box<Expr> unique_box(col("a"));
  Expr taken = std::move(unique_box).take();
  EXPECT_EQ(taken.debug(), R"(Col { name: "a" })");

  Box<Expr> shared(col("b"));
  // Copying a Box shares the node instead of duplicating it, which is what same_node confirms.
  Box<Expr> other = shared;
  EXPECT_TRUE(other.same_node(shared));
  // Because other still shares the node, this take must copy, leaving other readable as checked
  // below.
  Expr from_shared = std::move(shared).take();
  EXPECT_EQ(from_shared.debug(), R"(Col { name: "b" })");
  EXPECT_EQ(other->debug(), R"(Col { name: "b" })");
}

}  // namespace
}  // namespace vormid
