#include "lazy/executor/filter.hpp"

#include <arrow/api.h>

#include "core/frame/batch.hpp"
#include "core/frame/gather.hpp"
#include "lazy/executor/vector_eval.hpp"

namespace vormid {

NodeFrame filter_node_rows(const NodeFrame& nodes, const Expr& predicate) {
  const auto flags =
      predicate_flags(predicate, *nodes.batch(), "filter predicate must evaluate to bool, got {}");
  // The same rows as NodeFrame::filter with the flags as a mask, gathered in parallel.
  return NodeFrame::from_valid_batch(filter_rows(nodes.batch(), flags));
}

EdgeFrame filter_edge_rows(const EdgeFrame& edges, const Expr& predicate) {
  const auto flags =
      predicate_flags(predicate, *edges.batch(), "filter predicate must evaluate to bool, got {}");
  // EdgeFrame::filter renumbers the kept endpoints through the table's own numbering,
  // which costs less than hashing every kept endpoint again.
  return edges.filter(frame::mask_from_flags(flags));
}

std::shared_ptr<arrow::RecordBatch> filter_rows(const std::shared_ptr<arrow::RecordBatch>& batch,
                                                std::span<const std::uint8_t> keep) {
  return frame::gather_rows(batch, flagged_rows(keep));
}

}  // namespace vormid
