// The reference kernels (reference.hpp), each written as its algorithm reads, with
// the same handling of huge weights as the fast kernels: overflowed PageRank sums
// rescaled, +inf path totals as reached distances, wide path counts past the limit.
// For ordinary weights every one of those steps is a no-op.
#include "core/algo/reference.hpp"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <bit>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <numeric>
#include <queue>
#include <type_traits>
#include <utility>
#include <variant>

#include <arrow/api.h>

#include "core/algo/community.hpp"
#include "core/algo/min_queue.hpp"
#include "core/algo/partition_placement.hpp"
#include "core/algo/wide_count.hpp"
#include "core/error.hpp"
#include "core/frame/batch.hpp"
#include "core/query/expr.hpp"
#include "core/util/pool.hpp"

namespace vormid::algo::reference {
namespace {

using IdSet = HashSet<std::string_view>;

IdSet new_id_set() { return new_with_own_keys<IdSet>(); }

// The ends a row reaches from the set S: `_dst` when `_src` is in S (Out, Both, None),
// `_src` when `_dst` is in S (In, Both, None), in that order.
template <class F>
void frontier_test(std::string_view src, std::string_view dst, const IdSet& s, Direction dir,
                   F&& reached) {
  // With Both or None a row whose two ends are both in S calls `reached` twice, first with `_dst`
  // and then with `_src`. A self-loop on a member of S reports that same id twice.
  if (dir != Direction::In && s.contains(src)) reached(dst);
  if (dir != Direction::Out && s.contains(dst)) reached(src);
}

// The `_src`, `_dst` and `_type` columns when `_src` and `_dst` are Utf8 arrays; `_type`
// is null when it is missing or not Utf8.
struct ScanColumns {
  const arrow::StringArray* src = nullptr;
  const arrow::StringArray* dst = nullptr;
  const arrow::StringArray* type = nullptr;
  // `type` may still be null here. The scans then run, but type_passes rejects every row unless
  // the spec is Any.
  bool usable() const { return src != nullptr && dst != nullptr; }
};

ScanColumns scan_columns(const EdgeFrame& edges) {
  auto text = [&](std::string_view name) -> const arrow::StringArray* {
    const auto col = edges.column(name);
    // Any type id other than STRING yields null, so the static_cast below only ever sees a
    // StringArray.
    if (!col || col->type_id() != arrow::Type::STRING) return nullptr;
    return static_cast<const arrow::StringArray*>(col.get());
  };
  return {text(kSrcCol), text(kDstCol), text(kTypeCol)};
}

bool type_passes(const ScanColumns& cols, std::int64_t row, const EdgeTypeSpec& spec) {
  // Any passes every row even when `_type` is missing. Any other spec needs a Utf8 `_type` column,
  // or every row fails.
  if (std::holds_alternative<EdgeTypeSpec::Any>(spec.node)) return true;
  return cols.type != nullptr && spec.matches(cols.type->GetView(row));
}

std::shared_ptr<arrow::BooleanArray> row_mask(const HashSet<std::uint32_t>& rows, std::size_t n) {
  // The array is value-initialised to false, and every index in `rows` must be below n. Example:
  // rows {0, 2} with n = 4 give the mask true, false, true, false.
  auto flags = std::make_unique<bool[]>(n);
  for (const std::uint32_t r : rows) flags[r] = true;
  return bool_vec_to_boolean_array(std::span<const bool>(flags.get(), n));
}

// This is the one tolerance both Dijkstra kernels use, for strict improvement (below the distance
// minus it) and for ties (within it).
constexpr double kPathTolerance = 1e-10;

double path_weight(const WeightColumn* weights, std::uint32_t row) {
  // A null column means every edge weighs 1. Otherwise the checked read runs, so a bad weight
  // surfaces at the edge that first uses it.
  return weights == nullptr ? 1.0 : weights->checked(row);
}

}  // namespace

std::vector<double> pagerank(std::uint32_t n, std::span<const std::uint32_t> src_row,
                             std::span<const std::uint32_t> dst_row,
                             std::span<const double> edge_weight, double d,
                             std::size_t max_iter, double epsilon) {
  // Each source row's summed outgoing weight; a row left at 0 is dangling and its rank is spread
  // over all rows.
  std::vector<double> out_weight(n, 0.0);
  auto each_edge = [&](auto&& f) {
    for (std::size_t k = 0; k < src_row.size(); ++k) {
      // Edges with an endpoint outside the node rows take part in no sum: not in out-weights,
      // in-lists or divisors.
      if (src_row[k] == kNone || dst_row[k] == kNone) continue;
      f(k, edge_weight.empty() ? 1.0 : edge_weight[k]);
    }
  };
  each_edge([&](std::size_t k, double w) { out_weight[src_row[k]] += w; });
  // A row whose out-weight overflowed sums, and passes on, its weights over its largest.
  const std::vector<double> divisor = rescale_overflowed_sums(out_weight, [&](auto&& add) {
    each_edge([&](std::size_t k, double w) { add(src_row[k], w); });
  });
  // In-lists are filled in edge row order, so each target's sum below adds its sources left to
  // right in that order.
  std::vector<std::vector<std::pair<std::uint32_t, double>>> in(n);
  each_edge([&](std::size_t k, double w) {
    in[dst_row[k]].emplace_back(src_row[k], divisor.empty() ? w : w / divisor[src_row[k]]);
  });
  const double nf = n;
  std::vector<double> r(n, 1.0 / nf);
  std::size_t iterations = 0;
  while (true) {
    double dangling = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
      // Dangling mass is collected from the current ranks before any target is updated, so every
      // target in this iteration sees the same value.
      if (out_weight[i] == 0.0) dangling += r[i];
    }
    // Teleport plus the dangling mass, each spread evenly. Example: n = 4, d = 0.85 and dangling
    // 0.25 give 0.15/4 + 0.2125/4 = 0.090625 for every row before in-edges are added.
    const double base = (1.0 - d) / nf + (d * dangling) / nf;
    std::vector<double> next(n, base);
    for (std::uint32_t j = 0; j < n; ++j) {
      for (const auto& [i, w] : in[j]) {
        // A source passes d * r[i] on in proportion to the edge's share of its out-weight.
        // Example: out-weight 3, edge weight 1, r[i] = 0.3 and d = 0.85 add 0.085.
        if (out_weight[i] > 0.0) next[j] += (w * (d * r[i])) / out_weight[i];
      }
    }
    double change = 0.0;
    // The L1 distance between successive rank vectors is what is tested against epsilon.
    for (std::uint32_t i = 0; i < n; ++i) change += std::fabs(next[i] - r[i]);
    ++iterations;
    r = std::move(next);
    // At least one iteration always runs. Because `iterations` is incremented before the test, a
    // max_iter of 0 never matches and only epsilon ends the loop.
    if (change < epsilon || iterations == max_iter) break;
  }
  return r;
}

std::vector<std::uint32_t> components(std::span<const std::uint32_t> local_of_row,
                                      std::span<const std::uint32_t> row_of_local,
                                      const CsrView& out, const CsrView& in) {
  const std::size_t n = local_of_row.size();
  // Indexed by node row. kNone marks a row not yet assigned; every row ends with an id.
  std::vector<std::uint32_t> comp(n, kNone);
  std::uint32_t next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Seeds are taken in row order, so component ids run 0, 1, … in the order of each component's
    // smallest row.
    if (comp[i] != kNone) continue;
    comp[i] = next;
    std::deque<std::size_t> queue{i};
    while (!queue.empty()) {
      const std::size_t r = queue.front();
      queue.pop_front();
      const std::uint32_t u = local_of_row[r];
      // A row with no local index has no neighbours and stays a component of its own.
      if (u == kNone) continue;
      // Following both out- and in-neighbours makes these weakly connected components.
      for (const CsrView* index : {&out, &in}) {
        for (std::uint32_t v : index->neighbors_of(u)) {
          const std::uint32_t s = row_of_local[v];
          // A local index with no row is skipped, and so is a row already assigned, so each row is
          // queued at most once.
          if (s == kNone || comp[s] != kNone) continue;
          comp[s] = next;
          queue.push_back(s);
        }
      }
    }
    ++next;
  }
  return comp;
}

std::vector<double> betweenness(const CsrView& out, std::span<const double> entry_weight) {
  const std::uint32_t n = out.node_count();
  const bool weighted = !entry_weight.empty();
  constexpr double eps = 1e-10;
  // One source's contributions, counting paths in Count; nothing when a double count
  // passes kCountLimit, and the source then runs again in WideCount.
  auto source = [&]<class Count>(std::uint32_t s) -> std::optional<std::vector<double>> {
    std::vector<double> bc(n, 0.0), delta(n, 0.0);
    std::vector<Count> sigma(n);
    std::vector<std::vector<std::uint32_t>> preds(n);
    std::vector<std::uint32_t> stack;
    sigma[s] = Count(1.0);
    if (!weighted) {
      // -1 marks an unreached node. The queue visits nodes level by level, so `stack` ends in
      // nondecreasing distance.
      std::vector<std::int32_t> dist(n, -1);
      dist[s] = 0;
      std::deque<std::uint32_t> queue{s};
      while (!queue.empty()) {
        const std::uint32_t v = queue.front();
        queue.pop_front();
        stack.push_back(v);
        for (std::uint32_t w : out.neighbors_of(v)) {
          if (dist[w] == -1) {
            queue.push_back(w);
            dist[w] = dist[v] + 1;
          }
          // This holds both for a node just discovered and for one discovered earlier from another
          // node of v's level, so every shortest-path predecessor adds its count.
          if (dist[w] == dist[v] + 1) {
            sigma[w] += sigma[v];
            preds[w].push_back(v);
          }
        }
      }
    } else {
      // A total that overflows to +inf is a distance too: reached marks who has one.
      std::vector<double> dist(n, std::numeric_limits<double>::infinity());
      std::vector<bool> reached(n, false);
      dist[s] = 0.0;
      reached[s] = true;
      using Entry = std::pair<double, std::uint32_t>;
      std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
      queue.push({0.0, s});
      while (!queue.empty()) {
        const auto [d, v] = queue.top();
        queue.pop();
        // A stale queue entry, left behind by a later strict improvement, is skipped, so each node
        // is pushed onto `stack` once.
        if (d > dist[v] + eps) continue;
        stack.push_back(v);
        for (std::uint32_t p = out.begin(v); p < out.end(v); ++p) {
          const std::uint32_t w = out.neighbors[p];
          const double nd = d + entry_weight[p];
          // The reached mark, not a finite test, decides the first arrival, so a node whose only
          // total is +inf still gets a distance, count and predecessor.
          if (!reached[w] || nd < dist[w] - eps) {
            reached[w] = true;
            dist[w] = nd;
            sigma[w] = sigma[v];
            preds[w] = {v};
            queue.push({nd, w});
          } else if (std::fabs(nd - dist[w]) < eps) {
            sigma[w] += sigma[v];
            preds[w].push_back(v);
          }
        }
      }
    }
    // Only the double pass checks the limit. Returning nothing makes the caller rerun this source
    // with WideCount, which has no such check.
    if constexpr (std::is_same_v<Count, double>) {
      for (const double c : sigma) {
        if (c > kCountLimit) return std::nullopt;
      }
    }
    // Popping in reverse settling order finishes each w's delta before it is handed to w's
    // predecessors.
    while (!stack.empty()) {
      const std::uint32_t w = stack.back();
      stack.pop_back();
      if (!is_zero(sigma[w])) {
        for (std::uint32_t v : preds[w]) {
          // Brandes' dependency step. Example: sigma[v] = 1, sigma[w] = 2 and delta[w] = 0 add 0.5
          // to delta[v].
          delta[v] = delta[v] + to_double(sigma[v] / sigma[w]) * (delta[w] + 1.0);
        }
      }
      // The source takes no credit for its own paths.
      if (w != s) bc[w] += delta[w];
    }
    return bc;
  };
  std::vector<std::vector<double>> per_source;
  // One vector per source is kept to the end and summed afterwards in source order. Directed
  // counts are not halved.
  for (std::uint32_t s = 0; s < n; ++s) {
    auto bc = source.template operator()<double>(s);
    if (!bc) bc = source.template operator()<WideCount>(s);
    per_source.push_back(std::move(*bc));
  }
  std::vector<double> totals(n, 0.0);
  for (const auto& bc : per_source) {
    for (std::uint32_t w = 0; w < n; ++w) totals[w] += bc[w];
  }
  return totals;
}

PartitionedGraph partition_by_masks(const GraphFrame& graph, std::size_t n_shards,
                                    PartitionStrategy strategy) {
  // The shard count is validated before any placement or allocation.
  check_shard_count(n_shards);
  const auto ids = node_id_column(graph);
  // One shard index per node row, in row order; each row's index must be below n_shards to address
  // the masks.
  const std::vector<std::size_t> shard = place_rows(graph.nodes(), *ids, n_shards, strategy);
  auto node_shard = map_ids(ids, shard);
  std::vector<std::vector<std::uint8_t>> node_masks(n_shards,
                                                    std::vector<std::uint8_t>(shard.size(), 0));
  // Each node row is set in exactly one shard's mask.
  for (std::size_t r = 0; r < shard.size(); ++r) node_masks[shard[r]][r] = 1;

  const auto [src, dst] = endpoint_columns(graph);
  const auto m = static_cast<std::size_t>(src->length());
  std::vector<std::vector<std::uint8_t>> edge_masks(n_shards, std::vector<std::uint8_t>(m, 0));
  auto boundary_mask = std::make_unique<bool[]>(m);
  for (std::size_t e = 0; e < m; ++e) {
    const auto s = node_shard->map.find(src->GetView(static_cast<std::int64_t>(e)));
    const auto d = node_shard->map.find(dst->GetView(static_cast<std::int64_t>(e)));
    // An edge stays inside a shard only when both endpoint ids are known nodes placed in the same
    // shard. A cross-shard edge, or one whose endpoint is not a node, goes to the boundary.
    if (s != node_shard->map.end() && d != node_shard->map.end() && s->second == d->second) {
      edge_masks[s->second][e] = 1;
    } else {
      boundary_mask[e] = true;
    }
  }
  std::vector<GraphFrame> shards;
  for (std::size_t s = 0; s < n_shards; ++s) {
    shards.push_back(
        checked_shard(graph.nodes().filter(frame::mask_from_flags(node_masks[s])),
                      graph.edges().filter(frame::mask_from_flags(edge_masks[s]))));
  }
  // The boundary keeps the original edge row order, and the masks cover every edge row, so each
  // edge lands in one shard or in the boundary.
  EdgeFrame boundary = graph.edges().filter(
      bool_vec_to_boolean_array(std::span<const bool>(boundary_mask.get(), m)));
  return PartitionedGraph(std::move(shards), std::move(boundary), std::move(node_shard));
}

std::pair<NodeFrame, EdgeFrame> distributed_expand_by_scan(const PartitionedGraph& graph,
                                                           std::span<const std::string> seed_ids,
                                                           const EdgeTypeSpec& edge_type,
                                                           std::uint32_t hops,
                                                           Direction direction) {
  const auto shards = graph.shards();
  const std::size_t k = shards.size();
  IdSet visited = new_id_set();
  // Seeds are marked visited whether or not they name a node, so no hop can reach them as new.
  for (const std::string& id : seed_ids) visited.insert(id);
  IdSet frontier = visited;
  // Row indices into each shard's own edge frame; `traversed_boundary` indexes the boundary frame.
  std::vector<HashSet<std::uint32_t>> traversed(k);
  HashSet<std::uint32_t> traversed_boundary;

  for (std::uint32_t hop = 0; hop < hops; ++hop) {
    IdSet next = new_id_set();
    for (std::size_t s = 0; s < k; ++s) {
      IdSet own = new_id_set();
      for (const std::string_view id : frontier) {
        // Only the frontier ids this shard owns are scanned here. An id with no shard compares
        // unequal to every s and is expanded across the boundary only.
        const auto at = graph.shard_of(id);
        if (at && *at >= k) internal_error("node shard not below the shard count");
        if (at == s) own.insert(id);
      }
      const EdgeFrame& edges = shards[s].edges();
      const ScanColumns cols = scan_columns(edges);
      if (own.empty() || !cols.usable()) continue;
      const auto m = static_cast<std::int64_t>(edges.num_rows());
      std::vector<std::string_view> collected;
      // The first scan only collects ends. `visited` is updated after the whole shard scan, and
      // `own` is fixed, so the order of rows in the shard does not matter.
      for (std::int64_t e = 0; e < m; ++e) {
        if (!type_passes(cols, e, edge_type)) continue;
        frontier_test(cols.src->GetView(e), cols.dst->GetView(e), own, direction,
                      [&](std::string_view end) { collected.push_back(end); });
      }
      for (const std::string_view end : collected) {
        if (visited.insert(end).second) next.insert(end);
      }
      // The second scan marks every row leaving an owned id, including rows whose end was already
      // visited.
      for (std::int64_t e = 0; e < m; ++e) {
        if (!type_passes(cols, e, edge_type)) continue;
        frontier_test(cols.src->GetView(e), cols.dst->GetView(e), own, direction,
                      [&](std::string_view) {
                        traversed[s].insert(static_cast<std::uint32_t>(e));
                      });
      }
    }
    std::vector<std::pair<std::string_view, std::uint32_t>> collected;
    const ScanColumns cols = scan_columns(graph.boundary());
    if (cols.usable()) {
      const auto m = static_cast<std::int64_t>(graph.boundary().num_rows());
      for (std::int64_t e = 0; e < m; ++e) {
        if (!type_passes(cols, e, edge_type)) continue;
        // The boundary is tested against the whole frontier after every shard has run. Only rows
        // reaching an end not yet visited are recorded, unlike the shard rows above.
        frontier_test(cols.src->GetView(e), cols.dst->GetView(e), frontier, direction,
                      [&](std::string_view end) {
                        if (!visited.contains(end)) {
                          collected.emplace_back(end, static_cast<std::uint32_t>(e));
                        }
                      });
      }
    }
    for (const auto& [end, row] : collected) {
      // The row is recorded even when another boundary row of this hop already claimed the same
      // end, so parallel boundary rows into a new node are all kept.
      traversed_boundary.insert(row);
      if (visited.insert(end).second) next.insert(end);
    }
    // A hop that finds nothing new ends the walk before `hops` is used up.
    if (next.empty()) break;
    frontier = std::move(next);
  }

  const std::vector<std::string_view> ids(visited.begin(), visited.end());
  std::vector<NodeFrame> node_parts;
  std::vector<EdgeFrame> edge_parts;
  for (std::size_t s = 0; s < k; ++s) {
    // Every shard is asked for all visited ids; each contributes the node rows it holds.
    node_parts.push_back(shards[s].subgraph(std::span<const std::string_view>(ids)).nodes());
    edge_parts.push_back(
        shards[s].edges().filter(row_mask(traversed[s], shards[s].edges().num_rows())));
  }
  // Boundary rows go last, after the shard edges in shard order.
  edge_parts.push_back(
      graph.boundary().filter(row_mask(traversed_boundary, graph.boundary().num_rows())));
  NodeFrame nodes = NodeFrame::concat(node_parts);
  EdgeFrame edges = EdgeFrame::concat(edge_parts);
  return {std::move(nodes), std::move(edges)};
}

std::optional<std::vector<std::uint32_t>> bfs_single(const Adjacency& adj, std::uint32_t s,
                                                     std::uint32_t t) {
  const std::uint32_t n = node_span(adj);
  // Out-of-range endpoints return nothing rather than touching the bitsets.
  if (s >= n || t >= n) return std::nullopt;
  // One bit per node. Example: n = 130 needs 3 words.
  const std::size_t words = (static_cast<std::size_t>(n) + 63) / 64;
  std::vector<std::uint64_t> visited(words, 0), discovered(words, 0);
  // Only entries of visited nodes are ever read, so the array starts uninitialised.
  std::unique_ptr<std::uint32_t[]> pred(new std::uint32_t[n]);
  pred[s] = kNone;
  // Marking s visited keeps it from being rediscovered and given a predecessor, so the walk back
  // below ends at s.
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
        // A node's predecessor is set only on first discovery, which happens from the earliest
        // frontier node in ascending order that reaches it.
        found = found || w == t;
      });
      // The search stops mid-level once t is seen, so t keeps the first predecessor found.
      if (found) break;
    }
    if (found) break;
    // The next level, in ascending index order.
    frontier.clear();
    // Scanning words low to high and bits low to high lists the next level ascending. Example:
    // bits 0 and 5 set in word 1 give 64, then 69.
    for (std::size_t i = 0; i < words; ++i) {
      for (std::uint64_t bits = discovered[i]; bits != 0; bits &= bits - 1) {
        frontier.push_back(static_cast<std::uint32_t>(i * 64 + std::countr_zero(bits)));
      }
      // Clearing `discovered` as it is read leaves it empty for the next level.
      discovered[i] = 0;
    }
  }
  // When s == t the path is just [s], since s is visited and the walk back stops at once.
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
  // One record per node, so a relaxation touches one cache line. A node is reached
  // once it has a distance, which may be +inf (a total that overflowed).
  struct NodeState {
    double dist = std::numeric_limits<double>::infinity();
    std::uint32_t pred = kNone;
    bool reached = false;
    bool settled = false;
  };
  std::vector<NodeState> state(n);
  MinQueue queue(n);
  state[s].dist = 0.0;
  state[s].reached = true;
  queue.push(0.0, s);
  while (true) {
    if (queue.empty()) return std::nullopt;
    const QueueEntry top = queue.pop();
    const std::uint32_t v = top.node;
    const double d = top.dist;
    // t is accepted on its first pop, before the stale check. The first pop carries its smallest
    // queued distance.
    if (v == t) break;
    if (d > state[v].dist + kPathTolerance) continue;
    // Settling freezes the predecessor, because ties below replace it only on unsettled nodes.
    state[v].settled = true;
    adj.for_each(v, [&](std::uint32_t w, std::uint32_t row) {
      const double nd = d + path_weight(weights, row);
      NodeState& sw = state[w];
      // A strict improvement (by more than the tolerance) or a first arrival sets distance and
      // predecessor and queues w again.
      if (!sw.reached || nd < sw.dist - kPathTolerance) {
        sw.reached = true;
        sw.dist = nd;
        sw.pred = v;
        queue.push(nd, w);
      } else if (std::fabs(nd - sw.dist) < kPathTolerance && sw.pred != kNone && v < sw.pred &&
                 !sw.settled) {
        sw.pred = v;
      }
    });
  }
  std::vector<std::uint32_t> path{t};
  // The kNone guard ends the walk at a node that has no predecessor.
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
  // `reached` tells reached nodes apart (a distance may be +inf); `first` is the node
  // whose relaxation set each distance last, the one predecessor of a node at +inf.
  std::vector<double> dist(n, std::numeric_limits<double>::infinity());
  std::vector<bool> reached(n, false);
  std::vector<std::uint32_t> first(n, kNone);
  MinQueue queue(n);
  dist[s] = 0.0;
  reached[s] = true;
  queue.push(0.0, s);
  while (!queue.empty()) {
    const QueueEntry top = queue.pop();
    const double d = top.dist;
    // Every non-stale entry is relaxed, with no settled flag, so the run continues until the queue
    // is empty.
    if (d > dist[top.node] + kPathTolerance) continue;
    adj.for_each(top.node, [&](std::uint32_t w, std::uint32_t row) {
      const double nd = d + path_weight(weights, row);
      // Only first arrivals and strict improvements count here; ties are gathered in the second
      // sweep.
      if (!reached[w] || nd < dist[w] - kPathTolerance) {
        reached[w] = true;
        dist[w] = nd;
        first[w] = top.node;
        queue.push(nd, w);
      }
    });
  }
  if (!reached[t]) return paths;

  std::vector<std::vector<std::uint32_t>> preds(n);
  // Sweeping nodes in ascending order makes every predecessor list ascending.
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!reached[i]) continue;
    adj.for_each(i, [&](std::uint32_t w, std::uint32_t row) {
      const double wt = path_weight(weights, row);
      // A node at +inf gets only the node that last set its distance, since +inf totals cannot be
      // compared. For a finite w, an i at +inf gives an infinite difference and is never taken.
      const bool on_path = std::isinf(dist[w]) ? first[w] == i
                                               : std::fabs(dist[i] + wt - dist[w]) < kPathTolerance;
      // Parallel edges from i to w arrive within the same call for i, so checking the last entry
      // drops the duplicates.
      if (on_path && (preds[w].empty() || preds[w].back() != i)) preds[w].push_back(i);
    });
  }

  struct Frame {
    std::uint32_t node;
    // Index into this frame's predecessor list, so backtracking resumes with the next larger
    // predecessor.
    std::size_t next;  // next predecessor to try
  };
  std::vector<std::uint8_t> on_path(n, 0);
  std::vector<std::uint32_t> partial{t};
  std::vector<Frame> frames{{t, 0}};
  on_path[t] = 1;
  while (!frames.empty()) {
    Frame& f = frames.back();
    const auto& ps = preds[f.node];
    // s ends a branch: its own predecessors are never followed, so each path starts exactly at s.
    if (f.node != s && f.next < ps.size()) {
      const std::uint32_t p = ps[f.next++];
      // A predecessor already on the partial path is skipped, which cuts cycles of zero weight
      // within tolerance.
      if (on_path[p]) continue;
      on_path[p] = 1;
      partial.push_back(p);
      frames.push_back({p, 0});
      continue;
    }
    // `partial` runs from t back to s, so reversing it puts the source first.
    if (f.node == s) paths.emplace_back(partial.rbegin(), partial.rend());
    // Unmarking on backtrack lets a node appear again in other paths.
    on_path[f.node] = 0;
    partial.pop_back();
    frames.pop_back();
  }
  return paths;
}

bool reachable_within(const CsrView& out, std::uint32_t s, std::uint32_t t,
                      std::optional<std::size_t> limit) {
  std::vector<bool> visited(out.node_count(), false);
  // An out-of-range s is left unmarked. Its neighbour list is still read below.
  if (s < visited.size()) visited[s] = true;
  std::vector<std::uint32_t> frontier{s}, next;
  std::size_t level = 0;
  while (!frontier.empty()) {
    next.clear();
    for (std::uint32_t v : frontier) {
      for (std::uint32_t w : out.neighbors_of(v)) {
        // t is checked when discovered, before the visited test, so s == t is reported only if
        // some edge leads back to s.
        if (w == t) return true;
        if (w < visited.size() && !visited[w]) {
          visited[w] = true;
          next.push_back(w);
        }
      }
    }
    ++level;
    // The count is taken after a level's neighbours are checked. Example: limit 1 checks only s's
    // neighbours. A limit of 0 never matches, because `level` is at least 1 here.
    if (limit && level == *limit) break;
    frontier.swap(next);
  }
  return false;
}

// ---- Louvain ----

namespace {

// The working graph of one level as the method reads: CSR lists sorted by neighbour,
// 64-bit float weights.
struct LouvainGraph {
  // Per-node start positions into `neighbors` and `weights`; node i's entries are [offsets[i],
  // offsets[i+1]).
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint32_t> neighbors;
  std::vector<double> weights;
  // Self-loop weight per node, kept outside the lists; the moving step reads only `degree` and the
  // lists.
  std::vector<double> self_loops;
  std::vector<double> degree;
  double total_weight = 0.0;
  std::uint32_t node_count() const { return static_cast<std::uint32_t>(degree.size()); }
};

// Gains within this margin count as equal, so rounding noise neither moves a node nor decides a
// choice.
constexpr double kGainTolerance = 1e-12;
// Adjacency entries ahead whose community is fetched early (the lookups are random).
constexpr std::uint64_t kPrefetch = 8;

// The first level as the fast method builds it (the same lists, in the same order),
// with its weights as 64-bit floats.
LouvainGraph louvain_first_level(std::uint32_t n, std::span<const std::uint32_t> src_row,
                                 std::span<const std::uint32_t> dst_row) {
  // The lists, order, self-loops, degrees and total come from WeightedGraph; only the link weights
  // are widened to double.
  WeightedGraph w = WeightedGraph::from_edges(n, src_row, dst_row);
  LouvainGraph g;
  g.offsets = std::move(w.offsets);
  for (const Link& l : w.links) {
    g.neighbors.push_back(l.node);
    g.weights.push_back(l.weight);
  }
  g.self_loops = std::move(w.self_loops);
  g.degree = std::move(w.degree);
  g.total_weight = w.total_weight;
  return g;
}

LouvainGraph louvain_compress(const LouvainGraph& from, std::span<const std::uint32_t> community,
                              std::uint32_t count) {
  const std::uint32_t n = from.node_count();
  LouvainGraph g;
  g.total_weight = from.total_weight;
  g.self_loops.assign(count, 0.0);
  g.degree.assign(count, 0.0);
  g.offsets.assign(static_cast<std::size_t>(count) + 1, 0);

  // Members of every community, ascending within it.
  std::vector<std::uint32_t> member_off(static_cast<std::size_t>(count) + 1, 0);
  // Counts are stored one slot up so the prefix sums below give each community's start. Example:
  // communities {1, 0, 1} with count 2 give offsets [0, 1, 3] and members [1, 0, 2].
  for (std::uint32_t i = 0; i < n; ++i) ++member_off[community[i] + 1];
  for (std::uint32_t c = 0; c < count; ++c) member_off[c + 1] += member_off[c];
  std::vector<std::uint32_t> members(n);
  {
    std::vector<std::uint32_t> cur(member_off.begin(), member_off.end() - 1);
    // Filling in ascending i keeps each community's members ascending.
    for (std::uint32_t i = 0; i < n; ++i) members[cur[community[i]]++] = i;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    g.self_loops[community[i]] += from.self_loops[i];
    g.degree[community[i]] += from.degree[i];
  }

  std::vector<double> acc(count, 0.0);
  std::vector<std::uint8_t> seen(count, 0);
  std::vector<std::uint32_t> touched;
  for (std::uint32_t c = 0; c < count; ++c) {
    for (std::uint32_t q = member_off[c]; q < member_off[c + 1]; ++q) {
      const std::uint32_t i = members[q];
      for (std::uint64_t p = from.offsets[i]; p < from.offsets[i + 1]; ++p) {
        const std::uint32_t j = from.neighbors[p];
        const std::uint32_t cj = community[j];
        if (cj == c) {
          // An internal link appears in both endpoints' lists, so it is added once, from the
          // smaller index. An entry with j == i adds nothing here.
          if (i < j) g.self_loops[c] += from.weights[p];
        } else {
          // `touched` records each neighbouring community the first time it is met, so the
          // per-community sums can be flushed and reset without clearing all of `acc`.
          if (!seen[cj]) {
            seen[cj] = 1;
            touched.push_back(cj);
          }
          acc[cj] += from.weights[p];
        }
      }
    }
    // Sorting makes the compressed lists sorted by neighbour, as the working graph requires.
    std::sort(touched.begin(), touched.end());
    for (std::uint32_t cj : touched) {
      g.neighbors.push_back(cj);
      g.weights.push_back(acc[cj]);
      acc[cj] = 0.0;
      seen[cj] = 0;
    }
    touched.clear();
    // Offsets are filled in community order, so community c's list is exactly what this iteration
    // appended.
    g.offsets[c + 1] = g.neighbors.size();
  }
  return g;
}

LocalMoving louvain_level(const LouvainGraph& g, std::uint64_t* shuffle_state,
                          double resolution) {
  const std::uint32_t n = g.node_count();
  LocalMoving out;
  std::vector<std::uint32_t>& community = out.community;
  community.resize(n);
  // Every node starts alone, so each community's total starts as that node's degree.
  std::iota(community.begin(), community.end(), 0u);
  std::vector<double> sigma_tot = g.degree;
  // The floor keeps 2m positive on a graph with no weight.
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
    visiting_order(order, shuffle_state);
    bool pass_moved = false, pass_improved = false;
    for (std::uint32_t v : order) {
      const double k = g.degree[v];
      // A node of degree 0 never moves.
      if (k == 0.0) continue;
      const std::uint32_t o = community[v];
      const std::uint64_t end = offsets[v + 1];
      for (std::uint64_t p = offsets[v]; p < end; ++p) {
        // Fetches the community of an entry kPrefetch ahead, to hide the random lookups.
        if (p + kPrefetch < end) __builtin_prefetch(&community[neighbors[p + kPrefetch]]);
        const std::uint32_t c = community[neighbors[p]];
        if (acc[c] < 0.0) {
          acc[c] = 0.0;
          touched.push_back(c);
        }
        acc[c] += weights[p];
      }
      // The own community is always a candidate, with link weight 0 when v has no link into it.
      if (acc[o] < 0.0) {
        acc[o] = 0.0;
        touched.push_back(o);
      }
      // v is taken out of its community before the gains are computed, so staying is scored like
      // any other move.
      sigma_tot[o] -= k;
      std::uint32_t best = o;
      double best_gain = 0.0, stay_gain = 0.0;
      for (std::uint32_t c : touched) {
        // Link weight minus expected weight. Example: acc = 1, k = 2, sigma_tot = 4, resolution =
        // 1 and 2m = 20 give 0.6.
        const double gain = acc[c] - (k * (resolution * sigma_tot[c])) / two_m;
        if (c == o) stay_gain = gain;
        // `best` starts at o with gain 0, not o's own gain. Within tolerance, a smaller community
        // id wins, so results do not depend on candidate order.
        if (gain > best_gain + kGainTolerance ||
            (std::fabs(gain - best_gain) <= kGainTolerance && c < best)) {
          best = c;
          best_gain = gain;
        }
        // The sentinel is restored for every candidate, leaving `acc` ready for the next node.
        acc[c] = -1.0;
      }
      touched.clear();
      if (best != o) {
        community[v] = best;
        pass_moved = true;
        // A move that only ties the stay gain sets `pass_moved` but not `pass_improved`.
        if (best_gain > stay_gain + kGainTolerance) pass_improved = true;
      }
      // v's degree is added back to whichever community it ended in.
      sigma_tot[community[v]] += k;
    }
    out.moved = out.moved || pass_moved;
    // A pass with only tie moves ends the level, which stops tie-driven moves from cycling.
    if (!pass_moved || !pass_improved) break;
  }
  // Communities are renumbered by first appearance over node indices.
  renumber_by_first_appearance(community, n);
  return out;
}

}  // namespace

std::vector<std::uint32_t> louvain(std::uint32_t n, std::span<const std::uint32_t> src_row,
                                   std::span<const std::uint32_t> dst_row,
                                   std::optional<std::uint64_t> seed, double resolution) {
  // louvain_levels drives the levels from the seed, calling the local-moving and compress steps
  // given here on each working graph.
  return louvain_levels(
      louvain_first_level(n, src_row, dst_row), seed,
      [&](const LouvainGraph& g, std::uint64_t* state) { return louvain_level(g, state, resolution); },
      [](const LouvainGraph& g, std::span<const std::uint32_t> community, std::uint32_t count) {
        return louvain_compress(g, community, count);
      });
}

}  // namespace vormid::algo::reference
