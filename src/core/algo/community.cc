// Louvain community detection: sequential local moving with a fixed visiting order
// (or a seeded xorshift shuffle of it), then aggregation, level after level.
//
// Local moving visits every node of non-zero degree, takes it out of its community
// and puts it into the candidate community with the best gain
//
//   gain(c) = w(v, c) - (k_v * (resolution * sigma_tot[c])) / 2m
//
// where w(v, c) is the weight of v's links into c. The node's own community is
// always a candidate, with w = the links to its other members (0 when it has none):
// a node's self-loop weight is the same whichever community it joins, so it never
// enters a gain. The choice starts from "stay" with gain 0; a candidate wins when its
// gain exceeds the best so far by more than 1e-12, or lies within 1e-12 of it and has
// the smaller community index (a NaN gain never wins).
//
// Candidates are gathered in a dense accumulator (one slot per community, plus the
// list of slots touched) in adjacency order, neighbours ascending: the order in which
// near-equal gains are compared is therefore fixed by the graph, and a run without a
// seed is fully determined by it.
//
// Termination: the passes of one level end when a pass moves nothing, or when no
// move of the pass strictly improved on staying (gain above the stay gain by more
// than 1e-12). Moves that merely tie can otherwise chase each other around a cycle
// for ever; every further pass would need a strict gain, which raises modularity.
// kMaxLouvainPasses bounds the passes in any case. Levels end when nothing moved or
// no two nodes merged; every level has fewer nodes than the one before.
//
// All weights are edge counts, so every sum (degrees, sigma_tot, pair weights) is an
// exact integer in a double, whatever order it is formed in.
#include "core/algo/community.hpp"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "core/algo/csr_view.hpp"
#include "core/algo/graph_access.hpp"
#include "core/error.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/text/float_text.hpp"
#include "core/util/pool.hpp"

namespace vormid::algo {
namespace {

constexpr double kGainTolerance = 1e-12;
// Adjacency entries ahead whose community is fetched early (the lookups are random).
constexpr std::uint64_t kPrefetch = 8;

// Sorts the neighbour list of every node and merges repeats into one entry whose
// weight is the number of repeats (first level: every edge row weighs 1); compacts
// the CSR. The result does not depend on the order the lists were filled in.
void sort_and_count(std::vector<std::uint64_t>& offsets, std::vector<std::uint32_t>& neighbors,
                    std::vector<double>& weights) {
  const std::size_t n = offsets.size() - 1;
  std::vector<std::uint64_t> kept(n + 1, 0);
  weights.assign(neighbors.size(), 0.0);
  pool::parallel_for(0, n, 256, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      const std::uint64_t b = offsets[v], e = offsets[v + 1];
      std::sort(neighbors.begin() + b, neighbors.begin() + e);
      std::uint64_t out = b;
      for (std::uint64_t p = b; p < e; ++p) {
        if (out > b && neighbors[out - 1] == neighbors[p]) {
          weights[out - 1] += 1.0;
        } else {
          neighbors[out] = neighbors[p];
          weights[out] = 1.0;
          ++out;
        }
      }
      kept[v + 1] = out - b;
    }
  });
  for (std::size_t v = 0; v < n; ++v) kept[v + 1] += kept[v];
  std::vector<std::uint32_t> nb(kept[n]);
  std::vector<double> wt(kept[n]);
  pool::parallel_for(0, n, 1024, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      const std::uint64_t len = kept[v + 1] - kept[v];
      std::copy_n(neighbors.begin() + offsets[v], len, nb.begin() + kept[v]);
      std::copy_n(weights.begin() + offsets[v], len, wt.begin() + kept[v]);
    }
  });
  offsets.swap(kept);
  neighbors.swap(nb);
  weights.swap(wt);
}

// Renumbers `community` in place by first appearance; returns the number of communities.
std::uint32_t renumber(std::vector<std::uint32_t>& community, std::size_t id_space) {
  std::vector<std::uint32_t> number(id_space, kNone);
  std::uint32_t next = 0;
  for (std::uint32_t& c : community) {
    std::uint32_t& k = number[c];
    if (k == kNone) k = next++;
    c = k;
  }
  return next;
}

}  // namespace

// Every non-loop edge row adds each endpoint to the other's list. The lists are
// filled in parallel (slots claimed atomically, so in no particular order), then
// sorted and merged per node: the result is the same whatever the interleaving.
WeightedGraph WeightedGraph::from_edges(std::uint32_t n, std::span<const std::uint32_t> src_row,
                                        std::span<const std::uint32_t> dst_row) {
  WeightedGraph g;
  g.self_loops.assign(n, 0.0);
  g.degree.assign(n, 0.0);
  const std::size_t m = src_row.size();
  g.total_weight = static_cast<double>(m);
  constexpr std::size_t kGrain = std::size_t{1} << 16;

  std::vector<std::uint32_t> loops(n, 0);
  std::vector<std::uint64_t> cursor(static_cast<std::size_t>(n) + 1, 0);
  pool::parallel_for(0, m, kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      const std::uint32_t a = src_row[k], b = dst_row[k];
      if (a == b) {
        std::atomic_ref<std::uint32_t>(loops[a]).fetch_add(1, std::memory_order_relaxed);
      } else {
        std::atomic_ref<std::uint64_t>(cursor[a + 1]).fetch_add(1, std::memory_order_relaxed);
        std::atomic_ref<std::uint64_t>(cursor[b + 1]).fetch_add(1, std::memory_order_relaxed);
      }
    }
  });
  for (std::uint32_t v = 0; v < n; ++v) cursor[v + 1] += cursor[v];
  g.offsets = cursor;
  g.neighbors.resize(g.offsets[n]);
  pool::parallel_for(0, m, kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      const std::uint32_t a = src_row[k], b = dst_row[k];
      if (a == b) continue;
      g.neighbors[std::atomic_ref<std::uint64_t>(cursor[a]).fetch_add(1, std::memory_order_relaxed)] = b;
      g.neighbors[std::atomic_ref<std::uint64_t>(cursor[b]).fetch_add(1, std::memory_order_relaxed)] = a;
    }
  });
  for (std::uint32_t v = 0; v < n; ++v) {
    g.self_loops[v] = loops[v];
    g.degree[v] = 2.0 * loops[v] + static_cast<double>(g.offsets[v + 1] - g.offsets[v]);
  }
  sort_and_count(g.offsets, g.neighbors, g.weights);
  return g;
}

WeightedGraph WeightedGraph::compress(std::span<const std::uint32_t> community,
                                      std::uint32_t count) const {
  const std::uint32_t n = node_count();
  WeightedGraph g;
  g.total_weight = total_weight;
  g.self_loops.assign(count, 0.0);
  g.degree.assign(count, 0.0);
  g.offsets.assign(static_cast<std::size_t>(count) + 1, 0);

  // Members of every community, ascending within it.
  std::vector<std::uint32_t> member_off(static_cast<std::size_t>(count) + 1, 0);
  for (std::uint32_t i = 0; i < n; ++i) ++member_off[community[i] + 1];
  for (std::uint32_t c = 0; c < count; ++c) member_off[c + 1] += member_off[c];
  std::vector<std::uint32_t> members(n);
  {
    std::vector<std::uint32_t> cur(member_off.begin(), member_off.end() - 1);
    for (std::uint32_t i = 0; i < n; ++i) members[cur[community[i]]++] = i;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    g.self_loops[community[i]] += self_loops[i];
    g.degree[community[i]] += degree[i];
  }

  std::vector<double> acc(count, 0.0);
  std::vector<std::uint8_t> seen(count, 0);
  std::vector<std::uint32_t> touched;
  for (std::uint32_t c = 0; c < count; ++c) {
    for (std::uint32_t q = member_off[c]; q < member_off[c + 1]; ++q) {
      const std::uint32_t i = members[q];
      for (std::uint64_t p = offsets[i]; p < offsets[i + 1]; ++p) {
        const std::uint32_t j = neighbors[p];
        const std::uint32_t cj = community[j];
        if (cj == c) {
          if (i < j) g.self_loops[c] += weights[p];
        } else {
          if (!seen[cj]) {
            seen[cj] = 1;
            touched.push_back(cj);
          }
          acc[cj] += weights[p];
        }
      }
    }
    std::sort(touched.begin(), touched.end());
    for (std::uint32_t cj : touched) {
      g.neighbors.push_back(cj);
      g.weights.push_back(acc[cj]);
      acc[cj] = 0.0;
      seen[cj] = 0;
    }
    touched.clear();
    g.offsets[c + 1] = g.neighbors.size();
  }
  return g;
}

LocalMoving louvain_phase1(const WeightedGraph& g, std::uint64_t* shuffle_state,
                           double resolution) {
  const std::uint32_t n = g.node_count();
  LocalMoving out;
  std::vector<std::uint32_t>& community = out.community;
  community.resize(n);
  std::iota(community.begin(), community.end(), 0u);
  std::vector<double> sigma_tot = g.degree;
  const double two_m = 2.0 * std::max(g.total_weight, DBL_EPSILON);

  std::vector<std::uint32_t> order(n);
  // Link weight per candidate community; -1 marks a community not yet a candidate
  // (weights are positive, and the own community enters with 0).
  std::vector<double> acc(n, -1.0);
  std::vector<std::uint32_t> touched;

  const std::uint64_t* offsets = g.offsets.data();
  const std::uint32_t* neighbors = g.neighbors.data();
  const double* weights = g.weights.data();

  while (out.passes < kMaxLouvainPasses) {
    ++out.passes;
    std::iota(order.begin(), order.end(), 0u);
    if (shuffle_state != nullptr && n >= 2) {
      std::uint64_t s = *shuffle_state;
      for (std::uint64_t i = n; i >= 2; --i) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        std::swap(order[i - 1], order[s % i]);
      }
      *shuffle_state = s;
    }
    bool pass_moved = false, pass_improved = false;
    for (std::uint32_t v : order) {
      const double k = g.degree[v];
      if (k == 0.0) continue;
      const std::uint32_t o = community[v];
      const std::uint64_t end = offsets[v + 1];
      for (std::uint64_t p = offsets[v]; p < end; ++p) {
        if (p + kPrefetch < end) __builtin_prefetch(&community[neighbors[p + kPrefetch]]);
        const std::uint32_t c = community[neighbors[p]];
        if (acc[c] < 0.0) {
          acc[c] = 0.0;
          touched.push_back(c);
        }
        acc[c] += weights[p];
      }
      if (acc[o] < 0.0) {
        acc[o] = 0.0;
        touched.push_back(o);
      }
      sigma_tot[o] -= k;
      std::uint32_t best = o;
      double best_gain = 0.0, stay_gain = 0.0;
      for (std::uint32_t c : touched) {
        const double gain = acc[c] - (k * (resolution * sigma_tot[c])) / two_m;
        if (c == o) stay_gain = gain;
        if (gain > best_gain + kGainTolerance ||
            (std::fabs(gain - best_gain) <= kGainTolerance && c < best)) {
          best = c;
          best_gain = gain;
        }
        acc[c] = -1.0;
      }
      touched.clear();
      if (best != o) {
        community[v] = best;
        pass_moved = true;
        if (best_gain > stay_gain + kGainTolerance) pass_improved = true;
      }
      sigma_tot[community[v]] += k;
    }
    out.moved = out.moved || pass_moved;
    if (!pass_moved || !pass_improved) break;
  }
  renumber(community, n);
  return out;
}

std::vector<std::uint32_t> louvain(WeightedGraph graph, std::optional<std::uint64_t> seed,
                                   double resolution) {
  const std::uint32_t n = graph.node_count();
  std::vector<std::uint32_t> membership(n);
  std::iota(membership.begin(), membership.end(), 0u);
  std::optional<std::uint64_t> state;
  if (seed) state = *seed <= 1 ? 1 : *seed;
  while (true) {
    LocalMoving level = louvain_phase1(graph, state ? &*state : nullptr, resolution);
    for (std::uint32_t& m : membership) m = level.community[m];
    std::uint32_t count = 0;
    for (std::uint32_t c : level.community) count = std::max(count, c + 1);
    if (!level.moved || count == graph.node_count()) break;
    graph = graph.compress(level.community, count);
  }
  renumber(membership, n);
  return membership;
}

}  // namespace vormid::algo

namespace vormid {

NodeFrame community_detection(const GraphFrame& graph, const CommunityConfig& config) {
  const double r = config.resolution;
  if (!(r > 0.0) || !std::isfinite(r)) {
    throw GFError::invalid_config(fmt::format(
        "community_detection resolution must be finite and > 0.0, got {}", text::float_message(r)));
  }
  const auto n = static_cast<std::uint32_t>(graph.node_count());
  std::vector<std::uint32_t> community(n);
  if (graph.edge_count() == 0) {
    std::iota(community.begin(), community.end(), 0u);
  } else if (n > 0) {
    const algo::EdgeRows rows = algo::edge_endpoint_rows(graph);
    for (std::size_t k = 0; k < rows.src.size(); ++k) {
      if (rows.src[k] == algo::kNone || rows.dst[k] == algo::kNone) {
        internal_error("validated graph keeps edge endpoints in nodes");
      }
    }
    community = algo::louvain(algo::WeightedGraph::from_edges(n, rows.src, rows.dst), config.seed, r);
  }
  return algo::node_metric_table(graph.nodes(), std::move(community), "community_id");
}

}  // namespace vormid
