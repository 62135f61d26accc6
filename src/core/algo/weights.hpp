// Edge weights from a named numeric edge column (Int8, Int16, Int32, Int64,
// Float32, Float64), widened to 64-bit floats, and sums of them that cannot overflow.
//
// Huge weights: every weight is finite, but a sum of them need not be (1e308 + 1e308
// is +inf), and a ratio w / sum over an infinite sum is 0 for every w. Where a plain
// sum overflows, `rescale_overflowed_sums` forms it again over the weights divided by
// their largest one and returns that divisor, so ratios stay exact in meaning; a sum
// that does not overflow is left exactly as it was formed, so ordinary weights keep
// their results bit for bit.
//
// Thread-safety: a WeightColumn is immutable after `open` and may be read from any
// number of threads.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace arrow {
class Array;
}

namespace vormid::algo {

// How a NaN or infinite weight is reported: PageRank says "non-finite weight in
// column '{}' at edge row {}", the path algorithms "weight column '{}' contains
// non-finite value at edge row {}".
enum class NonFiniteText : std::uint8_t { PageRank, Path };

class WeightColumn {
 public:
  // `column` is the edge table's column of that name, null when it has none.
  // Throws ColumnNotFound (no column) or TypeMismatch "weight column '{}' must be
  // numeric, got {}" (any other type, unsigned and 16-bit floats included).
  static WeightColumn open(std::shared_ptr<arrow::Array> column, std::string name,
                           NonFiniteText style);

  const std::string& name() const { return name_; }
  std::uint32_t rows() const { return rows_; }

  // The widened value at `row`, NaN for a null or non-finite value; negative values
  // come back as they are. So a weight is usable exactly when `w >= 0.0`.
  double raw(std::uint32_t row) const {
    if (validity_ != nullptr && !valid(row)) return kNaN;
    double v;
    switch (kind_) {
      case Kind::F64: v = static_cast<const double*>(values_)[row]; break;
      case Kind::F32: v = static_cast<const float*>(values_)[row]; break;
      case Kind::I64: v = static_cast<double>(static_cast<const std::int64_t*>(values_)[row]); break;
      case Kind::I32: return static_cast<const std::int32_t*>(values_)[row];
      case Kind::I16: return static_cast<const std::int16_t*>(values_)[row];
      default: return static_cast<const std::int8_t*>(values_)[row];
    }
    return std::isfinite(v) ? v : kNaN;
  }

  // The widened value at `row`, checked in this order: null (TypeMismatch), NaN or
  // infinite (TypeMismatch), negative (NegativeWeight); -0 and 0 pass.
  double checked(std::uint32_t row) const {
    const double w = raw(row);
    if (!(w >= 0.0)) [[unlikely]] fail(row);
    return w;
  }

  // Throws the error of a row whose raw() value is not usable.
  [[noreturn]] void fail(std::uint32_t row) const;

  // raw() of every row, computed on the worker pool.
  std::vector<double> raw_all() const;

  // The first row in [lo, hi) whose raw() value is not usable (below 0 or NaN), or
  // hi when there is none.
  std::uint32_t first_unusable(std::uint32_t lo, std::uint32_t hi) const;

 private:
  enum class Kind : std::uint8_t { I8, I16, I32, I64, F32, F64 };
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  WeightColumn() = default;
  bool valid(std::uint32_t row) const {
    const std::int64_t bit = bit_offset_ + row;
    return ((validity_[bit >> 3] >> (bit & 7)) & 1u) != 0;
  }

  std::shared_ptr<arrow::Array> array_;  // keeps the buffers alive
  std::string name_;
  NonFiniteText style_ = NonFiniteText::Path;
  Kind kind_ = Kind::F64;
  const void* values_ = nullptr;          // first value of the array (offset applied)
  const std::uint8_t* validity_ = nullptr;  // null when the array has no nulls
  std::int64_t bit_offset_ = 0;
  std::uint32_t rows_ = 0;
};

// Per-group sums of non-negative finite weights, made safe from overflow. `sums`
// holds the plain sum of every group, formed left to right; `for_each(f)` calls
// f(group, weight) for the same weights in the same order. Each sum that overflowed
// to +inf is formed again, in that order, over its group's weights divided by the
// group's largest weight. Returns every group's divisor (that largest weight, or 1.0
// where the plain sum stands), or an empty vector when no sum overflowed: then `sums`
// is untouched. A ratio w / sums[g] is then read as (w / divisor[g]) / sums[g]: for
// an overflowed group every term lies in [0, 1] and the sum is at most the number of
// weights, and the largest weight itself becomes exactly 1.
template <class ForEach>
std::vector<double> rescale_overflowed_sums(std::vector<double>& sums, ForEach&& for_each) {
  std::vector<double> divisor;
  if (std::none_of(sums.begin(), sums.end(), [](double x) { return std::isinf(x); })) {
    return divisor;
  }
  std::vector<std::uint8_t> over(sums.size(), 0);
  divisor.assign(sums.size(), 1.0);
  for (std::size_t g = 0; g < sums.size(); ++g) {
    if (!std::isinf(sums[g])) continue;
    over[g] = 1;
    sums[g] = 0.0;
    divisor[g] = 0.0;
  }
  for_each([&](std::size_t g, double w) {
    if (over[g]) divisor[g] = std::max(divisor[g], w);
  });
  for_each([&](std::size_t g, double w) {
    if (over[g]) sums[g] += w / divisor[g];
  });
  return divisor;
}

}  // namespace vormid::algo
