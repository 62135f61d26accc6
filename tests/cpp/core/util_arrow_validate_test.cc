// Validation of outside data: what Arrow's full validation leaves out.
#include <arrow/api.h>
#include <arrow/json/from_string.h>
#include <gtest/gtest.h>

#include "core/util/arrow_validate.hpp"

namespace vormid {
namespace {

std::shared_ptr<arrow::Array> strings(int n) {
  arrow::StringBuilder b;
  for (int i = 0; i < n; ++i) EXPECT_TRUE(b.Append("x").ok());
  return *b.Finish();
}

// A fixed-size list of pairs with `length` rows at `offset` over `values` strings.
std::shared_ptr<arrow::Array> pairs(std::int64_t length, std::int64_t offset, int values) {
  return arrow::MakeArray(arrow::ArrayData::Make(arrow::fixed_size_list(arrow::utf8(), 2), length,
                                                 {nullptr}, {strings(values)->data()}, 0, offset));
}

TEST(ArrowValidate, FixedSizeListsCoverTheirOffset) {
  // Rows 8..13 need values 16..27: 26 values fall short, though Arrow's check (6 * 2)
  // passes. This is what the fuzzer found: reading the last rows went past the child.
  const auto short_child = pairs(6, 8, 26);
  ASSERT_TRUE(short_child->ValidateFull().ok());
  const auto st = validate_foreign(*short_child);
  EXPECT_EQ(st.ToString(),
            "Invalid: Fixed-size list of length 6 at offset 8 needs 14 * 2 values, its child has 26");
  EXPECT_TRUE(validate_foreign(*pairs(6, 8, 28)).ok());
  EXPECT_TRUE(validate_foreign(*pairs(0, 100, 0)).ok());

  // Nested in a struct column of a batch, and as a dictionary.
  auto nested = *arrow::StructArray::Make({short_child}, std::vector<std::string>{"p"});
  auto batch = arrow::RecordBatch::Make(arrow::schema({arrow::field("s", nested->type())}), 6,
                                        {nested});
  ASSERT_TRUE(batch->ValidateFull().ok());
  EXPECT_FALSE(validate_foreign(*batch).ok());
  auto indices = *arrow::json::ArrayFromJSONString(arrow::int8(), "[0, 5]");
  auto dict = std::make_shared<arrow::DictionaryArray>(
      arrow::dictionary(arrow::int8(), short_child->type()), indices, short_child);
  ASSERT_TRUE(dict->ValidateFull().ok());
  EXPECT_FALSE(validate_foreign(*dict).ok());
}

}  // namespace
}  // namespace vormid
