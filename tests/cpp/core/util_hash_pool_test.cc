/*
 * Checks the keyed string hash, the worker pool and the bucket-start computation from the core
 * utilities. The hash tests require that every text form of one string hashes alike, that the
 * length and each single byte change the result for strings up to 70 bytes, that collisions stay
 * rare on near-identical keys, and that `own_keys` hashers and maps built with them differ from
 * the process-wide keys while copies keep them. The pool tests require that `parallel_for` covers
 * its span exactly once in nonempty ranges, passes a task's exception to the caller and stays
 * usable, that `parallel_sort` matches `std::sort`, and that `SingleWorkerScope` keeps all work on
 * the calling thread until it ends.
 */
#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/bucket_starts.hpp"
#include "core/util/hash.hpp"
#include "core/util/pool.hpp"

namespace vormid {
namespace {

TEST(KeyedHash, TextFormsAgreeAndLookupIsTransparent) {
  const KeyedHash h;
  const std::string s = "node-17";
  // The `std::string`, `string_view` and literal forms must agree, or the `string_view` lookups
  // below would miss keys stored as `std::string`.
  EXPECT_EQ(h(s), h(std::string_view(s)));
  EXPECT_EQ(h(s), h("node-17"));
  // A second default-built hasher gives the same value, so hashes stay comparable across
  // separately built maps.
  EXPECT_EQ(KeyedHash()(s), h(s));  // one set of keys per process

  HashMap<std::string, int> m;
  m.emplace("alpha", 1);
  m.emplace(std::string(40, 'x'), 2);
  EXPECT_EQ(m.find(std::string_view("alpha"))->second, 1);
  EXPECT_TRUE(m.contains(std::string_view(std::string(40, 'x'))));
  // A prefix of a stored key must not be found.
  EXPECT_FALSE(m.contains(std::string_view("alph")));
}

TEST(KeyedHash, EveryByteMatters) {
  // For every length up to 70, changing any one byte or the length changes the hash.
  const KeyedHash h;
  std::string base;
  for (int i = 0; i < 70; ++i) base.push_back(static_cast<char>('a' + i % 26));
  for (std::size_t len = 0; len <= base.size(); ++len) {
    const std::string_view s(base.data(), len);
    const std::size_t hs = h(s);
    // Dropping the last byte changes the hash, so the length takes part in it.
    if (len > 0) EXPECT_NE(hs, h(std::string_view(base.data(), len - 1))) << len;
    for (std::size_t i = 0; i < len; ++i) {
      std::string t(s);
      // Flipping the lowest bit turns, for example, 'a' into '`'.
      t[i] ^= 0x01;
      EXPECT_NE(hs, h(t)) << "length " << len << " byte " << i;
    }
  }
}

TEST(KeyedHash, FewCollisionsOnSimilarKeys) {
  const KeyedHash h;
  std::set<std::size_t> seen;
  for (int i = 0; i < 200000; ++i) seen.insert(h("n" + std::to_string(i)));
  // At most one collision among the 200000 keys "n0" to "n199999".
  EXPECT_GE(seen.size(), 199999u);
  std::set<std::size_t> words;
  // The integer overload must give 100000 distinct hashes for 0 to 99999.
  for (std::uint64_t i = 0; i < 100000; ++i) words.insert(h(i));
  EXPECT_EQ(words.size(), 100000u);
}

TEST(KeyedHash, OwnKeysDifferFromTheProcessKeysAndEachOther) {
  const KeyedHash process;
  const KeyedHash a = KeyedHash::own_keys();
  const KeyedHash b = KeyedHash::own_keys();
  EXPECT_FALSE(a == process);
  EXPECT_FALSE(a == b);
  const KeyedHash a_copy = a;
  EXPECT_EQ(a_copy("key"), a("key"));
  int differ = 0;
  for (int i = 0; i < 32; ++i) {
    const std::string k = "k" + std::to_string(i);
    differ += a(k) != b(k) ? 1 : 0;
  }
  // At most one of the 32 keys may hash alike under the two independent key sets.
  EXPECT_GE(differ, 31);

  // The map gets a fresh hasher; copying the map must carry that same hasher, or the copy could
  // not find "x".
  auto m = new_with_own_keys<HashMap<std::string, int>>(16);
  EXPECT_FALSE(m.hash_function() == process);
  m.emplace("x", 1);
  const auto copy = m;
  EXPECT_TRUE(copy.hash_function() == m.hash_function());
  EXPECT_EQ(copy.at("x"), 1);
}

TEST(Pool, ParallelForCoversEachIndexOnce) {
  // Zero checks the empty span, and 100003 leaves a last range shorter than the grain of 64.
  for (const std::size_t n : {0, 1, 5, 1000, 100003}) {
    std::vector<std::atomic<int>> hits(n);
    pool::parallel_for(0, n, 64, [&](std::size_t lo, std::size_t hi) {
      EXPECT_LT(lo, hi);
      for (std::size_t i = lo; i < hi; ++i) hits[i].fetch_add(1);
    });
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << i;
  }
  std::vector<int> offset_hits(10, 0);
  // A grain of 0 still works, and the ranges begin at 3, not 0.
  pool::parallel_for(3, 7, 0, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) ++offset_hits[i];
  });
  EXPECT_EQ(offset_hits, (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 0, 0, 0}));
}

TEST(Pool, ExceptionsReachTheCaller) {
  EXPECT_THROW(pool::parallel_for(0, 100000, 16,
                                  [](std::size_t lo, std::size_t hi) {
                                    // Only the range holding index 5000 throws; the exception must
                                    // reach this caller.
                                    if (lo <= 5000 && 5000 < hi) throw std::runtime_error("boom");
                                  }),
               std::runtime_error);
  // The pool still works afterwards.
  std::atomic<std::size_t> sum{0};
  // The 1000 indices summed over all ranges show the pool recovered fully.
  pool::parallel_for(0, 1000, 10, [&](std::size_t lo, std::size_t hi) { sum += hi - lo; });
  EXPECT_EQ(sum.load(), 1000u);
}

TEST(Pool, ParallelSort) {
  std::mt19937 rng(1);
  std::vector<std::uint64_t> v(300000);
  for (auto& x : v) x = rng();
  std::vector<std::uint64_t> expected = v;
  std::sort(expected.begin(), expected.end());
  pool::parallel_sort(v.begin(), v.end(), std::less<>());
  EXPECT_EQ(v, expected);
}

TEST(Pool, SingleWorkerScopeRunsOnTheCallingThread) {
  const std::size_t before = pool::concurrency();
  EXPECT_GE(before, 1u);
  {
    pool::SingleWorkerScope one;
    // Within the scope, concurrency reports 1 and drops back to `before` when the scope ends.
    EXPECT_EQ(pool::concurrency(), 1u);
    std::mutex mu;
    std::set<std::thread::id> threads;
    pool::parallel_for(0, 200000, 16, [&](std::size_t, std::size_t) {
      std::lock_guard<std::mutex> lock(mu);
      threads.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
  }
  EXPECT_EQ(pool::concurrency(), before);
}

TEST(BucketStarts, BucketMajorChunksInOrder) {
  // Two chunks, three buckets: chunk 0 has 2, 0, 1 items; chunk 1 has 1, 3, 0.
  std::vector<std::size_t> counts = {2, 0, 1, 1, 3, 0};
  // Counts are laid out chunk-major, entry chunk*3 + bucket. Bucket totals 3, 3, 1 give starts 0,
  // 3, 6, 7, and each count is replaced by that chunk's first slot: bucket 0 holds chunk 0 at 0
  // and chunk 1 at 0 + 2 = 2.
  const auto starts = counts_to_bucket_starts(std::span<std::size_t>(counts), 2, 3);
  EXPECT_EQ(starts, (std::vector<std::size_t>{0, 3, 6, 7}));
  // Bucket 0: chunk 0 at 0, chunk 1 at 2; bucket 1: 3, 3; bucket 2: 6, 7.
  EXPECT_EQ(counts, (std::vector<std::size_t>{0, 3, 6, 2, 3, 7}));
}

}  // namespace
}  // namespace vormid
