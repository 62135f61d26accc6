// Indexing the rows of a text array.
//
// A small array goes through one map in row order. A large one is dominated by cache
// misses in one big map, so its rows are routed to shards by the top bits of their
// text's hash, and every shard (small enough to stay in cache) is filled on its own in
// ascending row order. Every row of a text lands in the same shard, so within a shard
// the rows of one text arrive in row order exactly as in the single map: the first
// row whose insert finds its text present is that shard's first repeat, and the
// lowest of the shards' first repeats is the first repeat in row order; with
// LastRowWins the last row of a text is the last one a shard assigns. Neither depends
// on the number of workers.
#include "core/frame/text_index.hpp"

#include <algorithm>
#include <atomic>

#include <arrow/array.h>

#include "core/frame/shard_routing.hpp"
#include "core/util/pool.hpp"

namespace vormid {
namespace {

constexpr std::uint32_t kNoRepeat = 0xffffffffu;

// Inserts (text, row); returns false when Stop finds the text already present.
bool insert(HashMap<std::string_view, std::uint32_t>& map, std::string_view text,
            std::uint32_t row, RepeatedText repeats) {
  if (repeats == RepeatedText::Stop) return map.try_emplace(text, row).second;
  map.insert_or_assign(text, row);
  return true;
}

RowIndex index_in_one_map(const std::shared_ptr<arrow::StringArray>& texts,
                          RepeatedText repeats) {
  RowIndex out;
  out.index.owners = {texts};
  auto& map = out.index.shards.front();
  const shard_routing::Texts text(*texts);
  const auto rows = static_cast<std::size_t>(texts->length());
  map.reserve(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    if (!insert(map, text[r], static_cast<std::uint32_t>(r), repeats)) {
      out.first_repeat = static_cast<std::uint32_t>(r);
      break;
    }
  }
  return out;
}

RowIndex index_in_shards(const std::shared_ptr<arrow::StringArray>& texts,
                         RepeatedText repeats) {
  RowIndex out;
  out.index = shard_routing::sharded_index({texts});
  ShardedTextIndex& index = out.index;
  const shard_routing::Texts text(*texts);
  const auto rows = static_cast<std::size_t>(texts->length());
  const shard_routing::Routing routing = shard_routing::route(
      index, RowSlices::for_pool(rows, std::size_t{1} << 15), [&](std::size_t r) { return text[r]; });

  std::atomic<std::uint32_t> first_repeat{kNoRepeat};
  pool::parallel_for(0, index.shards.size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t s = lo; s < hi; ++s) {
      auto& map = index.shards[s];
      const std::size_t begin = routing.begin[s];
      const std::size_t end = routing.begin[s + 1];
      map.reserve(end - begin);
      std::size_t stop = end;
      shard_routing::walk_prefetched(
          begin, end,
          [&](std::size_t j) { return std::pair(text, static_cast<std::size_t>(routing.items[j])); },
          [&](std::size_t j) {
            if (stop != end) return;
            const auto row = static_cast<std::uint32_t>(routing.items[j]);
            if (!insert(map, text[row], row, repeats)) stop = j;
          });
      if (stop != end) {
        // Rows ascend within a shard: this is the shard's lowest repeat.
        const auto row = static_cast<std::uint32_t>(routing.items[stop]);
        std::uint32_t seen = first_repeat.load(std::memory_order_relaxed);
        while (row < seen && !first_repeat.compare_exchange_weak(seen, row)) {
        }
      }
    }
  });
  if (first_repeat.load() != kNoRepeat) out.first_repeat = first_repeat.load();
  return out;
}

}  // namespace

RowIndex index_rows(const std::shared_ptr<arrow::StringArray>& texts, RepeatedText repeats,
                    std::size_t sharded_from_rows) {
  const auto rows = static_cast<std::size_t>(texts->length());
  if (rows >= sharded_from_rows && rows > 0) return index_in_shards(texts, repeats);
  return index_in_one_map(texts, repeats);
}

}  // namespace vormid
