// CSV node import: one CSV file as a new node table.
//
// The file is read whole into memory first (so that the read stops on Ctrl-C and a
// pipe reads as a file does), then parsed by Arrow's CSV reader in blocks, every column
// as text: quoted values may span lines, an empty cell (quoted or not) is null, empty
// lines are skipped. The column types are inferred from the first `infer_schema_rows`
// records (all when absent) by the rules of infer.hpp, and every column is converted
// to its type; both steps run in parallel over columns and pieces of the file. A value
// of any length reads: the blocks grow to hold the longest record.
//
// The result's columns: `_id` (Utf8, not nullable), `_label` (List of Utf8 with a
// nullable "item", not nullable; one label per row), then every CSV column but those
// named `_id` or `_label`, in file order, nullable, with its inferred type.
//   ids:    the `id_col` column (which also stays an attribute), else a column named
//           `_id`, else "{prefix}_{row}" with the prefix `id_prefix` or "row";
//   labels: the `label` option (a `_label` column is then dropped), else the `_label`
//           column, each cell one label, else MissingReservedColumn "_label".
// An id or label source column must hold no null (ReservedColumnType, expected
// "non-null Utf8", got "{Type} with nulls") and becomes text as a table cell shows it.
//
// Failures, in the order met:
//   IoError          the file cannot be read (operating system's error)
//   InvalidConfig    "failed to open CSV reader for {path}: {error}" (the reader refuses
//                    the options), "failed to infer CSV schema for {path}: {error}" (a
//                    record the reader cannot parse, when every record is used for
//                    inference), "failed to read CSV rows from {path}: {error}" (the
//                    same when inference uses fewer records); of several, the first in
//                    file order: by block, then a block's records before its columns,
//                    and its columns from left to right
//   InvalidConfig    "failed to infer CSV schema for {path}: In CSV column #{k}: invalid
//                    UTF8 data in the header" (a header name that is not UTF-8; columns
//                    counted from 0, as Arrow counts them for a cell)
//   SchemaMismatch   "column '{name}' appears more than once in the CSV header"
//   InvalidConfig    "failed to read CSV rows from {path}: {error}" (a value beyond the
//                    inferred records that does not fit its column's type; of several,
//                    the first by block, then by column)
//   IoError          joining the pieces of a column or building the batch fails
//   ColumnNotFound   `id_col` names no column
//   ReservedColumnType / InvalidCast   an id or label source column
//   MissingReservedColumn   no `label` option and no `_label` column
//   ReservedColumnName      another column whose name begins with '_'
//   and what NodeFrame::from_record_batch reports (DuplicateNodeId first of all).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <arrow/type_fwd.h>

namespace vormid {
class NodeFrame;
}

namespace vormid::io {

struct CsvNodeReadOptions {
  std::optional<std::string> label;
  std::optional<std::string> id_col;
  std::optional<std::string> id_prefix;       // absent: "row"
  std::optional<std::size_t> infer_schema_rows;  // absent: every record
  // Rows per batch while reading. The file is parsed in pieces of bytes instead, so
  // the value changes nothing in the result (as no batch size may).
  std::size_t batch_size = 65536;
  bool has_header = true;
  char delimiter = ',';
};

NodeFrame read_csv_nodes(const std::filesystem::path& path, const CsvNodeReadOptions& options);

// A column that must become non-null text (ids, labels): ReservedColumnType with
// `name` when it holds a null; InvalidCast ({Type}, "Utf8 ({name})") when a cell has no
// text form. Utf8 columns are returned as they are.
std::shared_ptr<arrow::StringArray> cast_non_null_utf8(const std::shared_ptr<arrow::Array>& column,
                                                       const std::string& name);

}  // namespace vormid::io
