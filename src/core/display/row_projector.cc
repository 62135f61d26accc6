/*
 * Turns graph positions into preview cells on demand. The constructor resolves every array a row
 * reads once (endpoint text, labels, promoted and attribute columns), so row() and sort_key() only
 * index into them. row() fills all cells of one position; sort_key() computes a single cell along
 * the same paths, so a sort key always equals the text row() would store. The attrs text merges
 * edge, source and destination entries, the earlier one winning per name.
 */
#include "core/display/row_projector.hpp"

#include <charconv>

#include <arrow/api.h>

#include "core/direction.hpp"
#include "core/display/cell_text.hpp"
#include "core/display/profile.hpp"
#include "core/frame/batch.hpp"
#include "core/frame/graph_frame.hpp"

namespace vormid::display {
namespace {

// The shared placeholder for an empty cell, an absent endpoint or a missing type.
constexpr std::string_view kDash = "-";

std::shared_ptr<arrow::Array> first_column(const arrow::RecordBatch& batch,
                                           std::string_view name) {
  return frame::column_by_name(batch, name);
}

// Any column that is not plain Arrow string yields null. row() and sort_key() call GetView on
// src_, dst_ and type_ unchecked, so the edge table must hold these three as string columns.
std::shared_ptr<arrow::StringArray> string_column(const arrow::RecordBatch& batch,
                                                  std::string_view name) {
  auto a = first_column(batch, name);
  if (!a || a->type_id() != arrow::Type::STRING) return nullptr;
  return std::static_pointer_cast<arrow::StringArray>(a);
}

// 24 bytes hold the 20 digits of the largest uint64. The returned view points into `scratch` and
// lasts until scratch is next changed.
std::string_view decimal(std::uint64_t v, std::string& scratch) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  scratch.assign(buf, end);
  return scratch;
}

// Builds "weight=3, name=x" one entry at a time; the separator goes only before the second and
// later entries.
void append_entry(std::string& out, std::string_view name, const std::string& value) {
  if (!out.empty()) out += ", ";
  out += name;
  out += '=';
  out += value;
}

bool listed_already(const std::vector<std::string_view>& listed, std::string_view name) {
  return std::find(listed.begin(), listed.end(), name) != listed.end();
}

}  // namespace

// A null list counts as zero labels and gives "-". Otherwise the first label is read at the list's
// value offset, so labels [Person, Admin] give "Person+1".
std::optional<std::string> node_type_of_row(const arrow::ListArray* labels, std::uint32_t row) {
  if (!labels) return std::nullopt;
  const std::int64_t count = labels->IsNull(row) ? 0 : labels->value_length(row);
  if (count == 0) return std::string(kDash);
  const auto& values = static_cast<const arrow::StringArray&>(*labels->values());
  std::string type(values.GetView(labels->value_offset(row)));
  if (count > 1) {
    type += '+';
    type += std::to_string(count - 1);
  }
  return type;
}

// promoted_columns_ runs parallel to promoted_, index i for promoted_[i], each half null when its
// table lacks the name.
RowProjector::RowProjector(const GraphFrame& graph, std::vector<std::string> promoted)
    : graph_(graph),
      promoted_(std::move(promoted)),
      edge_count_(graph.edge_count()),
      isolated_(isolated_node_rows(graph)) {
  const arrow::RecordBatch& edges = *graph.edges().batch();
  const arrow::RecordBatch& nodes = *graph.nodes().batch();
  src_ = string_column(edges, kSrcCol);
  dst_ = string_column(edges, kDstCol);
  type_ = string_column(edges, kTypeCol);
  labels_ = label_lists(nodes);
  for (const std::string& name : promoted_) {
    promoted_columns_.push_back({first_column(edges, name), first_column(nodes, name)});
  }
  // Named keeps a view of the schema's field name, valid only while the graph's batches live; the
  // attribute lists follow schema order, which fixes the entry order in attrs.
  for (int i = 0; i < edges.num_columns(); ++i) {
    const std::string& name = edges.schema()->field(i)->name();
    if (!is_edge_reserved(name)) edge_attrs_.push_back({name, edges.column(i)});
  }
  for (int i = 0; i < nodes.num_columns(); ++i) {
    const std::string& name = nodes.schema()->field(i)->name();
    if (!is_node_reserved(name)) node_attrs_.push_back({name, nodes.column(i)});
  }
}

RowProjector::~RowProjector() = default;

// Maps the edge's source local index to a node-table row; kNoNodeRow means the endpoint has no row
// there, which becomes none.
std::optional<std::uint32_t> RowProjector::src_node_row(std::uint64_t edge_row) const {
  const std::uint32_t row = graph_.local_node_rows()[graph_.edges().src_local()[edge_row]];
  if (row == GraphFrame::kNoNodeRow) return std::nullopt;
  return row;
}

std::optional<std::uint32_t> RowProjector::dst_node_row(std::uint64_t edge_row) const {
  const std::uint32_t row = graph_.local_node_rows()[graph_.edges().dst_local()[edge_row]];
  if (row == GraphFrame::kNoNodeRow) return std::nullopt;
  return row;
}

bool RowProjector::is_promoted(std::string_view name) const {
  return std::find(promoted_.begin(), promoted_.end(), name) != promoted_.end();
}

// Both no node row and no `_label` column show "-".
std::string RowProjector::node_type_or_dash(std::optional<std::uint32_t> node_row) const {
  if (!node_row) return std::string(kDash);
  return node_type_of_row(labels_.get(), *node_row).value_or(std::string(kDash));
}

// For edge rows the edge's own value wins; a null edge value falls back to the source node, then
// the destination node. Weight null on the edge and 5 on the source gives "5". Isolated rows read
// only the node column.
std::optional<std::string> RowProjector::promoted_value(std::size_t i,
                                                        std::uint64_t position) const {
  const Promoted& p = promoted_columns_[i];
  auto node_value = [&](std::optional<std::uint32_t> row) -> std::optional<std::string> {
    if (!row || !p.node) return std::nullopt;
    return format_cell_value(*p.node, *row);
  };
  if (position >= edge_count_) return node_value(isolated_[position - edge_count_]);
  if (p.edge) {
    if (auto v = format_cell_value(*p.edge, static_cast<std::int64_t>(position))) return v;
  }
  if (auto v = node_value(src_node_row(position))) return v;
  return node_value(dst_node_row(position));
}

// Promoted names are skipped because they have their own cells; names already listed are skipped
// so an earlier value wins. A name is listed only when it had a value, so a later node can still
// supply it.
void RowProjector::append_node_attrs(std::string& out, std::vector<std::string_view>& listed,
                                     std::uint32_t node_row) const {
  for (const Named& c : node_attrs_) {
    if (is_promoted(c.name) || listed_already(listed, c.name)) continue;
    if (auto v = format_cell_value(*c.array, node_row)) {
      append_entry(out, c.name, *v);
      listed.push_back(c.name);
    }
  }
}

// Edge entries first, then source, then destination. Edge weight=2, source weight=9 and name=a,
// destination name=b give "weight=2, name=a".
std::string RowProjector::attr_summary_of_edge(std::uint64_t edge_row) const {
  std::string out;
  std::vector<std::string_view> listed;
  for (const Named& c : edge_attrs_) {
    if (is_promoted(c.name)) continue;
    if (auto v = format_cell_value(*c.array, static_cast<std::int64_t>(edge_row))) {
      append_entry(out, c.name, *v);
      listed.push_back(c.name);
    }
  }
  if (auto r = src_node_row(edge_row)) append_node_attrs(out, listed, *r);
  if (auto r = dst_node_row(edge_row)) append_node_attrs(out, listed, *r);
  return out.empty() ? std::string(kDash) : out;
}

std::string RowProjector::attr_summary_of_node(std::uint32_t node_row) const {
  std::string out;
  std::vector<std::string_view> listed;
  append_node_attrs(out, listed, node_row);
  return out.empty() ? std::string(kDash) : out;
}

// Cells are set built-ins first, promoted next, attrs last; a later set of the same name replaces
// the earlier, and sort_column mirrors this precedence.
DisplayRow RowProjector::row(std::uint64_t position) const {
  DisplayRow r;
  r.index = position;
  RowCells& c = r.cells;
  std::string scratch;
  c.set("#", std::string(decimal(position, scratch)));
  if (position < edge_count_) {
    const auto e = static_cast<std::int64_t>(position);
    c.set("kind", "EDGE");
    c.set("src", std::string(src_->GetView(e)));
    c.set("rel", std::string(type_->GetView(e)));
    c.set("dst", std::string(dst_->GetView(e)));
    c.set("src_type", node_type_or_dash(src_node_row(position)));
    c.set("dst_type", node_type_or_dash(dst_node_row(position)));
  } else {
    const std::uint32_t node = isolated_[position - edge_count_];
    r.node = true;
    c.set("kind", "NODE");
    c.set("src", std::string(graph_.nodes().id_at(node)));
    c.set("rel", std::string(kDash));
    c.set("dst", std::string(kDash));
    c.set("src_type", node_type_or_dash(node));
    c.set("dst_type", std::string(kDash));
  }
  for (std::size_t i = 0; i < promoted_.size(); ++i) {
    c.set(promoted_[i], promoted_value(i, position).value_or(std::string(kDash)));
  }
  c.set("attrs", position < edge_count_
                     ? attr_summary_of_edge(position)
                     : attr_summary_of_node(isolated_[position - edge_count_]));
  return r;
}

// Checks names in the reverse of row()'s set order, so it names the cell that survives in row(). A
// name no row sets keys every row equally, leaving the order as projected.
SortColumn RowProjector::sort_column(std::string_view name) const {
  using K = SortColumn::Kind;
  // Later cells of the same name replace earlier ones: attrs last, then the promoted
  // columns, then the built-in ones.
  if (name == "attrs") return {K::Attrs, 0};
  for (std::size_t i = 0; i < promoted_.size(); ++i) {
    if (promoted_[i] == name) return {K::Promoted, i};
  }
  if (name == "#") return {K::Index, 0};
  if (name == "src") return {K::Src, 0};
  if (name == "rel") return {K::Rel, 0};
  if (name == "dst") return {K::Dst, 0};
  if (name == "src_type") return {K::SrcType, 0};
  if (name == "dst_type") return {K::DstType, 0};
  return {K::Constant, 0};
}

// The view points into scratch, into the graph's arrays or at kDash. Keys compare as bytes, so
// sorting by # puts "10" before "9".
std::string_view RowProjector::sort_key(const SortColumn& column, std::uint64_t position,
                                        std::string& scratch) const {
  using K = SortColumn::Kind;
  const bool edge = position < edge_count_;
  const auto e = static_cast<std::int64_t>(position);
  // Edge rows leave this 0; no case reads it for them.
  const std::uint32_t node = edge ? 0 : isolated_[position - edge_count_];
  switch (column.kind) {
    case K::Constant: return {};
    case K::Index: return decimal(position, scratch);
    case K::Src: return edge ? src_->GetView(e) : graph_.nodes().id_at(node);
    case K::Rel: return edge ? type_->GetView(e) : kDash;
    case K::Dst: return edge ? dst_->GetView(e) : kDash;
    case K::SrcType:
      scratch = node_type_or_dash(edge ? src_node_row(position) : std::optional(node));
      return scratch;
    case K::DstType:
      if (!edge) return kDash;
      scratch = node_type_or_dash(dst_node_row(position));
      return scratch;
    case K::Promoted:
      scratch = promoted_value(column.promoted, position).value_or(std::string(kDash));
      return scratch;
    case K::Attrs:
      scratch = edge ? attr_summary_of_edge(position) : attr_summary_of_node(node);
      return scratch;
  }
  // Reached only for a kind value outside the enumerators.
  return {};
}

}  // namespace vormid::display
