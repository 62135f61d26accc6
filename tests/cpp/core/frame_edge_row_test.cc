// One-row edge tables of added edges: reserved cells from the arguments, the others
// from the caller, in schema order.
#include <string>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "core/direction.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/edge_row.hpp"
#include "frame_fixtures.hpp"

namespace vormid {
namespace {

// Schema puts a user column before the four reserved columns and one after, so only fields 0 and 5
// should reach the callback.
TEST(EdgeRow, ReservedCellsFromArgumentsOthersFromTheCaller) {
  // A user column before the reserved ones, and one after.
  auto schema = arrow::schema({arrow::field("w", arrow::float64()),
                               arrow::field("_src", arrow::utf8(), false),
                               arrow::field("_dst", arrow::utf8(), false),
                               arrow::field("_type", arrow::utf8(), false),
                               arrow::field("_direction", arrow::int8(), false),
                               arrow::field("tag", arrow::utf8())});
  std::vector<int> asked;
  // Arguments are source, destination, type and direction; the callback gets each non-reserved
  // field index with its Field and returns a one-row array for it.
  auto batch = edge_row_batch(schema, "a", "", "knows", Direction::Both,
                              [&](int f, const arrow::Field& field) {
                                asked.push_back(f);
                                return f == 0 ? testing::arr(arrow::float64(), "[2.5]")
                                              : testing::arr(field.type(), "[null]");
                              });
  // Callback is asked once per user field, in schema order.
  EXPECT_EQ(asked, (std::vector<int>{0, 5}));
  ASSERT_TRUE(batch->ValidateFull().ok());
  EXPECT_TRUE(batch->schema()->Equals(*schema, /*check_metadata=*/true));
  EXPECT_EQ(batch->num_rows(), 1);
  EXPECT_TRUE(batch->column(0)->Equals(*testing::arr(arrow::float64(), "[2.5]")));
  EXPECT_EQ(static_cast<const arrow::StringArray&>(*batch->column(1)).GetView(0), "a");
  // An empty destination string is written as given, not turned into null.
  EXPECT_EQ(static_cast<const arrow::StringArray&>(*batch->column(2)).GetView(0), "");
  EXPECT_EQ(static_cast<const arrow::StringArray&>(*batch->column(3)).GetView(0), "knows");
  EXPECT_EQ(static_cast<const arrow::Int8Array&>(*batch->column(4)).Value(0),
            static_cast<std::int8_t>(Direction::Both));
  EXPECT_TRUE(batch->column(5)->IsNull(0));
  // Built row must pass the full EdgeFrame validation.
  const EdgeFrame edge = EdgeFrame::from_record_batch(batch);
  EXPECT_EQ(edge.num_rows(), 1u);
}

}  // namespace
}  // namespace vormid
