// Structural debug text: the one textual form of every value type of the query
// language, the evaluator's values, schema types and errors.
//
//   Name { field: value, other: value }   a record with named fields
//   Name                                   a record or variant without fields
//   Name(value)                            a variant with one unnamed payload
//   [a, b]                                 a list
//   {k: v, ...}                            a map
//   Some(value) / None                     an optional value
//   "text"                                 a text, quoted with escapes
//
// Plan text, cache fingerprints and Python reprs embed this form, so it must stay
// character-for-character stable.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vormid::text {

// A text between double quotes with escapes: \" \\ \n \r \t \0, and \u{hex} for every
// character that is not printable or that is a grapheme-extending mark (escape_table.hpp).
// A byte that starts no well-formed UTF-8 sequence becomes U+FFFD.
std::string quote(std::string_view s);
void append_quoted(std::string& out, std::string_view s);

// `Name { a: x, b: y }`; `Name` alone when there are no fields.
std::string debug_struct(std::string_view name,
                         std::initializer_list<std::pair<std::string_view, std::string>> fields);
std::string debug_struct(std::string_view name,
                         const std::vector<std::pair<std::string, std::string>>& fields);

// `Name(payload)`.
std::string debug_tuple(std::string_view name, std::string_view payload);

// `[a, b, c]` from already rendered items.
std::string debug_list(const std::vector<std::string>& items);

// `{k: v, ...}` from already rendered keys and values.
std::string debug_map(const std::vector<std::pair<std::string, std::string>>& entries);

// `Some(x)` or `None` from an already rendered value.
std::string debug_option(const std::optional<std::string>& rendered);

// `true` / `false`.
inline std::string debug_bool(bool b) { return b ? "true" : "false"; }

}  // namespace vormid::text
