// The searches from both ends (pair_search.hpp). A meeting of the two sides, not a
// finite distance, says that the target is reachable: a total that overflows to +inf
// is a distance too. With finite totals each step is the one it always was.
#include "core/algo/pair_search.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/algo/min_queue.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/pool.hpp"

namespace vormid::algo {

std::uint32_t PairAdjacency::node_span() const {
  return std::max(algo::node_span(forward), algo::node_span(backward));
}

std::size_t one_sided_budget(const Adjacency& forward) {
  return std::max<std::size_t>(std::size_t{1} << 14, entry_count(forward) / 1024);
}

TargetBounds::TargetBounds(std::uint32_t n)
    : known_(n), dist_(scratch_array<double>(ScratchSlot::Bounds, n)) {}

Direction reversed(Direction d) {
  switch (d) {
    case Direction::Out: return Direction::In;
    case Direction::In: return Direction::Out;
    default: return d;
  }
}

// Fills the private parts of TargetBounds from a finished backward side.
class BoundsBuilder {
 public:
  static void known(TargetBounds& b, std::uint32_t v, double d) {
    b.known_.set(v);
    b.dist_[v] = d;
  }
  static void radius(TargetBounds& b, double r) { b.radius_ = r; }
};

namespace {

// One side of the bidirectional Dijkstra: a queue with stale entries left in it
// (skipped when popped), distances written where a node is reached.
struct DijkstraSide {
  const Adjacency* adj;
  ScratchLease<double> dist;
  DenseBits reached, settled;
  std::vector<QueueEntry> heap;

  DijkstraSide(const Adjacency& a, std::uint32_t n, std::uint32_t start, ScratchSlot slot)
      : adj(&a), dist(scratch_array<double>(slot, n)), reached(n), settled(n) {
    reached.set(start);
    dist[start] = 0.0;
    heap.push_back({0.0, start});
  }
  // The smallest key left: no node left unsettled is nearer than this.
  double top() const { return heap.empty() ? TargetBounds::kInf : heap.front().dist; }
};

}  // namespace

TargetBounds bidirectional_dijkstra(const PairAdjacency& adj, std::uint32_t s, std::uint32_t t,
                                    const WeightColumn* weights) {
  const std::uint32_t n = adj.node_span();
  TargetBounds bounds(n);
  DijkstraSide fwd(adj.forward, n, s, ScratchSlot::ForwardDist);
  DijkstraSide bwd(adj.backward, n, t, ScratchSlot::BackwardDist);
  double best = TargetBounds::kInf;
  bool met = false;
  InterruptEvery interrupt(1024);
  while (!fwd.heap.empty() && !bwd.heap.empty() && (!met || fwd.top() + bwd.top() < best)) {
    interrupt.step();
    const bool forward = fwd.heap.size() <= bwd.heap.size();
    DijkstraSide& x = forward ? fwd : bwd;
    const DijkstraSide& y = forward ? bwd : fwd;
    std::pop_heap(x.heap.begin(), x.heap.end(), LaterEntry{});
    const QueueEntry e = x.heap.back();
    x.heap.pop_back();
    if (x.settled.test(e.node) || e.dist > x.dist[e.node]) continue;
    x.settled.set(e.node);
    x.adj->for_each(e.node, [&](std::uint32_t w, std::uint32_t row) {
      const double nd = e.dist + (weights == nullptr ? 1.0 : weights->raw(row));
      if (!x.reached.test(w) || nd < x.dist[w]) {
        x.reached.set(w);
        x.dist[w] = nd;
        x.heap.push_back({nd, w});
        std::push_heap(x.heap.begin(), x.heap.end(), LaterEntry{});
      }
      if (y.reached.test(w)) {
        met = true;
        best = std::min(best, nd + y.dist[w]);
      }
    });
  }
  bounds.reached = met;
  bounds.distance = best;
  bwd.settled.for_each([&](std::uint32_t v) { BoundsBuilder::known(bounds, v, bwd.dist[v]); });
  BoundsBuilder::radius(bounds, bwd.top());
  return bounds;
}

BfsMeeting bfs_meeting(const PairAdjacency& adj, std::uint32_t s, std::uint32_t t,
                       std::optional<std::size_t> limit) {
  const std::uint32_t n = adj.node_span();
  BfsMeeting m;
  auto start = [&](BfsSide& x, std::uint32_t end, ScratchSlot slot) {
    x.level = scratch_array<std::uint32_t>(slot, n);
    x.reached = DenseBits(n);
    x.level[end] = 0;
    x.reached.set(end);
    x.order.push_back(end);
  };
  start(m.forward, s, ScratchSlot::ForwardDist);
  start(m.backward, t, ScratchSlot::BackwardDist);
  const Adjacency* adjacency[2] = {&adj.forward, &adj.backward};
  // The first level that meets the other side gives the distance: before it no node
  // was reached from both sides, so every path is longer than depth_f + depth_b, and
  // a node met on the new level lies exactly depth_f + depth_b + 1 from end to end.
  InterruptEvery interrupt(1024);
  while (m.distance == 0xFFFFFFFFu && !m.forward.exhausted() && !m.backward.exhausted()) {
    if (limit && m.forward.depth + m.backward.depth >= *limit) break;
    const bool forward = m.forward.order.size() - m.forward.frontier_begin <=
                         m.backward.order.size() - m.backward.frontier_begin;
    BfsSide& x = forward ? m.forward : m.backward;
    const BfsSide& y = forward ? m.backward : m.forward;
    const Adjacency& a = *adjacency[forward ? 0 : 1];
    const std::uint32_t d = x.depth + 1;
    const std::size_t begin = x.frontier_begin, end = x.order.size();
    for (std::size_t k = begin; k < end; ++k) {
      interrupt.step();
      a.for_each(x.order[k], [&](std::uint32_t w, std::uint32_t) {
        if (!x.reached.insert(w)) return;
        x.level[w] = d;
        x.order.push_back(w);
        if (y.reached.test(w)) m.distance = std::min(m.distance, d + y.level[w]);
      });
    }
    x.frontier_begin = end;
    x.depth = d;
  }
  return m;
}

TargetBounds bidirectional_bfs(const PairAdjacency& adj, std::uint32_t s, std::uint32_t t,
                               std::optional<std::size_t> limit) {
  const BfsMeeting m = bfs_meeting(adj, s, t, limit);
  TargetBounds bounds(adj.node_span());
  if (m.distance != 0xFFFFFFFFu) {
    bounds.reached = true;
    bounds.distance = m.distance;
  }
  for (const std::uint32_t v : m.backward.order) BoundsBuilder::known(bounds, v, m.backward.level[v]);
  // A node not reached from the target lies more than depth hops from it; with the
  // frontier empty, it does not reach the target at all.
  BoundsBuilder::radius(bounds, m.backward.exhausted() ? TargetBounds::kInf
                                                       : m.backward.depth + 1.0);
  return bounds;
}

bool weights_usable(const WeightColumn& weights, const EdgeFilter* filter) {
  std::atomic<bool> usable{true};
  pool::parallel_for(0, weights.rows(), std::size_t{1} << 16, [&](std::size_t lo, std::size_t hi) {
    auto r = static_cast<std::uint32_t>(lo);
    const auto end = static_cast<std::uint32_t>(hi);
    while (usable.load(std::memory_order_relaxed)) {
      r = weights.first_unusable(r, end);
      if (r == end) return;
      if (filter == nullptr || filter->admits(r)) {
        usable.store(false, std::memory_order_relaxed);
        return;
      }
      ++r;
    }
  });
  return usable.load();
}

}  // namespace vormid::algo
