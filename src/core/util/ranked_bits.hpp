// A bit per position, set from several threads at once, then ranked: rank(p) is the
// number of set positions below p. "Number the first occurrences in position order"
// steps (endpoint numbering, component numbering) mark their firsts here and take
// each one's number as its rank, which is the same whatever order the marks came in.
//
// Thread-safety: set_atomic may run on several threads at once; finish() runs alone,
// after every mark; rank/test/word/before are reads, after finish().
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vormid {

class RankedBits {
 public:
  explicit RankedBits(std::size_t bits) : words_((bits + 63) / 64, 0) {}

  void set_atomic(std::uint64_t pos) {
    std::atomic_ref<std::uint64_t>(words_[pos >> 6])
        .fetch_or(std::uint64_t{1} << (pos & 63), std::memory_order_relaxed);
  }
  // Counts the set bits below every word; returns the number of set bits.
  std::size_t finish() {
    before_.resize(words_.size());
    std::size_t running = 0;
    for (std::size_t w = 0; w < words_.size(); ++w) {
      before_[w] = running;
      running += static_cast<std::size_t>(std::popcount(words_[w]));
    }
    return running;
  }

  bool test(std::uint64_t pos) const { return (words_[pos >> 6] >> (pos & 63)) & 1; }
  std::size_t rank(std::uint64_t pos) const {
    const std::uint64_t below = (std::uint64_t{1} << (pos & 63)) - 1;
    return before_[pos >> 6] + static_cast<std::size_t>(std::popcount(words_[pos >> 6] & below));
  }
  // Word by word (positions 64 w .. 64 w + 63), for walks over the set positions.
  std::size_t words() const { return words_.size(); }
  std::uint64_t word(std::size_t w) const { return words_[w]; }
  std::size_t before(std::size_t w) const { return before_[w]; }

 private:
  std::vector<std::uint64_t> words_;
  std::vector<std::size_t> before_;
};

}  // namespace vormid
