// Cypher texts of the Neo4j connector: pages, expansions, predicates and refusals.
#include <functional>

#include "connect/cypher.hpp"
#include "connect_fixtures.hpp"

namespace vormid::ctest {
namespace {

// Same case shape as the AQL suite, built by a Cypher function. The parameter text is in key
// order, so limit comes before the p-numbered literals and skip comes after them.
struct TextCase {
  const char* name;
  std::function<CypherQuery()> build;
  const char* text;
  const char* params;
};

class CypherText : public ::testing::TestWithParam<TextCase> {};

// The whole query text and all bind parameters are compared, so a change in layout or parameter
// numbering fails.
TEST_P(CypherText, IsExact) {
  const TextCase& c = GetParam();
  CypherQuery q = c.build();
  EXPECT_EQ(q.text, c.text);
  EXPECT_EQ(params_text(q.params), c.params);
}

const char* kNodeReturn = "RETURN n.`_id` AS `_id`, labels(n) AS `_label`";

// Paging binds $skip and $limit. A label list becomes an OR of label tests, an empty list WHERE
// false, and a missing list an empty line. A missing column list returns all properties under
// `__props`, while an empty one returns only `_id` and `_label`.
INSTANTIATE_TEST_SUITE_P(
    Pages, CypherText,
    ::testing::Values(
        TextCase{"two_labels_one_column",
                 [] { return cypher_node_page(load(Names{{"A", "B"}}, Names{{"name"}}), 0, 50); },
                 "MATCH (n)\nWHERE (n:`A` OR n:`B`)\n"
                 "RETURN n.`_id` AS `_id`, labels(n) AS `_label`, n.`name` AS `name`\n"
                 "SKIP $skip LIMIT $limit",
                 "limit=Int(50); skip=Int(0)"},
        TextCase{"no_labels_all_properties",
                 [] { return cypher_node_page(load(), 100, 50); },
                 "MATCH (n)\n\nRETURN n.`_id` AS `_id`, labels(n) AS `_label`, n { .* } AS `__props`\n"
                 "SKIP $skip LIMIT $limit",
                 "limit=Int(50); skip=Int(100)"},
        TextCase{"empty_labels_match_nothing",
                 [] { return cypher_node_page(load(kEmptyList, kEmptyList), 0, 5); },
                 "MATCH (n)\nWHERE false\nRETURN n.`_id` AS `_id`, labels(n) AS `_label`\n"
                 "SKIP $skip LIMIT $limit",
                 "limit=Int(5); skip=Int(0)"},
        TextCase{"backtick_label_doubled",
                 [] { return cypher_node_page(load(Names{{"A`B"}}, kEmptyList), 0, 5); },
                 "MATCH (n)\nWHERE (n:`A``B`)\nRETURN n.`_id` AS `_id`, labels(n) AS `_label`\n"
                 "SKIP $skip LIMIT $limit",
                 "limit=Int(5); skip=Int(0)"},
        TextCase{"label_and_predicate",
                 [] {
                   // The label filter and the predicate are each parenthesised and joined by AND,
                   // and the predicate's literal binds as $p0.
                   return cypher_node_page(load(Names{{"Person"}}, kEmptyList, gt(col("age"), int_lit(30))),
                                           0, 10);
                 },
                 "MATCH (n)\nWHERE (n:`Person`) AND (n.`age` > $p0)\n"
                 "RETURN n.`_id` AS `_id`, labels(n) AS `_label`\nSKIP $skip LIMIT $limit",
                 "limit=Int(10); p0=Int(30); skip=Int(0)"},
        TextCase{"reserved_only_and_repeated_columns",
                 [] {
                   // Reserved names in the column list are not projected again, but a user column
                   // named twice is projected twice.
                   return cypher_node_page(load(std::nullopt, Names{{"_id", "x", "_label", "x"}}), 0, 1);
                 },
                 "MATCH (n)\n\nRETURN n.`_id` AS `_id`, labels(n) AS `_label`, n.`x` AS `x`, "
                 "n.`x` AS `x`\nSKIP $skip LIMIT $limit",
                 "limit=Int(1); skip=Int(0)"},
        TextCase{"starts_with",
                 [] {
                   // StartsWith becomes the STARTS WITH operator, with its literal bound as $p0.
                   return cypher_node_page(
                       load(std::nullopt, kEmptyList, string_op(StringOp::StartsWith, col("name"), str_lit("A"))),
                       0, 1);
                 },
                 "MATCH (n)\nWHERE (n.`name` STARTS WITH $p0)\n"
                 "RETURN n.`_id` AS `_id`, labels(n) AS `_label`\nSKIP $skip LIMIT $limit",
                 "limit=Int(1); p0=String(\"A\"); skip=Int(0)"},
        TextCase{"edge_types_and_type_predicate",
                 [] {
                   // The two type names take $p0 and $p1 before the predicate's $p2, and `_type`
                   // in the column list adds no extra projection. The offset 20 appears only as
                   // skip.
                   return cypher_edge_page(
                       load(Names{{"KNOWS", "LIKES"}}, Names{{"w", "_type"}}, eq(col("_type"), str_lit("KNOWS"))),
                       20, 10);
                 },
                 "MATCH (src)-[r]->(dst)\nWHERE (type(r) = $p0 OR type(r) = $p1) AND (type(r) = $p2)\n"
                 "RETURN src.`_id` AS `_src`, dst.`_id` AS `_dst`, type(r) AS `_type`, 0 AS `_direction`, "
                 "r.`w` AS `w`\nSKIP $skip LIMIT $limit",
                 "limit=Int(10); p0=String(\"KNOWS\"); p1=String(\"LIKES\"); p2=String(\"KNOWS\"); skip=Int(20)"},
        TextCase{"edges_reserved_columns_only",
                 [] { return cypher_edge_page(load(std::nullopt, Names{{"_type", "_src"}}), 0, 3); },
                 "MATCH (src)-[r]->(dst)\n\n"
                 "RETURN src.`_id` AS `_src`, dst.`_id` AS `_dst`, type(r) AS `_type`, 0 AS `_direction`\n"
                 "SKIP $skip LIMIT $limit",
                 "limit=Int(3); skip=Int(0)"},
        TextCase{"edges_all_properties_empty_types",
                 [] { return cypher_edge_page(load(kEmptyList), 0, 3); },
                 "MATCH (src)-[r]->(dst)\nWHERE false\n"
                 "RETURN src.`_id` AS `_src`, dst.`_id` AS `_dst`, type(r) AS `_type`, 0 AS `_direction`, "
                 "r { .* } AS `__props`\nSKIP $skip LIMIT $limit",
                 "limit=Int(3); skip=Int(0)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Expansions match the seeds by `_id` and then a variable-length path of 1..hops. Out draws ->, In
// draws <-, and Both and None draw an undirected pattern.
INSTANTIATE_TEST_SUITE_P(
    Expansions, CypherText,
    ::testing::Values(
        TextCase{"single_out",
                 [] {
                   // A single type is written into the pattern as a backticked relationship type,
                   // not bound, so only seed_ids is a parameter.
                   return cypher_expand(expand_request({"a", "b"}, EdgeTypeSpec::single("KNOWS"), 2, Direction::Out));
                 },
                 "MATCH (seed)\nWHERE seed.`_id` IN $seed_ids\nMATCH path = (seed)-[:`KNOWS`*1..2]->(m)\n"
                 "RETURN collect(DISTINCT path) AS paths",
                 "seed_ids=List([String(\"a\"), String(\"b\")])"},
        TextCase{"multiple_in",
                 [] {
                   // Several types are joined with | inside the pattern.
                   return cypher_expand(
                       expand_request({"a"}, EdgeTypeSpec::multiple({"A", "B"}), 3, Direction::In));
                 },
                 "MATCH (seed)\nWHERE seed.`_id` IN $seed_ids\nMATCH path = (seed)<-[:`A`|`B`*1..3]-(m)\n"
                 "RETURN collect(DISTINCT path) AS paths",
                 "seed_ids=List([String(\"a\")])"},
        TextCase{"any_both",
                 [] { return cypher_expand(expand_request({"a"}, EdgeTypeSpec::any(), 3, Direction::Both)); },
                 "MATCH (seed)\nWHERE seed.`_id` IN $seed_ids\nMATCH path = (seed)-[*1..3]-(m)\n"
                 "RETURN collect(DISTINCT path) AS paths",
                 "seed_ids=List([String(\"a\")])"},
        TextCase{"none_direction_and_end_predicate",
                 [] {
                   // The predicate filters the path's end node m and binds its literal as $p0.
                   return cypher_expand(expand_request({"a"}, EdgeTypeSpec::any(), 1, Direction::None,
                                                       gt(col("age"), int_lit(3))));
                 },
                 "MATCH (seed)\nWHERE seed.`_id` IN $seed_ids\nMATCH path = (seed)-[*1..1]-(m)\n"
                 "WHERE (m.`age` > $p0)\nRETURN collect(DISTINCT path) AS paths",
                 "p0=Int(3); seed_ids=List([String(\"a\")])"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every expression form, with literals numbered in walk order (a list test compiles its
// item first).
TEST(CypherPredicate, EveryFormInWalkOrder) {
  // An OR of two ANDs covering NOT, list membership, negation, inequality, Contains on `_label`
  // and EndsWith on `_id`.
  Expr e = or_expr(
      and_expr(not_expr(list_contains(col("tags"), str_lit("x"))),
               binary(unary(UnaryOp::Neg, col("a")), BinaryOp::NotEq, int_lit(1))),
      and_expr(string_op(StringOp::Contains, col("_label"), str_lit("P")),
               string_op(StringOp::EndsWith, col("_id"), str_lit("z"))));
  CypherQuery q = cypher_node_page(load(std::nullopt, kEmptyList, e), 0, 1);
  // `_label` compiles to labels(n), `_id` compiles to n.`_id`, and NotEq prints as <>.
  EXPECT_EQ(q.text,
            "MATCH (n)\nWHERE (((((NOT (($p0 IN n.`tags`)))) AND (((-n.`a`) <> $p1)))) OR "
            "((((labels(n) CONTAINS $p2)) AND ((n.`_id` ENDS WITH $p3)))))\n"
            "RETURN n.`_id` AS `_id`, labels(n) AS `_label`\nSKIP $skip LIMIT $limit");
  EXPECT_EQ(params_text(q.params),
            "limit=Int(1); p0=String(\"x\"); p1=Int(1); p2=String(\"P\"); p3=String(\"z\"); skip=Int(0)");
  // Each of the ten binary operators is compiled between two edge columns, and only its WHERE
  // clause is kept.
  std::vector<std::string> ops;
  for (BinaryOp op : {BinaryOp::Eq, BinaryOp::NotEq, BinaryOp::Gt, BinaryOp::GtEq, BinaryOp::Lt,
                      BinaryOp::LtEq, BinaryOp::Add, BinaryOp::Sub, BinaryOp::Mul, BinaryOp::Div}) {
    CypherQuery b = cypher_edge_page(load(std::nullopt, kEmptyList, binary(col("_src"), op, col("_dst"))), 0, 1);
    // The slice starts after "WHERE " and ends at the first newline from index 30. The
    // 22-character MATCH line ends with a newline at index 22, so that newline is skipped.
    ops.push_back(b.text.substr(b.text.find("WHERE ") + 6, b.text.find('\n', 30) - b.text.find("WHERE ") - 6));
  }
  EXPECT_EQ(join(ops, " | "),
            "(src.`_id` = dst.`_id`) | (src.`_id` <> dst.`_id`) | (src.`_id` > dst.`_id`) | "
            "(src.`_id` >= dst.`_id`) | (src.`_id` < dst.`_id`) | (src.`_id` <= dst.`_id`) | "
            "(src.`_id` + dst.`_id`) | (src.`_id` - dst.`_id`) | (src.`_id` * dst.`_id`) | "
            "(src.`_id` / dst.`_id`)");
  // In edge predicates `_direction` compiles to the constant 0, so this compares 0 with r.`w`.
  CypherQuery d = cypher_edge_page(load(std::nullopt, kEmptyList, eq(col("_direction"), col("w"))), 0, 1);
  EXPECT_NE(d.text.find("WHERE (0 = r.`w`)\n"), std::string::npos) << d.text;
}

// Each helper wraps a compile in a callable so expect_gf_error can run it and check the kind and
// the full message.
TEST(CypherPredicate, Refusals) {
  auto nodes = [](Expr e) { return [e] { cypher_node_page(load(std::nullopt, std::nullopt, e), 0, 1); }; };
  auto edges = [](Expr e) { return [e] { cypher_edge_page(load(std::nullopt, std::nullopt, e), 0, 1); }; };
  // The Cast message is expected even though the Cast wraps `_src`, an edge column in a node
  // predicate.
  expect_gf_error(nodes(gt(cast_of(col("_src")), int_lit(1))), ErrorKind::UnsupportedOperation,
                  "unsupported operation: Neo4jConnector predicate pushdown does not support Cast");
  // With a scope error on the left of an AND and a Cast on the right, the scope error is the one
  // expected.
  expect_gf_error(nodes(and_expr(gt(col("_type"), int_lit(1)), cast_of(col("x")))), ErrorKind::TypeMismatch,
                  "type mismatch: node predicate cannot reference edge column _type");
  expect_gf_error(edges(eq(pattern_col("a", "age"), int_lit(1))), ErrorKind::UnsupportedOperation,
                  "unsupported operation: Neo4jConnector predicate pushdown does not support PatternCol(a.age)");
  // In an edge predicate `_id` counts as a node column.
  expect_gf_error(edges(eq(col("_id"), str_lit("x"))), ErrorKind::TypeMismatch,
                  "type mismatch: edge predicate cannot reference node column _id");
  // An expansion predicate is checked as a node predicate, so the edge column `_dst` is refused.
  expect_gf_error([] {
    cypher_expand(expand_request({"a"}, EdgeTypeSpec::any(), 1, Direction::Out, eq(col("_dst"), int_lit(1))));
  }, ErrorKind::TypeMismatch, "type mismatch: node predicate cannot reference edge column _dst");
}

// A predicate deeper than any stack compiles, with its literals in order.
TEST(CypherPredicate, DeepChainsCompileWithoutRecursion) {
  // 200000 comparisons are chained by AND into a left-deep tree whose literals run from 0 to
  // 199999.
  const int n = 200000;
  Expr e = gt(col("a"), int_lit(0));
  for (int i = 1; i < n; ++i) e = and_expr(std::move(e), gt(col("a"), int_lit(i)));
  CypherQuery q = cypher_node_page(load(std::nullopt, kEmptyList, e), 0, 1);
  // One parameter per literal, p0 to p199999, plus skip and limit.
  EXPECT_EQ(q.params.size(), static_cast<std::size_t>(n) + 2);
  // The last comparison is 18 characters long and starts 20 characters before the RETURN line, so
  // just two characters follow it.
  EXPECT_EQ(q.text.rfind("(n.`a` > $p199999)"), q.text.find("\nRETURN") - 20);
  // Each of the n - 1 ANDs adds two characters before the first comparison. With n = 200000 it
  // starts 399998 characters after "WHERE ".
  EXPECT_EQ(q.text.find("(n.`a` > $p0)"), q.text.find("WHERE ") + 6 + 2 * (n - 1));
}

}  // namespace
}  // namespace vormid::ctest
