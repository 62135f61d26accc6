// Compressed sparse row adjacency over dense 32-bit local node numbers.
//
// offsets[i] .. offsets[i + 1] is node i's range in `neighbors` (the node at the
// other end of each edge) and `edge_ids` (the edge's position in the input, i.e. its
// row in an edge table). Within a node, entries are sorted by neighbour number, then
// by edge id. An index never changes once built; share it as
// std::shared_ptr<const CsrIndex> and read it from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/util/scatter_buffer.hpp"

namespace vormid {

class CsrIndex {
 public:
  // One edge handed to build_from_sorted_edges: grouped by `key`, stored as `other`.
  struct SortedEdge {
    std::uint32_t key;
    std::uint32_t other;
    std::uint32_t edge_id;
  };

  // An index without nodes: `offsets` is empty and node_count() is 0.
  CsrIndex() = default;

  // Grouped by source: entries of node s are the destinations of the edges k with
  // src_rows[k] == s. Edge k has id k. Linear: the edges are scattered by the top bits
  // of their source into groups of a few thousand, and each group is sorted on its
  // own, in cache, on the worker pool (skipped when the input is already ordered by
  // source and destination). Returns when complete; the index does not depend on the
  // number of workers.
  // Throws InternalError "src_rows and dst_rows must have equal length" when the
  // lists differ in length, InternalError when a node number is not below
  // `node_count` (the first such source in edge order, else the first such
  // destination), and GFError::InvalidConfig when the edge count or `node_count`
  // does not fit 32-bit numbers.
  static CsrIndex build(std::span<const std::uint32_t> src_rows,
                        std::span<const std::uint32_t> dst_rows, std::size_t node_count);

  // Grouped by destination: entries of node d are the sources of the edges that end
  // at d, sorted by source then edge id. Same cost and failures as build().
  static CsrIndex build_reverse(std::span<const std::uint32_t> src_rows,
                                std::span<const std::uint32_t> dst_rows,
                                std::size_t node_count);

  // From edges already sorted by key (the order within one key is kept as given).
  // Throws InternalError when a key is out of order or a node number is not below
  // `node_count`, GFError::InvalidConfig on counts beyond 32 bits.
  static CsrIndex build_from_sorted_edges(std::span<const SortedEdge> edges,
                                          std::size_t node_count);

  // Number of nodes: offsets().size() - 1, or 0 for an index without offsets.
  std::size_t node_count() const { return offsets_.empty() ? 0 : offsets_.size() - 1; }
  std::size_t edge_count() const { return neighbors_.size(); }

  // Node `node`'s neighbours / edge ids / degree; empty or 0 when `node` is not
  // below node_count(). The spans stay valid while the index lives. Never throw.
  std::span<const std::uint32_t> node_neighbors(std::uint32_t node) const {
    if (node >= node_count()) return {};
    return {neighbors_.data() + offsets_[node], neighbors_.data() + offsets_[node + 1]};
  }
  std::span<const std::uint32_t> node_edge_ids(std::uint32_t node) const {
    if (node >= node_count()) return {};
    return {edge_ids_.data() + offsets_[node], edge_ids_.data() + offsets_[node + 1]};
  }
  std::uint32_t node_degree(std::uint32_t node) const {
    if (node >= node_count()) return 0;
    return offsets_[node + 1] - offsets_[node];
  }

  std::span<const std::uint32_t> offsets() const { return offsets_; }
  std::span<const std::uint32_t> neighbors() const { return neighbors_; }
  std::span<const std::uint32_t> edge_ids() const { return edge_ids_; }

  bool operator==(const CsrIndex&) const = default;

 private:
  friend struct CsrIndexTestAccess;

  // How group_by sorts. Every road gives the same index; tests compare them.
  enum class Road {
    Groups,  // scatter by the top bits of the key, then sort each group in cache
    Radix,   // least significant digit radix sort of the whole packed entries
    Wide,    // radix sort of entries too wide to pack into 64 bits
  };

  // Edges k grouped by keys[k], entries others[k], sorted by (other, k) per key.
  // `road` is where to go when the entries fit (the roads fall back to Radix, then
  // Wide, when they do not).
  static CsrIndex group_by(std::span<const std::uint32_t> keys,
                           std::span<const std::uint32_t> others, std::size_t node_count,
                           Road road = Road::Groups);

  // Written in full by the builders: not zeroed first.
  ScatterBuffer<std::uint32_t> offsets_;
  ScatterBuffer<std::uint32_t> neighbors_;
  ScatterBuffer<std::uint32_t> edge_ids_;
};

}  // namespace vormid
