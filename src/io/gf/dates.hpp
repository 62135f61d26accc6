// Calendar arithmetic for the graph text's date and date-time literals.
//
// Days count from 1970-01-01 in the proleptic Gregorian calendar; date-times are
// microseconds since 1970-01-01T00:00:00, with no fraction and no zone. Pure and
// thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vormid::io::gf {

struct CivilDate {
  std::int32_t year;
  std::uint32_t month;
  std::uint32_t day;
};

// "YYYY-MM-DD" (exactly 10 bytes) to its parts, checked against the calendar.
// Throws ParseError "invalid date literal: {text}" (or "invalid date/datetime
// literal: {text}" for a month or day that is no number).
CivilDate parse_date_parts(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS" (exactly 19 bytes) to microseconds. Throws ParseError
// "invalid datetime literal: {text}", the date part's errors (naming the first 10
// characters), or "invalid date/datetime literal: {text}" for a time field that is
// no number.
std::int64_t parse_datetime_micros(std::string_view text);

// Days from 1970-01-01 to the given date (exact for years 0000 to 9999).
std::int32_t days_from_civil(std::int32_t year, std::uint32_t month, std::uint32_t day);

// The inverse of days_from_civil, for any day number.
CivilDate civil_from_days(std::int64_t days);

// Appends "YYYY-MM-DD" for a date whose year lies in 0..9999.
void append_date(std::string& out, const CivilDate& date);

}  // namespace vormid::io::gf
