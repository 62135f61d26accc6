// Counts of shortest paths that cannot overflow, for betweenness.
//
// The number of shortest paths doubles with every diamond a -> {b, c} -> d strung in
// a chain, so about a thousand of them (a graph of a few thousand nodes) take it past
// the largest double: the count becomes +inf and the quotients sigma[v] / sigma[w] of
// the dependency sums turn into 0 or NaN. A WideCount is m * 2^e with a double m in
// [0.5, 1) (or 0) and a 64-bit exponent, so it holds any count a graph can have.
//
// Its arithmetic is the double arithmetic moved by a power of two: each operation
// scales its operands by powers of two (exact), does one double operation and scales
// back (exact), so wherever the double result is a normal number the WideCount result
// is that same number, bit for bit. Betweenness counts in doubles and runs a source
// again in WideCount only when one of its counts passed kCountLimit, so ordinary
// graphs keep their results bit for bit and pay one comparison per node for it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vormid::algo {

// The largest path count a betweenness source keeps in doubles. Below it, every
// quotient of two counts and every (delta + 1) / count of the accumulation is a normal
// double, so the double kernel keeps its full precision; past it (the largest double
// is about 2^1024) a count could overflow, or a quotient lose bits as a subnormal.
inline constexpr double kCountLimit = 0x1p+512;

class WideCount {
 public:
  WideCount() = default;
  explicit WideCount(double x) { *this = normal(x, 0); }

  bool is_zero() const { return m_ == 0.0; }

  // The value as a double: 0 below the smallest double, +inf above the largest.
  double to_double() const { return std::ldexp(m_, clamp_exp(e_)); }

  WideCount& operator+=(const WideCount& o) {
    if (o.m_ == 0.0) return *this;
    if (m_ == 0.0) return *this = o;
    const std::int64_t top = std::max(e_, o.e_);
    return *this = normal(std::ldexp(m_, clamp_exp(e_ - top)) + std::ldexp(o.m_, clamp_exp(o.e_ - top)),
                          top);
  }
  friend WideCount operator*(const WideCount& a, const WideCount& b) {
    return normal(a.m_ * b.m_, a.e_ + b.e_);
  }
  friend WideCount operator/(const WideCount& a, const WideCount& b) {
    return normal(a.m_ / b.m_, a.e_ - b.e_);
  }

 private:
  // Exponents beyond this reach only 0 or +inf through ldexp, and fit an int.
  static int clamp_exp(std::int64_t e) { return static_cast<int>(std::clamp<std::int64_t>(e, -4096, 4096)); }

  // x * 2^e, normalised.
  static WideCount normal(double x, std::int64_t e) {
    WideCount c;
    if (x == 0.0) return c;
    int k = 0;
    c.m_ = std::frexp(x, &k);
    c.e_ = e + k;
    return c;
  }

  double m_ = 0.0;
  std::int64_t e_ = 0;
};

// The double forms of the same operations, so one kernel can run on either type.
inline bool is_zero(double x) { return x == 0.0; }
inline bool is_zero(const WideCount& x) { return x.is_zero(); }
inline double to_double(double x) { return x; }
inline double to_double(const WideCount& x) { return x.to_double(); }

}  // namespace vormid::algo
