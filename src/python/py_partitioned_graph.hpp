// The Python class PartitionedGraph (a graph split into shards, read-only), the module
// function partition_graph and the GraphFrame method partition that make one.
#pragma once

#include <string_view>

#include "core/algo/partition.hpp"
#include "python/pyrt/def.hpp"

namespace vormid::py {

// Holds the partition by value; nothing changes it after creation. Shards handed out
// are new GraphFrame objects over copies (handles) of the shard graphs.
struct PyPartitionedGraph {
  static constexpr std::string_view py_name = "PartitionedGraph";
  PartitionedGraph partition;
};

extern const pyrt::ClassDef kPartitionedGraphClass;

// partition_graph(graph, n_shards, strategy="hash").
extern const pyrt::Callable kPartitionGraphFunction;

// GraphFrame.partition(n_shards, strategy="hash"), spliced into the GraphFrame method
// table after the other algorithms.
pyrt::Callable graph_frame_partition_method();

}  // namespace vormid::py
