// AQL texts of the ArangoDB connector: pages, expansions, predicates and refusals.
#include <functional>

#include "connect/aql.hpp"
#include "connect_fixtures.hpp"

namespace vormid::ctest {
namespace {

// Every case builds from this config; the expected texts show its collection and graph names
// ("people", "knows", "social") only as bind values.
ArangoConfig config() { return {"http://db:8529", "shop", "social", "people", "knows", "root", "pw"}; }

// One exact-text case: a name for the test, the builder run inside the test, and the expected
// query text and parameter text.
struct TextCase {
  const char* name;
  std::function<AqlQuery()> build;
  const char* text;
  const char* params;
};

class AqlText : public ::testing::TestWithParam<TextCase> {};

// The whole query text and all bind parameters are compared. Any change in spacing, empty lines or
// parameter numbering fails.
TEST_P(AqlText, IsExact) {
  const TextCase& c = GetParam();
  AqlQuery q = c.build();
  EXPECT_EQ(q.text, c.text);
  EXPECT_EQ(params_text(q.params), c.params);
}

// The offset and limit of a page appear only as bind values. A label list becomes an OR of IN
// tests, an empty list FILTER false, and a missing list an empty line. A column list projects
// those columns after the reserved ones; a missing one returns all properties minus the store's
// own keys.
INSTANTIATE_TEST_SUITE_P(
    Pages, AqlText,
    ::testing::Values(
        TextCase{"two_labels",
                 [] { return aql_node_page(config(), load(Names{{"A", "B"}}, Names{{"name"}}), 0, 10); },
                 "FOR v IN @@vertex_collection\nFILTER @p0 IN v.`_label` OR @p1 IN v.`_label`\n"
                 "LIMIT @offset, @limit\nRETURN { `_id`: v._id, `_label`: v.`_label`, `name`: v.`name` }",
                 "@vertex_collection=String(\"people\"); limit=Int(10); offset=Int(0); p0=String(\"A\"); "
                 "p1=String(\"B\")"},
        TextCase{"no_filters_all_properties",
                 [] { return aql_node_page(config(), load(), 30, 10); },
                 "FOR v IN @@vertex_collection\n\nLIMIT @offset, @limit\n"
                 "RETURN { `_id`: v._id, `_label`: v.`_label`, props: UNSET(v, ['_id', '_key', '_rev']) }",
                 "@vertex_collection=String(\"people\"); limit=Int(10); offset=Int(30)"},
        TextCase{"empty_labels_and_ends_with",
                 [] {
                   // An empty label list still filters false, and `_label` in the column list adds
                   // nothing beyond the reserved projection. EndsWith becomes a SUBSTRING
                   // comparison that binds its literal once as @p0 and uses it twice.
                   return aql_node_page(
                       config(), load(kEmptyList, Names{{"_label"}}, string_op(StringOp::EndsWith, col("name"), str_lit("son"))),
                       0, 10);
                 },
                 "FOR v IN @@vertex_collection\nFILTER false\n"
                 "FILTER ((SUBSTRING(v.`name`, LENGTH(v.`name`) - LENGTH(@p0)) == @p0))\n"
                 "LIMIT @offset, @limit\nRETURN { `_id`: v._id, `_label`: v.`_label` }",
                 "@vertex_collection=String(\"people\"); limit=Int(10); offset=Int(0); p0=String(\"son\")"},
        TextCase{"backtick_and_backslash_names_escaped",
                 [] { return aql_node_page(config(), load(std::nullopt, Names{{"a`b", "c\\d"}}), 0, 1); },
                 "FOR v IN @@vertex_collection\n\nLIMIT @offset, @limit\n"
                 "RETURN { `_id`: v._id, `_label`: v.`_label`, `a\\`b`: v.`a\\`b`, `c\\\\d`: v.`c\\\\d` }",
                 "@vertex_collection=String(\"people\"); limit=Int(1); offset=Int(0)"},
        TextCase{"edges_types_and_direction_predicate",
                 [] {
                   // `_src` in the column list is not projected again. The `_direction` column
                   // compiles to the constant 0, and the predicate's literal takes @p1 after the
                   // type's @p0.
                   return aql_edge_page(config(), load(Names{{"KNOWS"}}, Names{{"w", "_src"}}, eq(col("_direction"), int_lit(0))),
                                        0, 5);
                 },
                 "FOR e IN @@edge_collection\nFILTER e.`_type` == @p0\nFILTER (0 == @p1)\n"
                 "LIMIT @offset, @limit\n"
                 "RETURN { `_src`: e._from, `_dst`: e._to, `_type`: e.`_type`, `_direction`: 0, `w`: e.`w` }",
                 "@edge_collection=String(\"knows\"); limit=Int(5); offset=Int(0); p0=String(\"KNOWS\"); p1=Int(0)"},
        TextCase{"edges_all_properties",
                 [] { return aql_edge_page(config(), load(kEmptyList), 0, 5); },
                 "FOR e IN @@edge_collection\nFILTER false\nLIMIT @offset, @limit\n"
                 "RETURN { `_src`: e._from, `_dst`: e._to, `_type`: e.`_type`, `_direction`: 0, "
                 "props: UNSET(e, ['_id', '_key', '_rev', '_from', '_to']) }",
                 "@edge_collection=String(\"knows\"); limit=Int(5); offset=Int(0)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Expansions bind the seeds as a list and walk 1..hops from each seed through the named graph.
// None and Both both give ANY, Out gives OUTBOUND and In gives INBOUND. An empty type list filters
// false.
INSTANTIATE_TEST_SUITE_P(
    Expansions, AqlText,
    ::testing::Values(
        TextCase{"any_one_hop_none",
                 [] { return aql_expand(config(), expand_request({"people/1"}, EdgeTypeSpec::any(), 1, Direction::None)); },
                 "FOR seed IN @@vertex_collection\nFILTER seed._id IN @seed_ids\n"
                 "FOR vertex, edge, path IN 1..1 ANY seed GRAPH @graph\n\n"
                 "RETURN { vertex: vertex, edge: edge, path: path }",
                 "@vertex_collection=String(\"people\"); graph=String(\"social\"); "
                 "seed_ids=List([String(\"people/1\")])"},
        TextCase{"single_out_with_predicate",
                 [] {
                   // The type filter tests the edge and the predicate tests the reached vertex;
                   // their literals are numbered @p0 and @p1 in that order, and seed_ids sorts
                   // after them.
                   return aql_expand(config(), expand_request({"a", "b"}, EdgeTypeSpec::single("KNOWS"), 2, Direction::Out,
                                                              gt(col("_label"), int_lit(1))));
                 },
                 "FOR seed IN @@vertex_collection\nFILTER seed._id IN @seed_ids\n"
                 "FOR vertex, edge, path IN 1..2 OUTBOUND seed GRAPH @graph\n"
                 "FILTER edge.`_type` == @p0\nFILTER (vertex.`_label` > @p1)\n"
                 "RETURN { vertex: vertex, edge: edge, path: path }",
                 "@vertex_collection=String(\"people\"); graph=String(\"social\"); p0=String(\"KNOWS\"); p1=Int(1); "
                 "seed_ids=List([String(\"a\"), String(\"b\")])"},
        TextCase{"multiple_in",
                 [] { return aql_expand(config(), expand_request({"a"}, EdgeTypeSpec::multiple({"A", "B"}), 3, Direction::In)); },
                 "FOR seed IN @@vertex_collection\nFILTER seed._id IN @seed_ids\n"
                 "FOR vertex, edge, path IN 1..3 INBOUND seed GRAPH @graph\n"
                 "FILTER edge.`_type` == @p0 OR edge.`_type` == @p1\n"
                 "RETURN { vertex: vertex, edge: edge, path: path }",
                 "@vertex_collection=String(\"people\"); graph=String(\"social\"); p0=String(\"A\"); p1=String(\"B\"); "
                 "seed_ids=List([String(\"a\")])"},
        TextCase{"empty_multiple_both",
                 [] { return aql_expand(config(), expand_request({"a"}, EdgeTypeSpec::multiple({}), 2, Direction::Both)); },
                 "FOR seed IN @@vertex_collection\nFILTER seed._id IN @seed_ids\n"
                 "FOR vertex, edge, path IN 1..2 ANY seed GRAPH @graph\nFILTER false\n"
                 "RETURN { vertex: vertex, edge: edge, path: path }",
                 "@vertex_collection=String(\"people\"); graph=String(\"social\"); seed_ids=List([String(\"a\")])"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every expression form in one predicate: each node of the tree gets its own parentheses, `_id`
// maps to the unquoted v._id, and other columns are backticked.
TEST(AqlPredicate, EveryForm) {
  Expr e = or_expr(and_expr(not_expr(list_contains(col("tags"), str_lit("x"))),
                            binary(unary(UnaryOp::Neg, col("a")), BinaryOp::NotEq, int_lit(1))),
                   and_expr(string_op(StringOp::Contains, col("_label"), str_lit("P")),
                            string_op(StringOp::StartsWith, col("_id"), str_lit("z"))));
  // With no label list and an empty column list, only the predicate adds a FILTER line.
  AqlQuery q = aql_node_page(config(), load(std::nullopt, kEmptyList, e), 0, 1);
  // Only the text before the LIMIT line is compared, so the RETURN projection plays no part here.
  EXPECT_EQ(q.text.substr(0, q.text.find("\nLIMIT")),
            "FOR v IN @@vertex_collection\nFILTER (((((!((@p0 IN v.`tags`)))) AND (((-v.`a`) != @p1)))) OR "
            "((((CONTAINS(v.`_label`, @p2))) AND ((STARTS_WITH(v._id, @p3))))))");
  std::vector<std::string> ops;
  for (BinaryOp op : {BinaryOp::Eq, BinaryOp::NotEq, BinaryOp::Gt, BinaryOp::GtEq, BinaryOp::Lt,
                      BinaryOp::LtEq, BinaryOp::Add, BinaryOp::Sub, BinaryOp::Mul, BinaryOp::Div}) {
    // Edge predicates map `_src` to e._from and `_dst` to e._to. With no type list there is no
    // type FILTER, so the first "FILTER " found is the predicate's.
    AqlQuery b = aql_edge_page(config(), load(std::nullopt, kEmptyList, binary(col("_src"), op, col("_dst"))), 0, 1);
    // 7 is the length of "FILTER "; the substring runs from there to the end of that line.
    std::size_t from = b.text.find("FILTER ") + 7;
    ops.push_back(b.text.substr(from, b.text.find('\n', from) - from));
  }
  // All ten operators print infix, each comparison wrapped in one pair of parentheses.
  EXPECT_EQ(join(ops, " | "),
            "(e._from == e._to) | (e._from != e._to) | (e._from > e._to) | (e._from >= e._to) | "
            "(e._from < e._to) | (e._from <= e._to) | (e._from + e._to) | (e._from - e._to) | "
            "(e._from * e._to) | (e._from / e._to)");
}

// Each helper wraps a compile in a callable, so expect_gf_error can run it and check both the
// error kind and the full message.
TEST(AqlPredicate, Refusals) {
  auto nodes = [](Expr e) { return [e] { aql_node_page(config(), load(std::nullopt, std::nullopt, e), 0, 1); }; };
  auto edges = [](Expr e) { return [e] { aql_edge_page(config(), load(std::nullopt, std::nullopt, e), 0, 1); }; };
  // A Cast is refused even when it sits under a NOT.
  expect_gf_error(nodes(not_expr(cast_of(col("a")))), ErrorKind::UnsupportedOperation,
                  "unsupported operation: ArangoConnector predicate pushdown does not support Cast");
  // Column scope depends on the page kind: a node page refuses the edge column `_type`, and an
  // edge page refuses the node column `_label`.
  expect_gf_error(nodes(eq(col("_type"), str_lit("T"))), ErrorKind::TypeMismatch,
                  "type mismatch: node predicate cannot reference edge column _type");
  expect_gf_error(edges(eq(col("_label"), str_lit("T"))), ErrorKind::TypeMismatch,
                  "type mismatch: edge predicate cannot reference node column _label");
  // A pattern column is refused and named in the message as PatternCol(r.w).
  expect_gf_error(edges(pattern_col("r", "w")), ErrorKind::UnsupportedOperation,
                  "unsupported operation: ArangoConnector predicate pushdown does not support PatternCol(r.w)");
}

}  // namespace
}  // namespace vormid::ctest
