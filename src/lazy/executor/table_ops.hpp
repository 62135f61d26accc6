// Table-level operations of the executor: row filters, sorts, top-k, the edge limit,
// typed lookups of reserved columns, the start nodes of a hinted expansion and the
// expansion's node pre-filter.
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
// Thread-safety: pure functions over immutable frames; sorts and gathers use the
// worker pool. Failures throw GFError.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/frame/edge_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/query/expr.hpp"
#include "lazy/executor/expr_eval.hpp"

#include <arrow/type_fwd.h>

namespace vormid {

struct ExecutionValue;

// Rows of the table whose predicate is true, in order. Every row must evaluate to a
// Bool: the first row that fails or yields another value (Null included) fails the
// filter ("filter predicate must evaluate to bool, got {}"). A table without rows
// returns an empty table without evaluating anything.
NodeFrame filter_node_rows(const NodeFrame& nodes, const Expr& predicate);
EdgeFrame filter_edge_rows(const EdgeFrame& edges, const Expr& predicate);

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

// The first min(rows, n) edge rows, numbering and indexes rebuilt.
EdgeFrame limit_edges(const EdgeFrame& edges, std::uint64_t n);

// Rows `rows` (each below the row count) of every column, in that order, with the
// batch's schema. IoError when a kernel fails.
std::shared_ptr<arrow::RecordBatch> take_rows(const std::shared_ptr<arrow::RecordBatch>& batch,
                                              const std::vector<std::uint32_t>& rows);

// `array` gathered at `indices` (a UInt32 array; null indices give null slots).
// IoError when the kernel fails.
std::shared_ptr<arrow::Array> take_array(const std::shared_ptr<arrow::Array>& array,
                                         const std::shared_ptr<arrow::Array>& indices);

// The rows whose flag is set, in order (what a row mask keeps), gathered in parallel.
std::shared_ptr<arrow::RecordBatch> filter_rows(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                std::span<const std::uint8_t> keep);

// The node table of a Nodes or Graph value; UnsupportedOperation "{} cannot consume
// an edge or pattern-row domain" (with `operation`) otherwise.
NodeFrame extract_node_frontier(const ExecutionValue& value, std::string_view operation);

// The expansion's node pre-filter: whether a node passes the optional predicate
// evaluated on its row. Results are remembered per node row. One object per thread.
class NodePreFilter {
 public:
  NodePreFilter(const NodeFrame& nodes, const Expr* pre_filter);
  // True without a pre-filter (for any id). Otherwise NodeNotFound for an id that is
  // not a node, the evaluation's error, or TypeMismatch "node pre_filter must
  // evaluate to bool, got {}".
  bool passes(std::string_view id);
  // The same for a node row (< row count).
  bool passes_row(std::uint32_t row);
  bool active() const { return program_ != nullptr; }

 private:
  const NodeFrame& nodes_;
  std::unique_ptr<ExprProgram> program_;
  std::unique_ptr<RowEvaluator> evaluator_;
  std::vector<std::uint8_t> memo_;  // per node row: 0 unknown, 1 false, 2 true
};

// One-shot form of NodePreFilter::passes.
bool candidate_passes_pre_filter(const NodeFrame& nodes, std::string_view id,
                                 const Expr* pre_filter);

}  // namespace vormid
