// The local node index of an edge table: every endpoint id numbered in order of first
// appearance (rows in order, `_src` before `_dst`). Internal to core/frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <arrow/type_fwd.h>

#include "core/frame/text_index.hpp"

namespace vormid {

// Tables with at least this many rows are numbered shard by shard on the pool.
inline constexpr std::size_t kShardedNumberingRows = std::size_t{1} << 16;

// How number_endpoints goes about it. The result is the same for every setting; tests
// use the settings to reach each road.
struct NumberingRoad {
  // Tables of fewer rows go through one map in row order.
  std::size_t sharded_from_rows = kShardedNumberingRows;
  // The sharded road tells ids apart by this many top bits of their 64-bit hash and
  // then checks every endpoint's text against its number's; when two ids share those
  // bits, it numbers the table again by comparing texts. Fewer bits force that.
  unsigned hash_bits = 64;
};

// Numbers the endpoints of `src` / `dst` (equal lengths, no nulls). The result keeps
// both arrays alive. Same result for any road and any number of workers; throws
// InvalidConfig beyond 2^32 - 1 distinct ids.
std::shared_ptr<EdgeNumbering> number_endpoints(
    const std::shared_ptr<arrow::StringArray>& src, const std::shared_ptr<arrow::StringArray>& dst,
    NumberingRoad road = {});

// The numbering of a table made of rows `kept` (ascending) of a numbered parent, whose
// `_src` / `_dst` are now `src` / `dst`: renumbered through the parent's numbers,
// without hashing every endpoint again. Equal to number_endpoints(src, dst).
std::shared_ptr<EdgeNumbering> renumber_kept_rows(
    const EdgeNumbering& parent, std::span<const std::uint32_t> kept,
    const std::shared_ptr<arrow::StringArray>& src, const std::shared_ptr<arrow::StringArray>& dst,
    std::size_t sharded_from_rows = kShardedNumberingRows);

}  // namespace vormid
