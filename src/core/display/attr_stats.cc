/*
 * Computes, for each attribute column, its null, non-null and distinct counts and up to three
 * sample texts. column_stats dispatches on the Arrow type: booleans, integers and dates become
 * 64-bit keys by value, floats by bit pattern, strings by view (escaped when asked), and every
 * other type by its rendered text. A column with nulls first gathers the keys of its non-null rows
 * in row order through non_null_keys on the pool, and its samples are the first rows that bring a
 * new key. table_attr_stats runs this on each unreserved field of a batch and names the result by
 * scope.
 */
#include "core/display/attr_stats.hpp"

#include <bit>
#include <cmath>
#include <deque>

#include <arrow/api.h>

#include "core/direction.hpp"
#include "core/display/cell_text.hpp"
#include "core/display/distinct.hpp"
#include "core/display/profile.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/text/value_text.hpp"
#include "core/util/row_slices.hpp"

namespace vormid::display {
namespace {

// Samples kept per column; sample_rows and word_stats stop once this many distinct keys are held.
constexpr std::size_t kMaxSamples = 3;

std::string sample_text(const arrow::Array& column, std::int64_t row, LineFeeds line_feeds) {
  std::string t = text::value_to_text(column, row);
  if (line_feeds == LineFeeds::Escape) escape_line_feeds(t);
  return t;
}

// Keys of the non-null rows in row order, made by `key(row, slice)` on the pool;
// `slice` lets a key keep storage of its own per slice.
template <class K, class KeyOf>
std::vector<K> non_null_keys(const arrow::Array& column, const RowSlices& slices, KeyOf key) {
  const bool nullable = column.null_count() > 0;
  // at[s] is the first index slice s writes, so slices fill keys in parallel and still in row
  // order: slices [0,4) and [4,9) with 1 and 3 valid rows give at = 0, 1, 4; without nulls the
  // slice ends give 0, 4, 9.
  std::vector<std::size_t> at(slices.count() + 1, 0);
  if (nullable) {
    slices.each([&](std::size_t s, std::size_t lo, std::size_t hi) {
      std::size_t c = 0;
      for (std::size_t r = lo; r < hi; ++r) c += column.IsValid(static_cast<std::int64_t>(r));
      at[s + 1] = c;
    });
    for (std::size_t s = 0; s < slices.count(); ++s) at[s + 1] += at[s];
  } else {
    for (std::size_t s = 0; s < slices.count(); ++s) at[s + 1] = slices.end(s);
  }
  std::vector<K> keys(at.back());
  slices.each([&](std::size_t s, std::size_t lo, std::size_t hi) {
    K* out = keys.data() + at[s];
    for (std::size_t r = lo; r < hi; ++r) {
      const auto row = static_cast<std::int64_t>(r);
      // Skips exactly the rows the counting pass left out, so each slice writes at[s + 1] - at[s]
      // keys and no more.
      if (nullable && column.IsNull(row)) continue;
      *out++ = key(row, s);
    }
  });
  return keys;
}

// The first rows of up to three distinct keys, in row order.
template <class K>
std::vector<std::int64_t> sample_rows(const arrow::Array& column, const std::vector<K>& keys) {
  std::vector<std::int64_t> rows;
  std::vector<K> held;
  std::size_t k = 0;
  // k advances only on non-null rows, so keys[k] is row r's key, the layout non_null_keys built;
  // the walk ends after three distinct keys.
  for (std::int64_t r = 0; r < column.length() && held.size() < kMaxSamples; ++r) {
    if (column.IsNull(r)) continue;
    const K& key = keys[k++];
    // A linear search suffices, as held never has more than three entries.
    if (std::find(held.begin(), held.end(), key) == held.end()) {
      held.push_back(key);
      rows.push_back(r);
    }
  }
  return rows;
}

template <class K>
ColumnStats finish(const arrow::Array& column, const std::vector<K>& keys, LineFeeds line_feeds) {
  ColumnStats st;
  st.non_null = keys.size();
  st.null = static_cast<std::size_t>(column.length()) - keys.size();
  st.distinct = count_distinct(std::span<const K>(keys));
  for (std::int64_t r : sample_rows(column, keys)) {
    st.samples.push_back(sample_text(column, r, line_feeds));
  }
  return st;
}

// A column without nulls is counted straight from its values; otherwise the keys of
// its non-null rows are gathered first.
template <class Get>
ColumnStats word_stats(const arrow::Array& column, Get get) {
  const auto n = static_cast<std::size_t>(column.length());
  if (column.null_count() > 0) {
    const auto slices = RowSlices::for_pool(n, std::size_t{1} << 15);
    const auto keys = non_null_keys<std::uint64_t>(
        column, slices, [&](std::int64_t r, std::size_t) { return get(r); });
    return finish(column, keys, LineFeeds::Keep);
  }
  // st.null stays 0: this branch runs only when the column reports no nulls.
  ColumnStats st;
  st.non_null = n;
  st.distinct = count_distinct_by<std::uint64_t>(
      n, [&](std::size_t r) { return get(static_cast<std::int64_t>(r)); });
  std::vector<std::uint64_t> held;
  // Same rule as sample_rows (first row of each new key, in row order), so both paths pick the
  // same samples.
  for (std::int64_t r = 0; r < column.length() && held.size() < kMaxSamples; ++r) {
    const std::uint64_t key = get(r);
    if (std::find(held.begin(), held.end(), key) != held.end()) continue;
    held.push_back(key);
    st.samples.push_back(sample_text(column, r, LineFeeds::Keep));
  }
  return st;
}

template <class ArrowArray>
ColumnStats integer_stats(const arrow::Array& column) {
  const auto& a = static_cast<const ArrowArray&>(column);
  // The cast to uint64_t is one-to-one within each integer width, so distinct values stay distinct
  // keys; -1 becomes 2^64 - 1.
  return word_stats(column, [&](std::int64_t r) { return static_cast<std::uint64_t>(a.Value(r)); });
}

// Every NaN prints as "NaN", so all of them are one key; any other two values print
// differently (shortest round-trip digits, and "-0.0" apart from "0.0").
template <class ArrowArray, class Bits>
ColumnStats float_stats(const arrow::Array& column) {
  const auto& a = static_cast<const ArrowArray&>(column);
  return word_stats(column, [&](std::int64_t r) -> std::uint64_t {
    const auto v = a.Value(r);
    // All ones is itself a NaN pattern for a double and lies above any float's 32 bits, so no
    // non-NaN value shares this key.
    if (std::isnan(v)) return ~std::uint64_t{0};
    return std::bit_cast<Bits>(v);
  });
}

ColumnStats half_float_stats(const arrow::Array& column) {
  const auto& a = static_cast<const arrow::HalfFloatArray&>(column);
  return word_stats(column, [&](std::int64_t r) -> std::uint64_t {
    const std::uint16_t bits = a.Value(r);
    // A half-float NaN has all exponent bits set and a nonzero mantissa; infinities, with a zero
    // mantissa, keep their own bits.
    const bool nan = (bits & 0x7C00u) == 0x7C00u && (bits & 0x03FFu) != 0;
    return nan ? ~std::uint64_t{0} : bits;
  });
}

template <class ArrowArray>
ColumnStats string_stats(const arrow::Array& column, LineFeeds line_feeds) {
  const auto& a = static_cast<const ArrowArray&>(column);
  const auto slices =
      RowSlices::for_pool(static_cast<std::size_t>(column.length()), std::size_t{1} << 15);
  // A text with a line feed is keyed by its escaped form when escaping, so that it
  // meets a stored text that already reads that way.
  std::vector<std::deque<std::string>> escaped(slices.count());
  const auto keys = non_null_keys<std::string_view>(
      column, slices, [&](std::int64_t r, std::size_t s) -> std::string_view {
        const std::string_view v = a.GetView(r);
        if (line_feeds == LineFeeds::Keep || v.find('\n') == std::string_view::npos) return v;
        // Each slice appends only to its own deque, so workers never share one, and a deque never
        // moves its strings, so views handed out earlier stay valid.
        std::string& e = escaped[s].emplace_back(v);
        escape_line_feeds(e);
        return e;
      });
  return finish(column, keys, line_feeds);
}

// Renders every non-null value, in slices of 1 << 12 rows; texts owns the strings and the distinct
// count runs on views into them.
ColumnStats rendered_stats(const arrow::Array& column, LineFeeds line_feeds) {
  const auto slices =
      RowSlices::for_pool(static_cast<std::size_t>(column.length()), std::size_t{1} << 12);
  const auto texts = non_null_keys<std::string>(
      column, slices, [&](std::int64_t r, std::size_t) { return sample_text(column, r, line_feeds); });
  // The views point into texts, which lives until the function returns, so the count sees stable
  // storage.
  const std::vector<std::string_view> keys(texts.begin(), texts.end());
  ColumnStats st;
  st.non_null = keys.size();
  st.null = static_cast<std::size_t>(column.length()) - keys.size();
  st.distinct = count_distinct(std::span<const std::string_view>(keys));
  // texts is in row order and the text is itself the key, so the first three distinct texts are
  // the samples.
  for (const std::string& t : texts) {
    if (st.samples.size() == kMaxSamples) break;
    if (std::find(st.samples.begin(), st.samples.end(), t) == st.samples.end()) {
      st.samples.push_back(t);
    }
  }
  return st;
}

}  // namespace

// Booleans, integers and DATE32 are keyed by value, floats by bits with NaN merged, strings by
// view; every other type falls to rendered text.
ColumnStats column_stats(const arrow::Array& column, LineFeeds line_feeds) {
  using T = arrow::Type;
  switch (column.type_id()) {
    case T::BOOL: {
      const auto& a = static_cast<const arrow::BooleanArray&>(column);
      return word_stats(column, [&](std::int64_t r) { return std::uint64_t{a.Value(r)}; });
    }
    case T::INT8: return integer_stats<arrow::Int8Array>(column);
    case T::INT16: return integer_stats<arrow::Int16Array>(column);
    case T::INT32: return integer_stats<arrow::Int32Array>(column);
    case T::INT64: return integer_stats<arrow::Int64Array>(column);
    case T::UINT8: return integer_stats<arrow::UInt8Array>(column);
    case T::UINT16: return integer_stats<arrow::UInt16Array>(column);
    case T::UINT32: return integer_stats<arrow::UInt32Array>(column);
    case T::UINT64: return integer_stats<arrow::UInt64Array>(column);
    case T::DATE32: return integer_stats<arrow::Date32Array>(column);
    case T::HALF_FLOAT: return half_float_stats(column);
    case T::FLOAT: return float_stats<arrow::FloatArray, std::uint32_t>(column);
    case T::DOUBLE: return float_stats<arrow::DoubleArray, std::uint64_t>(column);
    case T::STRING: return string_stats<arrow::StringArray>(column, line_feeds);
    case T::LARGE_STRING: return string_stats<arrow::LargeStringArray>(column, line_feeds);
    default: return rendered_stats(column, line_feeds);
  }
}

std::vector<AttributeStats> table_attr_stats(const arrow::RecordBatch& batch,
                                             std::string_view scope,
                                             bool (*reserved)(std::string_view),
                                             LineFeeds line_feeds) {
  std::vector<AttributeStats> out;
  const arrow::Schema& schema = *batch.schema();
  for (int i = 0; i < schema.num_fields(); ++i) {
    const auto& field = schema.field(i);
    // The caller passes is_node_reserved or is_edge_reserved, so only that table's reserved
    // columns are skipped.
    if (reserved(field->name())) continue;
    ColumnStats st = column_stats(*batch.column(i), line_feeds);
    AttributeStats a;
    // A field "age" in scope "node" is named "node.age".
    a.name = std::string(scope) + "." + field->name();
    a.dtype = text::arrow_type_name(*field->type());
    a.samples = std::move(st.samples);
    a.non_null = st.non_null;
    a.null = st.null;
    a.distinct = st.distinct;
    out.push_back(std::move(a));
  }
  return out;
}

AttrStatsSummary attr_stats_summary(const GraphFrame& graph) {
  return AttrStatsSummary{
      table_attr_stats(*graph.nodes().batch(), "node", &is_node_reserved, LineFeeds::Keep),
      table_attr_stats(*graph.edges().batch(), "edge", &is_edge_reserved, LineFeeds::Keep)};
}

}  // namespace vormid::display
