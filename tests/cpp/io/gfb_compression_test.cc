// Block payloads: round trips, several frames, and the bounds that keep a small
// hostile payload from making the reader reserve more than it can produce.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gfb_fixtures.hpp"

namespace vormid::io::gfb {
namespace {

using namespace testing;

std::string sample_bytes(std::size_t n) {
  std::string s(n, '\0');
  std::uint64_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    s[i] = static_cast<char>("graphbinary"[(x >> 60) % 11]);
  }
  return s;
}

std::string io_error_text(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const GFError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::IoError) << e.text();
    return e.text();
  }
  return "<no error>";
}

TEST(GfbCompression, RoundTripsInEveryMode) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, kZstdFrameBytes * 2 + 17}) {
    const std::string bytes = sample_bytes(n);
    for (GfbCompression mode : {GfbCompression::None, GfbCompression::Zstd, GfbCompression::Lz4}) {
      const std::string payload = compress_block(bytes, mode);
      EXPECT_EQ(buffer_text(*decompress_block(payload, mode)), bytes) << n;
    }
  }
}

TEST(GfbCompression, LargeInputsBecomeSeveralFramesOfOneStream) {
  const std::string bytes = sample_bytes(kZstdFrameBytes * 2 + 17);
  const std::string payload = compress_block(bytes, GfbCompression::Zstd);
  std::size_t frames = 0;
  for (std::size_t pos = 0; pos < payload.size(); ++frames) {
    const std::size_t size = ZSTD_findFrameCompressedSize(payload.data() + pos, payload.size() - pos);
    ASSERT_FALSE(ZSTD_isError(size));
    EXPECT_NE(ZSTD_getFrameContentSize(payload.data() + pos, size), ZSTD_CONTENTSIZE_UNKNOWN);
    pos += size;
  }
  EXPECT_EQ(frames, 3u);
  // One streaming decoder reads the whole payload.
  std::string out(bytes.size(), '\0');
  EXPECT_EQ(ZSTD_decompress(out.data(), out.size(), payload.data(), payload.size()), bytes.size());
  EXPECT_EQ(out, bytes);
}

TEST(GfbCompression, ForeignZstdStreams) {
  const std::string a = sample_bytes(5000), b = sample_bytes(300);
  // A frame without a content size (streamed), a skippable frame, another frame.
  std::string stream(ZSTD_compressBound(a.size()), '\0');
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
  ZSTD_outBuffer out{stream.data(), stream.size(), 0};
  ZSTD_inBuffer in{a.data(), a.size(), 0};
  ASSERT_EQ(ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_end), 0u);
  ZSTD_freeCCtx(cctx);
  stream.resize(out.pos);
  ASSERT_EQ(ZSTD_getFrameContentSize(stream.data(), stream.size()), ZSTD_CONTENTSIZE_UNKNOWN);
  std::string skippable(8 + 3, 'z');
  const unsigned char skip_header[8] = {0x50, 0x2A, 0x4D, 0x18, 3, 0, 0, 0};
  std::memcpy(skippable.data(), skip_header, 8);
  const std::string payload = stream + skippable + compress_block(b, GfbCompression::Zstd);
  EXPECT_EQ(buffer_text(*decompress_block(payload, GfbCompression::Zstd)), a + b);
}

TEST(GfbCompression, HostileZstdFramesAreRefusedBeforeReserving) {
  // A frame that claims 1 GiB of content but holds one raw block of 3 bytes.
  std::string frame = "\x28\xB5\x2F\xFD";
  frame += '\xA0';  // single segment, 4-byte content size
  frame += std::string("\x00\x00\x00\x40", 4);
  frame += std::string("\x19\x00\x00", 3);  // last raw block of 3 bytes
  frame += "abc";
  EXPECT_EQ(io_error_text([&] { decompress_block(frame, GfbCompression::Zstd); }),
            "zstd frame declares 1073741824 bytes of content, more than its blocks can hold (3)");
  EXPECT_NE(io_error_text([&] { decompress_block("not zstd", GfbCompression::Zstd); }), "<no error>");
  const std::string good = compress_block(sample_bytes(100000), GfbCompression::Zstd);
  EXPECT_NE(io_error_text([&] { decompress_block(good.substr(0, good.size() / 2), GfbCompression::Zstd); }),
            "<no error>");
}

TEST(GfbCompression, Lz4Bounds) {
  const std::string bytes = sample_bytes(1000);
  std::string payload = compress_block(bytes, GfbCompression::Lz4);
  // Announcing more than the block can expand to is refused outright.
  std::string huge = payload;
  huge.replace(0, 4, std::string("\xFF\xFF\xFF\x7F", 4));
  EXPECT_EQ(io_error_text([&] { decompress_block(huge, GfbCompression::Lz4); }),
            fmt::format("lz4 block announces 2147483647 bytes, more than its {} compressed bytes "
                        "can expand to",
                        payload.size() - 4));
  // Announcing less than the block produces fails; more (within the bound) keeps what
  // the block produced.
  std::string small = payload;
  small.replace(0, 4, std::string("\x0A\x00\x00\x00", 4));
  EXPECT_EQ(io_error_text([&] { decompress_block(small, GfbCompression::Lz4); }),
            "lz4 block is corrupt or larger than its announced 10 bytes");
  std::string roomy = payload;
  roomy.replace(0, 4, std::string("\xD0\x07\x00\x00", 4));  // 2000
  EXPECT_EQ(buffer_text(*decompress_block(roomy, GfbCompression::Lz4)), bytes);
  EXPECT_EQ(io_error_text([&] { decompress_block("\x01\x00\x00", GfbCompression::Lz4); }),
            "lz4 block is shorter than its 4-byte length prefix");
}

}  // namespace
}  // namespace vormid::io::gfb
