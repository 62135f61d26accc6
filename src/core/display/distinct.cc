/*
 * Counts distinct uint64 or string_view keys. A small input goes into one hash set. A larger one
 * is scattered by the top 8 hash bits into 256 partitions, slice by slice, into a layout where
 * each partition is contiguous. Each partition is then counted in its own set on the pool, and the
 * counts are summed.
 */
#include "core/display/distinct.hpp"

#include <vector>

#include "core/display/slices.hpp"
#include "core/util/hash.hpp"

namespace vormid::display {
namespace {

constexpr std::size_t kSerialMax = std::size_t{1} << 16;
constexpr unsigned kPartitionBits = 8;
constexpr std::size_t kPartitions = std::size_t{1} << kPartitionBits;

template <class K>
std::size_t serial_count(std::span<const K> keys) {
  HashSet<K> set;
  set.reserve(keys.size());
  for (const K& k : keys) set.insert(k);
  return set.size();
}

template <class K>
std::size_t partitioned_count(std::span<const K> keys) {
  if (keys.size() <= kSerialMax) return serial_count(keys);
  const KeyedHash hash;
  // The top 8 bits of the 64-bit hash pick one of 256 partitions, so equal keys always land in the
  // same one.
  auto partition = [&](const K& k) { return hash(k) >> (64 - kPartitionBits); };
  const Slices slices(keys.size());
  // Per slice, the count of each partition; then each slice's write position in
  // every partition (partitions laid out one after the other, slices in order).
  std::vector<std::size_t> at(slices.count() * kPartitions, 0);
  slices.each([&](std::size_t s, std::size_t lo, std::size_t hi) {
    std::size_t* c = at.data() + s * kPartitions;
    for (std::size_t i = lo; i < hi; ++i) ++c[partition(keys[i])];
  });
  std::vector<std::size_t> start(kPartitions + 1, 0);
  // Turns counts into write positions, partition first, then slice: if two slices hold 3 and 2
  // keys of partition 0, slice 0 writes from 0, slice 1 from 3, and partition 1 starts at 5.
  std::size_t pos = 0;
  for (std::size_t p = 0; p < kPartitions; ++p) {
    start[p] = pos;
    for (std::size_t s = 0; s < slices.count(); ++s) {
      std::size_t& c = at[s * kPartitions + p];
      const std::size_t n = c;
      c = pos;
      pos += n;
    }
  }
  start[kPartitions] = pos;
  // Each slice writes only into its own ranges of grouped, so the slices scatter in parallel
  // without clashing.
  std::vector<K> grouped(keys.size());
  slices.each([&](std::size_t s, std::size_t lo, std::size_t hi) {
    std::size_t* w = at.data() + s * kPartitions;
    for (std::size_t i = lo; i < hi; ++i) grouped[w[partition(keys[i])]++] = keys[i];
  });
  std::vector<std::size_t> distinct(kPartitions, 0);
  pool::parallel_for(0, kPartitions, 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1; ++p) {
      distinct[p] = serial_count(
          std::span<const K>(grouped.data() + start[p], start[p + 1] - start[p]));
    }
  });
  std::size_t total = 0;
  for (std::size_t d : distinct) total += d;
  return total;
}

}  // namespace

std::size_t count_distinct(std::span<const std::uint64_t> keys) {
  return partitioned_count(keys);
}

std::size_t count_distinct(std::span<const std::string_view> keys) {
  return partitioned_count(keys);
}

}  // namespace vormid::display
