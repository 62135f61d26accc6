// Zero-row tables whose arrays keep an offset past their empty buffers (what a slice at
// the end gives once it has crossed the Arrow C data interface) join like any other.
#include <arrow/api.h>
#include <arrow/c/abi.h>
#include <arrow/c/bridge.h>
#include <gtest/gtest.h>

#include "frame_fixtures.hpp"

namespace vormid {
namespace {

using namespace vormid::testing;

// `batch` sliced past its last row and sent through Arrow's own C export and import:
// every column has length 0, its offset, and zero-size buffers.
std::shared_ptr<arrow::RecordBatch> empty_tail(const std::shared_ptr<arrow::RecordBatch>& batch) {
  ArrowArray c_array;
  ArrowSchema c_schema;
  EXPECT_TRUE(arrow::ExportRecordBatch(*batch->Slice(batch->num_rows()), &c_array, &c_schema).ok());
  auto imported = arrow::ImportRecordBatch(&c_array, &c_schema);
  EXPECT_TRUE(imported.ok()) << imported.status().ToString();
  return *imported;
}

TEST(EmptyParts, ZeroRowTablesWithOffsetsConcatenate) {
  const NodeFrame full = nodes_of({"a", "b"}, {{"w", arr(arrow::int64(), "[1, 2]")}});
  const auto tail = empty_tail(full.batch());
  ASSERT_EQ(tail->column(2)->offset(), 2);
  // The failure this guards against: Arrow's Concatenate refuses such arrays.
  EXPECT_FALSE(arrow::Concatenate({tail->column(2), tail->column(2)}).ok());

  const NodeFrame empty = NodeFrame::from_record_batch(tail);
  const NodeFrame none = NodeFrame::concat(std::vector<NodeFrame>{empty, empty});
  EXPECT_EQ(none.num_rows(), 0u);
  EXPECT_EQ(none.column_names(), full.column_names());
  const NodeFrame both = NodeFrame::concat(std::vector<NodeFrame>{empty, full, empty});
  EXPECT_EQ(ids_of(both), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(both.column("w")->Equals(*full.column("w")));

  const EdgeFrame edges = edges_of({{"a", "b", "T"}});
  const EdgeFrame no_edges = EdgeFrame::from_record_batch(empty_tail(edges.batch()));
  const EdgeFrame joined = EdgeFrame::concat(std::vector<EdgeFrame>{no_edges, edges});
  EXPECT_EQ(pairs_of(joined), pairs_of(edges));
}

}  // namespace
}  // namespace vormid
