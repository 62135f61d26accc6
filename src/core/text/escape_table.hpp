// Which characters structural debug quoting escapes (see debug.hpp).
#pragma once

namespace vormid::text {

// True for a character that quoting writes as \u{hex}: non-printable characters
// (controls, format characters, separators other than the space, surrogates, private
// use, unassigned) and grapheme-extending marks. Code points past U+10FFFF count too.
bool needs_unicode_escape(char32_t c);

}  // namespace vormid::text
