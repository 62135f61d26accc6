// The interpreter-free part of the C data import: refusals of batches, and zero-length
// parts brought to offset 0 so that later joins of them work.
#include <arrow/api.h>
#include <arrow/c/abi.h>
#include <arrow/c/bridge.h>
#include <arrow/json/from_string.h>
#include <gtest/gtest.h>

#include "io/arrow_c_import.hpp"

namespace vormid {
namespace {

std::shared_ptr<arrow::Array> json(const std::shared_ptr<arrow::DataType>& type,
                                   const std::string& text) {
  auto r = arrow::json::ArrayFromJSONString(type, text);
  EXPECT_TRUE(r.ok()) << r.status().ToString();
  return *r;
}

// `array` through Arrow's own C export and our import: "ok", or the status text, or the
// refusal's name.
struct Imported {
  std::shared_ptr<arrow::RecordBatch> batch;
  std::string outcome;
};

Imported import_batch(const arrow::Array& array) {
  ArrowArray c_array;
  ArrowSchema c_schema;
  EXPECT_TRUE(arrow::ExportArray(array, &c_array, &c_schema).ok());
  auto r = import_c_batch(&c_array, &c_schema);
  EXPECT_EQ(c_array.release, nullptr);  // moved out on every path
  EXPECT_EQ(c_schema.release, nullptr);
  if (!r.ok()) return {nullptr, r.status().ToString()};
  switch (r->refusal) {
    case CBatch::Refusal::kNotStruct: return {nullptr, "not a struct"};
    case CBatch::Refusal::kTopLevelNulls: return {nullptr, "top-level nulls"};
    case CBatch::Refusal::kNone: break;
  }
  return {r->batch, "ok"};
}

TEST(ArrowCImport, BatchesFromStructArrays) {
  const auto type = arrow::struct_({arrow::field("n", arrow::int64()),
                                    arrow::field("s", arrow::utf8())});
  EXPECT_EQ(import_batch(*json(arrow::int64(), "[1]")).outcome, "not a struct");
  EXPECT_EQ(import_batch(*json(type, R"([{"n": 1, "s": "a"}, null])")).outcome, "top-level nulls");

  // A struct whose child offsets step backwards fails full validation.
  auto bad_offsets = arrow::Buffer::FromVector(std::vector<std::int32_t>{0, 2, 1});
  auto bad = arrow::MakeArray(arrow::ArrayData::Make(
      arrow::utf8(), 2, {nullptr, bad_offsets, arrow::Buffer::FromString("ab")}));
  auto bad_struct = *arrow::StructArray::Make({json(arrow::int64(), "[1, 2]"), bad},
                                              std::vector<std::string>{"n", "s"});
  EXPECT_NE(import_batch(*bad_struct).outcome.find("Invalid"), std::string::npos);

  const auto rows = json(type, R"([{"n": 1, "s": "a"}, {"n": null, "s": "bc"}, {"n": 3, "s": ""}])");
  const Imported middle = import_batch(*rows->Slice(1, 1));
  ASSERT_EQ(middle.outcome, "ok");
  EXPECT_EQ(middle.batch->num_rows(), 1);
  EXPECT_TRUE(middle.batch->column(1)->Equals(*json(arrow::utf8(), R"(["bc"])")));

  // The empty tail: every column at offset 0, so joining it with itself works.
  const Imported tail = import_batch(*rows->Slice(3));
  ASSERT_EQ(tail.outcome, "ok");
  EXPECT_EQ(tail.batch->num_rows(), 0);
  for (const auto& column : tail.batch->columns()) {
    EXPECT_EQ(column->offset(), 0);
    EXPECT_TRUE(arrow::Concatenate({column, column}).ok());
  }
}

TEST(ArrowCImport, NormalizeEmptyRebuildsOnlyEmptyParts) {
  // One empty list over an Int64 values array that is a zero-length slice at offset 1,
  // as a C import gives it: zero-size buffers at a non-zero offset.
  auto values = arrow::MakeArray(arrow::ArrayData::Make(
      arrow::int64(), 0, {nullptr, std::make_shared<arrow::Buffer>(nullptr, 0)}, 0, 1));
  auto offsets = arrow::Buffer::FromVector(std::vector<std::int32_t>{0, 0});
  auto list = std::make_shared<arrow::ListArray>(arrow::list(arrow::int64()), 1, offsets, values);
  ASSERT_TRUE(list->ValidateFull().ok());
  EXPECT_FALSE(arrow::Concatenate({list, list}).ok());

  const auto fixed = normalize_empty(list);
  EXPECT_NE(fixed, list);
  EXPECT_EQ(fixed->data()->buffers[1], list->data()->buffers[1]);  // the list's own offsets kept
  EXPECT_EQ(fixed->data()->child_data[0]->offset, 0);
  ASSERT_TRUE(fixed->ValidateFull().ok());
  EXPECT_TRUE(fixed->Equals(*list));
  EXPECT_TRUE(arrow::Concatenate({fixed, fixed}).ok());

  // Nothing to do: the same array back.
  const auto plain = json(arrow::list(arrow::int64()), "[[1], []]");
  EXPECT_EQ(normalize_empty(plain), plain);
  const auto end = normalize_empty(plain->Slice(2));
  EXPECT_EQ(end->offset(), 0);
  EXPECT_EQ(end->length(), 0);
  EXPECT_TRUE(end->type()->Equals(*plain->type()));
}

// A map array laid out as `entries` (a list of key-value structs), exported with the map
// type: what a producer may send, including what Arrow cannot build as a map.
std::string import_map(const std::shared_ptr<arrow::Array>& entries, std::int64_t keys_null_count) {
  ArrowArray c_array;
  ArrowSchema c_schema;
  EXPECT_TRUE(arrow::ExportArray(*entries, &c_array).ok());
  EXPECT_TRUE(arrow::ExportType(*arrow::map(arrow::utf8(), arrow::int64()), &c_schema).ok());
  c_array.children[0]->children[0]->null_count = keys_null_count;
  auto r = import_c_array(&c_array, &c_schema);
  EXPECT_EQ(c_array.release, nullptr);
  if (!r.ok()) return r.status().ToString();
  EXPECT_EQ((*r)->type_id(), arrow::Type::MAP);
  return (*r)->ToString();
}

TEST(ArrowCImport, MapsWhoseKeysMayHoldNulls) {
  const auto pairs = arrow::struct_({arrow::field("key", arrow::utf8(), false),
                                     arrow::field("value", arrow::int64())});
  const auto type = arrow::list(arrow::field("entries", pairs, false));
  // Keys with a validity bitmap and an unknown null count: Arrow's own import stops the
  // process building such a map (it takes "may have nulls" for "has nulls"). Found by
  // fuzzing; now the nulls are counted first and the map is accepted.
  auto with_bitmap = arrow::json::ArrayFromJSONString(type, R"([[{"key": "a", "value": 1}], []])");
  ASSERT_TRUE(with_bitmap.ok());
  auto keys = (*with_bitmap)->data()->child_data[0]->child_data[0];
  keys->buffers[0] = *arrow::AllocateBitmap(1);
  keys->buffers[0]->mutable_data()[0] = 1;
  EXPECT_EQ(import_map(*with_bitmap, -1), arrow::json::ArrayFromJSONString(
                                               arrow::map(arrow::utf8(), arrow::int64()),
                                               R"([[["a", 1]], []])").ValueOrDie()->ToString());
  // A key that is null is refused as an error, not by stopping the process.
  keys->buffers[0]->mutable_data()[0] = 0;
  EXPECT_EQ(import_map(*with_bitmap, -1), "Invalid: Map array keys array should have no nulls");
}

}  // namespace
}  // namespace vormid
