// The frame layer's public helpers over Arrow record batches: what the executor and
// the algorithms use to look up columns, read reserved columns, gather rows, build
// masks and check row counts the way the node and edge tables do. Everything else the
// tables share stays private to core/frame (frame_common.hpp).
//
// Thread-safety: pure functions over immutable inputs; the gathers run on the worker
// pool. Failures throw GFError; broken invariants throw InternalError.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <arrow/type_fwd.h>

namespace vormid::frame {

// Index of the first field called `name`, or -1. Arrow's own lookups give up when a
// name is repeated; the tables want the first match.
int first_field_index(const arrow::Schema& schema, std::string_view name);

// The first column called `name`, or nullptr.
std::shared_ptr<arrow::Array> column_by_name(const arrow::RecordBatch& batch,
                                             std::string_view name);

// The reserved column `name` of the batch (first match): MissingReservedColumn when
// the batch has none; ReservedColumnType(name, expected, wrong_kind) when its array is
// not of type `type`.
std::shared_ptr<arrow::Array> reserved_array(const arrow::RecordBatch& batch,
                                             std::string_view name, arrow::Type::type type,
                                             std::string_view expected,
                                             std::string_view wrong_kind);

// reserved_array for a Utf8 column ("Utf8", "non-Utf8 array") and an Int8 column
// ("Int8", "non-Int8 array"), typed.
std::shared_ptr<arrow::StringArray> reserved_utf8_array(const arrow::RecordBatch& batch,
                                                        std::string_view name);
std::shared_ptr<arrow::Int8Array> reserved_int8_array(const arrow::RecordBatch& batch,
                                                      std::string_view name);

// SchemaMismatch "column '{name}' appears more than once in {where}" for the first name
// (in order) that an earlier one repeats; `where` names the table or the file part
// ("the node table", "the CSV header"). Tables read the first column of a name, so a
// second one would be carried along unread: every table made from outside data
// refuses it. Throws Interrupted on Ctrl-C.
void check_distinct_column_names(std::span<const std::string> names, std::string_view where);

// Throws InvalidConfig when a table of `rows` rows cannot be numbered in 32 bits.
void check_row_count(std::int64_t rows, std::string_view table);

// A Boolean array without nulls, true where flags[i] != 0.
std::shared_ptr<arrow::BooleanArray> mask_from_flags(std::span<const std::uint8_t> flags);

// Rows `rows` (each below the row count, in any order, repeats allowed) of every column
// of `batch`, in that order, same schema; always a new batch. Column types that
// gather_array (gather.hpp) covers are gathered in place (columns in parallel for long
// lists); the others go through Arrow's take kernel. IoError when a kernel fails.
std::shared_ptr<arrow::RecordBatch> gather_rows(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                std::span<const std::uint32_t> rows);

// The rows `rows` of `batch` (ascending, each below the row count), same schema: what a
// row mask set exactly there keeps, at the cost of those rows alone (gather_rows).
// Every row, in order, gives the batch itself.
// InternalError for a row out of range; IoError when a kernel fails.
std::shared_ptr<arrow::RecordBatch> gather_batch(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                 std::span<const std::uint32_t> rows);

// The rows of `batches` joined in order, with `reserved` columns first and the others
// in order of first appearance (see NodeFrame::concat). `batches` is not empty.
// TypeMismatch when a column's types differ between batches; IoError from Arrow.
std::shared_ptr<arrow::RecordBatch> concat_batches(
    std::span<const std::shared_ptr<arrow::RecordBatch>> batches,
    std::span<const std::string_view> reserved);

}  // namespace vormid::frame
