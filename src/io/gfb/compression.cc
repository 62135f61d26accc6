/*
 * Compresses and decompresses gfb block payloads stored raw, with Zstandard or with LZ4. Zstandard
 * input is cut into frames of kZstdFrameBytes that are compressed in parallel and concatenated. On
 * reading, plan_frames walks the frames and bounds each one's output from its block headers before
 * anything is allocated. The frames are then decoded in parallel, straight into one buffer when
 * every frame declares its size, or into growing strings otherwise. LZ4 holds one block behind a
 * 4-byte length, which is checked against a maximum ratio before decoding.
 */
#include "io/gfb/compression.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#define ZSTD_STATIC_LINKING_ONLY  // frame headers, to bound output before decoding
#include <arrow/buffer.h>
#include <fmt/format.h>
#include <lz4.h>
#include <zstd.h>
#include <zstd_errors.h>

#include "core/allocation_failure.hpp"
#include "core/error.hpp"
#include "core/util/arrow_status.hpp"
#include "core/util/run_each.hpp"

namespace vormid::io::gfb {
namespace {

// A codec that ran out of memory fails as every allocation does, not as a bad payload.
[[noreturn]] void zstd_failure(std::size_t code) {
  if (ZSTD_getErrorCode(code) == ZSTD_error_memory_allocation) throw_out_of_memory("zstd");
  throw GFError::io_other(ZSTD_getErrorName(code));
}

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
using CCtx = std::unique_ptr<ZSTD_CCtx, CCtxFree>;
using DCtx = std::unique_ptr<ZSTD_DCtx, DCtxFree>;

CCtx new_cctx() {
  CCtx c(ZSTD_createCCtx());
  if (!c) throw_out_of_memory("zstd");
  return c;
}
DCtx new_dctx() {
  DCtx d(ZSTD_createDCtx());
  if (!d) throw_out_of_memory("zstd");
  return d;
}

std::string zstd_compress(std::string_view bytes) {
  const std::size_t n = bytes.size();
  // There is at least one frame, so empty input still yields one empty frame. With a frame size of
  // F, 2F+1 bytes give 3 frames.
  const std::size_t frames = std::max<std::size_t>(1, (n + kZstdFrameBytes - 1) / kZstdFrameBytes);
  std::vector<std::string> parts(frames);
  // Each task gets a context made by new_cctx; the lambda receives it, not a shared one.
  run_each_with(frames, new_cctx, [&](CCtx& cctx, std::size_t f) {
    const std::size_t begin = f * kZstdFrameBytes;
    // Clamping begin to n keeps the empty case in range: with n = 0 both the offset and len are 0.
    const std::size_t len = std::min(kZstdFrameBytes, n - std::min(n, begin));
    std::string& part = parts[f];
    // ZSTD_compressBound is the worst case, so the output cannot run out of room.
    part.resize(ZSTD_compressBound(len));
    const std::size_t written = ZSTD_compressCCtx(cctx.get(), part.data(), part.size(),
                                                  bytes.data() + std::min(n, begin), len,
                                                  kZstdLevel);
    if (ZSTD_isError(written)) zstd_failure(written);
    part.resize(written);
  });
  std::size_t total = 0;
  for (const std::string& p : parts) total += p.size();
  std::string out;
  out.reserve(total);
  // Frames are simply concatenated; plan_frames finds their boundaries again when reading.
  for (const std::string& p : parts) out += p;
  return out;
}

std::string lz4_compress(std::string_view bytes) {
  // The LZ4 calls take int sizes, so larger input is refused before any cast.
  if (bytes.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) {
    throw GFError::io_other(fmt::format(
        "lz4 block of {} bytes is larger than an LZ4 block can hold", bytes.size()));
  }
  const int n = static_cast<int>(bytes.size());
  std::string out;
  // The prefix stores the uncompressed size, which lz4_decompress uses to size and bound its
  // buffer.
  append_u32(out, static_cast<std::uint32_t>(n));
  const int bound = LZ4_compressBound(n);
  out.resize(4 + static_cast<std::size_t>(bound));
  const int written = LZ4_compress_default(bytes.data(), out.data() + 4, n, bound);
  if (written <= 0) throw GFError::io_other("lz4 compression failed");
  out.resize(4 + static_cast<std::size_t>(written));
  return out;
}

// One frame of a Zstandard payload, located and bounded before anything is decoded.
struct Frame {
  std::size_t in_offset = 0;
  std::size_t in_size = 0;
  bool skippable = false;
  bool declared = false;       // the header states the content size
  std::uint64_t size = 0;      // declared content size, or the bound when not declared
  std::uint64_t out_offset = 0;
};

// The most output the blocks of the frame at `src` can produce: raw and RLE blocks
// state their regenerated size; a compressed block yields at most `block_max`.
std::uint64_t frame_output_bound(const unsigned char* src, std::size_t size,
                                 const ZSTD_frameHeader& header) {
  // Each block header is 3 little-endian bytes: bit 0 marks the last block, bits 1 and 2 give the
  // type, and the rest gives the size.
  std::size_t p = header.headerSize;
  std::uint64_t bound = 0;
  for (;;) {
    // Only the header read is bounds-checked. A block size that runs past the frame shows up at
    // the next header read.
    if (p + 3 > size) throw GFError::io_other("zstd frame is truncated");
    const std::uint32_t bh = src[p] | (src[p + 1] << 8) | (static_cast<std::uint32_t>(src[p + 2]) << 16);
    p += 3;
    const bool last = bh & 1u;
    const std::uint32_t type = (bh >> 1) & 3u;
    const std::uint32_t block_size = bh >> 3;
    switch (type) {
      case 0:  // raw
        bound += block_size;
        p += block_size;
        break;
      case 1:  // RLE: one byte repeated block_size times
        bound += block_size;
        // An RLE block stores a single byte however long it expands.
        p += 1;
        break;
      case 2:  // compressed
        // A compressed block's size is its input length, so only blockSizeMax bounds what it
        // yields.
        bound += header.blockSizeMax;
        p += block_size;
        break;
      default:
        throw GFError::io_other("zstd frame holds a reserved block type");
    }
    if (last) return bound;
  }
}

std::vector<Frame> plan_frames(std::string_view payload) {
  std::vector<Frame> frames;
  const auto* base = reinterpret_cast<const unsigned char*>(payload.data());
  std::size_t pos = 0;
  std::uint64_t out = 0;
  while (pos < payload.size()) {
    const std::size_t left = payload.size() - pos;
    // This finds and checks the extent of the frame at pos; a damaged frame fails here.
    const std::size_t in_size = ZSTD_findFrameCompressedSize(base + pos, left);
    if (ZSTD_isError(in_size)) zstd_failure(in_size);
    ZSTD_frameHeader header{};
    const std::size_t hr = ZSTD_getFrameHeader(&header, base + pos, in_size);
    if (ZSTD_isError(hr)) zstd_failure(hr);
    // A nonzero result means the header needs more bytes than the frame holds.
    if (hr != 0) throw GFError::io_other("zstd frame header is truncated");
    Frame f;
    f.in_offset = pos;
    f.in_size = in_size;
    if (header.frameType == ZSTD_skippableFrame) {
      f.skippable = true;
    } else {
      const std::uint64_t bound = frame_output_bound(base + pos, in_size, header);
      f.declared = header.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN;
      // A declared size above the blocks' bound cannot be produced, so it is refused before any
      // allocation.
      if (f.declared && header.frameContentSize > bound) {
        throw GFError::io_other(fmt::format(
            "zstd frame declares {} bytes of content, more than its blocks can hold ({})",
            header.frameContentSize, bound));
      }
      f.size = f.declared ? header.frameContentSize : bound;
      // Offsets add up over non-skippable frames, so the frames decode into adjacent ranges of one
      // buffer.
      f.out_offset = out;
      out += f.size;
    }
    frames.push_back(f);
    pos += in_size;
  }
  return frames;
}

// A frame that does not declare its size, decoded into a buffer grown as output
// comes, never beyond the frame's bound.
std::string decode_undeclared(ZSTD_DCtx* dctx, const char* src, const Frame& f) {
  std::string out;
  ZSTD_inBuffer in{src, f.in_size, 0};
  // Starts at the bound or 1 MiB, whichever is smaller, then doubles: a 5 MiB bound grows 1, 2, 4,
  // then 5 MiB.
  std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(f.size, 1 << 20));
  out.resize(capacity);
  std::size_t filled = 0;
  // The context may be reused from an earlier frame, so its session is reset first.
  ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
  for (;;) {
    ZSTD_outBuffer o{out.data(), out.size(), filled};
    const std::size_t r = ZSTD_decompressStream(dctx, &o, &in);
    if (ZSTD_isError(r)) zstd_failure(r);
    filled = o.pos;
    if (r == 0) break;  // frame complete
    if (filled == out.size()) {
      // A full buffer already at the bound, with the frame still unfinished, means the frame
      // exceeds its bound.
      if (out.size() >= f.size) throw GFError::io_other("zstd frame produces more than its blocks can hold");
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(f.size, out.size() * 2)));
    } else if (in.pos == in.size) {
      throw GFError::io_other("zstd frame is truncated");
    }
  }
  out.resize(filled);
  return out;
}

std::shared_ptr<arrow::Buffer> zstd_decompress(std::string_view payload) {
  const std::vector<Frame> frames = plan_frames(payload);
  const bool all_declared = std::all_of(frames.begin(), frames.end(),
                                        [](const Frame& f) { return f.skippable || f.declared; });
  // When every size is known, the total is known too: one allocation is made and each frame writes
  // its own range in parallel.
  if (all_declared) {
    std::uint64_t total = 0;
    for (const Frame& f : frames) total += f.skippable ? 0 : f.size;
    std::shared_ptr<arrow::Buffer> out =
        unwrap_arrow(arrow::AllocateBuffer(static_cast<std::int64_t>(total)));
    auto* dst = out->mutable_data();
    // Several damaged frames report the first of them, as a serial decode would.
    run_each_with(frames.size(), new_dctx, [&](DCtx& dctx, std::size_t i) {
      const Frame& f = frames[i];
      if (f.skippable) return;
      const std::size_t r = ZSTD_decompressDCtx(dctx.get(), dst + f.out_offset,
                                                static_cast<std::size_t>(f.size),
                                                payload.data() + f.in_offset, f.in_size);
      if (ZSTD_isError(r)) zstd_failure(r);
      // A frame that decodes to fewer bytes than it declares would leave a gap in the buffer, so
      // it is refused.
      if (r != f.size) throw GFError::io_other("zstd frame is shorter than its declared size");
    });
    return out;
  }
  // Otherwise each frame decodes into its own string, and the strings are copied into one buffer
  // in frame order.
  std::vector<std::string> pieces(frames.size());
  run_each_with(frames.size(), new_dctx, [&](DCtx& dctx, std::size_t i) {
    if (frames[i].skippable) return;
    pieces[i] = decode_undeclared(dctx.get(), payload.data() + frames[i].in_offset, frames[i]);
  });
  std::int64_t total = 0;
  for (const std::string& p : pieces) total += static_cast<std::int64_t>(p.size());
  std::shared_ptr<arrow::Buffer> out = unwrap_arrow(arrow::AllocateBuffer(total));
  auto* dst = out->mutable_data();
  for (const std::string& p : pieces) {
    std::memcpy(dst, p.data(), p.size());
    dst += p.size();
  }
  return out;
}

std::shared_ptr<arrow::Buffer> lz4_decompress(std::string_view payload) {
  if (payload.size() < 4) {
    throw GFError::io_other("lz4 block is shorter than its 4-byte length prefix");
  }
  const std::uint64_t announced = load_u32(payload.data());
  const std::uint64_t compressed = payload.size() - 4;
  // The announced size must fit the ratio and int. With 100 compressed bytes, at most 100 times
  // kLz4MaxRatio is allowed.
  if (announced > compressed * kLz4MaxRatio || announced > INT_MAX || compressed > INT_MAX) {
    throw GFError::io_other(fmt::format(
        "lz4 block announces {} bytes, more than its {} compressed bytes can expand to",
        announced, compressed));
  }
  std::shared_ptr<arrow::ResizableBuffer> out =
      unwrap_arrow(arrow::AllocateResizableBuffer(static_cast<std::int64_t>(announced)));
  // Decoding is capped at the announced size; a corrupt block or one longer than announced gives a
  // negative result.
  const int produced =
      LZ4_decompress_safe(payload.data() + 4, reinterpret_cast<char*>(out->mutable_data()),
                          static_cast<int>(compressed), static_cast<int>(announced));
  if (produced < 0) {
    throw GFError::io_other(fmt::format(
        "lz4 block is corrupt or larger than its announced {} bytes", announced));
  }
  // The size drops to the bytes actually produced, and the allocation stays as it is.
  check_arrow(out->Resize(produced, /*shrink_to_fit=*/false));
  return out;
}

}  // namespace

std::string compress_block(std::string_view bytes, GfbCompression mode) {
  switch (mode) {
    case GfbCompression::None:
      return std::string(bytes);
    case GfbCompression::Zstd:
      return zstd_compress(bytes);
    case GfbCompression::Lz4:
      return lz4_compress(bytes);
  }
  // Reached only for a mode value outside the enumerators handled above.
  internal_error("unknown gfb compression code");
}

std::shared_ptr<arrow::Buffer> decompress_block(std::string_view payload, GfbCompression mode) {
  switch (mode) {
    case GfbCompression::None: {
      std::shared_ptr<arrow::Buffer> out =
          unwrap_arrow(arrow::AllocateBuffer(static_cast<std::int64_t>(payload.size())));
      // The copy is skipped for an empty payload, whose data pointer may be null.
      if (!payload.empty()) std::memcpy(out->mutable_data(), payload.data(), payload.size());
      return out;
    }
    case GfbCompression::Zstd:
      return zstd_decompress(payload);
    case GfbCompression::Lz4:
      return lz4_decompress(payload);
  }
  internal_error("unknown gfb compression code");
}

}  // namespace vormid::io::gfb
