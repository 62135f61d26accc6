// The text is looked at in parts of 1 MiB, side by side: each part is searched for a
// quote (after the first line), and for its first and last line end, which bound the
// lines inside it and give the lines that cross into the next part exactly.
#include "io/csv/line_records.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/util/pool.hpp"

namespace vormid::io::csv {
namespace {

constexpr char kQuote = '"';
constexpr std::size_t kPartBytes = std::size_t{1} << 20;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The first and the last line end of a part, as offsets into it; kNone for a part
// without one.
struct LineEnds {
  std::size_t first = kNone;
  std::size_t last = kNone;
};

LineEnds line_ends(std::string_view part) {
  const char* p = part.data();
  const std::size_t n = part.size();
  LineEnds ends;
  // A line feed first (the common line end); a carriage return is then only looked
  // for before it, or after the last one.
  const void* feed = std::memchr(p, '\n', n);
  const std::size_t first_feed = feed ? static_cast<const char*>(feed) - p : n;
  const void* ret = std::memchr(p, '\r', first_feed);
  const std::size_t first = ret ? static_cast<const char*>(ret) - p : first_feed;
  if (first == n) return ends;
  ends.first = first;
  const void* last_feed = ::memrchr(p, '\n', n);
  const std::size_t from = last_feed ? static_cast<const char*>(last_feed) - p + 1 : 0;
  const void* last_ret = ::memrchr(p + from, '\r', n - from);
  ends.last = last_ret ? static_cast<const char*>(last_ret) - p : from - 1;
  return ends;
}

}  // namespace

bool first_line_ends_its_record(std::string_view line, char delimiter) {
  if (line.find(kQuote) == std::string_view::npos) return true;
  if (line.find_first_of("\r\n") != std::string_view::npos) return false;
  for (std::size_t from = 0;;) {
    const std::size_t to = std::min(line.find(delimiter, from), line.size());
    const std::string_view field = line.substr(from, to - from);
    const std::size_t quote = field.find(kQuote);
    if (quote != std::string_view::npos) {
      const bool whole = field.size() >= 2 && quote == 0 && field.back() == kQuote &&
                         field.find(kQuote, 1) == field.size() - 1;
      if (!whole) return false;
    }
    if (to == line.size()) return true;
    from = to + 1;
  }
}

RecordLayout record_layout(std::string_view text, char delimiter) {
  const std::size_t size = text.size();
  const std::size_t parts = (size + kPartBytes - 1) / kPartBytes;
  std::vector<LineEnds> ends(parts);
  pool::parallel_for(0, parts, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t p = lo; p < hi; ++p) {
      const std::size_t at = p * kPartBytes;
      ends[p] = line_ends(text.substr(at, std::min(kPartBytes, size - at)));
    }
  });

  RecordLayout layout;
  std::size_t line_start = 0;  // just past the last line end met so far
  std::size_t first_end = kNone;
  for (std::size_t p = 0; p < parts; ++p) {
    if (ends[p].first == kNone) continue;
    const std::size_t at = p * kPartBytes;
    if (first_end == kNone) first_end = at + ends[p].first;
    layout.longest_line = std::max({layout.longest_line, at + ends[p].first - line_start,
                                    ends[p].last - ends[p].first});
    line_start = at + ends[p].last + 1;
  }
  layout.longest_line = std::max(layout.longest_line, size - line_start);

  if (delimiter == kQuote || delimiter == '\n' || delimiter == '\r') return layout;
  const std::string_view first_line = first_end == kNone ? text : text.substr(0, first_end);
  if (!first_line_ends_its_record(first_line, delimiter)) return layout;
  const std::size_t body = first_end == kNone ? size : first_end + 1;
  std::atomic<bool> quote{false};
  pool::parallel_for(0, parts, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t p = lo; p < hi && !quote.load(std::memory_order_relaxed); ++p) {
      const std::size_t from = std::max(body, p * kPartBytes);
      const std::size_t to = std::min(size, (p + 1) * kPartBytes);
      if (from < to && std::memchr(text.data() + from, kQuote, to - from) != nullptr) {
        quote.store(true, std::memory_order_relaxed);
      }
    }
  });
  layout.lines_are_records = !quote.load();
  return layout;
}

}  // namespace vormid::io::csv
