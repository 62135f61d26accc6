// The algorithm methods of the Python class GraphFrame, as two groups that the class's
// method table splices in at their places: the sampling methods after `to_coo`, the
// other algorithms after `in_degree`.
#pragma once

#include <vector>

#include "python/pyrt/def.hpp"

namespace vormid::py {

// sample_neighbors, random_walk.
std::vector<pyrt::Callable> graph_frame_sampling_methods();

// pagerank, connected_components, largest_connected_component, shortest_path,
// all_shortest_paths, betweenness_centrality, degree_centrality, community_detection,
// has_path.
std::vector<pyrt::Callable> graph_frame_algorithm_methods();

}  // namespace vormid::py
