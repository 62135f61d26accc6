// Numbering endpoint ids by first appearance.
//
// Small tables go through one hash map in row order. Large ones are dominated by
// cache misses in one big map, so they are numbered in shards: every position
// (2 * row + side) is routed to the shard given by the top bits of its id's hash; each
// shard (small enough to stay in cache) is filled on its own in ascending position
// order, which makes the first position it records for an id that id's first
// appearance overall; the global number of an id is then the rank of that first
// position among all first positions. The result is the sequential one, whatever the
// number of workers.
#include "core/frame/endpoint_numbering.hpp"

#include <algorithm>
#include <atomic>
#include <bit>

#include <arrow/api.h>

#include "core/error.hpp"
#include "core/frame/limits.hpp"
#include "core/util/counting_sort.hpp"
#include "core/util/pool.hpp"
#include "core/util/row_slices.hpp"

namespace vormid {
namespace {

constexpr unsigned kShardBits = 8;  // shard numbers fit a byte
constexpr std::size_t kShards = std::size_t{1} << kShardBits;
constexpr std::uint32_t kUnnumbered = 0xffffffffu;

void check_distinct_count(std::size_t count) {
  ensure_u32_count(count, "edge table distinct endpoint count");
}

std::shared_ptr<EdgeNumbering> new_numbering(const std::shared_ptr<arrow::StringArray>& src,
                                             const std::shared_ptr<arrow::StringArray>& dst,
                                             std::size_t rows) {
  auto num = std::make_shared<EdgeNumbering>();
  num->node_index.owners = {src, dst};
  num->src_local.resize(rows);
  num->dst_local.resize(rows);
  return num;
}

// One map, rows in order.
void number_sequentially(EdgeNumbering& num, const arrow::StringArray& src,
                         const arrow::StringArray& dst) {
  auto& map = num.node_index.shards.front();
  auto number = [&](std::string_view id) {
    auto [it, inserted] = map.try_emplace(id, static_cast<std::uint32_t>(num.local_ids.size()));
    if (inserted) {
      check_distinct_count(num.local_ids.size() + 1);
      num.local_ids.push_back(id);
    }
    return it->second;
  };
  // Edge lists are often grouped by source: reuse the previous row's number when the
  // text repeats, without hashing.
  std::string_view prev_src;
  std::uint32_t prev_num = kUnnumbered;
  for (std::size_t r = 0; r < num.src_local.size(); ++r) {
    const std::string_view s = src.GetView(static_cast<std::int64_t>(r));
    if (prev_num == kUnnumbered || s != prev_src) {
      prev_num = number(s);
      prev_src = s;
    }
    num.src_local[r] = prev_num;
    num.dst_local[r] = number(dst.GetView(static_cast<std::int64_t>(r)));
  }
}

// Set bits over positions with O(1) rank.
class RankedBits {
 public:
  explicit RankedBits(std::size_t bits) : words_((bits + 63) / 64, 0) {}
  void set_atomic(std::uint64_t pos) {
    std::atomic_ref<std::uint64_t>(words_[pos >> 6])
        .fetch_or(std::uint64_t{1} << (pos & 63), std::memory_order_relaxed);
  }
  // Returns the number of set bits.
  std::size_t finish() {
    before_.resize(words_.size());
    std::size_t running = 0;
    for (std::size_t w = 0; w < words_.size(); ++w) {
      before_[w] = running;
      running += static_cast<std::size_t>(std::popcount(words_[w]));
    }
    return running;
  }
  std::size_t rank(std::uint64_t pos) const {
    const std::uint64_t below = (std::uint64_t{1} << (pos & 63)) - 1;
    return before_[pos >> 6] + static_cast<std::size_t>(std::popcount(words_[pos >> 6] & below));
  }

 private:
  std::vector<std::uint64_t> words_;
  std::vector<std::size_t> before_;
};

// Items 0 .. n - 1 grouped by the shard of their text, in item order within a shard:
// each text hashed once on the pool, then one stable counting scatter.
struct ShardRouting {
  std::vector<std::size_t> begin;  // shard s: items[begin[s] .. begin[s + 1])
  ScatterBuffer<std::uint64_t> items;
};

template <class TextOf>
ShardRouting route_to_shards(const ShardedTextIndex& index, const RowSlices& slices,
                             TextOf text_of) {
  std::vector<std::uint8_t> shard(slices.rows());
  slices.each([&](std::size_t, std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      shard[i] = static_cast<std::uint8_t>(index.shard_of(index.hasher(text_of(i))));
    }
  });
  ShardRouting out;
  out.items.resize(slices.rows());
  out.begin = counting_scatter(
                  slices, kShards, [&](std::size_t i) { return std::size_t{shard[i]}; },
                  [&](std::size_t i, std::size_t at) { out.items[at] = i; });
  return out;
}

void number_in_shards(EdgeNumbering& num, const arrow::StringArray& src,
                      const arrow::StringArray& dst) {
  ShardedTextIndex& index = num.node_index;
  index.shard_bits = kShardBits;
  index.shards.assign(kShards, {});
  const std::size_t rows = num.src_local.size();
  const std::uint64_t positions = 2 * static_cast<std::uint64_t>(rows);
  auto text = [&](std::uint64_t p) {
    const auto r = static_cast<std::int64_t>(p >> 1);
    return (p & 1) ? dst.GetView(r) : src.GetView(r);
  };
  auto prefetch_offset = [&](std::uint64_t p) {
    const arrow::StringArray& a = (p & 1) ? dst : src;
    __builtin_prefetch(a.raw_value_offsets() + (p >> 1));
  };
  constexpr std::uint64_t kAhead = 8;

  // 1. Route every position to its shard, keeping position order within a shard.
  const ShardRouting routing =
      route_to_shards(index, RowSlices(positions, 2 * std::size_t{32768}, 256, 2), text);
  const std::vector<std::size_t>& shard_begin = routing.begin;
  const ScatterBuffer<std::uint64_t>& routed = routing.items;

  // 2. Each shard numbers its ids locally, recording each id's first position; the
  //    local number goes into the position's slot for now.
  auto local_slot = [&](std::uint64_t p) -> std::uint32_t& {
    return (p & 1) ? num.dst_local[p >> 1] : num.src_local[p >> 1];
  };
  std::vector<std::vector<std::uint64_t>> firsts(kShards);
  RankedBits first_bits(positions);
  pool::parallel_for(0, kShards, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t s = lo; s < hi; ++s) {
      auto& map = index.shards[s];
      const std::uint64_t end = shard_begin[s + 1];
      for (std::uint64_t j = shard_begin[s]; j < end; ++j) {
        // The positions of one shard are scattered over the whole table: fetch the
        // offsets, then the bytes, of positions a little ahead, so that the misses
        // overlap instead of stalling one after another.
        if (j + 2 * kAhead < end) prefetch_offset(routed[j + 2 * kAhead]);
        if (j + kAhead < end) __builtin_prefetch(text(routed[j + kAhead]).data());
        const std::uint64_t p = routed[j];
        auto [it, inserted] =
            map.try_emplace(text(p), static_cast<std::uint32_t>(firsts[s].size()));
        if (inserted) {
          firsts[s].push_back(p);
          first_bits.set_atomic(p);
        }
        local_slot(p) = it->second;
      }
    }
  });

  // 3. Global number = rank of the first position; rewrite the maps and the slots.
  const std::size_t distinct = first_bits.finish();
  check_distinct_count(distinct);
  num.local_ids.resize(distinct);
  pool::parallel_for(0, kShards, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t s = lo; s < hi; ++s) {
      std::vector<std::uint32_t> global(firsts[s].size());
      for (std::size_t k = 0; k < global.size(); ++k) {
        global[k] = static_cast<std::uint32_t>(first_bits.rank(firsts[s][k]));
        num.local_ids[global[k]] = text(firsts[s][k]);
      }
      for (auto& entry : index.shards[s]) entry.second = global[entry.second];
      for (std::uint64_t j = shard_begin[s]; j < shard_begin[s + 1]; ++j) {
        std::uint32_t& v = local_slot(routed[j]);
        v = global[v];
      }
    }
  });
}

}  // namespace

std::shared_ptr<EdgeNumbering> number_endpoints(const std::shared_ptr<arrow::StringArray>& src,
                                                const std::shared_ptr<arrow::StringArray>& dst,
                                                std::size_t sharded_from_rows) {
  const auto rows = static_cast<std::size_t>(src->length());
  if (static_cast<std::size_t>(dst->length()) != rows) {
    internal_error("_src and _dst must have equal length");
  }
  auto num = new_numbering(src, dst, rows);
  if (rows >= sharded_from_rows && rows > 0) {
    number_in_shards(*num, *src, *dst);
  } else {
    number_sequentially(*num, *src, *dst);
  }
  return num;
}

std::shared_ptr<EdgeNumbering> renumber_kept_rows(const EdgeNumbering& parent,
                                                  std::span<const std::uint32_t> kept,
                                                  const std::shared_ptr<arrow::StringArray>& src,
                                                  const std::shared_ptr<arrow::StringArray>& dst,
                                                  std::size_t sharded_from_rows) {
  if (static_cast<std::size_t>(src->length()) != kept.size() ||
      static_cast<std::size_t>(dst->length()) != kept.size()) {
    internal_error("filtered batch must have one row per kept row");
  }
  auto num = new_numbering(src, dst, kept.size());
  std::vector<std::uint32_t> renumber(parent.local_ids.size(), kUnnumbered);
  auto local = [&](std::uint32_t old, std::string_view id) {
    std::uint32_t& n = renumber[old];
    if (n == kUnnumbered) {
      n = static_cast<std::uint32_t>(num->local_ids.size());
      num->local_ids.push_back(id);
    }
    return n;
  };
  for (std::size_t r = 0; r < kept.size(); ++r) {
    const auto row = static_cast<std::int64_t>(r);
    num->src_local[r] = local(parent.src_local[kept[r]], src->GetView(row));
    num->dst_local[r] = local(parent.dst_local[kept[r]], dst->GetView(row));
  }

  // The ids are distinct: index them, by shard when there are many.
  ShardedTextIndex& index = num->node_index;
  const std::size_t n = num->local_ids.size();
  if (kept.size() < sharded_from_rows) {
    auto& map = index.shards.front();
    map.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
      map.emplace(num->local_ids[k], static_cast<std::uint32_t>(k));
    }
    return num;
  }
  index.shard_bits = kShardBits;
  index.shards.assign(kShards, {});
  const ShardRouting routing = route_to_shards(
      index, RowSlices::for_pool(n, std::size_t{1} << 14),
      [&](std::size_t k) { return num->local_ids[k]; });
  const std::vector<std::size_t>& start = routing.begin;
  const ScatterBuffer<std::uint64_t>& by_shard = routing.items;
  pool::parallel_for(0, kShards, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t s = lo; s < hi; ++s) {
      auto& map = index.shards[s];
      map.reserve(start[s + 1] - start[s]);
      for (std::size_t j = start[s]; j < start[s + 1]; ++j) {
        map.emplace(num->local_ids[by_shard[j]], static_cast<std::uint32_t>(by_shard[j]));
      }
    }
  });
  return num;
}

}  // namespace vormid
