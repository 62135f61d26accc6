// The bytes of a graph binary file (.gfb): envelope, block framing and compression
// modes.
//
//   offset 0   8 bytes  magic 47 46 52 41 4D 45 01 00 ("GFRAME", 0x01, 0x00)
//          8   2        major version (1), little-endian
//         10   2        minor version (0)
//         12   4 + H    header JSON with a 32-bit length in front
//              8 + S    schema JSON (S = 0: no schema document)
//              8 + N    node table: an Arrow IPC file image, compressed by the mode
//              8 + E    edge table: likewise
//              8 + I    index JSON, compressed by the mode
//              F        footer JSON (the six block offsets), no length in front
//              8        F, always the last 8 bytes of the file
//
// Every integer of the framing is unsigned little-endian; a block's length counts the
// bytes stored behind it. A reader finds the blocks only through the footer's
// offsets. Everything here is pure and thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vormid::io::gfb {

inline constexpr std::array<unsigned char, 8> kMagic = {0x47, 0x46, 0x52, 0x41,
                                                        0x4D, 0x45, 0x01, 0x00};
inline constexpr std::uint16_t kVersionMajor = 1;
inline constexpr std::uint16_t kVersionMinor = 0;
inline constexpr std::size_t kHeaderOffset = 12;
// Magic and versions plus the footer length: anything shorter is not examined further.
inline constexpr std::size_t kMinFileSize = 20;

// Compression of the node, edge and index blocks of one file. The codes are what
// callers pass; the file holds only the header text ("none", "zstd", "lz4").
enum class GfbCompression : std::uint8_t { None = 0, Zstd = 1, Lz4 = 2 };

// "none", "zstd" or "lz4".
std::string_view compression_text(GfbCompression mode);

// Exactly "none", "zstd" or "lz4"; any other text throws UnsupportedOperation
// "unsupported gfb compression mode {}".
GfbCompression parse_compression(std::string_view text);

// Little-endian integers.
void append_u16(std::string& out, std::uint16_t v);
void append_u32(std::string& out, std::uint32_t v);
void append_u64(std::string& out, std::uint64_t v);
std::uint16_t load_u16(const char* p);
std::uint32_t load_u32(const char* p);
std::uint64_t load_u64(const char* p);

// A framed block: its length as a 32-bit (header) or 64-bit (every other block)
// number, then its bytes. write_u32_block throws IoError when the bytes do not fit a
// 32-bit length.
void write_u32_block(std::string& out, std::string_view bytes);
void write_u64_block(std::string& out, std::string_view bytes);

// Bounds-tested spans of a file of `file_size` bytes. Both throw ParseError "gfb block
// length overflow" when the end does not fit in 64 bits and "gfb block extends past
// file end" when it lies beyond the file.
std::uint64_t checked_end(std::uint64_t offset, std::uint64_t length, std::uint64_t file_size);
// The `length` bytes at `offset` of `file`.
std::string_view read_fixed(std::string_view file, std::uint64_t offset, std::uint64_t length);

}  // namespace vormid::io::gfb
