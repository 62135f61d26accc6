#include "core/algo/reference.hpp"

#include <cmath>
#include <deque>
#include <limits>
#include <queue>
#include <utility>

namespace vormid::algo::reference {

std::vector<double> pagerank(std::uint32_t n, std::span<const std::uint32_t> src_row,
                             std::span<const std::uint32_t> dst_row,
                             std::span<const double> edge_weight, double d,
                             std::size_t max_iter, double epsilon) {
  std::vector<std::vector<std::pair<std::uint32_t, double>>> in(n);
  std::vector<double> out_weight(n, 0.0);
  for (std::size_t k = 0; k < src_row.size(); ++k) {
    if (src_row[k] == kNone || dst_row[k] == kNone) continue;
    const double w = edge_weight.empty() ? 1.0 : edge_weight[k];
    in[dst_row[k]].emplace_back(src_row[k], w);
    out_weight[src_row[k]] += w;
  }
  const double nf = n;
  std::vector<double> r(n, 1.0 / nf);
  std::size_t iterations = 0;
  while (true) {
    double dangling = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (out_weight[i] == 0.0) dangling += r[i];
    }
    const double base = (1.0 - d) / nf + (d * dangling) / nf;
    std::vector<double> next(n, base);
    for (std::uint32_t j = 0; j < n; ++j) {
      for (const auto& [i, w] : in[j]) {
        if (out_weight[i] > 0.0) next[j] += (w * (d * r[i])) / out_weight[i];
      }
    }
    double change = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) change += std::fabs(next[i] - r[i]);
    ++iterations;
    r = std::move(next);
    if (change < epsilon || iterations == max_iter) break;
  }
  return r;
}

std::vector<std::uint32_t> components(std::span<const std::uint32_t> local_of_row,
                                      std::span<const std::uint32_t> row_of_local,
                                      const CsrView& out, const CsrView& in) {
  const std::size_t n = local_of_row.size();
  std::vector<std::uint32_t> comp(n, kNone);
  std::uint32_t next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (comp[i] != kNone) continue;
    comp[i] = next;
    std::deque<std::size_t> queue{i};
    while (!queue.empty()) {
      const std::size_t r = queue.front();
      queue.pop_front();
      const std::uint32_t u = local_of_row[r];
      if (u == kNone) continue;
      for (const CsrView* index : {&out, &in}) {
        for (std::uint32_t v : index->neighbors_of(u)) {
          const std::uint32_t s = row_of_local[v];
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
  std::vector<std::vector<double>> per_source;
  for (std::uint32_t s = 0; s < n; ++s) {
    std::vector<double> bc(n, 0.0), sigma(n, 0.0), delta(n, 0.0);
    std::vector<std::vector<std::uint32_t>> preds(n);
    std::vector<std::uint32_t> stack;
    sigma[s] = 1.0;
    if (!weighted) {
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
          if (dist[w] == dist[v] + 1) {
            sigma[w] += sigma[v];
            preds[w].push_back(v);
          }
        }
      }
    } else {
      std::vector<double> dist(n, std::numeric_limits<double>::infinity());
      dist[s] = 0.0;
      using Entry = std::pair<double, std::uint32_t>;
      std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
      queue.push({0.0, s});
      while (!queue.empty()) {
        const auto [d, v] = queue.top();
        queue.pop();
        if (d > dist[v] + eps) continue;
        stack.push_back(v);
        for (std::uint32_t p = out.begin(v); p < out.end(v); ++p) {
          const std::uint32_t w = out.neighbors[p];
          const double nd = d + entry_weight[p];
          if (nd < dist[w] - eps) {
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
    while (!stack.empty()) {
      const std::uint32_t w = stack.back();
      stack.pop_back();
      if (sigma[w] > 0.0) {
        for (std::uint32_t v : preds[w]) delta[v] = delta[v] + (sigma[v] / sigma[w]) * (delta[w] + 1.0);
      }
      if (w != s) bc[w] += delta[w];
    }
    per_source.push_back(std::move(bc));
  }
  std::vector<double> totals(n, 0.0);
  for (const auto& bc : per_source) {
    for (std::uint32_t w = 0; w < n; ++w) totals[w] += bc[w];
  }
  return totals;
}

}  // namespace vormid::algo::reference
