/*
 * Takes the first n rows of a node table, an edge table or a graph, with n clamped to the row
 * count. The graph form collects the first node ids and passes them to GraphFrame::subgraph, the
 * node form slices, and the edge form builds a keep mask for EdgeFrame::filter.
 */
#include "lazy/executor/limit.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include <arrow/api.h>

#include "core/frame/batch.hpp"

namespace vormid {

GraphFrame limit_graph(const GraphFrame& graph, std::uint64_t n) {
  const auto ids = graph.nodes().id_column();
  // n is clamped before the signed cast, so an n as large as 2^64-1 cannot wrap to a negative
  // count: with 5 nodes, keep is 5.
  const auto keep = static_cast<std::int64_t>(
      std::min<std::uint64_t>(n, static_cast<std::uint64_t>(ids->length())));
  std::vector<std::string_view> kept;
  kept.reserve(static_cast<std::size_t>(keep));
  for (std::int64_t r = 0; r < keep; ++r) kept.push_back(ids->GetView(r));
  return graph.subgraph(std::span<const std::string_view>(kept));
}

NodeFrame limit_nodes(const NodeFrame& nodes, std::uint64_t n) {
  const std::size_t rows = nodes.num_rows();
  return nodes.slice(0, static_cast<std::size_t>(std::min<std::uint64_t>(n, rows)));
}

EdgeFrame limit_edges(const EdgeFrame& edges, std::uint64_t n) {
  const std::size_t rows = edges.num_rows();
  std::vector<std::uint8_t> keep(rows, 0);
  // The first min(n, rows) flags are set and the rest stay 0; with rows 5 and n 2 the mask is
  // 1,1,0,0,0.
  std::fill_n(keep.begin(), static_cast<std::size_t>(std::min<std::uint64_t>(n, rows)), 1);
  return edges.filter(frame::mask_from_flags(keep));
}

}  // namespace vormid
