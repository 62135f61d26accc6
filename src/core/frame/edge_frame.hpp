// The edge table: an Arrow record batch with the reserved columns `_src`, `_dst`,
// `_type` (Utf8, non-null) and `_direction` (Int8 codes 0..3), the dense numbering of
// its endpoint ids (the local node index, in order of first appearance, `_src` before
// `_dst` within a row), the outgoing CSR adjacency over that numbering, the rows of
// each edge type, and the incoming CSR adjacency, built once on first use.
//
// Every edge is indexed from its `_src` to its `_dst` whatever its `_direction`.
// An EdgeFrame never changes (the one late step is the incoming index). Copying one
// is a new handle sharing the batch, the numbering, the type index and the outgoing
// index; the copy's incoming index starts unbuilt. All reads may run on several
// threads at once, including the first incoming query (exactly one thread builds it,
// with the worker pool's help, while the others wait). Failures throw GFError; broken
// internal invariants throw InternalError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <arrow/type_fwd.h>

#include "core/frame/csr_index.hpp"
#include "core/frame/once_cell.hpp"
#include "core/frame/text_index.hpp"

namespace vormid {

class GraphFrame;
class NodeFrame;

class EdgeFrame {
 public:
  // Validates `batch`, numbers its endpoints, builds the outgoing index and the type
  // index. Checks, in order (first failure wins): `_src`, `_dst`, `_type`,
  // `_direction` present (MissingReservedColumn); their field types Utf8 x3 and Int8
  // (ReservedColumnType); each array's kind and nulls in that order
  // (ReservedColumnType); every `_direction` value 0..3 (InvalidDirection with the
  // first other value); no other column name beginning with '_', and no reserved name
  // twice (ReservedColumnName); no other name twice (SchemaMismatch "column '{}'
  // appears more than once in the edge table"); Arrow's structural check of the batch
  // (IoError). Before all of these, more than
  // 2^32 - 1 rows fail with InvalidConfig (so do more than 2^32 - 1 distinct ids).
  static EdgeFrame from_record_batch(std::shared_ptr<arrow::RecordBatch> batch);

  // For batches derived from valid ones: numbering and indexes without checks.
  // InternalError when `_src`, `_dst` or `_type` is missing or not Utf8, or `_type`
  // holds a null; InvalidConfig beyond 32-bit counts.
  static EdgeFrame from_valid_batch(std::shared_ptr<arrow::RecordBatch> batch);

  // Zero rows with that schema, no nodes, an outgoing index with offsets [0].
  // IoError if Arrow cannot make an empty array of a field's type.
  static EdgeFrame empty(std::shared_ptr<arrow::Schema> schema);

  // An empty table without columns: a placeholder to assign a real table to. Every
  // read works on it (no rows, no nodes). Cheap: its parts are shared constants.
  EdgeFrame();
  EdgeFrame(const EdgeFrame& other);
  EdgeFrame& operator=(const EdgeFrame& other);
  EdgeFrame(EdgeFrame&&) noexcept = default;
  EdgeFrame& operator=(EdgeFrame&&) noexcept = default;
  ~EdgeFrame();

  const std::shared_ptr<arrow::RecordBatch>& batch() const { return batch_; }
  std::size_t num_rows() const { return numbering_->src_local.size(); }
  // Number of distinct endpoint ids: the node count of both adjacency indexes.
  std::size_t node_count() const { return numbering_->local_ids.size(); }

  // Adjacency by local node index. An index not below node_count() gives an empty
  // span or 0. Spans stay valid while any handle to this table lives. The incoming
  // operations build the incoming index first if needed (even for an index out of
  // range). Never throw, except that the first incoming build may throw bad_alloc.
  std::span<const std::uint32_t> out_neighbors(std::uint32_t i) const {
    return out_csr_->node_neighbors(i);
  }
  std::span<const std::uint32_t> out_edge_ids(std::uint32_t i) const {
    return out_csr_->node_edge_ids(i);
  }
  std::uint32_t out_degree(std::uint32_t i) const { return out_csr_->node_degree(i); }
  std::span<const std::uint32_t> in_neighbors(std::uint32_t i) const {
    return in_csr().node_neighbors(i);
  }
  std::span<const std::uint32_t> in_edge_ids(std::uint32_t i) const {
    return in_csr().node_edge_ids(i);
  }
  std::uint32_t in_degree(std::uint32_t i) const { return in_csr().node_degree(i); }

  const CsrIndex& out_csr() const { return *out_csr_; }
  const std::shared_ptr<const CsrIndex>& shared_out_csr() const { return out_csr_; }
  // The incoming index (grouped by destination; entries are sources), built once.
  // A caller about to run pool tasks that read it should call this first, on its own
  // thread.
  const CsrIndex& in_csr() const;
  // Whether the incoming index has been built on this handle (diagnostics, tests).
  bool in_csr_built() const { return in_->get() != nullptr; }

  // The local index of a node id, or nothing when no edge row names it.
  std::optional<std::uint32_t> node_row_idx(std::string_view id) const {
    return numbering_->node_index.find(id);
  }
  // The id of each local index: views into this table's `_src` / `_dst` arrays, or
  // into the numbering's own copy of the ids; valid while any handle to it lives.
  std::span<const std::string_view> local_node_ids() const { return numbering_->local_ids; }
  // Per edge row, the local index of its `_src` / `_dst`.
  std::span<const std::uint32_t> src_local() const { return numbering_->src_local; }
  std::span<const std::uint32_t> dst_local() const { return numbering_->dst_local; }
  const EdgeNumbering& numbering() const { return *numbering_; }

  // The `_type` of an edge row. InternalError when `row` is not below the row count.
  std::string_view edge_type_at(std::uint32_t row) const;
  // The distinct edge types, each once, in order of first appearance (views valid
  // while this table lives).
  std::vector<std::string_view> edge_types() const;
  // The rows of one type, ascending; empty for a type no row has.
  std::span<const std::uint32_t> type_rows(std::string_view type) const {
    return types_->rows_of(type);
  }
  const EdgeTypeIndex& type_index() const { return *types_; }

  // The first column of that name (shared), or nullptr.
  std::shared_ptr<arrow::Array> column(std::string_view name) const;
  std::vector<std::string> column_names() const;

  // Kept rows renumbered 0.., numbering and indexes rebuilt over them (null mask
  // entries count as false). LengthMismatch when the mask length differs from the
  // row count; IoError when a kernel fails.
  EdgeFrame filter(const std::shared_ptr<arrow::BooleanArray>& mask) const;
  // Rows `rows` (ascending, each below the row count): what filter() keeps for a mask
  // set exactly there, at the cost of those rows alone (a large part is numbered
  // through this table's numbers rather than by hashing its endpoints again). Every
  // row gives a copy of this table, none empty() of its schema. InternalError for a
  // row out of range; IoError when a kernel fails.
  EdgeFrame take_rows(std::span<const std::uint32_t> rows) const;
  // The rows of one type; a type no row has gives empty() of this schema.
  EdgeFrame filter_by_type(std::string_view type) const;
  // The rows of any listed type, in table order; absent types add nothing.
  EdgeFrame filter_by_types(std::span<const std::string> types) const;
  // `_src`, `_dst`, `_type`, `_direction`, then the named columns in request order
  // (repeats and reserved names add nothing); ColumnNotFound for an unknown name.
  // Shares the numbering and the outgoing index.
  EdgeFrame select(std::span<const std::string> names) const;
  // Rows of all tables in order; columns as NodeFrame::concat (no id check).
  // InvalidConfig for an empty list, TypeMismatch on a type clash, IoError.
  static EdgeFrame concat(std::span<const EdgeFrame> frames);
  // Same rows, numbering and type index, with `out_csr` as the outgoing index. The
  // index is not checked against the table: the caller guarantees its node count is
  // node_count() and its edge ids are rows of this table.
  EdgeFrame with_out_csr(std::shared_ptr<const CsrIndex> out_csr) const;

  // The graph of `nodes` and a copy of this table (GraphFrame::create): DanglingEdge
  // for the first edge row with an endpoint that is not a node.
  GraphFrame with_nodes(NodeFrame nodes) const;

 private:
  EdgeFrame(std::shared_ptr<arrow::RecordBatch> batch,
            std::shared_ptr<const EdgeNumbering> numbering,
            std::shared_ptr<const CsrIndex> out_csr, std::shared_ptr<const EdgeTypeIndex> types);
  // Numbering built from an already numbered parent (kept rows ascending).
  static EdgeFrame from_kept_rows(std::shared_ptr<arrow::RecordBatch> batch,
                                  const EdgeNumbering& parent,
                                  std::span<const std::uint32_t> kept);
  EdgeFrame filter_rows(const std::shared_ptr<arrow::BooleanArray>& mask,
                        std::span<const std::uint32_t> kept) const;

  std::shared_ptr<arrow::RecordBatch> batch_;
  std::shared_ptr<const EdgeNumbering> numbering_;
  std::shared_ptr<const CsrIndex> out_csr_;
  std::shared_ptr<const EdgeTypeIndex> types_;
  std::unique_ptr<OnceCell<CsrIndex>> in_;
};

}  // namespace vormid
