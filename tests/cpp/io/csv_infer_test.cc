// The cell kinds and column types of CSV inference, and the conversion of text into
// them, including what only conversion beyond the inferred rows can meet.
#include "io/csv/infer.hpp"

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "../core/frame_fixtures.hpp"
#include "core/text/arrow_type_name.hpp"

namespace vormid::io::csv {
namespace {

// Each cell's kinds are OR-ed into one KindSet before a type is chosen, so the column type depends
// only on which kinds occur, not on their order or how often.
std::string type_of(std::initializer_list<const char*> cells) {
  // An empty set stays 0, and the case with no cells expects Utf8 from it.
  KindSet k = 0;
  for (const char* c : cells) k |= classify_cell(c);
  return text::arrow_type_name(*type_of_kinds(k));
}

TEST(CsvInfer, ColumnTypesFromCells) {
  struct Case {
    std::initializer_list<const char*> cells;
    const char* type;
  };
  // Mixed kinds either widen or fall back to Utf8: Int64 with Float64 gives Float64, a date with a
  // timestamp gives the timestamp at the finest fraction seen, and a date with an integer or a
  // boolean with an integer gives Utf8.
  const Case cases[] = {
      {{"true", "False", "TRUE"}, "Boolean"},
      {{"1", "-20", "9223372036854775807"}, "Int64"},
      {{"9223372036854775808"}, "Utf8"},  // beyond 64 bits: text, not a float
      {{"1", "2.5"}, "Float64"},
      {{".5", "5.", "-1e5", "1E+3", "2.5e-3", "NaN", "nan", "inf", "-inf"}, "Float64"},
      {{"+1"}, "Utf8"},
      {{"1e"}, "Utf8"},
      {{"."}, "Utf8"},
      {{"-"}, "Utf8"},
      {{"Inf"}, "Utf8"},
      {{" 1"}, "Utf8"},
      {{"2024-02-29", "1970-01-01"}, "Date32"},
      {{"2023-02-29"}, "Utf8"},  // not a calendar day
      {{"2024-01-31T10:30:00", "2024-01-31 23:59:59"}, "Timestamp(Second, None)"},
      {{"2024-01-31T24:00:00"}, "Utf8"},
      {{"2024-01-31", "2024-01-31T10:30:00.5"}, "Timestamp(Millisecond, None)"},
      {{"2024-01-31T10:30:00.1234"}, "Timestamp(Microsecond, None)"},
      {{"2024-01-31T10:30:00.123456789", "2024-01-31T10:30:00"}, "Timestamp(Nanosecond, None)"},
      {{"2300-01-01T00:00:00.123456789"}, "Utf8"},  // beyond 64-bit nanoseconds
      {{"2024-01-31T10:30:00.1234567890"}, "Utf8"},
      {{"2024-01-31", "1"}, "Utf8"},
      {{"true", "1"}, "Utf8"},
      {{"\"x"}, "Utf8"},
      {{}, "Utf8"},
  };
  for (const Case& c : cases) {
    // The joined cells serve only as the failure message, naming the case that failed.
    std::string cells;
    for (const char* s : c.cells) cells += std::string(s) + " ";
    EXPECT_EQ(type_of(c.cells), c.type) << cells;
  }
}

// convert_text returns null on the first cell that does not fit and fills `error`; the fourth
// argument offsets the reported record, which is the cell's index plus that offset plus one.
TEST(CsvInfer, ConversionKeepsNullsAndReportsTheFirstMisfit) {
  using vormid::testing::arr;
  auto text = std::static_pointer_cast<arrow::StringArray>(
      arr(arrow::utf8(), R"(["2024-01-31", null, "2024-01-31T00:00:01.5"])"));
  std::string error;
  // The null stays null, and the two expected values differ by 1500 ms, the 01.5 seconds after
  // midnight.
  auto ms = convert_text(text, arrow::timestamp(arrow::TimeUnit::MILLI), "t", 0, error);
  ASSERT_TRUE(ms) << error;
  EXPECT_TRUE(ms->Equals(*arr(arrow::timestamp(arrow::TimeUnit::MILLI),
                              "[1706659200000, null, 1706659201500]")));
  // A finer fraction than the column's unit does not fit it.
  EXPECT_FALSE(convert_text(text, arrow::timestamp(arrow::TimeUnit::SECOND), "t", 10, error));
  // The misfit sits at index 2 with offset 10, so the report says record 13.
  EXPECT_EQ(error, "column t: value \"2024-01-31T00:00:01.5\" at record 13 is not Timestamp(Second, None)");
  auto numbers = std::static_pointer_cast<arrow::StringArray>(
      arr(arrow::utf8(), R"(["1", "1e400", "-1e400", "1e-400", "x"])"));
  // Exponents out of range do not fail, so only "x" at index 4 is reported, as record 5.
  EXPECT_FALSE(convert_text(numbers, arrow::float64(), "f", 0, error));
  EXPECT_EQ(error, "column f: value \"x\" at record 5 is not Float64");
  // Slicing off "x" leaves four cells that convert, with 1e400 giving Infinity and 1e-400 giving
  // 0.
  auto floats = convert_text(std::static_pointer_cast<arrow::StringArray>(numbers->Slice(0, 4)),
                             arrow::float64(), "f", 0, error);
  ASSERT_TRUE(floats);
  EXPECT_EQ(floats->ToString(), arr(arrow::float64(), "[1, Infinity, -Infinity, 0]")->ToString());
  auto flags = std::static_pointer_cast<arrow::StringArray>(arr(arrow::utf8(), R"(["True", null, "no"])"));
  // "True" fits and the null is passed over, so "no" at index 2 is the misfit, reported as record
  // 3.
  EXPECT_FALSE(convert_text(flags, arrow::boolean(), "b", 0, error));
  EXPECT_EQ(error, "column b: value \"no\" at record 3 is not Boolean");
}

}  // namespace
}  // namespace vormid::io::csv
