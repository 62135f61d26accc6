// Record-batch helpers shared by the node and edge tables. Internal to core/frame:
// the helpers other layers use are public in batch.hpp.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <arrow/api.h>

#include "core/frame/batch.hpp"

namespace vormid::frame_detail {

std::vector<std::string> column_names(const arrow::RecordBatch& batch);

// True when the array has a validity bitmap and nulls in it.
bool has_nulls(const arrow::Array& array);

// ReservedColumnType(name, expected, actual) when the array has nulls.
void check_no_nulls(const arrow::Array& array, std::string_view name, std::string_view expected,
                    std::string_view actual);

// ReservedColumnName for the first field (schema order) whose name begins with '_'
// and is not one of `reserved`, or is one of them for the second time.
void check_user_column_names(const arrow::Schema& schema,
                             std::span<const std::string_view> reserved);

// `reserved` columns first, then the requested names in request order (repeats and
// names already listed dropped). ColumnNotFound for the first unknown name. Fields
// are kept as they are (metadata included); the schema has no metadata.
std::shared_ptr<arrow::RecordBatch> select_columns(const arrow::RecordBatch& batch,
                                                   std::span<const std::string_view> reserved,
                                                   std::span<const std::string> names);

// The batches of the tables to concat, in order. InvalidConfig "concat requires at
// least one frame" when there are none.
[[noreturn]] void throw_no_frames_to_concat();

template <class Frame>
std::vector<std::shared_ptr<arrow::RecordBatch>> batches_to_concat(std::span<const Frame> frames) {
  if (frames.empty()) throw_no_frames_to_concat();
  std::vector<std::shared_ptr<arrow::RecordBatch>> batches;
  batches.reserve(frames.size());
  for (const Frame& f : frames) batches.push_back(f.batch());
  return batches;
}

// LengthMismatch unless mask.length() == rows.
void check_mask_length(const arrow::BooleanArray& mask, std::int64_t rows);

// Rows where the mask is true (null = false), same shared schema. IoError on failure.
std::shared_ptr<arrow::RecordBatch> filter_batch(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                 const std::shared_ptr<arrow::BooleanArray>& mask);

// Positions where the mask is true and not null, ascending.
std::vector<std::uint32_t> true_positions(const arrow::BooleanArray& mask);

// `["a", "b"]`: names quoted with escapes, as messages list columns.
std::string quoted_name_list(const std::vector<std::string>& names);

}  // namespace vormid::frame_detail
