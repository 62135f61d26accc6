// Hostile graph text: the bytes are a .gf text, read by the parser and the frame builder
// (read_gf_text) in one part and again in parts of 64 bytes on the worker pool, which
// must agree (the same graph, or the same error). A graph that reads is then read back
// (cells, adjacency), written by the text writer and, where the writer accepts it, read
// again: the text must read back as the same graph, up to the columns the writer leaves
// out (a column null everywhere, which only a declared type could have typed).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <arrow/api.h>

#include "io/gf/reader.hpp"
#include "io/gf/writer.hpp"
#include "read_back.hpp"

namespace {

using vormid::GFError;
using vormid::GraphFrame;
using vormid::fuzz::attempt;
using vormid::fuzz::finding;
using vormid::fuzz::require_same;
namespace gf = vormid::io::gf;

constexpr std::size_t kSmallParts = 64;

// The table without its columns that are null in every row (reserved ones never are).
std::shared_ptr<arrow::RecordBatch> without_null_columns(const std::shared_ptr<arrow::RecordBatch>& batch) {
  std::vector<int> keep;
  for (int c = 0; c < batch->num_columns(); ++c) {
    const auto& column = batch->column(c);
    if (column->length() == 0 || column->null_count() < column->length()) keep.push_back(c);
  }
  return *batch->SelectColumns(keep);
}

void round_trip(const GraphFrame& graph) {
  std::string text;
  try {
    text = gf::serialise_graph(graph);
  } catch (const GFError&) {
    return;  // refused before writing: the text cannot hold the graph
  }
  auto back = attempt<GraphFrame>([&] { return gf::read_gf_text(text); });
  if (!back.value) finding("written text does not read back: " + back.error + "\n" + text);
  require_same(*without_null_columns(graph.nodes().batch()), *back.value->nodes().batch(),
               "written and read back: node tables");
  require_same(*without_null_columns(graph.edges().batch()), *back.value->edges().batch(),
               "written and read back: edge tables");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto whole = attempt<GraphFrame>([&] { return gf::read_gf_text(text); });
  if (size >= 2 * kSmallParts) {
    auto parts = attempt<GraphFrame>([&] { return gf::read_gf_text(text, kSmallParts); });
    if (whole.error != parts.error) {
      finding("in one part: " + (whole.value ? "a graph" : whole.error) +
              "\nin parts: " + (parts.value ? "a graph" : parts.error));
    }
    if (whole.value) require_same(*whole.value, *parts.value, "in one part and in parts");
  }
  if (!whole.value) return 0;
  vormid::fuzz::read_graph(*whole.value);
  round_trip(*whole.value);
  return 0;
}
