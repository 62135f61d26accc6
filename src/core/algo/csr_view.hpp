// A read-only view of one compressed-sparse-row adjacency: the form every kernel in
// algo/ runs on. The views borrow the vectors of an edge table's `CsrIndex` (or any
// other owner); they never allocate and must not outlive the owner.
#pragma once

#include <cstdint>
#include <span>

namespace vormid::algo {

// "No such index": a local node index without a node row, a node row without a
// local index, an unset predecessor.
inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

struct CsrView {
  std::span<const std::uint32_t> offsets;    // node_count + 1 entries, or empty
  std::span<const std::uint32_t> neighbors;  // other end of every entry
  std::span<const std::uint32_t> edge_ids;   // edge row of every entry

  std::uint32_t node_count() const {
    return offsets.empty() ? 0 : static_cast<std::uint32_t>(offsets.size() - 1);
  }
  // Entry range of node v; empty for a node not below node_count().
  std::uint32_t begin(std::uint32_t v) const { return v < node_count() ? offsets[v] : 0; }
  std::uint32_t end(std::uint32_t v) const { return v < node_count() ? offsets[v + 1] : 0; }
  std::uint32_t degree(std::uint32_t v) const { return end(v) - begin(v); }
  std::span<const std::uint32_t> neighbors_of(std::uint32_t v) const {
    return neighbors.subspan(begin(v), degree(v));
  }
  std::span<const std::uint32_t> edges_of(std::uint32_t v) const {
    return edge_ids.subspan(begin(v), degree(v));
  }
};

}  // namespace vormid::algo
