#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <arrow/api.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/schema/schema.hpp"
#include "schema_test_util.hpp"

namespace vormid {
namespace {

using namespace schema_test;
using Column = std::pair<std::string, std::shared_ptr<arrow::Array>>;
using Cells = std::vector<std::optional<std::string>>;
using Ints = std::vector<std::optional<std::int64_t>>;

template <class T>
T done(arrow::Result<T> r) {
  EXPECT_TRUE(r.ok()) << r.status().message();
  return std::move(r).ValueUnsafe();
}

std::shared_ptr<arrow::Array> utf8(const Cells& cells) {
  arrow::StringBuilder b;
  for (const auto& c : cells) EXPECT_TRUE((c ? b.Append(*c) : b.AppendNull()).ok());
  return done(b.Finish());
}

std::shared_ptr<arrow::Array> int64(const Ints& cells) {
  arrow::Int64Builder b;
  for (const auto& c : cells) EXPECT_TRUE((c ? b.Append(*c) : b.AppendNull()).ok());
  return done(b.Finish());
}

std::shared_ptr<arrow::Array> float64(const std::vector<std::optional<double>>& cells) {
  arrow::DoubleBuilder b;
  for (const auto& c : cells) EXPECT_TRUE((c ? b.Append(*c) : b.AppendNull()).ok());
  return done(b.Finish());
}

std::shared_ptr<arrow::Array> labels(const std::vector<std::vector<std::string>>& rows) {
  auto values = std::make_shared<arrow::StringBuilder>();
  arrow::ListBuilder b(arrow::default_memory_pool(), values);
  for (const auto& row : rows) {
    EXPECT_TRUE(b.Append().ok());
    for (const auto& l : row) EXPECT_TRUE(values->Append(l).ok());
  }
  return done(b.Finish());
}

// Nulls of the given type, `n` rows.
std::shared_ptr<arrow::Array> nulls(const std::shared_ptr<arrow::DataType>& type, int64_t n) {
  return done(arrow::MakeArrayOfNull(type, n));
}

std::shared_ptr<arrow::RecordBatch> batch(std::vector<Column> columns) {
  arrow::FieldVector fields;
  arrow::ArrayVector arrays;
  for (auto& [name, array] : columns) {
    fields.push_back(arrow::field(name, array->type()));
    arrays.push_back(array);
  }
  const int64_t rows = arrays.empty() ? 0 : arrays[0]->length();
  return arrow::RecordBatch::Make(arrow::schema(fields), rows, arrays);
}

NodeFrame node_table(Cells ids, std::vector<std::vector<std::string>> label_rows,
                     std::vector<Column> attrs = {}) {
  std::vector<Column> cols = {{"_id", utf8(ids)}, {"_label", labels(label_rows)}};
  for (auto& c : attrs) cols.push_back(std::move(c));
  return NodeFrame::from_record_batch(batch(std::move(cols)));
}

// Edges as (src, dst, type) triples, all with direction Out.
EdgeFrame edge_table(const std::vector<std::array<std::string, 3>>& rows,
                     std::vector<Column> attrs = {}) {
  Cells src, dst, type;
  arrow::Int8Builder dir;
  for (const auto& r : rows) {
    src.push_back(r[0]);
    dst.push_back(r[1]);
    type.push_back(r[2]);
    EXPECT_TRUE(dir.Append(0).ok());
  }
  std::vector<Column> cols = {{"_src", utf8(src)},
                              {"_dst", utf8(dst)},
                              {"_type", utf8(type)},
                              {"_direction", done(dir.Finish())}};
  for (auto& c : attrs) cols.push_back(std::move(c));
  return EdgeFrame::from_record_batch(batch(std::move(cols)));
}

EdgeFrame no_edges() { return edge_table({}); }

std::vector<std::string> texts(const std::vector<SchemaValidationError>& errors) {
  std::vector<std::string> out;
  for (const auto& e : errors) out.push_back(e.text());
  return out;
}

std::vector<std::string> validate(const Schema& schema, NodeFrame nodes, EdgeFrame edges) {
  return texts(schema.validate_graph(GraphFrame::create(std::move(nodes), std::move(edges))));
}

TEST(SchemaValidate, NodeViolationsInRowOrder) {
  Schema schema;
  declare(schema, "Person",
          {FieldDef("name", str()), FieldDef("age", int_t()), unique("email", opt(str())),
           FieldDef("nick", opt(str())), FieldDef("score", int_t(), GFValue::integer(0)),
           FieldDef("city", str())});
  declare(schema, "Empty", {});
  NodeFrame nodes = node_table(
      {"p1", "p2", "p3", "p4", "p5", "e1"},
      {{"Person", "Robot"}, {"Person"}, {"Person"}, {"Person", "Person"}, {"Person"}, {"Empty"}},
      {{"name", utf8({"a", std::nullopt, "c", "d", "e", std::nullopt})},
       {"age", int64({1, 2, std::nullopt, 4, 5, std::nullopt})},
       {"email", utf8({"x", "y", "x", "z", "x", std::nullopt})}});

  // No nick or score column: both are optional. No city column: required, so every
  // Person row reports it. A label listed twice is checked twice, and its own value
  // then repeats.
  const std::vector<std::string> expected = {
      "node p1:Person is missing required field city",
      "node p1 uses undefined label Robot",
      "node p2:Person is missing required field name",
      "node p2:Person is missing required field city",
      "node p3:Person is missing required field age",
      "node label Person violates unique field email=x",
      "node p3:Person is missing required field city",
      "node p4:Person is missing required field city",
      "node label Person violates unique field email=z",
      "node p4:Person is missing required field city",
      "node label Person violates unique field email=x",
      "node p5:Person is missing required field city",
  };
  EXPECT_EQ(validate(schema, nodes, no_edges()), expected);

  auto errors = schema.validate_graph(GraphFrame::create(nodes, no_edges()));
  ASSERT_EQ(errors.size(), expected.size());
  EXPECT_EQ(errors[1], SchemaValidationError::undefined_node_label("p1", "Robot"));
  EXPECT_EQ(errors[5], SchemaValidationError::unique_violation("node label Person", "email", "x"));
}

TEST(SchemaValidate, ColumnOfAnotherTypeIsReportedPerRowAndSkipsCellChecks) {
  struct Case {
    const char* what;
    GFType field_type;
    std::shared_ptr<arrow::Array> column;  // three rows
    const char* expected;                  // the message's tail after "field f "
  };
  auto item = [](std::shared_ptr<arrow::DataType> t, std::string name = "item") {
    return arrow::list(arrow::field(std::move(name), std::move(t)));
  };
  const std::vector<Case> cases = {
      {"float for int", int_t(), float64({1.0, std::nullopt, 1.0}), "expected Int64, got Float64"},
      {"int for any", GFType::any(), int64({1, 2, 3}), "expected Utf8, got Int64"},
      {"optional compares its inner type", opt(int_t()), utf8({"a", "b", "c"}),
       "expected Int64, got Utf8"},
      {"timestamp with zone", GFType::datetime(),
       nulls(arrow::timestamp(arrow::TimeUnit::MICRO, "UTC"), 3),
       "expected Timestamp(Microsecond, None), got Timestamp(Microsecond, Some(\"UTC\"))"},
      {"list child named otherwise", GFType::list(int_t()),
       nulls(item(arrow::int64(), "element"), 3),
       "expected List(Int64), got List(element: Int64)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Schema schema;
    FieldDef field("f", c.field_type);
    field.unique = true;  // repeated values and nulls would report if cells were read
    declare(schema, "T", {field});
    NodeFrame nodes = node_table({"a", "b", "c"}, {{"T"}, {"U"}, {"T"}}, {{"f", c.column}});
    const std::string mismatch = std::string("node label T field f ") + c.expected;
    EXPECT_EQ(validate(schema, nodes, no_edges()),
              (std::vector<std::string>{mismatch, "node b uses undefined label U", mismatch}));
  }

}

TEST(SchemaValidate, MatchingColumnsPassAndFirstColumnOfANameCounts) {
  Schema schema;
  declare(schema, "T",
          {FieldDef("s", str()), FieldDef("i", int_t()), FieldDef("d", GFType::datetime()),
           FieldDef("l", GFType::list(str())), FieldDef("o", opt(GFType::floating())),
           FieldDef("a", GFType::any())});
  // Tables made from outside data refuse a repeated column name; a table the system
  // derives without checks could still hold one.
  NodeFrame nodes = NodeFrame::from_valid_batch(batch(
      {{"_id", utf8({"a", "b"})},
       {"_label", labels({{"T"}, {"T"}})},
       {"s", utf8({"x", "y"})},
       {"i", int64({1, 2})},
       {"d", done(arrow::MakeArrayFromScalar(
                 arrow::TimestampScalar(5, arrow::TimeUnit::MICRO), 2))},
       {"l", labels({{"p"}, {}})},
       {"o", float64({std::nullopt, 1.5})},
       {"a", utf8({"q", "q"})},
       {"i", utf8({"shadowed", "by the first i"})}}));
  EXPECT_TRUE(validate(schema, nodes, no_edges()).empty());
}

TEST(SchemaValidate, UniqueValuesAreComparedWithinOneLabel) {
  Schema schema;
  declare(schema, "Base", {unique("code", opt(int_t()))});
  declare(schema, "Child", {}, "Base");
  NodeFrame nodes =
      node_table({"n1", "n2", "n3", "n4"}, {{"Base"}, {"Child"}, {"Child", "Base"}, {"Base"}},
                 {{"code", int64({7, 7, 7, std::nullopt})}});
  EXPECT_EQ(validate(schema, nodes, no_edges()),
            (std::vector<std::string>{"node label Child violates unique field code=7",
                                      "node label Base violates unique field code=7"}));
}

TEST(SchemaValidate, UniqueNumbersAndBooleansRepeatByTheirText) {
  Schema schema;
  declare(schema, "T",
          {unique("i", opt(int_t())), unique("f", opt(GFType::floating())),
           unique("b", opt(GFType::boolean()))});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  arrow::BooleanBuilder bools;
  for (auto v : std::vector<std::optional<bool>>{true, std::nullopt, false, true, false, true}) {
    EXPECT_TRUE((v ? bools.Append(*v) : bools.AppendNull()).ok());
  }
  // Every NaN has the text "NaN", whatever its sign and payload; 0.0 and -0.0 do not
  // share a text, nor do the smallest negative value and its neighbour.
  NodeFrame nodes = node_table(
      {"a", "b", "c", "d", "e", "f"}, {{"T"}, {"T"}, {"T"}, {"T"}, {"T"}, {"T"}},
      {{"i", int64({-1, std::nullopt, INT64_MIN, -1, INT64_MIN + 1, -1})},
       {"f", float64({0.0, nan, -0.0, -std::numeric_limits<double>::signaling_NaN(), std::nullopt,
                      2.5})},
       {"b", done(bools.Finish())}});
  EXPECT_EQ(validate(schema, nodes, no_edges()),
            (std::vector<std::string>{
                "node label T violates unique field i=-1",
                "node label T violates unique field f=NaN",
                "node label T violates unique field b=true",
                "node label T violates unique field b=false",
                "node label T violates unique field i=-1",
                "node label T violates unique field b=true",
            }));
  EdgeFrame edges = edge_table({{"a", "b", "E"}, {"b", "c", "E"}, {"c", "a", "E"}},
                               {{"w", float64({1e16, -0.0, 1e16})}});
  Schema edge_schema;
  declare_edge(edge_schema, "E", {unique("w", GFType::floating())});
  EXPECT_EQ(validate(edge_schema, nodes, edges),
            std::vector<std::string>{"edge type E violates unique field w=1e16"});
}

TEST(SchemaValidate, UnresolvableLabelsComeFirstSortedAndCountAsUndeclared) {
  Schema schema;
  declare(schema, "B", {}, "A");
  declare(schema, "A", {}, "B");
  declare(schema, "Ok", {FieldDef("x", int_t())});
  declare(schema, "Bad", {FieldDef("x", int_t(), GFValue::string("no"))}, "Ok");
  NodeFrame nodes = node_table({"n1", "n2"}, {{"Ok", "A"}, {"Bad"}}, {{"x", int64({1, 2})}});
  EXPECT_EQ(
      validate(schema, nodes, no_edges()),
      (std::vector<std::string>{
          "node label A field <schema> expected resolved schema, got circular inheritance "
          "detected: A -> B -> A",
          "node label B field <schema> expected resolved schema, got circular inheritance "
          "detected: B -> A -> B",
          "node label Bad field <schema> expected resolved schema, got type mismatch: default for "
          "field x does not match declared type Int",
          "node n1 uses undefined label A",
          "node n2 uses undefined label Bad",
      }));
  // The records, not just their texts, are those the failures make.
  const std::vector<SchemaValidationError> errors =
      schema.validate_graph(GraphFrame::create(nodes, no_edges()));
  ASSERT_EQ(errors.size(), 5u);
  EXPECT_EQ(errors[0], SchemaValidationError::node_field_type_mismatch(
                           "A", "<schema>", "resolved schema",
                           "circular inheritance detected: A -> B -> A"));
  EXPECT_EQ(errors[1].debug(),
            R"(NodeFieldTypeMismatch { label: "B", field: "<schema>", expected: "resolved )"
            R"(schema", actual: "circular inheritance detected: B -> A -> B" })");
  EXPECT_EQ(errors[2], SchemaValidationError::node_field_type_mismatch(
                           "Bad", "<schema>", "resolved schema",
                           "type mismatch: default for field x does not match declared type Int"));
  // The records read the same once the schema and the graph are gone.
  try {
    GraphFrame::new_with_schema(nodes, no_edges(), std::make_shared<const Schema>(schema), true);
    FAIL() << "expected SchemaValidation";
  } catch (const GFError& e) {
    EXPECT_EQ(e.errors(), errors);
  }
}

// Many labels failing with long texts: each of the n labels of a cycle reports the
// whole cycle from itself, and every label of a chain climbing to an undeclared label
// repeats that label's name. Made for each label, those texts would cost n * n; this
// finishes at once, and the entries read as they always did.
TEST(SchemaValidate, ManyLabelsFailingWithLongTexts) {
  const int n = 100000;
  auto label = [](int k) { return fmt::format("L{}", k); };
  auto unresolved = [](std::string l, std::string actual) {
    return SchemaValidationError::node_field_type_mismatch(std::move(l), "<schema>",
                                                           "resolved schema", std::move(actual));
  };
  const NodeFrame nodes = node_table({"a"}, {{"X"}});

  Schema cycle;
  for (int k = 0; k < n; ++k) declare(cycle, label(k), {}, label((k + 1) % n));
  auto cycle_from = [&](int k) {
    std::string path = "circular inheritance detected: ";
    for (int j = 0; j < n; ++j) path += label((k + j) % n) + " -> ";
    return path + label(k);
  };
  std::vector<SchemaValidationError> errors =
      cycle.validate_graph(GraphFrame::create(nodes, no_edges()));
  ASSERT_EQ(errors.size(), static_cast<std::size_t>(n) + 1);
  // Sorted by label: L0, L1, L10, L100, L1000, L10000, L10001, ..., L99999.
  for (auto [at, k] : {std::pair{0, 0}, {1, 1}, {5, 10000}, {n - 1, n - 1}}) {
    EXPECT_EQ(errors[at], unresolved(label(k), cycle_from(k))) << "label " << k;
  }
  EXPECT_EQ(errors[n], SchemaValidationError::undefined_node_label("a", "X"));
  const std::string message = GFError::schema_validation(std::move(errors)).text();
  EXPECT_TRUE(message.starts_with(
      "schema validation failed with 100001 error(s):\n  [ 1] node label L0 field <schema> "
      "expected resolved schema, got circular inheritance detected: L0 -> L1 -> L2 -> "));
  EXPECT_TRUE(message.ends_with(" -> L10004\n  ... and 99991 more"));

  const std::string missing(n, 'M');
  Schema chain;
  for (int k = 0; k < n; ++k) declare(chain, label(k), {}, k + 1 < n ? label(k + 1) : missing);
  errors = chain.validate_graph(GraphFrame::create(nodes, no_edges()));
  ASSERT_EQ(errors.size(), static_cast<std::size_t>(n) + 1);
  const std::string not_declared =
      fmt::format("schema mismatch: node label {} is not declared in schema", missing);
  for (auto [at, k] : {std::pair{0, 0}, {5, 10000}, {n - 1, n - 1}}) {
    EXPECT_EQ(errors[at], unresolved(label(k), not_declared)) << "label " << k;
  }
}

// Shapes that validating label by label makes quadratic: every label of a long chain
// carried by a node, a cycle beside them, and a label whose field list is as long as
// the chain against a table as wide. They finish at once.
TEST(SchemaValidate, LongChainsAndWideLabels) {
  const int n = 50000;
  auto label = [](int k) { return fmt::format("L{}", k); };
  Schema schema;
  for (int k = 0; k + 1 < n; ++k) declare(schema, label(k), {}, label(k + 1));
  // u is unique within a label: each node carries a label of its own, so its repeated
  // value collides with nothing.
  declare(schema, label(n - 1), {FieldDef("x", int_t()), unique("u", opt(int_t()))});
  declare(schema, "C0", {}, "C1");
  declare(schema, "C1", {}, "C0");
  Cells ids;
  std::vector<std::vector<std::string>> rows;
  Ints x, u;
  for (int k = 0; k < n; ++k) {
    ids.push_back(fmt::format("n{}", k));
    rows.push_back({label(k)});
    x.push_back(k == 7 ? std::nullopt : std::optional<std::int64_t>(k));
    u.push_back(k == 9 ? 3 : k);
  }
  EXPECT_EQ(validate(schema, node_table(ids, rows, {{"x", int64(x)}, {"u", int64(u)}}), no_edges()),
            (std::vector<std::string>{
                "node label C0 field <schema> expected resolved schema, got circular "
                "inheritance detected: C0 -> C1 -> C0",
                "node label C1 field <schema> expected resolved schema, got circular "
                "inheritance detected: C1 -> C0 -> C1",
                "node n7:L7 is missing required field x",
            }));

  // One label inheriting a field from each of n labels, over a table with a column
  // for each: every field finds its column by name.
  Schema wide;
  std::vector<Column> columns = {{"_id", utf8({"a"})}, {"_label", labels({{label(0)}})}};
  for (int k = 0; k < n; ++k) {
    declare(wide, label(k), {FieldDef(fmt::format("f{}", k), int_t())},
            k + 1 < n ? std::optional(label(k + 1)) : std::nullopt);
    columns.emplace_back(fmt::format("f{}", k), int64({k == 5 ? std::nullopt : Ints::value_type(k)}));
  }
  // A second f3: the first one counts. Only a table the system derives without checks
  // can hold one; tables from outside data refuse it.
  columns.emplace_back("f3", int64({std::nullopt}));
  EXPECT_EQ(validate(wide, NodeFrame::from_valid_batch(batch(std::move(columns))), no_edges()),
            std::vector<std::string>{"node a:L0 is missing required field f5"});
}

// Labels whose field lists are long (a chain of n labels each adding a field, every
// label carried by a node) are planned from just the fields that can report: the
// violations are those of checking every field, in the same order.
TEST(SchemaValidate, LongFieldListsOnEveryLabel) {
  const int n = 3000;
  auto label = [](int k) { return fmt::format("L{}", k); };
  Schema schema;
  for (int k = 0; k + 1 < n; ++k) {
    std::vector<FieldDef> fields = {FieldDef(fmt::format("f{}", k), opt(int_t()))};
    if (k == n / 2) fields.emplace_back("mid", int_t());
    if (k == 3) fields.emplace_back("gone", int_t(), GFValue::integer(1));  // default: optional
    declare(schema, label(k), std::move(fields), label(k + 1));
  }
  declare(schema, label(n - 1),
          {FieldDef("req", int_t()), FieldDef("gone", int_t()), unique("u", opt(int_t()))});
  Cells ids;
  std::vector<std::vector<std::string>> rows;
  Ints u;
  for (int k = 0; k < n; ++k) {
    ids.push_back(fmt::format("n{}", k));
    rows.push_back({label(k)});
    u.push_back(k);
  }
  ids.push_back("again");
  rows.push_back({label(5)});
  u.push_back(5);
  std::vector<Column> columns = {
      {"u", int64(u)}, {"f3", float64(std::vector<std::optional<double>>(n + 1, 1.0))}};

  // In each row, in field order: req, gone (until L3 gives it a default), u, the f
  // fields from the root's end down, mid among them.
  std::vector<std::string> expected;
  auto row = [&](const std::string& id, int k, bool repeats_u) {
    const std::string l = label(k);
    expected.push_back(fmt::format("node {}:{} is missing required field req", id, l));
    if (k > 3) expected.push_back(fmt::format("node {}:{} is missing required field gone", id, l));
    if (repeats_u) expected.push_back(fmt::format("node label {} violates unique field u=5", l));
    if (k <= n / 2) {
      expected.push_back(fmt::format("node {}:{} is missing required field mid", id, l));
    }
    if (k <= 3) expected.push_back(fmt::format("node label {} field f3 expected Int64, got Float64", l));
  };
  for (int k = 0; k < n; ++k) row(fmt::format("n{}", k), k, false);
  row("again", 5, true);
  EXPECT_EQ(validate(schema, node_table(ids, rows, std::move(columns)), no_edges()), expected);
}

TEST(SchemaValidate, EdgeViolations) {
  Schema schema;
  declare_edge(schema, "KNOWS",
               {FieldDef("since", int_t()), unique("weight", opt(GFType::floating())),
                FieldDef("note", str(), GFValue::string("")),
                FieldDef("tags", GFType::list(str()))});
  declare_edge(schema, "BAD", {FieldDef("v", GFType::list(opt(int_t())))});
  NodeFrame nodes = node_table({"a", "b", "c"}, {{"X"}, {"X"}, {"X"}});
  EdgeFrame edges = edge_table(
      {{"a", "b", "KNOWS"},
       {"b", "c", "LIKES"},
       {"c", "a", "KNOWS"},
       {"a", "c", "KNOWS"},
       {"a", "a", "BAD"}},
      {{"since", int64({1, 2, std::nullopt, 4, 5})},
       {"weight", float64({1.5, std::nullopt, 1.5, 1.5, std::nullopt})},
       {"v", int64({0, 0, 0, 0, 0})}});
  // Node labels are not checked: no node schema is declared.
  EXPECT_EQ(validate(schema, nodes, edges),
            (std::vector<std::string>{
                "edge a -[KNOWS]-> b is missing required field tags",
                "edge b -[LIKES]-> c uses undefined edge type",
                "edge c -[KNOWS]-> a is missing required field since",
                "edge type KNOWS violates unique field weight=1.5",
                "edge c -[KNOWS]-> a is missing required field tags",
                "edge type KNOWS violates unique field weight=1.5",
                "edge a -[KNOWS]-> c is missing required field tags",
                "edge type BAD field v expected Null, got Int64",
            }));
  auto errors = schema.validate_graph(GraphFrame::create(nodes, edges));
  EXPECT_EQ(errors[1], SchemaValidationError::undefined_edge_type("b", "c", "LIKES"));
  EXPECT_EQ(errors[7],
            SchemaValidationError::edge_field_type_mismatch("BAD", "v", "Null", "Int64"));

  // Edge fields are taken as declared: a refused type stands for the Null type, which
  // a column of nulls has, and whose cells are then all missing.
  EdgeFrame null_column = edge_table({{"a", "b", "BAD"}}, {{"v", nulls(arrow::null(), 1)}});
  EXPECT_EQ(validate(schema, nodes, null_column),
            std::vector<std::string>{"edge a -[BAD]-> b is missing required field v"});
}

TEST(SchemaValidate, NodeViolationsPrecedeEdgeViolations) {
  Schema schema;
  declare(schema, "P", {FieldDef("x", int_t())});
  declare_edge(schema, "E", {});
  NodeFrame nodes = node_table({"a", "b"}, {{"Q"}, {"P"}});
  EdgeFrame edges = edge_table({{"a", "b", "F"}, {"b", "a", "E"}});
  EXPECT_EQ(validate(schema, nodes, edges),
            (std::vector<std::string>{"node a uses undefined label Q",
                                      "node b:P is missing required field x",
                                      "edge a -[F]-> b uses undefined edge type"}));

  // Only edge schemas: labels go unchecked; only node schemas: edge types do.
  Schema edges_only;
  declare_edge(edges_only, "E", {});
  EXPECT_EQ(validate(edges_only, nodes, edges),
            std::vector<std::string>{"edge a -[F]-> b uses undefined edge type"});
  Schema nodes_only;
  declare(nodes_only, "P", {});
  declare(nodes_only, "Q", {});
  EXPECT_TRUE(validate(nodes_only, nodes, edges).empty());
  Schema namespaces_only;
  namespaces_only.namespaces.emplace("ex", "http://example.org/");
  EXPECT_TRUE(validate(namespaces_only, nodes, edges).empty());
}

Cells numbered(const char* prefix, int n) {
  Cells out;
  for (int k = 0; k < n; ++k) out.push_back(fmt::format("{}{}", prefix, k));
  return out;
}

// The head of the list is kept by the same walk that makes the whole list: the same
// entries in the same order (every node violation before every edge violation, even
// one met at a later row), the same count, and so the same message from the error
// that keeps only what it shows.
TEST(SchemaValidate, FirstViolationsAreTheHeadOfTheList) {
  struct Case {
    const char* what;
    Schema schema;
    NodeFrame nodes;
    EdgeFrame edges;
    std::size_t count;
  };
  Schema p_and_e;  // P { x: Int }, E { w: Int }
  declare(p_and_e, "P", {FieldDef("x", int_t())});
  declare_edge(p_and_e, "E", {FieldDef("w", int_t())});
  Schema mixed;  // labels that do not resolve, a unique field and typed fields
  declare(mixed, "A", {}, "B");
  declare(mixed, "B", {}, "A");
  declare(mixed, "C", {}, "Gone");
  declare(mixed, "P", {FieldDef("x", int_t()), unique("u", opt(str()))});
  declare_edge(mixed, "E", {FieldDef("w", str()), unique("k", opt(int_t()))});
  const std::vector<std::vector<std::string>> six_p(6, {"P"});
  const std::vector<std::vector<std::string>> fifteen_q(15, {"Q"});

  std::vector<Case> cases;
  cases.push_back({"conforms", p_and_e,
                   node_table({"a", "b"}, {{"P"}, {"P"}}, {{"x", int64({1, 2})}}),
                   edge_table({{"a", "b", "E"}}, {{"w", int64({1})}}), 0});
  cases.push_back({"a few of each, an edge's met at an earlier row", p_and_e,
                   node_table({"a", "b", "c"}, {{"P"}, {"P"}, {"Q"}},
                              {{"x", int64({1, std::nullopt, 3})}}),
                   edge_table({{"a", "b", "F"}, {"b", "c", "E"}}, {{"w", int64({1, std::nullopt})}}),
                   4});
  cases.push_back({"exactly ten", p_and_e,
                   node_table(numbered("n", 6), six_p, {{"x", nulls(arrow::int64(), 6)}}),
                   edge_table({{"n0", "n1", "E"}, {"n1", "n2", "E"}, {"n2", "n3", "E"},
                               {"n3", "n4", "E"}},
                              {{"w", nulls(arrow::int64(), 4)}}),
                   10});
  cases.push_back({"more than ten, the first edges' shown", p_and_e,
                   node_table(numbered("n", 6), {{"Q"}, {"Q"}, {"Q"}, {"Q"}, {"P"}, {"P"}},
                              {{"x", int64({1, 1, 1, 1, 1, 1})}}),
                   edge_table({{"n4", "n5", "E"}, {"n4", "n5", "G"}, {"n4", "n5", "E"},
                               {"n4", "n5", "G"}, {"n4", "n5", "E"}, {"n4", "n5", "G"},
                               {"n4", "n5", "E"}, {"n4", "n5", "G"}, {"n4", "n5", "E"},
                               {"n4", "n5", "G"}, {"n4", "n5", "E"}, {"n4", "n5", "G"}}),
                   16});
  cases.push_back({"more than ten nodes' alone shown", p_and_e,
                   node_table(numbered("n", 15), fifteen_q),
                   edge_table({{"n0", "n1", "G"}, {"n1", "n2", "G"}, {"n2", "n3", "G"},
                               {"n3", "n4", "G"}, {"n4", "n5", "G"}}),
                   20});
  // A -> B -> A and C extending an undeclared label come first (3), then by row:
  // undeclared labels A, C, B (3), x of the wrong type on every P row (5), u repeated
  // (2); then by edge row: w of the wrong type (2), k repeated (1), H undeclared (1).
  cases.push_back({"unresolved labels, uniques and type mismatches", mixed,
                   node_table(numbered("m", 6), {{"P", "A"}, {"C"}, {"P"}, {"P"}, {"P", "B"}, {"P"}},
                              {{"x", float64({1, 2, 3, 4, 5, 6})},
                               {"u", utf8({"a", "a", std::nullopt, "a", "b", "b"})}}),
                   edge_table({{"m0", "m1", "E"}, {"m1", "m2", "E"}, {"m2", "m3", "H"}},
                              {{"w", int64({1, 2, 3})}, {"k", int64({7, 7, 7})}}),
                   17});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GraphFrame graph = GraphFrame::create(c.nodes, c.edges);
    const std::vector<SchemaValidationError> all = c.schema.validate_graph(graph);
    ASSERT_EQ(all.size(), c.count);
    auto head = [&](std::size_t k) {
      return std::vector<SchemaValidationError>(all.begin(),
                                                all.begin() + std::min(k, all.size()));
    };
    for (std::size_t keep : {std::size_t{0}, std::size_t{3}, kSchemaValidationShown, SIZE_MAX}) {
      const Schema::FirstViolations first = c.schema.first_violations(graph, keep);
      EXPECT_EQ(first.first, head(keep)) << "keep " << keep;
      EXPECT_EQ(first.count, c.count) << "keep " << keep;
    }

    auto build = [&] {
      return GraphFrame::new_with_schema(c.nodes, c.edges,
                                         std::make_shared<const Schema>(c.schema), true);
    };
    if (c.count == 0) {
      EXPECT_NO_THROW(build());
      continue;
    }
    const GFError e = thrown(build);
    EXPECT_EQ(e.text(), GFError::schema_validation(all).text());
    EXPECT_EQ(e.errors(), head(kSchemaValidationShown));
    EXPECT_EQ(e.error_count(), c.count);
  }
}

TEST(SchemaValidate, NewWithSchema) {
  auto schema = std::make_shared<Schema>();
  declare(*schema, "P", {FieldDef("x", int_t())});
  std::vector<std::vector<std::string>> label_rows(12, std::vector<std::string>{"P"});
  Cells ids;
  for (int k = 1; k <= 12; ++k) ids.push_back(fmt::format("n{}", k));
  NodeFrame nodes = node_table(ids, label_rows);
  EdgeFrame edges = edge_table({{"n1", "n2", "E"}});

  // Validation off: the schema is kept, the violations are not looked for.
  GraphFrame kept = GraphFrame::new_with_schema(nodes, edges, schema, false);
  EXPECT_EQ(kept.schema(), schema);

  // Without a schema nothing is checked, validation flag or not.
  GraphFrame bare = GraphFrame::new_with_schema(nodes, edges, nullptr, true);
  EXPECT_EQ(bare.schema(), nullptr);

  try {
    GraphFrame::new_with_schema(nodes, edges, schema, true);
    FAIL() << "expected SchemaValidation";
  } catch (const GFError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::SchemaValidation);
    // The error holds the violations its message shows and counts the others.
    ASSERT_EQ(e.errors().size(), 10u);
    EXPECT_EQ(e.errors()[9].text(), "node n10:P is missing required field x");
    EXPECT_EQ(e.error_count(), 12u);
    EXPECT_EQ(e.text(),
              "schema validation failed with 12 error(s):\n"
              "  [ 1] node n1:P is missing required field x\n"
              "  [ 2] node n2:P is missing required field x\n"
              "  [ 3] node n3:P is missing required field x\n"
              "  [ 4] node n4:P is missing required field x\n"
              "  [ 5] node n5:P is missing required field x\n"
              "  [ 6] node n6:P is missing required field x\n"
              "  [ 7] node n7:P is missing required field x\n"
              "  [ 8] node n8:P is missing required field x\n"
              "  [ 9] node n9:P is missing required field x\n"
              "  [10] node n10:P is missing required field x\n"
              "  ... and 2 more");
  }

  // A dangling edge is reported instead of the schema violations.
  try {
    GraphFrame::new_with_schema(nodes, edge_table({{"n1", "zz", "E"}}), schema, true);
    FAIL() << "expected DanglingEdge";
  } catch (const GFError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::DanglingEdge);
    EXPECT_EQ(e.text(), "dangling edge: n1 -> zz");
  }

  // A conforming graph comes back with its schema.
  GraphFrame ok = GraphFrame::new_with_schema(
      node_table({"a"}, {{"P"}}, {{"x", int64({1})}}), no_edges(), schema, true);
  EXPECT_EQ(ok.schema(), schema);
}

}  // namespace
}  // namespace vormid
