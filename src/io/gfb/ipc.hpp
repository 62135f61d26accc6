// Node and edge blocks as Arrow IPC file images holding exactly one record batch.
#pragma once

#include <memory>

#include <arrow/type_fwd.h>

namespace vormid::io::gfb {

// An IPC file image (the file format, not the stream format) of `batch`: its own
// schema with field and schema metadata, default writer options, no IPC-level
// compression, one batch also for zero rows. IoError wrapping an Arrow failure.
std::shared_ptr<arrow::Buffer> encode_record_batch(const arrow::RecordBatch& batch);

// The one record batch of an IPC file image, checked in full (offsets, sizes, UTF-8)
// before anyone reads it; the columns are checked in parallel. The batch shares the
// image's memory. IoError when the image cannot be opened or read or the batch is
// malformed; ParseError "arrow ipc block is empty" when it holds no batch and "gfb
// blocks must contain exactly one record batch" when it holds more than one.
std::shared_ptr<arrow::RecordBatch> decode_image_batch(std::shared_ptr<arrow::Buffer> image);

}  // namespace vormid::io::gfb
