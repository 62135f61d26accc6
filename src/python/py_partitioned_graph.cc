/*
 * Splits a graph into shards and exposes the result to Python. partition_graph and the GraphFrame
 * method partition both run GraphPartitioner::partition and keep the outcome by value in
 * PyPartitionedGraph. Every other function only reads that partition: it reports counts, hands out
 * the shard graphs, merges them back, builds a statistics dict, looks up a node's shard or runs an
 * expansion across shards. The strategy text is mapped to the enum with hash as the fallback, so a
 * misspelt strategy still partitions, by hash.
 */
#include "python/py_partitioned_graph.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/query/expr.hpp"
#include "python/convert.hpp"
#include "python/py_edge_frame.hpp"
#include "python/py_graph_frame.hpp"
#include "python/py_node_frame.hpp"

namespace vormid::py {
namespace {

using pyrt::Ref;

// "range" and "label" exactly; every other text, "hash" included, is the hash strategy.
PartitionStrategy strategy_from_text(std::string_view text) {
  // The comparison is exact, so "Range" or "range " falls through to hash.
  if (text == "range") return PartitionStrategy::Range;
  if (text == "label") return PartitionStrategy::Label;
  return PartitionStrategy::Hash;
}

// n_shards is passed on unchecked; the strategy text is resolved before partitioning starts.
PyPartitionedGraph partition_graph(const PyGraphFrame& graph, std::size_t n_shards,
                                   std::string strategy) {
  return PyPartitionedGraph{
      GraphPartitioner::partition(*graph.graph, n_shards, strategy_from_text(strategy))};
}

std::size_t n_shards(const PyPartitionedGraph& self) { return self.partition.n_shards(); }

std::size_t boundary_edge_count(const PyPartitionedGraph& self) {
  // The boundary is a table of the edges that cross shards, so its row count is the boundary edge
  // count.
  return self.partition.boundary().num_rows();
}

// New Python objects over the shard graphs themselves (never changed): shards without
// nodes share the one empty graph.
std::vector<PyGraphFrame> shards(const PyPartitionedGraph& self) {
  std::vector<PyGraphFrame> out;
  out.reserve(self.partition.n_shards());
  // One entry per shard, in shard order, including shards without nodes, so the list length always
  // equals n_shards.
  for (std::size_t s = 0; s < self.partition.n_shards(); ++s) {
    // Each GraphFrame wraps the shard's shared handle directly instead of going through make, so
    // no shard graph is copied.
    out.push_back(PyGraphFrame{self.partition.shared_shard(s)});
  }
  return out;
}

PyGraphFrame merge(const PyPartitionedGraph& self) {
  // merge builds a new graph, which is wrapped in a new shared handle.
  return PyGraphFrame::make(self.partition.merge());
}

Ref stats(const PyPartitionedGraph& self) {
  // The stats are computed once into a local value, so the per-shard vectors can be moved into the
  // dict.
  PartitionStats st = self.partition.stats();
  Ref dict = pyrt::check(PyDict_New());
  auto set = [&](const char* key, Ref value) {
    // A failed insert raises through check_rc; the dict made so far is released with its Ref.
    pyrt::check_rc(PyDict_SetItemString(dict.get(), key, value.get()));
  };
  set("n_shards", pyrt::to_python(st.n_shards));
  set("nodes_per_shard", pyrt::to_python(std::move(st.nodes_per_shard)));
  set("edges_per_shard", pyrt::to_python(std::move(st.edges_per_shard)));
  set("boundary_edge_count", pyrt::to_python(st.boundary_edge_count));
  set("imbalance_ratio", pyrt::to_python(st.imbalance_ratio));
  return dict;
}

std::optional<std::size_t> shard_of(const PyPartitionedGraph& self, std::string node_id) {
  // An empty optional becomes None when the node id is in no shard.
  return self.partition.shard_of(node_id);
}

// The direction word is checked after every argument has converted.
std::pair<PyNodeFrame, PyEdgeFrame> distributed_expand(const PyPartitionedGraph& self,
                                                       std::vector<std::string> seed_ids,
                                                       std::optional<std::string> edge_type,
                                                       std::uint32_t hops,
                                                       std::string direction) {
  // Without an edge type the expansion follows edges of any type; with one, it follows only that
  // type.
  const EdgeTypeSpec types =
      edge_type ? EdgeTypeSpec::single(std::move(*edge_type)) : EdgeTypeSpec::any();
  const Direction d = python_to_direction(direction);
  // The partition returns node and edge tables, and each is wrapped in a new Python frame; Python
  // receives a 2-tuple.
  auto [nodes, edges] = self.partition.distributed_expand(seed_ids, types, hops, d);
  return {PyNodeFrame::make(std::move(nodes)), PyEdgeFrame::make(std::move(edges))};
}

std::string repr(const PyPartitionedGraph& self) {
  // For example, four shards with twelve crossing edges give "PartitionedGraph(n_shards=4,
  // boundary_edges=12)".
  return fmt::format("PartitionedGraph(n_shards={}, boundary_edges={})",
                     self.partition.n_shards(), self.partition.boundary().num_rows());
}

PyPartitionedGraph partition(const PyGraphFrame& self, std::size_t n_shards,
                             std::string strategy) {
  // The method form takes the GraphFrame as self and forwards to the module function, so both
  // behave the same.
  return partition_graph(self, n_shards, std::move(strategy));
}

}  // namespace

// n_shards and boundary_edge_count are read-only properties, not methods, so Python reads them
// without calling.
const pyrt::ClassDef kPartitionedGraphClass = pyrt::class_def<PyPartitionedGraph>({
    .doc = "",
    .methods =
        {
            pyrt::method<&shards>("shards($self)", "List of shard GraphFrames."),
            pyrt::method<&merge>("merge($self)",
                                 "Merge all shards back into a single GraphFrame."),
            pyrt::method<&stats>("stats($self)",
                                 "Partition statistics as a plain Python dict.\n"
                                 "Keys: `n_shards`, `nodes_per_shard`, `edges_per_shard`,\n"
                                 "`boundary_edge_count`, `imbalance_ratio`."),
            pyrt::method<&shard_of>("shard_of($self, node_id)",
                                    "Which shard owns `node_id`?  Returns `None` if not found."),
            pyrt::method<&distributed_expand>(
                "distributed_expand($self, seed_ids, edge_type=None, hops=1, direction=\"out\")",
                "Distributed BFS expand.\n"
                "\n"
                "```python\n"
                "nodes, edges = pg.distributed_expand([\"alice\"], edge_type=\"KNOWS\", hops=2, "
                "direction=\"out\")\n"
                "```"),
        },
    .properties =
        {
            pyrt::property<&n_shards>("n_shards", "Number of shards."),
            pyrt::property<&boundary_edge_count>("boundary_edge_count",
                                                 "Number of boundary edges (cross-shard)."),
        },
    .slots = {pyrt::unary<Py_tp_repr, &repr>()},
});

const pyrt::Callable kPartitionGraphFunction = pyrt::function<&partition_graph>(
    "partition_graph(graph, n_shards, strategy=\"hash\")",
    "Partition a `GraphFrame` into `n_shards` shards.\n"
    "\n"
    "The top-level form of `graph.partition(n_shards, strategy)`. `strategy` is \"hash\"\n"
    "(the default: a keyed hash of the node id), \"range\" (consecutive ranges of the\n"
    "sorted ids) or \"label\" (the first label of each node, labels dealt to the shards\n"
    "in turn); any other word partitions by hash.");

// Returns a Callable to be placed in GraphFrame's method table, so the partition method is defined
// here beside the rest of the partition code.
pyrt::Callable graph_frame_partition_method() {
  return pyrt::method<&partition>(
      "partition($self, n_shards, strategy=\"hash\")",
      "Partition this graph into `n_shards` balanced shards.\n"
      "\n"
      "```python\n"
      "pg = g.partition(4)                     # by a hash of the node id\n"
      "pg = g.partition(4, strategy=\"range\")   # consecutive ranges of the sorted ids\n"
      "pg = g.partition(4, strategy=\"label\")   # by each node's first label\n"
      "merged = pg.merge()\n"
      "```");
}

}  // namespace vormid::py
