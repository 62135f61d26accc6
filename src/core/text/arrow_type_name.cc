/*
 * Builds the display name of an Arrow type by recursive descent into one output string.
 * append_type switches on the type id and writes flat names directly. Nested types go through
 * append_nested (child fields in order), append_pair (two child types plus a suffix), or the union
 * and extension cases, and each of these calls back into append_type one level deeper. Past
 * kMaxDepth the remaining subtree becomes a single ellipsis. The two public overloads start the
 * descent at depth 0 on an empty string.
 */
#include "core/text/arrow_type_name.hpp"

#include <arrow/extension_type.h>
#include <arrow/type.h>
#include <fmt/format.h>

#include "core/internal_error.hpp"
#include "core/text/debug.hpp"
#include "core/text/utf8.hpp"

namespace vormid::text {
namespace {

// Arrow's own schema import and IPC stop far earlier; the bound only keeps a
// hand-built pathological type from exhausting the stack.
constexpr int kMaxDepth = 64;

// Maps each Arrow time unit to the word used in Time32, Time64, Duration and Timestamp names;
// "Unknown" covers a value outside the four enumerators.
std::string_view unit_name(arrow::TimeUnit::type unit) {
  switch (unit) {
    case arrow::TimeUnit::SECOND: return "Second";
    case arrow::TimeUnit::MILLI: return "Millisecond";
    case arrow::TimeUnit::MICRO: return "Microsecond";
    case arrow::TimeUnit::NANO: return "Nanosecond";
  }
  return "Unknown";
}

// Forward declaration: append_field and the two helpers below recurse into append_type, which is
// defined after them.
void append_type(std::string& out, const arrow::DataType& type, int depth);

// A child field: "[name: ][non-null ]Type". List-like types leave out the name
// "item" that every list child gets by default; struct and union fields always show it.
void append_field(std::string& out, const arrow::Field& field, int depth, bool list_child) {
  // Only list children drop the default name; a struct or union field named "item" still prints
  // "item: ".
  if (!list_child || field.name() != "item") {
    out += field.name();
    out += ": ";
  }
  if (!field.nullable()) out += "non-null ";
  // Depth passes through unchanged here because the caller has already added one for the child
  // level.
  append_type(out, *field.type(), depth);
}

// Name(child fields..., extra)
void append_nested(std::string& out, std::string_view name, const arrow::DataType& type,
                   int depth, bool list_like, std::string_view extra = {}) {
  out += name;
  out += '(';
  for (int i = 0; i < type.num_fields(); ++i) {
    if (i) out += ", ";
    // Every child is rendered as a field at depth+1, so Struct(a: Int64) reaches its Int64 at
    // depth 1.
    append_field(out, *type.field(i), depth + 1, list_like);
  }
  // extra is written after the last child and before the closing parenthesis, e.g. ", 3" for
  // FixedSizeList(Int32, 3).
  out += extra;
  out += ')';
}

// Name(First, [second_prefix]Second[suffix])
void append_pair(std::string& out, std::string_view name, const arrow::DataType& first,
                 std::string_view second_prefix, const arrow::DataType& second,
                 std::string_view suffix, int depth) {
  out += name;
  out += '(';
  append_type(out, first, depth + 1);
  out += ", ";
  out += second_prefix;
  // second_prefix sits between the comma and the second type, and suffix comes after it. A map
  // with non-nullable items and sorted keys therefore gives Map(Utf8, non-null Int64, sorted).
  append_type(out, second, depth + 1);
  out += suffix;
  out += ')';
}

void append_type(std::string& out, const arrow::DataType& type, int depth) {
  // The check runs before any output for this node, so the ellipsis replaces exactly the subtree
  // below the limit while its ancestors stay complete.
  if (depth > kMaxDepth) {
    out += kEllipsis;
    return;
  }
  using arrow::Type;
  switch (type.id()) {
    case Type::NA: out += "Null"; return;
    case Type::BOOL: out += "Boolean"; return;
    case Type::INT8: out += "Int8"; return;
    case Type::INT16: out += "Int16"; return;
    case Type::INT32: out += "Int32"; return;
    case Type::INT64: out += "Int64"; return;
    case Type::UINT8: out += "UInt8"; return;
    case Type::UINT16: out += "UInt16"; return;
    case Type::UINT32: out += "UInt32"; return;
    case Type::UINT64: out += "UInt64"; return;
    case Type::HALF_FLOAT: out += "Float16"; return;
    case Type::FLOAT: out += "Float32"; return;
    case Type::DOUBLE: out += "Float64"; return;
    case Type::STRING: out += "Utf8"; return;
    case Type::LARGE_STRING: out += "LargeUtf8"; return;
    case Type::STRING_VIEW: out += "Utf8View"; return;
    case Type::BINARY: out += "Binary"; return;
    case Type::LARGE_BINARY: out += "LargeBinary"; return;
    case Type::BINARY_VIEW: out += "BinaryView"; return;
    case Type::DATE32: out += "Date32"; return;
    case Type::DATE64: out += "Date64"; return;
    case Type::FIXED_SIZE_BINARY:
      fmt::format_to(std::back_inserter(out), "FixedSizeBinary({})",
                     static_cast<const arrow::FixedSizeBinaryType&>(type).byte_width());
      return;
    case Type::TIME32:
    case Type::TIME64: {
      const auto& t = static_cast<const arrow::TimeType&>(type);
      // One case serves both widths and the id picks the prefix, so a 64-bit microsecond time
      // prints Time64(Microsecond).
      fmt::format_to(std::back_inserter(out), "{}({})",
                     type.id() == Type::TIME32 ? "Time32" : "Time64", unit_name(t.unit()));
      return;
    }
    case Type::DURATION:
      fmt::format_to(std::back_inserter(out), "Duration({})",
                     unit_name(static_cast<const arrow::DurationType&>(type).unit()));
      return;
    case Type::TIMESTAMP: {
      const auto& t = static_cast<const arrow::TimestampType&>(type);
      // An empty zone prints None; otherwise the zone is quoted with escapes and wrapped by
      // debug_option, so UTC becomes Some("UTC").
      fmt::format_to(std::back_inserter(out), "Timestamp({}, {})", unit_name(t.unit()),
                     t.timezone().empty() ? std::string("None")
                                          : debug_option(quote(t.timezone())));
      return;
    }
    case Type::INTERVAL_MONTHS: out += "Interval(YearMonth)"; return;
    case Type::INTERVAL_DAY_TIME: out += "Interval(DayTime)"; return;
    case Type::INTERVAL_MONTH_DAY_NANO: out += "Interval(MonthDayNano)"; return;
    case Type::DECIMAL32:
    case Type::DECIMAL64:
    case Type::DECIMAL128:
    case Type::DECIMAL256: {
      const auto& t = static_cast<const arrow::DecimalType&>(type);
      // bit_width supplies the name suffix, so a 128-bit decimal with precision 38 and scale 10
      // prints Decimal128(38, 10); a negative scale prints as given.
      fmt::format_to(std::back_inserter(out), "Decimal{}({}, {})", t.bit_width(),
                     t.precision(), t.scale());
      return;
    }
    // The list-like flag makes a child named "item" print as its type alone.
    case Type::LIST: append_nested(out, "List", type, depth, true); return;
    case Type::LARGE_LIST: append_nested(out, "LargeList", type, depth, true); return;
    case Type::LIST_VIEW: append_nested(out, "ListView", type, depth, true); return;
    case Type::LARGE_LIST_VIEW:
      append_nested(out, "LargeListView", type, depth, true);
      return;
    case Type::FIXED_SIZE_LIST:
      append_nested(out, "FixedSizeList", type, depth, true,
                    fmt::format(", {}",
                                static_cast<const arrow::FixedSizeListType&>(type).list_size()));
      return;
    case Type::STRUCT: append_nested(out, "Struct", type, depth, false); return;
    case Type::MAP: {
      const auto& t = static_cast<const arrow::MapType&>(type);
      // Key and item types are printed directly instead of the entries struct, so the entry field
      // names never appear; only the item field's nullability is shown.
      append_pair(out, "Map", *t.key_type(), t.item_field()->nullable() ? "" : "non-null ",
                  *t.item_type(), t.keys_sorted() ? ", sorted" : "", depth);
      return;
    }
    case Type::DICTIONARY: {
      const auto& t = static_cast<const arrow::DictionaryType&>(type);
      append_pair(out, "Dictionary", *t.index_type(), "", *t.value_type(),
                  t.ordered() ? ", ordered" : "", depth);
      return;
    }
    case Type::RUN_END_ENCODED: {
      const auto& t = static_cast<const arrow::RunEndEncodedType&>(type);
      append_pair(out, "RunEndEncoded", *t.run_end_type(), "", *t.value_type(), "", depth);
      return;
    }
    case Type::SPARSE_UNION:
    case Type::DENSE_UNION: {
      const auto& t = static_cast<const arrow::UnionType&>(type);
      // The opening parenthesis is written together with the mode, and each child adds ", code =>
      // field", so a union without children prints Union(Sparse).
      out += type.id() == Type::SPARSE_UNION ? "Union(Sparse" : "Union(Dense";
      for (int i = 0; i < type.num_fields(); ++i) {
        fmt::format_to(std::back_inserter(out), ", {} => ",
                       static_cast<int>(t.type_codes()[static_cast<std::size_t>(i)]));
        // Union children always show their names, as in 0 => a: Int32.
        append_field(out, *type.field(i), depth + 1, false);
      }
      out += ')';
      return;
    }
    case Type::EXTENSION: {
      const auto& t = static_cast<const arrow::ExtensionType&>(type);
      // The extension name is quoted, and the storage type follows one level deeper, as in
      // Extension("arrow.uuid", FixedSizeBinary(16)).
      fmt::format_to(std::back_inserter(out), "Extension({}, ", quote(t.extension_name()));
      append_type(out, *t.storage_type(), depth + 1);
      out += ')';
      return;
    }
    default:
      break;
  }
  // Any id without a case above falls through to here and prints its numeric id inside
  // Unknown(...).
  fmt::format_to(std::back_inserter(out), "Unknown({})", static_cast<int>(type.id()));
}

}  // namespace

std::string arrow_type_name(const arrow::DataType& type) {
  std::string out;
  append_type(out, type, 0);
  return out;
}

std::string arrow_type_name(const std::shared_ptr<arrow::DataType>& type) {
  // A null pointer is reported through internal_error instead of being dereferenced.
  if (!type) internal_error("arrow_type_name of a null type");
  return arrow_type_name(*type);
}

}  // namespace vormid::text
