// The row order of a node or edge table preview: table order, or stable by one
// column's cells.
//
// Cells compare by the column's type: nulls first; Boolean false before true; signed
// integers and UInt32, UInt64 by value; Float32 and Float64 by the IEEE total order
// (-0.0 before +0.0, NaNs by sign beyond the infinities); Utf8 by bytes; any other
// type by the preview texts of the cells, as bytes. Descending reverses the whole
// comparison, so nulls come last; equal cells keep table order either way.
//
// frame_rows picks the rows a preview shows from the two ends of that order without
// ordering every row (select_rows.hpp): each cell is turned into a byte key whose
// byte order is the comparison above. build_frame_row_order is the plain full sort,
// kept as the reference the tests hold frame_rows to. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/display/model.hpp"

namespace arrow {
class Array;
class RecordBatch;
}  // namespace arrow

namespace vormid::display {

// <0, 0 or >0 as cell a of `column` comes before, ties with or comes after cell b.
int compare_frame_cells(const arrow::Array& column, std::int64_t a, std::int64_t b,
                        bool descending);

// Every row number in preview order. ColumnNotFound ("column not found: {}") when
// `sort_by` names no column of the batch (the first column of that name is used).
std::vector<std::uint32_t> build_frame_row_order(const arrow::RecordBatch& batch,
                                                 const std::optional<std::string>& sort_by,
                                                 bool descending);

// The byte key of one cell: keys of two cells compare as compare_frame_cells does
// (ascending).
void frame_sort_key(const arrow::Array& column, std::int64_t row, std::string& out);

struct FrameRows {
  std::vector<std::uint32_t> top;
  std::vector<std::uint32_t> bottom;
  std::uint64_t omitted = 0;
};

// The rows a preview in `mode` shows with `n` rows: as build_frame_row_order and
// end_counts (projection.hpp) would pick them. ColumnNotFound as above.
FrameRows frame_rows(const arrow::RecordBatch& batch, SliceMode mode, std::uint64_t n,
                     const std::optional<std::string>& sort_by, bool descending);

}  // namespace vormid::display
