// Shortest paths between two nodes: Dijkstra with the tolerance 1e-10, its queue
// yielding the smallest distance first and, among equal distances, the smaller local
// index.
//
// One path (`dijkstra_single`): the search stops when the target leaves the queue.
// A node's predecessor is set when its distance improves by more than 1e-10, and
// replaced by a smaller-index node that reaches it at an equal distance (within
// 1e-10) while it is still waiting in the queue. Restricting the replacement to
// waiting nodes changes nothing when every weight is at least 1e-10 (a settled node
// is never reached again at its own distance), and it makes every predecessor a node
// settled earlier, so predecessor chains cannot close a cycle even over zero-weight
// edges: the reconstruction always ends, on a shortest path.
//
// Without a weight column every edge weighs 1 and the same result comes from a
// breadth-first search (`bfs_single`): all nodes of distance d - 1 leave Dijkstra's
// queue before any node of distance d, so a node's final predecessor is the smallest
// index among its neighbours of the previous level. The search expands every level in
// ascending index order (the next level is collected from a bit set), so the first
// node to reach w is that smallest index: predecessors are final when set, and the
// search stops the moment it sees t, without a heap.
//
// All paths (`dijkstra_all`): full Dijkstra for the distances, then every node of
// finite distance, ascending, becomes a predecessor of each neighbour w with
// |dist[i] + weight - dist[w]| < 1e-10 (once, however many parallel edges), then a
// depth-first enumeration back from the target over an explicit stack (a long chain
// cannot overflow the call stack). The enumeration never revisits a node already on
// its partial path: with weights of at least 1e-10 the predecessor graph has no cycle
// and this changes nothing, while around zero-weight cycles it keeps the walk finite,
// returning the simple shortest paths.
#include "core/algo/shortest_path.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <limits>

#include "core/algo/graph_access.hpp"
#include "core/algo/min_queue.hpp"
#include "core/error.hpp"
#include "core/frame/graph_frame.hpp"

namespace vormid::algo {
namespace {

constexpr double kTolerance = 1e-10;
constexpr double kInf = std::numeric_limits<double>::infinity();

std::uint32_t node_span(const Adjacency& adj) {
  return std::max(adj.reads_out() ? adj.out.node_count() : 0u,
                  adj.reads_in() ? adj.in.node_count() : 0u);
}

double weight_of(const WeightColumn* weights, std::uint32_t row) {
  return weights == nullptr ? 1.0 : weights->checked(row);
}

}  // namespace

std::optional<std::vector<std::uint32_t>> bfs_single(const Adjacency& adj, std::uint32_t s,
                                                     std::uint32_t t) {
  const std::uint32_t n = node_span(adj);
  if (s >= n || t >= n) return std::nullopt;
  const std::size_t words = (static_cast<std::size_t>(n) + 63) / 64;
  std::vector<std::uint64_t> visited(words, 0), discovered(words, 0);
  // Only entries of visited nodes are ever read, so the array starts uninitialised.
  std::unique_ptr<std::uint32_t[]> pred(new std::uint32_t[n]);
  pred[s] = kNone;
  visited[s >> 6] |= std::uint64_t{1} << (s & 63);
  std::vector<std::uint32_t> frontier{s};
  while (!frontier.empty()) {
    bool found = false;
    for (std::uint32_t v : frontier) {
      adj.for_each(v, [&](std::uint32_t w, std::uint32_t) {
        const std::uint64_t bit = std::uint64_t{1} << (w & 63);
        if (visited[w >> 6] & bit) return;
        visited[w >> 6] |= bit;
        discovered[w >> 6] |= bit;
        pred[w] = v;
        found = found || w == t;
      });
      if (found) break;
    }
    if (found) break;
    // The next level, in ascending index order.
    frontier.clear();
    for (std::size_t i = 0; i < words; ++i) {
      for (std::uint64_t bits = discovered[i]; bits != 0; bits &= bits - 1) {
        frontier.push_back(static_cast<std::uint32_t>(i * 64 + std::countr_zero(bits)));
      }
      discovered[i] = 0;
    }
  }
  if (!(visited[t >> 6] & (std::uint64_t{1} << (t & 63)))) return std::nullopt;
  std::vector<std::uint32_t> path{t};
  while (path.back() != s) path.push_back(pred[path.back()]);
  std::reverse(path.begin(), path.end());
  return path;
}

std::optional<std::vector<std::uint32_t>> dijkstra_single(const Adjacency& adj, std::uint32_t s,
                                                          std::uint32_t t,
                                                          const WeightColumn* weights) {
  const std::uint32_t n = node_span(adj);
  if (s >= n || t >= n) return std::nullopt;
  // One record per node, so a relaxation touches one cache line.
  struct NodeState {
    double dist = kInf;
    std::uint32_t pred = kNone;
    bool settled = false;
  };
  std::vector<NodeState> state(n);
  MinQueue queue(n);
  state[s].dist = 0.0;
  queue.push(0.0, s);
  while (true) {
    if (queue.empty()) return std::nullopt;
    const QueueEntry top = queue.pop();
    const std::uint32_t v = top.node;
    const double d = top.dist;
    if (v == t) break;
    if (d > state[v].dist + kTolerance) continue;
    state[v].settled = true;
    adj.for_each(v, [&](std::uint32_t w, std::uint32_t row) {
      const double nd = d + weight_of(weights, row);
      NodeState& sw = state[w];
      if (nd < sw.dist - kTolerance) {
        sw.dist = nd;
        sw.pred = v;
        queue.push(nd, w);
      } else if (std::fabs(nd - sw.dist) < kTolerance && sw.pred != kNone && v < sw.pred &&
                 !sw.settled) {
        sw.pred = v;
      }
    });
  }
  std::vector<std::uint32_t> path{t};
  while (path.back() != s && state[path.back()].pred != kNone) {
    path.push_back(state[path.back()].pred);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

std::vector<std::vector<std::uint32_t>> dijkstra_all(const Adjacency& adj, std::uint32_t s,
                                                     std::uint32_t t,
                                                     const WeightColumn* weights) {
  std::vector<std::vector<std::uint32_t>> paths;
  const std::uint32_t n = node_span(adj);
  if (s >= n || t >= n) return paths;
  std::vector<double> dist(n, kInf);
  MinQueue queue(n);
  dist[s] = 0.0;
  queue.push(0.0, s);
  while (!queue.empty()) {
    const QueueEntry top = queue.pop();
    const double d = top.dist;
    if (d > dist[top.node] + kTolerance) continue;
    adj.for_each(top.node, [&](std::uint32_t w, std::uint32_t row) {
      const double nd = d + weight_of(weights, row);
      if (nd < dist[w] - kTolerance) {
        dist[w] = nd;
        queue.push(nd, w);
      }
    });
  }
  if (dist[t] == kInf) return paths;

  std::vector<std::vector<std::uint32_t>> preds(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (dist[i] == kInf) continue;
    adj.for_each(i, [&](std::uint32_t w, std::uint32_t row) {
      const double wt = weight_of(weights, row);
      if (std::fabs(dist[i] + wt - dist[w]) < kTolerance &&
          (preds[w].empty() || preds[w].back() != i)) {
        preds[w].push_back(i);
      }
    });
  }

  struct Frame {
    std::uint32_t node;
    std::size_t next;  // next predecessor to try
  };
  std::vector<std::uint8_t> on_path(n, 0);
  std::vector<std::uint32_t> partial{t};
  std::vector<Frame> frames{{t, 0}};
  on_path[t] = 1;
  while (!frames.empty()) {
    Frame& f = frames.back();
    const auto& ps = preds[f.node];
    if (f.node != s && f.next < ps.size()) {
      const std::uint32_t p = ps[f.next++];
      if (on_path[p]) continue;
      on_path[p] = 1;
      partial.push_back(p);
      frames.push_back({p, 0});
      continue;
    }
    if (f.node == s) paths.emplace_back(partial.rbegin(), partial.rend());
    on_path[f.node] = 0;
    partial.pop_back();
    frames.pop_back();
  }
  return paths;
}

}  // namespace vormid::algo

namespace vormid {
namespace {

// The common start of both searches. Holds what the search reads; the adjacency
// points at the filter, so a PathSearch stays where it was made.
struct PathSearch {
  PathSearch() = default;
  PathSearch(const PathSearch&) = delete;
  PathSearch& operator=(const PathSearch&) = delete;

  std::optional<algo::WeightColumn> weights;
  std::optional<algo::EdgeFilter> filter;
  algo::Adjacency adjacency;
  std::uint32_t s = algo::kNone;
  std::uint32_t t = algo::kNone;
  bool equal = false;     // source == target: the answer is [source]
  bool runnable = false;  // both nodes have edges: search
};

void start_search(PathSearch& search, const GraphFrame& graph, std::string_view source,
                  std::string_view target, const ShortestPathConfig& config) {
  if (!graph.node_row(source)) throw GFError::node_not_found(std::string(source));
  if (!graph.node_row(target)) throw GFError::node_not_found(std::string(target));
  search.weights =
      algo::open_weight_column(graph.edges(), config.weight_col, algo::NonFiniteText::Path);
  if (source == target) {
    search.equal = true;
    return;
  }
  const auto s = graph.local_index(source);
  const auto t = graph.local_index(target);
  if (!s || !t) return;
  search.s = *s;
  search.t = *t;
  search.runnable = true;
  search.filter = algo::edge_filter(graph.edges(), config.edge_type);
  search.adjacency = algo::directed_adjacency(graph.edges(), config.direction,
                                              search.filter ? &*search.filter : nullptr);
}

std::vector<std::string> to_ids(const GraphFrame& graph, const std::vector<std::uint32_t>& path) {
  const auto ids = graph.local_node_ids();
  std::vector<std::string> out;
  out.reserve(path.size());
  for (std::uint32_t v : path) out.emplace_back(ids[v]);
  return out;
}

}  // namespace

std::optional<std::vector<std::string>> shortest_path(const GraphFrame& graph,
                                                      std::string_view source,
                                                      std::string_view target,
                                                      const ShortestPathConfig& config) {
  PathSearch search;
  start_search(search, graph, source, target, config);
  if (search.equal) return std::vector<std::string>{std::string(source)};
  if (!search.runnable) return std::nullopt;
  const auto path =
      search.weights
          ? algo::dijkstra_single(search.adjacency, search.s, search.t, &*search.weights)
          : algo::bfs_single(search.adjacency, search.s, search.t);
  if (!path) return std::nullopt;
  return to_ids(graph, *path);
}

std::vector<std::vector<std::string>> all_shortest_paths(const GraphFrame& graph,
                                                         std::string_view source,
                                                         std::string_view target,
                                                         const ShortestPathConfig& config) {
  PathSearch search;
  start_search(search, graph, source, target, config);
  std::vector<std::vector<std::string>> out;
  if (search.equal) {
    out.push_back({std::string(source)});
    return out;
  }
  if (!search.runnable) return out;
  const auto paths = algo::dijkstra_all(search.adjacency, search.s, search.t,
                                        search.weights ? &*search.weights : nullptr);
  out.reserve(paths.size());
  for (const auto& path : paths) out.push_back(to_ids(graph, path));
  return out;
}

}  // namespace vormid
