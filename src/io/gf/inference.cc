/*
 * Converts between the chain form ValueType (a base under `depth` list levels) and Arrow types,
 * and infers and merges column types. infer_value_type walks a literal's flattened items by their
 * `size` skips and merges each non-null item's type with merge_types, so a nested list's type is
 * built from the bottom up. try_merge_types holds the merge rules. merge_types adds the
 * TypeInferenceFailed error that names the column.
 */
#include "io/gf/inference.hpp"

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/util/interrupt.hpp"

namespace vormid::io::gf {
namespace {

// Only scalar kinds are mapped here. Lists and objects are dealt with by infer_value_type before
// it calls this, and Null falls to the default.
ValueType scalar_type(GFValue::Kind kind) {
  switch (kind) {
    case GFValue::Kind::String: return {Base::Utf8, 0};
    case GFValue::Kind::Int: return {Base::Int64, 0};
    case GFValue::Kind::Float: return {Base::Float64, 0};
    case GFValue::Kind::Bool: return {Base::Boolean, 0};
    case GFValue::Kind::Date: return {Base::Date32, 0};
    case GFValue::Kind::DateTime: return {Base::Timestamp, 0};
    default: return {Base::Null, 0};
  }
}

}  // namespace

std::shared_ptr<arrow::DataType> to_arrow(ValueType type) {
  std::shared_ptr<arrow::DataType> t;
  switch (type.base) {
    case Base::Null: t = arrow::null(); break;
    case Base::Utf8: t = arrow::utf8(); break;
    case Base::Int64: t = arrow::int64(); break;
    case Base::Float64: t = arrow::float64(); break;
    case Base::Boolean: t = arrow::boolean(); break;
    case Base::Date32: t = arrow::date32(); break;
    // Microsecond unit with no time zone, the only timestamp form that from_arrow maps back.
    case Base::Timestamp: t = arrow::timestamp(arrow::TimeUnit::MICRO); break;
  }
  // Wraps once per list level, innermost first: {Int64, 2} gives list<item: list<item: int64>>.
  for (std::uint32_t i = 0; i < type.depth; ++i) t = arrow::list(arrow::field("item", t, true));
  return t;
}

std::optional<ValueType> from_arrow(const arrow::DataType& type) {
  const arrow::DataType* t = &type;
  std::uint32_t depth = 0;
  while (t->id() == arrow::Type::LIST) {
    const auto& list = static_cast<const arrow::ListType&>(*t);
    // Only lists shaped as to_arrow builds them map back, with a nullable item field named "item".
    // Any other list has no inferred type.
    if (list.value_field()->name() != "item" || !list.value_field()->nullable()) return std::nullopt;
    t = list.value_type().get();
    ++depth;
  }
  switch (t->id()) {
    case arrow::Type::STRING: return ValueType{Base::Utf8, depth};
    case arrow::Type::INT64: return ValueType{Base::Int64, depth};
    case arrow::Type::DOUBLE: return ValueType{Base::Float64, depth};
    case arrow::Type::BOOL: return ValueType{Base::Boolean, depth};
    case arrow::Type::DATE32: return ValueType{Base::Date32, depth};
    case arrow::Type::TIMESTAMP: {
      const auto& ts = static_cast<const arrow::TimestampType&>(*t);
      if (ts.unit() != arrow::TimeUnit::MICRO || !ts.timezone().empty()) return std::nullopt;
      return ValueType{Base::Timestamp, depth};
    }
    default:
      return std::nullopt;
  }
}

std::optional<ValueType> try_merge_types(ValueType a, ValueType b) {
  if (a == b) return a;
  // A plain Null (depth 0) gives way to anything, a list included.
  if (a.is_null()) return b;
  if (b.is_null()) return a;
  // Strips the list levels both sides share. E.g. a = {Int64, 2}, b = {Null, 1}: common is 1, x =
  // {Int64, 1} and y = {Null, 0}, so y is null and a is kept.
  const std::uint32_t common = std::min(a.depth, b.depth);
  const ValueType x{a.base, a.depth - common}, y{b.base, b.depth - common};
  // Below the common list levels, a Null item type gives way to the other side.
  if (x.is_null()) return b;
  if (y.is_null()) return a;
  // Int64 and Float64 widen only when both sit at the same list depth; list<int64> against
  // list<list<double>> fails.
  if (x.depth == 0 && y.depth == 0) {
    if ((x.base == Base::Int64 && y.base == Base::Float64) ||
        (x.base == Base::Float64 && y.base == Base::Int64)) {
      // The shared list levels are put back: list<int64> merged with list<double> gives
      // list<double>.
      return ValueType{Base::Float64, common};
    }
  }
  return std::nullopt;
}

ValueType merge_types(ValueType a, ValueType b, std::string_view column) {
  if (auto merged = try_merge_types(a, b)) return *merged;
  // The message names only the parts below the shared list levels, e.g. int64 and utf8 for
  // list<int64> against list<utf8>.
  const std::uint32_t common = std::min(a.depth, b.depth);
  throw GFError::type_inference_failed(
      std::string(column),
      fmt::format("cannot merge inferred types {} and {}",
                  text::arrow_type_name(to_arrow({a.base, a.depth - common})),
                  text::arrow_type_name(to_arrow({b.base, b.depth - common}))));
}

ValueType infer_value_type(const Lit* lit, std::string_view column) {
  if (lit->kind == GFValue::Kind::Object) {
    throw GFError::unsupported_operation(
        fmt::format("object property columns are not supported in SER-004: {}", column));
  }
  if (lit->kind != GFValue::Kind::List) return scalar_type(lit->kind);
  // A list with no non-null items therefore infers as List(Null), which has_open_items reports as
  // still open.
  ValueType items;  // Null until a non-null item says otherwise
  InterruptEvery interrupt(kPartsPerInterruptCheck);  // a list may hold millions
  // Each Lit's `size` counts itself and all its nested Lits, so adding it steps to the next
  // sibling item.
  for (const Lit* c = lit + 1; c < lit + lit->size; c += c->size) {
    interrupt.step();
    if (c->kind == GFValue::Kind::Null) continue;
    items = merge_types(items, infer_value_type(c, column), column);
  }
  return ValueType{items.base, items.depth + 1};
}

}  // namespace vormid::io::gf
