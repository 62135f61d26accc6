// The shared row slicing, counting scatter and radix sort: every result equals the
// plain sequential stable one, for any slicing and any number of workers.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/counting_sort.hpp"
#include "core/util/pool.hpp"
#include "core/util/row_slices.hpp"

namespace vormid {
namespace {

TEST(RowSlices, CoverTheRowsInAlignedSlices) {
  struct Case {
    std::size_t rows, min_rows, max_slices, align, slices;
  };
  const Case cases[] = {
      {0, 16, 8, 1, 1},         // one empty slice
      {10, 16, 8, 1, 1},        // fewer rows than a slice
      {100, 16, 8, 1, 6},       // floor(100 / 16) slices
      {1000, 16, 8, 1, 8},      // capped
      {1000, 16, 8, 64, 8},     // lengths rounded up to 64: 8 slices of 128
      {130, 1, 100, 64, 3},     // 64, 64, 2
      {5, 0, 0, 1, 1},          // degenerate limits act as 1
  };
  for (const Case& c : cases) {
    const RowSlices s(c.rows, c.min_rows, c.max_slices, c.align);
    EXPECT_EQ(s.count(), c.slices) << c.rows << " " << c.align;
    std::size_t next = 0;
    for (std::size_t i = 0; i < s.count(); ++i) {
      EXPECT_EQ(s.begin(i), next);
      EXPECT_LE(s.begin(i), s.end(i));
      if (i + 1 < s.count()) EXPECT_EQ(s.begin(i) % c.align, 0u);
      next = s.end(i);
    }
    EXPECT_EQ(next, c.rows);
    std::vector<int> seen(c.rows, 0);
    s.each([&](std::size_t, std::size_t lo, std::size_t hi) {
      for (std::size_t r = lo; r < hi; ++r) ++seen[r];
    });
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<std::ptrdiff_t>(c.rows));
  }
}

// Items grouped by bucket, input order within a bucket, kNoBucket items left out: the
// result of one sequential pass.
std::vector<std::size_t> grouped(const std::vector<std::size_t>& bucket, std::size_t buckets) {
  std::vector<std::vector<std::size_t>> lists(buckets);
  for (std::size_t i = 0; i < bucket.size(); ++i) {
    if (bucket[i] != kNoBucket) lists[bucket[i]].push_back(i);
  }
  std::vector<std::size_t> out;
  for (const auto& list : lists) out.insert(out.end(), list.begin(), list.end());
  return out;
}

TEST(CountingScatter, StableForEverySlicingAndWorkerCount) {
  std::mt19937_64 rng(7);
  for (const std::size_t buckets : {1u, 3u, 256u, 2048u}) {
    const std::size_t n = 50000;
    std::vector<std::size_t> bucket(n);
    // Skewed: most items in a few buckets, about one in ten left out.
    for (auto& b : bucket) {
      const auto r = rng();
      b = r % 10 == 0 ? kNoBucket : (r >> 8) % (r % 3 == 0 ? buckets : (buckets + 3) / 4);
    }
    std::vector<std::size_t> all = bucket;
    for (auto& b : all) b = b == kNoBucket ? 0 : b;
    for (const std::size_t min_rows : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{7}}) {
      for (const bool single : {false, true}) {
        std::optional<pool::SingleWorkerScope> one;
        if (single) one.emplace();
        const RowSlices slices(n, min_rows, 64);
        std::vector<std::size_t> out(n, n);
        const auto starts = counting_scatter<ItemsInScatter::Some>(
            slices, buckets, [&](std::size_t i) { return bucket[i]; },
            [&](std::size_t i, std::size_t p) { out[p] = i; });
        const auto want = grouped(bucket, buckets);
        ASSERT_EQ(starts.back(), want.size());
        out.resize(want.size());
        EXPECT_EQ(out, want) << buckets << " " << min_rows << " " << single;
        for (std::size_t b = 0; b < buckets; ++b) {
          for (std::size_t p = starts[b]; p < starts[b + 1]; ++p) ASSERT_EQ(bucket[out[p]], b);
        }

        std::vector<std::size_t> every(n);
        counting_scatter(slices, buckets, [&](std::size_t i) { return all[i]; },
                         [&](std::size_t i, std::size_t p) { every[p] = i; });
        EXPECT_EQ(every, grouped(all, buckets));
      }
    }
  }
}

TEST(CountingScatter, CountsBeforePlacing) {
  // The output is sized between the two steps; a uniform scatter is recognised.
  const std::vector<std::uint8_t> flags = {0, 1, 1, 0, 1};
  auto flagged = [&](std::size_t i) { return flags[i] ? std::size_t{0} : kNoBucket; };
  auto counts =
      BucketCounts<ItemsInScatter::Some>::count(RowSlices(flags.size(), 1, 4), 1, flagged);
  EXPECT_EQ(counts.total(), 3u);
  EXPECT_TRUE(counts.uniform());
  std::vector<std::size_t> rows(counts.total());
  counts.place(flagged, [&](std::size_t i, std::size_t p) { rows[p] = i; });
  EXPECT_EQ(rows, (std::vector<std::size_t>{1, 2, 4}));

  auto split = BucketCounts<>::count(RowSlices(flags.size(), 1, 4), 2,
                                     [&](std::size_t i) { return std::size_t{flags[i]}; });
  EXPECT_FALSE(split.uniform());
  EXPECT_EQ(split.starts(), (std::vector<std::size_t>{0, 2, 5}));
}

struct Keyed {
  std::uint64_t key;
  std::uint32_t row;
  bool operator==(const Keyed&) const = default;
};

// std::stable_sort by the bits [lo, hi) of the key: the order the radix sort must give.
std::vector<Keyed> stable_by_bits(std::vector<Keyed> v, unsigned lo, unsigned hi) {
  const std::uint64_t mask =
      hi - lo == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << (hi - lo)) - 1);
  std::stable_sort(v.begin(), v.end(), [&](const Keyed& a, const Keyed& b) {
    return ((a.key >> lo) & mask) < ((b.key >> lo) & mask);
  });
  return v;
}

TEST(RadixSort, StableOnWideKeysForEveryDigitWidth) {
  std::mt19937_64 rng(11);
  const std::size_t n = 300000;  // several slices of 2^16
  struct Case {
    RadixBits bits;
    std::uint64_t key_mask;  // keys drawn from these bits
  };
  const Case cases[] = {
      {{0, 64, 8}, ~std::uint64_t{0}},            // full 64-bit keys, top bit set
      {{0, 64, 11}, ~std::uint64_t{0}},           // a width that does not divide 64
      {{13, 61, 16}, ~std::uint64_t{0}},          // an inner range: other bits ignored
      {{0, 40, 11}, 0xff000000ffULL},             // middle digits uniform: skipped
      {{32, 48, 8}, 0x0000'00ff'0000'0000ULL},    // few distinct keys: many ties
  };
  for (const Case& c : cases) {
    std::vector<Keyed> data(n);
    for (std::uint32_t i = 0; i < n; ++i) data[i] = {rng() & c.key_mask, i};
    const auto want = stable_by_bits(data, c.bits.lo_bit, c.bits.hi_bit);
    for (const bool single : {false, true}) {
      std::optional<pool::SingleWorkerScope> one;
      if (single) one.emplace();
      auto got = data;
      radix_sort(got, [](const Keyed& k) { return k.key; }, c.bits);
      EXPECT_TRUE(got == want) << c.bits.lo_bit << ".." << c.bits.hi_bit << " digits "
                               << c.bits.digit_bits << " single " << single;
    }
  }
}

TEST(RadixSort, TwoCallsSortByBothRangesAndSmallInputsStay) {
  // Low range first, then the high one: the order of (high, low), ties by position.
  std::vector<Keyed> data;
  for (std::uint32_t i = 0; i < 2000; ++i) {
    data.push_back({(std::uint64_t{i % 7} << 32) | (i % 5), i});
  }
  auto want = data;
  std::stable_sort(want.begin(), want.end(), [](const Keyed& a, const Keyed& b) {
    return std::pair(a.key >> 32, a.key & 0xffffffff) < std::pair(b.key >> 32, b.key & 0xffffffff);
  });
  ScatterBuffer<Keyed> got(data.begin(), data.end());
  auto key = [](const Keyed& k) { return k.key; };
  radix_sort(got, key, RadixBits{0, 3, 11});
  radix_sort(got, key, RadixBits{32, 35, 11});
  EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()));

  std::vector<Keyed> one = {{5, 0}};
  radix_sort(one, key, RadixBits{0, 64, 8});
  EXPECT_EQ(one, (std::vector<Keyed>{{5, 0}}));
  std::vector<Keyed> none;
  radix_sort(none, key, RadixBits{0, 64, 8});
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace vormid
