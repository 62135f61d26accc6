// Type inference of property columns: the Arrow type each literal value stands for,
// and the common type of two such types.
//
// Inferred types are a chain: `depth` list levels around a flat `base` (lists nest
// only through their items), so every operation here is a loop. The rules:
//   String Utf8, Int Int64, Float Float64, Bool Boolean, Date Date32, DateTime
//   Timestamp(Microsecond, None), Null the Null type; a List is List of the merged
//   types of its non-null items, and List(Null) when it has none (its item type is
//   then left to the other rows or to a declaration); an Object has no column type.
//   Merging: equal types stay; Null gives way to anything, also as an item type;
//   Int64 and Float64 make Float64; lists merge their item types; anything else fails.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "io/gf/parser.hpp"

namespace arrow {
class DataType;
}

namespace vormid::io::gf {

enum class Base : std::uint8_t { Null, Utf8, Int64, Float64, Boolean, Date32, Timestamp };

struct ValueType {
  Base base = Base::Null;
  std::uint32_t depth = 0;  // list levels around `base`

  bool is_null() const { return base == Base::Null && depth == 0; }
  // Some level has no type yet: the base is Null under at least one list.
  bool has_open_items() const { return base == Base::Null && depth > 0; }
  bool operator==(const ValueType&) const = default;
};

// The Arrow type: lists with a nullable "item" field.
std::shared_ptr<arrow::DataType> to_arrow(ValueType type);

// The inferred type of an Arrow type, when it has one.
std::optional<ValueType> from_arrow(const arrow::DataType& type);

// The type of a non-null literal value. Throws UnsupportedOperation "object property
// columns are not supported in SER-004: {column}" for an Object (also as an item),
// and TypeInferenceFailed for list items that do not merge.
ValueType infer_value_type(const Lit* lit, std::string_view column);

// The common type of the running type and a new one, or the failure
// TypeInferenceFailed(column, "cannot merge inferred types {a} and {b}"), naming the
// two types where they differ (below their common list levels).
ValueType merge_types(ValueType running, ValueType next, std::string_view column);

// merge_types without the failure: nothing when the types do not merge.
std::optional<ValueType> try_merge_types(ValueType running, ValueType next);

}  // namespace vormid::io::gf
