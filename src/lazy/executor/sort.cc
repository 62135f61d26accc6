#include "lazy/executor/sort.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <arrow/api.h>

#include "core/error.hpp"
#include "core/frame/batch.hpp"
#include "core/util/counting_sort.hpp"
#include "core/util/pool.hpp"
#include "core/util/row_slices.hpp"
#include "lazy/executor/expr_eval.hpp"

namespace vormid {

namespace {

// Above this many keys the sort runs on the pool (the order is total, so the result
// is the same either way).
constexpr std::size_t kParallelSortMin = 1 << 15;

// A key mapped to an unsigned integer with the same order, for the radix sort.
// -0.0 and 0.0 map alike (they compare equal); NaNs never get here.
std::uint64_t radix_key(std::int64_t k) { return static_cast<std::uint64_t>(k) ^ (1ULL << 63); }
std::uint64_t radix_key(std::uint8_t k) { return k; }
std::uint64_t radix_key(double d) {
  if (d == 0) d = 0.0;
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return (bits >> 63) ? ~bits : bits | (1ULL << 63);
}

// Rows sliced for the pool: at least 2^16 rows a slice.
RowSlices row_slices(std::size_t rows) { return RowSlices::for_pool(rows, std::size_t{1} << 16); }

// Orders the values of a numeric key (rows neither null nor NaN, given by `regular`)
// by radix sort: descending maps every key to its complement, and rows of equal keys
// keep their row order because the sort is stable. When the keys span less than
// 2^32, key offset and row share one 64-bit word, halving the memory moved. Every
// pass over the rows runs on the pool, slice by slice.
template <class Regular, class Mapped>
std::vector<std::uint32_t> radix_order(std::uint32_t n, Regular regular, Mapped mapped) {
  const RowSlices rs = row_slices(n);
  struct Range {
    std::uint64_t lo = UINT64_MAX;
    std::uint64_t hi = 0;
    std::size_t count = 0;
  };
  std::vector<Range> ranges(rs.count());
  rs.each([&](std::size_t s, std::size_t r0, std::size_t r1) {
    Range p;
    for (std::size_t r = r0; r < r1; ++r) {
      if (!regular(static_cast<std::uint32_t>(r))) continue;
      const std::uint64_t u = mapped(static_cast<std::uint32_t>(r));
      p.lo = std::min(p.lo, u);
      p.hi = std::max(p.hi, u);
      ++p.count;
    }
    ranges[s] = p;
  });
  std::uint64_t lo = UINT64_MAX;
  std::uint64_t hi = 0;
  std::size_t count = 0;
  for (const Range& p : ranges) {
    lo = std::min(lo, p.lo);
    hi = std::max(hi, p.hi);
    count += p.count;
  }
  if (count == 0) return {};
  auto offset_bucket = [&](std::size_t r) {
    const auto row = static_cast<std::uint32_t>(r);
    return regular(row) ? static_cast<std::size_t>(mapped(row) - lo) : kNoBucket;
  };
  std::vector<std::uint32_t> rows(count);
  if (hi - lo < 256) {
    // Keys within one byte: one counting scatter from the column straight to the rows.
    counting_scatter<ItemsInScatter::Some>(rs, static_cast<std::size_t>(hi - lo) + 1, offset_bucket,
                          [&](std::size_t r, std::size_t p) {
                            rows[p] = static_cast<std::uint32_t>(r);
                          });
    return rows;
  }
  // The regular rows in row order, as make(row) entries.
  auto entries = [&](auto make) {
    ScatterBuffer<decltype(make(0u))> out(count);
    counting_scatter<ItemsInScatter::Some>(
        rs, 1,
        [&](std::size_t r) {
          return regular(static_cast<std::uint32_t>(r)) ? std::size_t{0} : kNoBucket;
        },
        [&](std::size_t r, std::size_t p) { out[p] = make(static_cast<std::uint32_t>(r)); });
    return out;
  };
  // Entry i of `sorted` to rows[i], on the pool.
  auto unpack = [&](const auto& sorted, auto row_of) {
    pool::parallel_for(0, count, 1 << 16, [&](std::size_t i0, std::size_t i1) {
      for (std::size_t i = i0; i < i1; ++i) rows[i] = row_of(sorted[i]);
    });
  };
  if (hi - lo <= UINT32_MAX) {
    auto packed = entries([&](std::uint32_t r) { return ((mapped(r) - lo) << 32) | r; });
    const auto bits = static_cast<unsigned>(std::bit_width(hi - lo));
    radix_sort(packed, [](std::uint64_t w) { return w; }, RadixBits{32, 32 + bits, 8});
    unpack(packed, [](std::uint64_t w) { return static_cast<std::uint32_t>(w); });
  } else {
    auto pairs = entries([&](std::uint32_t r) { return std::pair(mapped(r) - lo, r); });
    radix_sort(pairs, [](const auto& p) { return p.first; }, RadixBits{0, 64, 8});
    unpack(pairs, [](const auto& p) { return p.second; });
  }
  return rows;
}

// The `take` first of `keyed` (built in row order) under (key by `less`, then row),
// appended to `out`: a short prefix is selected first (linear), then only it is sorted.
template <class K, class Less>
void append_ordered(std::vector<std::pair<K, std::uint32_t>>& keyed, std::size_t take, Less less,
                    std::vector<std::uint32_t>& out) {
  if (take == 0 || keyed.empty()) return;
  auto cmp = [&](const std::pair<K, std::uint32_t>& a, const std::pair<K, std::uint32_t>& b) {
    if (less(a.first, b.first)) return true;
    if (less(b.first, a.first)) return false;
    return a.second < b.second;
  };
  if (take < keyed.size()) {
    std::nth_element(keyed.begin(), keyed.begin() + static_cast<std::ptrdiff_t>(take), keyed.end(),
                     cmp);
    keyed.resize(take);
  }
  if (keyed.size() >= kParallelSortMin) {
    pool::parallel_sort(keyed.begin(), keyed.end(), cmp);
  } else {
    std::sort(keyed.begin(), keyed.end(), cmp);
  }
  for (const auto& p : keyed) out.push_back(p.second);
}

void append_rows(const std::vector<std::uint32_t>& rows, std::size_t limit,
                 std::vector<std::uint32_t>& out) {
  for (std::size_t i = 0; i < rows.size() && out.size() < limit; ++i) out.push_back(rows[i]);
}

// Splits the rows into nulls, NaNs and keyed values (read by `key_of`), then lays the
// three groups out in the order of the sort: values, NaNs, nulls ascending; nulls,
// NaNs, values descending. Numeric keys of a long prefix are radix sorted; other keys
// and short prefixes go through selection and a comparison sort.
template <class K, class KeyOf, class IsNan>
std::vector<std::uint32_t> order_rows(const arrow::Array& key, bool descending, std::size_t limit,
                                      KeyOf key_of, IsNan is_nan) {
  const auto n = static_cast<std::uint32_t>(key.length());
  const bool nullable = key.null_count() > 0;
  std::vector<std::uint32_t> nulls;
  std::vector<std::uint32_t> nans;
  std::vector<std::uint32_t> values;  // radix path: the value rows in sort order
  std::vector<std::pair<K, std::uint32_t>> keyed;
  bool radix = false;
  if constexpr (std::is_arithmetic_v<K>) radix = n >= 1024 && limit >= n / 4;
  if (radix) {
    if constexpr (std::is_arithmetic_v<K>) {
      if (nullable || std::is_floating_point_v<K>) {
        for (std::uint32_t r = 0; r < n; ++r) {
          if (nullable && key.IsNull(r)) nulls.push_back(r);
          else if (is_nan(key_of(r))) nans.push_back(r);
        }
      }
      auto regular = [&](std::uint32_t r) {
        return !(nullable && key.IsNull(r)) && !is_nan(key_of(r));
      };
      auto mapped = [&](std::uint32_t r) {
        const std::uint64_t u = radix_key(key_of(r));
        return descending ? ~u : u;
      };
      values = radix_order(n, regular, mapped);
      if (nulls.empty() && nans.empty()) {
        if (values.size() > limit) values.resize(limit);
        return values;
      }
    }
  } else {
    keyed.reserve(n);
    for (std::uint32_t r = 0; r < n; ++r) {
      if (nullable && key.IsNull(r)) {
        nulls.push_back(r);
        continue;
      }
      K k = key_of(r);
      if (is_nan(k)) {
        nans.push_back(r);
      } else {
        keyed.emplace_back(std::move(k), r);
      }
    }
  }
  auto append_values = [&](std::vector<std::uint32_t>& out) {
    if (radix) {
      append_rows(values, limit, out);
    } else if (descending) {
      append_ordered(keyed, limit - out.size(), [](const K& a, const K& b) { return b < a; }, out);
    } else {
      append_ordered(keyed, limit - out.size(), [](const K& a, const K& b) { return a < b; }, out);
    }
  };
  std::vector<std::uint32_t> out;
  out.reserve(limit);
  if (descending) {
    append_rows(nulls, limit, out);
    append_rows(nans, limit, out);
    append_values(out);
  } else {
    append_values(out);
    append_rows(nans, limit, out);
    append_rows(nulls, limit, out);
  }
  return out;
}

template <class K>
auto never_nan() {
  return [](const K&) { return false; };
}

}  // namespace

std::vector<std::uint32_t> sort_permutation(const arrow::Array& key, std::string_view column,
                                            bool descending, std::uint64_t limit) {
  check_array_readable(key, column);
  const auto rows = static_cast<std::uint64_t>(key.length());
  const auto take = static_cast<std::size_t>(std::min(limit, rows));
  switch (key.type_id()) {
    case arrow::Type::INT64: {
      const auto& a = static_cast<const arrow::Int64Array&>(key);
      return order_rows<std::int64_t>(
          key, descending, take, [&](std::uint32_t r) { return a.Value(r); },
          never_nan<std::int64_t>());
    }
    case arrow::Type::INT8: {
      const auto& a = static_cast<const arrow::Int8Array&>(key);
      return order_rows<std::int64_t>(
          key, descending, take, [&](std::uint32_t r) { return std::int64_t{a.Value(r)}; },
          never_nan<std::int64_t>());
    }
    case arrow::Type::DOUBLE: {
      const auto& a = static_cast<const arrow::DoubleArray&>(key);
      return order_rows<double>(
          key, descending, take, [&](std::uint32_t r) { return a.Value(r); },
          [](double d) { return std::isnan(d); });
    }
    case arrow::Type::STRING: {
      // std::string_view orders through char_traits<char>, which compares bytes as
      // unsigned values: the bytewise order of the texts.
      const auto& a = static_cast<const arrow::StringArray&>(key);
      return order_rows<std::string_view>(
          key, descending, take, [&](std::uint32_t r) { return a.GetView(r); },
          never_nan<std::string_view>());
    }
    case arrow::Type::BOOL: {
      const auto& a = static_cast<const arrow::BooleanArray&>(key);
      return order_rows<std::uint8_t>(
          key, descending, take, [&](std::uint32_t r) { return std::uint8_t{a.Value(r)}; },
          never_nan<std::uint8_t>());
    }
    default:
      // Lists (which never order against each other) and columns whose every cell is
      // null (any type): all values tie, so only nulls move.
      return order_rows<std::uint8_t>(
          key, descending, take, [](std::uint32_t) { return std::uint8_t{0}; },
          never_nan<std::uint8_t>());
  }
}

namespace {

std::shared_ptr<arrow::Array> sort_key(const arrow::RecordBatch& batch, std::string_view by) {
  const int i = frame::first_field_index(*batch.schema(), by);
  if (i < 0) throw GFError::column_not_found(std::string(by));
  return batch.column(i);
}

// The rows of a sort order. Never gather_batch's identity shortcut: an order may hold
// every row.
std::shared_ptr<arrow::RecordBatch> rows_in_order(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                  const std::vector<std::uint32_t>& rows) {
  return frame::gather_rows(batch, rows);
}

}  // namespace

std::shared_ptr<arrow::RecordBatch> reorder_batch(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                  std::string_view by, bool descending) {
  return rows_in_order(batch, sort_permutation(*sort_key(*batch, by), by, descending));
}

std::shared_ptr<arrow::RecordBatch> top_k_batch(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                std::string_view by, bool descending,
                                                std::uint64_t n) {
  // The key is checked before the n = 0 shortcut, so a top-k fails exactly when the
  // full sort would.
  return rows_in_order(batch, sort_permutation(*sort_key(*batch, by), by, descending, n));
}

// A permutation (or a prefix of one) of a valid table is valid: the tables are
// re-indexed over the new row order without repeating the validation.
NodeFrame sort_nodes(const NodeFrame& nodes, std::string_view by, bool descending) {
  return NodeFrame::from_valid_batch(reorder_batch(nodes.batch(), by, descending));
}

EdgeFrame sort_edges(const EdgeFrame& edges, std::string_view by, bool descending) {
  return EdgeFrame::from_valid_batch(reorder_batch(edges.batch(), by, descending));
}

}  // namespace vormid
