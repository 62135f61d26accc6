#include "core/frame/gather.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>
#include <vector>

#include <arrow/api.h>
#include <arrow/util/bit_util.h>

#include "core/util/arrow_status.hpp"
#include "core/util/counting_sort.hpp"
#include "core/util/row_slices.hpp"

namespace vormid {

namespace {

using Rows = std::span<const std::uint32_t>;

// Below this many output rows a slice is not worth a task of its own.
constexpr std::size_t kMinSliceRows = 1 << 14;

// The output rows cut into slices of a multiple of 64 rows (the last one shorter), so
// that no two slices share a byte of a bitmap.
RowSlices output_slices(std::size_t rows) { return RowSlices::for_pool(rows, kMinSliceRows, 64); }

// Replaces each entry by the sum of the entries before it; returns the total.
std::int64_t exclusive_scan(std::vector<std::int64_t>& v) {
  std::int64_t sum = 0;
  for (auto& x : v) sum += std::exchange(x, sum);
  return sum;
}

std::shared_ptr<arrow::Buffer> allocate(std::int64_t bytes) {
  return std::shared_ptr<arrow::Buffer>(unwrap_arrow(arrow::AllocateBuffer(bytes)));
}

const std::uint8_t* data_of(const arrow::ArrayData& d, int i) {
  return d.buffers[i] ? d.buffers[i]->data() : nullptr;
}

// Bit i of `out` := bit (offset + rows[i]) of `bits`. Returns the number of unset bits.
std::int64_t gather_bits(const std::uint8_t* bits, std::int64_t offset, Rows rows,
                         const RowSlices& sl, std::uint8_t* out) {
  std::vector<std::int64_t> unset(sl.count(), 0);
  sl.each([&](std::size_t s, std::size_t lo, std::size_t hi) {
    std::int64_t zeros = 0;
    for (std::size_t i = lo; i < hi; i += 8) {
      const std::size_t stop = std::min(hi, i + 8);
      unsigned byte = 0;
      for (std::size_t j = i; j < stop; ++j) {
        const bool bit = arrow::bit_util::GetBit(bits, offset + rows[j]);
        byte |= static_cast<unsigned>(bit) << (j - i);
        zeros += bit ? 0 : 1;
      }
      out[i / 8] = static_cast<std::uint8_t>(byte);
    }
    unset[s] = zeros;
  });
  return exclusive_scan(unset);
}

struct Validity {
  std::shared_ptr<arrow::Buffer> bitmap;  // null when no output row is null
  std::int64_t null_count = 0;
  const std::uint8_t* source = nullptr;   // the input's bitmap, when it has nulls
  std::int64_t source_offset = 0;

  bool valid(std::uint32_t row) const {
    return source == nullptr || arrow::bit_util::GetBit(source, source_offset + row);
  }
};

Validity gather_validity(const arrow::Array& array, Rows rows, const RowSlices& sl) {
  Validity v;
  if (array.null_count() == 0) return v;
  const arrow::ArrayData& d = *array.data();
  v.source = data_of(d, 0);
  v.source_offset = d.offset;
  v.bitmap = allocate(static_cast<std::int64_t>((rows.size() + 7) / 8));
  v.null_count = gather_bits(v.source, d.offset, rows, sl, v.bitmap->mutable_data());
  if (v.null_count == 0) v.bitmap = nullptr;
  return v;
}

// The width in bytes of a fixed-width scalar type whose values are one plain buffer.
std::optional<int> value_width(const arrow::DataType& type) {
  switch (type.id()) {
    case arrow::Type::INT8: case arrow::Type::UINT8: case arrow::Type::INT16:
    case arrow::Type::UINT16: case arrow::Type::HALF_FLOAT: case arrow::Type::INT32:
    case arrow::Type::UINT32: case arrow::Type::FLOAT: case arrow::Type::DATE32:
    case arrow::Type::TIME32: case arrow::Type::INTERVAL_MONTHS: case arrow::Type::INT64:
    case arrow::Type::UINT64: case arrow::Type::DOUBLE: case arrow::Type::DATE64:
    case arrow::Type::TIME64: case arrow::Type::TIMESTAMP: case arrow::Type::DURATION:
    case arrow::Type::INTERVAL_DAY_TIME: case arrow::Type::INTERVAL_MONTH_DAY_NANO:
    case arrow::Type::DECIMAL32: case arrow::Type::DECIMAL64: case arrow::Type::DECIMAL128:
    case arrow::Type::DECIMAL256: case arrow::Type::FIXED_SIZE_BINARY: {
      const int bits = static_cast<const arrow::FixedWidthType&>(type).bit_width();
      if (bits <= 0 || bits % 8 != 0) return std::nullopt;
      return bits / 8;
    }
    default:
      return std::nullopt;
  }
}

template <std::size_t W>
void copy_values(const std::uint8_t* src, std::uint8_t* dst, Rows rows, std::size_t lo,
                 std::size_t hi) {
  for (std::size_t i = lo; i < hi; ++i) std::memcpy(dst + i * W, src + rows[i] * W, W);
}

void gather_values(const std::uint8_t* src, int width, std::uint8_t* dst, Rows rows,
                   const RowSlices& sl) {
  sl.each([&](std::size_t, std::size_t lo, std::size_t hi) {
    switch (width) {
      case 1: return copy_values<1>(src, dst, rows, lo, hi);
      case 2: return copy_values<2>(src, dst, rows, lo, hi);
      case 4: return copy_values<4>(src, dst, rows, lo, hi);
      case 8: return copy_values<8>(src, dst, rows, lo, hi);
      case 16: return copy_values<16>(src, dst, rows, lo, hi);
      default: {
        const auto w = static_cast<std::size_t>(width);
        for (std::size_t i = lo; i < hi; ++i) std::memcpy(dst + i * w, src + rows[i] * w, w);
      }
    }
  });
}

std::shared_ptr<arrow::ArrayData> gather_fixed(const arrow::ArrayData& d, int width, Rows rows,
                                               const RowSlices& sl, Validity v) {
  const auto n = static_cast<std::int64_t>(rows.size());
  auto values = allocate(n * width);
  if (n > 0) {
    gather_values(data_of(d, 1) + d.offset * width, width, values->mutable_data(), rows, sl);
  }
  return arrow::ArrayData::Make(d.type, n, {std::move(v.bitmap), std::move(values)},
                                v.null_count);
}

std::shared_ptr<arrow::ArrayData> gather_boolean(const arrow::ArrayData& d, Rows rows,
                                                 const RowSlices& sl, Validity v) {
  const auto n = static_cast<std::int64_t>(rows.size());
  auto values = allocate((n + 7) / 8);
  if (n > 0) gather_bits(data_of(d, 1), d.offset, rows, sl, values->mutable_data());
  return arrow::ArrayData::Make(d.type, n, {std::move(v.bitmap), std::move(values)},
                                v.null_count);
}

// Values copied by ranges of positions (list values, or the bytes of texts): one
// buffer of fixed-width values. `bytes` is the size of further buffers: none here.
struct FixedValues {
  const std::uint8_t* src;  // position 0 of the values
  std::int64_t width;
  std::shared_ptr<arrow::Buffer> out;

  static bool fits(std::int64_t) { return true; }
  static std::int64_t bytes(std::int64_t, std::int64_t) { return 0; }
  void allocate_for(std::int64_t count, std::int64_t) { out = allocate(count * width); }
  // Values lo .. hi - 1 to output positions pos, pos + 1, ...
  void copy(std::int64_t lo, std::int64_t hi, std::int64_t pos, std::int64_t) const {
    if (hi > lo) {
      std::memcpy(out->mutable_data() + pos * width, src + lo * width,
                  static_cast<std::size_t>((hi - lo) * width));
    }
  }
  std::vector<std::shared_ptr<arrow::Buffer>> finish(std::int64_t) const { return {nullptr, out}; }
};

// Text values (offsets of type O and bytes) copied by ranges of positions; `bytes`
// sizes their data buffer.
template <class O>
struct TextValues {
  const O* offsets;          // of position 0
  const std::uint8_t* data;  // the data buffer
  std::shared_ptr<arrow::Buffer> out_offsets;
  std::shared_ptr<arrow::Buffer> out_bytes;

  static bool fits(std::int64_t total) { return total <= std::numeric_limits<O>::max(); }
  std::int64_t bytes(std::int64_t lo, std::int64_t hi) const {
    return static_cast<std::int64_t>(offsets[hi]) - static_cast<std::int64_t>(offsets[lo]);
  }
  void allocate_for(std::int64_t count, std::int64_t total_bytes) {
    out_offsets = allocate((count + 1) * static_cast<std::int64_t>(sizeof(O)));
    out_bytes = allocate(total_bytes);
  }
  // Values lo .. hi - 1 to output positions pos.., their bytes from output byte `at`.
  void copy(std::int64_t lo, std::int64_t hi, std::int64_t pos, std::int64_t at) const {
    O* out = reinterpret_cast<O*>(out_offsets->mutable_data()) + pos;
    const O base = offsets[lo];
    for (std::int64_t k = lo; k < hi; ++k) *out++ = static_cast<O>(at + (offsets[k] - base));
    const std::int64_t len = bytes(lo, hi);
    if (len > 0) std::memcpy(out_bytes->mutable_data() + at, data + base, static_cast<std::size_t>(len));
  }
  std::vector<std::shared_ptr<arrow::Buffer>> finish(std::int64_t count) const {
    reinterpret_cast<O*>(out_offsets->mutable_data())[count] =
        static_cast<O>(static_cast<std::int64_t>(out_bytes->size()));
    return {nullptr, out_offsets, out_bytes};
  }
};

// Output element i takes the values range(rows[i]) = [lo, hi) of `values` (empty for a
// null row). A first pass reads each row's range once, keeping its start and length
// (in the output offsets) so that the copying pass reads its inputs in row order and
// touches the input only for the values themselves: a gather in random order pays
// for the input offsets once. The totals of each slice place its output. Returns false
// when a total outgrows its offset type.
template <class O, class Values, class Range>
bool gather_ranges(Rows rows, const RowSlices& sl, const Validity& v, Range range, Values& values,
                   std::shared_ptr<arrow::Buffer>& out_offsets, std::int64_t& total) {
  const std::size_t n = rows.size();
  out_offsets = allocate(static_cast<std::int64_t>((n + 1) * sizeof(O)));
  O* out = reinterpret_cast<O*>(out_offsets->mutable_data());
  // Each start and length is a difference of two offsets of type O, so it fits in O.
  std::unique_ptr<O[]> starts(new O[n]);
  std::vector<std::int64_t> counts(sl.count(), 0);
  std::vector<std::int64_t> bytes(sl.count(), 0);
  sl.each([&](std::size_t s, std::size_t lo, std::size_t hi) {
    std::int64_t c = 0;
    std::int64_t b = 0;
    for (std::size_t i = lo; i < hi; ++i) {
      std::int64_t first = 0;
      std::int64_t end = 0;
      if (v.valid(rows[i])) std::tie(first, end) = range(rows[i]);
      starts[i] = static_cast<O>(first);
      out[i] = static_cast<O>(end - first);
      c += end - first;
      b += values.bytes(first, end);
    }
    counts[s] = c;
    bytes[s] = b;
  });
  total = exclusive_scan(counts);
  const std::int64_t total_bytes = exclusive_scan(bytes);
  if (total > std::numeric_limits<O>::max() || !Values::fits(total_bytes)) return false;
  values.allocate_for(total, total_bytes);
  sl.each([&](std::size_t s, std::size_t lo, std::size_t hi) {
    std::int64_t pos = counts[s];
    std::int64_t at = bytes[s];
    for (std::size_t i = lo; i < hi; ++i) {
      const std::int64_t first = starts[i];
      const std::int64_t end = first + out[i];
      out[i] = static_cast<O>(pos);
      values.copy(first, end, pos, at);
      pos += end - first;
      at += values.bytes(first, end);
    }
  });
  out[n] = static_cast<O>(total);
  return true;
}

// The [lo, hi) range of row r in an offsets buffer.
template <class O>
auto offset_range(const O* offsets) {
  return [offsets](std::uint32_t r) {
    return std::pair<std::int64_t, std::int64_t>(offsets[r], offsets[r + 1]);
  };
}

template <class O>
std::shared_ptr<arrow::ArrayData> gather_text(const arrow::ArrayData& d, Rows rows,
                                              const RowSlices& sl, Validity v) {
  // A text is the range of its bytes: one-byte values of the data buffer.
  FixedValues bytes{data_of(d, 2), 1, nullptr};
  std::shared_ptr<arrow::Buffer> offsets;
  std::int64_t total = 0;
  if (!gather_ranges<O>(rows, sl, v, offset_range(d.GetValues<O>(1)), bytes, offsets, total)) {
    return nullptr;
  }
  return arrow::ArrayData::Make(d.type, static_cast<std::int64_t>(rows.size()),
                                {std::move(v.bitmap), std::move(offsets), std::move(bytes.out)},
                                v.null_count);
}

template <class O, class Values>
std::shared_ptr<arrow::ArrayData> gather_list_of(const arrow::ArrayData& d, Rows rows,
                                                 const RowSlices& sl, Validity v, Values values) {
  std::shared_ptr<arrow::Buffer> offsets;
  std::int64_t total = 0;
  if (!gather_ranges<O>(rows, sl, v, offset_range(d.GetValues<O>(1)), values, offsets, total)) {
    return nullptr;
  }
  const auto& child = d.child_data[0];
  auto child_out = arrow::ArrayData::Make(child->type, total, values.finish(total), 0);
  return arrow::ArrayData::Make(d.type, static_cast<std::int64_t>(rows.size()),
                                {std::move(v.bitmap), std::move(offsets)}, {std::move(child_out)},
                                v.null_count);
}

template <class O>
std::shared_ptr<arrow::ArrayData> gather_list(const arrow::ArrayData& d, Rows rows,
                                              const RowSlices& sl, Validity v) {
  const arrow::ArrayData& child = *d.child_data[0];
  if (child.GetNullCount() != 0) return nullptr;
  if (const auto width = value_width(*child.type)) {
    return gather_list_of<O>(d, rows, sl, std::move(v),
                             FixedValues{data_of(child, 1) + child.offset * *width, *width, nullptr});
  }
  switch (child.type->id()) {
    case arrow::Type::STRING:
    case arrow::Type::BINARY:
      return gather_list_of<O>(d, rows, sl, std::move(v),
                               TextValues<std::int32_t>{child.GetValues<std::int32_t>(1),
                                                        data_of(child, 2), nullptr, nullptr});
    case arrow::Type::LARGE_STRING:
    case arrow::Type::LARGE_BINARY:
      return gather_list_of<O>(d, rows, sl, std::move(v),
                               TextValues<std::int64_t>{child.GetValues<std::int64_t>(1),
                                                        data_of(child, 2), nullptr, nullptr});
    default:
      return nullptr;
  }
}

}  // namespace

std::vector<std::uint32_t> flagged_rows(std::span<const std::uint8_t> flags) {
  // One bucket: the flagged positions, in order.
  auto flagged = [&](std::size_t i) { return flags[i] != 0 ? std::size_t{0} : kNoBucket; };
  auto counts = BucketCounts<ItemsInScatter::Some>::count(output_slices(flags.size()), 1, flagged);
  std::vector<std::uint32_t> rows(counts.total());
  counts.place(flagged,
               [&](std::size_t i, std::size_t p) { rows[p] = static_cast<std::uint32_t>(i); });
  return rows;
}

std::shared_ptr<arrow::Array> gather_array(const arrow::Array& array, Rows rows) {
  const arrow::ArrayData& d = *array.data();
  const auto width = value_width(*d.type);
  const auto id = d.type->id();
  const bool covered = width || id == arrow::Type::BOOL || id == arrow::Type::STRING ||
                       id == arrow::Type::BINARY || id == arrow::Type::LARGE_STRING ||
                       id == arrow::Type::LARGE_BINARY || id == arrow::Type::LIST ||
                       id == arrow::Type::LARGE_LIST;
  if (!covered) return nullptr;
  const RowSlices sl = output_slices(rows.size());
  Validity v = gather_validity(array, rows, sl);
  std::shared_ptr<arrow::ArrayData> out;
  if (width) {
    out = gather_fixed(d, *width, rows, sl, std::move(v));
  } else {
    switch (id) {
      case arrow::Type::BOOL: out = gather_boolean(d, rows, sl, std::move(v)); break;
      case arrow::Type::STRING:
      case arrow::Type::BINARY: out = gather_text<std::int32_t>(d, rows, sl, std::move(v)); break;
      case arrow::Type::LARGE_STRING:
      case arrow::Type::LARGE_BINARY: out = gather_text<std::int64_t>(d, rows, sl, std::move(v)); break;
      case arrow::Type::LIST: out = gather_list<std::int32_t>(d, rows, sl, std::move(v)); break;
      default: out = gather_list<std::int64_t>(d, rows, sl, std::move(v)); break;
    }
  }
  return out ? arrow::MakeArray(std::move(out)) : nullptr;
}

}  // namespace vormid
