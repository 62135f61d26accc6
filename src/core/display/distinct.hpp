// Counting distinct keys, the costly part of the attribute statistics.
//
// Large inputs are split by the top bits of each key's hash into partitions that are
// counted in parallel, each in a hash set small enough to stay near the cache; a key
// lands in exactly one partition, so the partition counts add up. Thread-safe; the
// result does not depend on the number of workers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/util/counting_sort.hpp"
#include "core/util/hash.hpp"
#include "core/util/pool.hpp"
#include "core/util/row_slices.hpp"
#include "core/util/scatter_buffer.hpp"

namespace vormid::display {

// The number of distinct keys among key_of(0) .. key_of(n - 1). `key_of` runs on pool
// workers, several at once; a view it returns must stay valid during the call.
template <class K, class KeyOf>
std::size_t count_distinct_by(std::size_t n, const KeyOf& key_of) {
  constexpr std::size_t kSerialMax = std::size_t{1} << 16;
  constexpr unsigned kBits = 8;
  constexpr std::size_t kParts = std::size_t{1} << kBits;
  if (n <= kSerialMax) {
    HashSet<K> set;
    set.reserve(n);
    for (std::size_t i = 0; i < n; ++i) set.insert(key_of(i));
    return set.size();
  }
  const KeyedHash hash;
  // A counting scatter (counting_sort.hpp) groups the keys by partition; the count
  // step keeps each key's partition, so that placing needs no second hash. Both
  // buffers are written in full by the scatter: left unzeroed, so that no serial pass
  // over fresh memory comes first.
  ScatterBuffer<std::uint8_t> part_of(n);
  auto counts = BucketCounts<>::count(
      RowSlices::for_pool(n, std::size_t{1} << 15), kParts, [&](std::size_t i) {
        const auto p = static_cast<std::uint8_t>(hash(key_of(i)) >> (64 - kBits));
        part_of[i] = p;
        return std::size_t{p};
      });
  const std::vector<std::size_t>& start = counts.starts();
  ScatterBuffer<K> grouped(n);
  counts.place([&](std::size_t i) { return std::size_t{part_of[i]}; },
               [&](std::size_t i, std::size_t at) { grouped[at] = key_of(i); });
  // A run of partitions shares one set, cleared between them: new memory is costly
  // (the system zeroes every fresh page), reused memory is not.
  std::vector<std::size_t> distinct(kParts, 0);
  const std::size_t run = std::max<std::size_t>(1, kParts / (4 * pool::concurrency()));
  pool::parallel_for(0, kParts, run, [&](std::size_t p0, std::size_t p1) {
    HashSet<K> set;
    for (std::size_t p = p0; p < p1; ++p) {
      set.clear();
      set.reserve(start[p + 1] - start[p]);
      for (std::size_t i = start[p]; i < start[p + 1]; ++i) set.insert(grouped[i]);
      distinct[p] = set.size();
    }
  });
  std::size_t total = 0;
  for (std::size_t d : distinct) total += d;
  return total;
}

template <class K>
std::size_t count_distinct(std::span<const K> keys) {
  return count_distinct_by<K>(keys.size(), [&](std::size_t i) { return keys[i]; });
}

}  // namespace vormid::display
