/*
 * Tests display row ordering for a record batch. build_frame_row_order returns the full row
 * permutation sorted by one named column, and frame_rows returns only the head and/or tail ends of
 * that order plus a count of the rows between them. The first test fixes the order for each Arrow
 * type, including nulls, NaN and signed zero. The second checks, on a large random graph, that
 * frame_rows gives exactly the slices of the full order whose sizes end_counts gives.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/display/frame_order.hpp"
#include "core/display/projection.hpp"
#include "core/error.hpp"
#include "display_fixtures.hpp"

namespace vormid::display {
namespace {

using testing::arr;
using testing::batch_of;

std::vector<std::uint32_t> order_of(const std::shared_ptr<arrow::RecordBatch>& b,
                                    const char* by, bool descending) {
  return build_frame_row_order(*b, std::string(by), descending);
}

TEST(DisplayFrameOrder, ComparesByTheColumnType) {
  const auto b = batch_of({
      {"i", arr(arrow::int64(), "[10, -2, null, 3, -2]")},
      {"d", arr(arrow::date32(), "[-1, 0, 10, null, 1]")},  // texts: 1969-12-31 first
      {"f", arr(arrow::float64(), "[0.0, -0.0, NaN, -Inf, null]")},
      {"s", arr(arrow::utf8(), R"(["b", "B", "é", "", null])")},
      {"u8", arr(arrow::uint8(), "[10, 9, 100, 1, 2]")},  // by text: 1, 10, 100, 2, 9
      {"t", arr(arrow::boolean(), "[true, false, null, true, false]")},
  });
  // Nulls sort first, and equal values keep row order (row 1 before row 4). Descending is not a
  // plain reversal: nulls go last and the -2 ties stay as 1, 4.
  EXPECT_EQ(order_of(b, "i", false), (std::vector<std::uint32_t>{2, 1, 4, 3, 0}));
  EXPECT_EQ(order_of(b, "i", true), (std::vector<std::uint32_t>{0, 3, 1, 4, 2}));
  EXPECT_EQ(order_of(b, "d", false), (std::vector<std::uint32_t>{3, 0, 1, 4, 2}));
  // -0.0 sorts before 0.0 even though row 0 comes first; NaN comes after every number and null
  // before.
  EXPECT_EQ(order_of(b, "f", false), (std::vector<std::uint32_t>{4, 3, 1, 0, 2}));
  // By bytes: the empty string, then "B" before "b", and the two-byte "é" last.
  EXPECT_EQ(order_of(b, "s", false), (std::vector<std::uint32_t>{4, 3, 1, 0, 2}));
  // Unlike the Int64 column, UInt8 is compared as text, so 100 comes before 2.
  EXPECT_EQ(order_of(b, "u8", false), (std::vector<std::uint32_t>{3, 0, 2, 4, 1}));
  EXPECT_EQ(order_of(b, "t", false), (std::vector<std::uint32_t>{2, 1, 4, 0, 3}));
  EXPECT_EQ(order_of(b, "t", true), (std::vector<std::uint32_t>{0, 3, 1, 4, 2}));
  // With no sort column the order is the row order, and the descending flag is ignored.
  EXPECT_EQ(build_frame_row_order(*b, std::nullopt, true),
            (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
  testing::expect_gf_error([&] { order_of(b, "zz", false); }, ErrorKind::ColumnNotFound,
                           "column not found: zz");
  testing::expect_gf_error([&] { frame_rows(*b, SliceMode::Head, 1, "zz", false); },
                           ErrorKind::ColumnNotFound, "column not found: zz");
}

// The ends picked through byte keys are those of the full stable sort, for every
// column type, both directions and every mode.
TEST(DisplayFrameOrder, PickedEndsMatchTheFullSort) {
  // Covers every column of both frames, including _label lists and the Int8 _direction.
  const GraphFrame g = testing::random_graph(3000, 40000, 4);
  for (const auto& batch : {g.nodes().batch(), g.edges().batch()}) {
    for (const auto& field : batch->schema()->fields()) {
      for (bool desc : {false, true}) {
        const auto order = build_frame_row_order(*batch, field->name(), desc);
        for (SliceMode mode : {SliceMode::HeadTail, SliceMode::Head, SliceMode::Tail}) {
          // 5000 exceeds the 3000 node rows but not the 40000 edge rows, and the largest uint64
          // checks that the counts do not overflow.
          for (std::uint64_t n : {std::uint64_t{1}, std::uint64_t{6}, std::uint64_t{5000},
                                  ~std::uint64_t{0}}) {
            SCOPED_TRACE(field->name() + (desc ? " desc" : " asc") + " n " + std::to_string(n) +
                         " mode " + std::to_string(int(mode)));
            const FrameRows got = frame_rows(*batch, mode, n, field->name(), desc);
            const EndCounts ends = end_counts(mode, n, order.size());
            EXPECT_EQ(got.top, std::vector<std::uint32_t>(order.begin(), order.begin() + ends.top));
            EXPECT_EQ(got.bottom,
                      std::vector<std::uint32_t>(order.end() - ends.bottom, order.end()));
            // Rows in neither end are counted, not listed.
            EXPECT_EQ(got.omitted, order.size() - ends.top - ends.bottom);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vormid::display
