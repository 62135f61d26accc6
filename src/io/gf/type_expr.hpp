// Declared field types from the text of a `type_expr` token.
#pragma once

#include <string_view>

#include "core/schema/types.hpp"

namespace vormid::io::gf {

// "Int", "Int?", "List", "List?", "List<T>", "List<T>?" with T itself such a type;
// white space is trimmed at the ends of the text and of every inner text, but
// nowhere else (so "List <Int>" is refused). Throws InvalidType:
//   "unknown type expression: {t}"          a text that is none of the forms
//   "nested optional is not allowed: {t}"   an Optional directly inside an Optional
//   "List<Optional<T>> is not allowed: {t}" an Optional directly inside a List
// where {t} is the (trimmed) text at the level that fails, the innermost first.
// Works in a loop, so the depth of the text costs no stack.
GFType parse_type_expr_text(std::string_view text);

// `text` without white space at its ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace vormid::io::gf
