// The Sort operator: full sorts and top-k of node tables, edge tables and batches.
//
// Sort order (full sort and top-k alike): rows compare by their key cells; two nulls
// are equal; a null sorts after every value ascending and before every value
// descending; values compare as Value::partial_cmp (texts bytewise, Int8/Int64
// numerically, false before true), reversed when descending; lists never order, so
// list keys tie; a float NaN is placed explicitly as greater than every number (last
// among the values ascending, first descending) and equal to other NaNs; ties keep
// input order in both directions. That is a strict weak ordering with row number as
// the last key, so the sort is stable, top-k is exactly the prefix of the full sort,
// and neither depends on the sorting method or the number of workers.
//
// A key column the executor cannot read (a type other than Utf8, Int8, Int64,
// Float64, Boolean, List<Utf8>) fails both sorts with the read error as soon as it has
// a non-null cell.
//
// Numeric keys of a long prefix are radix sorted (core/util/counting_sort.hpp); other
// keys and short prefixes go through selection and a comparison sort.
//
// Thread-safety: pure functions over immutable frames; sorts and gathers use the
// worker pool. Failures throw GFError.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <arrow/type_fwd.h>

#include "core/frame/edge_frame.hpp"
#include "core/frame/node_frame.hpp"

namespace vormid {

// The row permutation of the sort order above over `key` (named `column` in
// messages); with `limit` below the row count, only its first `limit` entries.
std::vector<std::uint32_t> sort_permutation(const arrow::Array& key, std::string_view column,
                                            bool descending, std::uint64_t limit = UINT64_MAX);

// The batch's rows in sort order by column `by` (ColumnNotFound when absent).
std::shared_ptr<arrow::RecordBatch> reorder_batch(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                  std::string_view by, bool descending);
// The first n rows of reorder_batch (the whole sorted batch when n >= rows).
std::shared_ptr<arrow::RecordBatch> top_k_batch(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                std::string_view by, bool descending,
                                                std::uint64_t n);
// Sorted tables, re-indexed over the new row order (a permutation of a valid table
// needs no validation).
NodeFrame sort_nodes(const NodeFrame& nodes, std::string_view by, bool descending);
EdgeFrame sort_edges(const EdgeFrame& edges, std::string_view by, bool descending);

}  // namespace vormid
