// The node table: an Arrow record batch with the reserved columns `_id` (Utf8, unique,
// non-null) and `_label` (List of Utf8, no nulls), plus a map from id to row.
//
// A NodeFrame never changes. Copying one is a new handle: the batch (schema and
// arrays) and the id map are shared, read-only, so a copy costs two reference counts.
// The validating constructors build the id map at once (they must find repeated ids);
// frames derived from valid ones (filter, slice, sorts and other results) build it on
// first use, once, whichever thread asks first, and every copy shares that build.
// Every operation returns a new frame or batch; all of them may be called from
// several threads at once. Failures throw GFError (Arrow failures as IoError);
// broken internal invariants throw InternalError.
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

#include "core/frame/once_cell.hpp"
#include "core/frame/text_index.hpp"

namespace vormid {

class EdgeFrame;
class GraphFrame;

class NodeFrame {
 public:
  // Validates `batch` and indexes its ids. Checks, in order (first failure wins):
  // `_id` present, `_label` present (MissingReservedColumn); `_id` field Utf8,
  // `_label` field List<Utf8> (ReservedColumnType); the arrays, their nulls and the
  // label values (ReservedColumnType); no other column name beginning with '_', and
  // neither reserved name twice (ReservedColumnName); no other name twice
  // (SchemaMismatch "column '{}' appears more than once in the node table"); then
  // Arrow's structural check of the batch (IoError); ids unique (DuplicateNodeId, the
  // first repeat in row order). Before all of these, a batch of more than 2^32 - 1
  // rows fails with InvalidConfig.
  static NodeFrame from_record_batch(std::shared_ptr<arrow::RecordBatch> batch);

  // An empty table without columns: a placeholder to assign a real table to (its
  // id_column() throws InternalError, every other read works). Cheap: shared parts.
  NodeFrame();

  // For batches derived from valid ones: indexes the ids without checking anything
  // else (a repeated id maps to its last row). The index is built on first use, not
  // here. Throws InternalError when `_id` is missing, not Utf8 or holds a null;
  // InvalidConfig beyond 2^32 - 1 rows.
  static NodeFrame from_valid_batch(std::shared_ptr<arrow::RecordBatch> batch);

  // A table over `batch` whose `_id` column is this table's own `_id` array (the same
  // array object, so the same rows and ids): validated as from_record_batch validates,
  // but sharing this table's id map instead of indexing the ids again. Any other
  // batch, or a table with a repeated id, goes through from_record_batch itself.
  NodeFrame with_same_ids(std::shared_ptr<arrow::RecordBatch> batch) const;

  // The record batch (schema, columns in schema order, row count). Shared, read-only.
  const std::shared_ptr<arrow::RecordBatch>& batch() const { return batch_; }
  std::size_t num_rows() const { return num_rows_; }

  // The `_id` column. Throws InternalError only on a frame that skipped validation
  // and lacks a Utf8 `_id`.
  std::shared_ptr<arrow::StringArray> id_column() const;

  // A zero-copy one-row batch of the node with this id; nullptr for an unknown id.
  std::shared_ptr<arrow::RecordBatch> row(std::string_view id) const;
  // The row of the node with this id, or nothing.
  std::optional<std::uint32_t> row_index(std::string_view id) const { return id_index().find(id); }
  // The id of a row (a view into the `_id` array, valid while any handle to this
  // table lives). InternalError when `row` is not below the row count.
  std::string_view id_at(std::uint32_t row) const;
  // Whether every row has its own id (always, unless built by from_valid_batch from
  // a batch with a repeated id).
  bool ids_unique() const { return id_index().size() == num_rows_; }

  // Rows offset .. offset + length - 1, zero-copy. Clamped: an offset past the end
  // gives an empty frame, a length past the end stops at the last row. Never throws
  // for any offset or length.
  NodeFrame slice(std::size_t offset, std::size_t length) const;

  // The first column of that name (shared), or nullptr when there is none.
  std::shared_ptr<arrow::Array> column(std::string_view name) const;
  // Every column name in schema order, reserved columns included.
  std::vector<std::string> column_names() const;

  // Rows where `mask` is true (null counts as false), in order. LengthMismatch when the
  // mask length differs from the row count; IoError when an Arrow kernel fails.
  NodeFrame filter(const std::shared_ptr<arrow::BooleanArray>& mask) const;

  // `_id`, `_label`, then the named columns in request order (repeats and reserved
  // names add nothing). ColumnNotFound for the first unknown name. Arrays and the id
  // map are shared.
  NodeFrame select(std::span<const std::string> names) const;

  // The rows of all frames in order. Columns: `_id`, `_label`, then the others in
  // order of first appearance; a column missing from a frame is null-filled and made
  // nullable. InvalidConfig "concat requires at least one frame" for none,
  // TypeMismatch on a type clash, DuplicateNodeId on a repeated id, IoError on
  // kernel failures. One frame gives a copy of it.
  static NodeFrame concat(std::span<const NodeFrame> frames);

  // This frame's rows whose id is (intersect) / is not (difference) an id of `other`.
  // SchemaMismatch unless the two schemas are identical (fields with metadata, and
  // schema metadata).
  NodeFrame intersect(const NodeFrame& other) const;
  NodeFrame difference(const NodeFrame& other) const;

  // A batch of the given rows in the given order (repeats allowed), same schema.
  // InvalidConfig for a row id not below the row count or a failed gather.
  std::shared_ptr<arrow::RecordBatch> gather_rows(std::span<const std::uint32_t> row_ids) const;

  // The graph of a copy of these nodes and `edges` (GraphFrame::create): throws
  // DanglingEdge for the first edge row with an endpoint that is not a node.
  GraphFrame with_edges(EdgeFrame edges) const;

  // The id -> row map (shared, read-only; built here on first use). Its keys point
  // into the `_id` array.
  const NodeIdIndex& id_index() const {
    if (const NodeIdIndex* built = ids_->index.get()) return *built;
    return build_id_index();
  }
  // The same map as a handle that keeps it alive.
  std::shared_ptr<const NodeIdIndex> shared_id_index() const {
    return std::shared_ptr<const NodeIdIndex>(ids_, &id_index());
  }

 private:
  // The `_id` array and its map, built at most once. Shared by every frame over the
  // same ids in the same rows (copies, selections, with_same_ids), so none of them
  // builds the map again.
  struct IdCell {
    std::shared_ptr<arrow::StringArray> ids;  // null only in the placeholder
    OnceCell<NodeIdIndex> index;
  };

  NodeFrame(std::shared_ptr<arrow::RecordBatch> batch, std::shared_ptr<IdCell> ids);
  // A cell over `ids` with the map built now; DuplicateNodeId for the first repeat.
  static std::shared_ptr<IdCell> unique_id_cell(std::shared_ptr<arrow::StringArray> ids);
  const NodeIdIndex& build_id_index() const;
  NodeFrame filter_by_membership(const NodeFrame& other, bool keep_members,
                                 std::string_view op) const;

  std::shared_ptr<arrow::RecordBatch> batch_;
  std::shared_ptr<IdCell> ids_;
  std::size_t num_rows_ = 0;
};

// The `_id` column of `batch` as a Utf8 array: MissingReservedColumn when absent,
// ReservedColumnType (_id, "Utf8", "non-Utf8 array") when not a Utf8 array.
std::shared_ptr<arrow::StringArray> id_string_array(const arrow::RecordBatch& batch);

}  // namespace vormid
