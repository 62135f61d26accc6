// The parallel, stable counting scatter and the radix sort built on it.
//
// A counting scatter puts items 0 .. n - 1 into buckets: every slice of the items
// (row_slices.hpp) counts how many of its items fall into each bucket, one prefix
// over (bucket, slice) turns the counts into the position where each slice writes
// its first item of each bucket (bucket_starts.hpp), then every slice places its own
// items in its own order. Within a bucket the items therefore keep their input order,
// whatever the slicing and the number of workers: the result is the unique stable
// one. The parallel groupings of core/ and lazy/ go through here (the CSR build, the
// edge type index, the id index and endpoint shards, PageRank's in-lists, partition
// row lists, flagged rows, the hash partitions of distinct counts, the sort operator),
// but for two: Louvain's undirected neighbour lists (algo/community.cc), filled
// through atomic cursors in no fixed order and then sorted per node, and the non-null
// keys of the attribute statistics (display/attr_stats.cc), whose slices also keep
// storage of their own for the keys they make.
//
// The radix sort is least-significant-digit first: one stable scatter per digit of
// a key range, digits of a chosen width. A pass whose digit is the same for every
// element changes nothing and is skipped.
//
// Thread-safety: the functors run on pool threads, each item's calls from one slice
// task; `place` must only write the position it is given. Exceptions from the
// functors reach the caller (pool.hpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/util/bucket_starts.hpp"
#include "core/util/row_slices.hpp"
#include "core/util/scatter_buffer.hpp"

namespace vormid {

// The bucket of an item that takes part in no bucket (ItemsInScatter::Some).
inline constexpr std::size_t kNoBucket = static_cast<std::size_t>(-1);

// Whether every item falls into a bucket (All), or bucket_of may answer kNoBucket for
// items that are then neither counted nor placed (Some).
enum class ItemsInScatter : bool { All, Some };

// The two steps of a scatter, for callers that size their output between them:
// count() counts, place() places. bucket_of(i) must be below `buckets` (or kNoBucket,
// with ItemsInScatter::Some) and give the same answer in both steps.
template <ItemsInScatter kItems = ItemsInScatter::All>
class BucketCounts {
 public:
  template <class BucketOf>
  static BucketCounts count(const RowSlices& slices, std::size_t buckets, BucketOf&& bucket_of) {
    BucketCounts out(slices, buckets);
    std::size_t* next = out.next_.data();
    slices.each([&](std::size_t s, std::size_t lo, std::size_t hi) {
      std::size_t* count = next + s * buckets;
      if (buckets == 1) {
        // One bucket (a filter): a running count kept in a register, without a branch.
        std::size_t c = 0;
        for (std::size_t i = lo; i < hi; ++i) {
          if constexpr (kItems == ItemsInScatter::Some) {
            c += bucket_of(i) != kNoBucket ? 1 : 0;
          } else {
            ++c;
          }
        }
        count[0] = c;
        return;
      }
      for (std::size_t i = lo; i < hi; ++i) {
        const std::size_t b = bucket_of(i);
        if constexpr (kItems == ItemsInScatter::Some) {
          if (b == kNoBucket) continue;
        }
        ++count[b];
      }
    });
    out.starts_ =
        counts_to_bucket_starts(std::span<std::size_t>(out.next_), slices.count(), buckets);
    return out;
  }

  // Bucket b takes output positions [starts()[b], starts()[b + 1]).
  const std::vector<std::size_t>& starts() const { return starts_; }
  // The number of items counted, and to be placed.
  std::size_t total() const { return starts_.back(); }
  // True when one bucket holds every counted item: placing them would keep their order.
  bool uniform() const {
    for (std::size_t b = 0; b < buckets_; ++b) {
      if (starts_[b + 1] - starts_[b] == total()) return true;
    }
    return false;
  }

  // Calls place(i, position) once for every counted item: positions bucket by bucket,
  // input order within a bucket. Call it once.
  template <class BucketOf, class Place>
  void place(BucketOf&& bucket_of, Place&& place) {
    std::size_t* next = next_.data();
    slices_.each([&](std::size_t s, std::size_t lo, std::size_t hi) {
      std::size_t* at = next + s * buckets_;
      if (buckets_ == 1) {
        std::size_t p = at[0];
        for (std::size_t i = lo; i < hi; ++i) {
          if constexpr (kItems == ItemsInScatter::Some) {
            if (bucket_of(i) == kNoBucket) continue;
          }
          place(i, p++);
        }
        at[0] = p;
        return;
      }
      for (std::size_t i = lo; i < hi; ++i) {
        const std::size_t b = bucket_of(i);
        if constexpr (kItems == ItemsInScatter::Some) {
          if (b == kNoBucket) continue;
        }
        place(i, at[b]++);
      }
    });
  }

 private:
  BucketCounts(const RowSlices& slices, std::size_t buckets)
      : slices_(slices), buckets_(buckets), next_(slices.count() * buckets, 0) {}

  RowSlices slices_;
  std::size_t buckets_;
  std::vector<std::size_t> next_;  // per (slice, bucket): the count, then the next position
  std::vector<std::size_t> starts_;
};

// Both steps in one call: counts, then place(i, position) for every counted item.
// Returns the bucket starts (BucketCounts::starts).
template <ItemsInScatter kItems = ItemsInScatter::All, class BucketOf, class Place>
std::vector<std::size_t> counting_scatter(const RowSlices& slices, std::size_t buckets,
                                          BucketOf&& bucket_of, Place&& place) {
  auto counts = BucketCounts<kItems>::count(slices, buckets, bucket_of);
  counts.place(bucket_of, place);
  return counts.starts();
}

// Bits [lo_bit, hi_bit) of a radix key, sorted in digits of `digit_bits` bits.
struct RadixBits {
  unsigned lo_bit;
  unsigned hi_bit;
  unsigned digit_bits;
};

// Stable least-significant-digit radix sort of `data` by bits [lo_bit, hi_bit) of
// key(element) (a std::uint64_t; hi_bit <= 64, 1 <= digit_bits <= 16): one stable
// counting scatter per digit, lowest digit first, the last digit narrower when the
// width does not divide the range. Elements of equal keys keep their order, so two
// calls, the less significant range first, sort by both ranges. Passes whose digit is
// equal for every element are skipped. Slices follow the element count alone (at
// least 2^16 elements each). The scratch vector is a Vec too: with a ScatterBuffer it
// is not zeroed.
template <class Vec, class Key>
void radix_sort(Vec& data, Key&& key, RadixBits bits) {
  const std::size_t n = data.size();
  if (n < 2) return;
  const RowSlices slices(n, std::size_t{1} << 16, 64);
  Vec buffer;
  for (unsigned shift = bits.lo_bit; shift < bits.hi_bit; shift += bits.digit_bits) {
    const unsigned width = std::min(bits.digit_bits, bits.hi_bit - shift);
    const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
    auto digit = [&](std::size_t i) {
      return static_cast<std::size_t>((key(data[i]) >> shift) & mask);
    };
    auto counts = BucketCounts<>::count(slices, std::size_t{1} << width, digit);
    if (counts.uniform()) continue;
    if (buffer.size() != n) buffer.resize(n);
    counts.place(digit, [&](std::size_t i, std::size_t p) { buffer[p] = data[i]; });
    data.swap(buffer);
  }
}

}  // namespace vormid
