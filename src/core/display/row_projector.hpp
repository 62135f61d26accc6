// The rows of the graph preview: one per edge row, then one per isolated node.
//
// A projector prepares, once per preview, what every row reads (the isolated node
// rows, the promoted columns, the attribute columns of both tables) and then makes
// the cells of any one row, or the text of one column of any row (the sort key), on
// demand. Position p < edge count is edge row p; position edge count + k is the k-th
// isolated node. A preview thus formats the rows it shows and nothing else.
//
// Cells of an edge row / an isolated-node row:
//   #         p in decimal                      p in decimal
//   kind      EDGE                              NODE
//   src       _src                              the node's _id
//   rel       _type                             -
//   dst       _dst                              -
//   src_type  node type of _src, or -           node type of the node, or -
//   dst_type  node type of _dst, or -           -
//   promoted  the edge's value, else the source's, else the destination's; or -
//             (a node row: the node's own value, or -)
//   attrs     "name=value" entries joined by ", ", or - (attr_summary)
// A cell set twice (a promoted name equal to another column's) keeps the later text.
//
// The projector borrows the graph, which must outlive it. Its const operations may
// run on several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/display/model.hpp"

namespace arrow {
class Array;
class ListArray;
class RecordBatch;
class StringArray;
}  // namespace arrow

namespace vormid {
class GraphFrame;
}

namespace vormid::display {

// The node type of a node row: "-" without labels, the label alone, or the first
// label and "+" with the number of further labels (A, B, C give A+2); nothing
// without a `_label` column (`labels` null).
std::optional<std::string> node_type_of_row(const arrow::ListArray* labels, std::uint32_t row);

// Which column a sort reads.
struct SortColumn {
  enum class Kind : std::uint8_t {
    Constant,  // no row has such a cell (or every row shares the key order): no reorder
    Index,
    Src,
    Rel,
    Dst,
    SrcType,
    DstType,
    Promoted,
    Attrs,
  };
  Kind kind = Kind::Constant;
  std::size_t promoted = 0;  // Promoted: which promoted name
};

class RowProjector {
 public:
  RowProjector(const GraphFrame& graph, std::vector<std::string> promoted);
  ~RowProjector();
  RowProjector(const RowProjector&) = delete;
  RowProjector& operator=(const RowProjector&) = delete;

  std::uint64_t row_count() const { return edge_count_ + isolated_.size(); }
  std::size_t isolated_count() const { return isolated_.size(); }
  const std::vector<std::string>& promoted() const { return promoted_; }

  // Every cell of the row at `position` (< row_count()), unshortened.
  DisplayRow row(std::uint64_t position) const;

  // The column whose cell a sort by `name` reads. The `kind` column orders rows as
  // they come (every EDGE row before every NODE row), so it reads as Constant.
  SortColumn sort_column(std::string_view name) const;
  // The cell of `column` at `position`, as row(position) would hold it.
  std::string_view sort_key(const SortColumn& column, std::uint64_t position,
                            std::string& scratch) const;

  // The attrs cell of an edge row (`node_row` none) or of an isolated node's row.
  std::string attr_summary_of_edge(std::uint64_t edge_row) const;
  std::string attr_summary_of_node(std::uint32_t node_row) const;

 private:
  struct Named {
    std::string_view name;
    std::shared_ptr<arrow::Array> array;
  };
  struct Promoted {
    std::shared_ptr<arrow::Array> edge;  // the first column of that name, or null
    std::shared_ptr<arrow::Array> node;
  };

  std::optional<std::uint32_t> src_node_row(std::uint64_t edge_row) const;
  std::optional<std::uint32_t> dst_node_row(std::uint64_t edge_row) const;
  bool is_promoted(std::string_view name) const;
  std::optional<std::string> promoted_value(std::size_t i, std::uint64_t position) const;
  std::string node_type_or_dash(std::optional<std::uint32_t> node_row) const;
  // Appends the node's attribute entries not yet listed.
  void append_node_attrs(std::string& out, std::vector<std::string_view>& listed,
                         std::uint32_t node_row) const;

  const GraphFrame& graph_;
  std::vector<std::string> promoted_;
  std::uint64_t edge_count_ = 0;
  std::vector<std::uint32_t> isolated_;
  std::shared_ptr<arrow::StringArray> src_;
  std::shared_ptr<arrow::StringArray> dst_;
  std::shared_ptr<arrow::StringArray> type_;
  std::shared_ptr<arrow::ListArray> labels_;  // null without a usable `_label` column
  std::vector<Promoted> promoted_columns_;
  std::vector<Named> edge_attrs_;
  std::vector<Named> node_attrs_;
};

}  // namespace vormid::display
