/*
 * Renders one cell of an Arrow array as display text. try_value_to_text checks the row, then
 * CellWriter::write appends into a single string. Nulls are handled first, and write_valid
 * dispatches on the type id. Nested types call write again for each element with depth one higher
 * and inside set, so nulls within them print "null". A failure at any level returns false up the
 * chain, and the partial text is dropped in favour of nullopt or, through value_to_text,
 * kInvalidCellText. The date, time, fraction and decimal helpers use integer arithmetic only.
 */
#include "core/text/value_text.hpp"

#include <algorithm>

#include <arrow/array.h>
#include <arrow/extension_type.h>
#include <arrow/type.h>
#include <arrow/util/decimal.h>
#include <fmt/format.h>

#include "core/internal_error.hpp"
#include "core/text/float_text.hpp"

namespace vormid::text {
namespace {

// Bounds how deep write may recurse; a deeper cell fails instead of printing a partial value.
constexpr int kMaxDepth = 64;
constexpr std::int64_t kSecondsPerDay = 86400;

// Rounds toward negative infinity. In C++, -7 / 2 is -3; the remainder is nonzero and the signs
// differ, so this returns -4.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  // The result takes the sign of b: -7 % 2 is -1, which becomes 1.
  const std::int64_t r = a % b;
  return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

std::int64_t units_per_second(arrow::TimeUnit::type unit) {
  switch (unit) {
    case arrow::TimeUnit::SECOND: return 1;
    case arrow::TimeUnit::MILLI: return 1000;
    case arrow::TimeUnit::MICRO: return 1000000;
    case arrow::TimeUnit::NANO: return 1000000000;
  }
  // A value outside the four units falls back to 1, so callers never divide by zero.
  return 1;
}

auto sink(std::string& out) { return std::back_inserter(out); }

// Proleptic Gregorian date of a day number counted from 1970-01-01; exact for every
// day number whose seconds fit in 64 bits.
void append_date(std::string& out, std::int64_t days) {
  // Shifts the epoch to 0000-03-01 so that each 400-year era starts in March and the leap day ends
  // a year. Day 0 gives z = 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10. That yields
  // month 1, day 1 and year 369 + 1600 + 1 = 1970.
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;                                    // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);              // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;                                   // [0, 11]
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next civil year because the computed year starts in March.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 0) {
    // Years before 0 print as a minus sign and four digits, so year -1 is -0001; year 0 is 0000.
    fmt::format_to(sink(out), "-{:04}", -year);
  } else {
    fmt::format_to(sink(out), "{:04}", year);
  }
  fmt::format_to(sink(out), "-{:02}-{:02}", month, day);
}

// ".fff", ".ffffff" or ".fffffffff": the fewest of the three that hold `sub` units of
// 1/per_second; nothing when `sub` is 0.
void append_fraction(std::string& out, std::int64_t sub, std::int64_t per_second) {
  if (sub == 0) return;
  // Converts to nanoseconds first so one set of tests works for every unit. For example, 500 ms
  // gives 500000000 and ".500", while 1500 µs gives 1500000 and ".001500".
  const std::int64_t nanos = sub * (1000000000 / per_second);
  if (nanos % 1000000 == 0) {
    fmt::format_to(sink(out), ".{:03}", nanos / 1000000);
  } else if (nanos % 1000 == 0) {
    fmt::format_to(sink(out), ".{:06}", nanos / 1000);
  } else {
    fmt::format_to(sink(out), ".{:09}", nanos);
  }
}

// HH:MM:SS[.fff] of a second of the day in [0, 86400).
void append_time_of_day(std::string& out, std::int64_t second_of_day, std::int64_t sub,
                        std::int64_t per_second) {
  // second_of_day must lie in [0, 86400), which keeps the hour to two digits.
  fmt::format_to(sink(out), "{:02}:{:02}:{:02}", second_of_day / 3600,
                 second_of_day / 60 % 60, second_of_day % 60);
  append_fraction(out, sub, per_second);
}

// "[-]S[.fff]" of a signed count of 1/per_second units; exact for the whole int64 range.
void append_signed_seconds(std::string& out, std::int64_t value, std::int64_t per_second) {
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also covers INT64_MIN, whose magnitude does not fit in int64;
  // -1500 ms becomes "-1.500".
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
               : static_cast<std::uint64_t>(value);
  const auto per = static_cast<std::uint64_t>(per_second);
  if (negative) out += '-';
  fmt::format_to(sink(out), "{}", magnitude / per);
  append_fraction(out, static_cast<std::int64_t>(magnitude % per), per_second);
}

// Offset in seconds of a fixed time zone ("UTC", "Z", "+01:00", "-0530", "+05");
// nullopt for a named zone.
std::optional<std::int64_t> fixed_offset(std::string_view tz) {
  if (tz == "UTC" || tz == "Z" || tz == "Etc/UTC" || tz == "GMT" || tz == "Etc/GMT") return 0;
  if (tz.size() < 3 || (tz[0] != '+' && tz[0] != '-')) return std::nullopt;
  std::string digits;
  for (std::size_t i = 1; i < tz.size(); ++i) {
    // A colon is accepted only right after the two hour digits. So "+05:30" yields digits "0530":
    // 5 hours 30 minutes, or 19800 seconds.
    if (tz[i] == ':' && i == 3) continue;
    if (tz[i] < '0' || tz[i] > '9') return std::nullopt;
    digits.push_back(tz[i]);
  }
  if (digits.size() != 2 && digits.size() != 4) return std::nullopt;
  const int hours = (digits[0] - '0') * 10 + (digits[1] - '0');
  const int minutes = digits.size() == 4 ? (digits[2] - '0') * 10 + (digits[3] - '0') : 0;
  // Rejecting larger values keeps the offset under one day in magnitude, which append_timestamp
  // relies on.
  if (hours > 23 || minutes > 59) return std::nullopt;
  const std::int64_t offset = hours * 3600 + minutes * 60;
  return tz[0] == '-' ? -offset : offset;
}

void append_timestamp(std::string& out, std::int64_t value, const arrow::TimestampType& type) {
  const std::int64_t per = units_per_second(type.unit());
  // Floor division keeps sub and second_of_day non-negative before the epoch. A value of -1
  // seconds gives day -1 at second 86399, i.e. 1969-12-31T23:59:59.
  const std::int64_t seconds = floor_div(value, per);
  const std::int64_t sub = floor_mod(value, per);
  std::int64_t days = floor_div(seconds, kSecondsPerDay);
  std::int64_t second_of_day = floor_mod(seconds, kSecondsPerDay);
  std::int64_t offset = 0;
  if (!type.timezone().empty()) {
    offset = fixed_offset(type.timezone()).value_or(0);
    // Shift within the day first so that no step can overflow.
    second_of_day += offset;
    // Because the offset is under one day, a single step into the previous or next day is enough.
    if (second_of_day < 0) {
      second_of_day += kSecondsPerDay;
      --days;
    } else if (second_of_day >= kSecondsPerDay) {
      second_of_day -= kSecondsPerDay;
      ++days;
    }
  }
  append_date(out, days);
  out += 'T';
  append_time_of_day(out, second_of_day, sub, per);
  if (!type.timezone().empty()) {
    // Offsets print in whole minutes with the sign written separately, e.g. -19800 seconds becomes
    // -05:30.
    const std::int64_t m = offset < 0 ? -offset / 60 : offset / 60;
    fmt::format_to(sink(out), "{}{:02}:{:02}", offset < 0 ? '-' : '+', m / 60, m % 60);
  }
}

void append_hex(std::string& out, std::string_view bytes) {
  // Two lower-case hex digits per byte, high nibble first, with no prefix or separators.
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
}

// An unscaled integer's decimal digits ("-12345") placed at `scale`. A scale whose
// plain text would run past kMaxScaleDigits zeros (Arrow accepts any 32-bit scale)
// is written in exponent form, "12e-1000000000", so that one cell stays small.
constexpr std::int32_t kMaxScaleDigits = 1000;

void append_decimal(std::string& out, std::string digits, std::int32_t scale) {
  // This check runs before the sign is split off, so the exponent form keeps the digits as given:
  // "12" at scale 2000 gives 12e-2000.
  if (scale > kMaxScaleDigits || scale < -kMaxScaleDigits) {
    fmt::format_to(sink(out), "{}e{}", digits, -static_cast<std::int64_t>(scale));
    return;
  }
  if (!digits.empty() && digits[0] == '-') {
    out += '-';
    digits.erase(0, 1);
  }
  if (scale <= 0) {
    out += digits;
    // A negative scale appends -scale zeros, so 12 at scale -3 gives 12000; zero stays a single 0.
    if (digits != "0") out.append(static_cast<std::size_t>(-scale), '0');
    return;
  }
  const auto s = static_cast<std::size_t>(scale);
  // Left-pads with zeros until at least one digit precedes the point. "12345" at scale 5 becomes
  // "012345" and prints 0.12345; "-12345" at scale 2 prints -123.45.
  if (digits.size() <= s) digits.insert(0, s + 1 - digits.size(), '0');
  out.append(digits, 0, digits.size() - s);
  out += '.';
  out.append(digits, digits.size() - s);
}

// Holds a reference to the output string, and every method appends to it, so a failed write leaves
// partial text that the caller must discard.
class CellWriter {
 public:
  explicit CellWriter(std::string& out) : out_(out) {}

  // Appends the text of array[row]; false when the cell cannot be rendered. `depth`
  // counts every level of nesting (the recursion bound); `inside` tells whether the
  // value is an element of a list, struct or map, where a null is written "null".
  bool write(const arrow::Array& array, std::int64_t row, int depth, bool inside) {
    if (depth > kMaxDepth) return false;
    // A null at the top level writes nothing and still succeeds, so a null cell renders as the
    // empty string.
    if (array.IsNull(row)) {
      if (inside) out_ += "null";
      return true;
    }
    return write_valid(array, row, depth, inside);
  }

 private:
  template <class ArrayT>
  static const ArrayT& as(const arrow::Array& a) {
    return static_cast<const ArrayT&>(a);
  }

  template <class ArrayT>
  void integer(const arrow::Array& a, std::int64_t row) {
    const auto v = as<ArrayT>(a).Value(row);
    // Signed values are widened to int64 and unsigned ones to uint64 before formatting, so every
    // width goes through one of two formatting paths.
    if constexpr (std::is_signed_v<decltype(v)>) {
      fmt::format_to(sink(out_), "{}", static_cast<std::int64_t>(v));
    } else {
      fmt::format_to(sink(out_), "{}", static_cast<std::uint64_t>(v));
    }
  }

  template <class ArrayT>
  void binary(const arrow::Array& a, std::int64_t row) {
    append_hex(out_, as<ArrayT>(a).GetView(row));
  }

  template <class DecimalT, class ArrayT>
  void decimal(const arrow::Array& a, std::int64_t row) {
    const auto& arr = as<ArrayT>(a);
    const auto& type = static_cast<const arrow::DecimalType&>(*a.type());
    // ToIntegerString gives the digits of the unscaled value, and the type's scale places the
    // decimal point.
    append_decimal(out_, DecimalT(arr.GetValue(row)).ToIntegerString(), type.scale());
  }

  // Elements [offset, offset + length) of `values`, as "[a, b]".
  bool elements(const arrow::Array& values, std::int64_t offset, std::int64_t length,
                int depth) {
    out_ += '[';
    for (std::int64_t i = 0; i < length; ++i) {
      if (i) out_ += ", ";
      // Elements are written as nested values, so a null element prints null and any failure
      // aborts the whole list.
      if (!write(values, offset + i, depth + 1, true)) return false;
    }
    out_ += ']';
    return true;
  }

  template <class ListT>
  bool list(const arrow::Array& a, std::int64_t row, int depth) {
    const auto& arr = as<ListT>(a);
    // value_offset and value_length give this row's child range, which all five list layouts
    // share.
    return elements(*arr.values(), arr.value_offset(row), arr.value_length(row), depth);
  }

  template <class RunEndArrayT>
  static std::int64_t physical_index(const arrow::Array& run_ends, std::int64_t logical) {
    const auto* ends = as<RunEndArrayT>(run_ends).raw_values();
    const auto* end = ends + run_ends.length();
    // Run ends are exclusive end positions, so the first end greater than the logical index names
    // the run: with ends [3, 5], index 3 lands in run 1.
    return std::upper_bound(ends, end, logical) - ends;
  }

  bool run_end_encoded(const arrow::Array& a, std::int64_t row, int depth, bool inside) {
    const auto& arr = as<arrow::RunEndEncodedArray>(a);
    const arrow::Array& ends = *arr.run_ends();
    // The search uses the array's offset plus row, since the run ends describe positions of the
    // unsliced array.
    const std::int64_t logical = a.offset() + row;
    std::int64_t physical = ends.length();
    switch (ends.type_id()) {
      case arrow::Type::INT16: physical = physical_index<arrow::Int16Array>(ends, logical); break;
      case arrow::Type::INT32: physical = physical_index<arrow::Int32Array>(ends, logical); break;
      case arrow::Type::INT64: physical = physical_index<arrow::Int64Array>(ends, logical); break;
      default: return false;
    }
    // An index past the last run, or past the values array, means the encoding does not cover this
    // row, and the cell fails.
    if (physical >= ends.length() || physical >= arr.values()->length()) return false;
    return write(*arr.values(), physical, depth + 1, inside);
  }

  bool write_valid(const arrow::Array& a, std::int64_t row, int depth, bool inside) {
    using arrow::Type;
    switch (a.type_id()) {
      case Type::NA: return true;
      case Type::BOOL: out_ += as<arrow::BooleanArray>(a).Value(row) ? "true" : "false"; return true;
      case Type::INT8: integer<arrow::Int8Array>(a, row); return true;
      case Type::INT16: integer<arrow::Int16Array>(a, row); return true;
      case Type::INT32: integer<arrow::Int32Array>(a, row); return true;
      case Type::INT64: integer<arrow::Int64Array>(a, row); return true;
      case Type::UINT8: integer<arrow::UInt8Array>(a, row); return true;
      case Type::UINT16: integer<arrow::UInt16Array>(a, row); return true;
      case Type::UINT32: integer<arrow::UInt32Array>(a, row); return true;
      case Type::UINT64: integer<arrow::UInt64Array>(a, row); return true;
      case Type::HALF_FLOAT: out_ += float16_debug(as<arrow::HalfFloatArray>(a).Value(row)); return true;
      case Type::FLOAT: out_ += float32_debug(as<arrow::FloatArray>(a).Value(row)); return true;
      case Type::DOUBLE: out_ += float_debug(as<arrow::DoubleArray>(a).Value(row)); return true;
      // Strings are appended raw, without quotes or escapes.
      case Type::STRING: out_ += as<arrow::StringArray>(a).GetView(row); return true;
      case Type::LARGE_STRING: out_ += as<arrow::LargeStringArray>(a).GetView(row); return true;
      case Type::STRING_VIEW: out_ += as<arrow::StringViewArray>(a).GetView(row); return true;
      case Type::BINARY: binary<arrow::BinaryArray>(a, row); return true;
      case Type::LARGE_BINARY: binary<arrow::LargeBinaryArray>(a, row); return true;
      case Type::BINARY_VIEW: binary<arrow::BinaryViewArray>(a, row); return true;
      case Type::FIXED_SIZE_BINARY: binary<arrow::FixedSizeBinaryArray>(a, row); return true;
      case Type::DECIMAL32: decimal<arrow::Decimal32, arrow::Decimal32Array>(a, row); return true;
      case Type::DECIMAL64: decimal<arrow::Decimal64, arrow::Decimal64Array>(a, row); return true;
      case Type::DECIMAL128: decimal<arrow::Decimal128, arrow::Decimal128Array>(a, row); return true;
      case Type::DECIMAL256: decimal<arrow::Decimal256, arrow::Decimal256Array>(a, row); return true;
      case Type::DATE32: append_date(out_, as<arrow::Date32Array>(a).Value(row)); return true;
      case Type::DATE64: {
        const std::int64_t ms = as<arrow::Date64Array>(a).Value(row);
        // Date64 counts milliseconds, and a value that is not a whole day also prints its time:
        // 90061001 gives 1970-01-02T01:01:01.001.
        const std::int64_t rest = floor_mod(ms, kSecondsPerDay * 1000);
        append_date(out_, floor_div(ms, kSecondsPerDay * 1000));
        if (rest != 0) {
          out_ += 'T';
          append_time_of_day(out_, rest / 1000, rest % 1000, 1000);
        }
        return true;
      }
      case Type::TIME32:
      case Type::TIME64: {
        const auto& type = static_cast<const arrow::TimeType&>(*a.type());
        const std::int64_t per = units_per_second(type.unit());
        const std::int64_t v = a.type_id() == Type::TIME32
                                   ? as<arrow::Time32Array>(a).Value(row)
                                   : as<arrow::Time64Array>(a).Value(row);
        // A time outside one day cannot be written as HH:MM:SS, so the cell fails instead.
        if (v < 0 || v >= kSecondsPerDay * per) return false;
        append_time_of_day(out_, v / per, v % per, per);
        return true;
      }
      case Type::TIMESTAMP:
        append_timestamp(out_, as<arrow::TimestampArray>(a).Value(row),
                         static_cast<const arrow::TimestampType&>(*a.type()));
        return true;
      case Type::DURATION: {
        const auto& type = static_cast<const arrow::DurationType&>(*a.type());
        std::string seconds;
        // Renders into a separate string so the sign can be moved in front of PT: -1500 ms gives
        // -PT1.500S.
        append_signed_seconds(seconds, as<arrow::DurationArray>(a).Value(row),
                              units_per_second(type.unit()));
        // ISO 8601 puts the sign of a negative duration before the "P".
        if (seconds[0] == '-') {
          out_ += "-PT";
          out_.append(seconds, 1);
        } else {
          out_ += "PT";
          out_ += seconds;
        }
        out_ += 'S';
        return true;
      }
      case Type::INTERVAL_MONTHS:
        fmt::format_to(sink(out_), "P{}M", as<arrow::MonthIntervalArray>(a).Value(row));
        return true;
      case Type::INTERVAL_DAY_TIME: {
        const auto v = as<arrow::DayTimeIntervalArray>(a).GetValue(row);
        // Days and signed seconds are printed separately, so each keeps its own sign, e.g.
        // P1DT-0.500S.
        fmt::format_to(sink(out_), "P{}DT", v.days);
        append_signed_seconds(out_, v.milliseconds, 1000);
        out_ += 'S';
        return true;
      }
      case Type::INTERVAL_MONTH_DAY_NANO: {
        const auto v = as<arrow::MonthDayNanoIntervalArray>(a).GetValue(row);
        fmt::format_to(sink(out_), "P{}M{}DT", v.months, v.days);
        // Nanoseconds are printed as seconds with up to nine fraction digits.
        append_signed_seconds(out_, v.nanoseconds, 1000000000);
        out_ += 'S';
        return true;
      }
      case Type::LIST: return list<arrow::ListArray>(a, row, depth);
      case Type::LARGE_LIST: return list<arrow::LargeListArray>(a, row, depth);
      case Type::LIST_VIEW: return list<arrow::ListViewArray>(a, row, depth);
      case Type::LARGE_LIST_VIEW: return list<arrow::LargeListViewArray>(a, row, depth);
      case Type::FIXED_SIZE_LIST: return list<arrow::FixedSizeListArray>(a, row, depth);
      case Type::STRUCT: {
        const auto& arr = as<arrow::StructArray>(a);
        out_ += '{';
        for (int i = 0; i < arr.num_fields(); ++i) {
          if (i) out_ += ", ";
          // Field names come from the type and are written unquoted.
          out_ += a.type()->field(i)->name();
          out_ += ": ";
          // field(i) is already sliced to the struct's offset.
          if (!write(*arr.field(i), row, depth + 1, true)) return false;
        }
        out_ += '}';
        return true;
      }
      case Type::MAP: {
        const auto& arr = as<arrow::MapArray>(a);
        const std::int64_t first = arr.value_offset(row);
        const std::int64_t n = arr.value_length(row);
        out_ += '{';
        for (std::int64_t i = 0; i < n; ++i) {
          if (i) out_ += ", ";
          // Keys and items share one index range, entry by entry.
          if (!write(*arr.keys(), first + i, depth + 1, true)) return false;
          out_ += ": ";
          if (!write(*arr.items(), first + i, depth + 1, true)) return false;
        }
        out_ += '}';
        return true;
      }
      case Type::DICTIONARY: {
        const auto& arr = as<arrow::DictionaryArray>(a);
        const std::int64_t index = arr.GetValueIndex(row);
        // An index outside the dictionary fails the cell instead of reading past it.
        if (index < 0 || index >= arr.dictionary()->length()) return false;
        // inside is passed through unchanged because the dictionary value stands for the cell
        // itself, not for an element of it.
        return write(*arr.dictionary(), index, depth + 1, inside);
      }
      case Type::RUN_END_ENCODED: return run_end_encoded(a, row, depth, inside);
      case Type::SPARSE_UNION: {
        // child_id maps the row's type code to a child index.
        const auto& arr = as<arrow::SparseUnionArray>(a);
        // Sparse children are sliced to the union's offset, so the row carries over.
        return write(*arr.field(arr.child_id(row)), row, depth + 1, inside);
      }
      case Type::DENSE_UNION: {
        const auto& arr = as<arrow::DenseUnionArray>(a);
        // Dense children are indexed by value_offset, the row's position within its own child.
        return write(*arr.field(arr.child_id(row)), arr.value_offset(row), depth + 1, inside);
      }
      case Type::EXTENSION:
        return write(*as<arrow::ExtensionArray>(a).storage(), row, depth + 1, inside);
      default:
        // Any other type id makes the cell unrenderable.
        return false;
    }
  }

  std::string& out_;
};

}  // namespace

std::optional<std::string> try_value_to_text(const arrow::Array& array, std::int64_t row) {
  if (row < 0 || row >= array.length()) {
    // A row outside the array is a caller error and goes to internal_error, not to nullopt.
    internal_error(fmt::format("cell row {} outside an array of {} rows", row, array.length()));
  }
  std::string out;
  if (!CellWriter(out).write(array, row, 0, false)) return std::nullopt;
  return out;
}

std::string value_to_text(const arrow::Array& array, std::int64_t row) {
  auto text = try_value_to_text(array, row);
  return text ? std::move(*text) : std::string(kInvalidCellText);
}

}  // namespace vormid::text
