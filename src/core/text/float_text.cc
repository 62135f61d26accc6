#include "core/text/float_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include <arrow/util/float16.h>

namespace vormid::text {
namespace {

// A finite value as sign, significant digits d1 d2 ... dn (no leading or trailing
// zeros, "0" for zero) and decimal exponent e: d1.d2...dn x 10^e.
struct Digits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

// Splits to_chars' scientific output ("-1.5e-07", "1e+16", "0e+00").
Digits parse_scientific(std::string_view s) {
  Digits d;
  std::size_t i = 0;
  if (s[i] == '-') {
    d.negative = true;
    ++i;
  }
  const std::size_t e = s.find('e', i);
  for (std::size_t k = i; k < e; ++k) {
    if (s[k] != '.') d.digits.push_back(s[k]);
  }
  std::string_view exp = s.substr(e + 1);
  if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), d.exponent);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

template <class F>
Digits shortest_digits(F x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  return parse_scientific(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// Shortest digits of a half-precision value: the fewest significant digits whose
// correctly rounded decimal reads back (through double) to the same half.
Digits shortest_digits_half(std::uint16_t bits) {
  const double v = arrow::util::Float16::FromBits(bits).ToDouble();
  char buf[64];
  for (int precision = 0; precision < 17; ++precision) {
    const auto r =
        std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision);
    double back = 0;
    std::from_chars(buf, r.ptr, back);
    if (arrow::util::Float16::FromDouble(back).bits() == bits || precision == 16) {
      return parse_scientific(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
    }
  }
  return shortest_digits(v);  // not reached: 17 digits always read back
}

// Plain decimal text of d; `point_zero` adds ".0" to an integral value.
std::string plain(const Digits& d, bool point_zero) {
  std::string out;
  if (d.negative) out.push_back('-');
  const int n = static_cast<int>(d.digits.size());
  const int e = d.exponent;
  if (d.digits == "0") {
    out += point_zero ? "0.0" : "0";
    return out;
  }
  if (e < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-e - 1), '0');
    out += d.digits;
    return out;
  }
  if (n <= e + 1) {
    out += d.digits;
    out.append(static_cast<std::size_t>(e + 1 - n), '0');
    if (point_zero) out += ".0";
    return out;
  }
  out.append(d.digits, 0, static_cast<std::size_t>(e + 1));
  out.push_back('.');
  out.append(d.digits, static_cast<std::size_t>(e + 1));
  return out;
}

std::string debug_from_digits(const Digits& d) {
  if (d.digits == "0" || (d.exponent >= -4 && d.exponent < 16)) return plain(d, true);
  std::string out;
  if (d.negative) out.push_back('-');
  out.push_back(d.digits[0]);
  if (d.digits.size() > 1) {
    out.push_back('.');
    out.append(d.digits, 1);
  }
  out.push_back('e');
  out += std::to_string(d.exponent);
  return out;
}

// NaN, inf, -inf; empty for a finite value.
std::string non_finite(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  return {};
}

}  // namespace

std::string float_debug(double x) {
  if (!std::isfinite(x)) return non_finite(x);
  return debug_from_digits(shortest_digits(x));
}

std::string float_message(double x) {
  if (!std::isfinite(x)) return non_finite(x);
  return plain(shortest_digits(x), false);
}

std::string float32_debug(float x) {
  if (!std::isfinite(x)) return non_finite(x);
  return debug_from_digits(shortest_digits(x));
}

std::string float16_debug(std::uint16_t bits) {
  const double v = arrow::util::Float16::FromBits(bits).ToDouble();
  if (!std::isfinite(v)) return non_finite(v);
  return debug_from_digits(shortest_digits_half(bits));
}

}  // namespace vormid::text
