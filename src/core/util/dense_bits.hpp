// A set of dense numbers below a fixed bound, one bit each: the visited and settled
// sets of the searches. Zeroing it costs n / 8 bytes, so a search over a few nodes of
// a large graph does not pay for a per-node array.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vormid {

class DenseBits {
 public:
  DenseBits() = default;
  explicit DenseBits(std::size_t n) : words_((n + 63) / 64, 0) {}

  bool test(std::uint32_t i) const { return (words_[i >> 6] >> (i & 63)) & 1U; }
  void set(std::uint32_t i) { words_[i >> 6] |= std::uint64_t{1} << (i & 63); }
  void reset(std::uint32_t i) { words_[i >> 6] &= ~(std::uint64_t{1} << (i & 63)); }
  // Inserts `i`; true when it was not there yet.
  bool insert(std::uint32_t i) {
    std::uint64_t& w = words_[i >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (i & 63);
    if (w & bit) return false;
    w |= bit;
    return true;
  }

  // Calls f(i) for every member, ascending.
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t k = 0; k < words_.size(); ++k) {
      for (std::uint64_t bits = words_[k]; bits != 0; bits &= bits - 1) {
        f(static_cast<std::uint32_t>(k * 64 + std::countr_zero(bits)));
      }
    }
  }

  std::vector<std::uint64_t>& words() { return words_; }
  const std::vector<std::uint64_t>& words() const { return words_; }

 private:
  std::vector<std::uint64_t> words_;
};

}  // namespace vormid
