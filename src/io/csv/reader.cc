#include "io/csv/reader.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include <arrow/api.h>
#include <arrow/csv/api.h>
#include <arrow/io/memory.h>
#include <arrow/util/bit_util.h>
#include <arrow/util/bitmap_ops.h>
#include <fmt/format.h>

#include "core/direction.hpp"
#include "core/error.hpp"
#include "core/frame/batch.hpp"
#include "core/frame/node_frame.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/text/value_text.hpp"
#include "core/util/arrow_status.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/run_each.hpp"
#include "io/csv/infer.hpp"
#include "io/csv/line_records.hpp"
#include "io/file_io.hpp"

namespace vormid::io {
namespace {

// Bytes per block of Arrow's reader: pieces large enough that joining them stays cheap,
// small enough for every worker to get several.
constexpr std::size_t kBlockBytes = std::size_t{4} << 20;
// Arrow's block size is a 32-bit count.
constexpr std::size_t kLargestBlock = std::numeric_limits<std::int32_t>::max();

// The CSV columns as text, in file order, with their names.
struct TextColumns {
  std::vector<std::string> names;
  std::vector<std::shared_ptr<arrow::ChunkedArray>> text;
};

// A text of nothing but line ends has no records and no columns.
bool has_no_records(std::string_view text) {
  return text.find_first_not_of("\r\n") == std::string_view::npos;
}

// Arrow's words for a record that did not fit in one block.
bool record_outgrew_block(const arrow::Status& status) {
  return status.message().find("straddles two block boundaries") != std::string::npos;
}

// Arrow's options for reading the whole text, every column as text.
struct TextReadOptions {
  arrow::csv::ReadOptions read = arrow::csv::ReadOptions::Defaults();
  arrow::csv::ParseOptions parse = arrow::csv::ParseOptions::Defaults();
  arrow::csv::ConvertOptions convert = arrow::csv::ConvertOptions::Defaults();
};

TextReadOptions text_read_options(const CsvNodeReadOptions& options, bool lines_are_records,
                                  std::size_t block_bytes, bool use_threads) {
  TextReadOptions out;
  out.read.use_threads = use_threads;
  out.read.block_size = static_cast<std::int32_t>(block_bytes);
  out.read.autogenerate_column_names = !options.has_header;
  out.parse.delimiter = options.delimiter;
  // Values may span lines only where a file quotes them so.
  out.parse.newlines_in_values = !lines_are_records;
  out.convert.default_column_type = arrow::utf8();  // types are inferred by us
  out.convert.null_values = {""};
  out.convert.strings_can_be_null = true;
  out.convert.quoted_strings_can_be_null = true;
  return out;
}

// Arrow's threaded reader over the whole text, in blocks of `block_bytes`.
// InvalidConfig when the reader refuses the options; a failed read is returned.
arrow::Result<std::shared_ptr<arrow::Table>> read_text_table(const FileBytes& bytes,
                                                             const CsvNodeReadOptions& options,
                                                             bool lines_are_records,
                                                             std::size_t block_bytes,
                                                             const std::string& where) {
  const TextReadOptions o = text_read_options(options, lines_are_records, block_bytes, true);
  auto input = std::make_shared<arrow::io::BufferReader>(bytes.buffer());
  auto reader = arrow::csv::TableReader::Make(arrow::io::default_io_context(), std::move(input),
                                              o.read, o.parse, o.convert);
  if (!reader.ok()) {
    throw_if_out_of_memory(reader.status());
    throw GFError::invalid_config(fmt::format("failed to open CSV reader for {}: {}", where,
                                              reader.status().ToString()));
  }
  return (*reader)->Read();
}

// Arrow's serial reader counts records and names the failing one after the message's
// head ("CSV parse error: Row #7: ...", "In CSV column #1: Row #7: ..."); the threaded
// reader cannot count them, and its words, without that part, are this reader's
// messages.
arrow::Status without_record_number(const arrow::Status& status) {
  static constexpr std::string_view kRow = "Row #";
  const std::string& message = status.message();
  const std::size_t at = message.find(kRow);
  if (at == std::string::npos) return status;
  const std::string_view head = std::string_view(message).substr(0, at);
  static constexpr std::string_view kParse = "CSV parse error: ";
  static constexpr std::string_view kColumn = "In CSV column #";
  const bool column_head = head.starts_with(kColumn) && head.ends_with(": ") &&
                           head.size() > kColumn.size() + 2 &&
                           head.find_first_not_of("0123456789", kColumn.size()) == head.size() - 2;
  if (head != kParse && !column_head) return status;
  std::size_t end = at + kRow.size();
  while (end < message.size() && message[end] >= '0' && message[end] <= '9') ++end;
  if (end == at + kRow.size() || message.compare(end, 2, ": ") != 0) return status;
  return arrow::Status(status.code(), message.substr(0, at) + message.substr(end + 2),
                       status.detail());
}

// The first failure of the text in file order, read in blocks of `block_bytes` as the
// threaded reader reads them; OK when no block fails.
//
// The threaded reader parses the blocks and converts each block's columns as tasks
// side by side, and reports whichever failing task ended first. Arrow's serial
// reader, block after block, reports the failure met first in this order: the blocks
// in file order; within a block, its records (a record that outgrows the block, a
// record with the wrong number of fields), then its columns from left to right (a
// value that is not UTF-8). That is the failure reported, whatever the threads did.
// Ctrl-C is honoured between blocks.
arrow::Status first_failure(const FileBytes& bytes, const CsvNodeReadOptions& options,
                            bool lines_are_records, std::size_t block_bytes) {
  const TextReadOptions o = text_read_options(options, lines_are_records, block_bytes, false);
  auto input = std::make_shared<arrow::io::BufferReader>(bytes.buffer());
  auto reader = arrow::csv::StreamingReader::Make(arrow::io::default_io_context(), std::move(input),
                                                  o.read, o.parse, o.convert);
  // The options are those the threaded reader took: a failure here is the first
  // block's, read to find the columns.
  if (!reader.ok()) return without_record_number(reader.status());
  for (std::shared_ptr<arrow::RecordBatch> batch;;) {
    check_interrupt();
    const arrow::Status read = (*reader)->ReadNext(&batch);
    if (!read.ok()) return without_record_number(read);
    if (batch == nullptr) return arrow::Status::OK();
  }
}

// The names of the header must be text, each once.
void check_header(const std::vector<std::string>& names, const std::string& where) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!is_valid_utf8(names[i])) {
      // Worded as Arrow words a cell that is not UTF-8, columns counted from 0.
      throw GFError::invalid_config(
          fmt::format("failed to infer CSV schema for {}: In CSV column #{}: invalid UTF8 data "
                      "in the header",
                      where, i));
    }
  }
  frame::check_distinct_column_names(names, "the CSV header");
}

// Every column as text, parsed from the whole file in one pass. The bytes are read
// first, so that the open and every read stop on Ctrl-C, a pipe reads as a file
// does, and the bytes are looked at before Arrow's reader runs (record_layout).
TextColumns parse_text(const std::filesystem::path& path, const CsvNodeReadOptions& options,
                       const std::string& where) {
  TextColumns out;
  const FileBytes bytes = read_file_bytes(path);
  const csv::RecordLayout layout = csv::record_layout(bytes.view(), options.delimiter);
  // A block must hold a whole record: where lines are records, one longer than the
  // longest line does. A quoted value may run over lines, and a record longer than
  // the block then fails the read: it is read again with larger blocks until one
  // block holds the whole file.
  std::size_t block = std::min(std::max(kBlockBytes, layout.longest_line + 1), kLargestBlock);
  arrow::Result<std::shared_ptr<arrow::Table>> table;
  for (;;) {
    table = read_text_table(bytes, options, layout.lines_are_records, block, where);
    if (table.ok()) break;
    check_interrupt();
    // Which failure the threaded read met first is a matter of timing.
    const arrow::Status first = first_failure(bytes, options, layout.lines_are_records, block);
    if (!first.ok()) table = first;
    if (!record_outgrew_block(table.status()) || block > bytes.size() || block == kLargestBlock) {
      break;
    }
    block = std::min(4 * block, kLargestBlock);
  }
  if (!table.ok()) {
    throw_if_out_of_memory(table.status());
    // Arrow's reader refuses a file without a first record; here it has no columns.
    if (has_no_records(bytes.view())) return out;
    // With every record used for inference, any record that cannot be read fails the
    // inference; with fewer, the failure belongs to reading the rows.
    const char* step = options.infer_schema_rows ? "failed to read CSV rows from {}: {}"
                                                 : "failed to infer CSV schema for {}: {}";
    throw GFError::invalid_config(
        fmt::format(fmt::runtime(step), where, table.status().ToString()));
  }
  const auto& schema = (*table)->schema();
  for (int i = 0; i < schema->num_fields(); ++i) {
    out.names.push_back(options.has_header ? schema->field(i)->name() : fmt::format("column_{}", i + 1));
    out.text.push_back((*table)->column(i));
  }
  if (options.has_header) check_header(out.names, where);
  return out;
}

struct Piece {
  std::size_t column;
  int chunk;
  std::int64_t first_row;
};

// Every (column, chunk) of the text, with the row at which the chunk starts, in file
// order: by first row, then by column (the chunks of a column stay in their order).
// That is the order in which a failure is reported: the earliest rows, then the first
// column.
std::vector<Piece> pieces_of(const TextColumns& cols) {
  std::vector<Piece> out;
  for (std::size_t c = 0; c < cols.text.size(); ++c) {
    std::int64_t row = 0;
    for (int k = 0; k < cols.text[c]->num_chunks(); ++k) {
      out.push_back({c, k, row});
      row += cols.text[c]->chunk(k)->length();
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Piece& a, const Piece& b) { return a.first_row < b.first_row; });
  return out;
}

const arrow::StringArray& text_chunk(const TextColumns& cols, const Piece& p) {
  return static_cast<const arrow::StringArray&>(*cols.text[p.column]->chunk(p.chunk));
}

std::vector<std::shared_ptr<arrow::DataType>> infer_types(const TextColumns& cols,
                                                          const std::vector<Piece>& pieces,
                                                          std::optional<std::size_t> infer_rows) {
  const std::int64_t limit = infer_rows ? static_cast<std::int64_t>(std::min<std::size_t>(
                                              *infer_rows, std::numeric_limits<std::int64_t>::max()))
                                        : std::numeric_limits<std::int64_t>::max();
  std::vector<csv::KindSet> kinds(pieces.size(), 0);
  run_each(pieces.size(), [&](std::size_t i) {
    if (pieces[i].first_row >= limit) return;
    kinds[i] = csv::classify_cells(text_chunk(cols, pieces[i]), limit - pieces[i].first_row);
  });
  std::vector<csv::KindSet> per_column(cols.text.size(), 0);
  for (std::size_t i = 0; i < pieces.size(); ++i) per_column[pieces[i].column] |= kinds[i];
  std::vector<std::shared_ptr<arrow::DataType>> types;
  for (csv::KindSet k : per_column) types.push_back(csv::type_of_kinds(k));
  return types;
}

// Every column converted to its type, as one array. Fixed-width values are parsed
// straight into the column's one buffer, piece by piece in parallel (each piece its own
// slots); the validity bits follow per column. Text and boolean pieces are joined.
std::vector<std::shared_ptr<arrow::Array>> convert_columns(
    const TextColumns& cols, const std::vector<Piece>& pieces,
    const std::vector<std::shared_ptr<arrow::DataType>>& types, const std::string& where) {
  const std::size_t ncols = cols.text.size();
  std::vector<std::shared_ptr<arrow::Buffer>> slots(ncols);
  for (std::size_t c = 0; c < ncols; ++c) {
    if (csv::is_fixed_width(*types[c])) {
      slots[c] = unwrap_arrow(arrow::AllocateBuffer(cols.text[c]->length() * csv::slot_width(*types[c])));
    }
  }
  // Pieces are in file order (pieces_of): the one reported is the first that fails.
  std::vector<std::shared_ptr<arrow::Array>> converted(pieces.size());
  run_each(pieces.size(), [&](std::size_t i) {
    const Piece& p = pieces[i];
    const auto& type = types[p.column];
    auto text = std::static_pointer_cast<arrow::StringArray>(cols.text[p.column]->chunk(p.chunk));
    std::string error;
    bool parsed;
    if (csv::is_fixed_width(*type)) {
      auto* base = slots[p.column]->mutable_data() + p.first_row * csv::slot_width(*type);
      parsed = csv::parse_fixed_width(*text, *type, base, cols.names[p.column], p.first_row, error);
    } else {
      converted[i] = csv::convert_text(text, type, cols.names[p.column], p.first_row, error);
      parsed = converted[i] != nullptr;
    }
    if (!parsed) {
      throw GFError::invalid_config(fmt::format("failed to read CSV rows from {}: {}", where, error));
    }
  });

  std::vector<std::shared_ptr<arrow::Array>> columns(ncols);
  run_each(ncols, [&](std::size_t c) {
    const auto& text = *cols.text[c];
    const std::int64_t rows = text.length();
    if (slots[c]) {
      std::shared_ptr<arrow::Buffer> validity;
      const std::int64_t nulls = text.null_count();
      if (nulls > 0) {
        validity = unwrap_arrow(arrow::AllocateBuffer(arrow::bit_util::BytesForBits(rows)));
        std::int64_t at = 0;
        for (const auto& chunk : text.chunks()) {
          if (chunk->null_count() > 0) {
            arrow::internal::CopyBitmap(chunk->null_bitmap_data(), chunk->offset(), chunk->length(),
                                        validity->mutable_data(), at);
          } else {
            arrow::bit_util::SetBitsTo(validity->mutable_data(), at, chunk->length(), true);
          }
          at += chunk->length();
        }
      }
      columns[c] = arrow::MakeArray(arrow::ArrayData::Make(types[c], rows, {validity, slots[c]}, nulls));
      return;
    }
    arrow::ArrayVector parts;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (pieces[i].column == c) parts.push_back(converted[i]);
    }
    columns[c] = parts.empty()       ? unwrap_arrow(arrow::MakeEmptyArray(types[c]))
                 : parts.size() == 1 ? parts[0]
                                     : unwrap_arrow(arrow::Concatenate(parts));
  });
  return columns;
}

// The first column of that name, or -1.
int find_column(const std::vector<std::string>& names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

std::shared_ptr<arrow::StringArray> generated_ids(std::int64_t rows, std::string_view prefix) {
  arrow::StringBuilder builder;
  check_arrow(builder.Reserve(rows));
  check_arrow(builder.ReserveData(rows * static_cast<std::int64_t>(prefix.size() + 8)));
  std::string id(prefix);
  id.push_back('_');
  const std::size_t stem = id.size();
  for (std::int64_t r = 0; r < rows; ++r) {
    id.resize(stem);
    const fmt::format_int digits(r);
    id.append(digits.data(), digits.size());
    check_arrow(builder.Append(id));
  }
  return std::static_pointer_cast<arrow::StringArray>(unwrap_arrow(builder.Finish()));
}

// One-item label lists over `values` (one text per row).
std::shared_ptr<arrow::Array> one_label_lists(const std::shared_ptr<arrow::Array>& values) {
  const std::int64_t n = values->length();
  std::shared_ptr<arrow::Buffer> offsets =
      unwrap_arrow(arrow::AllocateBuffer((n + 1) * static_cast<std::int64_t>(sizeof(std::int32_t))));
  auto* o = reinterpret_cast<std::int32_t*>(offsets->mutable_data());
  for (std::int64_t i = 0; i <= n; ++i) o[i] = static_cast<std::int32_t>(i);
  return std::make_shared<arrow::ListArray>(arrow::list(arrow::field("item", arrow::utf8(), true)),
                                            n, offsets, values);
}

std::shared_ptr<arrow::StringArray> repeated_text(std::int64_t rows, std::string_view text) {
  arrow::StringBuilder builder;
  check_arrow(builder.Reserve(rows));
  check_arrow(builder.ReserveData(rows * static_cast<std::int64_t>(text.size())));
  for (std::int64_t r = 0; r < rows; ++r) builder.UnsafeAppend(text);
  return std::static_pointer_cast<arrow::StringArray>(unwrap_arrow(builder.Finish()));
}

}  // namespace

std::shared_ptr<arrow::StringArray> cast_non_null_utf8(const std::shared_ptr<arrow::Array>& column,
                                                       const std::string& name) {
  if (column->null_count() > 0) {
    throw GFError::reserved_column_type(
        name, "non-null Utf8", text::arrow_type_name(*column->type()) + " with nulls");
  }
  if (column->type_id() == arrow::Type::STRING) {
    return std::static_pointer_cast<arrow::StringArray>(column);
  }
  arrow::StringBuilder builder;
  check_arrow(builder.Reserve(column->length()));
  for (std::int64_t r = 0; r < column->length(); ++r) {
    std::optional<std::string> cell;
    if (column->type_id() == arrow::Type::INT64) {
      cell = fmt::format_int(static_cast<const arrow::Int64Array&>(*column).Value(r)).str();
    } else {
      cell = text::try_value_to_text(*column, r);
    }
    if (!cell) {
      throw GFError::invalid_cast(text::arrow_type_name(*column->type()), fmt::format("Utf8 ({})", name));
    }
    check_arrow(builder.Append(*cell));
  }
  return std::static_pointer_cast<arrow::StringArray>(unwrap_arrow(builder.Finish()));
}

NodeFrame read_csv_nodes(const std::filesystem::path& path, const CsvNodeReadOptions& options) {
  const std::string where = path.string();
  TextColumns cols = parse_text(path, options, where);
  const std::vector<Piece> pieces = pieces_of(cols);
  const std::vector<std::shared_ptr<arrow::DataType>> types =
      infer_types(cols, pieces, options.infer_schema_rows);
  const std::vector<std::shared_ptr<arrow::Array>> columns = convert_columns(cols, pieces, types, where);
  cols.text.clear();  // the text of converted columns is no longer needed
  const std::int64_t rows = columns.empty() ? 0 : columns[0]->length();

  std::shared_ptr<arrow::StringArray> ids;
  if (options.id_col) {
    const int at = find_column(cols.names, *options.id_col);
    if (at < 0) throw GFError::column_not_found(*options.id_col);
    ids = cast_non_null_utf8(columns[static_cast<std::size_t>(at)], *options.id_col);
  } else if (const int at = find_column(cols.names, "_id"); at >= 0) {
    ids = cast_non_null_utf8(columns[static_cast<std::size_t>(at)], "_id");
  } else {
    ids = generated_ids(rows, options.id_prefix ? *options.id_prefix : "row");
  }

  std::shared_ptr<arrow::Array> labels;
  if (options.label) {
    labels = one_label_lists(repeated_text(rows, *options.label));
  } else if (const int at = find_column(cols.names, "_label"); at >= 0) {
    labels = one_label_lists(cast_non_null_utf8(columns[static_cast<std::size_t>(at)], "_label"));
  } else {
    throw GFError::missing_reserved_column("_label");
  }

  arrow::FieldVector fields = {arrow::field("_id", arrow::utf8(), false),
                               arrow::field("_label", labels->type(), false)};
  arrow::ArrayVector arrays = {ids, labels};
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const std::string& name = cols.names[c];
    if (is_node_reserved(name)) continue;
    if (is_reserved_name(name)) throw GFError::reserved_column_name(name);
    fields.push_back(arrow::field(name, types[c], true));
    arrays.push_back(columns[c]);
  }
  auto batch = arrow::RecordBatch::Make(arrow::schema(std::move(fields)), rows, std::move(arrays));
  check_arrow(batch->Validate());
  return NodeFrame::from_record_batch(std::move(batch));
}

}  // namespace vormid::io
