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
// kMaxLouvainPasses bounds the passes in any case; an interruption is looked for
// before every pass. Levels end when nothing moved or no two nodes merged; every
// level has fewer nodes than the one before.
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
#include <tbb/enumerable_thread_specific.h>

#include "core/algo/csr_view.hpp"
#include "core/algo/graph_access.hpp"
#include "core/error.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/text/float_text.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/pool.hpp"

namespace vormid::algo {
namespace {

constexpr double kGainTolerance = 1e-12;
// Adjacency entries ahead whose community is fetched early, and (nearer) whose
// community's slot is: the lookups are random, the entries contiguous.
constexpr std::uint64_t kAheadCommunity = 16;
constexpr std::uint64_t kAheadSlot = 8;

// Sorts the neighbour list of every node and merges repeats into one link whose
// weight is the number of repeats (first level: every edge row weighs 1). The result
// does not depend on the order the lists were filled in.
std::vector<Link> sort_and_count(std::vector<std::uint64_t>& offsets,
                                 std::vector<std::uint32_t>& neighbors) {
  const std::size_t n = offsets.size() - 1;
  std::vector<std::uint64_t> kept(n + 1, 0);
  std::vector<Link> merged(neighbors.size());
  pool::parallel_for(0, n, 256, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      const std::uint64_t b = offsets[v], e = offsets[v + 1];
      std::sort(neighbors.begin() + b, neighbors.begin() + e);
      std::uint64_t out = b;
      for (std::uint64_t p = b; p < e; ++p) {
        if (out > b && merged[out - 1].node == neighbors[p]) {
          ++merged[out - 1].weight;
        } else {
          merged[out++] = Link{neighbors[p], 1};
        }
      }
      kept[v + 1] = out - b;
    }
  });
  for (std::size_t v = 0; v < n; ++v) kept[v + 1] += kept[v];
  std::vector<Link> links(kept[n]);
  pool::parallel_for(0, n, 1024, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      std::copy_n(merged.begin() + offsets[v], kept[v + 1] - kept[v], links.begin() + kept[v]);
    }
  });
  offsets.swap(kept);
  return links;
}

}  // namespace

void visiting_order(std::vector<std::uint32_t>& order, std::uint64_t* shuffle_state) {
  const std::size_t n = order.size();
  std::iota(order.begin(), order.end(), 0u);
  if (shuffle_state == nullptr || n < 2) return;
  std::uint64_t s = *shuffle_state;
  for (std::uint64_t i = n; i >= 2; --i) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    std::swap(order[i - 1], order[s % i]);
  }
  *shuffle_state = s;
}

std::uint32_t renumber_by_first_appearance(std::vector<std::uint32_t>& community,
                                           std::size_t id_space) {
  std::vector<std::uint32_t> number(id_space, kNone);
  std::uint32_t next = 0;
  for (std::uint32_t& c : community) {
    std::uint32_t& k = number[c];
    if (k == kNone) k = next++;
    c = k;
  }
  return next;
}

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
  std::vector<std::uint32_t> neighbors(g.offsets[n]);
  pool::parallel_for(0, m, kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      const std::uint32_t a = src_row[k], b = dst_row[k];
      if (a == b) continue;
      neighbors[std::atomic_ref<std::uint64_t>(cursor[a]).fetch_add(1, std::memory_order_relaxed)] = b;
      neighbors[std::atomic_ref<std::uint64_t>(cursor[b]).fetch_add(1, std::memory_order_relaxed)] = a;
    }
  });
  for (std::uint32_t v = 0; v < n; ++v) {
    g.self_loops[v] = loops[v];
    g.degree[v] = 2.0 * loops[v] + static_cast<double>(g.offsets[v + 1] - g.offsets[v]);
  }
  g.links = sort_and_count(g.offsets, neighbors);
  return g;
}

// The aggregation runs on the pool in units of about kUnitLinks links: runs of whole
// communities, or parts of one community's members when it alone holds more (the
// largest communities of a skewed graph hold most links). Each unit sums the links of
// its members into a dense accumulator of its worker, per community, listed by
// neighbour; a community split over several units adds their lists up afterwards.
// Weights are whole numbers, so no sum depends on the order it is formed in.
WeightedGraph WeightedGraph::compress(std::span<const std::uint32_t> community,
                                      std::uint32_t count) const {
  constexpr std::uint64_t kUnitLinks = std::uint64_t{1} << 16;
  const std::uint32_t n = node_count();
  WeightedGraph g;
  g.total_weight = total_weight;
  g.self_loops.assign(count, 0.0);
  g.degree.assign(count, 0.0);

  // Members of every community, ascending within it, and its number of links.
  std::vector<std::uint32_t> member_off(static_cast<std::size_t>(count) + 1, 0);
  for (std::uint32_t i = 0; i < n; ++i) ++member_off[community[i] + 1];
  for (std::uint32_t c = 0; c < count; ++c) member_off[c + 1] += member_off[c];
  std::vector<std::uint32_t> members(n);
  std::vector<std::uint64_t> community_links(count, 0);
  {
    std::vector<std::uint32_t> cur(member_off.begin(), member_off.end() - 1);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t c = community[i];
      members[cur[c]++] = i;
      g.self_loops[c] += self_loops[i];
      g.degree[c] += degree[i];
      community_links[c] += offsets[i + 1] - offsets[i];
    }
  }

  // Units: [c_begin, c_end) whole, or members [q_begin, q_end) of the one community
  // c_begin.
  struct Unit {
    std::uint32_t c_begin, c_end, q_begin, q_end;
  };
  std::vector<Unit> units;
  {
    std::uint32_t start = 0;
    std::uint64_t links_in = 0;
    for (std::uint32_t c = 0; c < count; ++c) {
      if (community_links[c] > kUnitLinks) {
        if (start < c) units.push_back({start, c, member_off[start], member_off[c]});
        std::uint32_t q = member_off[c];
        while (q < member_off[c + 1]) {
          const std::uint32_t q0 = q;
          std::uint64_t part = 0;
          while (q < member_off[c + 1] && part < kUnitLinks) {
            part += offsets[members[q] + 1] - offsets[members[q]];
            ++q;
          }
          units.push_back({c, c + 1, q0, q});
        }
        start = c + 1;
        links_in = 0;
        continue;
      }
      links_in += community_links[c];
      if (links_in > kUnitLinks) {
        units.push_back({start, c + 1, member_off[start], member_off[c + 1]});
        start = c + 1;
        links_in = 0;
      }
    }
    if (start < count) units.push_back({start, count, member_off[start], member_off[count]});
  }

  // Per unit: the lists of its communities end to end, each community's length, and
  // the weight inside each.
  struct Part {
    std::vector<Link> links;
    std::vector<std::uint32_t> lengths;
    std::vector<std::uint64_t> inside;
  };
  std::vector<Part> parts(units.size());
  struct Scratch {
    std::vector<std::uint64_t> acc;
    std::vector<std::uint32_t> touched;
  };
  tbb::enumerable_thread_specific<Scratch> scratch;
  pool::parallel_for(0, units.size(), 1, [&](std::size_t lo, std::size_t hi) {
    Scratch& sc = scratch.local();
    if (sc.acc.size() < count) sc.acc.assign(count, 0);
    for (std::size_t u = lo; u < hi; ++u) {
      const Unit& unit = units[u];
      Part& part = parts[u];
      for (std::uint32_t c = unit.c_begin; c < unit.c_end; ++c) {
        const std::uint32_t q_begin = std::max(member_off[c], unit.q_begin);
        const std::uint32_t q_end = std::min(member_off[c + 1], unit.q_end);
        std::uint64_t inside = 0;
        for (std::uint32_t q = q_begin; q < q_end; ++q) {
          const std::uint32_t i = members[q];
          for (std::uint64_t p = offsets[i]; p < offsets[i + 1]; ++p) {
            const std::uint32_t cj = community[links[p].node];
            if (cj == c) {
              if (i < links[p].node) inside += links[p].weight;
            } else {
              if (sc.acc[cj] == 0) sc.touched.push_back(cj);
              sc.acc[cj] += links[p].weight;
            }
          }
        }
        std::sort(sc.touched.begin(), sc.touched.end());
        for (const std::uint32_t cj : sc.touched) {
          part.links.push_back(Link{cj, static_cast<std::uint32_t>(sc.acc[cj])});
          sc.acc[cj] = 0;
        }
        part.lengths.push_back(static_cast<std::uint32_t>(sc.touched.size()));
        part.inside.push_back(inside);
        sc.touched.clear();
      }
    }
  });

  // Laid end to end in community order; the parts of a split community are added up.
  g.offsets.assign(static_cast<std::size_t>(count) + 1, 0);
  std::vector<std::uint64_t> merged;
  std::vector<std::uint32_t> touched;
  std::size_t u = 0;
  while (u < units.size()) {
    const Unit& unit = units[u];
    if (community_links[unit.c_begin] > kUnitLinks) {
      const std::uint32_t c = unit.c_begin;
      if (merged.empty()) merged.assign(count, 0);
      std::uint64_t inside = 0;
      for (; u < units.size() && units[u].c_begin == c && community_links[c] > kUnitLinks; ++u) {
        for (const Link& l : parts[u].links) {
          if (merged[l.node] == 0) touched.push_back(l.node);
          merged[l.node] += l.weight;
        }
        inside += parts[u].inside[0];
      }
      std::sort(touched.begin(), touched.end());
      for (const std::uint32_t cj : touched) {
        g.links.push_back(Link{cj, static_cast<std::uint32_t>(merged[cj])});
        merged[cj] = 0;
      }
      touched.clear();
      g.self_loops[c] += static_cast<double>(inside);
      g.offsets[c + 1] = g.links.size();
      continue;
    }
    const Part& part = parts[u];
    g.links.insert(g.links.end(), part.links.begin(), part.links.end());
    for (std::uint32_t c = unit.c_begin; c < unit.c_end; ++c) {
      g.offsets[c + 1] = g.offsets[c] + part.lengths[c - unit.c_begin];
      g.self_loops[c] += static_cast<double>(part.inside[c - unit.c_begin]);
    }
    ++u;
  }
  return g;
}

// One visit of the local moving reads the node's candidates: each neighbouring
// community with the weight of the links into it, in first-touch order over the links,
// then the own community. The list of a node is kept after it is built; it stays the
// list a new build would give until a neighbour or the node itself changes community
// (each move marks the mover and its neighbours stale), so a node that is not stale
// evaluates its kept list instead of reading its links again. Gains come from the same
// numbers in the same order either way, so the result is that of building every list
// anew. The kept lists hold one whole-number weight per entry; they are kept while
// every such weight fits in 32 bits. In the later passes few nodes move, and most
// visits read a short kept list instead of all their links.
LocalMoving louvain_phase1(const WeightedGraph& g, std::uint64_t* shuffle_state,
                           double resolution) {
  const std::uint32_t n = g.node_count();
  LocalMoving out;
  std::vector<std::uint32_t>& community = out.community;
  community.resize(n);
  std::iota(community.begin(), community.end(), 0u);
  const double two_m = 2.0 * std::max(g.total_weight, DBL_EPSILON);

  // Per community, side by side (one cache line for both): the link weight of the
  // node being visited into it, -1 while it is not a candidate (weights are positive,
  // and the own community enters with 0); and sigma_tot.
  struct Slot {
    double acc;
    double sigma;
  };
  std::vector<Slot> slots(n);
  for (std::uint32_t c = 0; c < n; ++c) slots[c] = Slot{-1.0, g.degree[c]};
  std::vector<std::uint32_t> order(n);
  std::vector<std::uint32_t> touched;

  const bool keep = 2.0 * g.total_weight < 4294967296.0;
  const std::size_t kept_room = keep ? g.links.size() + n : 0;  // + the own community
  std::vector<std::uint32_t> kept_c(kept_room), kept_w(kept_room), kept_count(keep ? n : 0);
  std::vector<std::uint8_t> stale(n, 1);

  const std::uint64_t* offsets = g.offsets.data();
  const Link* links = g.links.data();
  const std::uint64_t all = g.links.size();
  std::uint32_t* comm = community.data();
  Slot* slot = slots.data();

  while (out.passes < kMaxLouvainPasses) {
    ++out.passes;
    check_interrupt();
    visiting_order(order, shuffle_state);
    bool pass_moved = false, pass_improved = false;
    for (std::uint32_t v : order) {
      const double k = g.degree[v];
      if (k == 0.0) continue;
      const std::uint32_t o = comm[v];
      // The list kept for v starts at its links' offset plus v (room for the own
      // community).
      const std::uint64_t at = offsets[v] + v;
      std::uint32_t best = o;
      double best_gain = 0.0, stay_gain = 0.0;
      auto consider = [&](std::uint32_t c, double acc) {
        const double gain = acc - (k * (resolution * slot[c].sigma)) / two_m;
        if (c == o) stay_gain = gain;
        if (gain > best_gain + kGainTolerance ||
            (std::fabs(gain - best_gain) <= kGainTolerance && c < best)) {
          best = c;
          best_gain = gain;
        }
      };
      if (keep && !stale[v]) {
        slot[o].sigma -= k;
        const std::uint64_t end = at + kept_count[v];
        for (std::uint64_t q = at; q < end; ++q) {
          if (q + kAheadSlot < kept_room) __builtin_prefetch(&slot[kept_c[q + kAheadSlot]]);
          consider(kept_c[q], kept_w[q]);
        }
      } else {
        const std::uint64_t end = offsets[v + 1];
        // The fetches run ahead over the whole link array: in the unshuffled order the
        // next node's links follow this node's.
        for (std::uint64_t p = offsets[v]; p < end; ++p) {
          if (p + kAheadCommunity < all) __builtin_prefetch(&comm[links[p + kAheadCommunity].node]);
          if (p + kAheadSlot < all) __builtin_prefetch(&slot[comm[links[p + kAheadSlot].node]]);
          const std::uint32_t c = comm[links[p].node];
          Slot& sc = slot[c];
          if (sc.acc < 0.0) {
            sc.acc = 0.0;
            touched.push_back(c);
          }
          sc.acc += static_cast<double>(links[p].weight);
        }
        if (slot[o].acc < 0.0) {
          slot[o].acc = 0.0;
          touched.push_back(o);
        }
        slot[o].sigma -= k;
        for (std::size_t i = 0; i < touched.size(); ++i) {
          const std::uint32_t c = touched[i];
          consider(c, slot[c].acc);
          if (keep) {
            kept_c[at + i] = c;
            kept_w[at + i] = static_cast<std::uint32_t>(slot[c].acc);
          }
          slot[c].acc = -1.0;
        }
        if (keep) kept_count[v] = static_cast<std::uint32_t>(touched.size());
        touched.clear();
        stale[v] = 0;
      }
      if (best != o) {
        comm[v] = best;
        pass_moved = true;
        if (best_gain > stay_gain + kGainTolerance) pass_improved = true;
        stale[v] = 1;
        for (std::uint64_t p = offsets[v]; p < offsets[v + 1]; ++p) stale[links[p].node] = 1;
      }
      slot[comm[v]].sigma += k;
    }
    out.moved = out.moved || pass_moved;
    if (!pass_moved || !pass_improved) break;
  }
  renumber_by_first_appearance(community, n);
  return out;
}

std::vector<std::uint32_t> louvain(WeightedGraph graph, std::optional<std::uint64_t> seed,
                                   double resolution) {
  return louvain_levels(
      std::move(graph), seed,
      [&](const WeightedGraph& g, std::uint64_t* state) {
        return louvain_phase1(g, state, resolution);
      },
      [](const WeightedGraph& g, std::span<const std::uint32_t> community, std::uint32_t count) {
        return g.compress(community, count);
      });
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
