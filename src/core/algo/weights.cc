/*
 * Turns an Arrow numeric edge column into a WeightColumn that reads values in place, and reports
 * or finds weights that cannot be used. `open` records the element kind, value pointer and
 * optional validity bitmap that `raw()` reads. `fail` turns an unusable row into its error, and
 * `first_unusable` scans a row range for the first such row.
 */
#include "core/algo/weights.hpp"

#include <cmath>
#include <limits>
#include <type_traits>

#include <arrow/array.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/util/pool.hpp"

namespace vormid::algo {

WeightColumn WeightColumn::open(std::shared_ptr<arrow::Array> column, std::string name,
                                NonFiniteText style) {
  if (column == nullptr) throw GFError::column_not_found(std::move(name));
  WeightColumn w;
  switch (column->type_id()) {
    case arrow::Type::INT8: w.kind_ = Kind::I8; break;
    case arrow::Type::INT16: w.kind_ = Kind::I16; break;
    case arrow::Type::INT32: w.kind_ = Kind::I32; break;
    case arrow::Type::INT64: w.kind_ = Kind::I64; break;
    case arrow::Type::FLOAT: w.kind_ = Kind::F32; break;
    case arrow::Type::DOUBLE: w.kind_ = Kind::F64; break;
    default:
      throw GFError::type_mismatch(fmt::format("weight column '{}' must be numeric, got {}", name,
                                               text::arrow_type_name(*column->type())));
  }
  const arrow::ArrayData& data = *column->data();
  const std::size_t width = static_cast<std::size_t>(column->type()->byte_width());
  // Points at the first logical value: buffer 1 plus offset times byte width, so an Int32 slice at
  // offset 3 starts 12 bytes in.
  w.values_ = data.buffers[1] ? data.buffers[1]->data() + data.offset * width : nullptr;
  // The bitmap is kept only when nulls exist, so `raw()` skips the bit test otherwise; its offset
  // counts bits, not bytes.
  if (column->null_count() > 0 && data.buffers[0]) {
    w.validity_ = data.buffers[0]->data();
    w.bit_offset_ = data.offset;
  }
  w.rows_ = static_cast<std::uint32_t>(column->length());
  w.array_ = std::move(column);
  w.name_ = std::move(name);
  w.style_ = style;
  return w;
}

void WeightColumn::fail(std::uint32_t row) const {
  // Checks run in the same order as `checked()`. Because `raw()` maps infinities to NaN, an
  // infinite value is reported here as non-finite.
  if (validity_ != nullptr && !valid(row)) {
    throw GFError::type_mismatch(fmt::format("null weight in column '{}' at edge row {}", name_, row));
  }
  const double v = raw(row);
  if (std::isnan(v)) {
    throw GFError::type_mismatch(
        style_ == NonFiniteText::PageRank
            ? fmt::format("non-finite weight in column '{}' at edge row {}", name_, row)
            : fmt::format("weight column '{}' contains non-finite value at edge row {}", name_,
                          row));
  }
  if (v < 0.0) throw GFError::negative_weight(name_);
  // Reached only when raw(row) >= 0, which callers must not pass.
  internal_error("WeightColumn::fail called for a usable weight");
}

std::vector<double> WeightColumn::raw_all() const {
  std::vector<double> out(rows_);
  // Chunks of 65536 rows each write only their own entries of `out`.
  pool::parallel_for(0, rows_, std::size_t{1} << 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) out[r] = raw(static_cast<std::uint32_t>(r));
  });
  return out;
}

namespace {

// The first row in [lo, hi) of `values` that is negative or not finite (for floats),
// ignoring validity.
template <class T>
std::uint32_t first_bad_value(const void* values, std::uint32_t lo, std::uint32_t hi) {
  const T* v = static_cast<const T*>(values);
  for (std::uint32_t r = lo; r < hi; ++r) {
    if constexpr (std::is_floating_point_v<T>) {
      // The negated test catches NaN, where both comparisons are false, +inf, which is above max,
      // and every negative value.
      if (!(v[r] >= T(0) && v[r] <= std::numeric_limits<T>::max())) return r;
    } else {
      if (v[r] < T(0)) return r;
    }
  }
  return hi;
}

}  // namespace

std::uint32_t WeightColumn::first_unusable(std::uint32_t lo, std::uint32_t hi) const {
  // With nulls present, raw() applies validity per row; without them a typed scan avoids the
  // per-row kind switch.
  if (validity_ != nullptr) {
    for (std::uint32_t r = lo; r < hi; ++r) {
      if (!(raw(r) >= 0.0)) return r;
    }
    return hi;
  }
  switch (kind_) {
    case Kind::F64: return first_bad_value<double>(values_, lo, hi);
    case Kind::F32: return first_bad_value<float>(values_, lo, hi);
    case Kind::I64: return first_bad_value<std::int64_t>(values_, lo, hi);
    case Kind::I32: return first_bad_value<std::int32_t>(values_, lo, hi);
    case Kind::I16: return first_bad_value<std::int16_t>(values_, lo, hi);
    // The default arm handles I8.
    default: return first_bad_value<std::int8_t>(values_, lo, hi);
  }
}

}  // namespace vormid::algo
