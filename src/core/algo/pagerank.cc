// PageRank, pull variant of the power iteration.
//
// Every edge row is one directed edge _src -> _dst in node rows; parallel edges
// count once each, a self-loop feeds its own node, _direction and _type play no
// part. One iteration:
//
//   dangling = sum of r[i] over rows without outgoing weight
//   base     = (1 - d) / n + (d * dangling) / n
//   new[j]   = base + sum over j's in-pairs (i, w), in edge row order, of
//              (w * (d * r[i])) / out_weight[i]        (pairs from a row of
//                                                       out-weight 0 add nothing)
//   change   = sum |new[j] - r[j]|
//
// stopping when change < epsilon (strictly) or after max_iter iterations; the final
// vector is not normalised. Pull (each row gathers from its in-list) rather than
// push, so every row is written by exactly one task and the per-row sum keeps the
// edge row order whatever the scheduling. Without weights the term is
// (d * r[i]) / out_weight[i] (w = 1.0 multiplies exactly), computed once per source
// row and iteration instead of once per edge.
//
// Huge weights: out_weight[i] is a sum of finite weights and can overflow (two edges
// of 1e308), which would make every term of that row w / inf = 0 and lose its rank.
// Such a row's out-weight is summed instead over its weights divided by its largest
// weight, and its edges carry their weight divided the same way
// (rescale_overflowed_sums, weights.hpp): the same ratios, now finite. A row whose
// plain sum is finite keeps it and its weights untouched, and the iteration is the
// same code, so ordinary weights give the same ranks bit for bit.
//
// An interruption is looked for before every iteration (core/util/interrupt.hpp).
//
// The two whole-vector sums (dangling mass, change) are formed per block of
// kReduceBlock rows, left to right, and the block partials are added in block
// order: the result does not depend on the number of workers, and a graph of at
// most kReduceBlock nodes gets exactly the plain left-to-right sums.
#include "core/algo/pagerank.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <fmt/format.h>

#include "core/algo/csr_view.hpp"
#include "core/algo/graph_access.hpp"
#include "core/algo/weights.hpp"
#include "core/error.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/text/float_text.hpp"
#include "core/util/counting_sort.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/pool.hpp"
#include "core/util/row_slices.hpp"

namespace vormid::algo {
namespace {

// Rows per block of the ordered sums. A graph of at most this many nodes is summed
// strictly left to right in one block.
constexpr std::size_t kReduceBlock = 4096;

// Runs fn(b) for every block b in [0, blocks) on the pool.
template <class F>
void for_each_block(std::size_t blocks, F&& fn) {
  pool::parallel_for(0, blocks, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t b = lo; b < hi; ++b) fn(b);
  });
}

}  // namespace

// The in-lists are a stable grouping of the edge rows by target row, done as a
// two-level radix partition on the pool: the edge rows are cut into fixed chunks,
// each chunk scatters its pairs into buckets of target rows (chunks in order, so
// every bucket keeps edge row order), then each bucket is counting-sorted by target
// row, stably. The lists equal those of one sequential pass over the edge rows.
// Unweighted out-weights are edge counts (exact in any order); weighted ones are
// summed in edge row order.
RankGraph build_rank_graph(std::uint32_t n, std::span<const std::uint32_t> src_row,
                           std::span<const std::uint32_t> dst_row,
                           std::span<const double> edge_weight) {
  RankGraph g;
  g.n = n;
  g.offsets.assign(static_cast<std::size_t>(n) + 1, 0);
  g.out_weight.assign(n, 0.0);
  if (n == 0) return g;
  const std::size_t m = src_row.size();
  const bool weighted = !edge_weight.empty();
  auto counts = [&](std::size_t k) { return src_row[k] != kNone && dst_row[k] != kNone; };

  constexpr std::size_t kChunk = std::size_t{1} << 16;
  constexpr std::uint32_t kMaxBuckets = 1024;
  int shift = 0;
  while (((n - 1) >> shift) >= kMaxBuckets) ++shift;
  const std::size_t buckets = ((n - 1) >> shift) + 1;

  std::vector<double> scaled;  // the weights over their row's divisor, where a sum overflowed
  if (weighted) {
    for (std::size_t k = 0; k < m; ++k) {
      if (counts(k)) g.out_weight[src_row[k]] += edge_weight[k];
    }
    const std::vector<double> divisor = rescale_overflowed_sums(g.out_weight, [&](auto&& add) {
      for (std::size_t k = 0; k < m; ++k) {
        if (counts(k)) add(src_row[k], edge_weight[k]);
      }
    });
    if (!divisor.empty()) {
      scaled.resize(m);
      for (std::size_t k = 0; k < m; ++k) {
        scaled[k] = counts(k) ? edge_weight[k] / divisor[src_row[k]] : 0.0;
      }
      edge_weight = scaled;
    }
  } else {
    std::vector<std::uint32_t> degree(n, 0);
    pool::parallel_for(0, m, kChunk, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t k = lo; k < hi; ++k) {
        if (counts(k)) {
          std::atomic_ref<std::uint32_t>(degree[src_row[k]]).fetch_add(1, std::memory_order_relaxed);
        }
      }
    });
    for (std::uint32_t i = 0; i < n; ++i) g.out_weight[i] = degree[i];
  }

  // First level: the counted pairs scattered into buckets of target rows, chunks of
  // edge rows in order, so every bucket keeps edge row order.
  ScatterBuffer<std::uint32_t> tmp_dst(m), tmp_src(m);
  ScatterBuffer<double> tmp_w(weighted ? m : 0);
  const std::vector<std::size_t> bucket_start = counting_scatter<ItemsInScatter::Some>(
      RowSlices(m, kChunk, m / kChunk + 1), buckets,
      [&](std::size_t k) { return counts(k) ? std::size_t{dst_row[k] >> shift} : kNoBucket; },
      [&](std::size_t k, std::size_t p) {
        tmp_dst[p] = dst_row[k];
        tmp_src[p] = src_row[k];
        if (weighted) tmp_w[p] = edge_weight[k];
      });
  const auto pos = static_cast<std::uint32_t>(bucket_start[buckets]);

  g.sources.resize(pos);
  if (weighted) g.weights.resize(pos);
  pool::parallel_for(0, buckets, 1, [&](std::size_t lo, std::size_t hi) {
    std::vector<std::uint32_t> cursor;
    for (std::size_t b = lo; b < hi; ++b) {
      const auto first = static_cast<std::uint32_t>(b << shift);
      const std::uint32_t rows = std::min<std::uint32_t>(n - first, std::uint32_t{1} << shift);
      const auto begin = static_cast<std::uint32_t>(bucket_start[b]);
      const auto end = static_cast<std::uint32_t>(bucket_start[b + 1]);
      cursor.assign(rows + 1, 0);
      for (std::uint32_t p = begin; p < end; ++p) ++cursor[tmp_dst[p] - first + 1];
      cursor[0] = begin;
      for (std::uint32_t j = 0; j < rows; ++j) cursor[j + 1] += cursor[j];
      for (std::uint32_t j = 0; j < rows; ++j) g.offsets[first + j] = cursor[j];
      for (std::uint32_t p = begin; p < end; ++p) {
        const std::uint32_t q = cursor[tmp_dst[p] - first]++;
        g.sources[q] = tmp_src[p];
        if (weighted) g.weights[q] = tmp_w[p];
      }
    }
  });
  g.offsets[n] = pos;
  return g;
}

RankResult power_iteration(const RankGraph& g, double d, std::size_t max_iter, double epsilon) {
  const std::size_t n = g.n;
  const double nf = static_cast<double>(n);
  const bool weighted = !g.weights.empty();
  const std::size_t blocks = (n + kReduceBlock - 1) / kReduceBlock;

  RankResult out;
  std::vector<double>& r = out.ranks;
  r.assign(n, 1.0 / nf);
  std::vector<double> next(n);
  // Per source row: d * r[i] (weighted) or (d * r[i]) / out_weight[i] (unweighted).
  std::vector<double> share(n), share_next(n);
  std::vector<double> dangling_part(blocks), change_part(blocks);

  auto share_of = [&](std::size_t i, double rank) {
    const double ow = g.out_weight[i];
    if (weighted) return d * rank;
    return ow > 0.0 ? (d * rank) / ow : 0.0;
  };
  auto ordered_sum = [](const std::vector<double>& parts) {
    double s = 0.0;
    for (double p : parts) s += p;
    return s;
  };

  for_each_block(blocks, [&](std::size_t b) {
    const std::size_t lo = b * kReduceBlock, hi = std::min(n, lo + kReduceBlock);
    double dang = 0.0;
    for (std::size_t i = lo; i < hi; ++i) {
      share[i] = share_of(i, r[i]);
      if (g.out_weight[i] == 0.0) dang += r[i];
    }
    dangling_part[b] = dang;
  });
  double dangling = ordered_sum(dangling_part);

  const std::uint32_t* offsets = g.offsets.data();
  const std::uint32_t* sources = g.sources.data();
  const double* weights = g.weights.data();
  const double* out_weight = g.out_weight.data();

  while (true) {
    check_interrupt();
    const double base = (1.0 - d) / nf + (d * dangling) / nf;
    const double* sh = share.data();
    for_each_block(blocks, [&](std::size_t b) {
      const std::size_t lo = b * kReduceBlock, hi = std::min(n, lo + kReduceBlock);
      double change = 0.0, dang = 0.0;
      for (std::size_t j = lo; j < hi; ++j) {
        double x = base;
        const std::uint32_t pe = offsets[j + 1];
        if (weighted) {
          for (std::uint32_t p = offsets[j]; p < pe; ++p) {
            const std::uint32_t i = sources[p];
            const double ow = out_weight[i];
            if (ow > 0.0) x += (weights[p] * sh[i]) / ow;
          }
        } else {
          for (std::uint32_t p = offsets[j]; p < pe; ++p) x += sh[sources[p]];
        }
        next[j] = x;
        change += std::fabs(x - r[j]);
        share_next[j] = share_of(j, x);
        if (out_weight[j] == 0.0) dang += x;
      }
      change_part[b] = change;
      dangling_part[b] = dang;
    });
    const double change = ordered_sum(change_part);
    dangling = ordered_sum(dangling_part);
    ++out.iterations;
    r.swap(next);
    share.swap(share_next);
    if (change < epsilon || out.iterations == max_iter) break;
  }
  return out;
}

}  // namespace vormid::algo

namespace vormid {
namespace {

void validate_pr_config(const PageRankConfig& config) {
  if (!(config.damping > 0.0 && config.damping < 1.0)) {
    throw GFError::invalid_config(fmt::format("damping must be in (0.0, 1.0), got {}",
                                              text::float_message(config.damping)));
  }
  if (config.max_iter == 0) throw GFError::invalid_config("max_iter must be > 0");
  if (!(config.epsilon > 0.0)) {
    throw GFError::invalid_config(
        fmt::format("epsilon must be > 0.0, got {}", text::float_message(config.epsilon)));
  }
}

}  // namespace

NodeFrame pagerank(const GraphFrame& graph, const PageRankConfig& config) {
  validate_pr_config(config);
  const auto weights =
      algo::open_weight_column(graph.edges(), config.weight_col, algo::NonFiniteText::PageRank);
  const auto n = static_cast<std::uint32_t>(graph.node_count());
  if (n == 0) return algo::node_metric_table(graph.nodes(), std::vector<double>{}, "pagerank");

  const algo::EdgeRows rows = algo::edge_endpoint_rows(graph);
  std::vector<double> edge_weight;
  if (weights) {
    edge_weight = weights->raw_all();
    // The first unusable weight of an edge row that counts decides the error.
    for (std::size_t k = 0; k < edge_weight.size(); ++k) {
      if (!(edge_weight[k] >= 0.0) && rows.src[k] != algo::kNone && rows.dst[k] != algo::kNone) {
        weights->fail(static_cast<std::uint32_t>(k));
      }
    }
  }
  const algo::RankGraph in = algo::build_rank_graph(n, rows.src, rows.dst, edge_weight);
  algo::RankResult result =
      algo::power_iteration(in, config.damping, config.max_iter, config.epsilon);
  return algo::node_metric_table(graph.nodes(), std::move(result.ranks), "pagerank");
}

}  // namespace vormid
