// Edge direction and the reserved columns of node and edge tables.
#pragma once

#include <algorithm>
#include <array>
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

// The reserved columns of each table, in the order a newly built schema puts them
// first. Each table admits only its own: `_src` is no node column, `_id` no edge column.
inline constexpr std::array<std::string_view, 2> kNodeReserved = {kIdCol, kLabelCol};
inline constexpr std::array<std::string_view, 4> kEdgeReserved = {kSrcCol, kDstCol, kTypeCol,
                                                                  kDirectionCol};

// True when `name` lies in the reserved name space (its first byte is '_'), whether or
// not a table reserves it.
inline constexpr bool is_reserved_name(std::string_view name) {
  return !name.empty() && name.front() == '_';
}

// True when `name` is one of a node table's reserved columns (kNodeReserved).
inline constexpr bool is_node_reserved(std::string_view name) {
  return std::ranges::find(kNodeReserved, name) != kNodeReserved.end();
}

// True when `name` is one of an edge table's reserved columns (kEdgeReserved).
inline constexpr bool is_edge_reserved(std::string_view name) {
  return std::ranges::find(kEdgeReserved, name) != kEdgeReserved.end();
}

}  // namespace vormid
