/*
 * Builds a lookup from each edge-table local index to its node row when the graph is constructed,
 * then answers id-based queries by combining the node table's id map with the edge table's CSR
 * indices. create() checks that lookup for kNoNodeRow before it reads any edge row. Degree and
 * neighbour queries first require the id to be a node, then map it to a local index, which a node
 * with no edges lacks. to_coo expands the outgoing CSR into two parallel Int64 arrays, and two
 * free helpers read reserved columns from record batches.
 */
#include "core/frame/graph_frame.hpp"

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/frame/frame_common.hpp"
#include "core/util/arrow_status.hpp"
#include "core/util/pool.hpp"

namespace vormid {

GraphFrame::GraphFrame(NodeFrame nodes, EdgeFrame edges)
    : nodes_(std::move(nodes)), edges_(std::move(edges)) {
  // The graph's own join: local index -> node row. The maps are only read, so the
  // lookups split over the pool; each slot is written by one chunk.
  const auto ids = edges_.local_node_ids();
  // The array is held through a shared pointer so copies of the graph share it, and it is stored
  // in local_rows_ only after every slot is filled.
  auto rows = std::make_shared<std::vector<std::uint32_t>>(ids.size());
  const NodeIdIndex& node_ids = nodes_.id_index();
  pool::parallel_for(0, ids.size(), 1 << 14, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      const auto row = node_ids.find(ids[i]);
      (*rows)[i] = row ? *row : kNoNodeRow;
    }
  });
  local_rows_ = std::move(rows);
}

GraphFrame GraphFrame::new_unchecked(NodeFrame nodes, EdgeFrame edges) {
  return GraphFrame(std::move(nodes), std::move(edges));
}

GraphFrame GraphFrame::create(NodeFrame nodes, EdgeFrame edges) {
  GraphFrame g(std::move(nodes), std::move(edges));
  g.validate_edge_endpoints();
  return g;
}

void GraphFrame::validate_edge_endpoints() const {
  const std::vector<std::uint32_t>& rows = *local_rows_;
  bool all_nodes = true;
  // This is a cheap first pass over local indices: when every endpoint maps to a node, no edge row
  // is read at all.
  for (const std::uint32_t r : rows) all_nodes = all_nodes && r != kNoNodeRow;
  if (all_nodes) return;
  // Some endpoint is not a node: report the first edge row that names one.
  const auto src = edges_.src_local();
  const auto dst = edges_.dst_local();
  const auto ids = edges_.local_node_ids();
  // The second pass walks edge rows in order, so the error names the first offending row. For
  // example, if edge 0 is (a, b) with both nodes and edge 1 is (c, x) with x unknown, it throws
  // for (c, x).
  for (std::size_t e = 0; e < src.size(); ++e) {
    if (rows[src[e]] == kNoNodeRow || rows[dst[e]] == kNoNodeRow) {
      throw GFError::dangling_edge(std::string(ids[src[e]]), std::string(ids[dst[e]]));
    }
  }
  // Reaching this line means some local index maps to kNoNodeRow yet no edge uses it.
  internal_error("an endpoint that is not a node must occur in some edge row");
}

std::string_view GraphFrame::row_node_id(std::uint32_t row) const { return nodes_.id_at(row); }

std::uint32_t GraphFrame::require_node(std::string_view id) const {
  const auto row = nodes_.row_index(id);
  if (!row) throw GFError::node_not_found(std::string(id));
  return *row;
}

std::size_t GraphFrame::out_degree(std::string_view id) const {
  // This call is made only for its NodeNotFound check.
  require_node(id);
  const auto i = edges_.node_row_idx(id);
  // A node that is in the node table but in no edge has no local index, so its degree is 0.
  return i ? edges_.out_degree(*i) : 0;
}

std::size_t GraphFrame::in_degree(std::string_view id) const {
  require_node(id);
  const auto i = edges_.node_row_idx(id);
  return i ? edges_.in_degree(*i) : 0;
}

namespace {

void append_ids(std::vector<std::string_view>& out, std::span<const std::uint32_t> locals,
                std::span<const std::string_view> ids) {
  out.reserve(out.size() + locals.size());
  for (const std::uint32_t n : locals) {
    // Local indices at or past the id list's size are skipped instead of read.
    if (n < ids.size()) out.push_back(ids[n]);
  }
}

}  // namespace

std::vector<std::string_view> GraphFrame::out_neighbors(std::string_view id) const {
  return neighbor_ids(id, /*incoming=*/false);
}

std::vector<std::string_view> GraphFrame::in_neighbors(std::string_view id) const {
  return neighbor_ids(id, /*incoming=*/true);
}

std::vector<std::string_view> GraphFrame::neighbor_ids(std::string_view id, bool incoming) const {
  require_node(id);
  std::vector<std::string_view> out;
  if (const auto i = edges_.node_row_idx(id)) {
    append_ids(out, incoming ? edges_.in_neighbors(*i) : edges_.out_neighbors(*i),
               edges_.local_node_ids());
  }
  return out;
}

std::vector<std::string_view> GraphFrame::neighbors(std::string_view id,
                                                    Direction direction) const {
  if (direction == Direction::Out) return out_neighbors(id);
  if (direction == Direction::In) return in_neighbors(id);
  // Both and None fall through to here.
  require_node(id);
  std::vector<std::string_view> out;
  const auto i = edges_.node_row_idx(id);
  if (!i) return out;
  const auto outs = edges_.out_neighbors(*i);
  const auto ins = edges_.in_neighbors(*i);
  const auto ids = edges_.local_node_ids();
  // Duplicates are removed by local index, outgoing neighbours first, keeping first occurrences.
  // For example, outs [2, 3, 2] and ins [3, 5] give the ids of 2, 3 and 5.
  HashSet<std::uint32_t> met;
  met.reserve(outs.size() + ins.size());
  for (const auto part : {outs, ins}) {
    for (const std::uint32_t n : part) {
      if (n < ids.size() && met.insert(n).second) out.push_back(ids[n]);
    }
  }
  return out;
}

std::pair<std::shared_ptr<arrow::Int64Array>, std::shared_ptr<arrow::Int64Array>>
GraphFrame::to_coo() const {
  const CsrIndex& csr = edges_.out_csr();
  const std::size_t n = csr.edge_count();
  // Each buffer holds 8 bytes per entry, so 1000 entries need 8000 bytes.
  const auto bytes = static_cast<std::int64_t>(n * sizeof(std::int64_t));
  std::shared_ptr<arrow::Buffer> src_buf = unwrap_arrow(arrow::AllocateBuffer(bytes));
  std::shared_ptr<arrow::Buffer> dst_buf = unwrap_arrow(arrow::AllocateBuffer(bytes));
  auto* src = reinterpret_cast<std::int64_t*>(src_buf->mutable_data());
  auto* dst = reinterpret_cast<std::int64_t*>(dst_buf->mutable_data());
  const auto& offsets = csr.offsets();
  const auto& neighbors = csr.neighbors();
  // Each node's entries form one disjoint slice of the output.
  pool::parallel_for(0, csr.node_count(), 1 << 12, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t s = lo; s < hi; ++s) {
      // Node s owns positions offsets[s] up to offsets[s+1], so each position is written by
      // exactly one task.
      for (std::uint32_t p = offsets[s]; p < offsets[s + 1]; ++p) {
        src[p] = static_cast<std::int64_t>(s);
        dst[p] = static_cast<std::int64_t>(neighbors[p]);
      }
    }
  });
  const auto len = static_cast<std::int64_t>(n);
  // No validity buffer is passed, so both arrays have no nulls.
  return {std::make_shared<arrow::Int64Array>(len, std::move(src_buf)),
          std::make_shared<arrow::Int64Array>(len, std::move(dst_buf))};
}

HashSet<std::string_view> collect_node_ids(const arrow::RecordBatch& batch) {
  const auto ids = id_string_array(batch);
  HashSet<std::string_view> out;
  out.reserve(static_cast<std::size_t>(ids->length()));
  for (std::int64_t r = 0; r < ids->length(); ++r) {
    // A null here breaks an invariant, because _id was validated as non-null. Repeated ids
    // collapse into one set entry.
    if (ids->IsNull(r)) internal_error("validated _id column is non-null");
    out.insert(ids->GetView(r));
  }
  return out;
}

std::shared_ptr<arrow::StringArray> edge_string_column(const arrow::RecordBatch& batch,
                                                       std::string_view name) {
  const auto col = frame::column_by_name(batch, name);
  if (!col) throw GFError::missing_reserved_column(std::string(name));
  // Only the STRING type id passes, so a LargeUtf8 column is rejected too.
  if (col->type_id() != arrow::Type::STRING) {
    throw GFError::reserved_column_type(std::string(name), "Utf8", "non-Utf8 array");
  }
  return std::static_pointer_cast<arrow::StringArray>(col);
}

}  // namespace vormid
