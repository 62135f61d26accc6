/*
 * Helpers the node and edge tables share over Arrow record batches: listing column names,
 * rejecting nulls and misused '_' names, putting reserved columns ahead of requested ones,
 * filtering rows by a boolean mask, and quoting names for messages. A mask can be applied two
 * ways: filter_batch lets Arrow compute build the filtered batch, while true_positions returns the
 * kept row numbers. Both treat a null mask entry as false.
 */
#include "core/frame/frame_common.hpp"

#include <algorithm>

#include <arrow/compute/api.h>
#include <fmt/format.h>

#include "core/direction.hpp"
#include "core/error.hpp"
#include "core/frame/gather.hpp"
#include "core/frame/limits.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/text/debug.hpp"
#include "core/util/arrow_init.hpp"
#include "core/util/arrow_status.hpp"
#include "core/util/hash.hpp"
#include "core/util/pool.hpp"

namespace vormid::frame_detail {

std::vector<std::string> column_names(const arrow::RecordBatch& batch) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(batch.num_columns()));
  for (const auto& f : batch.schema()->fields()) names.push_back(f->name());
  return names;
}

bool has_nulls(const arrow::Array& array) {
  // An array without a validity bitmap is taken to have no nulls, so null_count is consulted only
  // when a bitmap exists.
  return array.null_bitmap_data() != nullptr && array.null_count() > 0;
}

void check_no_nulls(const arrow::Array& array, std::string_view name, std::string_view expected,
                    std::string_view actual) {
  if (has_nulls(array)) {
    throw GFError::reserved_column_type(std::string(name), std::string(expected),
                                        std::string(actual));
  }
}

void check_user_column_names(const arrow::Schema& schema,
                             std::span<const std::string_view> reserved) {
  // A reserved name is allowed once: the table reads the first column of that name, so
  // a second one would be carried along unread.
  std::vector<bool> seen(reserved.size(), false);
  for (const auto& f : schema.fields()) {
    const std::string& name = f->name();
    // Only names that is_reserved_name accepts are matched against `reserved`; every other column
    // passes untouched.
    if (!is_reserved_name(name)) continue;
    const auto r = std::find(reserved.begin(), reserved.end(), name);
    if (r == reserved.end()) throw GFError::reserved_column_name(name);
    const auto k = static_cast<std::size_t>(r - reserved.begin());
    // seen is indexed by the name's place in `reserved`, so a second column of the same reserved
    // name throws, for example two `_src` columns.
    if (seen[k]) throw GFError::reserved_column_name(name);
    seen[k] = true;
  }
}

std::shared_ptr<arrow::RecordBatch> select_columns(const arrow::RecordBatch& batch,
                                                   std::span<const std::string_view> reserved,
                                                   std::span<const std::string> names) {
  const arrow::Schema& schema = *batch.schema();
  for (const std::string& name : names) {
    // Every requested name is checked before any output is built, so the error names the first
    // unknown one in request order.
    if (frame::first_field_index(schema, name) < 0) throw GFError::column_not_found(name);
  }
  std::vector<std::string_view> out;
  out.reserve(reserved.size() + names.size());
  // listed scans what is already placed, which drops both repeats and requested names that are
  // also reserved. For example, reserved {"_src", "_dst"} with names {"w", "_src", "w"} gives
  // _src, _dst, w.
  auto listed = [&](std::string_view n) {
    for (const std::string_view o : out) {
      if (o == n) return true;
    }
    return false;
  };
  for (const std::string_view r : reserved) out.push_back(r);
  for (const std::string& name : names) {
    if (!listed(name)) out.push_back(name);
  }
  arrow::FieldVector fields;
  arrow::ArrayVector columns;
  fields.reserve(out.size());
  columns.reserve(out.size());
  for (const std::string_view name : out) {
    // first_field_index picks the first column of each name, so later columns sharing that name
    // are left out.
    const int i = frame::first_field_index(schema, name);
    // Reserved names were not checked in the first loop, so a batch missing a reserved column
    // fails here.
    if (i < 0) throw GFError::column_not_found(std::string(name));
    fields.push_back(schema.field(i));
    columns.push_back(batch.column(i));
  }
  return arrow::RecordBatch::Make(arrow::schema(std::move(fields)), batch.num_rows(),
                                  std::move(columns));
}

void throw_no_frames_to_concat() {
  throw GFError::invalid_config("concat requires at least one frame");
}

void check_mask_length(const arrow::BooleanArray& mask, std::int64_t rows) {
  if (mask.length() != rows) {
    throw GFError::length_mismatch(static_cast<std::size_t>(rows),
                                   static_cast<std::size_t>(mask.length()));
  }
}

std::shared_ptr<arrow::RecordBatch> filter_batch(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                 const std::shared_ptr<arrow::BooleanArray>& mask) {
  ensure_arrow_compute();
  // With the default filter options, rows whose mask entry is null are dropped, matching
  // true_positions.
  arrow::Datum out = unwrap_arrow(arrow::compute::Filter(
      arrow::Datum(batch), arrow::Datum(mask), arrow::compute::FilterOptions::Defaults()));
  return out.record_batch();
}

std::vector<std::uint32_t> true_positions(const arrow::BooleanArray& mask) {
  std::vector<std::uint32_t> rows;
  const std::int64_t n = mask.length();
  // nullable is computed once so that IsValid is read only when the mask has nulls; a null entry
  // then counts as not kept.
  const bool nullable = has_nulls(mask);
  for (std::int64_t i = 0; i < n; ++i) {
    if ((!nullable || mask.IsValid(i)) && mask.Value(i)) {
      rows.push_back(static_cast<std::uint32_t>(i));
    }
  }
  return rows;
}

std::string quoted_name_list(const std::vector<std::string>& names) {
  std::vector<std::string> items;
  items.reserve(names.size());
  for (const std::string& n : names) items.push_back(text::quote(n));
  return text::debug_list(items);
}

}  // namespace vormid::frame_detail
