// Record-batch helpers shared by the node and edge tables. Internal to core/frame.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <arrow/api.h>

namespace vormid::frame_detail {

// Index of the first field called `name`, or -1. Arrow's own lookups give up when a
// name is repeated; the tables want the first match.
int first_field_index(const arrow::Schema& schema, std::string_view name);

// The first column called `name`, or nullptr.
std::shared_ptr<arrow::Array> column_by_name(const arrow::RecordBatch& batch,
                                             std::string_view name);

std::vector<std::string> column_names(const arrow::RecordBatch& batch);

// True when the array has a validity bitmap and nulls in it.
bool has_nulls(const arrow::Array& array);

// The reserved column `name` of the batch (first match): MissingReservedColumn when
// the batch has none; ReservedColumnType(name, expected, wrong_kind) when its array is
// not of type `type`.
std::shared_ptr<arrow::Array> reserved_array(const arrow::RecordBatch& batch,
                                             std::string_view name, arrow::Type::type type,
                                             std::string_view expected,
                                             std::string_view wrong_kind);

// ReservedColumnType(name, expected, actual) when the array has nulls.
void check_no_nulls(const arrow::Array& array, std::string_view name, std::string_view expected,
                    std::string_view actual);

// ReservedColumnName for the first field (schema order) whose name begins with '_'
// and is not one of `reserved`.
void check_user_column_names(const arrow::Schema& schema,
                             std::span<const std::string_view> reserved);

// Throws InvalidConfig when a table of `rows` rows cannot be numbered in 32 bits.
void check_row_count(std::int64_t rows, std::string_view table);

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

// The rows of `batches` joined in order, with `reserved` columns first and the others
// in order of first appearance (see NodeFrame::concat). `batches` is not empty.
std::shared_ptr<arrow::RecordBatch> concat_batches(
    std::span<const std::shared_ptr<arrow::RecordBatch>> batches,
    std::span<const std::string_view> reserved);

// LengthMismatch unless mask.length() == rows.
void check_mask_length(const arrow::BooleanArray& mask, std::int64_t rows);

// Rows where the mask is true (null = false), same shared schema. IoError on failure.
std::shared_ptr<arrow::RecordBatch> filter_batch(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                 const std::shared_ptr<arrow::BooleanArray>& mask);

// Positions where the mask is true and not null, ascending.
std::vector<std::uint32_t> true_positions(const arrow::BooleanArray& mask);

// A Boolean array without nulls, true where flags[i] != 0.
std::shared_ptr<arrow::BooleanArray> mask_from_flags(std::span<const std::uint8_t> flags);

// Rows `rows` (each below the row count, in any order, repeats allowed) of every column
// of `batch`, in that order, same schema; always a new batch. Column types that
// gather_array covers are gathered in place (columns in parallel for long lists); the
// others go through Arrow's take kernel. IoError when a kernel fails.
std::shared_ptr<arrow::RecordBatch> gather_rows(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                std::span<const std::uint32_t> rows);

// The rows `rows` of `batch` (ascending, each below the row count), same schema: what a
// row mask set exactly there keeps, at the cost of those rows alone (gather_rows).
// Every row, in order, gives the batch itself.
// InternalError for a row out of range; IoError when a kernel fails.
std::shared_ptr<arrow::RecordBatch> gather_batch(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                 std::span<const std::uint32_t> rows);

// `["a", "b"]`: names quoted with escapes, as messages list columns.
std::string quoted_name_list(const std::vector<std::string>& names);

}  // namespace vormid::frame_detail
