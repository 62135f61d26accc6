// Whether the records of a CSV file can be found by their line ends alone.
//
// Arrow's reader finds record boundaries by lexing every byte of a block when a quoted
// value may hold a line end, and by looking for the last line end otherwise; the
// lexing runs on one thread and bounds the whole read. A file in which no value can
// hold a line end reads the same records either way, so the reader asks here first.
#pragma once

#include <string_view>

namespace vormid::io::csv {

// True when the first line of a file (the bytes before its first line feed or
// carriage return) cannot start a value that runs on past it: it has no quote at all,
// or every field holding one is a whole quoted field ("..." with no quote inside).
bool first_line_ends_its_record(std::string_view line, char delimiter);

// True when no value of the open regular file `fd` can hold a line end: the first line
// ends its record (above) and no later byte is a quote, so no later field is quoted.
// False for anything else, a pipe or a read error included (the caller then keeps the
// lexing road). Reads the file at offsets on the worker pool; the file position stays.
bool values_stay_on_their_lines(int fd, char delimiter);

}  // namespace vormid::io::csv
