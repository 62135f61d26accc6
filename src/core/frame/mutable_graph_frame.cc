#include "core/frame/mutable_graph_frame.hpp"

#include <algorithm>
#include <string>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/direction.hpp"
#include "core/error.hpp"
#include "core/frame/edge_row.hpp"
#include "core/frame/frame_common.hpp"
#include "core/frame/limits.hpp"
#include "core/frame/mutable_graph_state.hpp"
#include "core/util/arrow_status.hpp"
#include "core/util/arrow_type_eq.hpp"

namespace vormid {

using mutable_detail::PendingEdgeRow;
using mutable_detail::PendingList;
using mutable_detail::State;

namespace {

bool metadata_equal(const std::shared_ptr<const arrow::KeyValueMetadata>& a,
                    const std::shared_ptr<const arrow::KeyValueMetadata>& b) {
  const bool a_has = a && a->size() > 0;
  const bool b_has = b && b->size() > 0;
  if (a_has != b_has) return false;
  return !a_has || a->Equals(*b);
}

// Same fields (name, exact type, nullability, metadata) in the same order and the
// same schema metadata. Rows built against edge_schema() share its fields, so the
// common case stops at pointer comparisons.
bool schemas_identical(const arrow::Schema& a, const arrow::Schema& b) {
  if (&a == &b) return true;
  if (a.num_fields() != b.num_fields()) return false;
  for (int i = 0; i < a.num_fields(); ++i) {
    const auto& fa = a.field(i);
    const auto& fb = b.field(i);
    if (fa == fb) continue;
    if (fa->name() != fb->name() || fa->nullable() != fb->nullable() ||
        !arrow_types_exactly_equal(*fa->type(), *fb->type()) ||
        !metadata_equal(fa->metadata(), fb->metadata())) {
      return false;
    }
  }
  return metadata_equal(a.metadata(), b.metadata());
}

// The texts of row 0 of a validated one-row edge table's `_src` and `_dst`.
std::string endpoint_text(const EdgeFrame& edge, std::string_view column) {
  const auto col = edge.column(column);
  if (!col) internal_error(fmt::format("validated edge batch must have {}", column));
  if (col->type_id() != arrow::Type::STRING) internal_error(fmt::format("{} must be Utf8", column));
  return std::string(static_cast<const arrow::StringArray&>(*col).GetView(0));
}

}  // namespace

namespace mutable_detail {

void flush_pending_locked(State& s, PendingList& pending) {
  if (pending.empty()) return;
  // Everything that can fail comes before the chunk list changes, so a failure
  // leaves both lists as they were.
  auto chunk = std::make_shared<FrozenEdgeChunk>();
  chunk->src_local.reserve(pending.size());
  chunk->dst_local.reserve(pending.size());
  std::vector<EdgeFrame> rows;
  rows.reserve(pending.size());
  for (const PendingEdgeRow& p : pending) {
    chunk->src_local.push_back(p.src_local);
    chunk->dst_local.push_back(p.dst_local);
    rows.push_back(p.row);
  }
  chunk->edges = EdgeFrame::concat(rows);
  const std::uint64_t base = s.edge_live.size();
  s.delta.chunks.with_lock([&](ChunkStore& store) {
    // Edge ids of the compacted adjacency are 32-bit: base rows, then added edges.
    ensure_u32_count(base + store.added_rows + pending.size(), "editable graph edge count");
    chunk->first_edge_id = static_cast<std::uint32_t>(base + store.added_rows);
    store.frozen.push_back(std::move(chunk));
    store.added_rows += pending.size();
  });
  pending.clear();
}

}  // namespace mutable_detail

// ---- construction -----------------------------------------------------------------

MutableGraphFrame::MutableGraphFrame(std::unique_ptr<State> state) : state_(std::move(state)) {}
MutableGraphFrame::MutableGraphFrame(MutableGraphFrame&&) noexcept = default;
MutableGraphFrame& MutableGraphFrame::operator=(MutableGraphFrame&&) noexcept = default;
MutableGraphFrame::~MutableGraphFrame() = default;

State& MutableGraphFrame::state() const {
  if (!state_) internal_error("editable graph used after it was frozen or moved from");
  return *state_;
}

MutableGraphFrame MutableGraphFrame::from_graph_frame(GraphFrame graph) {
  auto s = std::make_unique<State>();
  s->node_snapshot.store(std::make_shared<const NodeFrame>(graph.nodes()));
  s->node_live.assign(graph.node_count(), 1);
  s->edge_snapshot = std::make_shared<const EdgeFrame>(graph.edges());
  s->edge_live.assign(graph.edge_count(), 1);
  // An endpoint that is not a node (only in a graph built without the endpoint
  // check) has no live index: edges to it are never live.
  const auto rows = graph.local_node_rows();
  s->local_live.resize(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    s->local_live[i] = rows[i] != GraphFrame::kNoNodeRow ? 1 : 0;
  }
  s->csr_snapshot.store(s->edge_snapshot->shared_out_csr());
  s->schema = graph.schema();
  return MutableGraphFrame(std::move(s));
}

MutableGraphFrame into_mutable(GraphFrame graph) {
  return MutableGraphFrame::from_graph_frame(std::move(graph));
}

// ---- liveness and lookups ---------------------------------------------------------

namespace {

std::optional<std::uint32_t> live_node_row(const State& s, const NodeFrame& nodes,
                                           std::string_view id) {
  const auto row = nodes.row_index(id);
  if (!row || !s.node_live[*row]) return std::nullopt;
  return row;
}

// The index an id was given last, if it still stands for a live node. Indices given
// after creation supersede the base numbering (one is only given when the id has no
// live index).
std::optional<std::uint32_t> live_local_index(const State& s, std::string_view id) {
  std::optional<std::uint32_t> local;
  if (const auto it = s.added_local_index.find(id); it != s.added_local_index.end()) {
    local = it->second;
  } else {
    local = s.edge_snapshot->node_row_idx(id);
  }
  if (!local || !s.local_live[*local]) return std::nullopt;
  return local;
}

}  // namespace

namespace mutable_detail {

bool base_row_live(const State& s, std::uint32_t row) {
  if (row >= s.edge_live.size() || !s.edge_live[row]) return false;
  const EdgeFrame& base = *s.edge_snapshot;
  return s.local_live[base.src_local()[row]] && s.local_live[base.dst_local()[row]];
}

NodeFrame live_node_frame(const State& s) {
  const std::shared_ptr<const NodeFrame> nodes = s.node_snapshot.load();
  if (s.dead_rows == 0) return *nodes;
  return nodes->filter(frame::mask_from_flags(s.node_live));
}

}  // namespace mutable_detail

bool MutableGraphFrame::node_is_live_by_id(std::string_view id) const {
  const State& s = state();
  return live_node_row(s, *s.node_snapshot.load(), id).has_value();
}

bool MutableGraphFrame::edge_node_is_live(std::uint32_t local) const {
  const State& s = state();
  return local < s.local_live.size() && s.local_live[local];
}

bool MutableGraphFrame::base_edge_row_is_live(std::uint32_t row) const {
  return mutable_detail::base_row_live(state(), row);
}

std::uint32_t MutableGraphFrame::resolve_edge_node_idx(std::string_view id) {
  State& s = state();
  if (const auto local = live_local_index(s, id)) return *local;
  if (!live_node_row(s, *s.node_snapshot.load(), id)) {
    throw GFError::node_not_found(std::string(id));
  }
  const std::size_t n = s.local_live.size();
  ensure_u32_count(n + 1, "editable graph local node count");
  const auto local = static_cast<std::uint32_t>(n);
  // Three structures grow together; an allocation failure undoes the earlier steps.
  s.local_live.push_back(1);
  try {
    const std::string& text = s.added_local_ids.emplace_back(id);
    try {
      s.added_local_index.insert_or_assign(std::string_view(text), local);
    } catch (...) {
      s.added_local_ids.pop_back();
      throw;
    }
  } catch (...) {
    s.local_live.pop_back();
    throw;
  }
  return local;
}

// ---- nodes ------------------------------------------------------------------------

NodeFrame MutableGraphFrame::current_live_node_frame() const {
  return mutable_detail::live_node_frame(state());
}

namespace {

// Installs `merged` as the node table, every row live.
void install_nodes(State& s, NodeFrame merged) {
  std::vector<std::uint8_t> live(merged.num_rows(), 1);
  s.node_snapshot.store(std::make_shared<const NodeFrame>(std::move(merged)));
  s.node_live = std::move(live);
  s.dead_rows = 0;
}

}  // namespace

void MutableGraphFrame::add_node(NodeFrame node) {
  if (node.num_rows() != 1) throw GFError::invalid_config("add_node requires exactly one row");
  add_nodes_batch(std::move(node));
}

void MutableGraphFrame::add_nodes_batch(NodeFrame nodes) {
  State& s = state();
  if (nodes.num_rows() == 0) return;
  const NodeFrame parts[] = {current_live_node_frame(), std::move(nodes)};
  install_nodes(s, NodeFrame::concat(parts));
}

void MutableGraphFrame::update_node(std::string_view old_id, NodeFrame node) {
  State& s = state();
  if (node.num_rows() != 1) {
    throw GFError::invalid_config("update_node requires exactly one replacement row");
  }
  const NodeFrame live = current_live_node_frame();
  const auto old_row = live.row_index(old_id);
  if (!old_row) throw GFError::node_not_found(std::string(old_id));
  std::vector<std::uint8_t> keep(live.num_rows(), 1);
  keep[*old_row] = 0;
  // Once the old node is deleted the live rows are exactly `kept`, so this check is
  // also the new node table.
  const NodeFrame parts[] = {live.filter(frame::mask_from_flags(keep)), std::move(node)};
  NodeFrame merged = NodeFrame::concat(parts);
  delete_node(old_id);
  install_nodes(s, std::move(merged));
}

void MutableGraphFrame::delete_node(std::string_view id) {
  State& s = state();
  const auto row = live_node_row(s, *s.node_snapshot.load(), id);
  if (!row) throw GFError::node_not_found(std::string(id));
  s.node_live[*row] = 0;
  ++s.dead_rows;

  const auto local = live_local_index(s, id);
  if (!local) return;  // no edge ever touched this life of the node
  const std::uint32_t l = *local;
  // Ends the index for good: chunk rows and compacted entries touching it are dead
  // from now on, even if a node with this id is added again (it gets a new index).
  s.local_live[l] = 0;
  s.added_local_index.erase(id);

  if (l < s.base_local_count()) {
    const EdgeFrame& base = *s.edge_snapshot;
    for (const auto ids : {base.out_edge_ids(l), base.in_edge_ids(l)}) {
      for (const std::uint32_t e : ids) {
        if (e >= s.edge_live.size()) {
          internal_error(fmt::format("edge id {} is not a base edge row (base edge count {})", e,
                                     s.edge_live.size()));
        }
        s.edge_live[e] = 0;
      }
    }
  }

  s.delta.pending.with_lock([&](PendingList& pending) {
    std::erase_if(pending, [&](const PendingEdgeRow& p) {
      return p.src_local == l || p.dst_local == l;
    });
  });
}

// ---- edges ------------------------------------------------------------------------

std::shared_ptr<arrow::Schema> MutableGraphFrame::edge_schema() const {
  const auto& schema = state().edge_snapshot->batch()->schema();
  const auto& meta = schema->metadata();
  return std::make_shared<arrow::Schema>(schema->fields(), meta ? meta->Copy() : nullptr);
}

void MutableGraphFrame::add_edge_row(EdgeFrame row) {
  State& s = state();
  if (row.num_rows() != 1) {
    throw GFError::invalid_config("add_edge_row requires exactly one edge row");
  }
  if (!schemas_identical(*row.batch()->schema(), *s.edge_snapshot->batch()->schema())) {
    throw GFError::schema_mismatch("add_edge_row requires the current edge schema");
  }
  const std::string src = endpoint_text(row, kSrcCol);
  const std::string dst = endpoint_text(row, kDstCol);
  const std::uint32_t src_local = resolve_edge_node_idx(src);
  const std::uint32_t dst_local = resolve_edge_node_idx(dst);

  s.delta.pending.with_lock([&](PendingList& pending) {
    const bool full = pending.size() >= kFlushThreshold;
    pending.push_back(PendingEdgeRow{std::move(row), src_local, dst_local});
    if (!full) return;
    try {
      mutable_detail::flush_pending_locked(s, pending);
    } catch (const GFError&) {
      // The addition is reported as failed, so the row must not stay behind.
      pending.pop_back();
      throw;
    }
  });
}

void MutableGraphFrame::delete_edge(std::uint32_t row) {
  State& s = state();
  if (row >= s.edge_live.size()) throw GFError::edge_not_found(std::to_string(row));
  s.edge_live[row] = 0;
}

void MutableGraphFrame::update_edge_row(std::uint32_t row, EdgeFrame edge) {
  State& s = state();
  if (row >= s.edge_live.size() || !s.edge_live[row]) {
    throw GFError::edge_not_found(std::to_string(row));
  }
  s.edge_live[row] = 0;
  try {
    add_edge_row(std::move(edge));
  } catch (...) {
    // A refused replacement must not cost the edge it was meant to replace.
    s.edge_live[row] = 1;
    throw;
  }
}

void MutableGraphFrame::update_edge(std::uint32_t row, std::string_view src,
                                    std::string_view dst) {
  State& s = state();
  const NodeFrame& nodes = *s.node_snapshot.load();
  if (!live_node_row(s, nodes, src)) throw GFError::node_not_found(std::string(src));
  if (!live_node_row(s, nodes, dst)) throw GFError::node_not_found(std::string(dst));
  if (row >= s.edge_live.size() || !s.edge_live[row]) {
    throw GFError::edge_not_found(std::to_string(row));
  }
  // The old row, zero-copy, with its endpoint columns replaced.
  const auto& base = s.edge_snapshot->batch();
  const auto old_row = base->Slice(row, 1);
  arrow::ArrayVector columns;
  columns.reserve(static_cast<std::size_t>(old_row->num_columns()));
  for (int c = 0; c < old_row->num_columns(); ++c) {
    const std::string& name = old_row->schema()->field(c)->name();
    if (name == kSrcCol) {
      columns.push_back(one_row_utf8(src));
    } else if (name == kDstCol) {
      columns.push_back(one_row_utf8(dst));
    } else {
      columns.push_back(old_row->column(c));
    }
  }
  EdgeFrame edge =
      EdgeFrame::from_record_batch(arrow::RecordBatch::Make(old_row->schema(), 1, columns));
  update_edge_row(row, std::move(edge));
}

// ---- inspection -------------------------------------------------------------------

std::shared_ptr<const NodeFrame> MutableGraphFrame::node_snapshot() const {
  return state().node_snapshot.load();
}

std::string_view MutableGraphFrame::row_node_id(std::uint32_t row) const {
  // The view points into the snapshot's `_id` array; the graph holds the snapshot
  // until the next node addition.
  return state().node_snapshot.load()->id_at(row);
}

namespace {

bool flag_at(const std::vector<std::uint8_t>& flags, std::uint32_t row, std::string_view what) {
  if (row >= flags.size()) {
    internal_error(fmt::format("{} {} is not below the count {}", what, row, flags.size()));
  }
  return flags[row] != 0;
}

}  // namespace

bool MutableGraphFrame::node_row_is_live(std::uint32_t row) const {
  return flag_at(state().node_live, row, "node row");
}

std::size_t MutableGraphFrame::base_edge_count() const { return state().edge_live.size(); }

bool MutableGraphFrame::base_edge_flag(std::uint32_t row) const {
  return flag_at(state().edge_live, row, "base edge row");
}

std::size_t MutableGraphFrame::local_node_count() const { return state().local_live.size(); }

std::string_view MutableGraphFrame::local_node_id(std::uint32_t local) const {
  const State& s = state();
  const std::size_t base = s.base_local_count();
  if (local < base) return s.edge_snapshot->local_node_ids()[local];
  if (local - base >= s.added_local_ids.size()) {
    internal_error(fmt::format("local node index {} is not below the local node count {}",
                               local, s.local_live.size()));
  }
  return s.added_local_ids[local - base];
}

std::optional<std::uint32_t> MutableGraphFrame::local_index(std::string_view id) const {
  return live_local_index(state(), id);
}

std::shared_ptr<const CsrIndex> MutableGraphFrame::out_adjacency() const {
  return state().csr_snapshot.load();
}

EdgeBufferStats MutableGraphFrame::edge_buffer_stats() const {
  State& s = state();
  EdgeBufferStats stats;
  stats.pending_rows = s.delta.pending.with_lock([](PendingList& p) { return p.size(); });
  s.delta.chunks.with_read([&](const mutable_detail::ChunkStore& store) {
    for (const auto& c : store.frozen) stats.chunk_rows.push_back(c->edges.num_rows());
    stats.compacted_chunks = store.compacted.size();
    stats.added_edges_in_chunks = store.added_rows;
  });
  return stats;
}

const std::shared_ptr<const Schema>& MutableGraphFrame::schema() const { return state().schema; }

}  // namespace vormid
