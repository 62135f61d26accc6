#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/schema/resolution.hpp"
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

// The fields LabelResolution gives for `label`, as values.
std::vector<FieldDef> fields_of(const LabelResolution& all, std::string_view label) {
  std::vector<FieldDef> out;
  for (const FieldDef* f : all.fields(label)) out.push_back(*f);
  return out;
}

// The whole-schema resolution answers, label by label, what the single walk answers:
// the same fields in the same order (merged defaults and flags included), or the same
// error. Small random schemas reach every path: chains, overrides that merge or change
// a type, refused types and defaults, undeclared parents, cycles and chains into them.
TEST(SchemaResolve, WholeSchemaAgreesWithTheSingleWalk) {
  std::mt19937 rng(20240611);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  // Mostly one type and fitting defaults, so that overrides often keep the type and
  // merge; now and then a refused type, another type or a default that does not fit.
  auto type = [&] {
    const std::size_t roll = pick(100);
    return roll < 85   ? int_t()
           : roll < 92 ? opt(int_t())
           : roll < 97 ? str()
                       : GFType::list(opt(int_t()));  // refused
  };
  auto default_value = [&]() -> std::optional<GFValue> {
    const std::size_t roll = pick(100);
    if (roll < 75) return std::nullopt;
    if (roll < 95) return GFValue::integer(static_cast<std::int64_t>(roll));
    return roll < 98 ? GFValue::string("s") : GFValue::null();
  };
  const std::vector<std::string> names = {"a", "b", "c"};
  auto label = [](std::size_t k) { return fmt::format("L{}", k); };

  int resolving = 0, overrides = 0, cycles = 0, field_errors = 0, undeclared = 0;
  for (int round = 0; round < 4000; ++round) {
    Schema schema;
    const std::size_t count = 1 + pick(8);
    for (std::size_t k = 0; k < count; ++k) {
      std::vector<FieldDef> fields;
      for (std::size_t f = pick(4); f > 0; --f) {
        fields.emplace_back(names[pick(names.size())], type(), default_value(), pick(3) == 0,
                            pick(3) == 0);
      }
      // Mostly a label further on (no cycle), sometimes any label, a missing one, none.
      std::optional<std::string> extends;
      const std::size_t roll = pick(20);
      if (roll == 0) {
        extends = "Missing";
      } else if (roll <= 2) {
        extends = label(pick(count));
      } else if (roll >= 6 && k + 1 < count) {
        extends = label(k + 1 + pick(count - k - 1));
      }
      declare(schema, label(k), std::move(fields), extends);
    }

    LabelResolution all(schema);
    bool every = true;
    std::vector<std::string> asked;
    for (std::size_t k = 0; k < count; ++k) asked.push_back(label(k));
    std::shuffle(asked.begin(), asked.end(), rng);
    asked.push_back("Missing");
    for (const std::string& l : asked) {
      SCOPED_TRACE(fmt::format("round {} label {}\n{}", round, l, schema.debug()));
      std::optional<GFError> expected_error;
      std::vector<FieldDef> expected;
      try {
        expected = schema.resolved_fields(l);
      } catch (const GFError& e) {
        expected_error = e;
      }
      const std::optional<GFError> error = all.error(l);
      if (expected_error) {
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), expected_error->kind());
        EXPECT_EQ(error->text(), expected_error->text());
        EXPECT_FALSE(all.resolves(l));
        if (l == "Missing") continue;
        every = false;
        if (expected_error->kind() == ErrorKind::CircularInheritance) {
          ++cycles;
        } else if (expected_error->text().find("Missing") != std::string::npos) {
          ++undeclared;
        } else {
          ++field_errors;
        }
        continue;
      }
      ASSERT_FALSE(error.has_value()) << error->text();
      ASSERT_TRUE(all.resolves(l));
      EXPECT_EQ(fields_of(all, l), expected);
      EXPECT_EQ(all.field_count(l), expected.size());
      for (const std::string& name : {"a", "b", "c", "z"}) {
        const FieldDef* found = all.field(l, name);
        auto it = std::find_if(expected.begin(), expected.end(),
                               [&](const FieldDef& f) { return f.name == name; });
        if (it == expected.end()) {
          EXPECT_EQ(found, nullptr) << name;
        } else {
          ASSERT_NE(found, nullptr) << name;
          EXPECT_EQ(*found, *it);
        }
      }
      ++resolving;
      // Overrides of an inherited field.
      const NodeSchema& own = *schema.node_schema(l);
      if (own.extends) {
        for (const FieldDef& parent_field : schema.resolved_fields(*own.extends)) {
          overrides += std::any_of(own.fields.begin(), own.fields.end(), [&](const FieldDef& f) {
            return f.name == parent_field.name;
          });
        }
      }
    }
    EXPECT_EQ(all.all_resolve(), every);

    // The kept fields of every label that resolves, all at once, are its list filtered.
    std::vector<std::string_view> resolving;
    for (const std::string& l : asked) {
      if (all.resolves(l)) resolving.push_back(l);
    }
    const auto keep = [](const FieldDef& f) { return f.is_required() || f.name == "a"; };
    std::size_t visited = 0;
    all.kept_fields(resolving, keep, [&](std::string_view l, std::vector<const FieldDef*> kept) {
      ++visited;
      std::vector<const FieldDef*> expected = all.fields(l);
      std::erase_if(expected, [&](const FieldDef* f) { return !keep(*f); });
      EXPECT_EQ(kept, expected) << l;
    });
    EXPECT_EQ(visited, resolving.size());
  }
  // Every kind of outcome came up often.
  EXPECT_GT(resolving, 5000);
  EXPECT_GT(overrides, 1000);
  EXPECT_GT(cycles, 1000);
  EXPECT_GT(field_errors, 1000);
  EXPECT_GT(undeclared, 1000);
}

// Shapes whose label-by-label resolution is quadratic: they finish at once here.
TEST(SchemaResolve, WholeSchemaOfLongChains) {
  const int n = 100000;
  auto label = [](int k) { return fmt::format("L{}", k); };
  Schema schema;
  // L0 extends L1 ... extends L(n-1): every label adds a field of its own and
  // overrides the root's, so L0 holds n fields (and all lists together n * n / 2).
  for (int k = 0; k < n; ++k) {
    std::vector<FieldDef> fields = {FieldDef(fmt::format("f{}", k), int_t())};
    if (k + 1 < n) fields.emplace_back("root", int_t(), GFValue::integer(k));
    declare(schema, label(k), std::move(fields),
            k + 1 < n ? std::optional(label(k + 1)) : std::nullopt);
  }
  declare(schema, label(n - 1), {FieldDef("root", int_t())});
  {
    LabelResolution all(schema);
    EXPECT_TRUE(all.all_resolve());
    const auto& deepest = all.fields("L0");
    ASSERT_EQ(deepest.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(deepest[0]->name, "root");
    EXPECT_EQ(deepest[0]->default_value, GFValue::integer(0));
    EXPECT_EQ(deepest[1]->name, fmt::format("f{}", n - 2));
    EXPECT_EQ(deepest.back()->name, "f0");
    const auto& middle = all.fields(label(n / 2));
    ASSERT_EQ(middle.size(), static_cast<std::size_t>(n - n / 2));
    EXPECT_EQ(middle[0]->default_value, GFValue::integer(n / 2));
    EXPECT_EQ(all.fields(label(n - 1)).size(), 1u);
    // Every label's count and fields by name, without reading back any list.
    for (int k = 0; k + 1 < n; ++k) {
      ASSERT_EQ(all.field_count(label(k)), static_cast<std::size_t>(n - k));
      const FieldDef* root = all.field(label(k), "root");
      ASSERT_NE(root, nullptr);
      ASSERT_EQ(root->default_value, GFValue::integer(k));
      const FieldDef* own = all.field(label(k), fmt::format("f{}", k));
      ASSERT_NE(own, nullptr);
      ASSERT_EQ(own->name, fmt::format("f{}", k));
      ASSERT_EQ(all.field(label(k), fmt::format("f{}", k - 1)), nullptr);
    }
    // Every label's fields of one name, all at once.
    std::vector<std::string> names;
    for (int k = 0; k < n; ++k) names.push_back(label(k));
    const std::vector<std::string_view> labels(names.begin(), names.end());
    int visited = 0;
    all.kept_fields(
        labels, [](const FieldDef& f) { return f.name == "root"; },
        [&](std::string_view l, std::vector<const FieldDef*> kept) {
          ++visited;
          ASSERT_EQ(kept.size(), 1u) << l;
          const int k = std::stoi(std::string(l.substr(1)));
          EXPECT_EQ(kept[0]->default_value,
                    k + 1 < n ? std::optional(GFValue::integer(k)) : std::nullopt);
        });
    EXPECT_EQ(visited, n);
  }

  // A refused default near the root fails every label below it, with its own text.
  declare(schema, label(n - 2), {FieldDef("bad", int_t(), GFValue::string("x"))}, label(n - 1));
  {
    LabelResolution all(schema);
    EXPECT_FALSE(all.all_resolve());
    EXPECT_TRUE(all.resolves(label(n - 1)));
    for (int k : {0, n / 2, n - 2}) {
      EXPECT_EQ(all.error(label(k))->text(),
                "type mismatch: default for field bad does not match declared type Int");
    }
  }

  // Closing the chain into one long cycle, with a long chain leading into it: each
  // member reports the cycle from itself, the labels leading into it from where they
  // enter it, as the single walk does.
  declare(schema, label(n - 1), {}, label(n / 2));
  for (int k = 0; k < n; ++k) declare(schema, fmt::format("T{}", k), {}, fmt::format("T{}", k + 1));
  declare(schema, fmt::format("T{}", n), {}, label(n - 10));
  LabelResolution all(schema);
  EXPECT_FALSE(all.all_resolve());
  for (std::string from : {label(n / 2), label(n - 1), label(n - 10), std::string("T0"), label(0)}) {
    SCOPED_TRACE(from);
    const std::optional<GFError> e = all.error(from);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->kind(), ErrorKind::CircularInheritance);
    EXPECT_EQ(e->text(), thrown([&] { schema.resolved_fields(from); }).text());
  }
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
