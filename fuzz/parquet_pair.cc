// Hostile Parquet pairs through the graph reader (read_parquet_graph): the first four
// bytes (little-endian) give the length of the node file, which follows; the rest is the
// edge file. Both go to scratch files, since the reader takes paths. A graph that reads
// is read back (cells, adjacency), written as a pair again, and must read back the same.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "io/parquet.hpp"
#include "read_back.hpp"

namespace {

using vormid::GFError;
using vormid::GraphFrame;
using vormid::fuzz::attempt;
using vormid::fuzz::finding;
using vormid::fuzz::ScratchFile;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ScratchFile node_file("nodes.parquet"), edge_file("edges.parquet");
  static ScratchFile node_copy("nodes-again.parquet"), edge_copy("edges-again.parquet");
  std::uint32_t node_length = 0;
  std::memcpy(&node_length, data, std::min<std::size_t>(size, 4));
  const std::string_view rest(reinterpret_cast<const char*>(data) + std::min<std::size_t>(size, 4),
                              size - std::min<std::size_t>(size, 4));
  const std::size_t split = std::min<std::size_t>(node_length, rest.size());
  const auto& nodes = node_file.write(rest.substr(0, split));
  const auto& edges = edge_file.write(rest.substr(split));

  auto read = attempt<GraphFrame>([&] { return vormid::io::read_parquet_graph(nodes, edges); });
  if (!read.value) return 0;
  vormid::fuzz::read_graph(*read.value);
  try {
    vormid::io::write_parquet_graph(*read.value, node_copy.path(), edge_copy.path());
  } catch (const GFError&) {
    return 0;  // a type the Parquet writer cannot store
  }
  auto back = attempt<GraphFrame>(
      [&] { return vormid::io::read_parquet_graph(node_copy.path(), edge_copy.path()); });
  if (!back.value) finding("written pair does not read back: " + back.error);
  vormid::fuzz::require_same(*read.value, *back.value, "read and read back");
  return 0;
}
