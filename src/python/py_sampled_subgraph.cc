/*
 * Exposes one neighbour sample to Python without letting it change. Each property getter copies
 * one index vector out of the held sample, and the binding turns that copy into a new Python list
 * on every read. repr reports the number of nodes and edges.
 */
#include "python/py_sampled_subgraph.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace vormid::py {
namespace {

using Indices = std::vector<std::uint32_t>;

// Returns the vector by value, so each attribute read copies it and the sample itself is never
// changed.
Indices node_indices(const PySampledSubgraph& self) { return self.sample.node_indices; }
Indices edge_src(const PySampledSubgraph& self) { return self.sample.edge_src; }
Indices edge_dst(const PySampledSubgraph& self) { return self.sample.edge_dst; }
Indices edge_row_ids(const PySampledSubgraph& self) { return self.sample.edge_row_ids; }
Indices node_row_ids(const PySampledSubgraph& self) { return self.sample.node_row_ids; }

std::string repr(const PySampledSubgraph& self) {
  // The node count is the size of node_indices and the edge count the size of edge_src; for
  // example three nodes and five edges give "SampledSubgraph(nodes=3, edges=5)".
  return fmt::format("SampledSubgraph(nodes={}, edges={})", self.sample.node_indices.size(),
                     self.sample.edge_src.size());
}

}  // namespace

// The class registers no methods: only the five index properties and the repr slot.
const pyrt::ClassDef kSampledSubgraphClass = pyrt::class_def<PySampledSubgraph>({
    .doc = "",
    .methods = {},
    .properties =
        {
            pyrt::property<&node_indices>("node_indices"),
            pyrt::property<&edge_src>("edge_src"),
            pyrt::property<&edge_dst>("edge_dst"),
            pyrt::property<&edge_row_ids>("edge_row_ids"),
            pyrt::property<&node_row_ids>("node_row_ids"),
        },
    .slots = {pyrt::unary<Py_tp_repr, &repr>()},
});

}  // namespace vormid::py
