// Compact JSON text for the container's records: no blanks between tokens, object
// keys in the order given, texts escaped as the common compact writers do (`"`, `\`
// and control characters; everything else, non-ASCII included, as it is).
//
// Floats are written in the system's own debug float form (1.0, 1e16, 1.5e-7), which
// is valid JSON; NaN and infinities, which JSON cannot hold, are written as null.
//
// Failures throw IoError: a text that is not UTF-8 ("invalid UTF-8 byte at index {}:
// 0x{:02X}") and a value nested deeper than kMaxJsonDepth. Pure and thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vormid::io::gfb {

inline constexpr std::size_t kMaxJsonDepth = 512;

// Appends `text` as a JSON string literal, quotes included.
void append_json_string(std::string& out, std::string_view text);

// Appends `value` as compact JSON.
void append_json_value(std::string& out, const nlohmann::ordered_json& value);

}  // namespace vormid::io::gfb
