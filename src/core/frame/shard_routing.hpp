// Routing texts to the shards of a ShardedTextIndex. Internal to core/frame.
//
// The sharded builds (the node table's id index, the edge table's endpoint numbering)
// share two steps: group items by the shard of their text (one hash per item on the
// pool, then one stable counting scatter, so a shard sees its items in item order),
// and walk one shard's items, whose texts lie scattered over a large array, with the
// texts of items a little ahead fetched early so that the cache misses overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <arrow/array.h>

#include "core/frame/text_index.hpp"
#include "core/util/counting_sort.hpp"
#include "core/util/row_slices.hpp"

namespace vormid::shard_routing {

// Raw read access to a Utf8 array's texts (the array must outlive it).
class Texts {
 public:
  explicit Texts(const arrow::StringArray& a)
      : offsets_(a.raw_value_offsets()), data_(reinterpret_cast<const char*>(a.raw_data())) {}
  std::string_view operator[](std::size_t i) const {
    return {data_ + offsets_[i], static_cast<std::size_t>(offsets_[i + 1] - offsets_[i])};
  }
  void prefetch_offset(std::size_t i) const { __builtin_prefetch(offsets_ + i); }
  void prefetch_text(std::size_t i) const { __builtin_prefetch(data_ + offsets_[i]); }

 private:
  const std::int32_t* offsets_;
  const char* data_;
};

// The first and the last 8 bytes of a text (4 and 4 below 8 bytes, the bytes
// themselves below 4): with the size, equal heads mean equal texts for texts of at
// most kHeadBytes bytes.
struct TextHead {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  bool operator==(const TextHead&) const = default;
};
inline constexpr std::size_t kHeadBytes = 16;

inline TextHead text_head(std::string_view t) {
  const char* p = t.data();
  const std::size_t n = t.size();
  TextHead h;
  if (n >= 8) {
    __builtin_memcpy(&h.first, p, 8);
    __builtin_memcpy(&h.last, p + n - 8, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    __builtin_memcpy(&a, p, 4);
    __builtin_memcpy(&b, p + n - 4, 4);
    h.first = a;
    h.last = b;
  } else {
    for (std::size_t i = 0; i < n; ++i) h.first = (h.first << 8) | static_cast<unsigned char>(p[i]);
  }
  return h;
}

// How far ahead a walk fetches: offsets 2 * kAhead items ahead, texts kAhead ahead.
inline constexpr std::size_t kAhead = 8;

// Items 0 .. n - 1 grouped by shard, in item order within a shard.
struct Routing {
  std::vector<std::size_t> begin;  // shard s: items[begin[s] .. begin[s + 1])
  ScatterBuffer<std::uint64_t> items;
};

// Routes items by index.shard_of(index.hasher(text_of(i))); `slices` covers the items.
template <class TextOf>
Routing route(const ShardedTextIndex& index, const RowSlices& slices, TextOf&& text_of) {
  // Each item's shard is noted while counting, so its text is hashed once.
  ScatterBuffer<std::uint8_t> shard(slices.rows());
  auto counts = BucketCounts<>::count(slices, std::size_t{1} << index.shard_bits, [&](std::size_t i) {
    const std::size_t s = index.shard_of(index.hasher(text_of(i)));
    shard[i] = static_cast<std::uint8_t>(s);
    return s;
  });
  Routing out;
  out.items.resize(slices.rows());
  counts.place([&](std::size_t i) { return std::size_t{shard[i]}; },
               [&](std::size_t i, std::size_t at) { out.items[at] = i; });
  out.begin = counts.starts();
  return out;
}

// An index of 2^ShardedTextIndex::kShardBits empty shards over `owners`.
inline ShardedTextIndex sharded_index(std::vector<std::shared_ptr<arrow::Array>> owners) {
  ShardedTextIndex index;
  index.owners = std::move(owners);
  index.shard_bits = ShardedTextIndex::kShardBits;
  index.shards.assign(std::size_t{1} << index.shard_bits, {});
  return index;
}

// fn(j) for j in [lo, hi), after asking for the offset of item j + 2 * kAhead and the
// text of item j + kAhead (`texts_of(j)` gives the Texts and the index of item j).
template <class Locate, class Fn>
void walk_prefetched(std::size_t lo, std::size_t hi, Locate&& locate, Fn&& fn) {
  for (std::size_t j = lo; j < hi; ++j) {
    if (j + 2 * kAhead < hi) {
      const auto [texts, i] = locate(j + 2 * kAhead);
      texts.prefetch_offset(i);
    }
    if (j + kAhead < hi) {
      const auto [texts, i] = locate(j + kAhead);
      texts.prefetch_text(i);
    }
    fn(j);
  }
}

}  // namespace vormid::shard_routing
