// Rows 0 .. n - 1 cut into contiguous slices, one pool task per slice.
//
// The parallel passes of the core (counting scatters, radix sorts, gathers, row
// lists) split their rows with this one helper. A slice is the unit of a pass: each
// slice counts, or writes, its own part, and per-slice results are joined in slice
// order. Such passes give the same result for every slicing, so the shape may follow
// the number of workers; it never decides a result.
//
// Shape: floor(n / min_rows) slices (at least one, at most max_slices), all of one
// length (the last one shorter) rounded up to a multiple of `align`, so that with
// align = 64 no two slices share a byte of a bitmap. n = 0 gives one empty slice.
//
// Thread-safety: a RowSlices is a plain value; each() runs on the worker pool and
// returns when every slice is done (see pool.hpp for exceptions).
#pragma once

#include <algorithm>
#include <cstddef>

#include "core/util/pool.hpp"

namespace vormid {

class RowSlices {
 public:
  RowSlices(std::size_t rows, std::size_t min_rows, std::size_t max_slices,
            std::size_t align = 1)
      : rows_(rows) {
    const std::size_t wanted =
        std::clamp<std::size_t>(rows / std::max<std::size_t>(min_rows, 1), 1,
                                std::max<std::size_t>(max_slices, 1));
    const std::size_t unit = std::max<std::size_t>(align, 1);
    len_ = std::max<std::size_t>((rows + wanted - 1) / wanted, 1);
    len_ = (len_ + unit - 1) / unit * unit;
    count_ = std::max<std::size_t>((rows + len_ - 1) / len_, 1);
  }

  // Slices of at least `min_rows` rows, up to four per worker of the pool.
  static RowSlices for_pool(std::size_t rows, std::size_t min_rows, std::size_t align = 1) {
    return RowSlices(rows, min_rows, 4 * pool::concurrency(), align);
  }

  std::size_t rows() const { return rows_; }
  std::size_t count() const { return count_; }
  std::size_t begin(std::size_t slice) const { return std::min(rows_, slice * len_); }
  std::size_t end(std::size_t slice) const { return std::min(rows_, (slice + 1) * len_); }

  // fn(slice, first row, end row) for every slice, on the pool.
  template <class F>
  void each(F&& fn) const {
    pool::parallel_for(0, count_, 1, [&](std::size_t s0, std::size_t s1) {
      for (std::size_t s = s0; s < s1; ++s) fn(s, begin(s), end(s));
    });
  }

 private:
  std::size_t rows_;
  std::size_t len_;
  std::size_t count_;
};

}  // namespace vormid
