// What the Parquet writer refuses before anything is written, where Python cannot
// reach: the single-batch writer (its message names no table), and columns nested
// deeper than any import allows, walked without recursion.
#include "io/parquet_types.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <pthread.h>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "../core/frame_fixtures.hpp"
#include "core/error.hpp"
#include "io/file_io.hpp"
#include "io/parquet.hpp"

namespace vormid::io {
namespace {

namespace fs = std::filesystem;
using vormid::testing::arr;
using vormid::testing::batch_of;

std::shared_ptr<arrow::DataType> pair_type() { return arrow::fixed_size_list(arrow::int32(), 2); }

std::string message_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const GFError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::UnsupportedOperation);
    return e.what();
  }
  ADD_FAILURE() << "no error";
  return {};
}

TEST(ParquetTypes, TheSingleBatchWriterRefusesBeforeReplacingAnything) {
  const fs::path dir =
      fs::temp_directory_path() / ("vormid_parquet_types_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path target = dir / "t.parquet";
  std::ofstream(target) << "old";
  auto batch = batch_of({{"ok", arr(arrow::int64(), "[1, 2]")},
                         {"pairs", arr(pair_type(), "[[1, 2], null]")}});
  EXPECT_EQ(message_of([&] { write_record_batch_parquet(batch, target); }),
            "unsupported operation: cannot write column \"pairs\" to Parquet: it has null values "
            "of type FixedSizeList(Int32, 2), which the Parquet reader refuses");
  EXPECT_EQ(read_file_bytes(dir / "t.parquet"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
  fs::remove_all(dir);
}

// A column of one row: lists and structs around a fixed-size list, `depth` of each.
std::shared_ptr<arrow::Array> nested(int depth, bool null_pair) {
  std::shared_ptr<arrow::Array> column = arr(pair_type(), null_pair ? "[null]" : "[[1, 2]]");
  auto offsets = arr(arrow::int32(), "[0, 1]");
  for (int i = 0; i < depth; ++i) {
    column = arrow::ListArray::FromArrays(*offsets, *column).ValueOrDie();
    column = arrow::StructArray::Make({column}, {"s"}).ValueOrDie();
  }
  return column;
}

// A list of structs of fixed-size lists whose arrays each carry a type object of their
// own, equal to, but not the same as, the one the type of the level above names.
TEST(ParquetTypes, ArraysWithTypeObjectsOfTheirOwnAreFollowed) {
  const auto struct_type = [] { return arrow::struct_({arrow::field("a", pair_type())}); };
  auto pairs = arr(pair_type(), "[[1, 2], null]")->data();
  auto structs = arrow::ArrayData::Make(struct_type(), 2, {nullptr}, {pairs}, 0);
  auto offsets = arr(arrow::int32(), "[0, 2]")->data()->buffers[1];
  auto lists =
      arrow::ArrayData::Make(arrow::list(struct_type()), 1, {nullptr, offsets}, {structs}, 0);
  ASSERT_NE(lists->type->field(0)->type().get(), structs->type.get());
  ASSERT_NE(structs->type->field(0)->type().get(), pairs->type.get());
  auto column = arrow::MakeArray(lists);
  ASSERT_TRUE(column->ValidateFull().ok());
  EXPECT_EQ(message_of([&] { check_parquet_writable(*batch_of({{"xs", column}})); }),
            "unsupported operation: cannot write column \"xs\" to Parquet: it has null values "
            "of type FixedSizeList(Int32, 2), which the Parquet reader refuses");
}

// Runs `f` on a thread with a stack of 256 KiB, where a walk that recursed once per
// level of nesting would overflow long before the depth below.
void on_small_stack(std::function<void()> f) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  const auto run = [](void* p) -> void* {
    (*static_cast<std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &f), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(ParquetTypes, DeepNestingIsWalkedWithoutRecursion) {
  // Deep enough for the small stack; Arrow's own destructors, which do recurse, still
  // take it apart on the test's main thread.
  constexpr int kDepth = 10000;
  const auto good = batch_of({{"deep", nested(kDepth, false)}});
  const auto bad = batch_of({{"deep", nested(kDepth, true)}});
  on_small_stack([&] {
    check_parquet_writable(*good, "node");
    EXPECT_EQ(message_of([&] { check_parquet_writable(*bad, "node"); }),
              "unsupported operation: cannot write column \"deep\" of the node table to Parquet: "
              "it has null values of type FixedSizeList(Int32, 2), which the Parquet reader "
              "refuses");
  });
}

}  // namespace
}  // namespace vormid::io
