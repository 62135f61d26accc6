// Row gathers written straight into the output buffers, in parallel.
//
// Filters and sorts gather every column of a table at a list of row numbers. Arrow's
// take kernel runs on one thread per call, so a large gather used to run as several
// takes over slices of the row list, joined afterwards: the join copied every value a
// second time. Here each output slice is filled in place by its own task (variable-
// width columns first size their slices, then copy), so each value is written once.
//
// Covered: fixed-width scalar columns (integers, floats, dates, times, timestamps,
// durations, decimals, fixed-size binary), Boolean, Utf8/Binary and their Large forms,
// and List/LargeList of a covered fixed-width or text type whose values hold no null.
// For any other column gather_array answers nullptr and the caller takes the rows with
// Arrow's kernel. The output has the input's type object, nulls where the input row
// is null (a null text or list is empty), and no validity buffer when there is no null;
// values equal those of Arrow's take.
//
// Thread-safety: reads its inputs only; runs on the worker pool. Failures (memory)
// throw GFError.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <arrow/type_fwd.h>

namespace vormid {

// `array` at rows[0], rows[1], ... (each below the array's length, repeats allowed),
// or nullptr for a column type not covered or a result too large for its offsets.
std::shared_ptr<arrow::Array> gather_array(const arrow::Array& array,
                                           std::span<const std::uint32_t> rows);

// The positions i where flags[i] != 0, ascending (listed on the pool, slice by slice).
std::vector<std::uint32_t> flagged_rows(std::span<const std::uint8_t> flags);

}  // namespace vormid
