// Degree centrality, betweenness centrality and hop-limited reachability, over the
// edge table's local node index, following edges from _src to _dst only.
//
// Betweenness is Brandes' algorithm, one single-source pass per local index:
//
// - Unweighted: breadth-first search counting shortest paths (sigma), then the
//   dependency accumulation in reverse visiting order, pulled over each node's
//   outgoing entries instead of pushed over stored predecessor lists:
//       delta[v] = sigma[v] * sum over entries v -> w with dist[w] = dist[v] + 1
//                  of (delta[w] + 1) / sigma[w]
//   The successors of v are exactly the nodes whose predecessor list holds v, once
//   per parallel edge, so the value is the textbook one; no list is stored, and the
//   quotient (delta[w] + 1) / sigma[w] is formed once per node rather than per edge.
// - Weighted: Dijkstra with a heap ordered by (distance, local index), stale
//   entries skipped when their distance exceeds the settled one by more than 1e-10,
//   equal distances within 1e-10 adding paths and predecessors; predecessor lists are
//   kept, and the accumulation follows them in reverse settling order. A length that
//   is NaN (null, infinite) or negative stops the source when it is relaxed.
//
// Huge weights and huge counts. Every length is finite, but a path total can overflow
// to +inf, and that is still a distance: a node is reached once its path count is
// not zero, never because its distance is finite. Two totals that both overflow are
// neither shorter than one another nor equal (inf - inf is NaN, so the tolerance test
// fails): a node at +inf keeps the one predecessor whose relaxation reached it first,
// in settling order, as shortest_path.cc decides for both path searches. A path count
// can overflow too (each diamond of a chain doubles it): a source whose counts pass
// kCountLimit runs again with WideCount (wide_count.hpp). For finite totals and counts
// below the limit every comparison and operation is the one it always was, so
// ordinary graphs keep their values bit for bit.
//
// Sources run in blocks of consecutive indices on the worker pool. Each task writes
// its contributions into its own slot vector; after a block, the slots are added
// into the totals element by element in source order (in parallel over elements) and
// cleared. Every total is thus the left-to-right sum over sources 0, 1, 2, ... that a
// sequential run forms, bit for bit, while memory stays at one slot per block entry
// instead of one vector per source. A block whose sources met a bad weight ends the
// run with the error of its lowest failing source. An interruption is looked for
// before every block (core/util/interrupt.hpp), and in reachability every 1024 nodes.
#include "core/algo/centrality.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include <tbb/enumerable_thread_specific.h>

#include "core/algo/graph_access.hpp"
#include "core/algo/min_queue.hpp"
#include "core/algo/scratch.hpp"
#include "core/algo/wide_count.hpp"
#include "core/error.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/pool.hpp"

namespace vormid::algo {
namespace {

constexpr double kTolerance = 1e-10;
constexpr double kInf = std::numeric_limits<double>::infinity();
// Upper bound on the doubles held by the slots of one block (128 MiB).
constexpr std::size_t kSlotBudget = std::size_t{1} << 24;

// The path counts of one source and (unweighted) the coefficients (delta + 1) / sigma,
// in one type: double, or WideCount for a source whose counts passed kCountLimit.
template <class Count>
struct CountArrays {
  std::vector<Count> sigma;  // zero where not reached
  std::vector<Count> coef;   // unweighted: (delta + 1) / sigma
};

// Working state of one worker, sized for L nodes and reset after every source to
// its start values (only the entries a source touched).
struct Scratch {
  explicit Scratch(std::uint32_t n, bool weighted) : n(n), order(n), heap(weighted ? n : 0) {
    plain.sigma.assign(n, 0.0);
    if (weighted) {
      wdist.assign(n, kInf);
      delta.assign(n, 0.0);
      preds.resize(n);
    } else {
      hops.assign(n, -1);
      plain.coef.assign(n, 0.0);
    }
  }
  // The count arrays of type Count; the wide ones are made on first use.
  template <class Count>
  CountArrays<Count>& counts() {
    if constexpr (std::is_same_v<Count, double>) {
      return plain;
    } else {
      if (wide.sigma.empty()) {
        wide.sigma.assign(n, WideCount());
        if (!hops.empty()) wide.coef.assign(n, WideCount());
      }
      return wide;
    }
  }
  std::uint32_t n;
  CountArrays<double> plain;
  CountArrays<WideCount> wide;
  std::vector<std::uint32_t> order;  // visiting (settling) order
  std::vector<std::int32_t> hops;    // unweighted distance, -1 unreached
  std::vector<double> wdist;         // weighted distance; meaningful where sigma is not zero
  std::vector<double> delta;
  std::vector<std::vector<std::uint32_t>> preds;
  std::vector<std::uint32_t> touched;
  MinQueue heap;
};

// Whether a count of the double run passed kCountLimit (never for WideCount).
template <class Count>
bool past_limit(const Count& c) {
  if constexpr (std::is_same_v<Count, double>) {
    return c > kCountLimit;
  } else {
    return false;
  }
}

// Returns whether a count passed kCountLimit, leaving the slot to be written again.
template <class Count>
bool source_unweighted(const CsrView& out, std::uint32_t s, Scratch& sc, double* slot) {
  std::int32_t* dist = sc.hops.data();
  CountArrays<Count>& counts = sc.counts<Count>();
  Count* sigma = counts.sigma.data();
  Count* coef = counts.coef.data();
  std::uint32_t* q = sc.order.data();
  const std::uint32_t* offsets = out.offsets.data();
  const std::uint32_t* nbr = out.neighbors.data();

  dist[s] = 0;
  sigma[s] = Count(1.0);
  q[0] = s;
  std::size_t head = 0, tail = 1;
  while (head < tail) {
    const std::uint32_t v = q[head++];
    const std::int32_t dn = dist[v] + 1;
    const Count sv = sigma[v];
    for (std::uint32_t p = offsets[v]; p < offsets[v + 1]; ++p) {
      const std::uint32_t w = nbr[p];
      if (dist[w] < 0) {
        dist[w] = dn;
        q[tail++] = w;
      }
      if (dist[w] == dn) sigma[w] += sv;
    }
  }
  const std::int32_t last_level = dist[q[tail - 1]];
  bool over = false;
  for (std::size_t idx = tail; idx-- > 0;) {
    const std::uint32_t v = q[idx];
    const std::int32_t dn = dist[v] + 1;
    over = over || past_limit(sigma[v]);
    double delta = 0.0;
    if (dist[v] != last_level) {
      Count acc{};
      for (std::uint32_t p = offsets[v]; p < offsets[v + 1]; ++p) {
        const std::uint32_t w = nbr[p];
        if (dist[w] == dn) acc += coef[w];
      }
      delta = to_double(sigma[v] * acc);
    }
    coef[v] = Count(delta + 1.0) / sigma[v];
    if (v != s) slot[v] = delta;
  }
  for (std::size_t idx = 0; idx < tail; ++idx) {
    dist[q[idx]] = -1;
    sigma[q[idx]] = Count{};
  }
  return over;
}

// What one weighted source met: the edge row of the first bad length, or a count past
// kCountLimit (the slot is then left untouched).
struct WeightedOutcome {
  std::optional<std::uint32_t> bad;
  bool over = false;
};

// A node is reached once its path count is not zero (every reached node has at least
// one path). Its distance may be +inf: a path total that overflows is a distance like
// any other, and the tests below leave it to the first relaxation that reached it.
// An unreached node's distance is +inf too, so only a total of +inf, or a node still
// at +inf, needs its count looked at: other relaxations read no more than before.
template <class Count>
WeightedOutcome source_weighted(const CsrView& out, std::span<const double> len, std::uint32_t s,
                                Scratch& sc, double* slot) {
  double* dist = sc.wdist.data();
  Count* sigma = sc.counts<Count>().sigma.data();
  double* delta = sc.delta.data();
  auto& preds = sc.preds;
  auto& heap = sc.heap;
  auto& stack = sc.touched;  // settled nodes, in settling order
  std::vector<std::uint32_t>& reached = sc.order;
  std::size_t n_reached = 0;
  WeightedOutcome outcome;

  dist[s] = 0.0;
  sigma[s] = Count(1.0);
  reached[n_reached++] = s;
  heap.push(0.0, s);
  while (!heap.empty() && !outcome.bad) {
    const QueueEntry top = heap.pop();
    const std::uint32_t v = top.node;
    const double d = top.dist;
    if (d > dist[v] + kTolerance) continue;
    stack.push_back(v);
    for (std::uint32_t p = out.offsets[v]; p < out.offsets[v + 1]; ++p) {
      const double wt = len[p];
      if (!(wt >= 0.0)) {
        outcome.bad = out.edge_ids[p];
        break;
      }
      const std::uint32_t w = out.neighbors[p];
      const double nd = d + wt;
      if (nd < dist[w] - kTolerance || (nd == kInf && is_zero(sigma[w]))) {
        if (dist[w] == kInf && is_zero(sigma[w])) reached[n_reached++] = w;
        dist[w] = nd;
        sigma[w] = sigma[v];
        preds[w].assign(1, v);
        heap.push(nd, w);
      } else if (std::fabs(nd - dist[w]) < kTolerance) {
        sigma[w] += sigma[v];
        preds[w].push_back(v);
      }
    }
  }
  if (!outcome.bad) {
    outcome.over = std::any_of(stack.begin(), stack.end(),
                               [&](std::uint32_t w) { return past_limit(sigma[w]); });
  }
  if (!outcome.bad && !outcome.over) {
    for (std::size_t idx = stack.size(); idx-- > 0;) {
      const std::uint32_t w = stack[idx];
      if (!is_zero(sigma[w])) {
        for (std::uint32_t v : preds[w]) {
          delta[v] = delta[v] + to_double(sigma[v] / sigma[w]) * (delta[w] + 1.0);
        }
      }
      if (w != s) slot[w] += delta[w];
    }
  }
  for (std::size_t idx = 0; idx < n_reached; ++idx) {
    const std::uint32_t v = reached[idx];
    dist[v] = kInf;
    sigma[v] = Count{};
    delta[v] = 0.0;
    preds[v].clear();
  }
  heap.clear();
  stack.clear();
  return outcome;
}

// One source, in doubles, and again in wide counts when a count passed kCountLimit.
// Returns the edge row of the first bad length met, if any.
std::optional<std::uint32_t> one_source(const CsrView& out, std::span<const double> len,
                                        std::uint32_t s, Scratch& sc, double* slot) {
  if (len.empty()) {
    if (source_unweighted<double>(out, s, sc, slot)) source_unweighted<WideCount>(out, s, sc, slot);
    return std::nullopt;
  }
  const WeightedOutcome plain = source_weighted<double>(out, len, s, sc, slot);
  if (!plain.over) return plain.bad;
  return source_weighted<WideCount>(out, len, s, sc, slot).bad;
}

}  // namespace

BrandesResult brandes(const CsrView& out, std::span<const double> entry_weight) {
  const std::uint32_t n = out.node_count();
  const bool weighted = !entry_weight.empty();
  BrandesResult result;
  result.totals.assign(n, 0.0);
  if (n == 0) return result;

  const std::size_t per_block = std::clamp<std::size_t>(
      std::min<std::size_t>(4 * pool::concurrency(), kSlotBudget / n), 1, n);
  std::vector<std::vector<double>> slots(per_block, std::vector<double>(n, 0.0));
  std::vector<std::optional<std::uint32_t>> errors(per_block);
  tbb::enumerable_thread_specific<Scratch> scratch([&] { return Scratch(n, weighted); });

  for (std::uint32_t first = 0; first < n; first += static_cast<std::uint32_t>(per_block)) {
    check_interrupt();
    const std::size_t count = std::min<std::size_t>(per_block, n - first);
    pool::parallel_for(0, count, 1, [&](std::size_t lo, std::size_t hi) {
      Scratch& sc = scratch.local();
      for (std::size_t i = lo; i < hi; ++i) {
        const std::uint32_t s = first + static_cast<std::uint32_t>(i);
        errors[i] = one_source(out, entry_weight, s, sc, slots[i].data());
      }
    });
    for (std::size_t i = 0; i < count; ++i) {
      if (errors[i]) {
        result.totals.clear();
        result.bad_edge_row = errors[i];
        return result;
      }
    }
    pool::parallel_for(0, n, 4096, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = 0; i < count; ++i) {
        double* slot = slots[i].data();
        for (std::size_t w = lo; w < hi; ++w) {
          result.totals[w] += slot[w];
          slot[w] = 0.0;
        }
      }
    });
  }
  return result;
}

bool reachable_within(const Adjacency& out, const BackwardAdjacency& in, std::uint32_t s,
                      std::uint32_t t, std::optional<std::size_t> limit,
                      std::optional<std::size_t> budget) {
  ScratchScope scratch;
  const std::uint32_t n = std::max({out.out.node_count(), s + 1, t + 1});
  DenseBits visited(n);
  visited.set(s);
  std::vector<std::uint32_t> frontier{s}, next;
  const std::size_t most = budget.value_or(one_sided_budget(out));
  std::size_t level = 0, work = 0;
  InterruptEvery interrupt(1024);
  while (!frontier.empty()) {
    next.clear();
    for (const std::uint32_t v : frontier) {
      interrupt.step();
      if (work >= most) {
        const PairAdjacency pair{out, in()};
        return bidirectional_bfs(pair, s, t, limit).reached;
      }
      for (const std::uint32_t w : out.out.neighbors_of(v)) {
        ++work;
        if (w == t) return true;
        if (w < n && visited.insert(w)) next.push_back(w);
      }
    }
    ++level;
    if (limit && level == *limit) break;
    frontier.swap(next);
  }
  return false;
}

}  // namespace vormid::algo

namespace vormid {

NodeFrame degree_centrality(const GraphFrame& graph, Direction direction) {
  const std::size_t n = graph.node_count();
  std::vector<double> values(n, 0.0);
  if (n >= 2) {
    const std::vector<std::uint32_t> local = algo::local_of_rows(graph);
    const EdgeFrame& edges = graph.edges();
    const bool out = direction != Direction::In;
    const bool in = direction != Direction::Out;
    const CsrIndex* in_index = in ? &edges.in_csr() : nullptr;
    const std::uint64_t divisor = (out && in) ? 2 * static_cast<std::uint64_t>(n) - 2
                                              : static_cast<std::uint64_t>(n) - 1;
    for (std::size_t r = 0; r < n; ++r) {
      const std::uint32_t u = local[r];
      if (u == algo::kNone) continue;
      std::uint64_t degree = 0;
      if (out) degree += edges.out_csr().node_degree(u);
      if (in) degree += in_index->node_degree(u);
      values[r] = static_cast<double>(degree) / static_cast<double>(divisor);
    }
  }
  return algo::node_metric_table(graph.nodes(), std::move(values), "degree_centrality");
}

NodeFrame betweenness_centrality_with_config(const GraphFrame& graph,
                                             const BetweennessConfig& config) {
  const std::size_t n = graph.node_count();
  const EdgeFrame& edges = graph.edges();
  std::vector<double> values(n, 0.0);
  if (n >= 2 && edges.node_count() > 0) {
    const auto weights =
        algo::open_weight_column(edges, config.weight_col, algo::NonFiniteText::Path);
    const algo::CsrView out = algo::out_view(edges);
    std::vector<double> entry_weight;
    if (weights) {
      // Lengths laid out in CSR order, so each source reads them sequentially.
      const std::vector<double> by_row = weights->raw_all();
      entry_weight.resize(out.edge_ids.size());
      pool::parallel_for(0, entry_weight.size(), 1 << 16, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t p = lo; p < hi; ++p) entry_weight[p] = by_row[out.edge_ids[p]];
      });
    }
    const algo::BrandesResult totals = algo::brandes(out, entry_weight);
    if (totals.bad_edge_row) weights->fail(*totals.bad_edge_row);
    const double scale =
        n == 2 ? 1.0
               : static_cast<double>((static_cast<std::uint64_t>(n) - 1) *
                                     (static_cast<std::uint64_t>(n) - 2));
    const std::vector<std::uint32_t> local = algo::local_of_rows(graph);
    for (std::size_t r = 0; r < n; ++r) {
      if (local[r] != algo::kNone) values[r] = totals.totals[local[r]] / scale;
    }
  }
  return algo::node_metric_table(graph.nodes(), std::move(values), "betweenness");
}

bool has_path(const GraphFrame& graph, std::string_view source, std::string_view target,
              std::optional<std::size_t> max_hops) {
  if (!graph.node_row(source)) throw GFError::node_not_found(std::string(source));
  if (!graph.node_row(target)) throw GFError::node_not_found(std::string(target));
  if (source == target) return true;
  const auto s = graph.local_index(source);
  const auto t = graph.local_index(target);
  if (!s || !t) return false;
  if (max_hops && *max_hops == 0) return false;
  const EdgeFrame* edges = &graph.edges();
  return algo::reachable_within(algo::directed_adjacency(*edges, Direction::Out, nullptr),
                                [edges] {
                                  return algo::directed_adjacency(*edges, Direction::In, nullptr);
                                },
                                *s, *t, max_hops);
}

}  // namespace vormid
