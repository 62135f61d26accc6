// Column types of CSV text, and the conversion of the text into them.
//
// Every cell is first classified on its own (empty cells are nulls and take no part):
//   Boolean    true or false, in any letter case
//   Int64      -?[0-9]+ within the signed 64-bit range (a longer number is text)
//   Float64    -?(d*.d+ | d+.d*)(e[+-]?d+)?, -?d+e[+-]?d+ (e in either case), and NaN,
//              nan, inf, -inf
//   Date32     YYYY-MM-DD, a real calendar day
//   Timestamp  YYYY-MM-DD, then T or a blank, then HH:MM:SS, optionally with a point
//              and 1-3 (millisecond), 4-6 (microsecond) or 7-9 (nanosecond) digits
//   Utf8       anything else, and any cell beginning with a double quote
// A column's type joins the kinds of its cells: one kind gives that type; Int64 with
// Float64 gives Float64; dates and timestamps together give the finest timestamp
// among them (a date then stands for its midnight); any other mix, and a column
// without values, gives Utf8.
//
// Pure and thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <arrow/type_fwd.h>

namespace vormid::io::csv {

// The kinds of cells seen in a column, one bit per kind.
using KindSet = std::uint16_t;

// The kind of one non-empty cell, as a one-bit KindSet.
KindSet classify_cell(std::string_view cell);

// Kinds of the non-null cells of rows [0, rows) of `text` (fewer when the array is
// shorter), stopping early once the column can only be Utf8.
KindSet classify_cells(const arrow::StringArray& text, std::int64_t rows);

// True once `kinds` can only give Utf8 (more cells change nothing).
bool only_text(KindSet kinds);

// The column type of a set of kinds.
std::shared_ptr<arrow::DataType> type_of_kinds(KindSet kinds);

// Whether `type` is stored as one fixed-width slot per row (Int64, Float64, Date32,
// Timestamp), and the slot's width.
bool is_fixed_width(const arrow::DataType& type);
int slot_width(const arrow::DataType& type);

// The two conversions of text cells into a column type (one of the types above) below
// share their failure: nulls stay null, and a cell that does not fit the type (possible
// only beyond the rows the type was inferred from) stops the conversion, which returns
// false (nullptr) and sets `error` to "column {column}: value "{cell}" at record {n} is
// not {Type}", n counting data records from 1 with the first cell of `text` being
// record `first_record` + 1.

// The values of `text` parsed into `slots` (text->length() slots of the type's width;
// the slot of a null cell is zeroed). The caller builds the validity from `text`.
bool parse_fixed_width(const arrow::StringArray& text, const arrow::DataType& type, void* slots,
                       std::string_view column, std::int64_t first_record, std::string& error);

// `text` as an array of `type`; Utf8 gives `text` itself.
std::shared_ptr<arrow::Array> convert_text(const std::shared_ptr<arrow::StringArray>& text,
                                           const std::shared_ptr<arrow::DataType>& type,
                                           std::string_view column, std::int64_t first_record,
                                           std::string& error);

}  // namespace vormid::io::csv
