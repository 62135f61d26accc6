#include "io/validate.hpp"

#include <cstdint>
#include <vector>

#include <arrow/api.h>

#include "core/util/arrow_status.hpp"
#include "core/util/arrow_validate.hpp"
#include "core/util/run_each.hpp"

namespace vormid::io {
namespace {

constexpr std::int64_t kPieceRows = std::int64_t{1} << 20;

// Types whose full check of a row range reads only that range: a slice of them can be
// checked on its own. Nested types check their whole child arrays from every slice.
bool checked_by_rows(const arrow::DataType& type) {
  return arrow::is_primitive(type.id()) || arrow::is_base_binary_like(type.id());
}

struct Piece {
  int column;
  std::int64_t offset;
  std::int64_t length;  // -1: the whole column
};

}  // namespace

void validate_batch_full(const arrow::RecordBatch& batch) {
  check_arrow(batch.Validate());
  std::vector<Piece> pieces;
  for (int c = 0; c < batch.num_columns(); ++c) {
    const auto& column = batch.column(c);
    if (!checked_by_rows(*column->type()) || column->length() <= kPieceRows) {
      pieces.push_back({c, 0, -1});
      continue;
    }
    check_arrow(column->Validate());  // buffer sizes of the whole before its pieces
    for (std::int64_t at = 0; at < column->length(); at += kPieceRows) {
      pieces.push_back({c, at, std::min(kPieceRows, column->length() - at)});
    }
  }
  run_each(pieces.size(), [&](std::size_t i) {
    const Piece& p = pieces[i];
    const auto& column = batch.column(p.column);
    check_arrow(p.length < 0 ? validate_foreign(*column)
                             : column->Slice(p.offset, p.length)->ValidateFull());
  });
}

}  // namespace vormid::io
