// GraphFrame's algorithm methods: each converts its arguments (in signature order, the
// binding does that), fills the algorithm's settings, runs it on the borrowed graph and
// wraps the result. Settings the algorithms validate themselves are passed unchecked.
#include "python/py_graph_frame_algo.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/algo/algorithms.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/util/vector_room.hpp"
#include "python/convert.hpp"
#include "python/py_graph_frame.hpp"
#include "python/py_node_frame.hpp"
#include "python/py_sampled_subgraph.hpp"

namespace vormid::py {
namespace {

// Draws per frontier node at every hop when the caller gives no fan-out.
constexpr std::size_t kDefaultFanOut = 25;

PySampledSubgraph sample_neighbors(const PyGraphFrame& self, std::vector<std::string> seed_nodes,
                                   std::size_t hops, std::optional<std::vector<std::size_t>> fan_out,
                                   std::string direction, PyObject* edge_type, bool replace) {
  SamplingConfig config;
  config.direction = python_to_direction(direction);
  config.edge_type = normalize_edge_type_spec(edge_type);
  config.hops = hops;
  config.replace = replace;
  if (fan_out) {
    config.fan_out = std::move(*fan_out);
    return PySampledSubgraph{vormid::sample_neighbors(*self.graph, seed_nodes, config)};
  }
  // The default is the same fan-out at every hop, not a list of one entry per hop: the
  // hop count may far exceed the depth at which sampling ends. A hop count that no list
  // could hold is still refused (AllocationFailure), as with a list given, where the
  // list's length bounds the hops.
  ensure_vector_room<std::size_t>(hops, "sample_neighbors hops",
                                  "fan_out entries (one per hop)");
  return PySampledSubgraph{
      vormid::sample_neighbors_every_hop(*self.graph, seed_nodes, config, kDefaultFanOut)};
}

std::vector<std::vector<std::uint32_t>> random_walk(const PyGraphFrame& self,
                                                    std::vector<std::string> start_nodes,
                                                    std::size_t length, std::size_t walks_per_node,
                                                    std::string direction, PyObject* edge_type) {
  const Direction d = python_to_direction(direction);
  const EdgeTypeSpec spec = normalize_edge_type_spec(edge_type);
  return vormid::random_walk(*self.graph, start_nodes, length, walks_per_node, d, spec);
}

PyNodeFrame pagerank(const PyGraphFrame& self, double damping, std::size_t max_iter,
                     double epsilon, std::optional<std::string> weight_col) {
  PageRankConfig config;
  config.weight_col = std::move(weight_col);
  config.damping = damping;
  config.max_iter = max_iter;
  config.epsilon = epsilon;
  return PyNodeFrame::make(vormid::pagerank(*self.graph, config));
}

PyNodeFrame connected_components(const PyGraphFrame& self) {
  return PyNodeFrame::make(vormid::connected_components(*self.graph));
}

PyGraphFrame largest_connected_component(const PyGraphFrame& self) {
  return PyGraphFrame::make(vormid::largest_connected_component(*self.graph));
}

// The direction is parsed first, so a bad word is reported even for unknown ids.
ShortestPathConfig path_config(std::optional<std::string> weight_col,
                               std::optional<std::string> edge_type,
                               const std::string& direction) {
  ShortestPathConfig config;
  config.direction = python_to_direction(direction);
  config.edge_type =
      edge_type ? EdgeTypeSpec::single(std::move(*edge_type)) : EdgeTypeSpec::any();
  config.weight_col = std::move(weight_col);
  return config;
}

std::optional<std::vector<std::string>> shortest_path(const PyGraphFrame& self, std::string src,
                                                      std::string dst,
                                                      std::optional<std::string> weight_col,
                                                      std::optional<std::string> edge_type,
                                                      std::string direction) {
  const ShortestPathConfig config =
      path_config(std::move(weight_col), std::move(edge_type), direction);
  return vormid::shortest_path(*self.graph, src, dst, config);
}

std::vector<std::vector<std::string>> all_shortest_paths(const PyGraphFrame& self,
                                                         std::string src, std::string dst,
                                                         std::optional<std::string> weight_col,
                                                         std::optional<std::string> edge_type,
                                                         std::string direction) {
  const ShortestPathConfig config =
      path_config(std::move(weight_col), std::move(edge_type), direction);
  return vormid::all_shortest_paths(*self.graph, src, dst, config);
}

PyNodeFrame betweenness_centrality(const PyGraphFrame& self,
                                   std::optional<std::string> weight_col) {
  BetweennessConfig config;
  config.weight_col = std::move(weight_col);
  return PyNodeFrame::make(vormid::betweenness_centrality_with_config(*self.graph, config));
}

PyNodeFrame degree_centrality(const PyGraphFrame& self, std::string direction) {
  return PyNodeFrame::make(vormid::degree_centrality(*self.graph, python_to_direction(direction)));
}

// All three arguments are converted before the algorithm name is looked at, so a bad
// seed is an OverflowError even next to an unknown name.
PyNodeFrame community_detection(const PyGraphFrame& self, std::string algorithm,
                                double resolution, std::optional<std::uint64_t> seed) {
  if (algorithm != "louvain") {
    pyrt::raise(PyExc_ValueError,
                fmt::format("unsupported community_detection algorithm: {}", algorithm));
  }
  CommunityConfig config;
  config.seed = seed;
  config.resolution = resolution;
  return PyNodeFrame::make(vormid::community_detection(*self.graph, config));
}

bool has_path(const PyGraphFrame& self, std::string src, std::string dst,
              std::optional<std::size_t> max_hops) {
  return vormid::has_path(*self.graph, src, dst, max_hops);
}

}  // namespace

std::vector<pyrt::Callable> graph_frame_sampling_methods() {
  return {
      pyrt::method<&sample_neighbors>(
          "sample_neighbors($self, seed_nodes, *, hops=1, fan_out=None, direction=\"out\", "
          "edge_type=None, replace=False)"),
      pyrt::method<&random_walk>(
          "random_walk($self, start_nodes, *, length=80, walks_per_node=10, direction=\"out\", "
          "edge_type=None)"),
  };
}

std::vector<pyrt::Callable> graph_frame_algorithm_methods() {
  return {
      pyrt::method<&pagerank>(
          "pagerank($self, *, damping=0.85, max_iter=100, epsilon=1e-6, weight_col=None)"),
      pyrt::method<&connected_components>("connected_components($self)"),
      pyrt::method<&largest_connected_component>("largest_connected_component($self)"),
      pyrt::method<&shortest_path>(
          "shortest_path($self, src, dst, *, weight_col=None, edge_type=None, "
          "direction=\"out\")"),
      pyrt::method<&all_shortest_paths>(
          "all_shortest_paths($self, src, dst, *, weight_col=None, edge_type=None, "
          "direction=\"out\")"),
      pyrt::method<&betweenness_centrality>("betweenness_centrality($self, *, weight_col=None)"),
      pyrt::method<&degree_centrality>("degree_centrality($self, direction=\"out\")"),
      pyrt::method<&community_detection>(
          "community_detection($self, *, algorithm=\"louvain\", resolution=1.0, seed=None)"),
      pyrt::method<&has_path>("has_path($self, src, dst, *, max_hops=None)"),
  };
}

}  // namespace vormid::py
