// The file is read in parts at their offsets, one buffer per task, and each part is
// searched for a quote; the first line is read first, on its own, as it may be long.
#include "io/csv/line_records.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/util/pool.hpp"

namespace vormid::io::csv {
namespace {

constexpr char kQuote = '"';
constexpr std::size_t kPartBytes = std::size_t{1} << 20;

// Reads up to `want` bytes at `offset`; nothing on a failure.
std::optional<std::size_t> read_at(int fd, char* out, std::size_t want, std::size_t offset) {
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd, out + got, want - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// The offset just past the first line end (a line feed or a carriage return), the
// bytes before it in `line`; nothing on a read failure. A file without one is one line.
std::optional<std::size_t> read_first_line(int fd, std::string& line) {
  std::vector<char> part(std::size_t{1} << 16);
  for (std::size_t at = 0;;) {
    const std::optional<std::size_t> got = read_at(fd, part.data(), part.size(), at);
    if (!got) return std::nullopt;
    const char* begin = part.data();
    const char* end = begin + *got;
    const char* feed = std::find_if(begin, end, [](char c) { return c == '\n' || c == '\r'; });
    line.append(begin, feed);
    if (feed != end) return at + static_cast<std::size_t>(feed - begin) + 1;
    if (*got < part.size()) return at + *got;
    at += *got;
  }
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

bool values_stay_on_their_lines(int fd, char delimiter) {
  if (delimiter == kQuote || delimiter == '\n' || delimiter == '\r') return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string line;
  const std::optional<std::size_t> body = read_first_line(fd, line);
  if (!body || !first_line_ends_its_record(line, delimiter)) return false;

  // The rest in parts; a part that cannot be read counts as holding a quote. A file
  // that grows meanwhile is looked at up to the size it had.
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  if (*body >= size) return true;
  const std::size_t parts = (size - *body + kPartBytes - 1) / kPartBytes;
  std::atomic<bool> quote{false};
  pool::parallel_for(0, parts, 1, [&](std::size_t lo, std::size_t hi) {
    std::vector<char> buffer(kPartBytes);
    for (std::size_t p = lo; p < hi && !quote.load(std::memory_order_relaxed); ++p) {
      const std::size_t at = *body + p * kPartBytes;
      const std::optional<std::size_t> got =
          read_at(fd, buffer.data(), std::min(kPartBytes, size - at), at);
      if (!got || std::memchr(buffer.data(), kQuote, *got) != nullptr) {
        quote.store(true, std::memory_order_relaxed);
      }
    }
  });
  return !quote.load();
}

}  // namespace vormid::io::csv
