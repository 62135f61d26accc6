// Hostile graph binary files: the bytes are a whole .gfb file, decoded by the reader
// (envelope, footer and header JSON, bounded decompression, the IPC images of the node
// and edge tables, the index). A graph that reads is read back (cells, adjacency),
// encoded again, and the encoding must read back as the same graph.
#include <cstdint>
#include <string>
#include <string_view>

#include "io/gfb/reader.hpp"
#include "io/gfb/writer.hpp"
#include "read_back.hpp"

namespace {

using vormid::GFError;
using vormid::GraphFrame;
using vormid::fuzz::attempt;
using vormid::fuzz::finding;
namespace gfb = vormid::io::gfb;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto read = attempt<GraphFrame>([&] { return gfb::read_gfb_bytes_with_options(bytes, {}); });
  if (!read.value) return 0;
  vormid::fuzz::read_graph(*read.value);
  std::string encoded;
  try {
    encoded = gfb::encode_gfb(*read.value, gfb::GfbWriteOptions{}, "2026-01-01T00:00:00Z");
  } catch (const GFError&) {
    return 0;  // the writer's own refusals (labels that are not lists of text)
  }
  auto back = attempt<GraphFrame>([&] { return gfb::read_gfb_bytes_with_options(encoded, {}); });
  if (!back.value) finding("encoded graph does not read back: " + back.error);
  vormid::fuzz::require_same(*read.value, *back.value, "read and read back");
  return 0;
}
