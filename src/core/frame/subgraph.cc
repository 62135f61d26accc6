// Subgraphs of a GraphFrame. Every result is cut out of the input tables by row masks,
// so rows keep their input order and no hash order reaches the result.
#include <arrow/api.h>

#include "core/direction.hpp"
#include "core/error.hpp"
#include "core/frame/frame_common.hpp"
#include "core/frame/graph_frame.hpp"

namespace vormid {

// Returns one byte per node row, 1 when the row's id is among `ids`. With unique ids each id costs
// one lookup; ids with no node row are skipped, and an id given twice just sets the same flag
// again.
std::vector<std::uint8_t> GraphFrame::node_flags_for_ids(
    std::span<const std::string_view> ids) const {
  std::vector<std::uint8_t> keep(nodes_.num_rows(), 0);
  if (nodes_.ids_unique()) {
    for (const std::string_view id : ids) {
      if (const auto row = nodes_.row_index(id)) keep[*row] = 1;
    }
    return keep;
  }
  // A repeated id (a table built without checks) keeps every row that holds it.
  HashSet<std::string_view> wanted(ids.begin(), ids.end());
  for (std::size_t r = 0; r < keep.size(); ++r) {
    keep[r] = wanted.contains(nodes_.id_at(static_cast<std::uint32_t>(r))) ? 1 : 0;
  }
  return keep;
}

GraphFrame GraphFrame::subgraph_from_node_flags(std::vector<std::uint8_t> node_keep) const {
  NodeFrame nodes = nodes_.filter(frame::mask_from_flags(node_keep));

  // A local index is kept when its id is the id of a kept node row.
  std::vector<std::uint8_t> local_keep(edges_.node_count(), 0);
  if (nodes_.ids_unique()) {
    // Maps each local index to its node row, or kNoNodeRow for an endpoint with no node row; such
    // endpoints are never kept. For example, rows[2] == 5 with node_keep[5] == 1 keeps local index
    // 2.
    const std::vector<std::uint32_t>& rows = *local_rows_;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      local_keep[i] = rows[i] != kNoNodeRow && node_keep[rows[i]] ? 1 : 0;
    }
  } else {
    // Walks the kept node rows and looks each id up in the edge numbering; a kept node that no
    // edge touches has no local index and changes nothing.
    for (std::size_t r = 0; r < node_keep.size(); ++r) {
      if (!node_keep[r]) continue;
      if (const auto i = edges_.node_row_idx(nodes_.id_at(static_cast<std::uint32_t>(r)))) {
        local_keep[*i] = 1;
      }
    }
  }

  const auto src = edges_.src_local();
  const auto dst = edges_.dst_local();
  std::vector<std::uint8_t> edge_keep(src.size());
  // An edge survives only when both endpoints survive, so an edge from a kept node to a dropped
  // one is dropped, and a self-loop follows its single node.
  for (std::size_t e = 0; e < src.size(); ++e) {
    edge_keep[e] = local_keep[src[e]] && local_keep[dst[e]] ? 1 : 0;
  }
  EdgeFrame edges = edges_.filter(frame::mask_from_flags(edge_keep));
  return create(std::move(nodes), std::move(edges));
}

GraphFrame GraphFrame::subgraph(std::span<const std::string_view> ids) const {
  return subgraph_from_node_flags(node_flags_for_ids(ids));
}

// The views borrow the caller's strings, which outlive this call.
GraphFrame GraphFrame::subgraph(std::span<const std::string> ids) const {
  const std::vector<std::string_view> views(ids.begin(), ids.end());
  return subgraph(std::span<const std::string_view>(views));
}

// Scans only this row's slice [offset(row), offset(row + 1)) of the flattened values; null entries
// never match, and an empty or null-length list gives false.
bool node_has_label(const arrow::ListArray& labels, std::int64_t row, std::string_view label) {
  const auto& values = labels.values();
  if (values->type_id() != arrow::Type::STRING) internal_error("_label list values must be Utf8");
  const auto& texts = static_cast<const arrow::StringArray&>(*values);
  const std::int32_t end = labels.value_offset(row + 1);
  for (std::int32_t j = labels.value_offset(row); j < end; ++j) {
    if (!texts.IsNull(j) && texts.GetView(j) == label) return true;
  }
  return false;
}

GraphFrame GraphFrame::subgraph_by_label(std::string_view label) const {
  const auto col = nodes_.column(kLabelCol);
  if (!col) internal_error("_label must exist in a validated NodeFrame");
  if (col->type_id() != arrow::Type::LIST) internal_error("_label must be List<Utf8>");
  const auto& labels = static_cast<const arrow::ListArray&>(*col);
  // Every node row gets one flag, so the result keeps exactly the labelled nodes and the edges
  // running between two of them.
  std::vector<std::uint8_t> keep(nodes_.num_rows());
  for (std::size_t r = 0; r < keep.size(); ++r) {
    keep[r] = node_has_label(labels, static_cast<std::int64_t>(r), label) ? 1 : 0;
  }
  return subgraph_from_node_flags(std::move(keep));
}

GraphFrame GraphFrame::subgraph_by_edge_type(std::string_view edge_type) const {
  EdgeFrame edges = edges_.filter_by_type(edge_type);
  // The filtered table numbers exactly the endpoints of the kept edges.
  const auto keep = node_flags_for_ids(edges.local_node_ids());
  // Nodes are the endpoints of the kept edges, so a node with no edge of this type is dropped even
  // when it exists.
  NodeFrame nodes = nodes_.filter(frame::mask_from_flags(keep));
  return create(std::move(nodes), std::move(edges));
}

GraphFrame GraphFrame::k_hop_subgraph(std::string_view root, std::size_t k) const {
  require_node(root);
  // A root that exists but has no local index touches no edge, so its subgraph is the root alone.
  const auto start = edges_.node_row_idx(root);
  if (!start) {
    const std::string_view only[] = {root};
    return subgraph(std::span<const std::string_view>(only));
  }
  // Breadth-first, ignoring direction. An entry at depth k is not expanded, so
  // depth + 1 never exceeds k.
  const std::size_t n = edges_.node_count();
  std::vector<std::uint8_t> visited(n, 0);
  std::vector<std::pair<std::uint32_t, std::size_t>> queue;
  visited[*start] = 1;
  queue.emplace_back(*start, 0);
  // The queue is never popped: `head` walks it, and at the end it holds every reached node once,
  // in discovery order.
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const auto [i, depth] = queue[head];
    // With k = 0 only the root is reached; with k = 1 the root is expanded and its neighbours are
    // recorded but not expanded.
    if (depth == k) continue;
    for (const auto part : {edges_.out_neighbors(i), edges_.in_neighbors(i)}) {
      for (const std::uint32_t m : part) {
        // The bound check skips any neighbour index outside the numbering before it reaches
        // `visited`.
        if (m < n && !visited[m]) {
          visited[m] = 1;
          queue.emplace_back(m, depth + 1);
        }
      }
    }
  }
  const auto ids = edges_.local_node_ids();
  std::vector<std::string_view> reached;
  reached.reserve(queue.size());
  for (const auto& entry : queue) reached.push_back(ids[entry.first]);
  // The result keeps every edge between two reached nodes, including edges joining two nodes at
  // depth k, not only the edges the search followed.
  return subgraph(std::span<const std::string_view>(reached));
}

}  // namespace vormid
