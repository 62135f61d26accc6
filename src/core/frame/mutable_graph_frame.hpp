// The editable graph: opened from a GraphFrame, edited, and frozen back into one.
//
// The base graph's tables are never rewritten. Edits are recorded beside them:
// - a deleted node or base edge is a cleared flag on its row;
// - added and replaced nodes rebuild the node table (live rows, then the new rows), so
//   node rows are renumbered on every node addition;
// - added edges wait as one-row tables in a pending buffer (a mutex) and are turned,
//   1025 at a time or on demand, into frozen chunks (a read-write lock);
// - the node table and the outgoing adjacency are snapshots: shared handles replaced
//   whole and atomically, so a reader keeps the value it obtained.
//
// Node identity. Every endpoint an edge touches has a local node index: the base edge
// table's numbering first, then new indices in order of first use. An index stands
// for one life of a node: deleting the node ends the index for good, and a node added
// again under the same id gets a new index when an edge next touches it. An edge is
// live while its endpoints' indices are (and, for a base edge, while its own flag is
// set), so a deleted node's edges stay deleted, wherever they are buffered, even when
// its id comes back.
//
// Edge identity. Base edges are their rows in the base edge table. Added edges are
// numbered in the order they reach a chunk, over the graph's whole life. compact()
// folds the chunks into one outgoing adjacency (out_adjacency()) whose edge ids are
// base rows below base_edge_count() and base_edge_count() + k for the k-th added edge;
// the chunks' rows are kept, so freezing after any number of compactions gives the
// same graph as freezing without them.
//
// Locks: the pending mutex, then (inside a flush) the chunk lock for writing; never
// the reverse. When an operation stops with a broken invariant or an allocation
// failure while it holds one of them, that lock is marked broken and every later
// operation that takes it fails with InvalidConfig ("mutable edge delta pending buffer
// is poisoned" / "mutable edge delta frozen chunks are poisoned").
//
// Thread-safety. An editing operation (every non-const member) needs the graph to
// itself: no other member may run on it meanwhile. Const members may run together.
// compact() splits its work over the process-wide worker pool; the result does not
// depend on the number of workers.
//
// Re-entrancy. A binding converts a call's arguments before it calls an operation, and
// conversion can run user code that reaches the same object again (even freezing it).
// Refusing such calls is the binding's job: the Python layer takes an exclusive borrow
// of its object, kept beside the editable graph (freeze destroys the graph), for the
// whole call, conversion included, and raises RuntimeError "Already borrowed" for a
// second call meanwhile, before touching the graph.
//
// Failures throw GFError; broken internal invariants throw InternalError. An operation
// that takes a NodeFrame or EdgeFrame takes it over and drops it when it fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <arrow/type_fwd.h>

#include "core/frame/csr_index.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"

namespace vormid {

class Schema;

namespace mutable_detail {
struct State;
}

// Sizes of the added-edge buffers (for tests and diagnostics).
struct EdgeBufferStats {
  std::size_t pending_rows = 0;              // rows waiting for a chunk
  std::vector<std::size_t> chunk_rows;       // rows of each chunk not yet compacted
  std::size_t compacted_chunks = 0;          // chunks folded into the adjacency
  std::uint64_t added_edges_in_chunks = 0;   // rows of all chunks so far
};

class MutableGraphFrame {
 public:
  // Added edges wait in the pending buffer until an addition finds this many there;
  // that addition and the waiting rows become one chunk (so automatic chunks hold
  // kFlushThreshold + 1 rows).
  static constexpr std::size_t kFlushThreshold = 1024;

  // Takes the graph over: its tables become the base, every row live, its schema kept
  // for freeze(). Never fails (but may throw bad_alloc).
  static MutableGraphFrame from_graph_frame(GraphFrame graph);

  MutableGraphFrame(MutableGraphFrame&&) noexcept;
  MutableGraphFrame& operator=(MutableGraphFrame&&) noexcept;
  ~MutableGraphFrame();

  // ---- nodes ----------------------------------------------------------------------

  // One row, else InvalidConfig "add_node requires exactly one row"; then as
  // add_nodes_batch.
  void add_node(NodeFrame node);
  // Appends the rows after the live rows (NodeFrame::concat of [live, nodes]): the
  // deleted rows disappear and the others close up. DuplicateNodeId for an id that is
  // live or repeated, TypeMismatch on a column type clash; nothing changes then. An
  // empty table changes nothing. Linear in the node count: add nodes in bulk.
  void add_nodes_batch(NodeFrame nodes);
  // Replaces node `old_id` by the one-row `node` (which may keep the id): the old node
  // is deleted with all its edges, the new row goes last. InvalidConfig "update_node
  // requires exactly one replacement row", NodeNotFound (old id), or the errors of
  // the concatenation, all with nothing changed; InvalidConfig when the pending lock
  // is broken (the old node is deleted by then).
  void update_node(std::string_view old_id, NodeFrame node);
  // Deletes a live node and its edges: base edges get their flags cleared (found
  // through the base adjacency, both directions), pending rows touching it are
  // dropped, chunk rows touching it stay deleted through its local index.
  // NodeNotFound when the id is not live. InvalidConfig when the pending lock is broken
  // (the node and its base edges are deleted by then).
  void delete_node(std::string_view id);

  // ---- edges ----------------------------------------------------------------------

  // A new schema equal to the base edge table's (fields shared, metadata copied):
  // the schema every added row must have.
  std::shared_ptr<arrow::Schema> edge_schema() const;
  // Buffers one added edge. InvalidConfig "add_edge_row requires exactly one edge row";
  // SchemaMismatch "add_edge_row requires the current edge schema" unless its schema
  // equals edge_schema() exactly (fields with types, nullability and metadata, and
  // schema metadata); NodeNotFound for an endpoint that is not a live node (a source
  // resolved before a failing target keeps its new local index); InvalidConfig for a
  // broken lock; the errors of a flush (the row is then not added, and the rows that
  // were pending stay pending).
  void add_edge_row(EdgeFrame row);
  // Clears a base edge's flag (again is fine). EdgeNotFound (the row in decimal) when
  // `row` is not below base_edge_count(). Added edges have no rows to delete by.
  void delete_edge(std::uint32_t row);
  // Re-targets a live base edge: a copy of its row with the new endpoints is added and
  // the old row deleted. NodeNotFound for an endpoint that is not a live node
  // (source first), then EdgeNotFound for a row that is not a live base edge, then the
  // errors of EdgeFrame::from_record_batch and of update_edge_row; nothing changes on
  // failure.
  void update_edge(std::uint32_t row, std::string_view src, std::string_view dst);
  // Deletes live base edge `row` and adds `edge` as add_edge_row does. EdgeNotFound
  // (the row in decimal) when the row is not a live base edge. When the addition fails
  // its error is passed on and the old row stays live.
  void update_edge_row(std::uint32_t row, EdgeFrame edge);

  // The local node index of a live node, given one on first use. NodeNotFound when
  // the id is not a live node.
  std::uint32_t resolve_edge_node_idx(std::string_view id);

  // ---- whole graph ----------------------------------------------------------------

  // Flushes the pending rows into a chunk, then rebuilds the outgoing adjacency over
  // every local index from the previous adjacency and the chunks, keeping exactly the
  // live edges (per source, ordered by target index, then edge id), and installs it.
  // InvalidConfig for a broken lock; the error of a flush (rows stay pending).
  void compact();
  // Ends the editable graph (consumed whether it succeeds or fails) and returns the
  // graph of the live node rows in their current order and the live edges: live base
  // rows in base row order, then live added edges in order of addition; the declared
  // schema travels along unvalidated. InvalidConfig for a broken lock; the errors of
  // the flush and of the table operations.
  GraphFrame freeze() &&;

  // The live node rows in row order (the node table itself, shared, when none is
  // deleted). Errors of NodeFrame::filter.
  NodeFrame current_live_node_frame() const;

  // ---- liveness tests -------------------------------------------------------------

  // The id is a node row whose flag is set.
  bool node_is_live_by_id(std::string_view id) const;
  // The local index exists and still stands for the live node it was given to.
  bool edge_node_is_live(std::uint32_t local) const;
  // Base edge `row` exists, its flag is set and both endpoints are live.
  bool base_edge_row_is_live(std::uint32_t row) const;

  // ---- inspection -----------------------------------------------------------------

  // The node table (live and deleted rows until the next node addition).
  std::shared_ptr<const NodeFrame> node_snapshot() const;
  // The `_id` of node row `row` (a view valid until the next node addition), and
  // whether that row is live. InternalError past the end.
  std::string_view row_node_id(std::uint32_t row) const;
  bool node_row_is_live(std::uint32_t row) const;
  // Rows of the base edge table, and a base row's own flag (cleared by delete_edge,
  // update_edge and the deletion of an endpoint). InternalError past the end.
  std::size_t base_edge_count() const;
  bool base_edge_flag(std::uint32_t row) const;
  // The number of local indices, and the id one stands for (kept after deletion).
  // The view lives as long as the editable graph. InternalError past the end.
  std::size_t local_node_count() const;
  std::string_view local_node_id(std::uint32_t local) const;
  // The live local index of an id, or nothing.
  std::optional<std::uint32_t> local_index(std::string_view id) const;
  // The outgoing adjacency: the base edge table's until the first compact(), then the
  // last compaction's (edge ids as described at the top of this file).
  std::shared_ptr<const CsrIndex> out_adjacency() const;
  // The buffers' sizes. InvalidConfig for a broken lock.
  EdgeBufferStats edge_buffer_stats() const;
  // The declared schema taken over from the graph, or nullptr.
  const std::shared_ptr<const Schema>& schema() const;

 private:
  friend struct MutableGraphFrameTestPeer;
  explicit MutableGraphFrame(std::unique_ptr<mutable_detail::State> state);
  mutable_detail::State& state() const;

  std::unique_ptr<mutable_detail::State> state_;
};

// The editable graph made from `graph` (MutableGraphFrame::from_graph_frame).
MutableGraphFrame into_mutable(GraphFrame graph);

}  // namespace vormid
