/*
 * Checks gather_array against Arrow's Take, and flagged_rows against a plain scan. covered_columns
 * builds one fixed-seed array per covered type, mostly with nulls. Each array is gathered whole
 * and as a slice with a nonzero offset, over several row lists. expect_same_as_take compares each
 * result with Take on type identity, null count and values, and requires no validity buffer when
 * nothing is null. Unsupported nested and encoded types must give nullptr so that the caller can
 * handle them.
 */
#include <random>

#include <arrow/api.h>
#include <arrow/compute/api.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/frame/gather.hpp"
#include "core/util/arrow_init.hpp"
#include "frame_fixtures.hpp"

namespace vormid {
namespace {

using namespace vormid::testing;

constexpr int kLength = 50'000;  // several output slices

// Random columns of the covered kinds, every one with nulls unless said otherwise.
template <class Builder, class Value>
std::shared_ptr<arrow::Array> random_array(Builder& b, std::mt19937& rng, Value value) {
  for (int i = 0; i < kLength; ++i) {
    // About one value in seven is null. The seeds are fixed, so every run gets the same pattern.
    if (rng() % 7 == 0) {
      EXPECT_TRUE(b.AppendNull().ok());
    } else {
      EXPECT_TRUE(value(b, i).ok());
    }
  }
  return b.Finish().ValueOrDie();
}

// The length is i % 13 and the letter comes from i % 26. For example, i = 27 gives "b" and i = 13
// gives an empty string.
std::string text_of(int i) { return std::string(static_cast<std::size_t>(i % 13), 'a' + i % 26); }

std::vector<std::pair<std::string, std::shared_ptr<arrow::Array>>> covered_columns() {
  std::mt19937 rng(5);
  std::vector<std::pair<std::string, std::shared_ptr<arrow::Array>>> out;
  arrow::Int8Builder i8;
  out.emplace_back("Int8", random_array(i8, rng, [](auto& b, int i) { return b.Append(i % 100); }));
  arrow::Int64Builder i64;
  out.emplace_back("Int64", random_array(i64, rng, [](auto& b, int i) { return b.Append(i * 7919LL); }));
  arrow::DoubleBuilder f64;
  out.emplace_back("Float64", random_array(f64, rng, [](auto& b, int i) { return b.Append(i / 3.0); }));
  arrow::BooleanBuilder flag;
  out.emplace_back("Boolean", random_array(flag, rng, [](auto& b, int i) { return b.Append(i % 3 == 0); }));
  arrow::TimestampBuilder ts(arrow::timestamp(arrow::TimeUnit::MICRO, "UTC"), arrow::default_memory_pool());
  out.emplace_back("Timestamp", random_array(ts, rng, [](auto& b, int i) { return b.Append(i * 1000LL); }));
  arrow::FixedSizeBinaryBuilder fsb(arrow::fixed_size_binary(3));
  out.emplace_back("FixedSizeBinary(3)", random_array(fsb, rng, [](auto& b, int i) {
    // The zero-padded three-digit text fills the width-3 binary exactly. For example, 7 becomes
    // "007".
    return b.Append(fmt::format("{:03}", i % 1000));
  }));
  arrow::Decimal128Builder dec(arrow::decimal128(20, 2));
  out.emplace_back("Decimal128", random_array(dec, rng, [](auto& b, int i) {
    return b.Append(arrow::Decimal128(i * 31LL));
  }));
  arrow::StringBuilder str;
  out.emplace_back("Utf8", random_array(str, rng, [](auto& b, int i) { return b.Append(text_of(i)); }));
  arrow::LargeBinaryBuilder lbin;
  out.emplace_back("LargeBinary", random_array(lbin, rng, [](auto& b, int i) { return b.Append(text_of(i)); }));
  // Lists of texts (one empty in five) and of integers; the values hold no null.
  arrow::ListBuilder labels(arrow::default_memory_pool(), std::make_shared<arrow::StringBuilder>());
  out.emplace_back("List(Utf8)", random_array(labels, rng, [](auto& b, int i) {
    auto* v = static_cast<arrow::StringBuilder*>(b.value_builder());
    // Row i holds i % 5 texts, so every valid row whose i is a multiple of five holds an empty
    // list.
    for (int k = 0; k < i % 5; ++k) ARROW_RETURN_NOT_OK(v->Append(text_of(i + k)));
    return b.Append();
  }));
  arrow::LargeListBuilder ints(arrow::default_memory_pool(), std::make_shared<arrow::Int32Builder>());
  out.emplace_back("LargeList(Int32)", random_array(ints, rng, [](auto& b, int i) {
    auto* v = static_cast<arrow::Int32Builder*>(b.value_builder());
    for (int k = 0; k < i % 4; ++k) ARROW_RETURN_NOT_OK(v->Append(i + k));
    return b.Append();
  }));
  // This column has no nulls, so it exercises the check below that no validity buffer is produced.
  arrow::Int64Builder dense;
  for (int i = 0; i < kLength; ++i) EXPECT_TRUE(dense.Append(i).ok());
  out.emplace_back("Int64 without nulls", dense.Finish().ValueOrDie());
  return out;
}

void expect_same_as_take(const std::shared_ptr<arrow::Array>& array,
                         const std::vector<std::uint32_t>& rows) {
  const auto got = gather_array(*array, rows);
  ASSERT_NE(got, nullptr);
  ASSERT_TRUE(got->ValidateFull().ok()) << got->ValidateFull().ToString();
  arrow::UInt32Builder ib;
  ASSERT_TRUE(ib.AppendValues(rows).ok());
  const auto want =
      arrow::compute::Take(*array, *ib.Finish().ValueOrDie()).ValueOrDie();
  EXPECT_EQ(got->type(), array->type());  // the same type object
  EXPECT_EQ(got->null_count(), want->null_count());
  EXPECT_TRUE(got->Equals(*want));
  // With no nulls, the gathered array must carry no validity buffer at all, not an all-set one.
  if (got->null_count() == 0) EXPECT_EQ(got->data()->buffers[0], nullptr);
}

TEST(GatherArray, MatchesArrowTakeForEveryCoveredType) {
  ensure_arrow_compute();
  std::mt19937 rng(11);
  // Random rows with repeats (more rows than the input has), a reversal of a part, a
  // single row, none.
  std::vector<std::uint32_t> random_rows(kLength + 1000);
  // Rows stay below kLength - 100. That keeps them in range for the slice too, which starts at 37
  // and has length kLength - 100.
  for (auto& r : random_rows) r = static_cast<std::uint32_t>(rng() % (kLength - 100));
  std::vector<std::uint32_t> reversed;
  // This counts down from 49899 to 20001, inside both the whole array and the slice.
  for (std::uint32_t r = kLength - 101; r > 20'000; --r) reversed.push_back(r);
  const std::vector<std::vector<std::uint32_t>> row_lists = {random_rows, reversed, {7}, {}};
  for (const auto& [name, full] : covered_columns()) {
    // The whole array, and a slice of it (an offset into every buffer).
    for (const auto& array : {full, full->Slice(37, kLength - 100)}) {
      for (const auto& rows : row_lists) {
        SCOPED_TRACE(fmt::format("{}, offset {}, {} rows", name, array->offset(), rows.size()));
        expect_same_as_take(array, rows);
      }
    }
  }
}

TEST(GatherArray, LeavesOtherColumnsToTheCaller) {
  const std::vector<std::uint32_t> rows = {1, 0};
  const auto with_null_value = arr(labels_type(), R"([["a", null], ["b"]])");
  const auto structs = arr(arrow::struct_({arrow::field("x", arrow::int64())}), R"([{"x": 1}, {"x": 2}])");
  const auto dict = arrow::DictionaryArray::FromArrays(arrow::dictionary(arrow::int32(), arrow::utf8()),
                                                       arr(arrow::int32(), "[0, 1]"),
                                                       arr(arrow::utf8(), R"(["p", "q"])"))
                        .ValueOrDie();
  const auto nested = arr(arrow::list(labels_type()), R"([[["a"]], []])");
  for (const auto& a : {with_null_value, structs, dict, nested}) {
    // The types are a list whose child values contain a null, a struct, a dictionary and a list of
    // lists. Each must give nullptr rather than a gathered array.
    EXPECT_EQ(gather_array(*a, rows), nullptr) << a->type()->ToString();
  }
}

TEST(FlaggedRows, ListsSetFlagsInOrder) {
  // The length is odd, and the final position is flagged explicitly, so a flag at the very end
  // must still be found.
  std::vector<std::uint8_t> flags(100'003, 0);
  std::vector<std::uint32_t> want;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (i % 3 == 0 || i + 1 == flags.size()) {
      flags[i] = static_cast<std::uint8_t>(1 + i % 5);  // any non-zero value counts
      want.push_back(static_cast<std::uint32_t>(i));
    }
  }
  EXPECT_EQ(flagged_rows(flags), want);
  // Both empty input and a long all-zero input give an empty list.
  EXPECT_TRUE(flagged_rows({}).empty());
  const std::vector<std::uint8_t> none(70'000, 0);
  EXPECT_TRUE(flagged_rows(none).empty());
}

}  // namespace
}  // namespace vormid
