#include "core/frame/batch.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <arrow/compute/api.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/frame/gather.hpp"
#include "core/frame/limits.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/util/arrow_init.hpp"
#include "core/util/arrow_status.hpp"
#include "core/util/hash.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/pool.hpp"
#include "core/util/run_each.hpp"

namespace vormid::frame {

int first_field_index(const arrow::Schema& schema, std::string_view name) {
  const int n = schema.num_fields();
  for (int i = 0; i < n; ++i) {
    if (schema.field(i)->name() == name) return i;
  }
  return -1;
}

std::shared_ptr<arrow::Array> column_by_name(const arrow::RecordBatch& batch,
                                             std::string_view name) {
  const int i = first_field_index(*batch.schema(), name);
  if (i < 0 || i >= batch.num_columns()) return nullptr;
  return batch.column(i);
}

std::shared_ptr<arrow::Array> reserved_array(const arrow::RecordBatch& batch,
                                             std::string_view name, arrow::Type::type type,
                                             std::string_view expected,
                                             std::string_view wrong_kind) {
  auto col = column_by_name(batch, name);
  if (!col) throw GFError::missing_reserved_column(std::string(name));
  if (col->type_id() != type) {
    throw GFError::reserved_column_type(std::string(name), std::string(expected),
                                        std::string(wrong_kind));
  }
  return col;
}

std::shared_ptr<arrow::StringArray> reserved_utf8_array(const arrow::RecordBatch& batch,
                                                        std::string_view name) {
  return std::static_pointer_cast<arrow::StringArray>(
      reserved_array(batch, name, arrow::Type::STRING, "Utf8", "non-Utf8 array"));
}

std::shared_ptr<arrow::Int8Array> reserved_int8_array(const arrow::RecordBatch& batch,
                                                      std::string_view name) {
  return std::static_pointer_cast<arrow::Int8Array>(
      reserved_array(batch, name, arrow::Type::INT8, "Int8", "non-Int8 array"));
}

void check_distinct_column_names(std::span<const std::string> names, std::string_view where) {
  HashSet<std::string_view> seen;
  seen.reserve(names.size());
  InterruptEvery interrupt(4096);  // a table may have millions of columns
  for (const std::string& name : names) {
    interrupt.step();
    if (!seen.insert(name).second) {
      throw GFError::schema_mismatch(
          fmt::format("column '{}' appears more than once in {}", name, where));
    }
  }
}

void check_row_count(std::int64_t rows, std::string_view table) {
  ensure_u32_count(static_cast<std::uint64_t>(rows), fmt::format("{} row count", table));
}

std::shared_ptr<arrow::RecordBatch> concat_batches(
    std::span<const std::shared_ptr<arrow::RecordBatch>> batches,
    std::span<const std::string_view> reserved) {
  // Output names: reserved first, then every other name at its first appearance.
  std::vector<std::string> names(reserved.begin(), reserved.end());
  HashSet<std::string> seen;
  for (const std::string& n : names) seen.insert(n);
  for (const auto& b : batches) {
    for (const auto& f : b->schema()->fields()) {
      if (seen.insert(f->name()).second) names.push_back(f->name());
    }
  }

  // Types first, for every column, so a clash is reported before any array is built.
  arrow::FieldVector fields;
  fields.reserve(names.size());
  for (const std::string& name : names) {
    std::shared_ptr<arrow::DataType> type;
    bool nullable = false;
    for (const auto& b : batches) {
      const int i = first_field_index(*b->schema(), name);
      if (i < 0) {
        nullable = true;  // null-filled for this batch's rows
        continue;
      }
      const auto& f = b->schema()->field(i);
      if (!type) {
        type = f->type();
      } else if (!f->type()->Equals(*type, /*check_metadata=*/true)) {
        throw GFError::type_mismatch(fmt::format("column '{}': type {} is incompatible with {}",
                                                 name, text::arrow_type_name(*f->type()),
                                                 text::arrow_type_name(*type)));
      }
      nullable = nullable || f->nullable();
    }
    // Every output name comes from some batch, so a type was found.
    fields.push_back(arrow::field(name, type, nullable));
  }

  std::int64_t total_rows = 0;
  for (const auto& b : batches) total_rows += b->num_rows();

  arrow::ArrayVector columns;
  columns.reserve(names.size());
  for (std::size_t c = 0; c < names.size(); ++c) {
    // Parts without rows add nothing and are left out: a zero-length array may carry an
    // offset past its (empty) buffers, which Concatenate takes for an overrun.
    if (total_rows == 0) {
      columns.push_back(unwrap_arrow(arrow::MakeEmptyArray(fields[c]->type())));
      continue;
    }
    arrow::ArrayVector parts;
    parts.reserve(batches.size());
    for (const auto& b : batches) {
      if (b->num_rows() == 0) continue;
      const int i = first_field_index(*b->schema(), names[c]);
      if (i >= 0) {
        parts.push_back(b->column(i));
      } else {
        parts.push_back(
            unwrap_arrow(arrow::MakeArrayOfNull(fields[c]->type(), b->num_rows())));
      }
    }
    columns.push_back(unwrap_arrow(arrow::Concatenate(parts)));
  }
  return arrow::RecordBatch::Make(arrow::schema(std::move(fields)), total_rows,
                                  std::move(columns));
}

std::shared_ptr<arrow::BooleanArray> mask_from_flags(std::span<const std::uint8_t> flags) {
  arrow::BooleanBuilder builder;
  check_arrow(builder.AppendValues(flags.data(), static_cast<std::int64_t>(flags.size())));
  std::shared_ptr<arrow::BooleanArray> out;
  check_arrow(builder.Finish(&out));
  return out;
}

namespace {

// Index slices of kernel gathers that run as separate pool tasks.
constexpr std::int64_t kTakeSliceRows = 1 << 18;

}  // namespace

std::shared_ptr<arrow::RecordBatch> gather_rows(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                std::span<const std::uint32_t> rows) {
  const auto n = static_cast<std::int64_t>(rows.size());
  const std::size_t ncols = static_cast<std::size_t>(batch->num_columns());
  // Columns of the common types are gathered straight into their output buffers, in
  // parallel when there is enough to gather; short gathers stay on this thread
  // (gather_array splits long ones further).
  std::vector<std::shared_ptr<arrow::Array>> columns(ncols);
  const std::size_t grain = rows.size() >= (1u << 14) ? 1 : std::max<std::size_t>(ncols, 1);
  pool::parallel_for(0, ncols, grain, [&](std::size_t c0, std::size_t c1) {
    for (std::size_t c = c0; c < c1; ++c) {
      columns[c] = gather_array(*batch->column(static_cast<int>(c)), rows);
    }
  });
  std::vector<int> rest;
  for (std::size_t c = 0; c < ncols; ++c) {
    if (!columns[c]) rest.push_back(static_cast<int>(c));
  }
  if (rest.empty()) return arrow::RecordBatch::Make(batch->schema(), n, std::move(columns));

  ensure_arrow_compute();
  auto buffer = unwrap_arrow(arrow::AllocateBuffer(n * static_cast<std::int64_t>(sizeof(std::uint32_t))));
  std::copy(rows.begin(), rows.end(), reinterpret_cast<std::uint32_t*>(buffer->mutable_data()));
  const auto indices = std::make_shared<arrow::UInt32Array>(
      n, std::shared_ptr<arrow::Buffer>(std::move(buffer)));

  // The other columns go through Arrow's kernel, in parallel over columns and, for
  // long index lists, over slices of the indices; the pieces of a column are then
  // joined in slice order. A failure is reported for the first failing piece in
  // (column, slice) order, whatever the scheduling.
  const std::size_t nrest = rest.size();
  const std::int64_t slice_len = std::max<std::int64_t>(kTakeSliceRows, (n + 63) / 64);
  const std::size_t slices = n == 0 ? 1 : static_cast<std::size_t>((n + slice_len - 1) / slice_len);
  std::vector<std::vector<std::shared_ptr<arrow::Array>>> pieces(
      nrest, std::vector<std::shared_ptr<arrow::Array>>(slices));
  run_each(nrest * slices, [&](std::size_t t) {
    const std::size_t c = t / slices;
    const std::size_t k = t % slices;
    const std::int64_t lo = static_cast<std::int64_t>(k) * slice_len;
    pieces[c][k] = unwrap_arrow(arrow::compute::Take(
                                    arrow::Datum(batch->column(rest[c])),
                                    arrow::Datum(indices->Slice(lo, std::min(slice_len, n - lo))),
                                    arrow::compute::TakeOptions::NoBoundsCheck()))
                       .make_array();
  });
  run_each(nrest, [&](std::size_t c) {
    auto& out = columns[static_cast<std::size_t>(rest[c])];
    out = slices == 1 ? std::move(pieces[c][0]) : unwrap_arrow(arrow::Concatenate(pieces[c]));
  });
  return arrow::RecordBatch::Make(batch->schema(), n, std::move(columns));
}

std::shared_ptr<arrow::RecordBatch> gather_batch(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                 std::span<const std::uint32_t> rows) {
  const auto n = static_cast<std::size_t>(batch->num_rows());
  if (!rows.empty() && rows.back() >= n) {
    internal_error(fmt::format("gathered row {} is not below the row count {}", rows.back(), n));
  }
  // Every row in order: the batch itself. The rows are checked one by one, not just
  // counted, so a repeated row can never pass for the whole batch.
  if (rows.size() == n) {
    std::size_t i = 0;
    while (i < n && rows[i] == i) ++i;
    if (i == n) return batch;
  }
  return gather_rows(batch, rows);
}

}  // namespace vormid::frame
