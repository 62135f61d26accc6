/*
 * Holds the byte-level pieces of the .gfb framing: compression modes to and from their header
 * text, little-endian integer writes and loads, length-prefixed blocks and bounds-tested spans.
 * The reader passes every span through read_fixed, and so checked_end, before loading from it, so
 * the load_* functions need no bounds checks of their own.
 */
#include "io/gfb/layout.hpp"

#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "core/error.hpp"

namespace vormid::io::gfb {

// Each of the three enumerators returns inside the switch; only a code outside them falls through
// to internal_error.
std::string_view compression_text(GfbCompression mode) {
  switch (mode) {
    case GfbCompression::None:
      return "none";
    case GfbCompression::Zstd:
      return "zstd";
    case GfbCompression::Lz4:
      return "lz4";
  }
  internal_error("unknown gfb compression code");
}

GfbCompression parse_compression(std::string_view text) {
  if (text == "none") return GfbCompression::None;
  if (text == "zstd") return GfbCompression::Zstd;
  if (text == "lz4") return GfbCompression::Lz4;
  throw GFError::unsupported_operation(fmt::format("unsupported gfb compression mode {}", text));
}

// The framing is little-endian whatever the host; x86 and ARM hosts need no swap, and
// the compiler folds these byte loops into single moves there.
void append_u16(std::string& out, std::uint16_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void append_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void append_u64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

template <class T>
static T load_le(const char* p) {
  T v = 0;
  // Each byte goes through unsigned char first, so a byte such as 0xFF, negative as a plain char,
  // adds only its eight bits and spreads no ones into higher bits.
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    v |= static_cast<T>(static_cast<unsigned char>(p[i])) << (8 * i);
  }
  return v;
}
std::uint16_t load_u16(const char* p) { return load_le<std::uint16_t>(p); }
std::uint32_t load_u32(const char* p) { return load_le<std::uint32_t>(p); }
std::uint64_t load_u64(const char* p) { return load_le<std::uint64_t>(p); }

void write_u32_block(std::string& out, std::string_view bytes) {
  // A length over 4294967295 would be truncated by the cast below, so it is refused before
  // anything is appended to `out`.
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw GFError::io_other(fmt::format(
        "gfb header block of {} bytes does not fit its 32-bit length", bytes.size()));
  }
  append_u32(out, static_cast<std::uint32_t>(bytes.size()));
  out.append(bytes);
}

void write_u64_block(std::string& out, std::string_view bytes) {
  append_u64(out, bytes.size());
  out.append(bytes);
}

std::uint64_t checked_end(std::uint64_t offset, std::uint64_t length, std::uint64_t file_size) {
  // Tested as length > max - offset so the test itself cannot wrap: offset 2^64-4 with length 8
  // gives 8 > 3 and throws, where offset + length would wrap to 4.
  if (length > std::numeric_limits<std::uint64_t>::max() - offset) {
    throw GFError::parse_error("gfb block length overflow");
  }
  const std::uint64_t end = offset + length;
  if (end > file_size) throw GFError::parse_error("gfb block extends past file end");
  return end;
}

std::string_view read_fixed(std::string_view file, std::uint64_t offset, std::uint64_t length) {
  checked_end(offset, length, file.size());
  // The casts cannot truncate, since checked_end has bounded the end by file.size().
  return file.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

}  // namespace vormid::io::gfb
