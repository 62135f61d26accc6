#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/schema/schema.hpp"
#include "schema_test_util.hpp"

namespace vormid {
namespace {

using namespace schema_test;

TEST(SchemaResolve, InheritanceWithOverridesAndDefaults) {
  Schema schema;
  declare(schema, "Base",
          {FieldDef("id", str(), std::nullopt, /*unique=*/true), FieldDef("age", int_t()),
           FieldDef("tag", opt(str()), GFValue::string("t"))});
  declare(schema, "Person",
          {FieldDef("name", str()),
           FieldDef("age", int_t(), GFValue::integer(0), false, /*index=*/true)},
          "Base");
  declare(schema, "Employee",
          {FieldDef("salary", opt(GFType::floating())),
           FieldDef("id", str(), std::nullopt, false, /*index=*/true), FieldDef("tag", opt(str()))},
          "Person");

  // Overriding fields keep the place of the field they override; new ones follow.
  std::vector<FieldDef> expected = {
      FieldDef("id", str(), std::nullopt, /*unique=*/true, /*index=*/true),
      FieldDef("age", int_t(), GFValue::integer(0), false, true),
      FieldDef("tag", opt(str()), GFValue::string("t")),  // the inherited default stays
      FieldDef("name", str()),
      FieldDef("salary", opt(GFType::floating())),
  };
  EXPECT_EQ(schema.resolved_fields("Employee"), expected);

  NodeSchema resolved = schema.resolved_node_schema("Employee");
  EXPECT_EQ(resolved.name, "Employee");
  EXPECT_FALSE(resolved.extends.has_value());
  EXPECT_EQ(resolved.fields, expected);

  // The declaration itself is untouched: own fields only, parent kept.
  const NodeSchema* declared = schema.node_schema("Employee");
  ASSERT_NE(declared, nullptr);
  EXPECT_EQ(declared->fields.size(), 3u);
  EXPECT_EQ(declared->extends, "Person");
  EXPECT_EQ(schema.node_schema("Nobody"), nullptr);
  EXPECT_EQ(schema.edge_schema("Person"), nullptr);

  // Required: neither Optional nor defaulted.
  EXPECT_TRUE(expected[0].is_required());
  EXPECT_FALSE(expected[1].is_required());
  EXPECT_FALSE(expected[4].is_required());
}

TEST(SchemaResolve, OverrideInsideOneLabelMerges) {
  Schema schema;
  declare(schema, "A",
          {FieldDef("x", int_t(), std::nullopt, true), FieldDef("y", str()),
           FieldDef("x", int_t(), GFValue::integer(5))});
  std::vector<FieldDef> expected = {FieldDef("x", int_t(), GFValue::integer(5), true),
                                    FieldDef("y", str())};
  EXPECT_EQ(schema.resolved_fields("A"), expected);
}

TEST(SchemaResolve, Failures) {
  Schema schema;
  declare(schema, "A", {}, "B");
  declare(schema, "B", {}, "A");
  declare(schema, "C", {}, "A");  // leads into the cycle
  declare(schema, "Self", {}, "Self");
  declare(schema, "Orphan", {FieldDef("x", int_t())}, "Missing");
  declare(schema, "Base", {FieldDef("age", int_t())});
  declare(schema, "Retyped", {FieldDef("age", opt(int_t()))}, "Base");
  declare(schema, "BadType", {FieldDef("ok", str()), FieldDef("xs", GFType::list(opt(int_t())))});
  declare(schema, "BadDefault", {FieldDef("age", int_t(), GFValue::floating(1.5))});
  declare(schema, "NullDefault", {FieldDef("age", int_t(), GFValue::null())});
  // A parent's broken field is reported when resolving the child.
  declare(schema, "ChildOfBad", {FieldDef("z", str())}, "BadDefault");
  // The root's fields are laid down before the child's: the child's bad default is
  // not reached when the parent fails.
  declare(schema, "Both", {FieldDef("q", int_t(), GFValue::string("no"))}, "BadType");

  struct Case {
    const char* label;
    ErrorKind kind;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"A", ErrorKind::CircularInheritance, "circular inheritance detected: A -> B -> A"},
      {"B", ErrorKind::CircularInheritance, "circular inheritance detected: B -> A -> B"},
      {"C", ErrorKind::CircularInheritance, "circular inheritance detected: A -> B -> A"},
      {"Self", ErrorKind::CircularInheritance, "circular inheritance detected: Self -> Self"},
      {"Orphan", ErrorKind::SchemaMismatch,
       "schema mismatch: node label Missing is not declared in schema"},
      {"Nobody", ErrorKind::SchemaMismatch,
       "schema mismatch: node label Nobody is not declared in schema"},
      {"Retyped", ErrorKind::SchemaMismatch,
       "schema mismatch: node label Retyped cannot override field age from Int to Optional(Int)"},
      {"BadType", ErrorKind::SchemaMismatch, "schema mismatch: List(Optional(T)) is not supported"},
      {"BadDefault", ErrorKind::TypeMismatch,
       "type mismatch: default for field age does not match declared type Int"},
      {"NullDefault", ErrorKind::TypeMismatch,
       "type mismatch: default for field age does not match declared type Int"},
      {"ChildOfBad", ErrorKind::TypeMismatch,
       "type mismatch: default for field age does not match declared type Int"},
      {"Both", ErrorKind::SchemaMismatch, "schema mismatch: List(Optional(T)) is not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GFError e = thrown([&] { schema.resolved_fields(c.label); });
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.text(), c.text);
  }
  EXPECT_EQ(thrown([&] { schema.resolved_node_schema("A"); }).fields(),
            std::vector<std::string>{"A -> B -> A"});
}

TEST(SchemaResolve, WorkingStateIsRestoredOnSuccess) {
  Schema schema;
  declare(schema, "P", {FieldDef("a", int_t())});
  declare(schema, "Q", {FieldDef("b", int_t())}, "P");
  auto visited = new_with_own_keys<Schema::LabelSet>();
  visited.insert("Outer");
  std::vector<std::string> path = {"Outer"};
  auto fields = schema.resolve_node_fields("Q", visited, path);
  EXPECT_EQ(fields.size(), 2u);
  EXPECT_EQ(path, std::vector<std::string>{"Outer"});
  EXPECT_EQ(visited.size(), 1u);
  EXPECT_TRUE(visited.contains("Outer"));

  // A label already being resolved further out closes a cycle through the given path.
  declare(schema, "R", {}, "Outer");
  declare(schema, "Outer", {}, "R");
  EXPECT_EQ(thrown([&] { schema.resolve_node_fields("R", visited, path); }).text(),
            "circular inheritance detected: Outer -> R -> Outer");
}

TEST(SchemaResolve, LongChainCostsNoStack) {
  Schema schema;
  const int n = 100000;
  auto label = [](int k) { return fmt::format("L{}", k); };
  declare(schema, "L0", {FieldDef("f0", int_t())});
  for (int k = 1; k < n; ++k) {
    declare(schema, label(k), {FieldDef(fmt::format("f{}", k % 10), int_t())}, label(k - 1));
  }
  auto fields = schema.resolved_fields(label(n - 1));
  ASSERT_EQ(fields.size(), 10u);
  EXPECT_EQ(fields[0].name, "f0");
  EXPECT_EQ(fields[9].name, "f9");

  // Closing the chain into one long cycle names every label once, then the first again.
  declare(schema, "L0", {}, label(n - 1));
  GFError e = thrown([&] { schema.resolved_fields("L5"); });
  EXPECT_EQ(e.kind(), ErrorKind::CircularInheritance);
  EXPECT_EQ(e.text().substr(0, 39), "circular inheritance detected: L5 -> L4");
  EXPECT_TRUE(e.text().ends_with(" -> L6 -> L5"));
}

TEST(SchemaResolve, CopiesAreDeepAndKeepTheirKeys) {
  Schema schema;
  declare(schema, "Person", {FieldDef("name", str())});
  schema.edge_schemas.emplace("KNOWS", EdgeSchema{"KNOWS", {FieldDef("since", int_t())}});
  schema.namespaces.emplace("ex", "http://example.org/");

  Schema copy = schema;
  EXPECT_EQ(copy, schema);
  EXPECT_EQ(copy.debug(), schema.debug());
  EXPECT_TRUE(copy.node_schemas.hash_function() == schema.node_schemas.hash_function());

  copy.node_schemas.at("Person").fields.push_back(FieldDef("age", int_t()));
  copy.edge_schemas.erase("KNOWS");
  copy.namespaces["ex"] = "changed";
  EXPECT_NE(copy, schema);
  EXPECT_EQ(schema.node_schemas.at("Person").fields.size(), 1u);
  EXPECT_EQ(schema.edge_schemas.size(), 1u);
  EXPECT_EQ(schema.namespaces.at("ex"), "http://example.org/");

  // Every map of every schema draws keys of its own.
  Schema other;
  EXPECT_FALSE(other.node_schemas.hash_function() == schema.node_schemas.hash_function());
  EXPECT_FALSE(schema.edge_schemas.hash_function() == schema.node_schemas.hash_function());
  EXPECT_FALSE(schema.namespaces.hash_function() == schema.edge_schemas.hash_function());
}

TEST(SchemaResolve, DebugText) {
  Schema schema;
  declare(schema, "B", {FieldDef("x", GFType::list(int_t()), GFValue::list({}), true)}, "A");
  declare(schema, "A", {});
  schema.edge_schemas.emplace("E", EdgeSchema{"E", {}});
  schema.namespaces.emplace("n", "v");
  EXPECT_EQ(schema.debug(),
            R"(Schema { node_schemas: {"A": NodeSchema { name: "A", fields: [], extends: None }, )"
            R"("B": NodeSchema { name: "B", fields: [FieldDef { name: "x", ty: List(Int), )"
            R"(default: Some(List([])), unique: true, index: false }], extends: Some("A") }}, )"
            R"(edge_schemas: {"E": EdgeSchema { name: "E", fields: [] }}, )"
            R"(namespaces: {"n": "v"} })");
}

}  // namespace
}  // namespace vormid
