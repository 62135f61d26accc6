#include "core/display/structure_stats.hpp"

#include <algorithm>

#include "core/algo/connected_components.hpp"
#include "core/algo/graph_access.hpp"
#include "core/display/slices.hpp"
#include "core/frame/graph_frame.hpp"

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
  // Each slice counts into a table of its own: a few large slices keep those tables few.
  const Slices slices(dst.size(), std::max<std::size_t>(std::size_t{1} << 18, 2 * locals));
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
  std::vector<std::uint64_t> total(n, 0);
  std::uint64_t out_sum = 0;
  std::uint64_t in_sum = 0;
  for (std::size_t r = 0; r < n; ++r) {
    const std::uint32_t u = local[r];
    if (u == algo::kNone) continue;
    const std::uint64_t o = edges.out_degree(u);
    const std::uint64_t i = in[u];
    out_sum += o;
    in_sum += i;
    total[r] = o + i;
  }
  st.avg_out_degree = static_cast<double>(out_sum) / static_cast<double>(n);
  st.avg_in_degree = static_cast<double>(in_sum) / static_cast<double>(n);
  st.max_degree = *std::max_element(total.begin(), total.end());
  // The median needs the middle one or two totals only, not the whole order.
  const std::size_t mid = n / 2;
  std::nth_element(total.begin(), total.begin() + static_cast<std::ptrdiff_t>(mid), total.end());
  const std::uint64_t upper = total[mid];
  if (n % 2 == 1) {
    st.median_degree = static_cast<double>(upper);
  } else {
    const std::uint64_t lower =
        *std::max_element(total.begin(), total.begin() + static_cast<std::ptrdiff_t>(mid));
    st.median_degree = static_cast<double>(lower + upper) / 2.0;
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
