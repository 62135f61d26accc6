// The readers' shared check of decoded batches: Arrow's full check and what it leaves out.
#include "io/validate.hpp"

#include <arrow/api.h>
#include <arrow/json/from_string.h>
#include <gtest/gtest.h>

#include "core/error.hpp"

namespace vormid::io {
namespace {

TEST(ValidateBatchFull, RefusesASlicedFixedSizeListPastItsChild) {
  // Four rows at offset 2 need 12 values; the child has 8 (Arrow checks 4 * 2).
  auto values = *arrow::json::ArrayFromJSONString(arrow::int64(), "[1, 2, 3, 4, 5, 6, 7, 8]");
  auto list = arrow::MakeArray(arrow::ArrayData::Make(arrow::fixed_size_list(arrow::int64(), 2), 4,
                                                      {nullptr}, {values->data()}, 0, 2));
  auto batch = arrow::RecordBatch::Make(arrow::schema({arrow::field("p", list->type())}), 4, {list});
  ASSERT_TRUE(batch->ValidateFull().ok());
  try {
    validate_batch_full(*batch);
    FAIL() << "accepted";
  } catch (const GFError& e) {
    EXPECT_EQ(e.text(), "Invalid: Fixed-size list of length 4 at offset 2 needs 6 * 2 values, "
                        "its child has 8");
  }
  EXPECT_NO_THROW(validate_batch_full(*batch->Slice(0, 2)));
}

}  // namespace
}  // namespace vormid::io
