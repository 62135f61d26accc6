// The first and the last rows of an order, without ordering every row.
//
// A preview shows a few rows from each end of a sorted sequence. Rows are ordered by
// a byte-string key (reversed when descending) and then by ascending position, a
// strict total order, so the rows shown are exactly those a full stable sort would
// put at the two ends. Each slice of positions keeps its best candidates in two
// bounded heaps; the candidates of all slices are then ordered. When the ends cover
// most rows, every row is keyed and sorted instead.
//
// `key_of(position, scratch)` returns the key of a position as a view that stays valid
// until the next call with the same scratch string (into the scratch or into storage
// that outlives the call). It runs on pool workers, several at once: it must only
// read shared data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/pool.hpp"
#include "core/util/row_slices.hpp"

namespace vormid::display {

struct EndPositions {
  std::vector<std::uint64_t> first;  // the first rows of the order, in order
  std::vector<std::uint64_t> last;   // the last rows of the order, in order
};

namespace select_detail {

struct Entry {
  std::string key;
  std::uint64_t pos;
};

struct Order {
  bool descending;
  bool operator()(std::string_view ka, std::uint64_t pa, std::string_view kb,
                  std::uint64_t pb) const {
    const int c = ka.compare(kb);
    if (c != 0) return descending ? c > 0 : c < 0;
    return pa < pb;
  }
  bool operator()(const Entry& x, const Entry& y) const { return (*this)(x.key, x.pos, y.key, y.pos); }
};

}  // namespace select_detail

// The first min(a, r) and then the last min(b, r - a) positions of [0, r) in the order.
template <class KeyOf>
EndPositions select_ends(std::uint64_t r, std::uint64_t a, std::uint64_t b, bool descending,
                         const KeyOf& key_of) {
  using select_detail::Entry;
  const select_detail::Order order{descending};
  a = std::min(a, r);
  b = std::min(b, r - a);
  EndPositions out;
  if (a + b == 0) return out;
  const auto slices = RowSlices::for_pool(r, std::size_t{1} << 14);
  if ((a + b) * slices.count() >= r) {
    // Most rows are candidates anyway: key every row and sort them all.
    std::vector<Entry> all(r);
    slices.each([&](std::size_t, std::size_t lo, std::size_t hi) {
      std::string scratch;
      for (std::size_t p = lo; p < hi; ++p) all[p] = Entry{std::string(key_of(p, scratch)), p};
    });
    pool::parallel_sort(all.begin(), all.end(), order);
    for (std::uint64_t i = 0; i < a; ++i) out.first.push_back(all[i].pos);
    for (std::uint64_t i = r - b; i < r; ++i) out.last.push_back(all[i].pos);
    return out;
  }
  // Heap of the first a: its top is the greatest kept. Heap of the last b: its top is
  // the least kept.
  auto greater = [&](const Entry& x, const Entry& y) { return order(y, x); };
  std::vector<std::vector<Entry>> low(slices.count());
  std::vector<std::vector<Entry>> high(slices.count());
  slices.each([&](std::size_t s, std::size_t lo, std::size_t hi) {
    std::string scratch;
    std::vector<Entry>& L = low[s];
    std::vector<Entry>& H = high[s];
    L.reserve(a);
    H.reserve(b);
    for (std::size_t p = lo; p < hi; ++p) {
      const std::string_view key = key_of(p, scratch);
      if (a > 0) {
        if (L.size() < a) {
          L.push_back(Entry{std::string(key), p});
          std::push_heap(L.begin(), L.end(), order);
        } else if (order(key, p, L.front().key, L.front().pos)) {
          std::pop_heap(L.begin(), L.end(), order);
          L.back().key.assign(key);
          L.back().pos = p;
          std::push_heap(L.begin(), L.end(), order);
        }
      }
      if (b > 0) {
        if (H.size() < b) {
          H.push_back(Entry{std::string(key), p});
          std::push_heap(H.begin(), H.end(), greater);
        } else if (order(H.front().key, H.front().pos, key, p)) {
          std::pop_heap(H.begin(), H.end(), greater);
          H.back().key.assign(key);
          H.back().pos = p;
          std::push_heap(H.begin(), H.end(), greater);
        }
      }
    }
  });
  auto gather = [&](std::vector<std::vector<Entry>>& parts) {
    std::vector<Entry> all;
    for (auto& part : parts) {
      for (Entry& e : part) all.push_back(std::move(e));
    }
    std::sort(all.begin(), all.end(), order);
    return all;
  };
  const std::vector<Entry> firsts = gather(low);
  for (std::uint64_t i = 0; i < a; ++i) out.first.push_back(firsts[i].pos);
  const std::vector<Entry> lasts = gather(high);
  for (std::size_t i = lasts.size() - b; i < lasts.size(); ++i) out.last.push_back(lasts[i].pos);
  return out;
}

}  // namespace vormid::display
