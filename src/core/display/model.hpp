// The display records: what a preview, a glimpse, `info`, `schema` and `describe`
// show, computed from a graph or a table before any of it becomes text.
//
// Plain values: no record refers back to the graph it came from, so a record may
// outlive the graph and be handed between threads freely. The renderers in
// python/render turn them into text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vormid::display {

// Which rows a preview shows.
enum class SliceMode : std::uint8_t {
  HeadTail = 0,  // the first n/2 rows and the last n - n/2 rows
  Head = 1,      // the first n rows
  Tail = 2,      // the last n rows
};

// A graph preview request.
struct DisplayOptions {
  std::optional<std::size_t> width;  // total width budget; none means 100
  std::vector<std::string> attrs;    // attribute names shown as columns of their own
  std::optional<std::string> sort_by;
  std::uint64_t n = 10;
  bool expand_attrs = false;  // also promote the well-known attribute names
  SliceMode mode = SliceMode::HeadTail;
};

inline constexpr std::size_t kDefaultWidth = 100;

// How a cell too wide for its column is shortened.
enum class TruncationMode : std::uint8_t {
  Right = 0,   // keep the start, end with "…"
  Middle = 1,  // keep the start and the end, "…" between them
  List = 2,    // keep whole ", "-separated entries, then "…"
};

// One column as the layout sees it.
struct ColumnSpec {
  std::string name;
  std::uint32_t priority = 0;  // the larger, the sooner dropped; 0 = never dropped
  std::size_t min_width = 0;
  std::size_t max_width = 0;
  TruncationMode mode = TruncationMode::Right;
};

// One laid-out column.
struct DisplayColumn {
  std::string name;
  std::size_t width = 0;

  bool operator==(const DisplayColumn&) const = default;
};

// The cells of one preview row, by column name. Setting a name that is already
// there replaces its text in place, so a row holds each name once, at the position
// of its first setting.
class RowCells {
 public:
  void set(std::string_view name, std::string text);
  // The text under `name`, or nullptr.
  const std::string* find(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return cells_; }
  std::size_t size() const { return cells_.size(); }

  bool operator==(const RowCells&) const = default;

 private:
  std::vector<std::pair<std::string, std::string>> cells_;
};

// One projected row of the graph preview.
struct DisplayRow {
  std::uint64_t index = 0;  // edge row, or edge count + k for the k-th isolated node
  RowCells cells;
  bool node = false;  // an isolated-node row

  bool operator==(const DisplayRow&) const = default;
};

// Directedness, node, edge and isolated counts, label and type counts of a graph.
struct GraphSummary {
  std::string directedness;  // "directed", "undirected", "mixed", "empty" or "unknown"
  std::size_t node_count = 0;
  std::size_t edge_count = 0;
  std::size_t isolated_count = 0;
  std::size_t label_count = 0;
  std::size_t type_count = 0;
  std::size_t row_count = 0;  // edge_count + isolated_count

  bool operator==(const GraphSummary&) const = default;
};

// A laid-out graph preview.
struct DisplaySlice {
  std::string order;  // "Sorted" or "StableDerived"
  std::vector<DisplayColumn> columns;
  std::vector<DisplayRow> top;
  std::vector<DisplayRow> bottom;
  GraphSummary summary;
  std::uint64_t omitted = 0;  // projected rows in neither list

  bool operator==(const DisplaySlice&) const = default;
};

struct GlimpseColumn {
  std::string name;
  std::string dtype;
  std::vector<std::string> values;

  bool operator==(const GlimpseColumn&) const = default;
};

struct GlimpseSummary {
  std::vector<GlimpseColumn> columns;
  std::size_t rows_sampled = 0;

  bool operator==(const GlimpseSummary&) const = default;
};

struct GraphInfo {
  GraphSummary summary;
  std::size_t self_loops = 0;
  std::size_t multi_edge_keys = 0;  // (_src, _dst, _type) triples of more than one row
  std::vector<std::string> node_labels;  // sorted, distinct
  std::vector<std::string> edge_types;   // sorted, distinct
  std::vector<std::string> node_attributes;
  std::vector<std::string> edge_attributes;
  bool declared_schema = false;

  bool operator==(const GraphInfo&) const = default;
};

struct SchemaFieldSummary {
  std::string name;
  std::string dtype;
  bool nullable = false;
  bool reserved = false;

  bool operator==(const SchemaFieldSummary&) const = default;
};

struct SchemaSummary {
  std::vector<std::string> node_labels;
  std::vector<std::string> edge_types;
  std::vector<SchemaFieldSummary> node_fields;
  std::vector<SchemaFieldSummary> edge_fields;
  bool declared_schema = false;

  bool operator==(const SchemaSummary&) const = default;
};

// Value statistics of one attribute column.
struct AttributeStats {
  std::string name;   // "{scope}.{column}", such as node.age
  std::string dtype;
  std::vector<std::string> samples;  // the first three distinct value texts, row order
  std::size_t non_null = 0;
  std::size_t null = 0;
  std::size_t distinct = 0;  // distinct value texts among the non-null rows

  bool operator==(const AttributeStats&) const = default;
};

struct AttrStatsSummary {
  std::vector<AttributeStats> node;
  std::vector<AttributeStats> edge;

  bool operator==(const AttrStatsSummary&) const = default;
};

struct StructureStats {
  double density = 0.0;
  double avg_out_degree = 0.0;
  double avg_in_degree = 0.0;
  double median_degree = 0.0;
  std::uint64_t max_degree = 0;
  std::uint64_t component_count = 0;
  double largest_component_share = 0.0;  // a fraction, 0 to 1

  bool operator==(const StructureStats&) const = default;
};

// The sections of `describe`.
enum class DescribeMode : std::uint8_t { All, Types, Attrs, Structure };

// "all", "types", "attrs" or "structure" exactly (case counts); nothing otherwise.
std::optional<DescribeMode> parse_describe_mode(std::string_view text);

}  // namespace vormid::display
