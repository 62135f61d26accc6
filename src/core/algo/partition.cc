// Graph partitioning by row lists.
//
// The placement of every node row is computed once (hash, sorted id ranges, or first
// label in rotation). Edge rows are then routed without hashing a single endpoint:
// the source graph already joins every local node index to its node row, and the node
// row gives the shard, which is what a lookup of the endpoint id would give (the id
// map keeps a repeated id's last row, as the shard map does). Rows are grouped by
// shard with one counting pass each for nodes and edges, ascending within a shard, so
// every shard (and the boundary) is one gather of its own rows, its endpoints numbered
// through the source's numbering rather than hashed again (EdgeFrame::take_rows): the
// work is linear in nodes plus edges plus shards, where one mask over all rows per
// shard would cost the shard count times nodes plus edges. Shards are independent and
// are built on the pool; errors are reported for the lowest shard index, so nothing
// depends on the scheduling.
//
// Only shards that receive nodes get graphs of their own (there are at most as many as
// node rows); all the others share one empty graph. Rows are grouped by the index of
// their shard's graph rather than by shard, so nothing but the shard -> graph index
// (four bytes a shard) grows with the shard count: a million shards over a few nodes
// take a few megabytes, not a graph each. An interruption is looked for between the
// steps and while walking the shards (core/util/interrupt.hpp).
//
// The plain form (one mask per shard, endpoints looked up by id, one filter per
// shard) is algo::reference::partition_by_masks (reference.hpp), for the tests.
#include "core/algo/partition.hpp"

#include <algorithm>
#include <atomic>
#include <functional>

#include <arrow/api.h>

#include "core/algo/partition_placement.hpp"
#include "core/error.hpp"
#include "core/frame/batch.hpp"
#include "core/frame/gather.hpp"
#include "core/util/counting_sort.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/pool.hpp"
#include "core/util/row_slices.hpp"
#include "core/util/run_each.hpp"

namespace vormid {
namespace {

// Row lists ---------------------------------------------------------------------------

// Rows grouped by bucket, ascending within each bucket.
struct RowLists {
  std::vector<std::size_t> offsets;  // bucket b: rows[offsets[b] .. offsets[b + 1])
  std::vector<std::uint32_t> rows;

  std::span<const std::uint32_t> of(std::size_t b) const {
    return std::span<const std::uint32_t>(rows).subspan(offsets[b], offsets[b + 1] - offsets[b]);
  }
};

RowLists group_rows(std::span<const std::size_t> bucket_of_row, std::size_t buckets) {
  // A stable counting scatter; fewer slices when there are many buckets, so the
  // per-slice counts stay small beside the rows.
  const std::size_t n = bucket_of_row.size();
  RowLists out;
  out.rows.resize(n);
  out.offsets =
      counting_scatter(RowSlices(n, std::max<std::size_t>(std::size_t{1} << 16, 4 * buckets), 64),
                       buckets, [&](std::size_t r) { return bucket_of_row[r]; },
                       [&](std::size_t r, std::size_t p) {
                         out.rows[p] = static_cast<std::uint32_t>(r);
                       });
  return out;
}

// The graph of every edge row (that of its shard), or k for the boundary: both
// endpoints must be nodes of one shard, that is of one graph.
std::vector<std::size_t> route_edges(const GraphFrame& graph, std::span<const std::size_t> shard,
                                     std::size_t k) {
  const auto node_row = graph.local_node_rows();
  const auto src = graph.edges().src_local();
  const auto dst = graph.edges().dst_local();
  std::vector<std::size_t> bucket(src.size());
  pool::parallel_for(0, src.size(), 1 << 15, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t e = lo; e < hi; ++e) {
      const std::uint32_t rs = node_row[src[e]];
      const std::uint32_t rd = node_row[dst[e]];
      const bool inside =
          rs != GraphFrame::kNoNodeRow && rd != GraphFrame::kNoNodeRow && shard[rs] == shard[rd];
      bucket[e] = inside ? shard[rs] : k;
    }
  });
  return bucket;
}

// The graphs of the shards: the shards that receive nodes each have one, numbered in
// shard order; the others share the graph after them (`empty`, when there are any).
struct ShardGraphs {
  std::vector<std::uint32_t> graph_of;  // shard -> graph
  std::vector<std::size_t> node_graph;  // node row -> graph
  std::size_t with_nodes = 0;           // graphs 0 .. with_nodes - 1 hold nodes
  bool empty = false;                   // graph `with_nodes` is the shared empty one
};

ShardGraphs number_graphs(std::span<const std::size_t> shard, std::size_t k) {
  ShardGraphs out;
  out.graph_of.assign(k, 0);  // first 1 for the shards that receive a row
  pool::parallel_for(0, shard.size(), 1 << 15, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) {
      std::atomic_ref<std::uint32_t>(out.graph_of[shard[r]]).store(1, std::memory_order_relaxed);
    }
  });
  // The two walks over the shards are the only work that grows with their count.
  InterruptEvery interrupt(1 << 20);
  for (const std::uint32_t used : out.graph_of) {
    interrupt.step();
    out.with_nodes += used;
  }
  const auto empty = static_cast<std::uint32_t>(out.with_nodes);
  std::uint32_t next = 0;
  for (std::uint32_t& g : out.graph_of) {
    interrupt.step();
    g = g != 0 ? next++ : empty;
  }
  out.empty = out.with_nodes < k;
  out.node_graph.resize(shard.size());
  pool::parallel_for(0, shard.size(), 1 << 15, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) out.node_graph[r] = out.graph_of[shard[r]];
  });
  return out;
}

std::vector<std::shared_ptr<const GraphFrame>> own_graphs(std::vector<GraphFrame> shards) {
  std::vector<std::shared_ptr<const GraphFrame>> out;
  out.reserve(shards.size());
  for (GraphFrame& g : shards) out.push_back(std::make_shared<const GraphFrame>(std::move(g)));
  return out;
}

std::vector<std::uint32_t> one_graph_each(std::size_t n) {
  std::vector<std::uint32_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint32_t>(i);
  return out;
}

}  // namespace

// PartitionedGraph -----------------------------------------------------------------------

PartitionedGraph::PartitionedGraph(std::vector<GraphFrame> shards, EdgeFrame boundary,
                                   std::shared_ptr<const NodeShardMap> node_shard)
    : PartitionedGraph(own_graphs(std::move(shards)), {}, std::move(boundary),
                       std::move(node_shard)) {
  graph_of_ = one_graph_each(graphs_.size());
}

PartitionedGraph::PartitionedGraph(std::vector<std::shared_ptr<const GraphFrame>> graphs,
                                   std::vector<std::uint32_t> graph_of, EdgeFrame boundary,
                                   std::shared_ptr<const NodeShardMap> node_shard)
    : graphs_(std::move(graphs)),
      graph_of_(std::move(graph_of)),
      boundary_(std::move(boundary)),
      node_shard_(node_shard ? std::move(node_shard) : std::make_shared<const NodeShardMap>()) {}

PartitionStats PartitionedGraph::stats() const {
  PartitionStats out;
  const std::size_t k = n_shards();
  out.n_shards = k;
  out.nodes_per_shard.reserve(k);
  out.edges_per_shard.reserve(k);
  std::size_t total = 0;
  std::size_t largest = 0;
  for (const GraphFrame& g : shards()) {
    out.nodes_per_shard.push_back(g.node_count());
    out.edges_per_shard.push_back(g.edge_count());
    total += g.node_count();
    largest = std::max(largest, g.node_count());
  }
  const double mean = k == 0 ? 0.0 : static_cast<double>(total) / static_cast<double>(k);
  out.imbalance_ratio = mean == 0.0 ? 1.0 : static_cast<double>(largest) / mean;
  out.boundary_edge_count = boundary_.num_rows();
  return out;
}

std::optional<std::size_t> PartitionedGraph::shard_of(std::string_view id) const {
  const auto it = node_shard_->map.find(id);
  if (it == node_shard_->map.end()) return std::nullopt;
  return it->second;
}

GraphFrame PartitionedGraph::merge() const {
  if (graph_of_.empty()) throw GFError::invalid_config("cannot merge zero shards");
  // The graphs in shard order: those with nodes each stand for their one shard, and
  // the shards that share a graph add no rows.
  std::vector<NodeFrame> nodes;
  std::vector<EdgeFrame> edges;
  const std::size_t k = graphs_.size();
  for (const std::size_t g :
       algo::parts_to_join(k, [&](std::size_t g) { return graphs_[g]->node_count() == 0; })) {
    nodes.push_back(graphs_[g]->nodes());
  }
  // The shards' edge tables, then the boundary.
  for (const std::size_t i : algo::parts_to_join(k + 1, [&](std::size_t i) {
         return (i < k ? graphs_[i]->edge_count() : boundary_.num_rows()) == 0;
       })) {
    edges.push_back(i < k ? graphs_[i]->edges() : boundary_);
  }
  NodeFrame all_nodes = NodeFrame::concat(nodes);
  EdgeFrame all_edges = EdgeFrame::concat(edges);
  return algo::checked_shard(std::move(all_nodes), std::move(all_edges));
}

// Partitioning ---------------------------------------------------------------------------

PartitionedGraph GraphPartitioner::partition(const GraphFrame& graph, std::size_t n_shards,
                                             PartitionStrategy strategy) {
  algo::check_shard_count(n_shards);
  const auto ids = algo::node_id_column(graph);
  const std::vector<std::size_t> shard =
      algo::place_rows(graph.nodes(), *ids, n_shards, strategy);
  check_interrupt();
  ShardGraphs graphs = number_graphs(shard, n_shards);
  const std::size_t m = graphs.with_nodes;
  const RowLists node_rows = group_rows(graphs.node_graph, m);
  algo::endpoint_columns(graph);
  const RowLists edge_rows = group_rows(route_edges(graph, graphs.node_graph, m), m + 1);
  graphs.node_graph = {};
  check_interrupt();

  // Every graph with nodes, the boundary (the largest table under the hash strategy)
  // and the id map are independent: one task each.
  std::vector<std::shared_ptr<const GraphFrame>> built(m + (graphs.empty ? 1 : 0));
  if (graphs.empty) {
    built[m] = std::make_shared<const GraphFrame>(algo::checked_shard(
        NodeFrame::from_valid_batch(frame::gather_batch(graph.nodes().batch(), {})),
        graph.edges().take_rows({})));
  }
  std::optional<EdgeFrame> boundary;
  std::shared_ptr<const NodeShardMap> node_shard;
  run_each(m + 2, [&](std::size_t g) {
    if (g == m + 1) {
      node_shard = algo::map_ids(ids, shard);
      return;
    }
    EdgeFrame edges = graph.edges().take_rows(edge_rows.of(g));
    if (g == m) {
      boundary.emplace(std::move(edges));
      return;
    }
    NodeFrame nodes = NodeFrame::from_valid_batch(
        frame::gather_batch(graph.nodes().batch(), node_rows.of(g)));
    built[g] = std::make_shared<const GraphFrame>(
        algo::checked_shard(std::move(nodes), std::move(edges)));
  });
  return PartitionedGraph(std::move(built), std::move(graphs.graph_of), std::move(*boundary),
                          std::move(node_shard));
}

std::shared_ptr<arrow::BooleanArray> bool_vec_to_boolean_array(std::span<const bool> values) {
  // A bool is one byte holding 0 or 1, readable as such.
  return frame::mask_from_flags(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(values.data()), values.size()));
}

namespace algo {

std::vector<std::size_t> parts_to_join(std::size_t count,
                                       const std::function<bool(std::size_t)>& is_empty) {
  std::vector<std::size_t> chosen;
  std::vector<std::size_t> empty;
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_empty(i)) {
      chosen.push_back(i);
    } else if (empty.size() < 2) {
      empty.push_back(i);
    }
  }
  for (std::size_t j = 0; chosen.size() < std::min<std::size_t>(count, 2); ++j) {
    chosen.push_back(empty[j]);
  }
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

}  // namespace algo
}  // namespace vormid
