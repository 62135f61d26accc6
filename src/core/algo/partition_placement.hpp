// The steps the partitioner and its plain reference (reference.hpp) share: the checks
// a partition starts with, where every node row goes, and the id map of the result.
// Internal to core/algo.
//
// Thread-safety: pure over immutable graphs; hash placement runs on the worker pool.
// Failures throw GFError.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <arrow/type_fwd.h>

#include "core/algo/partition.hpp"

namespace vormid::algo {

// InvalidConfig "n_shards must be >= 1" for 0; a count beyond what any memory could
// hold (a four-byte entry per shard) fails as the allocation for its shards would,
// before any work: AllocationFailure "partition n_shards too large: {} shards cannot
// be held in memory".
void check_shard_count(std::size_t n_shards);

// The node table's `_id` column: ColumnNotFound when absent, TypeMismatch "_id must
// be Utf8" for another type.
std::shared_ptr<arrow::StringArray> node_id_column(const GraphFrame& graph);

// `_src`, then `_dst`, checked as node_id_column does (always present and Utf8 in an
// edge table; checked because a partition of anything else would read garbage).
std::pair<std::shared_ptr<arrow::StringArray>, std::shared_ptr<arrow::StringArray>>
endpoint_columns(const GraphFrame& graph);

// The shard (below k) of every node row under `strategy`, as
// GraphPartitioner::partition describes it; TypeMismatch "_label must be List<Utf8>"
// under Label for a `_label` that is not a list.
std::vector<std::size_t> place_rows(const NodeFrame& nodes, const arrow::StringArray& ids,
                                    std::size_t k, PartitionStrategy strategy);

// (id, shard) in row order, null ids skipped; a repeated id keeps its last row's shard.
std::shared_ptr<const NodeShardMap> map_ids(const std::shared_ptr<arrow::StringArray>& ids,
                                            std::span<const std::size_t> shard);

// One shard graph of the given tables, its edge endpoints checked (DanglingEdge).
GraphFrame checked_shard(NodeFrame nodes, EdgeFrame edges);

}  // namespace vormid::algo
