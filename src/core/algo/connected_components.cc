// Weakly connected components: concurrent union-find over the outgoing adjacency,
// then canonical numbering by lowest node row.
//
// Every edge u -> v is one union of u and v; since an undirected component is the
// closure of these unions, the outgoing adjacency alone suffices and the incoming
// index is never built. Unions run in parallel over source nodes with the
// lock-free scheme "link the larger root under the smaller one by compare-and-swap":
// parents only ever point to smaller indices, so the forest has no cycles and the
// final root of a set is its smallest local index, whatever order the unions ran in.
// Finds halve their path with plain relaxed stores: the stored value is always an
// ancestor, so a lost or late store only leaves a longer path.
//
// The unions go in two rounds, as in the sampling schemes of parallel connectivity:
// first every node's first edge; then every parent is pointed at its root, and the
// members of the most common root (in a graph with one large component, most nodes)
// are marked in a bitmap small enough to stay in cache. In the second round an edge
// between two marked nodes, or whose target already points at the source's root,
// joins nothing new and is passed over at the cost of a read. Every edge is still
// either united or found already joined, so the sets are those of uniting every edge;
// which root counts as most common only decides the speed.
//
// Numbering walks the node rows in order and gives each new root the next number,
// which is exactly "component k is the one whose lowest row is the k-th lowest".
// A node row without edges is a component of its own. An edge whose endpoint has no
// node row joins nothing (a breadth-first walk over node rows could not pass it).
#include "core/algo/connected_components.hpp"

#include <algorithm>
#include <atomic>

#include "core/algo/graph_access.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/pool.hpp"

namespace vormid::algo {
namespace {

class ConcurrentUnionFind {
 public:
  explicit ConcurrentUnionFind(std::uint32_t n) : parent_(n) {
    pool::parallel_for(0, n, std::size_t{1} << 16, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) parent_[i] = static_cast<std::uint32_t>(i);
    });
  }

  std::uint32_t find(std::uint32_t x) {
    while (true) {
      const std::uint32_t p = load(x);
      if (p == x) return x;
      const std::uint32_t gp = load(p);
      if (gp == p) return p;
      std::atomic_ref<std::uint32_t>(parent_[x]).store(gp, std::memory_order_relaxed);
      x = gp;
    }
  }

  void unite(std::uint32_t a, std::uint32_t b) {
    while (true) {
      a = find(a);
      b = find(b);
      if (a == b) return;
      if (a < b) std::swap(a, b);  // link the larger root under the smaller
      std::uint32_t expected = a;
      if (std::atomic_ref<std::uint32_t>(parent_[a]).compare_exchange_weak(
              expected, b, std::memory_order_acq_rel, std::memory_order_relaxed)) {
        return;
      }
    }
  }

  // The current parent of x (an ancestor; x itself for a root).
  std::uint32_t parent_of(std::uint32_t x) { return load(x); }

  // Points every entry at its root (no unions may run meanwhile). Parents are
  // smaller indices, so in ascending order parent[parent[u]] is already a root when
  // u is reached; in parallel, each entry is pointed at whatever its find returns.
  void flatten() {
    pool::parallel_for(0, parent_.size(), std::size_t{1} << 16, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) {
        const std::uint32_t r = find(static_cast<std::uint32_t>(i));
        std::atomic_ref<std::uint32_t>(parent_[i]).store(r, std::memory_order_relaxed);
      }
    });
  }

  // The most frequent root among up to 4096 evenly spaced entries (0 when there are
  // none); meant right after flatten().
  std::uint32_t common_root() const {
    if (parent_.empty()) return 0;
    const std::size_t step = std::max<std::size_t>(1, parent_.size() / 4096);
    std::vector<std::uint32_t> roots;
    for (std::size_t i = 0; i < parent_.size(); i += step) roots.push_back(parent_[i]);
    std::sort(roots.begin(), roots.end());
    std::uint32_t best = roots[0];
    std::size_t best_run = 0;
    for (std::size_t i = 0; i < roots.size();) {
      std::size_t j = i;
      while (j < roots.size() && roots[j] == roots[i]) ++j;
      if (j - i > best_run) {
        best_run = j - i;
        best = roots[i];
      }
      i = j;
    }
    return best;
  }

  std::vector<std::uint32_t>& parents() { return parent_; }

 private:
  std::uint32_t load(std::uint32_t x) {
    return std::atomic_ref<std::uint32_t>(parent_[x]).load(std::memory_order_relaxed);
  }
  std::vector<std::uint32_t> parent_;
};

}  // namespace

Components weak_components(std::span<const std::uint32_t> local_of_row,
                           std::span<const std::uint32_t> row_of_local, const CsrView& out) {
  const std::uint32_t locals = static_cast<std::uint32_t>(row_of_local.size());
  ConcurrentUnionFind uf(locals);
  const std::uint32_t walk = std::min(locals, out.node_count());
  // Whether every local index has a node row (always, in a graph with its endpoints
  // checked): then the test per edge is one comparison.
  const bool all_rows =
      std::find(row_of_local.begin(), row_of_local.end(), kNone) == row_of_local.end();
  auto joins = [&](std::uint32_t v) {
    return v < locals && (all_rows || row_of_local[v] != kNone);
  };
  // Each round goes over the source nodes in batches, with a look for an interruption
  // before each.
  auto in_batches = [&](std::size_t grain, const auto& fn) {
    constexpr std::uint32_t kBatch = std::uint32_t{1} << 18;
    for (std::uint32_t first = 0; first < walk; first += std::min(kBatch, walk - first)) {
      check_interrupt();
      pool::parallel_for(first, first + std::min(kBatch, walk - first), grain, fn);
    }
  };
  // Round one: each node's first edge that joins anything.
  in_batches(4096, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t u = lo; u < hi; ++u) {
      if (row_of_local[u] == kNone) continue;
      for (std::uint32_t v : out.neighbors_of(static_cast<std::uint32_t>(u))) {
        if (!joins(v)) continue;
        uf.unite(static_cast<std::uint32_t>(u), v);
        break;
      }
    }
  });
  uf.flatten();
  // The largest set so far, guessed from a sample of the roots, and a bitmap of its
  // members (a few bits a node: it stays in cache where the parents would not). An
  // edge between two of its members joins nothing; the guess only decides speed.
  const std::uint32_t giant = uf.common_root();
  std::vector<std::uint64_t> in_giant((locals + 63) / 64, 0);
  pool::parallel_for(0, in_giant.size(), 1024, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t w = lo; w < hi; ++w) {
      std::uint64_t bits = 0;
      for (std::uint32_t b = 0; b < 64 && w * 64 + b < locals; ++b) {
        bits |= std::uint64_t{uf.parent_of(static_cast<std::uint32_t>(w * 64 + b)) == giant} << b;
      }
      in_giant[w] = bits;
    }
  });
  auto member = [&](std::uint32_t v) { return (in_giant[v >> 6] >> (v & 63)) & 1; };
  // Round two: the other edges. Neighbours are sorted, so a repeated one is skipped.
  in_batches(1024, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t u = lo; u < hi; ++u) {
      if (row_of_local[u] == kNone) continue;
      const bool u_in_giant = member(static_cast<std::uint32_t>(u));
      std::uint32_t root = uf.find(static_cast<std::uint32_t>(u));
      std::uint32_t prev = kNone;
      for (std::uint32_t v : out.neighbors_of(static_cast<std::uint32_t>(u))) {
        if (v == prev || !joins(v)) continue;
        prev = v;
        if ((u_in_giant && member(v)) || uf.parent_of(v) == root) continue;
        uf.unite(root, v);
        root = uf.find(root);
      }
    }
  });

  // Point every entry at its root, so the numbering pass reads one word per row.
  // Parents are smaller indices, so in ascending order parent[parent[u]] is
  // already a root when u is reached.
  std::vector<std::uint32_t>& parent = uf.parents();
  for (std::uint32_t u = 0; u < locals; ++u) parent[u] = parent[parent[u]];

  Components c;
  c.component.resize(local_of_row.size());
  std::vector<std::uint32_t> number(locals, kNone);
  std::uint32_t next = 0;
  for (std::size_t r = 0; r < local_of_row.size(); ++r) {
    const std::uint32_t u = local_of_row[r];
    if (u == kNone || u >= locals) {
      c.component[r] = next++;
      continue;
    }
    std::uint32_t& k = number[parent[u]];
    if (k == kNone) k = next++;
    c.component[r] = k;
  }
  c.count = next;
  return c;
}

std::uint32_t largest_component(const Components& c) {
  std::vector<std::uint32_t> size(c.count, 0);
  for (std::uint32_t k : c.component) ++size[k];
  std::uint32_t best = 0;
  for (std::uint32_t k = 1; k < c.count; ++k) {
    if (size[k] > size[best]) best = k;
  }
  return best;
}

}  // namespace vormid::algo

namespace vormid {
namespace {

algo::Components compute_components(const GraphFrame& graph) {
  const std::vector<std::uint32_t> local = algo::local_of_rows(graph);
  return algo::weak_components(local, graph.local_node_rows(), algo::out_view(graph.edges()));
}

}  // namespace

NodeFrame connected_components(const GraphFrame& graph) {
  if (graph.node_count() == 0) {
    return algo::node_metric_table(graph.nodes(), std::vector<std::uint32_t>{}, "component_id");
  }
  algo::Components c = compute_components(graph);
  return algo::node_metric_table(graph.nodes(), std::move(c.component), "component_id");
}

GraphFrame largest_connected_component(const GraphFrame& graph) {
  std::vector<std::string_view> ids;
  if (graph.node_count() > 0) {
    const algo::Components c = compute_components(graph);
    const std::uint32_t best = algo::largest_component(c);
    for (std::uint32_t r = 0; r < c.component.size(); ++r) {
      if (c.component[r] == best) ids.push_back(graph.nodes().id_at(r));
    }
  }
  return graph.subgraph(std::span<const std::string_view>(ids));
}

}  // namespace vormid
