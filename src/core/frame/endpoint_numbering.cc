// Numbering endpoint ids by first appearance.
//
// Small tables go through one hash map in position order (position = 2 * row + side,
// `_src` side 0): the reference road.
//
// Large ones are dominated by cache misses in one big map, so they are numbered in
// shards: every position is routed to the shard given by the top bits of its id's
// hash, and each shard (small enough to stay in cache) sees its positions in ascending
// order, which makes the first position it meets for an id that id's first appearance
// overall. The global number of an id is then the rank of its first position among
// all first positions. Two sharded roads share that plan:
//
// - By hashes (the usual road): a shard tells ids apart by 63 bits of their hash, so
//   it never touches a text, and every position's text is afterwards compared, in
//   position order, with the text of the id its number stands for. If all of them
//   match, equal hashes meant equal texts throughout and the numbering is exact. If
//   one does not (two ids with one hash: about n^2 / 2^64 for n distinct ids), the
//   table is numbered again by the other road. Ids of up to 7 bytes are keyed by
//   their bytes instead, which needs no check.
// - By texts: a shard keys its map by the texts themselves.
//
// Every road gives the sequential result, whatever the number of workers. Ctrl-C is
// honoured between the passes of the road by hashes (check_interrupt).
#include "core/frame/endpoint_numbering.hpp"

#include <algorithm>
#include <atomic>
#include <bit>

#include <arrow/api.h>

#include "core/error.hpp"
#include "core/frame/limits.hpp"
#include "core/frame/shard_routing.hpp"
#include "core/util/counting_sort.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/pool.hpp"
#include "core/util/ranked_bits.hpp"
#include "core/util/row_slices.hpp"

namespace vormid {
namespace {

using shard_routing::kHeadBytes;
using shard_routing::text_head;
using shard_routing::TextHead;
using shard_routing::Texts;

constexpr std::size_t kShards = std::size_t{1} << ShardedTextIndex::kShardBits;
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

// The positions of a table: 2 * row + side, `_src` side 0.
struct Positions {
  Texts src;
  Texts dst;
  std::uint64_t count;

  std::string_view text(std::uint64_t p) const { return (p & 1) ? dst[p >> 1] : src[p >> 1]; }
  std::pair<Texts, std::size_t> locate(std::uint64_t p) const {
    return {(p & 1) ? dst : src, static_cast<std::size_t>(p >> 1)};
  }
  // Slices of whole rows.
  RowSlices slices() const { return RowSlices(count, 2 * std::size_t{32768}, 256, 2); }
};

std::uint32_t& slot(EdgeNumbering& num, std::uint64_t p) {
  return (p & 1) ? num.dst_local[p >> 1] : num.src_local[p >> 1];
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

// The shards of the index, each filled with its ids: `numbers[s]` lists the global
// numbers of shard s's ids (their texts are num.local_ids[g]).
void fill_index_shards(EdgeNumbering& num, const std::vector<std::vector<std::uint32_t>>& numbers) {
  ShardedTextIndex& index = num.node_index;
  pool::parallel_for(0, kShards, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t s = lo; s < hi; ++s) {
      auto& map = index.shards[s];
      const auto& mine = numbers[s];
      map.reserve(mine.size());
      for (std::size_t k = 0; k < mine.size(); ++k) {
        if (k + shard_routing::kAhead < mine.size()) {
          __builtin_prefetch(num.local_ids[mine[k + shard_routing::kAhead]].data());
        }
        map.emplace(num.local_ids[mine[k]], mine[k]);
      }
    }
  });
}

// The road by texts: each shard keys its map by the ids' texts.
void number_by_texts(EdgeNumbering& num, const Positions& pos) {
  ShardedTextIndex& index = num.node_index;
  const shard_routing::Routing routing =
      shard_routing::route(index, pos.slices(), [&](std::uint64_t p) { return pos.text(p); });

  // Each shard numbers its ids locally, recording each id's first position; the local
  // number goes into the position's slot for now.
  std::vector<std::vector<std::uint64_t>> firsts(kShards);
  RankedBits first_bits(pos.count);
  pool::parallel_for(0, kShards, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t s = lo; s < hi; ++s) {
      auto& map = index.shards[s];
      shard_routing::walk_prefetched(
          routing.begin[s], routing.begin[s + 1],
          [&](std::size_t j) { return pos.locate(routing.items[j]); },
          [&](std::size_t j) {
            const std::uint64_t p = routing.items[j];
            auto [it, inserted] =
                map.try_emplace(pos.text(p), static_cast<std::uint32_t>(firsts[s].size()));
            if (inserted) {
              firsts[s].push_back(p);
              first_bits.set_atomic(p);
            }
            slot(num, p) = it->second;
          });
    }
  });

  // Global number = rank of the first position; rewrite the maps and the slots.
  const std::size_t distinct = first_bits.finish();
  check_distinct_count(distinct);
  num.local_ids.resize(distinct);
  pool::parallel_for(0, kShards, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t s = lo; s < hi; ++s) {
      std::vector<std::uint32_t> global(firsts[s].size());
      for (std::size_t k = 0; k < global.size(); ++k) {
        global[k] = static_cast<std::uint32_t>(first_bits.rank(firsts[s][k]));
        num.local_ids[global[k]] = pos.text(firsts[s][k]);
      }
      for (auto& entry : index.shards[s]) entry.second = global[entry.second];
      for (std::size_t j = routing.begin[s]; j < routing.begin[s + 1]; ++j) {
        std::uint32_t& v = slot(num, routing.items[j]);
        v = global[v];
      }
    }
  });
}

// Copies the ids into num.id_bytes, back to back in local order, and points local_ids
// there.
void keep_own_copy(EdgeNumbering& num) {
  const std::size_t n = num.local_ids.size();
  std::vector<std::size_t> at(n + 1, 0);
  for (std::size_t g = 0; g < n; ++g) at[g + 1] = at[g] + num.local_ids[g].size();
  num.id_bytes.resize(at[n]);
  char* bytes = num.id_bytes.data();
  pool::parallel_for(0, n, 1 << 14, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t g = lo; g < hi; ++g) {
      std::string_view& id = num.local_ids[g];
      std::copy(id.begin(), id.end(), bytes + at[g]);
      id = std::string_view(bytes + at[g], id.size());
    }
  });
}

// Ids of up to kExactBytes bytes are their own keys: the bytes and the length, with
// the top bit set. Longer ids are keyed by their hash with the top bit cleared, so the
// two kinds never meet, and only keys of the second kind can stand for two texts.
constexpr std::size_t kExactBytes = 7;

std::uint64_t id_key(std::string_view id, std::uint64_t hash, std::uint64_t hash_mask) {
  if (id.size() > kExactBytes) return hash & hash_mask & ~(std::uint64_t{1} << 63);
  std::uint64_t bytes = 0;
  for (const char c : id) bytes = (bytes << 8) | static_cast<unsigned char>(c);
  return (std::uint64_t{1} << 63) | (std::uint64_t{id.size()} << 56) | bytes;
}

// The map of one shard: keys with structure (short ids) need a mixing hash.
struct IdKeyHash {
  using is_avalanching = void;
  std::size_t operator()(std::uint64_t k) const noexcept {
    return static_cast<std::size_t>(hash_detail::fold_mul(k ^ hash_detail::kP0, hash_detail::kP1));
  }
};

// What the check of a long id compares: its head and its size.
struct LongId {
  TextHead head;
  std::size_t size = 0;
};

// The road by hashes. Returns false, leaving `num` half-built, when two ids share a
// hash.
bool number_by_hashes(EdgeNumbering& num, const Positions& pos, unsigned hash_bits) {
  const ShardedTextIndex& index = num.node_index;
  const std::uint64_t hash_mask = hash_bits >= 64  ? ~std::uint64_t{0}
                                  : hash_bits == 0 ? 0
                                                   : ~std::uint64_t{0} << (64 - hash_bits);
  const RowSlices slices = pos.slices();

  // 1. Every position's shard (noted while counting), then the positions grouped by
  //    shard (position order within a shard), each as its key. The counts are kept
  //    to walk the same routes again in step 3.
  ScatterBuffer<std::uint8_t> shard(pos.count);
  std::atomic<bool> any_long{false};
  auto routes = BucketCounts<>::count(slices, kShards, [&](std::size_t p) {
    const std::string_view id = pos.text(p);
    if (id.size() > kExactBytes && !any_long.load(std::memory_order_relaxed)) {
      any_long.store(true, std::memory_order_relaxed);
    }
    const std::size_t s = index.shard_of(index.hasher(id));
    shard[p] = static_cast<std::uint8_t>(s);
    return s;
  });
  auto shard_of = [&](std::size_t p) { return std::size_t{shard[p]}; };
  auto replay = routes;
  ScatterBuffer<std::uint64_t> items(pos.count);
  routes.place(shard_of, [&](std::size_t p, std::size_t at) {
    const std::string_view id = pos.text(p);
    items[at] = id_key(id, index.hasher(id), hash_mask);
  });
  const std::vector<std::size_t>& begin = routes.starts();
  check_interrupt();

  // 2. Each shard numbers its keys locally in position order; an item becomes its
  //    local number, shifted, with bit 0 set where the key is met first.
  std::vector<std::uint32_t> distinct_in(kShards, 0);
  pool::parallel_for(0, kShards, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t s = lo; s < hi; ++s) {
      boost::unordered_flat_map<std::uint64_t, std::uint32_t, IdKeyHash> local;
      for (std::size_t j = begin[s]; j < begin[s + 1]; ++j) {
        auto [it, inserted] = local.try_emplace(items[j], static_cast<std::uint32_t>(local.size()));
        items[j] = (std::uint64_t{it->second} << 1) | (inserted ? 1 : 0);
      }
      distinct_in[s] = static_cast<std::uint32_t>(local.size());
    }
  });
  check_interrupt();

  // 3. Back in position order (the same routes walked again): each slot takes its
  //    local number, and first positions are marked.
  RankedBits first_bits(pos.count);
  replay.place(shard_of, [&](std::size_t p, std::size_t at) {
    slot(num, p) = static_cast<std::uint32_t>(items[at] >> 1);
    if (items[at] & 1) first_bits.set_atomic(p);
  });
  items = ScatterBuffer<std::uint64_t>();
  const std::size_t distinct = first_bits.finish();
  check_distinct_count(distinct);
  check_interrupt();

  // 4. Global number = rank of the first position: the first positions, in order,
  //    name the ids and give each shard's local numbers their global ones
  //    (global[shard_base[s] + local]; long ids also leave their head there).
  std::vector<std::size_t> shard_base(kShards + 1, 0);
  for (std::size_t s = 0; s < kShards; ++s) shard_base[s + 1] = shard_base[s] + distinct_in[s];
  ScatterBuffer<std::uint32_t> global(distinct);
  std::vector<LongId> long_ids(any_long.load() ? distinct : 0);
  num.local_ids.resize(distinct);
  pool::parallel_for(0, first_bits.words(), 1 << 12, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t w = lo; w < hi; ++w) {
      std::size_t g = first_bits.before(w);
      for (std::uint64_t bits = first_bits.word(w); bits != 0; bits &= bits - 1) {
        const std::uint64_t p = w * 64 + static_cast<unsigned>(std::countr_zero(bits));
        const std::string_view id = pos.text(p);
        const std::size_t at = shard_base[shard[p]] + slot(num, p);
        global[at] = static_cast<std::uint32_t>(g);
        if (id.size() > kExactBytes) long_ids[at] = LongId{text_head(id), id.size()};
        num.local_ids[g] = id;
        ++g;
      }
    }
  });
  keep_own_copy(num);
  check_interrupt();

  // 5. Every slot to its global number, and every long id checked against the id its
  //    number stands for: by the head for ids of up to 16 bytes, in full for longer
  //    ones (a short id's key is the id itself). The positions are read in order,
  //    their numbers' entries at random.
  constexpr std::size_t kVerifyAhead = 16;
  std::atomic<bool> clash{false};
  slices.each([&](std::size_t, std::size_t lo, std::size_t hi) {
    bool bad = false;
    for (std::size_t p = lo; p < hi; ++p) {
      if (p + kVerifyAhead < hi) {
        __builtin_prefetch(&global[shard_base[shard[p + kVerifyAhead]] + slot(num, p + kVerifyAhead)]);
      }
      std::uint32_t& v = slot(num, p);
      const std::size_t at = shard_base[shard[p]] + v;
      v = global[at];
      const std::string_view id = pos.text(p);
      if (id.size() > kExactBytes) {
        const LongId& known = long_ids[at];
        bad |= known.size != id.size() || !(known.head == text_head(id)) ||
               (id.size() > kHeadBytes && num.local_ids[v] != id);
      }
    }
    if (bad) clash.store(true, std::memory_order_relaxed);
  });
  if (clash.load()) return false;

  // The ids of shard s are the global numbers of its local numbers.
  std::vector<std::vector<std::uint32_t>> by_shard(kShards);
  for (std::size_t s = 0; s < kShards; ++s) {
    by_shard[s].resize(distinct_in[s]);
    for (std::size_t k = 0; k < distinct_in[s]; ++k) by_shard[s][k] = global[shard_base[s] + k];
  }
  fill_index_shards(num, by_shard);
  return true;
}

}  // namespace

std::shared_ptr<EdgeNumbering> number_endpoints(const std::shared_ptr<arrow::StringArray>& src,
                                                const std::shared_ptr<arrow::StringArray>& dst,
                                                NumberingRoad road) {
  const auto rows = static_cast<std::size_t>(src->length());
  if (static_cast<std::size_t>(dst->length()) != rows) {
    internal_error("_src and _dst must have equal length");
  }
  auto num = new_numbering(src, dst, rows);
  if (rows < road.sharded_from_rows || rows == 0) {
    number_sequentially(*num, *src, *dst);
    return num;
  }
  const Positions pos{Texts(*src), Texts(*dst), 2 * static_cast<std::uint64_t>(rows)};
  num->node_index = shard_routing::sharded_index({src, dst});
  if (number_by_hashes(*num, pos, road.hash_bits)) return num;
  num = new_numbering(src, dst, rows);
  num->node_index = shard_routing::sharded_index({src, dst});
  number_by_texts(*num, pos);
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
  const std::size_t n = num->local_ids.size();
  if (kept.size() < sharded_from_rows) {
    auto& map = num->node_index.shards.front();
    map.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
      map.emplace(num->local_ids[k], static_cast<std::uint32_t>(k));
    }
    return num;
  }
  num->node_index = shard_routing::sharded_index({src, dst});
  const shard_routing::Routing routing =
      shard_routing::route(num->node_index, RowSlices::for_pool(n, std::size_t{1} << 14),
                           [&](std::size_t k) { return num->local_ids[k]; });
  std::vector<std::vector<std::uint32_t>> numbers(kShards);
  for (std::size_t s = 0; s < kShards; ++s) {
    numbers[s].assign(routing.items.begin() + static_cast<std::ptrdiff_t>(routing.begin[s]),
                      routing.items.begin() + static_cast<std::ptrdiff_t>(routing.begin[s + 1]));
  }
  fill_index_shards(*num, numbers);
  return num;
}

}  // namespace vormid
