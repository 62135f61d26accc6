// The full check of record batches that come from files, before anything reads them.
#pragma once

#include <arrow/type_fwd.h>

namespace vormid::io {

// Arrow's structural check of the batch (column count, lengths and types against the
// schema), then every column's contents in full (offsets, sizes, UTF-8, child data,
// and what Arrow's full check leaves out: see core/util/arrow_validate.hpp).
// Columns are checked side by side, and long columns of flat types in pieces of rows,
// on the worker pool. Throws IoError carrying the first failure in column order.
void validate_batch_full(const arrow::RecordBatch& batch);

}  // namespace vormid::io
