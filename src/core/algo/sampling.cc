// Neighbour sampling and random walks.
//
// A walk chooses among incident edges, not distinct neighbours: the candidates of a
// node are the admitted entries of its outgoing row (Out), incoming row (In) or both
// rows (Both; None is read as Both, like the graph's neighbour query and the shortest
// paths), each edge row once. The only edge that lies in both rows of a node is a
// self-loop, so "each edge row once" means leaving out incoming self-loops when the
// outgoing row was read: no set of seen rows is needed.
//
// Distinct draws without replacement use a sparse Fisher-Yates shuffle (the first k
// steps of a shuffle of 0..n-1, the displaced entries kept in a small map), which
// gives every ordered selection the same chance in O(k) time and memory.
//
// Random walks run one task per block of walks on the worker pool; walk i is always
// written to slot i, so the list is ordered by start and repetition whatever the
// scheduling. All walks advance together in rounds of steps, with a look for an
// interruption before each round (core/util/interrupt.hpp), so one very long walk can
// be stopped too; a round holds about kRoundSteps steps of all walks together, and
// the rounds stop once every walk has ended. An unfiltered walk in one direction
// draws a position in the CSR row directly instead of listing the candidates.
// Neighbour sampling looks for an interruption every 256 frontier nodes.
#include "core/algo/sampling.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "core/algo/graph_access.hpp"
#include "core/error.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/util/hash.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/pool.hpp"
#include "core/util/vector_room.hpp"

namespace vormid::algo {

void neighbor_candidates(const Adjacency& adj, std::uint32_t v, std::vector<Candidate>& out) {
  out.clear();
  adj.for_each(
      v, [&](std::uint32_t w, std::uint32_t row) { out.push_back({w, row}); },
      /*skip_self_in=*/true);
}

std::vector<std::size_t> sampled_neighbor_positions(std::size_t n, std::size_t k, bool replace,
                                                    Rng& rng) {
  std::vector<std::size_t> out;
  if (n == 0 || k == 0) return out;
  if (replace) {
    ensure_vector_room<std::size_t>(k, "sample_neighbors fan_out", "draws from one node");
    out.reserve(k);
    for (std::size_t i = 0; i < k; ++i) out.push_back(rng.below(n));
    return out;
  }
  if (k >= n) {
    out.resize(n);
    std::iota(out.begin(), out.end(), std::size_t{0});
    return out;
  }
  out.reserve(k);
  HashMap<std::size_t, std::size_t> displaced;
  auto at = [&](std::size_t i) {
    auto it = displaced.find(i);
    return it == displaced.end() ? i : it->second;
  };
  for (std::size_t i = 0; i < k; ++i) {
    const std::size_t j = i + rng.below(n - i);
    const std::size_t vi = at(i), vj = at(j);
    out.push_back(vj);
    displaced.insert_or_assign(j, vi);
  }
  return out;
}

namespace {

// The next node of a walk standing at v, or kNone when v has no candidate.
std::uint32_t walk_step(const Adjacency& adj, std::uint32_t v, Rng& rng,
                        std::vector<Candidate>& buf) {
  if (adj.filter == nullptr && adj.reads_out() != adj.reads_in()) {
    const CsrView& row = adj.reads_out() ? adj.out : adj.in;
    const std::uint32_t degree = row.degree(v);
    if (degree == 0) return kNone;
    return row.neighbors[row.begin(v) + rng.below(degree)];
  }
  neighbor_candidates(adj, v, buf);
  if (buf.empty()) return kNone;
  return buf[rng.below(buf.size())].neighbor;
}

}  // namespace
}  // namespace vormid::algo

namespace vormid {
namespace {

// Steps of all walks together between two looks for an interruption.
constexpr std::size_t kRoundSteps = std::size_t{1} << 20;

std::uint32_t node_row_of_local(const GraphFrame& graph, std::uint32_t local) {
  const std::uint32_t row = graph.local_node_rows()[local];
  if (row == GraphFrame::kNoNodeRow) {
    internal_error("EdgeFrame local node indices must map back to NodeFrame rows");
  }
  return row;
}

void check_active_fan_out(std::size_t fan_out) {
  if (fan_out == 0) {
    throw GFError::invalid_config("sample_neighbors fan_out entries for active hops must be > 0");
  }
}

// The sampling of valid settings, the draws per frontier entry at hop h given by
// fan_out_at(h) (config.fan_out is not read here). Hops end once the frontier is empty.
template <class FanOutAt>
SampledSubgraph sample_hops(const GraphFrame& graph, std::span<const std::string> seeds,
                            const SamplingConfig& config, FanOutAt&& fan_out_at) {
  SampledSubgraph out;
  HashSet<std::uint32_t> visited;
  std::vector<std::uint32_t> frontier;
  auto visit = [&](std::uint32_t u) {
    if (!visited.insert(u).second) return;
    out.node_indices.push_back(u);
    out.node_row_ids.push_back(node_row_of_local(graph, u));
  };
  for (const std::string& id : seeds) {
    if (!graph.node_row(id)) throw GFError::node_not_found(id);
    const auto u = graph.local_index(id);
    if (!u || visited.contains(*u)) continue;
    visit(*u);
    frontier.push_back(*u);
  }
  if (frontier.empty() || config.hops == 0) return out;

  const auto filter = algo::edge_filter(graph.edges(), config.edge_type);
  const algo::Adjacency adj =
      algo::directed_adjacency(graph.edges(), config.direction, filter ? &*filter : nullptr);
  algo::Rng& rng = algo::thread_rng();
  std::vector<algo::Candidate> candidates;
  std::vector<std::uint32_t> next;
  InterruptEvery interrupt(256);
  for (std::size_t h = 0; h < config.hops && !frontier.empty(); ++h) {
    next.clear();
    for (std::uint32_t v : frontier) {
      interrupt.step();
      algo::neighbor_candidates(adj, v, candidates);
      for (std::size_t pos : algo::sampled_neighbor_positions(candidates.size(), fan_out_at(h),
                                                              config.replace, rng)) {
        const algo::Candidate c = candidates[pos];
        out.edge_src.push_back(v);
        out.edge_dst.push_back(c.neighbor);
        out.edge_row_ids.push_back(c.edge_row);
        visit(c.neighbor);
        next.push_back(c.neighbor);
      }
    }
    frontier.swap(next);
  }
  return out;
}

}  // namespace

void validate_sampling_config(const SamplingConfig& config) {
  if (config.fan_out.size() < config.hops) {
    throw GFError::invalid_config(fmt::format(
        "sample_neighbors requires fan_out.len() >= hops (got fan_out.len() = {}, hops = {})",
        config.fan_out.size(), config.hops));
  }
  for (std::size_t h = 0; h < config.hops; ++h) check_active_fan_out(config.fan_out[h]);
}

SampledSubgraph sample_neighbors(const GraphFrame& graph, std::span<const std::string> seeds,
                                 const SamplingConfig& config) {
  validate_sampling_config(config);
  return sample_hops(graph, seeds, config, [&](std::size_t h) { return config.fan_out[h]; });
}

SampledSubgraph sample_neighbors_every_hop(const GraphFrame& graph,
                                           std::span<const std::string> seeds,
                                           const SamplingConfig& config, std::size_t fan_out) {
  if (config.hops > 0) check_active_fan_out(fan_out);
  return sample_hops(graph, seeds, config, [fan_out](std::size_t) { return fan_out; });
}

std::vector<std::vector<std::uint32_t>> random_walk(const GraphFrame& graph,
                                                    std::span<const std::string> starts,
                                                    std::size_t length,
                                                    std::size_t walks_per_node,
                                                    Direction direction,
                                                    const EdgeTypeSpec& edge_type) {
  std::vector<std::uint32_t> start_local;
  start_local.reserve(starts.size());
  for (const std::string& id : starts) {
    if (!graph.node_row(id)) throw GFError::node_not_found(id);
    const auto u = graph.local_index(id);
    start_local.push_back(u ? *u : algo::kNone);
  }
  std::vector<std::vector<std::uint32_t>> walks;
  if (walks_per_node == 0 || start_local.empty()) return walks;
  // A walk count past the size type cannot exist; one that merely does not fit fails
  // as its allocation does.
  std::size_t count = 0;
  if (__builtin_mul_overflow(start_local.size(), walks_per_node, &count)) {
    throw GFError::invalid_config(fmt::format(
        "random_walk walk count too large: {} start nodes x {} walks_per_node exceed {}",
        start_local.size(), walks_per_node, std::numeric_limits<std::size_t>::max()));
  }
  ensure_vector_room<std::vector<std::uint32_t>>(count, "random_walk walks_per_node", "walks");
  walks.resize(count);

  const auto filter = algo::edge_filter(graph.edges(), edge_type);
  // Built here, on the calling thread, before any task reads it.
  const algo::Adjacency adj =
      algo::directed_adjacency(graph.edges(), direction, filter ? &*filter : nullptr);
  // A walk is done when it has length + 1 nodes or stood at a node without candidates.
  // The rounds end early once every walk is done, so a length far beyond what any walk
  // reaches costs no more than the walks themselves.
  std::vector<std::uint8_t> stuck(walks.size(), 0);
  bool moving = false;
  for (std::size_t job = 0; job < walks.size(); ++job) {
    const std::uint32_t v = start_local[job / walks_per_node];
    if (v == algo::kNone) {
      stuck[job] = 1;
    } else {
      walks[job].push_back(v);
      moving = true;
    }
  }
  const std::size_t round = std::max<std::size_t>(kRoundSteps / walks.size(), 64);
  for (std::size_t taken = 0; moving && taken < length;
       taken += std::min(round, length - taken)) {
    check_interrupt();
    const std::size_t steps = std::min(round, length - taken);
    std::atomic<bool> still_moving{false};
    pool::parallel_for(0, walks.size(), 64, [&](std::size_t lo, std::size_t hi) {
      algo::Rng& rng = algo::thread_rng();
      std::vector<algo::Candidate> buf;
      bool any = false;
      for (std::size_t job = lo; job < hi; ++job) {
        if (stuck[job]) continue;
        std::vector<std::uint32_t>& walk = walks[job];
        std::uint32_t v = walk.back();
        std::size_t step = 0;
        for (; step < steps; ++step) {
          v = algo::walk_step(adj, v, rng, buf);
          if (v == algo::kNone) {
            stuck[job] = 1;
            break;
          }
          walk.push_back(v);
        }
        any = any || step == steps;
      }
      if (any) still_moving.store(true, std::memory_order_relaxed);
    });
    moving = still_moving.load(std::memory_order_relaxed);
  }
  return walks;
}

}  // namespace vormid
