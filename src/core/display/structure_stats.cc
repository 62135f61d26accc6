#include "core/display/structure_stats.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "core/algo/connected_components.hpp"
#include "core/algo/graph_access.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/util/row_slices.hpp"

namespace vormid::display {
namespace {

// Edge rows ending at each local index: from the incoming index when it is built,
// else counted from the edges' target numbers, per slice, then summed in slice order.
std::vector<std::uint32_t> in_degrees(const EdgeFrame& edges) {
  const std::size_t locals = edges.node_count();
  std::vector<std::uint32_t> in(locals, 0);
  if (edges.in_csr_built()) {
    const auto& offsets = edges.in_csr().offsets();
    for (std::size_t u = 0; u < locals; ++u) in[u] = offsets[u + 1] - offsets[u];
    return in;
  }
  const auto dst = edges.dst_local();
  // Each slice counts into a table of its own: slices of at least as many edges as
  // there are nodes keep the tables' cost below the counting's.
  const auto slices =
      RowSlices::for_pool(dst.size(), std::max<std::size_t>(std::size_t{1} << 18, locals));
  if (slices.count() == 1) {
    for (std::uint32_t d : dst) ++in[d];
    return in;
  }
  std::vector<std::vector<std::uint32_t>> part(slices.count());
  slices.each([&](std::size_t s, std::size_t lo, std::size_t hi) {
    part[s].assign(locals, 0);
    for (std::size_t i = lo; i < hi; ++i) ++part[s][dst[i]];
  });
  pool::parallel_for(0, locals, std::size_t{1} << 14, [&](std::size_t lo, std::size_t hi) {
    for (const auto& p : part) {
      for (std::size_t u = lo; u < hi; ++u) in[u] += p[u];
    }
  });
  return in;
}

// Total degrees below this are counted in a histogram; larger ones are kept as they are.
constexpr std::uint64_t kSmallDegree = 256;

// The totals of a slice of node rows: sums, a histogram of small totals, the others.
struct DegreeTotals {
  std::uint64_t out_sum = 0;
  std::uint64_t in_sum = 0;
  std::vector<std::uint64_t> small = std::vector<std::uint64_t>(kSmallDegree, 0);
  std::vector<std::uint64_t> large;

  void join(DegreeTotals&& later) {
    out_sum += later.out_sum;
    in_sum += later.in_sum;
    for (std::size_t t = 0; t < kSmallDegree; ++t) small[t] += later.small[t];
    large.insert(large.end(), later.large.begin(), later.large.end());
  }

  // The k-th smallest total (k below the row count). May reorder `large`.
  std::uint64_t kth(std::uint64_t k) {
    for (std::uint64_t t = 0; t < kSmallDegree; ++t) {
      if (k < small[t]) return t;
      k -= small[t];
    }
    std::nth_element(large.begin(), large.begin() + static_cast<std::ptrdiff_t>(k), large.end());
    return large[k];
  }

  std::uint64_t max() const {
    if (!large.empty()) return *std::max_element(large.begin(), large.end());
    for (std::uint64_t t = kSmallDegree; t-- > 0;) {
      if (small[t] > 0) return t;
    }
    return 0;
  }
};

DegreeTotals degree_totals(const EdgeFrame& edges, std::span<const std::uint32_t> local,
                           std::span<const std::uint32_t> in) {
  const auto slices = RowSlices::for_pool(local.size(), std::size_t{1} << 15);
  std::vector<DegreeTotals> parts(slices.count());
  slices.each([&](std::size_t s, std::size_t lo, std::size_t hi) {
    DegreeTotals& part = parts[s];
    for (std::size_t r = lo; r < hi; ++r) {
      const std::uint32_t u = local[r];
      std::uint64_t total = 0;
      if (u != algo::kNone) {
        const std::uint64_t o = edges.out_degree(u);
        const std::uint64_t i = in[u];
        part.out_sum += o;
        part.in_sum += i;
        total = o + i;
      }
      if (total < kSmallDegree) {
        ++part.small[total];
      } else {
        part.large.push_back(total);
      }
    }
  });
  DegreeTotals all = std::move(parts.front());
  for (std::size_t s = 1; s < parts.size(); ++s) all.join(std::move(parts[s]));
  return all;
}

}  // namespace

StructureStats structure_stats(const GraphFrame& graph) {
  StructureStats st;
  const std::size_t n = graph.node_count();
  const std::uint64_t m = graph.edge_count();
  if (n > 1) {
    const std::uint64_t pairs = static_cast<std::uint64_t>(n) * (n - 1);
    st.density = static_cast<double>(m) / static_cast<double>(pairs);
  }
  if (n == 0) return st;

  const EdgeFrame& edges = graph.edges();
  const std::vector<std::uint32_t> local = algo::local_of_rows(graph);
  const std::vector<std::uint32_t> in = in_degrees(edges);
  DegreeTotals totals = degree_totals(edges, local, in);
  st.avg_out_degree = static_cast<double>(totals.out_sum) / static_cast<double>(n);
  st.avg_in_degree = static_cast<double>(totals.in_sum) / static_cast<double>(n);
  st.max_degree = totals.max();
  // The median needs the middle one or two totals only, not the whole order.
  const std::size_t mid = n / 2;
  if (n % 2 == 1) {
    st.median_degree = static_cast<double>(totals.kth(mid));
  } else {
    st.median_degree = static_cast<double>(totals.kth(mid - 1) + totals.kth(mid)) / 2.0;
  }

  const algo::Components c =
      algo::weak_components(local, graph.local_node_rows(), algo::out_view(edges));
  std::vector<std::uint64_t> size(c.count, 0);
  for (std::uint32_t k : c.component) ++size[k];
  st.component_count = c.count;
  if (c.count > 0) {
    st.largest_component_share =
        static_cast<double>(*std::max_element(size.begin(), size.end())) /
        static_cast<double>(n);
  }
  return st;
}

}  // namespace vormid::display
