/*
 * Gathers the reserved node and edge columns of one chunk as statements arrive, then finishes them
 * into Arrow arrays. Each node's labels go flat into labels_, and label_offsets_ records the
 * running label count after each node, so finish_labels can pair the two as a ListArray. Each
 * statement also adds one row to the node or edge PropertyTable.
 */
#include "io/gf/tables.hpp"

#include <limits>

#include <arrow/api.h>

#include "core/util/arrow_status.hpp"

namespace vormid::io::gf {

// The leading 0 starts the offsets, so node i's labels lie between offsets i and i+1.
ChunkTables::ChunkTables() : interrupt_(kPartsPerInterruptCheck) {
  label_offsets_.push<std::int32_t>(0);
}

void ChunkTables::node(const NodeStatement& s) {
  node_ids_.append(s.id);
  for (std::string_view label : s.labels) {
    interrupt_.step();
    labels_.append(label);
  }
  // List offsets are int32, so the flat label count must stay within their range.
  if (labels_.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw GFError::io_other("Capacity error: List array cannot contain more than 2147483646 elements");
  }
  // A first node labelled A|B pushes 2 here; a following node with no labels pushes 2 again, which
  // gives it an empty list.
  label_offsets_.push(static_cast<std::int32_t>(labels_.size()));
  node_props_.add_row(s.props, s.lits);
}

void ChunkTables::edge(const EdgeStatement& s) {
  src_.append(s.src);
  dst_.append(s.dst);
  types_.append(s.edge_type);
  directions_.push(static_cast<std::int8_t>(s.direction));
  edge_props_.add_row(s.props, s.lits);
}

std::shared_ptr<arrow::Array> ChunkTables::finish_ids() { return node_ids_.finish(); }
std::shared_ptr<arrow::Array> ChunkTables::finish_sources() { return src_.finish(); }
std::shared_ptr<arrow::Array> ChunkTables::finish_targets() { return dst_.finish(); }
std::shared_ptr<arrow::Array> ChunkTables::finish_types() { return types_.finish(); }

std::shared_ptr<arrow::Array> ChunkTables::finish_labels() {
  // The offset count less the leading 0 is the node count: three nodes leave four int32 offsets,
  // 16 bytes, so n is 3.
  const std::int64_t n = static_cast<std::int64_t>(label_offsets_.size() / sizeof(std::int32_t)) - 1;
  auto offsets = label_offsets_.finish();
  // Pushes the leading 0 again, as the constructor does.
  label_offsets_.push<std::int32_t>(0);
  auto values = labels_.finish();
  return std::make_shared<arrow::ListArray>(
      arrow::list(arrow::field("item", arrow::utf8(), true)), n, std::move(offsets),
      std::move(values));
}

std::shared_ptr<arrow::Array> ChunkTables::finish_directions() {
  // One byte per edge, so the size in bytes is the row count.
  const std::int64_t n = static_cast<std::int64_t>(directions_.size());
  auto values = directions_.finish();
  return std::make_shared<arrow::Int8Array>(n, std::move(values));
}

}  // namespace vormid::io::gf
