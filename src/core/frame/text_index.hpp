// Hash maps from texts that live in immutable Arrow string arrays to 32-bit numbers.
// Internal to the frames (and to code that needs bulk access to their indexes).
//
// Keys are views into the arrays' data buffers; the arrays are kept alive beside the
// map, so an index stays valid however long it is shared. Indexes are built once and
// then only read: share them as std::shared_ptr<const ...>, read from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <arrow/type_fwd.h>

#include "core/util/hash.hpp"
#include "core/util/scatter_buffer.hpp"

namespace vormid {

// A map from text to number split into shards by the top bits of the key's hash (the
// process-wide keyed hash), so that a large index is built shard by shard in parallel,
// each shard small enough to stay in cache. An index with one shard is a plain map.
// A lookup costs one hash and one probe whatever the shard count. No output depends
// on the order in which the shards iterate.
struct ShardedTextIndex {
  // The shard count of a large index: shard numbers fit a byte.
  static constexpr unsigned kShardBits = 8;

  std::vector<std::shared_ptr<arrow::Array>> owners;  // the arrays the keys point into
  KeyedHash hasher;
  unsigned shard_bits = 0;  // 2^shard_bits shards
  std::vector<HashMap<std::string_view, std::uint32_t>> shards{1};

  std::size_t shard_of(std::size_t hash) const {
    return shard_bits == 0 ? 0 : hash >> (64 - shard_bits);
  }
  std::optional<std::uint32_t> find(std::string_view key) const {
    const auto& m = shards[shard_of(hasher(key))];
    auto it = m.find(key);
    if (it == m.end()) return std::nullopt;
    return it->second;
  }
  bool contains(std::string_view key) const { return find(key).has_value(); }
  std::size_t size() const {
    std::size_t n = 0;
    for (const auto& m : shards) n += m.size();
    return n;
  }
};

// The node table's ids: `_id` text -> node row.
using NodeIdIndex = ShardedTextIndex;

// Arrays of at least this many rows are indexed shard by shard on the pool.
inline constexpr std::size_t kShardedIndexRows = std::size_t{1} << 16;

// What index_rows does with a text that more than one row holds.
enum class RepeatedText {
  Stop,         // report the first row (in row order) whose text an earlier row holds
  LastRowWins,  // map the text to its last row
};

struct RowIndex {
  ShardedTextIndex index;
  // With RepeatedText::Stop: the first row whose text an earlier row holds, or nothing.
  // When set, `index` is incomplete and must not be used.
  std::optional<std::uint32_t> first_repeat;
};

// text -> row over every row of `texts` (no nulls, fewer than 2^32 rows). The keys are
// views into the array, which the index keeps alive. Arrays of at least
// `sharded_from_rows` rows are indexed in shards on the pool; the answers (lookups,
// size, first_repeat) are the same for every `sharded_from_rows` and every number of
// workers. Throws only std::bad_alloc.
RowIndex index_rows(const std::shared_ptr<arrow::StringArray>& texts, RepeatedText repeats,
                    std::size_t sharded_from_rows = kShardedIndexRows);

// The edge table's dense numbering of endpoint ids (the local node index).
struct EdgeNumbering {
  ShardedTextIndex node_index;              // id -> local index (owners: _src, _dst)
  std::vector<std::string_view> local_ids;  // local index -> id, inverse of node_index
  // The distinct ids back to back in local order, when the numbering keeps a copy of
  // its own (large tables: lookups then read a few megabytes instead of the whole
  // columns). `local_ids` and the index keys point into it, or else into _src / _dst.
  std::vector<char> id_bytes;
  ScatterBuffer<std::uint32_t> src_local;   // edge row -> local index of its _src
  ScatterBuffer<std::uint32_t> dst_local;   // edge row -> local index of its _dst
};

// Edge rows grouped by `_type`, types in order of first appearance.
struct EdgeTypeIndex {
  std::shared_ptr<arrow::Array> owner;      // the `_type` array the views point into
  std::vector<std::string_view> types;      // type number -> text
  HashMap<std::string_view, std::uint32_t> number;  // text -> type number
  std::vector<std::uint32_t> offsets;       // type t's rows: rows[offsets[t] .. offsets[t+1])
  std::vector<std::uint32_t> rows;          // ascending within each type

  // The rows of `type`, ascending; empty for a type no row has.
  std::span<const std::uint32_t> rows_of(std::string_view type) const {
    auto it = number.find(type);
    if (it == number.end()) return {};
    return {rows.data() + offsets[it->second], rows.data() + offsets[it->second + 1]};
  }
};

// Arrays of at least this many rows have their types indexed on the pool.
inline constexpr std::size_t kParallelTypeRows = std::size_t{1} << 16;

// The type index of `types` (no nulls, fewer than 2^32 rows). The same index for every
// `parallel_from_rows` and every number of workers. Throws only std::bad_alloc.
std::shared_ptr<const EdgeTypeIndex> index_edge_types(
    const std::shared_ptr<arrow::StringArray>& types,
    std::size_t parallel_from_rows = kParallelTypeRows);

}  // namespace vormid
