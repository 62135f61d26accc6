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

namespace vormid {

struct TextIndex {
  // The arrays the keys point into.
  std::vector<std::shared_ptr<arrow::Array>> owners;
  HashMap<std::string_view, std::uint32_t> map;

  std::optional<std::uint32_t> find(std::string_view key) const {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
  }
  bool contains(std::string_view key) const { return map.contains(key); }
  std::size_t size() const { return map.size(); }
};

// The node table's ids: `_id` text -> node row.
using NodeIdIndex = TextIndex;

// The same map split into shards by the top bits of the key's hash, so that large
// indexes are built shard by shard in parallel, each shard small enough to stay in
// cache. An index with one shard is a plain map.
struct ShardedTextIndex {
  std::vector<std::shared_ptr<arrow::Array>> owners;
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
};

// The edge table's dense numbering of endpoint ids (the local node index).
struct EdgeNumbering {
  ShardedTextIndex node_index;              // id -> local index (owners: _src, _dst)
  std::vector<std::string_view> local_ids;  // local index -> id, inverse of node_index
  std::vector<std::uint32_t> src_local;     // edge row -> local index of its _src
  std::vector<std::uint32_t> dst_local;     // edge row -> local index of its _dst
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

}  // namespace vormid
