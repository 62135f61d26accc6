// Text of floating-point values. Two forms, both built from the shortest decimal
// digits that read back to the same value (never from printf or strtod, whose
// output depends on the process locale):
//
//   debug form    1.0  -0.0  0.5  123.456  0.0001  1e16  1.5e-7  -2.5e20  NaN  inf  -inf
//                 plain decimal with at least one digit after the point while the
//                 decimal exponent lies in [-4, 16); otherwise exponent form with a
//                 lower-case e, no '+', no leading zeros and no ".0" on the mantissa.
//   message form  1  -0  0.5  10000000000000000  0.0000001  NaN  inf  -inf
//                 plain decimal always, integral values without a fractional part.
//
// The float32 and float16 variants use the shortest digits of the narrower value
// (0.1f prints 0.1, not 0.10000000149011612). All functions are pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace vormid::text {

std::string float_debug(double x);
std::string float_message(double x);

std::string float32_debug(float x);

// `bits` is an IEEE half-precision value.
std::string float16_debug(std::uint16_t bits);

}  // namespace vormid::text
