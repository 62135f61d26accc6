/*
 * Works out the Arrow type of each CSV column from its text cells, and then converts whole text
 * columns into that type. classify_cell gives each non-empty cell one kind bit. classify_cells ORs
 * those bits over a column's leading rows, only_text lets that scan stop early, and type_of_kinds
 * turns the resulting set into a type. convert_text then parses every cell into the chosen type,
 * using parse_fixed_width for slot types and a builder for Boolean, and it stops at the first cell
 * that does not fit. Classification and conversion share the same parsers (parse_temporal,
 * float_form, parse_int, parse_bool).
 */
#include "io/csv/infer.hpp"

#include <charconv>
#include <cstring>
#include <limits>

#include <arrow/api.h>
#include <arrow/util/bitmap_ops.h>
#include <fmt/format.h>

#include "core/text/arrow_type_name.hpp"
#include "core/util/arrow_status.hpp"

namespace vormid::io::csv {
namespace {

// Each kind is one bit, and the temporal bits rise from date to nanoseconds. So comparing two
// single-bit temporal kinds orders them by fineness (kSeconds 16 < kMillis 32), which the
// timestamp conversion relies on.
constexpr KindSet kBool = 1 << 0;
constexpr KindSet kInt = 1 << 1;
constexpr KindSet kFloat = 1 << 2;
constexpr KindSet kDate = 1 << 3;
constexpr KindSet kSeconds = 1 << 4;
constexpr KindSet kMillis = 1 << 5;
constexpr KindSet kMicros = 1 << 6;
constexpr KindSet kNanos = 1 << 7;
constexpr KindSet kText = 1 << 8;
// A set within kNumeric gives Float64, or Int64 when it is kInt alone. A set within kTemporal
// gives a date or a timestamp.
constexpr KindSet kNumeric = kInt | kFloat;
constexpr KindSet kTemporal = kDate | kSeconds | kMillis | kMicros | kNanos;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (!is_digit(s[i])) return false;
  }
  return true;
}

// The caller has already checked that the characters are digits. At most nine are read here (the
// fraction), so the value stays below 10^9 and fits an int.
int number_at(std::string_view s, std::size_t from, std::size_t len) {
  int v = 0;
  for (std::size_t i = from; i < from + len; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

// `lower` must already be lower case. OR-ing 0x20 turns an ASCII capital into its small letter, so
// "TRUE" and "True" both match "true".
bool equals_lower(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((s[i] | 0x20) != lower[i]) return false;
  }
  return true;
}

// 2024 and 2000 are leap years; 1900 is not.
bool leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12; parse_temporal checks the month before it calls this.
int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so February's leap day falls at the end of a year, and a
  // 400-year era holds 146097 days. Trace for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306,
  // doe 135080, and 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// A date or a timestamp, parsed: its kind, days since the epoch, seconds of the day
// and the fraction in nanoseconds.
struct Temporal {
  // kind is one of kDate to kNanos, or 0 on failure. days is set as soon as the date part is
  // valid, even if a later part then fails.
  KindSet kind = 0;
  std::int64_t days = 0;
  std::int64_t seconds = 0;
  std::int64_t nanos = 0;
};

constexpr std::int64_t kSecondsPerDay = 86400;

// Nothing (kind 0) when `s` is not a date or timestamp of the accepted forms.
Temporal parse_temporal(std::string_view s) {
  Temporal t;
  // Only four-digit years are accepted, so the year lies in 0 to 9999 and days cannot overflow.
  if (s.size() < 10 || !all_digits(s, 0, 4) || s[4] != '-' || !all_digits(s, 5, 7) ||
      s[7] != '-' || !all_digits(s, 8, 10)) {
    return t;
  }
  const int year = number_at(s, 0, 4), month = number_at(s, 5, 2), day = number_at(s, 8, 2);
  // Short-circuiting keeps days_in_month from seeing a bad month; 2023-02-29 is refused here.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return t;
  t.days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  if (s.size() == 10) {
    t.kind = kDate;
    return t;
  }
  if (s.size() < 19 || (s[10] != 'T' && s[10] != ' ') || !all_digits(s, 11, 13) || s[13] != ':' ||
      !all_digits(s, 14, 16) || s[16] != ':' || !all_digits(s, 17, 19)) {
    return t;
  }
  const int hh = number_at(s, 11, 2), mm = number_at(s, 14, 2), ss = number_at(s, 17, 2);
  // A leap second (60) is refused.
  if (hh > 23 || mm > 59 || ss > 59) return t;
  t.seconds = hh * 3600 + mm * 60 + ss;
  if (s.size() == 19) {
    t.kind = kSeconds;
    return t;
  }
  // The size is at least 20 here, so this cannot wrap. A trailing point with no digits gives 0 and
  // is refused.
  const std::size_t digits = s.size() - 20;
  if (s[19] != '.' || digits < 1 || digits > 9 || !all_digits(s, 20, s.size())) return t;
  std::int64_t frac = number_at(s, 20, digits);
  // The fraction is scaled to nanoseconds: ".5" gives 5, then 500000000. The digit count, not the
  // value, picks the kind, so ".500" is milliseconds and ".5000" is microseconds.
  for (std::size_t i = digits; i < 9; ++i) frac *= 10;
  t.nanos = frac;
  t.kind = digits <= 3 ? kMillis : digits <= 6 ? kMicros : kNanos;
  return t;
}

// The value of `t` in `unit`, or nothing when it does not fit 64 bits.
bool temporal_value(const Temporal& t, arrow::TimeUnit::type unit, std::int64_t* out) {
  std::int64_t per_second = 1, nanos_per_tick = 1'000'000'000;
  switch (unit) {
    case arrow::TimeUnit::SECOND:
      break;
    case arrow::TimeUnit::MILLI:
      per_second = 1000;
      nanos_per_tick = 1'000'000;
      break;
    case arrow::TimeUnit::MICRO:
      per_second = 1'000'000;
      nanos_per_tick = 1000;
      break;
    case arrow::TimeUnit::NANO:
      per_second = 1'000'000'000;
      nanos_per_tick = 1;
      break;
  }
  std::int64_t v = 0;
  // days*86400 + seconds always fits for four-digit years; only scaling to the unit can overflow.
  // With nanoseconds that happens for years outside roughly 1677 to 2262.
  if (__builtin_mul_overflow(t.days * kSecondsPerDay + t.seconds, per_second, &v)) return false;
  // The division truncates, but the timestamp conversion refuses fractions finer than the unit, so
  // nothing is lost there. Dates before 1970 have negative days but a non-negative time and
  // fraction, which still sum to the right tick.
  if (unit != arrow::TimeUnit::SECOND && __builtin_add_overflow(v, t.nanos / nanos_per_tick, &v)) {
    return false;
  }
  *out = v;
  return true;
}

// The float forms: -?(d*.d+ | d+.d*)([eE][-+]?d+)? or -?d+[eE][-+]?d+, where `int_digits`
// digits follow the optional sign at `start`.
bool float_form(std::string_view s, std::size_t start, std::size_t int_digits) {
  // ".5" and "5." pass and "1e5" passes without a point. "." fails on the digit count, and "5e"
  // fails for lack of exponent digits.
  std::size_t i = start + int_digits;
  std::size_t frac_digits = 0;
  bool point = false;
  if (i < s.size() && s[i] == '.') {
    point = true;
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      ++i;
      ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return false;
  } else if (int_digits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exp_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == exp_start) return false;
  } else if (!point) {
    return false;  // plain digits are an integer, not a float
  }
  return i == s.size();
}

bool parse_bool(std::string_view s, bool* out) {
  if (equals_lower(s, "true")) {
    *out = true;
    return true;
  }
  if (equals_lower(s, "false")) {
    *out = false;
    return true;
  }
  return false;
}

bool parse_float(std::string_view s, double* out) {
  // These spellings must match exactly: "NAN", "Inf" and "+inf" fall through to the form check and
  // fail there.
  if (s == "NaN" || s == "nan") {
    *out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (s == "inf") {
    *out = std::numeric_limits<double>::infinity();
    return true;
  }
  if (s == "-inf") {
    *out = -std::numeric_limits<double>::infinity();
    return true;
  }
  const std::size_t start = !s.empty() && s[0] == '-' ? 1 : 0;
  std::size_t digits = 0;
  while (start + digits < s.size() && is_digit(s[start + digits])) ++digits;
  // Plain digits such as "42" pass here too, so an Int64 cell parses in a Float64 column.
  if (!(start + digits == s.size() && digits > 0) && !float_form(s, start, digits)) return false;
  // from_chars follows the C locale whatever the process's locale is; it takes no '+'
  // sign and no leading point-only forms, both excluded above or accepted by it.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  // On out of range from_chars stores nothing, so the value is set here: "1e400" becomes infinity
  // and "1e-400" becomes zero. The two are told apart by a minus after the exponent mark, and the
  // sign comes from the leading minus.
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: the nearest value, as a decimal reader gives.
    const bool tiny = [&] {
      const auto e = s.find_first_of("eE");
      return e != std::string_view::npos && s.find('-', e) != std::string_view::npos;
    }();
    const bool negative = s[0] == '-';
    *out = tiny ? (negative ? -0.0 : 0.0)
                : (negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity());
    return true;
  }
  return ec == std::errc() && end == s.data() + s.size();
}

bool parse_int(std::string_view s, std::int64_t* out) {
  if (s.empty() || s[0] == '+') return false;
  // A value outside the signed 64-bit range makes from_chars fail, so 9223372036854775808 is not
  // an integer.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size();
}

template <class T, class Parse>
bool parse_slots(const arrow::StringArray& text, const arrow::DataType& type, void* slots,
                 std::string_view column, std::int64_t first_record, std::string& error,
                 Parse&& parse) {
  // `slots` must hold text.length() values of T, with cell i filling slot i and a null cell
  // getting zero. The first refused cell stops the loop, and later slots stay unwritten.
  T* out = static_cast<T*>(slots);
  const std::int64_t n = text.length();
  for (std::int64_t i = 0; i < n; ++i) {
    if (text.IsNull(i)) {
      out[i] = T{};
      continue;
    }
    const std::string_view cell = text.GetView(i);
    if (!parse(cell, &out[i])) {
      // Records count from 1. For example, cell i = 2 of a chunk that follows 100 records is
      // record 103.
      error = fmt::format("column {}: value \"{}\" at record {} is not {}", column, cell,
                          first_record + i + 1, text::arrow_type_name(type));
      return false;
    }
  }
  return true;
}

bool parse_date(std::string_view s, std::int32_t* out) {
  const Temporal t = parse_temporal(s);
  // A timestamp is refused here, even one at midnight.
  if (t.kind != kDate) return false;
  *out = static_cast<std::int32_t>(t.days);
  return true;
}

}  // namespace

KindSet classify_cell(std::string_view s) {
  if (s.empty()) return 0;
  const char c = s[0];
  // A leading quote makes the cell text whatever follows.
  if (c == '"') return kText;
  // A cell starting with t or f is either Boolean or text, so "t" and "false1" are text.
  if ((c | 0x20) == 't' || (c | 0x20) == 'f') {
    bool b;
    return parse_bool(s, &b) ? kBool : kText;
  }
  if (s == "NaN" || s == "nan" || s == "inf" || s == "-inf") return kFloat;
  const std::size_t start = c == '-' ? 1 : 0;
  std::size_t digits = 0;
  while (start + digits < s.size() && is_digit(s[start + digits])) ++digits;
  if (digits > 0 && start + digits == s.size()) {
    std::int64_t v;
    return parse_int(s, &v) ? kInt : kText;
  }
  // Only a four-digit run followed by '-' is tried as a date. If that fails the cell is text,
  // since no float form has a minus in that place.
  if (start == 0 && digits == 4 && s.size() >= 10 && s[4] == '-') {
    const Temporal t = parse_temporal(s);
    if (t.kind == 0) return kText;
    // Only nanoseconds can leave the 64-bit range for four-digit years, so only they are checked
    // here, and such a cell counts as text.
    if (t.kind == kNanos) {
      std::int64_t v;
      if (!temporal_value(t, arrow::TimeUnit::NANO, &v)) return kText;
    }
    return t.kind;
  }
  return float_form(s, start, digits) ? kFloat : kText;
}

KindSet classify_cells(const arrow::StringArray& text, std::int64_t rows) {
  KindSet kinds = 0;
  // Cells beyond `rows` are not looked at, so one of them may still fail conversion later.
  const std::int64_t n = std::min(rows, text.length());
  for (std::int64_t i = 0; i < n; ++i) {
    if (text.IsNull(i)) continue;
    kinds |= classify_cell(text.GetView(i));
    // The check runs only at i = 0, 1024, 2048 and so on. Adding kText makes the verdict explicit
    // even for a set like kBool | kInt.
    if ((i & 1023) == 0 && only_text(kinds)) return kinds | kText;
  }
  return kinds;
}

bool only_text(KindSet k) {
  // An empty set is undecided rather than text. Any set that is not Boolean alone and not within
  // one group is final: kBool | kInt and kText both are.
  if (k == 0) return false;
  return !(k == kBool || (k & ~kNumeric) == 0 || (k & ~kTemporal) == 0);
}

// This matches only_text. kInt | kFloat gives Float64, kDate | kMillis gives millisecond
// timestamps, and 0 gives Utf8.
std::shared_ptr<arrow::DataType> type_of_kinds(KindSet k) {
  if (k == kBool) return arrow::boolean();
  if (k == kInt) return arrow::int64();
  if (k != 0 && (k & ~kNumeric) == 0) return arrow::float64();
  if (k != 0 && (k & ~kTemporal) == 0) {
    if (k & kNanos) return arrow::timestamp(arrow::TimeUnit::NANO);
    if (k & kMicros) return arrow::timestamp(arrow::TimeUnit::MICRO);
    if (k & kMillis) return arrow::timestamp(arrow::TimeUnit::MILLI);
    if (k & kSeconds) return arrow::timestamp(arrow::TimeUnit::SECOND);
    return arrow::date32();
  }
  return arrow::utf8();
}

// Boolean is bit-packed, so convert_text builds it separately.
bool is_fixed_width(const arrow::DataType& type) {
  switch (type.id()) {
    case arrow::Type::INT64:
    case arrow::Type::DOUBLE:
    case arrow::Type::DATE32:
    case arrow::Type::TIMESTAMP:
      return true;
    default:
      return false;
  }
}

// The width only means something for the types is_fixed_width accepts.
int slot_width(const arrow::DataType& type) { return type.id() == arrow::Type::DATE32 ? 4 : 8; }

bool parse_fixed_width(const arrow::StringArray& text, const arrow::DataType& type, void* slots,
                       std::string_view column, std::int64_t first_record, std::string& error) {
  switch (type.id()) {
    case arrow::Type::INT64:
      return parse_slots<std::int64_t>(text, type, slots, column, first_record, error, parse_int);
    case arrow::Type::DOUBLE:
      return parse_slots<double>(text, type, slots, column, first_record, error, parse_float);
    case arrow::Type::DATE32:
      return parse_slots<std::int32_t>(text, type, slots, column, first_record, error, parse_date);
    case arrow::Type::TIMESTAMP: {
      const auto unit = static_cast<const arrow::TimestampType&>(type).unit();
      // A date stands for its midnight; a finer fraction than the unit does not fit.
      const KindSet finest = unit == arrow::TimeUnit::SECOND  ? kSeconds
                             : unit == arrow::TimeUnit::MILLI ? kMillis
                             : unit == arrow::TimeUnit::MICRO ? kMicros
                                                              : kNanos;
      return parse_slots<std::int64_t>(
          text, type, slots, column, first_record, error,
          [unit, finest](std::string_view s, std::int64_t* out) {
            const Temporal t = parse_temporal(s);
            // This relies on the kind bit order. In a millisecond column a microsecond cell (64 >
            // 32) is refused and a date (8) passes as midnight; overflow fails in temporal_value.
            if (t.kind == 0 || t.kind > finest) return false;
            return temporal_value(t, unit, out);
          });
    }
    default:
      error = fmt::format("column {}: no conversion to {}", column, text::arrow_type_name(type));
      return false;
  }
}

std::shared_ptr<arrow::Array> convert_text(const std::shared_ptr<arrow::StringArray>& text,
                                           const std::shared_ptr<arrow::DataType>& type,
                                           std::string_view column, std::int64_t first_record,
                                           std::string& error) {
  if (type->id() == arrow::Type::STRING) return text;
  if (csv::is_fixed_width(*type)) {
    const std::int64_t n = text->length();
    // One slot per row, null rows included.
    std::shared_ptr<arrow::Buffer> values = unwrap_arrow(arrow::AllocateBuffer(n * slot_width(*type)));
    if (!parse_fixed_width(*text, *type, values->mutable_data(), column, first_record, error)) {
      return nullptr;
    }
    std::shared_ptr<arrow::Buffer> validity;
    // The bitmap is copied from the text's own offset, so a sliced text array lines up with values
    // that start at 0. With no nulls the validity buffer is omitted.
    if (text->null_count() > 0) {
      validity = unwrap_arrow(arrow::internal::CopyBitmap(arrow::default_memory_pool(),
                                                           text->null_bitmap_data(),
                                                           text->offset(), n));
    }
    return arrow::MakeArray(arrow::ArrayData::Make(type, n, {validity, values}, text->null_count()));
  }
  if (type->id() == arrow::Type::BOOL) {
    arrow::BooleanBuilder builder;
    // Reserving every row first is what lets the loop use the unchecked appends.
    check_arrow(builder.Reserve(text->length()));
    for (std::int64_t i = 0; i < text->length(); ++i) {
      bool b = false;
      if (text->IsNull(i)) {
        builder.UnsafeAppendNull();
      } else if (parse_bool(text->GetView(i), &b)) {
        builder.UnsafeAppend(b);
      } else {
        error = fmt::format("column {}: value \"{}\" at record {} is not Boolean", column,
                            text->GetView(i), first_record + i + 1);
        return nullptr;
      }
    }
    return unwrap_arrow(builder.Finish());
  }
  error = fmt::format("column {}: no conversion to {}", column, text::arrow_type_name(*type));
  return nullptr;
}

}  // namespace vormid::io::csv
