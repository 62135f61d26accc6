// The immutable graph: a node table, an edge table, the lookups that join them, and
// an optional declared schema.
//
// Node rows and local node indices are two unrelated numberings: node rows are the
// node table's rows; local indices are the edge table's dense numbering of endpoint
// ids (EdgeFrame). The graph reuses both tables' maps (id -> node row, id -> local
// index, local index -> id) instead of building its own, and adds local index ->
// node row.
//
// A GraphFrame never changes. Copying one is a new handle (tables, maps and schema
// shared; the edge table's incoming index starts unbuilt in the copy). Every query
// may run on several threads at once. Failures throw GFError; broken internal
// invariants throw InternalError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <arrow/type_fwd.h>

#include "core/direction.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/node_frame.hpp"

namespace vormid {

class Schema;

class GraphFrame {
 public:
  // All constructors take both tables over (they are handles: pass copies freely) and
  // reuse their maps; the graph adds one array, local index -> node row, built on the
  // pool.
  // No endpoint check, no schema. Both tables must be valid on their own; never throws
  // but bad_alloc.
  static GraphFrame new_unchecked(NodeFrame nodes, EdgeFrame edges);

  // new_unchecked, then validate_edge_endpoints(): DanglingEdge for the first edge
  // row (in row order) whose `_src` or `_dst` is not a node id.
  static GraphFrame create(NodeFrame nodes, EdgeFrame edges);

  // Keeps `schema` and, when `validate` is set and a schema is given, checks the graph
  // against it (SchemaValidation); DanglingEdge comes first. Defined with the schema
  // code (core/schema), which owns schema validation.
  static GraphFrame new_with_schema(NodeFrame nodes, EdgeFrame edges,
                                    std::shared_ptr<const Schema> schema, bool validate);

  // DanglingEdge{src, dst} of the first edge row with an endpoint that is not a node.
  void validate_edge_endpoints() const;

  const NodeFrame& nodes() const { return nodes_; }
  const EdgeFrame& edges() const { return edges_; }
  std::size_t node_count() const { return nodes_.num_rows(); }
  std::size_t edge_count() const { return edges_.num_rows(); }
  // The declared schema, or nullptr.
  const std::shared_ptr<const Schema>& schema() const { return schema_; }

  // Id lookups (views returned stay valid while any handle to the tables lives).
  std::optional<std::uint32_t> node_row(std::string_view id) const { return nodes_.row_index(id); }
  std::optional<std::uint32_t> local_index(std::string_view id) const {
    return edges_.node_row_idx(id);
  }
  std::string_view row_node_id(std::uint32_t row) const;  // InternalError past the end
  std::span<const std::string_view> local_node_ids() const { return edges_.local_node_ids(); }
  // Local index -> node row, kNoNodeRow for an endpoint that is not a node (only in
  // a graph made by new_unchecked).
  static constexpr std::uint32_t kNoNodeRow = 0xffffffffu;
  std::span<const std::uint32_t> local_node_rows() const { return *local_rows_; }

  // Queries by node id: NodeNotFound (a copy of the id) when it is not a node. A node
  // without edges has degree 0 and no neighbours. Neighbour ids are views of the edge
  // table's ids (valid while a handle to it lives), in CSR order, one per edge
  // (parallel edges repeat).
  std::size_t out_degree(std::string_view id) const;
  std::size_t in_degree(std::string_view id) const;
  std::vector<std::string_view> out_neighbors(std::string_view id) const;
  std::vector<std::string_view> in_neighbors(std::string_view id) const;
  // Out / In as above; Both and None: outgoing then incoming neighbours, each once,
  // at its first appearance.
  std::vector<std::string_view> neighbors(std::string_view id, Direction direction) const;

  // Source and target local index of every outgoing CSR entry, in that order (by
  // source, then target, then edge row); two Int64 arrays without nulls. IoError only
  // if memory for them cannot be had.
  std::pair<std::shared_ptr<arrow::Int64Array>, std::shared_ptr<arrow::Int64Array>> to_coo()
      const;

  // Subgraphs. Each keeps the input rows in input order, drops the schema, and builds
  // the result as create() does (which cannot fail here). Arrow failures: IoError.
  // The nodes whose id is listed (unknown ids and repeats ignored) and the edges
  // between them.
  GraphFrame subgraph(std::span<const std::string_view> ids) const;
  GraphFrame subgraph(std::span<const std::string> ids) const;
  // The nodes whose label list holds `label` (exact bytes) and the edges between them.
  GraphFrame subgraph_by_label(std::string_view label) const;
  // The edges of that type and the nodes that are their endpoints.
  GraphFrame subgraph_by_edge_type(std::string_view edge_type) const;
  // The nodes within k hops of `root` over edges in either direction, and every edge
  // between them. NodeNotFound when `root` is not a node. Builds the incoming index.
  GraphFrame k_hop_subgraph(std::string_view root, std::size_t k) const;

 private:
  GraphFrame(NodeFrame nodes, EdgeFrame edges);
  std::uint32_t require_node(std::string_view id) const;  // NodeNotFound
  std::vector<std::string_view> neighbor_ids(std::string_view id, bool incoming) const;
  // The graph of the node rows where `node_keep` is set and the edges between them.
  GraphFrame subgraph_from_node_flags(std::vector<std::uint8_t> node_keep) const;
  // Node rows whose id is one of `ids`, as flags.
  std::vector<std::uint8_t> node_flags_for_ids(std::span<const std::string_view> ids) const;

  NodeFrame nodes_;
  EdgeFrame edges_;
  std::shared_ptr<const std::vector<std::uint32_t>> local_rows_;
  std::shared_ptr<const Schema> schema_;
};

// The owned `_id` texts of a node batch, as views into its `_id` array (which must
// outlive the set). Throws as id_string_array.
HashSet<std::string_view> collect_node_ids(const arrow::RecordBatch& batch);

// The named reserved text column of an edge batch (`_src` or `_dst`):
// MissingReservedColumn when absent, ReservedColumnType (name, "Utf8",
// "non-Utf8 array") when not a Utf8 array.
std::shared_ptr<arrow::StringArray> edge_string_column(const arrow::RecordBatch& batch,
                                                       std::string_view name);

// Whether row `row` of a `_label` list array holds `label` (exact bytes; null
// entries skipped; only the offsets are read, so a null list counts as empty).
// InternalError when the values are not Utf8.
bool node_has_label(const arrow::ListArray& labels, std::int64_t row, std::string_view label);

}  // namespace vormid
