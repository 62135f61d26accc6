/*
 * Orders the rows of a record batch by one column for frame previews. compare_frame_cells compares
 * two cells by the column's kind: booleans, signed and unsigned integers, floats in IEEE total
 * order, STRING bytes, or the cell text of any other type, with nulls first before the descending
 * flip. build_frame_row_order stable-sorts all row positions with it. frame_rows instead lets
 * select_ends pick the top and bottom rows, keyed by frame_sort_key, a byte string built so that
 * its byte order follows the ascending cell order.
 */
#include "core/display/frame_order.hpp"

#include <algorithm>
#include <bit>
#include <numeric>

#include <arrow/api.h>

#include "core/display/cell_text.hpp"
#include "core/display/projection.hpp"
#include "core/display/select_rows.hpp"
#include "core/error.hpp"
#include "core/frame/batch.hpp"

namespace vormid::display {
namespace {

int three_way(auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); }

// IEEE total order as an unsigned word: negative values reversed below the positive.
std::uint64_t total_order_bits(std::uint64_t bits, int width) {
  const std::uint64_t sign = std::uint64_t{1} << (width - 1);
  // The mask keeps only the width's bits, so ~bits leaves nothing above a 32-bit float; shifting 1
  // by 64 would be undefined, hence the separate full mask.
  const std::uint64_t mask = width == 64 ? ~std::uint64_t{0} : (sign << 1) - 1;
  // With width 32: 1.0f (0x3F800000) becomes 0xBF800000, -1.0f (0xBF800000) becomes 0x407FFFFF,
  // and -2.0f becomes 0x3FFFFFFF, so larger negatives fall lower.
  return (bits & sign) ? (~bits & mask) : (bits | sign);
}

void append_big_endian(std::string& out, std::uint64_t v, int bytes) {
  // Most significant byte first, so comparing keys byte by byte follows the numeric order of
  // same-length values.
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

template <class ArrowArray>
std::int64_t signed_value(const arrow::Array& column, std::int64_t row) {
  return static_cast<const ArrowArray&>(column).Value(row);
}

std::int64_t signed_cell(const arrow::Array& column, std::int64_t row) {
  switch (column.type_id()) {
    case arrow::Type::INT8: return signed_value<arrow::Int8Array>(column, row);
    case arrow::Type::INT16: return signed_value<arrow::Int16Array>(column, row);
    case arrow::Type::INT32: return signed_value<arrow::Int32Array>(column, row);
    default: return signed_value<arrow::Int64Array>(column, row);
  }
}

std::uint64_t unsigned_cell(const arrow::Array& column, std::int64_t row) {
  if (column.type_id() == arrow::Type::UINT32) {
    return static_cast<const arrow::UInt32Array&>(column).Value(row);
  }
  return static_cast<const arrow::UInt64Array&>(column).Value(row);
}

std::uint64_t float_cell_bits(const arrow::Array& column, std::int64_t row) {
  if (column.type_id() == arrow::Type::FLOAT) {
    const float v = static_cast<const arrow::FloatArray&>(column).Value(row);
    return total_order_bits(std::bit_cast<std::uint32_t>(v), 32);
  }
  const double v = static_cast<const arrow::DoubleArray&>(column).Value(row);
  return total_order_bits(std::bit_cast<std::uint64_t>(v), 64);
}

enum class CellOrder { Bool, Signed, Unsigned, Float, Bytes, Text };

CellOrder cell_order(const arrow::Array& column) {
  using T = arrow::Type;
  switch (column.type_id()) {
    case T::BOOL: return CellOrder::Bool;
    case T::INT8:
    case T::INT16:
    case T::INT32:
    case T::INT64: return CellOrder::Signed;
    case T::UINT32:
    case T::UINT64: return CellOrder::Unsigned;
    case T::FLOAT:
    case T::DOUBLE: return CellOrder::Float;
    case T::STRING: return CellOrder::Bytes;
    default: return CellOrder::Text;
  }
}

std::shared_ptr<arrow::Array> sort_column(const arrow::RecordBatch& batch,
                                          const std::string& name) {
  auto column = frame::column_by_name(batch, name);
  if (!column) throw GFError::column_not_found(name);
  return column;
}

}  // namespace

int compare_frame_cells(const arrow::Array& column, std::int64_t a, std::int64_t b,
                        bool descending) {
  int c = 0;
  const bool na = column.IsNull(a);
  const bool nb = column.IsNull(b);
  if (na || nb) {
    // A null sorts before any value and ties with another null; the descending flip below moves
    // nulls last.
    c = na && nb ? 0 : (na ? -1 : 1);
  } else {
    switch (cell_order(column)) {
      case CellOrder::Bool: {
        const auto& x = static_cast<const arrow::BooleanArray&>(column);
        c = three_way(x.Value(a), x.Value(b));
        break;
      }
      case CellOrder::Signed: c = three_way(signed_cell(column, a), signed_cell(column, b)); break;
      case CellOrder::Unsigned:
        c = three_way(unsigned_cell(column, a), unsigned_cell(column, b));
        break;
      case CellOrder::Float:
        c = three_way(float_cell_bits(column, a), float_cell_bits(column, b));
        break;
      case CellOrder::Bytes: {
        const auto& x = static_cast<const arrow::StringArray&>(column);
        c = x.GetView(a).compare(x.GetView(b));
        break;
      }
      case CellOrder::Text:
        // Any other type is compared by its displayed cell text, byte by byte, not by value.
        c = cell_text_or_dash(column, a).compare(cell_text_or_dash(column, b));
        break;
    }
  }
  // Folds any sign from compare into -1, 0 or 1, so the negation below gives a plain three-way
  // result.
  c = three_way(c, 0);
  return descending ? -c : c;
}

std::vector<std::uint32_t> build_frame_row_order(const arrow::RecordBatch& batch,
                                                 const std::optional<std::string>& sort_by,
                                                 bool descending) {
  std::vector<std::uint32_t> order(static_cast<std::size_t>(batch.num_rows()));
  std::iota(order.begin(), order.end(), 0u);
  if (!sort_by) return order;
  const auto column = sort_column(batch, *sort_by);
  // stable_sort keeps equal cells in row order, so ties break by position in both directions.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return compare_frame_cells(*column, a, b, descending) < 0;
  });
  return order;
}

void frame_sort_key(const arrow::Array& column, std::int64_t row, std::string& out) {
  out.clear();
  if (column.IsNull(row)) return;  // the empty key comes before every other
  // Every non-null key starts with 0x01, so it sorts after the empty null key even when the rest
  // is empty, as for an empty string.
  out += '\x01';
  switch (cell_order(column)) {
    case CellOrder::Bool:
      out += static_cast<const arrow::BooleanArray&>(column).Value(row) ? '\x01' : '\x00';
      return;
    case CellOrder::Signed:
      // Flipping the sign bit maps int64 order onto unsigned order: -1 becomes 0x7FFF...FF and 0
      // becomes 0x8000...00.
      append_big_endian(out, static_cast<std::uint64_t>(signed_cell(column, row)) ^
                                 (std::uint64_t{1} << 63), 8);
      return;
    case CellOrder::Unsigned: append_big_endian(out, unsigned_cell(column, row), 8); return;
    case CellOrder::Float: append_big_endian(out, float_cell_bits(column, row), 8); return;
    case CellOrder::Bytes:
      // Raw bytes after the prefix, so the key's byte order equals the string_view comparison in
      // compare_frame_cells.
      out += static_cast<const arrow::StringArray&>(column).GetView(row);
      return;
    case CellOrder::Text: out += cell_text_or_dash(column, row); return;
  }
}

FrameRows frame_rows(const arrow::RecordBatch& batch, SliceMode mode, std::uint64_t n,
                     const std::optional<std::string>& sort_by, bool descending) {
  const auto rows = static_cast<std::uint64_t>(batch.num_rows());
  std::shared_ptr<arrow::Array> column;
  if (sort_by) column = sort_column(batch, *sort_by);
  // end_counts sets how many rows go to the top and the bottom; omitted is what lies between them.
  const EndCounts ends = end_counts(mode, n, rows);
  FrameRows out;
  out.omitted = rows - ends.top - ends.bottom;
  // With fewer than two rows there is nothing to order, so positions are taken straight from the
  // batch.
  if (column && rows >= 2) {
    const EndPositions picked =
        select_ends(rows, ends.top, ends.bottom, descending,
                    [&](std::uint64_t p, std::string& scratch) -> std::string_view {
                      frame_sort_key(*column, static_cast<std::int64_t>(p), scratch);
                      return scratch;
                    });
    out.top.assign(picked.first.begin(), picked.first.end());
    out.bottom.assign(picked.last.begin(), picked.last.end());
    return out;
  }
  // Unsorted: the first ends.top and the last ends.bottom positions, in batch order.
  for (std::uint64_t p = 0; p < ends.top; ++p) out.top.push_back(static_cast<std::uint32_t>(p));
  for (std::uint64_t p = rows - ends.bottom; p < rows; ++p) {
    out.bottom.push_back(static_cast<std::uint32_t>(p));
  }
  return out;
}

}  // namespace vormid::display
