// Plain, sequential reference implementations of the fast kernels, written as
// directly as the algorithms read: per-node lists, left-to-right sums, explicit
// predecessor lists, one vector per source. Slow and memory-hungry on purpose; the
// tests run the fast kernels against them on small and random graphs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/algo/csr_view.hpp"

namespace vormid::algo::reference {

// PageRank over node rows: in-lists of (source row, weight) per target in edge row
// order, sums left to right. Edges with a kNone endpoint are left out. Empty
// `edge_weight`: every edge weighs 1.
std::vector<double> pagerank(std::uint32_t n, std::span<const std::uint32_t> src_row,
                             std::span<const std::uint32_t> dst_row,
                             std::span<const double> edge_weight, double damping,
                             std::size_t max_iter, double epsilon);

// Components by breadth-first search over node rows, seeds in row order, outgoing
// neighbours before incoming ones.
std::vector<std::uint32_t> components(std::span<const std::uint32_t> local_of_row,
                                      std::span<const std::uint32_t> row_of_local,
                                      const CsrView& out, const CsrView& in);

// Brandes with predecessor lists, one bc vector per source kept to the end, summed
// in source order. `entry_weight` as for algo::brandes (no bad values).
std::vector<double> betweenness(const CsrView& out, std::span<const double> entry_weight);

}  // namespace vormid::algo::reference
