// Shortest paths between two nodes.
//
// What the answer is: the searches of algo::reference (reference.cc), kept there as the
// definition. Dijkstra with the tolerance 1e-10, its queue yielding the smallest
// distance first and, among equal distances, the smaller local index; one path takes
// each node's predecessor as set when its distance improves by more than 1e-10 and
// replaced by a smaller-index node reaching it within 1e-10 while it still waits; all
// paths collect every node within 1e-10 of the predecessor condition and enumerate
// back from the target. Unit weights give the level-wise search, where a node's
// predecessor is the smallest index among its neighbours on the level before.
//
// How it is found fast. Every search first runs as the reference does, on sparse
// state, within a budget of relaxations: a short search ends there with the reference's
// own answer and errors, and needs no incoming index. A longer one runs a bidirectional
// search (pair_search.hpp) for the shortest distance mu and, from the target's side, a
// lower bound b(w) of every node's distance to the target, then runs the reference
// search again with one test added: the relaxation of an entry v -> w at the new
// distance nd is skipped when
//
//   nd + b(w) > limit = mu * (1 + rho) + margin,
//   rho = 8 (n + 1) 2^-53,  margin = 4 (entries + n + 1) 1e-10.
//
// Weights are read unchecked there, so the pruned search runs only when every admitted
// row holds a usable weight; otherwise the reference search runs in full and meets
// the same bad weight first, as before.
//
// Why the returned path stays the same. In exact arithmetic (integer weights, unit
// weights): let d(w) be the distance from s and SP the nodes with d(w) + dist(w, t) =
// mu, the nodes of shortest paths. A skipped event into w has nd > mu - b(w) >=
// mu - dist(w, t) = d(w) for w in SP: it is above w's final distance, so it only ever
// sets a value that a later event at d(w) improves on (by at least 1 > 1e-10, so
// for good), and it is never a tie. An event at d(w) comes from a node v with
// d(v) + c = d(w), itself in SP, and is never skipped (nd + b(w) <= d(w) + dist(w, t)
// = mu). So each SP node's final distance, the set of events that tie it, and the
// moment it leaves the queue relative to the other SP nodes (it leaves at its final
// distance, in (distance, index) order among the SP nodes then waiting) depend on
// SP-to-SP events alone, in both searches; by induction over the order in which SP
// nodes leave the queue, every SP node gets the same distance and the same
// predecessor, and the predecessor of an SP node is in SP. The path from t back
// along predecessors is therefore the same. Nodes outside SP may settle in another
// order or not at all; none of them is on the path.
//
// With floating point, each quantity is off by a bounded amount, and the limit holds
// that much room: (a) a float sum over k <= n hops lies within a factor k 2^-53 of the
// real sum, so mu and b(w) are within rho of what they bound (b is used as
// b(w) (1 - rho)); (b) the tolerance lets a distance stay up to 1e-10 above a better
// event per relaxation, so along a path of up to n hops the reference's distances
// exceed the real ones by at most n 1e-10, and an event can change a node's final
// value or predecessor only from within a chain of events each within 1e-10 of the
// next, at most 2 (the node's entries + 1) 1e-10 above that value: beyond that gap
// the later event improves in both searches alike and they coincide from there;
// (c) a node so changed passes at most that much on to its successors, so over all
// nodes the drift stays below 2 (entries + n) 1e-10. Every node that can lie on a
// returned path sits at least margin - 2 (entries + n) 1e-10 - n 1e-10 > 0 below the
// limit, so no skipped event comes near it.
//
// Unit weights take the level-wise search, whose path is fixed by the levels alone:
// each node's predecessor is the smallest index among its neighbours on the level
// before. The bidirectional search gives the distance D and exact levels within the
// forward depth F; every shortest-path node beyond F lies within the target side's
// depth (D = F + B), and is found level by level as a target-side node at D - k
// from the target with a neighbour on level k - 1. A shortest-path node's neighbours
// on the level before are shortest-path nodes too, so all of them have known levels,
// and the smallest of them is the reference's predecessor.
//
// All paths: the pruned distances are the reference's on every node that can
// reach the target along predecessors (the argument above), every predecessor of such
// a node is such a node, and the enumeration reads only those nodes.
//
// Huge weights. Every weight is finite, but a path total can overflow to +inf, and that
// is a distance like any other: reached nodes are told apart by a bit set (and by the
// meeting of the searches from both ends), never by a finite distance, so a target at
// +inf has its path. Two totals that both overflow are neither shorter than one
// another nor equal, as the tolerance test reads them (inf - inf is NaN): a node at
// +inf keeps the one predecessor whose relaxation reached it first, in the order the
// queue settles nodes, and any finite total replaces it. So one path and all paths
// agree with each other and with betweenness (centrality.cc): all paths lists every
// path to that one predecessor, extended by the node. Such predecessors are settled
// before the node, so they close no cycle. Finite totals meet exactly the tests they
// always met, so ordinary weights give the same paths as before.
//
// Every queue entry, frontier node and enumeration step counts toward a look for an
// interruption every 1024 (core/util/interrupt.hpp): the enumeration of equal-cost
// paths can run as long as the factorial of the nodes that tie.

#include "core/algo/shortest_path.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <span>

#include <fmt/format.h>

#include "core/algo/graph_access.hpp"
#include "core/algo/min_queue.hpp"
#include "core/algo/pair_search.hpp"
#include "core/algo/reference.hpp"
#include "core/algo/scratch.hpp"
#include "core/error.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/util/dense_bits.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/vector_room.hpp"

namespace vormid::algo {
namespace {

constexpr double kTolerance = 1e-10;

double weight_of(const WeightColumn* weights, std::uint32_t row) {
  return weights == nullptr ? 1.0 : weights->checked(row);
}

// The pruning test of the top comment; without bounds it keeps everything, and so it
// does when the limit reaches 2^1023: that close to the largest double, a sum from the
// target's side may overflow to +inf (a bound of +inf) where the same path summed from
// the source stays finite, which the factor rho cannot allow for. Below it, no node
// within the limit has a target-side sum that overflows.
class Prune {
 public:
  Prune() = default;
  Prune(const TargetBounds& bounds, std::uint32_t n, std::size_t entries) : bounds_(&bounds) {
    const double rho = 8.0 * (static_cast<double>(n) + 1.0) * 0x1p-53;
    shrink_ = 1.0 - rho;
    limit_ = bounds.distance * (1.0 + rho) +
             4.0 * (static_cast<double>(entries) + n + 1.0) * kTolerance;
    if (!(limit_ < 0x1p+1023)) bounds_ = nullptr;
  }
  bool keeps(double nd, std::uint32_t w) const {
    return bounds_ == nullptr || nd + bounds_->lower(w) * shrink_ <= limit_;
  }

 private:
  const TargetBounds* bounds_ = nullptr;
  double shrink_ = 1.0;
  double limit_ = 0.0;
};

// Per-node state written only where a node is reached.
struct SparseState {
  ScratchLease<double> dist;
  ScratchLease<std::uint32_t> pred;  // empty without predecessors
  DenseBits reached, settled;
  std::vector<QueueEntry> heap;  // stale entries are skipped when popped (min_queue.hpp)

  SparseState(std::uint32_t n, std::uint32_t s, bool with_pred)
      : dist(scratch_array<double>(ScratchSlot::SearchDist, n)), reached(n), settled(n) {
    if (with_pred) {
      pred = scratch_array<std::uint32_t>(ScratchSlot::SearchPred, n);
      pred[s] = kNone;
    }
    reached.set(s);
    dist[s] = 0.0;
    heap.push_back({0.0, s});
  }
  void push(double d, std::uint32_t v) {
    heap.push_back({d, v});
    std::push_heap(heap.begin(), heap.end(), LaterEntry{});
  }
  // The next live entry, or nothing when the queue is empty.
  std::optional<QueueEntry> pop() {
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), LaterEntry{});
      const QueueEntry e = heap.back();
      heap.pop_back();
      if (!settled.test(e.node) && !(e.dist > dist[e.node])) return e;
    }
    return std::nullopt;
  }
};

enum class Outcome : std::uint8_t { Done, OverBudget };

// The reference's one-path search, pruned by `prune`, giving up (OverBudget) before
// expanding a node once `budget` relaxations were taken. Done with `found` false: the
// queue ran dry.
Outcome single_search(SparseState& st, const Adjacency& adj, std::uint32_t t,
                      const WeightColumn* weights, const Prune& prune, std::size_t budget,
                      bool& found) {
  std::size_t work = 0;
  found = false;
  InterruptEvery interrupt(1024);
  while (const auto e = st.pop()) {
    interrupt.step();
    const std::uint32_t v = e->node;
    const double d = e->dist;
    if (v == t) {
      found = true;
      return Outcome::Done;
    }
    if (work >= budget) return Outcome::OverBudget;
    st.settled.set(v);
    adj.for_each(v, [&](std::uint32_t w, std::uint32_t row) {
      ++work;
      const double nd = d + weight_of(weights, row);
      if (!prune.keeps(nd, w)) return;
      if (!st.reached.test(w) || nd < st.dist[w] - kTolerance) {
        st.reached.set(w);
        st.dist[w] = nd;
        st.pred[w] = v;
        st.push(nd, w);
      } else if (std::fabs(nd - st.dist[w]) < kTolerance && st.pred[w] != kNone &&
                 v < st.pred[w] && !st.settled.test(w)) {
        st.pred[w] = v;
      }
    });
  }
  return Outcome::Done;
}

// The reference's distance phase of all paths (no stop at the target); the predecessor
// kept is the node that set each distance last, which only a node at +inf reads.
Outcome distance_search(SparseState& st, const Adjacency& adj, const WeightColumn* weights,
                        const Prune& prune, std::size_t budget) {
  std::size_t work = 0;
  InterruptEvery interrupt(1024);
  while (const auto e = st.pop()) {
    interrupt.step();
    if (work >= budget) return Outcome::OverBudget;
    st.settled.set(e->node);
    adj.for_each(e->node, [&](std::uint32_t w, std::uint32_t row) {
      ++work;
      const double nd = e->dist + weight_of(weights, row);
      if (!prune.keeps(nd, w)) return;
      if (!st.reached.test(w) || nd < st.dist[w] - kTolerance) {
        st.reached.set(w);
        st.dist[w] = nd;
        st.pred[w] = e->node;
        st.push(nd, w);
      }
    });
  }
  return Outcome::Done;
}

std::vector<std::uint32_t> path_back(const SparseState& st, std::uint32_t s, std::uint32_t t) {
  std::vector<std::uint32_t> path{t};
  while (path.back() != s && st.pred[path.back()] != kNone) path.push_back(st.pred[path.back()]);
  std::reverse(path.begin(), path.end());
  return path;
}

// The bounds of a pair search; unit weights take the breadth-first one.
TargetBounds pair_bounds(const Adjacency& forward, const BackwardAdjacency& backward,
                         std::uint32_t s, std::uint32_t t, const WeightColumn* weights) {
  const PairAdjacency pair{forward, backward()};
  return weights == nullptr ? bidirectional_bfs(pair, s, t, std::nullopt)
                            : bidirectional_dijkstra(pair, s, t, weights);
}

// The reference's predecessor lists: every reached node i, ascending, joins the list of
// each neighbour w with |dist(i) + weight - dist(w)| < 1e-10, once, or, for w at +inf,
// when i is the node whose relaxation reached w (the top comment). Over a pruned
// search the reached nodes are the kept ones; the lists the enumeration reads (those
// of nodes that reach the target along predecessors) are the same (top comment).
class Predecessors {
 public:
  Predecessors(const SparseState& st, const Adjacency& forward, const WeightColumn* weights,
               std::uint32_t n)
      : slot_(new std::uint32_t[n]), has_(n) {
    st.reached.for_each([&](std::uint32_t i) {
      forward.for_each(i, [&](std::uint32_t w, std::uint32_t row) {
        if (!st.reached.test(w)) return;
        const double wt = weight_of(weights, row);
        if (std::isinf(st.dist[w]) ? st.pred[w] != i
                                   : !(std::fabs(st.dist[i] + wt - st.dist[w]) < kTolerance)) {
          return;
        }
        if (has_.insert(w)) {
          slot_[w] = static_cast<std::uint32_t>(lists_.size());
          lists_.emplace_back();
        }
        std::vector<std::uint32_t>& ps = lists_[slot_[w]];
        if (ps.empty() || ps.back() != i) {
          ps.push_back(i);
          ++entries_;
        }
      });
    });
  }
  std::span<const std::uint32_t> of(std::uint32_t w) const {
    if (!has_.test(w)) return {};
    return lists_[slot_[w]];
  }
  // Some node has two predecessors or more: more than one path may lead back.
  bool branches() const { return entries_ > lists_.size(); }

 private:
  std::unique_ptr<std::uint32_t[]> slot_;
  DenseBits has_;
  std::vector<std::vector<std::uint32_t>> lists_;
  std::size_t entries_ = 0;
};

// A depth-first walk back from t along the predecessor lists (explicit stack) that
// never goes on from s: `enter(p, v)` is asked before the walk steps from v to its
// predecessor p (for t, v is kNone) and says whether it does; `leave(p, v)` runs once
// the walk is done with p's list and is back at v.
template <class Enter, class Leave>
void walk_back(const Predecessors& preds, std::uint32_t s, std::uint32_t t, Enter&& enter,
               Leave&& leave) {
  struct Frame {
    std::uint32_t node;
    std::size_t next;
  };
  if (!enter(t, kNone)) return;
  std::vector<Frame> frames{{t, 0}};
  InterruptEvery interrupt(1024);
  while (!frames.empty()) {
    interrupt.step();
    Frame& f = frames.back();
    const auto ps = preds.of(f.node);
    if (f.node != s && f.next < ps.size()) {
      const std::uint32_t p = ps[f.next++];
      if (enter(p, f.node)) frames.push_back({p, 0});
      continue;
    }
    const std::uint32_t done = f.node;
    frames.pop_back();
    leave(done, frames.empty() ? kNone : frames.back().node);
  }
}

// The number of paths `enumerate` lists (those from t back to s along predecessor
// lists): each node's count is the sum of its predecessors', added as the walk comes
// back from each of them (or passes one already counted). The lists hold no cycle
// when every weight used is at least 1e-10 (always so without a weight column); a
// cycle of zero-weight ties leaves the count unknown (nullopt), and the enumeration,
// which never repeats a node on a path, runs as it is. A count past the size type
// cannot be listed: InvalidConfig, before anything is enumerated.
std::optional<std::size_t> path_count(const Predecessors& preds, std::uint32_t n,
                                      std::uint32_t s, std::uint32_t t) {
  std::unique_ptr<std::size_t[]> count(new std::size_t[n]);
  DenseBits open(n), done(n);
  bool cycle = false;
  bool too_many = false;
  auto add_to = [&](std::uint32_t v, std::uint32_t p) {
    if (v != kNone) too_many = __builtin_add_overflow(count[v], count[p], &count[v]) || too_many;
  };
  walk_back(
      preds, s, t,
      [&](std::uint32_t p, std::uint32_t v) {
        if (done.test(p)) {
          add_to(v, p);
          return false;
        }
        if (!open.insert(p)) {
          cycle = true;
          return false;
        }
        count[p] = p == s ? 1 : 0;
        return true;
      },
      [&](std::uint32_t p, std::uint32_t v) {
        open.reset(p);
        done.set(p);
        add_to(v, p);
      });
  if (cycle) return std::nullopt;
  if (too_many) {
    throw GFError::invalid_config(
        fmt::format("all_shortest_paths path count too large: more than {} shortest paths",
                    std::numeric_limits<std::size_t>::max()));
  }
  return count[t];
}

// The reference's enumeration (no node twice on one partial path). Where paths can
// branch, the list of paths is sized by their count first, so a count that cannot fit
// fails at once (AllocationFailure) instead of after memory has filled up.
std::vector<std::vector<std::uint32_t>> enumerate(const Predecessors& preds, std::uint32_t n,
                                                  std::uint32_t s, std::uint32_t t) {
  std::vector<std::vector<std::uint32_t>> paths;
  if (const auto count = preds.branches() ? path_count(preds, n, s, t) : std::nullopt) {
    ensure_vector_room<std::vector<std::uint32_t>>(*count, "all_shortest_paths path count",
                                                   "shortest paths");
    paths.reserve(*count);
  }
  DenseBits on_path(n);
  std::vector<std::uint32_t> partial;
  walk_back(
      preds, s, t,
      [&](std::uint32_t p, std::uint32_t) {
        if (!on_path.insert(p)) return false;
        partial.push_back(p);
        return true;
      },
      [&](std::uint32_t p, std::uint32_t) {
        if (p == s) paths.emplace_back(partial.rbegin(), partial.rend());
        on_path.reset(p);
        partial.pop_back();
      });
  return paths;
}

// The level-wise search's path read off a bidirectional meeting (top comment): the
// forward side knows the exact level of every node within its depth F; the shortest-
// path nodes beyond F are the target-side nodes at D - k from the target that have an
// in-neighbour on level k - 1, found level by level; then each node's predecessor is
// its smallest in-neighbour on the level before.
std::optional<std::vector<std::uint32_t>> path_from_meeting(BfsMeeting m, const Adjacency& reverse,
                                                            std::uint32_t s, std::uint32_t t) {
  if (m.distance == 0xFFFFFFFFu) return std::nullopt;
  BfsSide& f = m.forward;
  const BfsSide& b = m.backward;
  const std::uint32_t d = m.distance;
  std::vector<std::size_t> level_begin{0};  // b.order is in level order
  for (std::size_t i = 1; i < b.order.size(); ++i) {
    if (b.level[b.order[i]] != b.level[b.order[i - 1]]) level_begin.push_back(i);
  }
  level_begin.push_back(b.order.size());
  std::vector<std::uint32_t> found;
  for (std::uint32_t k = f.depth + 1; k <= d; ++k) {
    const std::uint32_t from_t = d - k;
    if (from_t + 1 >= level_begin.size()) internal_error("shortest-path levels lie on the target side");
    found.clear();
    for (std::size_t i = level_begin[from_t]; i < level_begin[from_t + 1]; ++i) {
      const std::uint32_t x = b.order[i];
      if (f.reached.test(x)) continue;
      bool on_level = false;
      reverse.for_each(x, [&](std::uint32_t v, std::uint32_t) {
        on_level = on_level || (f.reached.test(v) && f.level[v] + 1 == k);
      });
      if (on_level) found.push_back(x);
    }
    for (const std::uint32_t x : found) {
      f.reached.set(x);
      f.level[x] = k;
    }
  }
  std::vector<std::uint32_t> path{t};
  while (path.back() != s) {
    const std::uint32_t w = path.back();
    std::uint32_t best = kNone;
    reverse.for_each(w, [&](std::uint32_t v, std::uint32_t) {
      if (v < best && f.reached.test(v) && f.level[v] + 1 == f.level[w]) best = v;
    });
    if (best == kNone) internal_error("a shortest-path node has a predecessor on the level before");
    path.push_back(best);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

// The order of the weighted searches (top comment): from the source alone within the
// budget; past it, the full search when some admitted weight is bad; otherwise the
// pruned search. `run(state, prune, budget)` searches, `finish(state)` answers; a
// target found unreachable from both ends answers Result{}.
template <class Result, class Run, class Finish>
Result in_phases(const Adjacency& forward, const BackwardAdjacency& backward, std::uint32_t s,
                 std::uint32_t t, const WeightColumn* weights, std::optional<std::size_t> budget,
                 bool with_pred, Run run, Finish finish) {
  const std::uint32_t n = node_span(forward);
  constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  {
    SparseState st(n, s, with_pred);
    if (run(st, Prune(), budget.value_or(one_sided_budget(forward))) == Outcome::Done) {
      return finish(st);
    }
  }
  if (weights != nullptr && !weights_usable(*weights, forward.filter)) {
    SparseState st(n, s, with_pred);  // meets the same bad row first
    run(st, Prune(), kAll);
    return finish(st);
  }
  const TargetBounds bounds = pair_bounds(forward, backward, s, t, weights);
  if (!bounds.reached) return Result{};
  SparseState st(n, s, with_pred);
  run(st, Prune(bounds, n, entry_count(forward)), kAll);
  return finish(st);
}

}  // namespace

std::optional<std::vector<std::uint32_t>> bfs_single(const Adjacency& forward,
                                                     const BackwardAdjacency& backward,
                                                     std::uint32_t s, std::uint32_t t,
                                                     std::optional<std::size_t> budget) {
  ScratchScope scratch;
  const std::uint32_t n = node_span(forward);
  if (s >= n || t >= n) return std::nullopt;
  // The reference's level-wise search, given up (for the search from both ends) once
  // the budget is spent.
  const auto pred = scratch_array<std::uint32_t>(ScratchSlot::SearchPred, n);
  const std::size_t most = budget.value_or(one_sided_budget(forward));
  DenseBits visited(n), discovered(n);
  pred[s] = kNone;
  visited.set(s);
  std::vector<std::uint32_t> frontier{s};
  std::size_t work = 0;
  bool found = false;
  InterruptEvery interrupt(1024);
  while (!frontier.empty() && !found) {
    for (const std::uint32_t v : frontier) {
      interrupt.step();
      if (work >= most) {
        const Adjacency reverse = backward();
        return path_from_meeting(bfs_meeting(PairAdjacency{forward, reverse}, s, t, std::nullopt),
                                 reverse, s, t);
      }
      forward.for_each(v, [&](std::uint32_t w, std::uint32_t) {
        ++work;
        if (!visited.insert(w)) return;
        discovered.set(w);
        pred[w] = v;
        found = found || w == t;
      });
      if (found) break;
    }
    // The next level, in ascending index order.
    frontier.clear();
    discovered.for_each([&](std::uint32_t w) { frontier.push_back(w); });
    std::fill(discovered.words().begin(), discovered.words().end(), 0);
  }
  if (!found) return std::nullopt;
  std::vector<std::uint32_t> path{t};
  while (path.back() != s) path.push_back(pred[path.back()]);
  std::reverse(path.begin(), path.end());
  return path;
}

std::optional<std::vector<std::uint32_t>> dijkstra_single(const Adjacency& forward,
                                                          const BackwardAdjacency& backward,
                                                          std::uint32_t s, std::uint32_t t,
                                                          const WeightColumn* weights,
                                                          std::optional<std::size_t> budget) {
  ScratchScope scratch;
  if (s >= node_span(forward) || t >= node_span(forward)) return std::nullopt;
  bool found = false;
  return in_phases<std::optional<std::vector<std::uint32_t>>>(
      forward, backward, s, t, weights, budget, true,
      [&](SparseState& st, const Prune& prune, std::size_t most) {
        return single_search(st, forward, t, weights, prune, most, found);
      },
      [&](const SparseState& st) -> std::optional<std::vector<std::uint32_t>> {
        if (!found) return std::nullopt;
        return path_back(st, s, t);
      });
}

std::vector<std::vector<std::uint32_t>> dijkstra_all(const Adjacency& forward,
                                                     const BackwardAdjacency& backward,
                                                     std::uint32_t s, std::uint32_t t,
                                                     const WeightColumn* weights,
                                                     std::optional<std::size_t> budget) {
  ScratchScope scratch;
  const std::uint32_t n = node_span(forward);
  if (s >= n || t >= n) return {};
  return in_phases<std::vector<std::vector<std::uint32_t>>>(
      forward, backward, s, t, weights, budget, true,
      [&](SparseState& st, const Prune& prune, std::size_t most) {
        return distance_search(st, forward, weights, prune, most);
      },
      [&](const SparseState& st) -> std::vector<std::vector<std::uint32_t>> {
        if (!st.reached.test(t)) return {};
        return enumerate(Predecessors(st, forward, weights, n), n, s, t);
      });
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
  algo::BackwardAdjacency backward;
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
  const algo::EdgeFilter* filter = search.filter ? &*search.filter : nullptr;
  search.adjacency = algo::directed_adjacency(graph.edges(), config.direction, filter);
  const EdgeFrame* edges = &graph.edges();
  const Direction back = algo::reversed(config.direction);
  search.backward = [edges, back, filter] { return algo::directed_adjacency(*edges, back, filter); };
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
      search.weights ? algo::dijkstra_single(search.adjacency, search.backward, search.s,
                                             search.t, &*search.weights)
                     : algo::bfs_single(search.adjacency, search.backward, search.s, search.t);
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
  const auto paths = algo::dijkstra_all(search.adjacency, search.backward, search.s, search.t,
                                        search.weights ? &*search.weights : nullptr);
  out.reserve(paths.size());
  for (const auto& path : paths) out.push_back(to_ids(graph, path));
  return out;
}

}  // namespace vormid
