// How Arrow's CSV reader can find the records of a CSV text, and how large its blocks
// must be to hold them.
//
// Arrow's reader finds record boundaries by lexing every byte of a block when a quoted
// value may hold a line end, and by looking for the last line end otherwise; the
// lexing runs on one thread and bounds the whole read. A text in which no value can
// hold a line end reads the same records either way, so the reader asks here first.
//
// The reader also needs every block to end a record: a record longer than a block
// fails the read. Where lines are records, a block longer than the longest line is
// enough; the reader sizes its blocks from the bound given here.
#pragma once

#include <cstddef>
#include <string_view>

namespace vormid::io::csv {

struct RecordLayout {
  // True when no value can hold a line end: the first line ends its record (below)
  // and no later byte is a quote, so no later field is quoted.
  bool lines_are_records = false;
  // No line (a run of bytes without a line feed or carriage return) is longer than
  // this; the bound is exact for lines longer than 1 MiB.
  std::size_t longest_line = 0;
};

// True when the first line of a file (the bytes before its first line feed or
// carriage return) cannot start a value that runs on past it: it has no quote at all,
// or every field holding one is a whole quoted field ("..." with no quote inside).
bool first_line_ends_its_record(std::string_view line, char delimiter);

// The layout of the whole text of a CSV file. A delimiter that is a quote or a line
// end never gives lines_are_records. Looks at the text in parts on the worker pool.
RecordLayout record_layout(std::string_view text, char delimiter);

}  // namespace vormid::io::csv
