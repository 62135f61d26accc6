// The one-value text of a table cell: what previews, glimpses, attribute samples and
// unique-value checks show for one cell of an Arrow array.
//
//   null                    ""          (callers that show nulls differently test IsNull
//                                         first; inside a list, struct or map: "null")
//   Boolean                 true / false
//   integers                decimal (Int8 as a number, never a character)
//   Float16/32/64           the debug float form of float_text.hpp, shortest digits of
//                           the stored width: 2.5, 1.0, -0.0, 1e16, 1.5e-7, NaN, inf
//   Utf8 / LargeUtf8 / Utf8View              the text as stored (no quotes, no escapes)
//   Binary / LargeBinary / BinaryView / FixedSizeBinary   lower-case hex, "00ff"
//   Decimal*(p, s)          the exact decimal, "123.45", "-0.005", "1200" for scale -2
//   Date32                  2024-01-31 (proleptic Gregorian; 1969-12-31 for day -1)
//   Date64                  2024-01-31, or 2024-01-31T10:00:00.250 when not a whole day
//   Time32 / Time64         10:30:00, 10:30:00.250; a value outside one day is invalid
//   Timestamp               2024-01-31T10:30:00, with fractional digits when non-zero
//                           (3, 6 or 9 digits, the fewest that hold the value); with a
//                           time zone, the local time and its offset, +01:00; UTC and a
//                           named zone (which needs a zone database) as the instant in
//                           UTC with +00:00
//   Duration                ISO 8601 seconds: PT90S, PT1.500S, -PT0.000001S
//   Interval                P14M (YearMonth), P1DT3.500S (DayTime), P1M2DT0.000000001S
//   List / LargeList / ListView / LargeListView / FixedSizeList   [a, b, c]
//   Struct                  {a: 1, b: x}
//   Map                     {k1: v1, k2: v2}
//   Dictionary, RunEndEncoded, Union, Extension   the text of the value they stand for
//
// Line feeds are kept; the display callers replace them. Values nested deeper than 64
// levels, a dictionary index outside its dictionary, a run-end array that does not
// cover the row, a time of day outside one day and an unknown type id cannot be
// rendered. Arrays must have been validated (offsets are trusted). Pure and
// thread-safe; never uses Arrow's own ToString().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace arrow {
class Array;
}

namespace vormid::text {

// What a display shows for a cell that cannot be rendered.
inline constexpr std::string_view kInvalidCellText = "<invalid>";

// The text of `array[row]`, or nullopt when the cell cannot be rendered.
// `row` must lie in [0, array.length()); otherwise throws InternalError.
std::optional<std::string> try_value_to_text(const arrow::Array& array, std::int64_t row);

// As try_value_to_text, with "<invalid>" for a cell that cannot be rendered.
std::string value_to_text(const arrow::Array& array, std::int64_t row);

}  // namespace vormid::text
