// The values of the graph text's literal tokens: strings, integers and floats.
//
// The grammar has already checked each token's shape; these functions read the
// value and report what the shape alone cannot rule out (a number out of range, a
// string that is not a valid JSON string literal). Pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vormid::io::gf {

// True when the text of a string token (quotes included) holds no backslash and no
// control character: its value is then the text between the quotes, as it stands.
bool string_is_plain(std::string_view literal);

// Appends the value of a string token (quotes included) to `out`, decoded as a JSON
// string literal: the six escapes, surrogate pairs written as two \u escapes, no
// raw control characters. Throws ParseError "invalid string literal {literal}:
// {the JSON decoder's message}" otherwise.
void decode_string(std::string_view literal, std::string& out);

// A signed 64-bit integer token. Throws ParseError "invalid integer {text}: number
// too large (or too small) to fit in a signed 64-bit integer" when out of range.
std::int64_t read_integer(std::string_view text);

// A float token, rounded to the nearest double. A value beyond the double range
// reads as an infinity of its sign, one below the smallest subnormal as a zero of
// its sign.
double read_float(std::string_view text);

}  // namespace vormid::io::gf
