/*
 * Turns a record batch into an in-memory Arrow IPC file image and back. Encoding writes the batch
 * through a file writer into a growing buffer. Decoding opens the image as a file, requires
 * exactly one batch and validates it in full before returning it. Arrow failures are raised
 * through unwrap_arrow and check_arrow.
 */
#include "io/gfb/ipc.hpp"

#include <arrow/io/memory.h>
#include <arrow/ipc/reader.h>
#include <arrow/ipc/writer.h>

#include "core/error.hpp"
#include "core/util/arrow_status.hpp"
#include "io/validate.hpp"

namespace vormid::io::gfb {

std::shared_ptr<arrow::Buffer> encode_record_batch(const arrow::RecordBatch& batch) {
  std::shared_ptr<arrow::io::BufferOutputStream> sink =
      unwrap_arrow(arrow::io::BufferOutputStream::Create());
  std::shared_ptr<arrow::ipc::RecordBatchWriter> writer = unwrap_arrow(
      arrow::ipc::MakeFileWriter(sink, batch.schema(), arrow::ipc::IpcWriteOptions::Defaults()));
  check_arrow(writer->WriteRecordBatch(batch));
  // Close writes the IPC file footer, without which the file reader could not open the image that
  // Finish returns.
  check_arrow(writer->Close());
  return unwrap_arrow(sink->Finish());
}

std::shared_ptr<arrow::RecordBatch> decode_image_batch(std::shared_ptr<arrow::Buffer> image) {
  auto source = std::make_shared<arrow::io::BufferReader>(std::move(image));
  std::shared_ptr<arrow::ipc::RecordBatchFileReader> reader = unwrap_arrow(
      arrow::ipc::RecordBatchFileReader::Open(source, arrow::ipc::IpcReadOptions::Defaults()));
  if (reader->num_record_batches() == 0) throw GFError::parse_error("arrow ipc block is empty");
  std::shared_ptr<arrow::RecordBatch> batch = unwrap_arrow(reader->ReadRecordBatch(0));
  // This count check runs after batch 0 has been read, so a failing read of that batch is reported
  // before a surplus of batches.
  if (reader->num_record_batches() > 1) {
    throw GFError::parse_error("gfb blocks must contain exactly one record batch");
  }
  validate_batch_full(*batch);
  return batch;
}

}  // namespace vormid::io::gfb
