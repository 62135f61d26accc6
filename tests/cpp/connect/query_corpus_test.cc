// Every builder case with hostile names and values, written out for the real-parser
// checks of the Python tests (tests/python/test_connect_queries.py), which run this
// test with VORMID_QUERY_CORPUS naming the file to write. Without it the cases are
// only built (each must build without error).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "connect/aql.hpp"
#include "connect/cypher.hpp"
#include "connect/sparql.hpp"
#include "connect_fixtures.hpp"

namespace vormid::ctest {
namespace {

// Texts that would change a query if they were written into it unescaped. (The empty
// text is a value only: an empty identifier is no name in either dialect.)
const std::vector<std::string> kHostile = {
    "a\"b",          "a'b",          "back\\slash",      "tick`name",     "`) RETURN 1 //",
    "two``ticks",    "trail\\",      "brace}{x",         "{{filters}}",   "{{projection}}",
    "{{limit}}",     "{{offset}}",   "line\nbreak\r",    "\\u0022",       "\\\\u0022 x",
    ") || true || (", "\" . } #",    "@p0",              "$p0",           "@@vertex_collection",
    "/* c */",       "é 中",
};

// The hostile names and one plain name: as many as there are hostile values.
std::vector<std::string> predicate_columns() {
  // kHostile plus "plain" gives 23 names, matching the 23 values from hostile_values, so
  // equalities pairs each column with one value.
  std::vector<std::string> c = kHostile;
  c.push_back("plain");
  return c;
}

std::vector<std::string> hostile_values() {
  std::vector<std::string> v = kHostile;
  // The empty text joins only the values, never the names.
  v.push_back("");
  return v;
}

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string json_list(const std::vector<std::string>& items) {
  std::vector<std::string> quoted;
  for (const std::string& s : items) quoted.push_back(json_string(s));
  return "[" + join(quoted, ", ") + "]";
}

// A parameter value: ["String", text], ["List", [...]] or [kind, debug text].
std::string json_value(const ScalarValue& v) {
  // Strings and lists keep their structure, so a parser check can compare them with the text;
  // every other kind is tagged "Other" with its debug text.
  if (const auto* s = std::get_if<ScalarValue::String>(&v.node)) return "[\"String\", " + json_string(s->value) + "]";
  if (const auto* l = std::get_if<ScalarValue::List>(&v.node)) {
    std::vector<std::string> items;
    for (const ScalarValue& item : l->values()) items.push_back(json_value(item));
    return "[\"List\", [" + join(items, ", ") + "]]";
  }
  return "[\"Other\", " + json_string(v.debug()) + "]";
}

// One builder case as written to the corpus: the query's text and parameters plus the hostile
// texts the Python checks expect to find in it.
struct Record {
  std::string dialect;
  std::string name;
  std::string text;
  ParamMap params;
  std::vector<std::string> names;     // hostile texts expected as quoted identifiers
  std::vector<std::string> values;    // hostile texts expected as parameters or literals
  std::vector<std::string> literals;  // other plain string literals of a SPARQL text
};

// Doubled braces in the format string are literal JSON braces; parameters are written in
// ParamMap's iteration order.
std::string json_record(const Record& r) {
  std::vector<std::string> params;
  for (const auto& [k, v] : r.params) params.push_back(json_string(k) + ": " + json_value(v));
  return fmt::format(
      "{{\"dialect\": {}, \"case\": {}, \"text\": {}, \"params\": {{{}}}, \"names\": {}, \"values\": {}, "
      "\"literals\": {}}}",
      json_string(r.dialect), json_string(r.name), json_string(r.text), join(params, ", "), json_list(r.names),
      json_list(r.values), json_list(r.literals));
}

// Each hostile text n times, in order.
std::vector<std::string> times(const std::vector<std::string>& texts, int n) {
  // For example, times({"a", "b"}, 2) gives a, a, b, b.
  std::vector<std::string> out;
  for (const std::string& t : texts) {
    for (int i = 0; i < n; ++i) out.push_back(t);
  }
  return out;
}

// A balanced And over the parts (a chain would nest deeper than the Python parsers
// recurse).
Expr all_of(std::vector<Expr> parts) {
  // Adjacent parts are paired each round and an odd last part carries over, so 23 parts become 12,
  // 6, 3, 2, then 1, nesting only five levels deep. Requires at least one part.
  while (parts.size() > 1) {
    std::vector<Expr> next;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) next.push_back(and_expr(std::move(parts[i]), std::move(parts[i + 1])));
    if (parts.size() % 2 == 1) next.push_back(std::move(parts.back()));
    parts = std::move(next);
  }
  return std::move(parts.front());
}

// And of `col(name_i) = lit(value_i)` over the texts.
Expr equalities(const std::vector<std::string>& columns, const std::vector<std::string>& values) {
  std::vector<Expr> parts;
  // One equality per value; the column index wraps modulo the number of columns, so 23 columns and
  // 23 values pair index for index.
  for (std::size_t i = 0; i < values.size(); ++i) parts.push_back(eq(col(columns[i % columns.size()]), str_lit(values[i])));
  return all_of(std::move(parts));
}

// Every expression form the dialects write, over column `c`, with plain literals.
Expr every_form(const std::string& c) {
  // Fourteen parts: six comparisons with 1, four arithmetic results compared with -3, a negated
  // list membership, an Or of contains and starts-with, an ends-with, and an equality with true.
  std::vector<Expr> parts;
  for (BinaryOp op : {BinaryOp::Eq, BinaryOp::NotEq, BinaryOp::Gt, BinaryOp::GtEq, BinaryOp::Lt, BinaryOp::LtEq}) {
    parts.push_back(binary(col(c), op, int_lit(1)));
  }
  for (BinaryOp op : {BinaryOp::Add, BinaryOp::Sub, BinaryOp::Mul, BinaryOp::Div}) {
    parts.push_back(gt(binary(col(c), op, lit(ScalarValue::floating(2.5))), unary(UnaryOp::Neg, int_lit(3))));
  }
  parts.push_back(not_expr(list_contains(col(c), str_lit("item"))));
  parts.push_back(or_expr(string_op(StringOp::Contains, col(c), str_lit("x")),
                          string_op(StringOp::StartsWith, col(c), str_lit("y"))));
  parts.push_back(string_op(StringOp::EndsWith, col(c), str_lit("z")));
  parts.push_back(eq(col(c), lit(ScalarValue::boolean(true))));
  return all_of(std::move(parts));
}
// The string literals every_form writes, expected as plain literals in the SPARQL case.
const std::vector<std::string> kFormLiterals = {"item", "x", "y", "z"};

std::vector<Record> cypher_records() {
  const std::vector<std::string> v = hostile_values();
  std::vector<Record> r;
  // Cypher records carry no separate literals.
  auto add = [&r](std::string name, CypherQuery q, std::vector<std::string> names, std::vector<std::string> values) {
    r.push_back({"cypher", std::move(name), std::move(q.text), std::move(q.params), std::move(names), std::move(values), {}});
  };
  // The same hostile texts serve as labels and as columns; each is expected three times as a
  // quoted name.
  add("nodes_hostile_labels_and_columns", cypher_node_page(load(kHostile, kHostile), 0, 10), times(kHostile, 3), {});
  add("nodes_hostile_predicate", cypher_node_page(load(std::nullopt, std::nullopt, equalities(predicate_columns(), v)), 10, 10),
      kHostile, v);
  add("nodes_every_form", cypher_node_page(load(kEmptyList, kEmptyList, every_form("a")), 0, 1), {}, {});
  add("edges_hostile", cypher_edge_page(load(v, kHostile, equalities(predicate_columns(), v)), 0, 10), times(kHostile, 3),
      times(v, 2));
  add("edges_plain", cypher_edge_page(load(), 0, 10), {}, {});
  // One expand case per direction, with every hostile text as an edge type.
  for (Direction d : {Direction::Out, Direction::In, Direction::Both}) {
    add(fmt::format("expand_hostile_{}", direction_name(d)),
        cypher_expand(expand_request(v, EdgeTypeSpec::multiple(kHostile), 3, d, equalities(predicate_columns(), v))),
        times(kHostile, 2), times(v, 2));
  }
  add("expand_single", cypher_expand(expand_request({"s"}, EdgeTypeSpec::single("tick`name"), 1, Direction::Out)),
      {"tick`name"}, {});
  return r;
}

std::vector<Record> aql_records() {
  const std::vector<std::string> v = hostile_values();
  const ArangoConfig config{"http://h", "d", "g", "V", "E", "", ""};
  std::vector<Record> r;
  auto add = [&r](std::string name, AqlQuery q, std::vector<std::string> names, std::vector<std::string> values) {
    r.push_back({"aql", std::move(name), std::move(q.text), std::move(q.params), std::move(names), std::move(values), {}});
  };
  add("nodes_hostile", aql_node_page(config, load(v, kHostile, equalities(predicate_columns(), v)), 0, 10), times(kHostile, 3),
      times(v, 2));
  add("nodes_plain", aql_node_page(config, load(), 0, 10), {}, {});
  add("nodes_every_form", aql_node_page(config, load(kEmptyList, kEmptyList, every_form("a")), 0, 1), {}, {});
  add("edges_hostile", aql_edge_page(config, load(v, kHostile, equalities(predicate_columns(), v)), 0, 10), times(kHostile, 3),
      times(v, 2));
  add("edges_plain", aql_edge_page(config, load(kEmptyList), 0, 10), {}, {});
  for (Direction d : {Direction::Out, Direction::In, Direction::Both}) {
    add(fmt::format("expand_hostile_{}", direction_name(d)),
        aql_expand(config, expand_request(v, EdgeTypeSpec::multiple(v), 3, d, equalities(predicate_columns(), v))), kHostile,
        times(v, 3));
  }
  // The single edge type is expected among the values here, where the Cypher case expects it among
  // the names.
  add("expand_single", aql_expand(config, expand_request({"s"}, EdgeTypeSpec::single("tick`name"), 1, Direction::Out)),
      {}, {"tick`name"});
  // Any edge type with Direction::None, the one expand case without a listed direction.
  add("expand_any", aql_expand(config, expand_request({"s"}, EdgeTypeSpec::any(), 1, Direction::None)), {}, {});
  return r;
}

// Column names with hostile text that keep distinct, non-empty variable names.
std::vector<std::string> sparql_columns() {
  std::vector<std::string> out;
  // For example, the first hostile text "a\"b" becomes "a\"bc0".
  for (std::size_t i = 0; i < kHostile.size(); ++i) out.push_back(fmt::format("{}c{}", kHostile[i], i));
  return out;
}

std::vector<Record> sparql_records() {
  const std::vector<std::string> v = hostile_values();
  const std::vector<std::string> columns = sparql_columns();
  const SparqlConfig config{
      "http://h",
      "SELECT {{projection}} WHERE { ?n <urn:x:id> ?nId ; <urn:x:label> ?nLabel . {{filters}} } "
      "LIMIT {{limit}} OFFSET {{offset}}",
      "SELECT {{projection}} WHERE { ?e <urn:x:src> ?src ; <urn:x:dst> ?dst ; <urn:x:type> ?etype .\n{{filters}}\n}",
      // The expansion's projection holds a triple pattern and a bare AS binding, which
      // no SPARQL clause takes: this template keeps it in a comment and checks the
      // FILTER lines, where every caller-supplied value goes.
      "SELECT * WHERE { ?seed <urn:x:id> ?seedId . ?m <urn:x:id> ?mId ; <urn:x:label> ?mLabel .\n"
      "# {{projection}}\n{{filters}} }"};
  std::vector<Record> r;
  auto add = [&r](std::string name, SparqlQuery q, std::vector<std::string> values, std::vector<std::string> literals) {
    r.push_back({"sparql", std::move(name), std::move(q.text), std::move(q.params), {}, std::move(values),
                 std::move(literals)});
  };
  // The hostile columns appear both in the projection and in the predicate; each value is expected
  // twice.
  add("nodes_hostile", sparql_node_page(config, load(v, columns, equalities(columns, v)), 0, 10), times(v, 2), {});
  add("nodes_plain", sparql_node_page(config, load(), 10, 10), {}, {});
  add("nodes_empty_labels", sparql_node_page(config, load(kEmptyList, kEmptyList), 0, 10), {}, {});
  add("nodes_every_form", sparql_node_page(config, load(std::nullopt, Names{{"a"}}, every_form("a")), 0, 1), {},
      kFormLiterals);
  // NaN and both infinities, each compared with a different column: _id, _label and a.
  Expr special = or_expr(eq(col("_id"), lit(ScalarValue::floating(std::numeric_limits<double>::quiet_NaN()))),
                         or_expr(lt(col("_label"), lit(ScalarValue::floating(-std::numeric_limits<double>::infinity()))),
                                 gt(col("a"), lit(ScalarValue::floating(std::numeric_limits<double>::infinity())))));
  add("nodes_special_floats", sparql_node_page(config, load(std::nullopt, std::nullopt, std::move(special)), 0, 1), {},
      {});
  // A comparison between two columns is added to the hostile equalities; the record expects "out"
  // twice as a plain literal.
  add("edges_hostile",
      sparql_edge_page(config, load(v, columns, and_expr(equalities(columns, v), eq(col("_direction"), col("_type")))), 0,
                       10),
      times(v, 2), {"out", "out"});
  add("edges_plain", sparql_edge_page(config, load(kEmptyList), 0, 10), {}, {"out"});
  for (Direction d : {Direction::Out, Direction::In, Direction::Both}) {
    add(fmt::format("expand_hostile_{}", direction_name(d)),
        sparql_expand(config, expand_request(v, EdgeTypeSpec::multiple(v), 3, d, equalities(columns, v))), times(v, 3),
        {});
  }
  add("expand_single", sparql_expand(config, expand_request({"s"}, EdgeTypeSpec::single("T"), 1, Direction::None)), {},
      {"s", "T"});
  return r;
}

// The three builders give 9, 10 and 11 records, 30 in all. Without VORMID_QUERY_CORPUS the test
// ends after building them.
TEST(QueryCorpus, EveryBuilderCaseBuilds) {
  std::vector<Record> all = cypher_records();
  for (auto* more : {&aql_records, &sparql_records}) {
    for (Record& rec : (*more)()) all.push_back(std::move(rec));
  }
  EXPECT_GT(all.size(), 20u);
  const char* path = std::getenv("VORMID_QUERY_CORPUS");
  if (path == nullptr) return;
  // Binary mode writes each "\n" as it is, whatever the platform's line endings.
  std::ofstream out(path, std::ios::binary);
  out << "[\n";
  for (std::size_t i = 0; i < all.size(); ++i) out << (i ? ",\n" : "") << json_record(all[i]);
  out << "\n]\n";
  // Fails when any write to the file failed, naming the path.
  ASSERT_TRUE(out.good()) << path;
}

}  // namespace
}  // namespace vormid::ctest
