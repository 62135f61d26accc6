// Where node rows go, shared by the partitioner and its plain reference: the checks
// every partition starts with, the placement of each node row by strategy, and the id
// map of the result.
#include "core/algo/partition_placement.hpp"

#include <algorithm>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/direction.hpp"
#include "core/error.hpp"
#include "core/util/pool.hpp"
#include "core/util/vector_room.hpp"

namespace vormid {

std::size_t hash_shard(std::string_view id, std::size_t n_shards) {
  // Keys of its own, drawn once: the placement does not follow the frames' maps.
  static const KeyedHash hasher = KeyedHash::own_keys();
  return hasher(id) % n_shards;
}

namespace algo {
namespace {

using ShardMap = HashMap<std::string_view, std::size_t>;

std::shared_ptr<arrow::StringArray> text_column(const std::shared_ptr<arrow::Array>& col,
                                                std::string_view name) {
  if (!col) throw GFError::column_not_found(std::string(name));
  if (col->type_id() != arrow::Type::STRING) {
    throw GFError::type_mismatch(fmt::format("{} must be Utf8", name));
  }
  return std::static_pointer_cast<arrow::StringArray>(col);
}

// A null id counts as the empty text (a node table never holds one).
std::string_view id_text(const arrow::StringArray& ids, std::int64_t row) {
  return ids.IsNull(row) ? std::string_view() : ids.GetView(row);
}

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

}  // namespace

// A count beyond what any memory could hold (the work below counts to n_shards + 2)
// fails as the allocation for its shards would, before any work.
void check_shard_count(std::size_t n_shards) {
  if (n_shards == 0) throw GFError::invalid_config("n_shards must be >= 1");
  // Each shard costs its index into the shard graphs (partition.cc); the work counts
  // to the number of graphs + 2, which is below n_shards + 2.
  ensure_vector_room<std::uint32_t>(n_shards, "partition n_shards", "shards");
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

GraphFrame checked_shard(NodeFrame nodes, EdgeFrame edges) {
  GraphFrame g = GraphFrame::new_unchecked(std::move(nodes), std::move(edges));
  g.validate_edge_endpoints();
  return g;
}

}  // namespace algo
}  // namespace vormid
