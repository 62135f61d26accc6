// Contiguous slices of a row range for the display passes: each slice is worked by one
// task and writes its own partial result, and the partial results are joined in slice
// order, so no result depends on the number of workers.
#pragma once

#include <algorithm>
#include <cstddef>

#include "core/util/pool.hpp"

namespace vormid::display {

class Slices {
 public:
  // [0, n) in slices of at least `min_rows` rows (one slice when n is smaller), at
  // most a few per worker.
  explicit Slices(std::size_t n, std::size_t min_rows = std::size_t{1} << 15) : n_(n) {
    const std::size_t by_size = std::max<std::size_t>(1, n / std::max<std::size_t>(1, min_rows));
    count_ = n <= min_rows ? 1 : std::min(by_size, pool::concurrency() * 4);
  }

  std::size_t count() const { return count_; }
  std::size_t begin(std::size_t s) const { return n_ / count_ * s + std::min(s, n_ % count_); }
  std::size_t end(std::size_t s) const { return begin(s + 1); }

  // fn(slice, lo, hi) for every slice, in parallel when there are several.
  template <class F>
  void each(F&& fn) const {
    if (count_ == 1) {
      fn(std::size_t{0}, std::size_t{0}, n_);
      return;
    }
    pool::parallel_for(0, count_, 1, [&](std::size_t s0, std::size_t s1) {
      for (std::size_t s = s0; s < s1; ++s) fn(s, begin(s), end(s));
    });
  }

 private:
  std::size_t n_;
  std::size_t count_ = 1;
};

}  // namespace vormid::display
