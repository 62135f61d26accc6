#include "python/py_graph_frame.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <arrow/api.h>

#include "core/frame/graph_frame.hpp"
#include "python/arrow_exchange.hpp"
#include "python/convert.hpp"
#include "python/mappings.hpp"
#include "python/py_edge_frame.hpp"
#include "python/py_gf.hpp"
#include "python/py_files.hpp"
#include "python/py_graph_frame_algo.hpp"
#include "python/py_graph_frame_display.hpp"
#include "python/py_lazy_graph_frame.hpp"
#include "python/py_mutable_graph_frame.hpp"
#include "python/py_node_frame.hpp"
#include "python/py_partitioned_graph.hpp"

namespace vormid::py {

using pyrt::Ref;

PyGraphFrame PyGraphFrame::make(GraphFrame graph) {
  return PyGraphFrame{std::make_shared<const GraphFrame>(std::move(graph))};
}

namespace {

using Ids = std::vector<std::string_view>;

PyGraphFrame from_dicts(PyObject* nodes, PyObject* edges) {
  return PyGraphFrame{graph_from_py_mappings(nodes, edges)};
}

// Copies of the two tables (handles sharing their columns, indexes and the outgoing
// adjacency); the argument objects stay as they are.
PyGraphFrame from_frames(const PyNodeFrame& nodes, const PyEdgeFrame& edges) {
  return PyGraphFrame::make(GraphFrame::create(*nodes.frame, *edges.frame));
}

PyNodeFrame nodes(const PyGraphFrame& self) { return PyNodeFrame::make(self.graph->nodes()); }

PyEdgeFrame edges(const PyGraphFrame& self) { return PyEdgeFrame::make(self.graph->edges()); }

// The source array leaves first; when it cannot, the target array is not tried.
std::pair<Ref, Ref> to_coo(const PyGraphFrame& self) {
  auto [sources, targets] = self.graph->to_coo();
  Ref py_sources = array_to_pyarrow(sources);
  Ref py_targets = array_to_pyarrow(targets);
  return {std::move(py_sources), std::move(py_targets)};
}

// A copy of the graph (a handle) becomes the editable graph; edits never reach this one.
PyMutableGraphFrame into_mutable(const PyGraphFrame& self) {
  return PyMutableGraphFrame{vormid::into_mutable(*self.graph)};
}

std::size_t node_count(const PyGraphFrame& self) { return self.graph->node_count(); }

std::size_t edge_count(const PyGraphFrame& self) { return self.graph->edge_count(); }

// Edges per ordered pair of distinct nodes; parallel edges and self-loops count, so the
// value can exceed 1. Computed in floating point, so no count can overflow.
double density(const PyGraphFrame& self) {
  const double n = static_cast<double>(self.graph->node_count());
  if (n < 2) return 0.0;
  return static_cast<double>(self.graph->edge_count()) / (n * (n - 1));
}

PyGraphFrame subgraph(const PyGraphFrame& self, std::vector<std::string> node_ids) {
  return PyGraphFrame::make(self.graph->subgraph(std::span<const std::string>(node_ids)));
}

PyGraphFrame subgraph_by_label(const PyGraphFrame& self, std::string label) {
  return PyGraphFrame::make(self.graph->subgraph_by_label(label));
}

PyGraphFrame subgraph_by_edge_type(const PyGraphFrame& self, std::string edge_type) {
  return PyGraphFrame::make(self.graph->subgraph_by_edge_type(edge_type));
}

PyGraphFrame k_hop_subgraph(const PyGraphFrame& self, std::string root, std::size_t k) {
  return PyGraphFrame::make(self.graph->k_hop_subgraph(root, k));
}

Ids out_neighbors(const PyGraphFrame& self, std::string node_id) {
  return self.graph->out_neighbors(node_id);
}

Ids in_neighbors(const PyGraphFrame& self, std::string node_id) {
  return self.graph->in_neighbors(node_id);
}

// The direction is parsed before the node is looked up: a bad direction word is a
// ValueError even for an unknown id.
Ids neighbors(const PyGraphFrame& self, std::string node_id, std::string direction) {
  const Direction d = python_to_direction(direction);
  return self.graph->neighbors(node_id, d);
}

std::size_t out_degree(const PyGraphFrame& self, std::string node_id) {
  return self.graph->out_degree(node_id);
}

std::size_t in_degree(const PyGraphFrame& self, std::string node_id) {
  return self.graph->in_degree(node_id);
}

}  // namespace

// Methods of other files join this table in its order: sample_neighbors and
// random_walk after to_coo, the display methods (head, tail, info, schema, glimpse,
// describe) and lazy after density, the algorithms and the writers after in_degree;
// __repr__ is its one slot.
const pyrt::ClassDef kGraphFrameClass = pyrt::class_def<PyGraphFrame>({
    .doc = "",
    .methods = pyrt::method_table({
            pyrt::classmethod<&from_dicts>("from_dicts($cls, nodes, edges)"),
            pyrt::classmethod<&from_frames>("from_frames($cls, nodes, edges)"),
            pyrt::method<&nodes>("nodes($self)"),
            pyrt::method<&edges>("edges($self)"),
            pyrt::method<&to_coo>("to_coo($self)"),
            graph_frame_sampling_methods(),
            pyrt::method<&into_mutable>("into_mutable($self)"),
            pyrt::method<&node_count>("node_count($self)"),
            pyrt::method<&edge_count>("edge_count($self)"),
            pyrt::method<&density>("density($self)"),
            graph_frame_display_methods(),
            graph_frame_lazy_method(),
            pyrt::method<&subgraph>("subgraph($self, node_ids)"),
            pyrt::method<&subgraph_by_label>("subgraph_by_label($self, label)"),
            pyrt::method<&subgraph_by_edge_type>("subgraph_by_edge_type($self, edge_type)"),
            pyrt::method<&k_hop_subgraph>("k_hop_subgraph($self, root, k)"),
            pyrt::method<&out_neighbors>("out_neighbors($self, node_id)"),
            pyrt::method<&in_neighbors>("in_neighbors($self, node_id)"),
            pyrt::method<&neighbors>("neighbors($self, node_id, direction=\"out\")"),
            pyrt::method<&out_degree>("out_degree($self, node_id)"),
            pyrt::method<&in_degree>("in_degree($self, node_id)"),
            graph_frame_algorithm_methods(),
            graph_frame_partition_method(),
            graph_frame_gf_methods(),
            graph_frame_writer_methods(),
        }),
    .properties = {},
    .slots = {graph_frame_repr_slot()},
});

}  // namespace vormid::py
