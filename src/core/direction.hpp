// Edge direction and the reserved columns of node and edge tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vormid {

// Stored in one byte; the code is also the value of an edge table's `_direction` column.
enum class Direction : std::uint8_t { Out = 0, In = 1, Both = 2, None = 3 };

// "Out", "In", "Both" or "None": the form plan text and debug text print.
std::string_view direction_name(Direction d);

// The direction of a stored code, or nothing for a code outside 0..3.
std::optional<Direction> direction_from_code(std::int8_t code);

// Reserved column names. A user column may not begin with '_'.
inline constexpr std::string_view kIdCol = "_id";
inline constexpr std::string_view kLabelCol = "_label";
inline constexpr std::string_view kSrcCol = "_src";
inline constexpr std::string_view kDstCol = "_dst";
inline constexpr std::string_view kTypeCol = "_type";
inline constexpr std::string_view kDirectionCol = "_direction";

// True when `name` lies in the reserved name space (its first byte is '_').
inline bool is_reserved_name(std::string_view name) {
  return !name.empty() && name.front() == '_';
}

}  // namespace vormid
