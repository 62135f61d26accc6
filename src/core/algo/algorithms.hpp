// The graph algorithms, as free functions over a borrowed GraphFrame:
//
//   pagerank                        pagerank.hpp
//   connected_components,
//   largest_connected_component     connected_components.hpp
//   community_detection             community.hpp
//   degree_centrality,
//   betweenness_centrality_with_config, has_path   centrality.hpp
//   shortest_path, all_shortest_paths               shortest_path.hpp
//   sample_neighbors, random_walk                   sampling.hpp
//   GraphPartitioner::partition (shard graphs),
//   PartitionedGraph::distributed_expand            partition.hpp
//
// None of them changes the graph; each returns a new value or throws GFError. They
// may be called from several threads at once on the same graph.
#pragma once

#include "core/algo/centrality.hpp"
#include "core/algo/community.hpp"
#include "core/algo/connected_components.hpp"
#include "core/algo/pagerank.hpp"
#include "core/algo/partition.hpp"
#include "core/algo/sampling.hpp"
#include "core/algo/shortest_path.hpp"
