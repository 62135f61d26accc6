// Attribute statistics: per attribute column, the null and non-null counts, the number
// of distinct value texts and the first three distinct value texts in row order.
//
// A value's text is the one-value text of text/value_text.hpp ("<invalid>" when the
// value cannot be rendered). Distinct texts are counted without rendering every value
// where the text is a one-to-one function of the value (integers, floats with every
// NaN as one value, booleans, dates, texts): there the values themselves are counted.
// Only the samples are rendered. Other types render every non-null value. Large
// columns are counted on the worker pool; results never depend on the number of
// workers. Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/display/model.hpp"

namespace arrow {
class Array;
class RecordBatch;
}  // namespace arrow

namespace vormid {
class GraphFrame;
}

namespace vormid::display {

struct ColumnStats {
  std::size_t non_null = 0;
  std::size_t null = 0;
  std::size_t distinct = 0;
  std::vector<std::string> samples;

  bool operator==(const ColumnStats&) const = default;
};

// How value texts are written: as they are, or with every line feed as `\n` (the
// table previews' form, under which "a<LF>b" and "a\nb" are one text).
enum class LineFeeds : bool { Keep = false, Escape = true };

ColumnStats column_stats(const arrow::Array& column, LineFeeds line_feeds);

// One AttributeStats per field of `batch` that `reserved` does not name, in schema
// order, named "{scope}.{field}".
std::vector<AttributeStats> table_attr_stats(const arrow::RecordBatch& batch,
                                             std::string_view scope,
                                             bool (*reserved)(std::string_view),
                                             LineFeeds line_feeds);

// The node table's attribute columns (scope "node"), then the edge table's ("edge"),
// line feeds kept.
AttrStatsSummary attr_stats_summary(const GraphFrame& graph);

}  // namespace vormid::display
