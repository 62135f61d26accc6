// SPARQL texts of the SPARQL connector: literals, templates, pages, expansions, column
// variables and refusals.
#include <cmath>
#include <functional>
#include <limits>

#include "connect/sparql.hpp"
#include "connect_fixtures.hpp"

namespace vormid::ctest {
namespace {

const char* kNodeTemplate =
    "SELECT {{projection}} WHERE { ?n <urn:id> ?nId ; <urn:label> ?nLabel . {{filters}} } "
    "LIMIT {{limit}} OFFSET {{offset}}";
const char* kEdgeTemplate = "SELECT {{projection}} WHERE { ?e <urn:src> ?src . {{filters}} }";

SparqlConfig config(std::optional<std::string> expand_template = "{{projection}}\n{{filters}}") {
  return {"http://db/sparql", kNodeTemplate, kEdgeTemplate, std::move(expand_template)};
}

// The text between the node template's "SELECT " and " WHERE {", and between "<urn:label>
// ?nLabel . " and " } LIMIT".
std::string projection_of(const SparqlQuery& q) {
  return q.text.substr(7, q.text.find(" WHERE {") - 7);
}
std::string filters_of(const SparqlQuery& q) {
  std::size_t from = q.text.find("?nLabel . ") + 10;
  return q.text.substr(from, q.text.find(" } LIMIT") - from);
}

TEST(SparqlLiteral, EveryKind) {
  using S = ScalarValue;
  const double inf = std::numeric_limits<double>::infinity();
  const std::string dbl = "^^<http://www.w3.org/2001/XMLSchema#double>";
  struct Case {
    ScalarValue value;
    std::string text;
  } cases[] = {
      {S::null(), "UNDEF"},
      {S::string("plain"), "\"plain\""},
      {S::string("q\"b\\n\nr\rt\t{{filters}}"), "\"q\\\"b\\\\n\\nr\\rt\t{{filters}}\""},
      {S::string("\\u0022"), "\"\\\\u0022\""},
      {S::integer(-42), "-42"},
      {S::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {S::floating(3.0), "3"},
      {S::floating(0.5), "0.5"},
      {S::floating(1e21), "1000000000000000000000"},
      {S::floating(-0.0), "-0"},
      {S::floating(std::nan("")), "\"NaN\"" + dbl},
      {S::floating(inf), "\"INF\"" + dbl},
      {S::floating(-inf), "\"-INF\"" + dbl},
      {S::boolean(true), "true"},
      {S::list({S::integer(1), S::integer(2)}), "(1, 2)"},
      {S::list({S::list({}), S::list({S::string("a"), S::null()})}), "((), (\"a\", UNDEF))"},
  };
  for (const Case& c : cases) EXPECT_EQ(sparql_literal(c.value), c.text) << c.value.debug();
  ScalarValue deep = S::integer(7);
  for (int i = 0; i < 100000; ++i) deep = S::list({std::move(deep)});
  std::string text = sparql_literal(deep);
  EXPECT_EQ(text, std::string(100000, '(') + "7" + std::string(100000, ')'));
}

TEST(SparqlTemplate, FilledInOnePass) {
  EXPECT_EQ(apply_template("A {{projection}} B {{projection}} {{filters}} {{limit}}/{{offset}} {{other}} {{",
                           "{{filters}}", "{{limit}}", 100, 0),
            "A {{filters}} B {{filters}} {{limit}} 100/0 {{other}} {{");
  expect_gf_error([] { apply_template("SELECT {{projection}} WHERE {}", "x", "", 1, 0); },
                  ErrorKind::InvalidConfig,
                  "invalid config: SPARQL template must contain {{projection}} and {{filters}} placeholders");
  expect_gf_error([] { sparql_node_page({"e", "{{filters}}", "", {}}, load(), 0, 1); }, ErrorKind::InvalidConfig,
                  "invalid config: SPARQL template must contain {{projection}} and {{filters}} placeholders");
  EXPECT_EQ(join_filters({}), "");
  EXPECT_EQ(join_filters({"a", "b"}), "FILTER (a)\nFILTER (b)");
  EXPECT_EQ(sparql_variable_name("first_name 2 é-x"), "firstname2x");
}

TEST(SparqlPages, LabelsPagesAndColumns) {
  SparqlQuery first = sparql_node_page(config(), load(Names{{"A", "B\"x"}}, Names{{"first_name", "_id"}}), 0, 100);
  EXPECT_EQ(first.text,
            "SELECT (?nId AS ?_id) (?nLabel AS ?_label) (?nfirstname AS ?firstname) WHERE { ?n <urn:id> ?nId ; "
            "<urn:label> ?nLabel . FILTER (?nLabel = \"A\" || ?nLabel = \"B\\\"x\") } LIMIT 100 OFFSET 0");
  EXPECT_EQ(params_text(first.params), "p0=String(\"A\"); p1=String(\"B\\\"x\")");
  SparqlQuery second = sparql_node_page(config(), load(), 100, 100);
  EXPECT_EQ(second.text,
            "SELECT (?nId AS ?_id) (?nLabel AS ?_label) WHERE { ?n <urn:id> ?nId ; <urn:label> ?nLabel .  } "
            "LIMIT 100 OFFSET 100");
  EXPECT_EQ(filters_of(sparql_node_page(config(), load(kEmptyList), 0, 1)), "FILTER (false)");
  SparqlQuery pred = sparql_node_page(
      config(), load(std::nullopt, kEmptyList, and_expr(gt(col("first_name"), str_lit("K")), eq(col("_label"), col("_id")))), 0, 1);
  EXPECT_EQ(filters_of(pred), "FILTER ((((?nfirstname > \"K\")) && ((?nLabel = ?nId))))");
  EXPECT_EQ(projection_of(pred), "(?nId AS ?_id) (?nLabel AS ?_label)");
}

TEST(SparqlPages, Edges) {
  SparqlQuery q = sparql_edge_page(
      config(), load(Names{{"KNOWS"}}, Names{{"since", "_type"}}, eq(col("_direction"), col("_src"))), 0, 5);
  EXPECT_EQ(q.text,
            "SELECT (?src AS ?_src) (?dst AS ?_dst) (?etype AS ?_type) (\"out\" AS ?_direction) (?esince AS ?since) "
            "WHERE { ?e <urn:src> ?src . FILTER (?etype = \"KNOWS\")\nFILTER ((\"out\" = ?src)) }");
  EXPECT_EQ(params_text(q.params), "p0=String(\"KNOWS\")");
  expect_gf_error([] { sparql_node_page(config(), load(std::nullopt, std::nullopt, eq(col("_type"), str_lit("T"))), 0, 1); },
                  ErrorKind::TypeMismatch, "type mismatch: node predicate cannot reference edge column _type");
  expect_gf_error([] { sparql_edge_page(config(), load(std::nullopt, std::nullopt, eq(col("_id"), str_lit("T"))), 0, 1); },
                  ErrorKind::TypeMismatch, "type mismatch: edge predicate cannot reference node column _id");
}

TEST(SparqlPredicate, EveryForm) {
  Expr e = or_expr(and_expr(not_expr(list_contains(col("tags"), lit(ScalarValue::floating(2.5)))),
                            binary(unary(UnaryOp::Neg, col("a")), BinaryOp::Div, int_lit(2))),
                   and_expr(string_op(StringOp::Contains, col("n"), str_lit("P")),
                            or_expr(string_op(StringOp::StartsWith, col("n"), str_lit("a")),
                                    string_op(StringOp::EndsWith, col("n"), str_lit("z")))));
  SparqlQuery q = sparql_node_page(config(), load(std::nullopt, kEmptyList, e), 0, 1);
  EXPECT_EQ(filters_of(q),
            "FILTER ((((((!((2.5 = ?ntags)))) && (((-?na) / 2)))) || ((((CONTAINS(?nn, \"P\"))) && "
            "((((STRSTARTS(?nn, \"a\"))) || ((STRENDS(?nn, \"z\")))))))))");
  EXPECT_EQ(params_text(q.params),
            "p0=Float(2.5); p1=Int(2); p2=String(\"P\"); p3=String(\"a\"); p4=String(\"z\")");
  expect_gf_error([] { sparql_node_page(config(), load(std::nullopt, std::nullopt, cast_of(col("a"))), 0, 1); },
                  ErrorKind::UnsupportedOperation,
                  "unsupported operation: SparqlConnector predicate pushdown does not support Cast");
  expect_gf_error([] { sparql_edge_page(config(), load(std::nullopt, std::nullopt, pattern_col("a", "b")), 0, 1); },
                  ErrorKind::UnsupportedOperation,
                  "unsupported operation: SparqlConnector predicate pushdown does not support PatternCol(a.b)");
}

// Names that would share a variable, or name none, are refused before anything is sent.
TEST(SparqlColumns, CollisionsAndEmptyNamesAreRefused) {
  struct Case {
    const char* name;
    std::function<void()> build;
    const char* message;
  } cases[] = {
      {"two_columns", [] { sparql_node_page(config(), load(std::nullopt, Names{{"first_name", "firstname"}}), 0, 1); },
       "invalid config: SPARQL columns \"first_name\" and \"firstname\" both map to the variable ?nfirstname"},
      {"repeated_projection", [] { sparql_node_page(config(), load(std::nullopt, Names{{"age", "age"}}), 0, 1); },
       "invalid config: SPARQL columns \"age\" and \"age\" both map to the variable ?nage"},
      {"empty", [] { sparql_node_page(config(), load(std::nullopt, Names{{"__"}}), 0, 1); },
       "invalid config: SPARQL column \"__\" has no ASCII letter or digit to name its variable"},
      {"empty_in_predicate",
       [] { sparql_node_page(config(), load(std::nullopt, std::nullopt, eq(col("é"), int_lit(1))), 0, 1); },
       "invalid config: SPARQL column \"é\" has no ASCII letter or digit to name its variable"},
      {"node_id_variable", [] { sparql_node_page(config(), load(std::nullopt, Names{{"I_d"}}), 0, 1); },
       "invalid config: SPARQL column \"I_d\" maps to the variable ?nId, which holds _id"},
      {"node_id_target", [] { sparql_node_page(config(), load(std::nullopt, Names{{"n_Label"}}), 0, 1); },
       "invalid config: SPARQL column \"n_Label\" maps to the variable ?nLabel, which holds _label"},
      {"edge_type_variable", [] { sparql_edge_page(config(), load(std::nullopt, Names{{"type"}}), 0, 1); },
       "invalid config: SPARQL column \"type\" maps to the variable ?etype, which holds _type"},
      {"edge_src_target", [] { sparql_edge_page(config(), load(std::nullopt, Names{{"src"}}), 0, 1); },
       "invalid config: SPARQL column \"src\" maps to the variable ?src, which holds _src"},
      {"predicate_then_projection",
       [] { sparql_node_page(config(), load(std::nullopt, Names{{"a_b"}}, gt(col("ab"), int_lit(1))), 0, 1); },
       "invalid config: SPARQL columns \"ab\" and \"a_b\" both map to the variable ?nab"},
      {"expand_predicate",
       [] { sparql_expand(config(), expand_request({"s"}, EdgeTypeSpec::any(), 1, Direction::Out, eq(col("Label"), int_lit(1)))); },
       "invalid config: SPARQL column \"Label\" maps to the variable ?mLabel, which holds _label"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_gf_error(c.build, ErrorKind::InvalidConfig, c.message);
  }
  // The same column in a predicate and the projection, or twice in a predicate, is one
  // variable read once.
  SparqlQuery q = sparql_node_page(
      config(), load(std::nullopt, Names{{"age"}}, and_expr(gt(col("age"), int_lit(1)), lt(col("age"), int_lit(9)))), 0, 1);
  EXPECT_EQ(projection_of(q), "(?nId AS ?_id) (?nLabel AS ?_label) (?nage AS ?age)");
}

TEST(SparqlExpand, PatternsAndFilters) {
  SparqlQuery both = sparql_expand(
      config(), expand_request({"s1", "s2"}, EdgeTypeSpec::multiple({"A", "B"}), 2, Direction::Both, gt(col("_id"), str_lit("m"))));
  EXPECT_EQ(both.text,
            "?seed ?m ?e ?src ?dst ?etype { ?seed ?p{1,2} ?m . } UNION { ?m ?p{1,2} ?seed . } \"both\" AS ?direction\n"
            "FILTER (?seedId = \"s1\" || ?seedId = \"s2\")\nFILTER (?etype = \"A\" || ?etype = \"B\")\n"
            "FILTER ((?mId > \"m\"))");
  EXPECT_EQ(params_text(both.params),
            "p0=String(\"s1\"); p1=String(\"s2\"); p2=String(\"A\"); p3=String(\"B\"); p4=String(\"m\")");
  EXPECT_EQ(sparql_expand(config(), expand_request({"s"}, EdgeTypeSpec::single("T"), 1, Direction::Out)).text,
            "?seed ?m ?e ?src ?dst ?etype ?seed ?p{1,1} ?m . \"out\" AS ?direction\n"
            "FILTER (?seedId = \"s\")\nFILTER (?etype = \"T\")");
  EXPECT_EQ(sparql_expand(config(), expand_request({"s"}, EdgeTypeSpec::multiple({}), 3, Direction::In)).text,
            "?seed ?m ?e ?src ?dst ?etype ?m ?p{1,3} ?seed . \"in\" AS ?direction\n"
            "FILTER (?seedId = \"s\")\nFILTER (false)");
  EXPECT_EQ(sparql_expand(config("{{projection}}|{{filters}}|{{limit}}|{{offset}}"),
                          expand_request({"s"}, EdgeTypeSpec::any(), 1, Direction::None)).text,
            "?seed ?m ?e ?src ?dst ?etype { ?seed ?p{1,1} ?m . } UNION { ?m ?p{1,1} ?seed . } \"both\" AS "
            "?direction|FILTER (?seedId = \"s\")|0|0");
  expect_gf_error([] { sparql_expand(config(std::nullopt), expand_request({"s"}, EdgeTypeSpec::any(), 1, Direction::Out)); },
                  ErrorKind::UnsupportedOperation,
                  "unsupported operation: SparqlConnector expand() requires expand_template in SparqlConfig");
}

}  // namespace
}  // namespace vormid::ctest
