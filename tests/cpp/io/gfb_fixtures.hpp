// Graph binary files for the container tests: a small graph, its encoded bytes, and
// the file taken apart into its blocks and put back together (with any block changed).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "../core/frame_fixtures.hpp"
#include "core/frame/graph_frame.hpp"
#include "io/gfb/compression.hpp"
#include "io/gfb/layout.hpp"
#include "io/gfb/reader.hpp"
#include "io/gfb/records.hpp"
#include "io/gfb/writer.hpp"

namespace vormid::io::gfb::testing {

using vormid::testing::arr;
using vormid::testing::E;

inline constexpr const char* kCreatedAt = "2026-03-01T12:00:05Z";

// Three people (one also Admin, labels given out of byte order) and three edges of
// two types; an Int64 and a Float64 attribute.
inline GraphFrame small_graph() {
  using namespace vormid::testing;
  auto nodes = NodeFrame::from_record_batch(batch_of({
      {"_id", arr(arrow::utf8(), R"(["a", "b", "c"])")},
      {"_label", arr(labels_type(), R"([["Person"], ["admin", "Person"], ["Admin"]])")},
      {"age", arr(arrow::int64(), "[30, null, 41]")},
  }));
  auto edges = edges_of({{"a", "b", "KNOWS"}, {"b", "c", "LIKES"}, {"c", "a", "KNOWS", 2}},
                        {{"weight", arr(arrow::float64(), "[1.5, 2.0, null]")}});
  return GraphFrame::create(nodes, edges);
}

inline std::string encode(const GraphFrame& g, GfbCompression mode = GfbCompression::Zstd) {
  GfbWriteOptions options;
  options.compression = mode;
  return encode_gfb(g, options, kCreatedAt);
}

inline std::string buffer_text(const arrow::Buffer& b) {
  return {reinterpret_cast<const char*>(b.data()), static_cast<std::size_t>(b.size())};
}

// A file taken apart: the stored bytes of every block (payloads still compressed).
struct Parts {
  std::string envelope;  // the first 12 bytes
  std::string header;
  std::string schema;
  std::uint64_t schema_length = 0;  // the schema block's length field
  std::string node;
  std::string edge;
  std::string index;

  static Parts of(std::string_view file) {
    const std::uint64_t f = load_u64(file.data() + file.size() - 8);
    const GfbFooter footer = parse_footer(file.substr(file.size() - 8 - f, f));
    auto payload = [&](std::uint64_t at) {
      return std::string(file.substr(at + 8, load_u64(file.data() + at)));
    };
    Parts p;
    p.envelope = std::string(file.substr(0, 12));
    p.header = std::string(file.substr(footer.header_offset + 4,
                                       load_u32(file.data() + footer.header_offset)));
    p.schema = payload(footer.schema_offset);
    p.schema_length = p.schema.size();
    p.node = payload(footer.node_offset);
    p.edge = payload(footer.edge_offset);
    p.index = payload(footer.index_offset);
    return p;
  }

  // Lays the blocks out back to back as the writer does; `footer` may be changed by
  // `edit_footer` before it is written.
  template <class EditFooter>
  std::string assemble(EditFooter&& edit_footer) const {
    std::string out = envelope;
    GfbFooter footer;
    footer.header_offset = out.size();
    append_u32(out, static_cast<std::uint32_t>(header.size()));
    out += header;
    footer.schema_offset = out.size();
    append_u64(out, schema_length);
    out += schema;
    footer.node_offset = out.size();
    write_u64_block(out, node);
    footer.edge_offset = out.size();
    write_u64_block(out, edge);
    footer.index_offset = out.size();
    write_u64_block(out, index);
    footer.footer_offset = out.size();
    edit_footer(footer);
    const std::string json = footer_json(footer);
    out += json;
    append_u64(out, json.size());
    return out;
  }
  std::string assemble() const {
    return assemble([](GfbFooter&) {});
  }
};

// `text` with the first occurrence of `from` replaced by `to` (which must be there).
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace vormid::io::gfb::testing
