/*
 * Parses fixed-width "YYYY-MM-DD" and "YYYY-MM-DDTHH:MM:SS" text into calendar parts and
 * microseconds, converts dates to and from day counts, and writes dates back as text. Parsing
 * first checks the layout, then reads each field with read_decimal, checks it against the
 * calendar, and finally turns the date into days with days_from_civil. civil_from_days reverses
 * that conversion. Every parse failure goes through invalid, which throws a parse error naming the
 * literal kind and the whole text.
 */
#include "io/gf/dates.hpp"

#include <fmt/format.h>

#include "core/error.hpp"

namespace vormid::io::gf {
namespace {

[[noreturn]] void invalid(std::string_view what, std::string_view text) {
  throw GFError::parse_error(fmt::format("invalid {} literal: {}", what, text));
}

// A decimal number of the digits of `field`, optionally signed ('+' only when
// unsigned); false when it is not one.
bool read_decimal(std::string_view field, bool allow_minus, std::int64_t& value) {
  bool negative = false;
  // A '-' sign is taken only when allow_minus is set, which only the year does, so "-001" reads as
  // year -1.
  if (!field.empty() && (field.front() == '+' || (allow_minus && field.front() == '-'))) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty()) return false;
  value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  return true;
}

std::uint32_t parse_u32(std::string_view field, std::string_view whole) {
  std::int64_t v = 0;
  if (!read_decimal(field, false, v)) invalid("date/datetime", whole);
  return static_cast<std::uint32_t>(v);
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::uint32_t days_in_month(std::int64_t year, std::uint32_t month) {
  static constexpr std::uint32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month must already lie in 1..12: the check in parse_date_parts tests the month before it calls
  // this, so the table index stays in range.
  return (month == 2 && is_leap(year)) ? 29 : kDays[month - 1];
}

// Floor division for the calendar (C++ division truncates toward zero).
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // The remainder is nonzero and the signs differ, so one is subtracted: floor_div(-1, 400) gives
  // 0 - 1 = -1, where plain division would give 0.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

CivilDate parse_date_parts(std::string_view text) {
  // The layout is checked before any substr, so every fixed offset below lies inside the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') invalid("date", text);
  std::int64_t year = 0;
  if (!read_decimal(text.substr(0, 4), true, year)) invalid("date", text);
  const std::uint32_t month = parse_u32(text.substr(5, 2), text);
  const std::uint32_t day = parse_u32(text.substr(8, 2), text);
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
    invalid("date", text);
  }
  return CivilDate{static_cast<std::int32_t>(year), month, day};
}

std::int64_t parse_datetime_micros(std::string_view text) {
  if (text.size() != 19) invalid("datetime", text);
  const CivilDate date = parse_date_parts(text.substr(0, 10));
  if (text[10] != 'T' || text[13] != ':' || text[16] != ':') invalid("datetime", text);
  const std::uint32_t hour = parse_u32(text.substr(11, 2), text);
  const std::uint32_t minute = parse_u32(text.substr(14, 2), text);
  const std::uint32_t second = parse_u32(text.substr(17, 2), text);
  if (hour > 23 || minute > 59 || second > 59) invalid("datetime", text);
  const std::int64_t days = days_from_civil(date.year, date.month, date.day);
  // For example, 1970-01-02T00:00:01 gives 1 day, which is 86,400,000,000 plus 1,000,000
  // microseconds.
  return days * 86'400'000'000LL +
         static_cast<std::int64_t>(hour * 3600 + minute * 60 + second) * 1'000'000LL;
}

std::int32_t days_from_civil(std::int32_t year, std::uint32_t month, std::uint32_t day) {
  // Years count from March, so January and February belong to the previous year and a leap day
  // falls at the year's end. Tracing 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and
  // 584388 + 135080 - 719468 = 0.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t m = month;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int32_t>(era * 146097 + doe - 719468);
}

CivilDate civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so mp 0..9 maps to months 3..12 and mp 10..11 maps to months
  // 1..2.
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return CivilDate{static_cast<std::int32_t>(y), static_cast<std::uint32_t>(m),
                   static_cast<std::uint32_t>(d)};
}

void append_date(std::string& out, const CivilDate& date) {
  // Each field is written at a fixed width with leading zeros, so month 3 becomes "03" and year 42
  // becomes "0042".
  char buf[10] = {
      static_cast<char>('0' + date.year / 1000),       static_cast<char>('0' + date.year / 100 % 10),
      static_cast<char>('0' + date.year / 10 % 10),    static_cast<char>('0' + date.year % 10),
      '-',
      static_cast<char>('0' + date.month / 10),        static_cast<char>('0' + date.month % 10),
      '-',
      static_cast<char>('0' + date.day / 10),          static_cast<char>('0' + date.day % 10),
  };
  out.append(buf, sizeof buf);
}

}  // namespace vormid::io::gf
