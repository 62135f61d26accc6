// Splitting one graph into shard graphs, and what a partitioned graph offers: its
// statistics, the shard of a node id, reassembly into one graph, and the breadth-first
// expansion across the shards (distributed_expand.cc). The plain forms the tests hold
// them to are in reference.hpp.
//
// Every node row goes to exactly one shard, chosen by its strategy; an edge whose two
// endpoints lie in one shard belongs to that shard's graph, every other edge (endpoints
// in different shards, or an endpoint that is not a node) to one shared boundary table.
// Shards keep the source's node and edge row order; they carry no schema.
//
// A PartitionedGraph never changes once built and may be read from several threads.
// Failures throw GFError; broken internal invariants throw InternalError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <arrow/type_fwd.h>

#include "core/direction.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/util/hash.hpp"

namespace vormid {

struct EdgeTypeSpec;

enum class PartitionStrategy : std::uint8_t { Hash = 0, Range = 1, Label = 2 };

struct PartitionStats {
  std::vector<std::size_t> nodes_per_shard;  // node rows of each shard graph
  std::vector<std::size_t> edges_per_shard;  // edge rows of each shard graph
  std::size_t n_shards = 0;
  std::size_t boundary_edge_count = 0;
  // Largest shard node count over the mean shard node count; 1.0 when the mean is 0.
  double imbalance_ratio = 1.0;
};

// Node id -> shard index. The keys are views into `owner` (the source graph's `_id`
// array), which the map keeps alive; the map hashes with keys of its own.
struct NodeShardMap {
  using Map = HashMap<std::string_view, std::size_t>;
  std::shared_ptr<arrow::Array> owner;
  Map map = new_with_own_keys<Map>();
};

class PartitionedGraph {
 public:
  // One graph per shard, taken over as they are (`shards` may be empty: a graph of
  // no shards, which merge refuses). The caller guarantees node_shard entries below
  // shards.size() (distributed_expand stops with InternalError otherwise).
  PartitionedGraph(std::vector<GraphFrame> shards, EdgeFrame boundary,
                   std::shared_ptr<const NodeShardMap> node_shard);
  // Shards that share graphs: shard s is *graphs[graph_of[s]], so every shard without
  // nodes can be one shared empty graph and costs its entry in `graph_of` alone. The
  // caller guarantees entries of `graph_of` below graphs.size(), graphs with nodes in
  // the order of their (one) shard, and node_shard entries below graph_of.size().
  PartitionedGraph(std::vector<std::shared_ptr<const GraphFrame>> graphs,
                   std::vector<std::uint32_t> graph_of, EdgeFrame boundary,
                   std::shared_ptr<const NodeShardMap> node_shard);

  // Shard i holds the nodes assigned to i and the edges between them: a random-access
  // range of const GraphFrame&, in shard order.
  auto shards() const {
    return std::views::transform(
        graph_of_, [this](std::uint32_t g) -> const GraphFrame& { return *graphs_[g]; });
  }
  // Shard i as a handle that shards sharing its graph share too.
  const std::shared_ptr<const GraphFrame>& shared_shard(std::size_t i) const {
    return graphs_[graph_of_[i]];
  }
  // Every other edge of the source, in source row order, with all edge columns.
  const EdgeFrame& boundary() const { return boundary_; }
  std::size_t n_shards() const { return graph_of_.size(); }

  // Row counts per shard and of the boundary, and the node imbalance. Never throws
  // (but bad_alloc).
  PartitionStats stats() const;

  // The shard of a node id, or nothing when the id is not a node of the source.
  std::optional<std::size_t> shard_of(std::string_view id) const;

  // One graph of the shards' nodes (shard 0 first, each in its own row order) and of
  // the shards' edges followed by the boundary edges; no schema. InvalidConfig
  // "cannot merge zero shards" without shards; otherwise the errors of
  // NodeFrame::concat, EdgeFrame::concat and the endpoint check, unchanged.
  GraphFrame merge() const;

  // Breadth-first walk from `seed_ids` for at most `hops` hops over the edges selected
  // by `edge_type` in `direction` (Both and None walk either way): within each hop
  // every shard expands the frontier nodes it owns over its own edges, then one pass
  // over the boundary edges reaches nodes not visited yet. `_direction` is ignored.
  // Returns the visited nodes (per shard, in shard row order, shards in order) and the
  // walked edges (per shard, then the boundary ones, each in row order). Validates no
  // argument: unknown seeds, no seeds, an empty Multiple selection and 0 hops give
  // (possibly empty) results. Errors of the table operations are passed on;
  // InvalidConfig "concat requires at least one frame" without shards. Its memory
  // follows the shards that hold nodes, not the shard count.
  // Defined in distributed_expand.cc.
  std::pair<NodeFrame, EdgeFrame> distributed_expand(std::span<const std::string> seed_ids,
                                                     const EdgeTypeSpec& edge_type,
                                                     std::uint32_t hops,
                                                     Direction direction) const;

 private:
  std::vector<std::shared_ptr<const GraphFrame>> graphs_;
  std::vector<std::uint32_t> graph_of_;  // shard -> index into graphs_
  EdgeFrame boundary_;
  std::shared_ptr<const NodeShardMap> node_shard_;
};

class GraphPartitioner {
 public:
  // Splits `graph` (not changed) into `n_shards` shard graphs and the boundary table.
  // Shards without nodes share one empty graph with the source's columns: a shard
  // costs four bytes beside the graphs that hold nodes, so a count far beyond the node
  // count is cheap. Checks, in order: InvalidConfig "n_shards must be >= 1" (and
  // AllocationFailure, before anything is allocated, for a count whose shard index no
  // memory could hold: check_shard_count); the node table's `_id`
  // (ColumnNotFound, TypeMismatch "_id must be Utf8"); under Label a `_label` that is
  // not a list (TypeMismatch "_label must be List<Utf8>"); the edge table's `_src`,
  // then `_dst` (ColumnNotFound, TypeMismatch "_src must be Utf8" / "_dst must be
  // Utf8"). Errors of building a shard come for the lowest shard index; nothing
  // partial is returned. Shards are built on the worker pool; the result does not
  // depend on it.
  //
  // Placement of node rows:
  //   Hash   hash_shard(id, n_shards); a null id hashes as the empty text.
  //   Range  rows stably sorted by id bytes (a null id as the empty text); sorted
  //          position p goes to min(p / chunk, n_shards - 1), chunk =
  //          max(ceil(rows / n_shards), 1).
  //   Label  the first label of a row is its key; distinct keys are dealt to the
  //          shards in rotation in order of first appearance. A row whose label list
  //          is null or empty, and every row of a table without `_label`, is placed
  //          as under Hash; list values that are not Utf8 make the key empty.
  static PartitionedGraph partition(const GraphFrame& graph, std::size_t n_shards,
                                    PartitionStrategy strategy);
};

// The shard of an id under the Hash strategy: a 64-bit keyed hash of its bytes (keys
// drawn once per process) modulo `n_shards` (> 0). Stable within a process, not across.
std::size_t hash_shard(std::string_view id, std::size_t n_shards);

// A Boolean array of the same length and values, without a null buffer.
std::shared_ptr<arrow::BooleanArray> bool_vec_to_boolean_array(std::span<const bool> values);

namespace algo {

// The parts worth joining, by index in ascending order: those that are not empty,
// and empty ones too while fewer than min(count, 2) are chosen. NodeFrame::concat and
// EdgeFrame::concat keep a single table as it is but rebuild the columns of two or
// more (reserved ones first), and an empty part adds no rows, so joining the chosen
// parts gives what joining all of them gives.
std::vector<std::size_t> parts_to_join(std::size_t count,
                                       const std::function<bool(std::size_t)>& is_empty);

}  // namespace algo
}  // namespace vormid
