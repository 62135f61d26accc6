// Block payloads: the stored form of the node, edge and index blocks per compression
// mode, and the way back.
//
//   None  the bytes unchanged
//   Zstd  a Zstandard stream at level 3. The writer cuts the bytes into 4 MiB pieces
//         and compresses each as a frame of its own, in parallel; the frames, joined,
//         are one stream, and the output does not depend on the number of workers.
//         The reader accepts any number of frames (and skippable frames).
//   Lz4   the uncompressed length as a 32-bit number, then one LZ4 block
//
// Decompression is bounded by what the payload can genuinely produce, so a small
// hostile payload cannot make the reader reserve gigabytes:
//   - a Zstandard frame's output never exceeds the sum of its blocks' largest possible
//     output (raw and RLE blocks state their size, a compressed block holds at most
//     the frame's block maximum); a frame whose header declares more is refused before
//     anything is reserved, and output is reserved as declared, or grown as it comes
//     when the frame declares nothing;
//   - an LZ4 block that announces more than 255 bytes per payload byte (the format's
//     largest expansion) is refused; otherwise at most the announced length is
//     produced, and the bytes the block produced are kept.
// Every failure throws IoError. Frames decode in parallel on the worker pool.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <arrow/type_fwd.h>

#include "io/gfb/layout.hpp"

namespace vormid::io::gfb {

inline constexpr int kZstdLevel = 3;
inline constexpr std::size_t kZstdFrameBytes = std::size_t{4} << 20;
// The most an LZ4 block can expand: 255 bytes of output per byte of input.
inline constexpr std::uint64_t kLz4MaxRatio = 255;

// The stored payload of `bytes`. IoError when the encoder fails or, for Lz4, when the
// bytes are too long to announce in 32 bits.
std::string compress_block(std::string_view bytes, GfbCompression mode);

// The bytes a stored payload stands for, in a buffer of their own.
std::shared_ptr<arrow::Buffer> decompress_block(std::string_view payload, GfbCompression mode);

}  // namespace vormid::io::gfb
