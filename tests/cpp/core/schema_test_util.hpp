// Small builders shared by the schema tests.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/schema/schema.hpp"

namespace vormid::schema_test {

inline GFType str() { return GFType::string(); }
inline GFType int_t() { return GFType::integer(); }
inline GFType list(GFType t) { return GFType::list(std::move(t)); }
inline GFType opt(GFType t) { return GFType::optional(std::move(t)); }

inline FieldDef unique(std::string name, GFType ty) {
  return FieldDef(std::move(name), std::move(ty), std::nullopt, /*unique=*/true);
}

inline void declare(Schema& schema, std::string label, std::vector<FieldDef> fields,
                    std::optional<std::string> extends = std::nullopt) {
  schema.node_schemas.insert_or_assign(label, NodeSchema{label, std::move(fields), extends});
}

inline void declare_edge(Schema& schema, std::string type, std::vector<FieldDef> fields) {
  schema.edge_schemas.insert_or_assign(type, EdgeSchema{type, std::move(fields)});
}

// Runs `fn` and returns the GFError it throws (fails the test when it throws none).
template <class Fn>
GFError thrown(Fn fn) {
  try {
    fn();
  } catch (const GFError& e) {
    return e;
  }
  ADD_FAILURE() << "expected a GFError";
  return GFError::invalid_config("nothing thrown");
}

}  // namespace vormid::schema_test
