// Direction- and type-selected adjacency for the walks of shortest paths, sampling
// and random walks: the outgoing index, the incoming index or both, with an optional
// bit set of admitted edge rows standing in for the edge-type selector (so the inner
// loops test one bit instead of comparing `_type` texts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/algo/csr_view.hpp"
#include "core/direction.hpp"

namespace vormid::algo {

// Admitted edge rows: all of them, or those whose bit is set.
class EdgeFilter {
 public:
  EdgeFilter() = default;                       // admits every row
  static EdgeFilter none_of(std::uint32_t rows);  // admits nothing yet
  void admit(std::uint32_t row) { bits_[row >> 6] |= std::uint64_t{1} << (row & 63); }
  bool all() const { return all_; }
  bool admits(std::uint32_t row) const {
    return all_ || ((bits_[row >> 6] >> (row & 63)) & 1u) != 0;
  }

 private:
  bool all_ = true;
  std::vector<std::uint64_t> bits_;
};

inline EdgeFilter EdgeFilter::none_of(std::uint32_t rows) {
  EdgeFilter f;
  f.all_ = false;
  f.bits_.assign((static_cast<std::size_t>(rows) + 63) / 64, 0);
  return f;
}

struct Adjacency {
  CsrView out;  // read for Out, Both, None
  CsrView in;   // read for In, Both, None (leave empty otherwise)
  Direction direction = Direction::Out;
  const EdgeFilter* filter = nullptr;  // null admits every row

  bool reads_out() const { return direction != Direction::In; }
  bool reads_in() const { return direction != Direction::Out; }
  bool admits(std::uint32_t row) const { return filter == nullptr || filter->admits(row); }

  // Calls f(neighbour, edge_row) for the admitted entries of v: the outgoing entries,
  // then the incoming ones, each in index order. With `skip_self_in` (sampling's
  // "each incident edge once"), incoming self-loops are left out when the outgoing
  // row was read, since the same edge row is already among the outgoing entries.
  template <class F>
  void for_each(std::uint32_t v, F&& f, bool skip_self_in = false) const {
    if (reads_out()) {
      for (std::uint32_t p = out.begin(v), e = out.end(v); p < e; ++p) {
        const std::uint32_t row = out.edge_ids[p];
        if (admits(row)) f(out.neighbors[p], row);
      }
    }
    if (reads_in()) {
      const bool skip_self = skip_self_in && reads_out();
      for (std::uint32_t p = in.begin(v), e = in.end(v); p < e; ++p) {
        const std::uint32_t w = in.neighbors[p];
        if (skip_self && w == v) continue;
        const std::uint32_t row = in.edge_ids[p];
        if (admits(row)) f(w, row);
      }
    }
  }
};

// Nodes 0 .. node_span(adj) - 1 may have entries in `adj`.
inline std::uint32_t node_span(const Adjacency& adj) {
  const std::uint32_t out = adj.reads_out() ? adj.out.node_count() : 0u;
  const std::uint32_t in = adj.reads_in() ? adj.in.node_count() : 0u;
  return out > in ? out : in;
}

// Entries `adj` holds, admitted or not.
inline std::size_t entry_count(const Adjacency& adj) {
  return (adj.reads_out() ? adj.out.neighbors.size() : 0) +
         (adj.reads_in() ? adj.in.neighbors.size() : 0);
}

}  // namespace vormid::algo
