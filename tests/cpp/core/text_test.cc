/*
 * Unit tests for the text layer: float formatting in a debug form and a message form, debug
 * quoting and structure builders, Arrow type names, per-cell value text, and UTF-8 width helpers.
 * Each test feeds fixed inputs to one helper and compares the exact string it returns. Most tests
 * keep a table of input and expected pairs and loop over it, streaming the expected text into the
 * assertion so a failing row names itself. The value-text tests build Arrow arrays from JSON
 * literals through from_json, and cells renders every row of such an array with value_to_text. No
 * state is shared between tests.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <arrow/extension/uuid.h>
#include <arrow/json/from_string.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/text/debug.hpp"
#include "core/text/float_text.hpp"
#include "core/text/utf8.hpp"
#include "core/text/value_text.hpp"

namespace vormid::text {
namespace {

// Shared by the float tables; the debug table also expects -kNaN to print as plain "NaN", so the
// sign of a NaN never shows.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- floats ----

TEST(FloatText, DebugForm) {
  // Integral values keep a trailing ".0". In these rows the plain form holds from 0.0001 up to
  // 9999999999999998.0, while 0.00001 and 1e16 switch to an exponent with no "+" and no padding.
  // The digits are the shortest that identify the double, so 1.0 / 3.0 gives sixteen threes.
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {100.0, "100.0"},
      {30.0, "30.0"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {-123.456, "-123.456"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00001, "1e-5"},
      {1.5e-5, "1.5e-5"},
      {1.5e-7, "1.5e-7"},
      {9.999999999999999e-5, "9.999999999999999e-5"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {-2.5e20, "-2.5e20"},
      {123456789012345680.0, "1.2345678901234568e17"},
      {1e300, "1e300"},
      {-1e300, "-1e300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {kNaN, "NaN"},
      {-kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  // Streaming want after the assertion names the failing row in the test output.
  for (const auto& [x, want] : cases) EXPECT_EQ(float_debug(x), want) << want;
}

// The message form drops the ".0" and spells every value out in full, so 1e21 becomes twenty-two
// digits and 1e-7 becomes seven places after the point; -0 still keeps its sign.
TEST(FloatText, MessageFormNeverUsesAnExponent) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1.0, "1"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1.5, "1.5"},
      {-0.5, "-0.5"},
      {0.85, "0.85"},
      {123.456, "123.456"},
      {100.0, "100"},
      {1e16, "10000000000000000"},
      {1.5e17, "150000000000000000"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {2.5e-7, "0.00000025"},
      {0.0001, "0.0001"},
      {kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& [x, want] : cases) EXPECT_EQ(float_message(x), want) << want;
  // 5e-324 is the smallest subnormal double: 323 zeros after the point and then a single 5.
  EXPECT_EQ(float_message(5e-324), "0." + std::string(323, '0') + "5");
  // 1e300 is written as the shortest digit "1" followed by 300 zeros, not as the exact binary
  // value of that double.
  EXPECT_EQ(float_message(1e300), "1" + std::string(300, '0'));
}

// float32_debug uses the float's own shortest digits, so 0.1f gives "0.1" rather than the longer
// digits it would get after widening to double.
TEST(FloatText, NarrowFloatsUseTheirOwnShortestDigits) {
  EXPECT_EQ(float32_debug(0.1f), "0.1");
  EXPECT_EQ(float32_debug(1.0f), "1.0");
  EXPECT_EQ(float32_debug(-2.5f), "-2.5");
  // 2^24 is still below the 1e16 switch point, so it stays in plain form.
  EXPECT_EQ(float32_debug(16777216.0f), "16777216.0");
  EXPECT_EQ(float32_debug(1e-5f), "1e-5");
  EXPECT_EQ(float32_debug(0.0001f), "0.0001");
  EXPECT_EQ(float32_debug(std::numeric_limits<float>::max()), "3.4028235e38");
  EXPECT_EQ(float32_debug(std::numeric_limits<float>::quiet_NaN()), "NaN");

  // Half-precision inputs are raw binary16 bit patterns. For example, 0x3C00 has sign 0, exponent
  // field 15 (equal to the bias) and mantissa 0, so it is 1.0. 0x0001 is the smallest subnormal,
  // 2^-24 or about 5.96e-8, and its shortest form for a half is "6e-8".
  const std::vector<std::pair<std::uint16_t, std::string>> halves = {
      {0x3C00, "1.0"},   {0xC100, "-2.5"},  {0x2E66, "0.1"},     {0x3555, "0.3333"},
      {0x7BFF, "65500.0"}, {0x0001, "6e-8"}, {0x8000, "-0.0"},    {0x0000, "0.0"},
      {0x7C00, "inf"},   {0xFC00, "-inf"},  {0x7E00, "NaN"},
  };
  for (const auto& [bits, want] : halves) EXPECT_EQ(float16_debug(bits), want) << want;
}

// ---- quoting ----

TEST(DebugQuote, EscapesOnlyWhatIsNotPrintable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"age", R"("age")"},
      {"say \"hi\"\n", R"("say \"hi\"\n")"},
      {"a\\b\tc\rd", R"("a\\b\tc\rd")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"it's", R"("it's")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"Zoë Ørsted 東京 🙂", R"("Zoë Ørsted 東京 🙂")"},
      {"e\xcc\x81", R"("e\u{301}")"},              // combining acute accent
      {"\xc2\xa0", R"("\u{a0}")"},                 // no-break space
      {"\xc2\xad", R"("\u{ad}")"},                 // soft hyphen
      {"a\xe2\x80\x8d" "b", R"("a\u{200d}b")"},    // zero-width joiner
      {"\xe2\x80\xa8", R"("\u{2028}")"},           // line separator
      {"\xd9\x8b", R"("\u{64b}")"},                // Arabic fathatan (a mark)
      {"\xef\xb8\x8f", R"("\u{fe0f}")"},           // variation selector
      {"\xee\x80\x80", R"("\u{e000}")"},           // private use
      {"\xf3\xa0\x80\x81", R"("\u{e0001}")"},      // language tag
      {"\xe2\x80\xa6", "\"\xe2\x80\xa6\""},        // the ellipsis stays as it is
  };
  // Each row checks quote on one input and streams the expected text.
  for (const auto& [in, want] : cases) EXPECT_EQ(quote(in), want) << want;
  // A malformed byte never makes the output malformed.
  EXPECT_EQ(quote("a\xff" "b"), "\"a\xef\xbf\xbd" "b\"");
}

// debug_struct with no fields prints just the name. Lists and maps are joined with ", ".
// debug_option prints None for nullopt and wraps a value in Some(...).
TEST(DebugStructure, Forms) {
  EXPECT_EQ(debug_struct("Col", {{"name", quote("age")}}), R"(Col { name: "age" })");
  EXPECT_EQ(debug_struct("Count", std::vector<std::pair<std::string, std::string>>{}), "Count");
  EXPECT_EQ(debug_tuple("Int", "30"), "Int(30)");
  EXPECT_EQ(debug_list({}), "[]");
  EXPECT_EQ(debug_list({"1", "2"}), "[1, 2]");
  EXPECT_EQ(debug_map({}), "{}");
  EXPECT_EQ(debug_map({{quote("a"), "None"}}), R"({"a": None})");
  EXPECT_EQ(debug_option(std::nullopt), "None");
  EXPECT_EQ(debug_option(quote("x")), R"(Some("x"))");
}

// ---- Arrow type names ----

TEST(ArrowTypeName, EveryTypeId) {
  using namespace arrow;
  // Builds a list child named "item", nullable by default, which is the child that the type-name
  // form leaves unnamed.
  const auto item = [](std::shared_ptr<DataType> t, bool nullable = true) {
    return field("item", std::move(t), nullable);
  };
  // A list child named "item" prints as its bare type, "non-null" marks a non-nullable child, and
  // any other child name is printed as "name: ". A struct field called "item" still keeps its
  // name. Map and dictionary flags add "sorted" and "ordered", unions show each type code as "code
  // => field", and extensions show their name and storage type.
  const std::vector<std::pair<std::shared_ptr<DataType>, std::string>> cases = {
      {null(), "Null"},
      {boolean(), "Boolean"},
      {int8(), "Int8"},
      {int16(), "Int16"},
      {int32(), "Int32"},
      {int64(), "Int64"},
      {uint8(), "UInt8"},
      {uint16(), "UInt16"},
      {uint32(), "UInt32"},
      {uint64(), "UInt64"},
      {float16(), "Float16"},
      {float32(), "Float32"},
      {float64(), "Float64"},
      {utf8(), "Utf8"},
      {large_utf8(), "LargeUtf8"},
      {utf8_view(), "Utf8View"},
      {binary(), "Binary"},
      {large_binary(), "LargeBinary"},
      {binary_view(), "BinaryView"},
      {fixed_size_binary(16), "FixedSizeBinary(16)"},
      {date32(), "Date32"},
      {date64(), "Date64"},
      {time32(TimeUnit::SECOND), "Time32(Second)"},
      {time32(TimeUnit::MILLI), "Time32(Millisecond)"},
      {time64(TimeUnit::MICRO), "Time64(Microsecond)"},
      {time64(TimeUnit::NANO), "Time64(Nanosecond)"},
      {timestamp(TimeUnit::MICRO), "Timestamp(Microsecond, None)"},
      {timestamp(TimeUnit::SECOND, "UTC"), R"(Timestamp(Second, Some("UTC")))"},
      {timestamp(TimeUnit::NANO, "Europe/Paris"), R"(Timestamp(Nanosecond, Some("Europe/Paris")))"},
      {duration(TimeUnit::MICRO), "Duration(Microsecond)"},
      {duration(TimeUnit::MILLI), "Duration(Millisecond)"},
      {month_interval(), "Interval(YearMonth)"},
      {day_time_interval(), "Interval(DayTime)"},
      {month_day_nano_interval(), "Interval(MonthDayNano)"},
      {decimal32(9, 2), "Decimal32(9, 2)"},
      {decimal64(18, 0), "Decimal64(18, 0)"},
      {decimal128(38, 10), "Decimal128(38, 10)"},
      {decimal256(76, -3), "Decimal256(76, -3)"},
      {list(utf8()), "List(Utf8)"},
      {list(item(utf8(), false)), "List(non-null Utf8)"},
      {list(field("element", utf8())), "List(element: Utf8)"},
      {list(list(int64())), "List(List(Int64))"},
      {large_list(int64()), "LargeList(Int64)"},
      {list_view(utf8()), "ListView(Utf8)"},
      {large_list_view(utf8()), "LargeListView(Utf8)"},
      {fixed_size_list(int32(), 3), "FixedSizeList(Int32, 3)"},
      {struct_({field("a", int64()), field("b", utf8(), false)}),
       "Struct(a: Int64, b: non-null Utf8)"},
      {struct_({field("item", int64())}), "Struct(item: Int64)"},
      {struct_(FieldVector{}), "Struct()"},
      {map(utf8(), int64()), "Map(Utf8, Int64)"},
      {map(utf8(), field("value", int64(), false), true), "Map(Utf8, non-null Int64, sorted)"},
      {dictionary(int32(), utf8()), "Dictionary(Int32, Utf8)"},
      {dictionary(int8(), utf8(), true), "Dictionary(Int8, Utf8, ordered)"},
      {run_end_encoded(int32(), utf8()), "RunEndEncoded(Int32, Utf8)"},
      {sparse_union({field("a", int32()), field("b", utf8())}, {0, 1}),
       "Union(Sparse, 0 => a: Int32, 1 => b: Utf8)"},
      {dense_union({field("a", int32())}, {5}), "Union(Dense, 5 => a: Int32)"},
      {extension::uuid(), R"(Extension("arrow.uuid", FixedSizeBinary(16)))"},
  };
  // Both the reference overload and the shared_ptr overload must give the same name.
  for (const auto& [type, want] : cases) {
    EXPECT_EQ(arrow_type_name(*type), want) << want;
    EXPECT_EQ(arrow_type_name(type), want);
  }
}

// Two hundred nested lists: the name must start with "List(List(" and contain kEllipsis, and Int64
// must not appear. This proves the name is cut off before the innermost type.
TEST(ArrowTypeName, DeepNestingIsBounded) {
  std::shared_ptr<arrow::DataType> t = arrow::int64();
  for (int i = 0; i < 200; ++i) t = arrow::list(t);
  const std::string name = arrow_type_name(t);
  // Calling rfind with position 0 tests for a prefix, so this asserts the name starts with
  // "List(List(".
  EXPECT_EQ(name.rfind("List(List(", 0), 0u);
  EXPECT_NE(name.find(kEllipsis), std::string::npos);
  EXPECT_EQ(name.find("Int64"), std::string::npos);
}

// An empty shared_ptr raises InternalError instead of being dereferenced.
TEST(ArrowTypeName, NullPointerIsAnInternalError) {
  EXPECT_THROW(arrow_type_name(std::shared_ptr<arrow::DataType>()), InternalError);
}

// ---- one-value text ----

std::shared_ptr<arrow::Array> from_json(const std::shared_ptr<arrow::DataType>& type,
                                        const std::string& json) {
  // A bad JSON literal is reported with Arrow's status message before ValueOrDie is reached.
  auto r = arrow::json::ArrayFromJSONString(type, json);
  EXPECT_TRUE(r.ok()) << r.status().message();
  return r.ValueOrDie();
}

// The texts of every cell of `json` read as `type`.
std::vector<std::string> cells(const std::shared_ptr<arrow::DataType>& type,
                               const std::string& json) {
  // Renders each row from 0 to length() - 1 of the parsed array in order.
  const auto array = from_json(type, json);
  std::vector<std::string> out;
  for (std::int64_t i = 0; i < array->length(); ++i) out.push_back(value_to_text(*array, i));
  return out;
}

using Texts = std::vector<std::string>;

TEST(ValueText, Scalars) {
  using namespace arrow;
  // A top-level null cell renders as an empty string, not as "null".
  EXPECT_EQ(cells(boolean(), "[true, false, null]"), (Texts{"true", "false", ""}));
  EXPECT_EQ(cells(int8(), "[-128, 65, 0]"), (Texts{"-128", "65", "0"}));
  EXPECT_EQ(cells(uint8(), "[255, 10]"), (Texts{"255", "10"}));
  EXPECT_EQ(cells(int64(), "[-9223372036854775808, 9223372036854775807]"),
            (Texts{"-9223372036854775808", "9223372036854775807"}));
  EXPECT_EQ(cells(uint64(), "[18446744073709551615]"), (Texts{"18446744073709551615"}));
  // Cells of type float64 use the debug form, so 1.0 keeps ".0", 1e16 gets an exponent and a null
  // stays empty.
  EXPECT_EQ(cells(float64(), "[2.5, 1.0, -0.0, 1e16, 0.00001, null]"),
            (Texts{"2.5", "1.0", "-0.0", "1e16", "1e-5", ""}));
  EXPECT_EQ(cells(float32(), "[0.1, 3.0]"), (Texts{"0.1", "3.0"}));
  EXPECT_EQ(cells(float16(), "[0.5, 1.0]"), (Texts{"0.5", "1.0"}));
  EXPECT_EQ(cells(utf8(), R"(["Ann", "line\nbreak", "", "\"q\""])"),
            (Texts{"Ann", "line\nbreak", "", "\"q\""}));
  EXPECT_EQ(cells(large_utf8(), R"(["x"])"), (Texts{"x"}));
  EXPECT_EQ(cells(utf8_view(), R"(["a rather long text beyond the inline size"])"),
            (Texts{"a rather long text beyond the inline size"}));
  // Binary cells are lowercase hex, two digits per byte: "A" and "B" are 0x41 and 0x42, which
  // gives "4142".
  EXPECT_EQ(cells(binary(), R"(["AB", ""])"), (Texts{"4142", ""}));
  // The two bytes 0x00 and 0x7f become "007f"; the leading zero byte is kept.
  EXPECT_EQ(cells(fixed_size_binary(2), R"(["\u0000\u007f"])"), (Texts{"007f"}));
  EXPECT_EQ(cells(null(), "[null]"), (Texts{""}));
}

TEST(ValueText, Decimals) {
  using namespace arrow;
  // Decimals print every digit that the scale calls for, so "0.00" and "7.00" keep their trailing
  // zeros.
  EXPECT_EQ(cells(decimal128(10, 2), R"(["123.45", "-0.05", "0.00", "7.00"])"),
            (Texts{"123.45", "-0.05", "0.00", "7.00"}));
  EXPECT_EQ(cells(decimal32(5, 3), R"(["0.005", "-12.345"])"), (Texts{"0.005", "-12.345"}));
  EXPECT_EQ(cells(decimal64(12, 0), R"(["42"])"), (Texts{"42"}));
  EXPECT_EQ(cells(decimal256(40, 1), R"(["-1.5"])"), (Texts{"-1.5"}));
  // A negative scale multiplies: unscaled 12 at scale -2 is 1200.
  Decimal128Builder builder(decimal128(5, -2));
  ASSERT_TRUE(builder.Append(Decimal128(12)).ok());
  ASSERT_TRUE(builder.Append(Decimal128(0)).ok());
  const auto scaled = builder.Finish().ValueOrDie();
  EXPECT_EQ(value_to_text(*scaled, 0), "1200");
  EXPECT_EQ(value_to_text(*scaled, 1), "0");

  // An extreme scale must not produce a billion zeros.
  Decimal128Builder extreme(decimal128(10, -1000000000));
  ASSERT_TRUE(extreme.Append(Decimal128(-12)).ok());
  EXPECT_EQ(value_to_text(*extreme.Finish().ValueOrDie(), 0), "-12e1000000000");
}

TEST(ValueText, DatesAndTimes) {
  using namespace arrow;
  // date32 counts days from 1970-01-01, so 19723 is 2024-01-01. Day -719528 is year 0000, and one
  // day earlier is "-0001-12-31", with a sign and four digits.
  EXPECT_EQ(cells(date32(), "[0, -1, 19723, 11016, -719528, 2932896, -719529]"),
            (Texts{"1970-01-01", "1969-12-31", "2024-01-01", "2000-02-29", "0000-01-01",
                   "9999-12-31", "-0001-12-31"}));
  // The full int32 range renders without overflow; years wider than four digits print at full
  // width.
  EXPECT_EQ(cells(date32(), "[-2147483648, 2147483647]"),
            (Texts{"-5877641-06-23", "5881580-07-11"}));
  // date64 is in milliseconds. A whole day such as 86400000 prints as a date only, and anything
  // else gets a time: -1 gives 23:59:59.999 on the previous day.
  EXPECT_EQ(cells(date64(), "[86400000, -1, 1704103200250]"),
            (Texts{"1970-01-02", "1969-12-31T23:59:59.999", "2024-01-01T10:00:00.250"}));
  // time32 values outside [0, 86400) seconds render as "<invalid>". 37800 seconds is 10 hours and
  // 30 minutes.
  EXPECT_EQ(cells(time32(TimeUnit::SECOND), "[0, 37800, 86399, 86400, -1]"),
            (Texts{"00:00:00", "10:30:00", "23:59:59", "<invalid>", "<invalid>"}));
  // One nanosecond needs all nine fraction digits.
  EXPECT_EQ(cells(time64(TimeUnit::NANO), "[1]"), (Texts{"00:00:00.000000001"}));
  EXPECT_EQ(cells(time32(TimeUnit::MILLI), "[1500]"), (Texts{"00:00:01.500"}));
}

TEST(ValueText, Timestamps) {
  using namespace arrow;
  // A whole second has no fraction. In these rows the fraction takes 3, 6 or 9 digits as needed:
  // 500000 µs gives ".500", and 1 µs gives ".000001".
  EXPECT_EQ(cells(timestamp(TimeUnit::MICRO), "[1704067200000000, 1704067200500000, -1, 1]"),
            (Texts{"2024-01-01T00:00:00", "2024-01-01T00:00:00.500",
                   "1969-12-31T23:59:59.999999", "1970-01-01T00:00:00.000001"}));
  // The full int64 range in seconds reaches years beyond ±292 billion without overflow.
  EXPECT_EQ(cells(timestamp(TimeUnit::SECOND), "[-9223372036854775808, 9223372036854775807]"),
            (Texts{"-292277022657-01-27T08:29:52", "292277026596-12-04T15:30:07"}));
  // At nanosecond resolution the int64 minimum falls in 1677.
  EXPECT_EQ(cells(timestamp(TimeUnit::NANO), "[-9223372036854775808]"),
            (Texts{"1677-09-21T00:12:43.145224192"}));
  // A fixed-offset zone shifts the wall time and appends the offset. 82800 s is 23:00 UTC, and
  // adding +01:00 gives midnight on the next day.
  EXPECT_EQ(cells(timestamp(TimeUnit::SECOND, "UTC"), "[0]"), (Texts{"1970-01-01T00:00:00+00:00"}));
  EXPECT_EQ(cells(timestamp(TimeUnit::SECOND, "+01:00"), "[82800]"),
            (Texts{"1970-01-02T00:00:00+01:00"}));
  EXPECT_EQ(cells(timestamp(TimeUnit::SECOND, "-05:30"), "[0]"),
            (Texts{"1969-12-31T18:30:00-05:30"}));
  // A named zone is expected to print the UTC wall time with "+00:00".
  EXPECT_EQ(cells(timestamp(TimeUnit::MILLI, "Europe/Paris"), "[0]"),
            (Texts{"1970-01-01T00:00:00+00:00"}));
}

TEST(ValueText, DurationsAndIntervals) {
  using namespace arrow;
  // Durations use the PT…S form with seconds only, so 90 s stays "PT90S". A negative duration puts
  // its sign before the P.
  EXPECT_EQ(cells(duration(TimeUnit::MICRO), "[90000000, 1500000, -1, 0]"),
            (Texts{"PT90S", "PT1.500S", "-PT0.000001S", "PT0S"}));
  // The magnitude of the int64 minimum cannot be negated within int64, yet it must print exactly.
  EXPECT_EQ(cells(duration(TimeUnit::SECOND), "[-9223372036854775808]"),
            (Texts{"-PT9223372036854775808S"}));
  // Months are not folded into years, and the sign goes inside the P.
  EXPECT_EQ(cells(month_interval(), "[14, -1]"), (Texts{"P14M", "P-1M"}));
  // Each cell is a [days, milliseconds] pair, and each component keeps its own sign.
  EXPECT_EQ(cells(day_time_interval(), "[[1, 3500], [0, -250]]"),
            (Texts{"P1DT3.500S", "P0DT-0.250S"}));
  // Each cell is a [months, days, nanoseconds] triple.
  EXPECT_EQ(cells(month_day_nano_interval(), "[[1, 2, 1]]"), (Texts{"P1M2DT0.000000001S"}));
}

TEST(ValueText, Nested) {
  using namespace arrow;
  // A null list cell is empty at top level, but a null element inside a list prints "null".
  // Strings inside a list are not quoted.
  EXPECT_EQ(cells(list(utf8()), R"([["Person", "Admin"], [], null, ["a", null]])"),
            (Texts{"[Person, Admin]", "[]", "", "[a, null]"}));
  EXPECT_EQ(cells(large_list(int64()), "[[1, 2]]"), (Texts{"[1, 2]"}));
  EXPECT_EQ(cells(fixed_size_list(int32(), 2), "[[1, 2], [3, null]]"),
            (Texts{"[1, 2]", "[3, null]"}));
  EXPECT_EQ(cells(list(list(float64())), "[[[1.0], [], [2.5, null]]]"),
            (Texts{"[[1.0], [], [2.5, null]]"}));
  // Struct rows print as {field: value}; a null field prints "null" and a null row prints as
  // empty.
  EXPECT_EQ(cells(struct_({field("a", int64()), field("b", utf8())}),
                  R"([{"a": 1, "b": "x"}, {"a": null, "b": "y"}, null])"),
            (Texts{"{a: 1, b: x}", "{a: null, b: y}", ""}));
  // Map entries print as {key: value}, and an empty map prints "{}".
  EXPECT_EQ(cells(map(utf8(), int64()), R"([[["k1", 1], ["k2", null]], []])"),
            (Texts{"{k1: 1, k2: null}", "{}"}));
}

// After Slice(1), row 0 is row 1 of the original array, so nested children must be read through
// the slice offset.
TEST(ValueText, SlicedArraysUseTheirOffset) {
  using namespace arrow;
  const auto lists = from_json(list(int64()), "[[1], [2, 3], [4]]")->Slice(1);
  EXPECT_EQ(value_to_text(*lists, 0), "[2, 3]");
  const auto structs =
      from_json(struct_({field("a", int64())}), R"([{"a": 1}, {"a": 2}])")->Slice(1);
  EXPECT_EQ(value_to_text(*structs, 0), "{a: 2}");
  const auto maps = from_json(map(utf8(), int64()), R"([[["a", 1]], [["b", 2]]])")->Slice(1);
  EXPECT_EQ(value_to_text(*maps, 0), "{b: 2}");
}

TEST(ValueText, EncodedArraysShowTheValueTheyStandFor) {
  using namespace arrow;
  // The indices [1, 0, null, 2] point into ["x", "y", null]. Index 1 gives "y", a null index gives
  // "", and index 2 reaches a null dictionary entry, which also gives "".
  auto dict = arrow::json::DictArrayFromJSONString(dictionary(int32(), utf8()), "[1, 0, null, 2]",
                                                   R"(["x", "y", null])")
                  .ValueOrDie();
  EXPECT_EQ(value_to_text(*dict, 0), "y");
  EXPECT_EQ(value_to_text(*dict, 1), "x");
  EXPECT_EQ(value_to_text(*dict, 2), "");
  EXPECT_EQ(value_to_text(*dict, 3), "");  // a null in the dictionary is a null cell

  // The run ends [2, 5] cover rows 0–1 with "a" and rows 2–4 with "b". Row 0 of Slice(3) is
  // logical row 3, so it is "b".
  const auto run_ends = from_json(int32(), "[2, 5]");
  const auto values = from_json(utf8(), R"(["a", "b"])");
  const auto ree = RunEndEncodedArray::Make(5, run_ends, values).ValueOrDie();
  EXPECT_EQ(value_to_text(*ree, 1), "a");
  EXPECT_EQ(value_to_text(*ree, 2), "b");
  EXPECT_EQ(value_to_text(*ree->Slice(3), 0), "b");

  // In the sparse union, type ids pick the child and the row stays the same: row 0 is ints[0] = 7,
  // and row 1 is strs[1] = "q".
  const auto type_ids = from_json(int8(), "[0, 1]");
  const auto ints = from_json(int32(), "[7, 8]");
  const auto strs = from_json(utf8(), R"(["p", "q"])");
  const auto sparse = SparseUnionArray::Make(*type_ids, {ints, strs}).ValueOrDie();
  EXPECT_EQ(value_to_text(*sparse, 0), "7");
  EXPECT_EQ(value_to_text(*sparse, 1), "q");
  // In the dense union, offsets pick the row in the child: row 0 is ints[1] = 8, and row 1 is
  // strs[0] = "p".
  const auto offsets = from_json(int32(), "[1, 0]");
  const auto dense = DenseUnionArray::Make(*type_ids, *offsets, {ints, strs}).ValueOrDie();
  EXPECT_EQ(value_to_text(*dense, 0), "8");
  EXPECT_EQ(value_to_text(*dense, 1), "p");

  // The extension cell renders as its fixed-size-binary storage in hex: ASCII '0' is 0x30 and 'a'
  // is 0x61.
  const auto storage = from_json(fixed_size_binary(16), R"(["0123456789abcdef"])");
  const auto uuid = ExtensionType::WrapArray(extension::uuid(), storage);
  EXPECT_EQ(value_to_text(*uuid, 0), "30313233343536373839616263646566");
}

TEST(ValueText, CellsThatCannotBeRendered) {
  using namespace arrow;
  // A dictionary index outside its dictionary.
  // (The constructor does not validate, as foreign data might not either.)
  const DictionaryArray dict(dictionary(int32(), utf8()), from_json(int32(), "[5, -1, 0]"),
                             from_json(utf8(), R"(["x"])"));
  // try_value_to_text returns nullopt for a cell it cannot render, and value_to_text puts
  // "<invalid>" in its place.
  EXPECT_EQ(try_value_to_text(dict, 0), std::nullopt);
  EXPECT_EQ(value_to_text(dict, 0), "<invalid>");
  EXPECT_EQ(value_to_text(dict, 1), "<invalid>");
  EXPECT_EQ(try_value_to_text(dict, 2), "x");

  // Values nested deeper than the bound.
  std::shared_ptr<Array> deep = from_json(int64(), "[1]");
  // Eighty levels of single-element lists go deeper than the nesting bound, so the cell renders as
  // "<invalid>" instead of recursing further.
  for (int i = 0; i < 80; ++i) {
    const auto offsets = from_json(int32(), "[0, 1]");
    deep = ListArray::FromArrays(*offsets, *deep).ValueOrDie();
  }
  EXPECT_EQ(value_to_text(*deep, 0), "<invalid>");

  // A row index outside the array is a caller error, so it throws InternalError rather than
  // returning "<invalid>".
  EXPECT_THROW(value_to_text(*from_json(int64(), "[1]"), 1), InternalError);
  EXPECT_THROW(value_to_text(*from_json(int64(), "[1]"), -1), InternalError);
}

// ---- UTF-8 ----

TEST(Utf8, CountsScalarValues) {
  // char_count counts code points, not bytes, so the 4-byte emoji counts as one.
  EXPECT_EQ(char_count(""), 0u);
  EXPECT_EQ(char_count("abc"), 3u);
  EXPECT_EQ(char_count("Zoë"), 3u);
  EXPECT_EQ(char_count("東京🙂"), 3u);
  EXPECT_EQ(char_count("\xe2\x80\xa6"), 1u);
  EXPECT_EQ(char_count("a\xff" "b"), 3u);    // a malformed byte counts as one
  // The truncated lead "\xe6\x9d" is not a full character, so each of its bytes counts as one.
  EXPECT_EQ(char_count("\xe6\x9d"), 2u);     // a cut-off sequence: one per byte
}

TEST(Utf8, EllipsisRight) {
  // The width counts characters, including the ellipsis. Text that fits is returned unchanged;
  // otherwise w - 1 characters are kept and "…" is appended. A width of 0 gives "" and a width of
  // 1 gives just "…".
  const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
      {"hello", 0, ""},       {"hello", 5, "hello"},     {"hello", 6, "hello"},
      {"hello!", 5, "hell…"}, {"hello", 1, "…"},         {"", 0, ""},
      {"", 3, ""},            {"héllo wörld", 6, "héllo…"}, {"東京タワー", 3, "東京…"},
      {"🙂🙂🙂", 2, "🙂…"},
  };
  for (const auto& [in, w, want] : cases) EXPECT_EQ(ellipsis_right(in, w), want) << in << w;
}

TEST(Utf8, EllipsisMiddle) {
  // The ellipsis takes one of the w characters and the rest is split between head and tail. In
  // these rows, 7 keeps three and three, 8 keeps three and four, and 2 keeps one and none.
  const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
      {"abcdefghij", 0, ""},        {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghij", 1, "…"},       {"abcdefghij", 2, "a…"},
      {"abcdefghij", 7, "abc…hij"}, {"abcdefghij", 8, "abc…ghij"},
      {"abcdefghij", 3, "a…j"},     {"äöüßéèêë", 5, "äö…êë"},
  };
  for (const auto& [in, w, want] : cases) EXPECT_EQ(ellipsis_middle(in, w), want) << in << w;
}

TEST(Utf8, PadRightCountsCharactersAndNeverCuts) {
  // Padding counts characters, so "ä" and each CJK character take one column. Text longer than the
  // width is returned whole.
  EXPECT_EQ(pad_right("ab", 4), "ab  ");
  EXPECT_EQ(pad_right("äb", 4), "äb  ");
  EXPECT_EQ(pad_right("東京", 3), "東京 ");
  EXPECT_EQ(pad_right("abcdef", 3), "abcdef");
  EXPECT_EQ(pad_right("", 2), "  ");
  std::string out = "x|";
  // append_padded adds the padded text to the end of the existing string.
  append_padded(out, "é", 3);
  EXPECT_EQ(out, "x|é  ");
  // The prefix and suffix helpers count characters, and a count above the length returns the whole
  // string.
  EXPECT_EQ(char_prefix("äöü", 2), "äö");
  EXPECT_EQ(char_suffix("äöü", 2), "öü");
  EXPECT_EQ(char_suffix("äöü", 9), "äöü");
}

}  // namespace
}  // namespace vormid::text
