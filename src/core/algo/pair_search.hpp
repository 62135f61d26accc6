// Searches from both ends of a node pair: the exact distance between the two, and
// lower bounds of every node's distance to the target, for the pruned single-pair
// searches (shortest_path.cc) and for reachability (centrality.cc).
//
// Reachability is kept apart from distance: a path total may overflow to +inf and still
// be a distance, so `TargetBounds::reached` says whether the sides met. With finite
// totals every test is the one it was, and ordinary weights give the same bounds.
//
// The searches keep their per-node state sparse (values written only where a node is
// reached, bit sets for membership), so a search that touches few nodes of a large
// graph costs what it touches plus n / 8 bytes of zeroed bits per set. Both searches
// look for an interruption every 1024 queue entries or frontier nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "core/algo/adjacency.hpp"
#include "core/algo/scratch.hpp"
#include "core/algo/weights.hpp"
#include "core/util/dense_bits.hpp"

namespace vormid::algo {

// The adjacency a pair search walks and its reverse: the entries by which a node is
// reached in the forward one. Out and In swap; Both and None are their own reverse.
struct PairAdjacency {
  Adjacency forward;
  Adjacency backward;

  // Nodes 0 .. node_span() - 1 may appear in either adjacency.
  std::uint32_t node_span() const;
};

Direction reversed(Direction d);

// The reverse of a search's adjacency, asked for only when a search needs it (building
// the incoming index of a large graph costs more than a short search).
using BackwardAdjacency = std::function<Adjacency()>;

// Relaxations a single-pair search takes from the source alone before it turns to a
// search from both ends: a search that ends sooner needs no incoming index.
std::size_t one_sided_budget(const Adjacency& forward);

// What a search from the target learned, besides the distance from the source.
class TargetBounds {
 public:
  static constexpr double kInf = std::numeric_limits<double>::infinity();

  TargetBounds() = default;
  // Bounds for nodes below n, kept in a scratch array of the calling thread that the
  // bounds hold (scratch.hpp): move-only, valid as long as they live, whatever other
  // searches run meanwhile; destroyed on the thread that made them.
  explicit TargetBounds(std::uint32_t n);

  // Whether the target is reachable from the source (within the hop limit, for the
  // breadth-first search).
  bool reached = false;
  // Shortest distance source -> target as the search computed it when reached; +inf
  // is then a distance too (a total that overflowed), never a sign of "unreachable".
  double distance = kInf;

  // A lower bound of the distance from v to the target: the distance itself where the
  // backward search settled v, else the smallest distance it left unsettled (infinite
  // when it exhausted every node that reaches the target).
  double lower(std::uint32_t v) const { return known_.test(v) ? dist_[v] : radius_; }

 private:
  friend class BoundsBuilder;
  DenseBits known_;
  ScratchLease<double> dist_;
  double radius_ = kInf;
};

// Bidirectional Dijkstra with plain floating-point comparisons, each step taken on the
// side with the smaller queue, stopping once the sides have met and the two queue tops
// add up to at least the best meeting found (the meeting may lie at +inf, and so may
// the sum of the tops: no path left is then any shorter). `weights` null means unit
// weights; otherwise every row the adjacency admits must hold a usable weight
// (raw() >= 0), which the caller checks.
TargetBounds bidirectional_dijkstra(const PairAdjacency& adj, std::uint32_t s, std::uint32_t t,
                                    const WeightColumn* weights);

// One side of a bidirectional breadth-first search: every node within `depth` hops of
// its end is reached, with its exact level; `order` lists the reached nodes level by
// level. The level array is a scratch array of the calling thread that the side holds
// (scratch.hpp): move-only, like TargetBounds.
struct BfsSide {
  ScratchLease<std::uint32_t> level;
  DenseBits reached;
  std::vector<std::uint32_t> order;
  std::size_t frontier_begin = 0;  // order[frontier_begin..] is the last level
  std::uint32_t depth = 0;
  bool exhausted() const { return frontier_begin == order.size(); }
};

struct BfsMeeting {
  BfsSide forward, backward;
  std::uint32_t distance = 0xFFFFFFFFu;  // hops s -> t; 0xFFFFFFFF: none (within the limit)
};

// Bidirectional breadth-first search (hop counts), each level taken on the side with
// the smaller frontier, ending with the first level that meets the other side; with
// `limit`, it gives up once no path of at most `limit` edges is left to find.
BfsMeeting bfs_meeting(const PairAdjacency& adj, std::uint32_t s, std::uint32_t t,
                       std::optional<std::size_t> limit);

// bfs_meeting's distance and its target side as bounds.
TargetBounds bidirectional_bfs(const PairAdjacency& adj, std::uint32_t s, std::uint32_t t,
                               std::optional<std::size_t> limit);

// Whether every row `filter` admits (every row when null) holds a usable weight.
// Runs on the worker pool.
bool weights_usable(const WeightColumn& weights, const EdgeFilter* filter);

}  // namespace vormid::algo
