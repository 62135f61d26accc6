// Graph partitioning by row lists.
//
// The placement of every node row is computed once (hash, sorted id ranges, or first
// label in rotation). Edge rows are then routed without hashing a single endpoint:
// the source graph already joins every local node index to its node row, and the node
// row gives the shard, which is what a lookup of the endpoint id would give (the id
// map keeps a repeated id's last row, as the shard map does). Rows are grouped by
// shard with one counting pass each for nodes and edges, ascending within a shard, so
// every shard (and the boundary) is one gather of its own rows, its endpoints numbered
// through the source's numbering rather than hashed again (EdgeFrame::take_rows): the
// work is linear in nodes plus edges plus shards, where one mask over all rows per
// shard would cost the shard count times nodes plus edges. Shards are independent and
// are built on the pool; errors are reported for the lowest shard index, so nothing
// depends on the scheduling.
//
// The plain form (one mask per shard, endpoints looked up by id, one filter per
// shard) is kept below as algo::reference::partition_by_masks for the tests.
#include "core/algo/partition.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <new>

#include <arrow/api.h>
#include <arrow/compute/api.h>
#include <fmt/format.h>

#include "core/direction.hpp"
#include "core/error.hpp"
#include "core/frame/batch.hpp"
#include "core/frame/gather.hpp"
#include "core/util/arrow_init.hpp"
#include "core/util/arrow_status.hpp"
#include "core/util/counting_sort.hpp"
#include "core/util/pool.hpp"
#include "core/util/row_slices.hpp"

namespace vormid {
namespace {

using ShardMap = HashMap<std::string_view, std::size_t>;

// Step checks -------------------------------------------------------------------------

// A count beyond what any memory could hold (the work below counts to n_shards + 2)
// fails as the allocation for its shards would, before any work.
void check_shard_count(std::size_t n_shards) {
  if (n_shards == 0) throw GFError::invalid_config("n_shards must be >= 1");
  if (n_shards > std::vector<std::optional<GraphFrame>>().max_size() - 2) throw std::bad_alloc();
}

std::shared_ptr<arrow::StringArray> text_column(const std::shared_ptr<arrow::Array>& col,
                                                std::string_view name) {
  if (!col) throw GFError::column_not_found(std::string(name));
  if (col->type_id() != arrow::Type::STRING) {
    throw GFError::type_mismatch(fmt::format("{} must be Utf8", name));
  }
  return std::static_pointer_cast<arrow::StringArray>(col);
}

std::shared_ptr<arrow::StringArray> node_id_column(const GraphFrame& graph) {
  return text_column(graph.nodes().column(kIdCol), kIdCol);
}

// `_src`, then `_dst`: present and Utf8 (always so in an edge table; checked because a
// partition of anything else would read garbage).
std::pair<std::shared_ptr<arrow::StringArray>, std::shared_ptr<arrow::StringArray>>
endpoint_columns(const GraphFrame& graph) {
  auto src = text_column(graph.edges().column(kSrcCol), kSrcCol);
  auto dst = text_column(graph.edges().column(kDstCol), kDstCol);
  return {std::move(src), std::move(dst)};
}

// A null id counts as the empty text (a node table never holds one).
std::string_view id_text(const arrow::StringArray& ids, std::int64_t row) {
  return ids.IsNull(row) ? std::string_view() : ids.GetView(row);
}

// Placement ---------------------------------------------------------------------------

std::vector<std::size_t> place_by_hash(const arrow::StringArray& ids, std::size_t k) {
  std::vector<std::size_t> shard(static_cast<std::size_t>(ids.length()));
  pool::parallel_for(0, shard.size(), 1 << 14, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) {
      shard[r] = hash_shard(id_text(ids, static_cast<std::int64_t>(r)), k);
    }
  });
  return shard;
}

std::vector<std::size_t> place_by_range(const arrow::StringArray& ids, std::size_t k) {
  const auto n = static_cast<std::size_t>(ids.length());
  struct Keyed {
    std::string_view id;
    std::uint32_t row;
  };
  std::vector<Keyed> sorted(n);
  for (std::size_t r = 0; r < n; ++r) {
    sorted[r] = {id_text(ids, static_cast<std::int64_t>(r)), static_cast<std::uint32_t>(r)};
  }
  // Ties broken by row: the stable order, as a total order the pool may sort by.
  // string_view compares bytes as unsigned chars, a proper prefix first.
  pool::parallel_sort(sorted.begin(), sorted.end(), [](const Keyed& a, const Keyed& b) {
    const int c = a.id.compare(b.id);
    return c < 0 || (c == 0 && a.row < b.row);
  });
  const std::size_t chunk = std::max<std::size_t>(n / k + (n % k != 0 ? 1 : 0), 1);
  std::vector<std::size_t> shard(n);
  for (std::size_t p = 0; p < n; ++p) shard[sorted[p].row] = std::min(p / chunk, k - 1);
  return shard;
}

std::vector<std::size_t> place_by_label(const NodeFrame& nodes, const arrow::StringArray& ids,
                                        std::size_t k) {
  const auto col = nodes.column(kLabelCol);
  if (!col) return place_by_hash(ids, k);
  if (col->type_id() != arrow::Type::LIST) {
    throw GFError::type_mismatch("_label must be List<Utf8>");
  }
  const auto& lists = static_cast<const arrow::ListArray&>(*col);
  const arrow::StringArray* values =
      lists.values()->type_id() == arrow::Type::STRING
          ? static_cast<const arrow::StringArray*>(lists.values().get())
          : nullptr;
  // First labels are dealt to the shards in order of first appearance.
  auto number = new_with_own_keys<ShardMap>();
  std::vector<std::size_t> shard(static_cast<std::size_t>(ids.length()));
  for (std::size_t r = 0; r < shard.size(); ++r) {
    const auto row = static_cast<std::int64_t>(r);
    if (lists.IsNull(row) || lists.value_length(row) == 0) {
      shard[r] = hash_shard(id_text(ids, row), k);
      continue;
    }
    const std::string_view key =
        values != nullptr ? values->GetView(lists.value_offset(row)) : std::string_view();
    const std::size_t next = number.size();
    shard[r] = number.try_emplace(key, next).first->second % k;
  }
  return shard;
}

std::vector<std::size_t> place_rows(const NodeFrame& nodes, const arrow::StringArray& ids,
                                    std::size_t k, PartitionStrategy strategy) {
  switch (strategy) {
    case PartitionStrategy::Range:
      return place_by_range(ids, k);
    case PartitionStrategy::Label:
      return place_by_label(nodes, ids, k);
    case PartitionStrategy::Hash:
      break;
  }
  return place_by_hash(ids, k);
}

// (id, shard) in row order, null ids skipped; a repeated id keeps its last row's shard.
std::shared_ptr<const NodeShardMap> map_ids(const std::shared_ptr<arrow::StringArray>& ids,
                                            std::span<const std::size_t> shard) {
  auto out = std::make_shared<NodeShardMap>();
  out->owner = ids;
  out->map.reserve(shard.size());
  for (std::size_t r = 0; r < shard.size(); ++r) {
    const auto row = static_cast<std::int64_t>(r);
    if (!ids->IsNull(row)) out->map.insert_or_assign(ids->GetView(row), shard[r]);
  }
  return out;
}

// Row lists ---------------------------------------------------------------------------

// Rows grouped by bucket, ascending within each bucket.
struct RowLists {
  std::vector<std::size_t> offsets;  // bucket b: rows[offsets[b] .. offsets[b + 1])
  std::vector<std::uint32_t> rows;

  std::span<const std::uint32_t> of(std::size_t b) const {
    return std::span<const std::uint32_t>(rows).subspan(offsets[b], offsets[b + 1] - offsets[b]);
  }
};

RowLists group_rows(std::span<const std::size_t> bucket_of_row, std::size_t buckets) {
  // A stable counting scatter; fewer slices when there are many buckets, so the
  // per-slice counts stay small beside the rows.
  const std::size_t n = bucket_of_row.size();
  RowLists out;
  out.rows.resize(n);
  out.offsets =
      counting_scatter(RowSlices(n, std::max<std::size_t>(std::size_t{1} << 16, 4 * buckets), 64),
                       buckets, [&](std::size_t r) { return bucket_of_row[r]; },
                       [&](std::size_t r, std::size_t p) {
                         out.rows[p] = static_cast<std::uint32_t>(r);
                       });
  return out;
}

// The shard of every edge row, or k for the boundary: both endpoints must be nodes of
// one shard.
std::vector<std::size_t> route_edges(const GraphFrame& graph, std::span<const std::size_t> shard,
                                     std::size_t k) {
  const auto node_row = graph.local_node_rows();
  const auto src = graph.edges().src_local();
  const auto dst = graph.edges().dst_local();
  std::vector<std::size_t> bucket(src.size());
  pool::parallel_for(0, src.size(), 1 << 15, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t e = lo; e < hi; ++e) {
      const std::uint32_t rs = node_row[src[e]];
      const std::uint32_t rd = node_row[dst[e]];
      const bool inside =
          rs != GraphFrame::kNoNodeRow && rd != GraphFrame::kNoNodeRow && shard[rs] == shard[rd];
      bucket[e] = inside ? shard[rs] : k;
    }
  });
  return bucket;
}

GraphFrame checked_shard(NodeFrame nodes, EdgeFrame edges) {
  GraphFrame g = GraphFrame::new_unchecked(std::move(nodes), std::move(edges));
  g.validate_edge_endpoints();
  return g;
}

}  // namespace

// PartitionedGraph -----------------------------------------------------------------------

PartitionedGraph::PartitionedGraph(std::vector<GraphFrame> shards, EdgeFrame boundary,
                                   std::shared_ptr<const NodeShardMap> node_shard,
                                   std::size_t n_shards)
    : shards_(std::move(shards)),
      boundary_(std::move(boundary)),
      node_shard_(node_shard ? std::move(node_shard) : std::make_shared<const NodeShardMap>()),
      n_shards_(n_shards) {}

PartitionStats PartitionedGraph::stats() const {
  PartitionStats out;
  out.n_shards = n_shards_;
  out.nodes_per_shard.reserve(shards_.size());
  out.edges_per_shard.reserve(shards_.size());
  std::size_t total = 0;
  std::size_t largest = 0;
  for (const GraphFrame& g : shards_) {
    out.nodes_per_shard.push_back(g.node_count());
    out.edges_per_shard.push_back(g.edge_count());
    total += g.node_count();
    largest = std::max(largest, g.node_count());
  }
  const double mean =
      n_shards_ == 0 ? 0.0 : static_cast<double>(total) / static_cast<double>(n_shards_);
  out.imbalance_ratio = mean == 0.0 ? 1.0 : static_cast<double>(largest) / mean;
  out.boundary_edge_count = boundary_.num_rows();
  return out;
}

std::optional<std::size_t> PartitionedGraph::shard_of(std::string_view id) const {
  const auto it = node_shard_->map.find(id);
  if (it == node_shard_->map.end()) return std::nullopt;
  return it->second;
}

GraphFrame PartitionedGraph::merge() const {
  if (shards_.empty()) throw GFError::invalid_config("cannot merge zero shards");
  std::vector<NodeFrame> nodes;
  std::vector<EdgeFrame> edges;
  const std::size_t k = shards_.size();
  for (const std::size_t s :
       algo::parts_to_join(k, [&](std::size_t s) { return shards_[s].node_count() == 0; })) {
    nodes.push_back(shards_[s].nodes());
  }
  // The shards' edge tables, then the boundary.
  for (const std::size_t i : algo::parts_to_join(k + 1, [&](std::size_t i) {
         return (i < k ? shards_[i].edge_count() : boundary_.num_rows()) == 0;
       })) {
    edges.push_back(i < k ? shards_[i].edges() : boundary_);
  }
  NodeFrame all_nodes = NodeFrame::concat(nodes);
  EdgeFrame all_edges = EdgeFrame::concat(edges);
  return checked_shard(std::move(all_nodes), std::move(all_edges));
}

// Partitioning ---------------------------------------------------------------------------

PartitionedGraph GraphPartitioner::partition(const GraphFrame& graph, std::size_t n_shards,
                                             PartitionStrategy strategy) {
  check_shard_count(n_shards);
  const auto ids = node_id_column(graph);
  const std::vector<std::size_t> shard = place_rows(graph.nodes(), *ids, n_shards, strategy);
  const RowLists node_rows = group_rows(shard, n_shards);
  endpoint_columns(graph);
  const RowLists edge_rows = group_rows(route_edges(graph, shard, n_shards), n_shards + 1);

  // Shards without nodes (many, when there are more shards than nodes) are copies of
  // one empty graph with the source's columns: handles, not tables of their own.
  const GraphFrame empty_shard = checked_shard(
      NodeFrame::from_valid_batch(frame::gather_batch(graph.nodes().batch(), {})),
      graph.edges().take_rows({}));
  // Every shard, the boundary (the largest table under the hash strategy) and the id
  // map are independent: one task each.
  std::vector<std::optional<GraphFrame>> shards(n_shards);
  std::optional<EdgeFrame> boundary;
  std::shared_ptr<const NodeShardMap> node_shard;
  algo::run_each(n_shards + 2, [&](std::size_t s) {
    if (s == n_shards + 1) {
      node_shard = map_ids(ids, shard);
      return;
    }
    if (s < n_shards && node_rows.of(s).empty()) {
      shards[s].emplace(empty_shard);
      return;
    }
    EdgeFrame edges = graph.edges().take_rows(edge_rows.of(s));
    if (s == n_shards) {
      boundary.emplace(std::move(edges));
      return;
    }
    NodeFrame nodes = NodeFrame::from_valid_batch(
        frame::gather_batch(graph.nodes().batch(), node_rows.of(s)));
    shards[s].emplace(checked_shard(std::move(nodes), std::move(edges)));
  });
  std::vector<GraphFrame> built;
  built.reserve(n_shards);
  for (auto& g : shards) built.push_back(std::move(*g));
  return PartitionedGraph(std::move(built), std::move(*boundary), std::move(node_shard), n_shards);
}

std::size_t hash_shard(std::string_view id, std::size_t n_shards) {
  // Keys of its own, drawn once: the placement does not follow the frames' maps.
  static const KeyedHash hasher = KeyedHash::own_keys();
  return hasher(id) % n_shards;
}

std::shared_ptr<arrow::BooleanArray> bool_vec_to_boolean_array(std::span<const bool> values) {
  // A bool is one byte holding 0 or 1, readable as such.
  return frame::mask_from_flags(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(values.data()), values.size()));
}

namespace algo {

void run_each(std::size_t count, const std::function<void(std::size_t)>& task) {
  std::vector<std::exception_ptr> errors(count);
  pool::parallel_for(0, count, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      try {
        task(i);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    }
  });
  for (const auto& e : errors) {
    if (e) std::rethrow_exception(e);
  }
}

std::vector<std::size_t> parts_to_join(std::size_t count,
                                       const std::function<bool(std::size_t)>& is_empty) {
  std::vector<std::size_t> chosen;
  std::vector<std::size_t> empty;
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_empty(i)) {
      chosen.push_back(i);
    } else if (empty.size() < 2) {
      empty.push_back(i);
    }
  }
  for (std::size_t j = 0; chosen.size() < std::min<std::size_t>(count, 2); ++j) {
    chosen.push_back(empty[j]);
  }
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

namespace reference {

PartitionedGraph partition_by_masks(const GraphFrame& graph, std::size_t n_shards,
                                    PartitionStrategy strategy) {
  check_shard_count(n_shards);
  const auto ids = node_id_column(graph);
  const std::vector<std::size_t> shard = place_rows(graph.nodes(), *ids, n_shards, strategy);
  auto node_shard = map_ids(ids, shard);
  std::vector<std::vector<std::uint8_t>> node_masks(n_shards,
                                                    std::vector<std::uint8_t>(shard.size(), 0));
  for (std::size_t r = 0; r < shard.size(); ++r) node_masks[shard[r]][r] = 1;

  const auto [src, dst] = endpoint_columns(graph);
  const auto m = static_cast<std::size_t>(src->length());
  std::vector<std::vector<std::uint8_t>> edge_masks(n_shards, std::vector<std::uint8_t>(m, 0));
  auto boundary_mask = std::make_unique<bool[]>(m);
  for (std::size_t e = 0; e < m; ++e) {
    const auto s = node_shard->map.find(src->GetView(static_cast<std::int64_t>(e)));
    const auto d = node_shard->map.find(dst->GetView(static_cast<std::int64_t>(e)));
    if (s != node_shard->map.end() && d != node_shard->map.end() && s->second == d->second) {
      edge_masks[s->second][e] = 1;
    } else {
      boundary_mask[e] = true;
    }
  }
  std::vector<GraphFrame> shards;
  for (std::size_t s = 0; s < n_shards; ++s) {
    shards.push_back(
        checked_shard(graph.nodes().filter(frame::mask_from_flags(node_masks[s])),
                      graph.edges().filter(frame::mask_from_flags(edge_masks[s]))));
  }
  EdgeFrame boundary = graph.edges().filter(
      bool_vec_to_boolean_array(std::span<const bool>(boundary_mask.get(), m)));
  return PartitionedGraph(std::move(shards), std::move(boundary), std::move(node_shard), n_shards);
}

}  // namespace reference
}  // namespace algo
}  // namespace vormid
