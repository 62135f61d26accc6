// Reading a .gf file into a graph.
//
// A large text is matched and walked in parts on the worker pool, each part filling
// tables of its own, which are then joined in text order. The parts start at line
// starts; a part whose start turns out not to be where the previous part's last item
// ended is walked again from the right place. Whenever the parts disagree or anything
// fails, the text is read again in one part, so that every error is exactly the one
// a reading from start to end reports, and the graph never depends on the number of
// workers.
//
// Ctrl-C (check_interrupt) is honoured in every stage: between items while parsing,
// and within an item every so many pairs, values, labels or fields (one statement may
// hold millions, each a column); in the schema resolution, between the steps and
// columns of the build and in the validation's loops; the call then throws
// Interrupted and leaves nothing behind.
//
// Memory: the text, the tables being filled (Arrow buffers of about the size of the
// final columns), and no record per statement; the text is released before the
// graph's indexes are built.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/frame/graph_frame.hpp"
#include "io/file_io.hpp"

namespace vormid::io::gf {

// Bytes of text per part (at least) when a text is read in parts; smaller texts are
// read in one part.
inline constexpr std::size_t kDefaultPartBytes = std::size_t{4} << 20;

// The graph of a .gf text (UTF-8). Throws ParseError or InvalidType for text that does
// not read, and the frame builder's failures (builder.hpp). `part_bytes` sets the size
// of the parts (tests use small ones).
GraphFrame read_gf_text(FileBytes text, std::size_t part_bytes = kDefaultPartBytes);
// The same over a copy of `text`.
GraphFrame read_gf_text(std::string_view text, std::size_t part_bytes = kDefaultPartBytes);

// The file read whole as UTF-8 text, then read_gf_text. IoError (with the operating
// system's text, or "stream did not contain valid UTF-8") when it cannot be read.
GraphFrame read_gf(const std::filesystem::path& path);

}  // namespace vormid::io::gf
