/*
 * Decodes a whole .gfb image into a GraphFrame, running the checks in the fixed order reader.hpp
 * lists. read_gfb_bytes_with_options drives it: it finds the footer from the last eight bytes,
 * follows the footer's offsets to the header and schema length, then decodes the node, edge and
 * index blocks in parallel. The helpers here are the steps it calls, each usable alone. The index
 * is parsed over the decompressed buffer, which it keeps alive.
 */
#include "io/gfb/reader.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/util/run_each.hpp"
#include "io/file_io.hpp"
#include "io/gfb/compression.hpp"
#include "io/gfb/ipc.hpp"

namespace vormid::io::gfb {
namespace {

std::string_view buffer_view(const arrow::Buffer& b) {
  return {reinterpret_cast<const char*>(b.data()), static_cast<std::size_t>(b.size())};
}

// The stored bytes of the framed block at `offset` (64-bit length).
std::string_view block_payload(std::string_view file, std::uint64_t offset) {
  // The first read proves offset + 8 lies within the file, so the second call's offset cannot
  // wrap; both the length field and the payload it counts are bounds-tested.
  const std::uint64_t length = load_u64(read_fixed(file, offset, 8).data());
  return read_fixed(file, offset + 8, length);
}

std::vector<std::string> checked_projection(const std::vector<std::string>& requested,
                                            const std::vector<std::string>& header_columns,
                                            std::string_view side) {
  for (const std::string& name : requested) {
    // The first requested name missing from the header throws, prefixed by its side, e.g.
    // "_node:age"; the list itself is returned as given, order included.
    if (std::find(header_columns.begin(), header_columns.end(), name) == header_columns.end()) {
      throw GFError::column_not_found(fmt::format("{}:{}", side, name));
    }
  }
  return requested;
}

}  // namespace

void validate_footer(const GfbFooter& f, std::uint64_t file_size) {
  // Strict ordering of all six offsets plus footer_offset < file_size bounds every offset by the
  // file size; each block's length is still tested when the block is read.
  if (!(f.header_offset < f.schema_offset && f.schema_offset < f.node_offset &&
        f.node_offset < f.edge_offset && f.edge_offset < f.index_offset &&
        f.index_offset < f.footer_offset)) {
    throw GFError::parse_error("gfb footer offsets are not strictly increasing");
  }
  if (!(f.footer_offset < file_size)) throw GFError::parse_error("gfb footer offset is out of bounds");
}

void validate_index(const GfbIndexOwned& index, std::uint64_t node_rows) {
  if (index.node_id_to_row.size() != node_rows) {
    throw GFError::schema_mismatch("index node_id_to_row size does not match node row count");
  }
}

std::shared_ptr<arrow::Buffer> decode_block(std::string_view file, std::uint64_t offset,
                                            GfbCompression mode) {
  return decompress_block(block_payload(file, offset), mode);
}

std::shared_ptr<arrow::RecordBatch> decode_block_batch(std::string_view file,
                                                       std::uint64_t offset,
                                                       GfbCompression mode) {
  return decode_image_batch(decode_block(file, offset, mode));
}

GfbIndexOwned decode_json_block(std::string_view file, std::uint64_t offset,
                                GfbCompression mode) {
  const std::shared_ptr<arrow::Buffer> payload = decode_block(file, offset, mode);
  // The payload buffer is passed as owner so the parsed index can keep views into the decompressed
  // bytes instead of copying each id.
  return parse_index(buffer_view(*payload), payload);
}

NodeFrame apply_node_projection(const NodeFrame& nodes, const GfbReadOptions& options,
                                const std::vector<std::string>& header_columns) {
  if (!options.node_columns) return nodes;
  return nodes.select(checked_projection(*options.node_columns, header_columns, "_node"));
}

EdgeFrame apply_edge_projection(const EdgeFrame& edges, const GfbReadOptions& options,
                                const std::vector<std::string>& header_columns) {
  if (!options.edge_columns) return edges;
  return edges.select(checked_projection(*options.edge_columns, header_columns, "_edge"));
}

GraphFrame read_gfb(const std::filesystem::path& path) {
  const FileBytes bytes = read_file_bytes(path);
  return read_gfb_bytes_with_options(bytes.view(), GfbReadOptions{});
}

GraphFrame read_gfb_bytes_with_options(std::string_view file, const GfbReadOptions& options) {
  const std::uint64_t size = file.size();
  // Twenty bytes cover the magic, both versions and the trailing footer length, so the
  // fixed-offset loads below stay in range.
  if (size < kMinFileSize) throw GFError::parse_error("gfb file is too short");
  if (std::memcmp(file.data(), kMagic.data(), kMagic.size()) != 0) {
    throw GFError::parse_error("invalid gfb magic");
  }
  const std::uint16_t major = load_u16(file.data() + 8);
  if (major != kVersionMajor) {
    throw GFError::unsupported_operation(fmt::format("unsupported gfb major version {}", major));
  }
  const std::uint16_t minor = load_u16(file.data() + 10);
  if (minor != kVersionMinor) {
    throw GFError::unsupported_operation(fmt::format("unsupported gfb minor version {}", minor));
  }
  const std::uint64_t footer_len = load_u64(file.data() + size - 8);
  // size is at least 20 here, so size - 8 cannot wrap; the footer text is the footer_len bytes
  // just before the trailing length.
  if (footer_len > size - 8) throw GFError::parse_error("invalid gfb footer length");
  const GfbFooter footer = parse_footer(file.substr(size - 8 - footer_len, footer_len));
  validate_footer(footer, size);

  const std::uint32_t header_len = load_u32(read_fixed(file, footer.header_offset, 4).data());
  const GfbHeaderOwned header = parse_header(read_fixed(file, footer.header_offset + 4, header_len));
  if (header.gfb_version_major != kVersionMajor || header.gfb_version_minor != kVersionMinor) {
    throw GFError::schema_mismatch("header version does not match envelope version");
  }
  const GfbCompression mode = parse_compression(header.compression);
  // Only the schema block's length is read, to check it against has_schema; its bytes are not
  // decoded here.
  const std::uint64_t schema_len = load_u64(read_fixed(file, footer.schema_offset, 8).data());
  if (header.has_schema != (schema_len != 0)) {
    throw GFError::schema_mismatch("header has_schema does not match schema block length");
  }

  // The node, edge and index blocks are independent: decoded side by side, and each
  // table built as soon as its block is decoded. Failures wait their turn: they are
  // reported in the order of the steps, whichever work met them first.
  enum Step : std::size_t { kNodeBlock, kEdgeBlock, kIndexBlock, kNodeTable, kEdgeTable, kSteps };
  std::shared_ptr<arrow::RecordBatch> node_batch, edge_batch;
  NodeFrame nodes;
  EdgeFrame edges;
  GfbIndexOwned index;
  TaskFailures failed(kSteps);
  // Tasks 0 and 1 build their table only when capture of their block step reports success, so a
  // table step never runs over a failed decode; task 2 decodes the index.
  run_each(3, [&](std::size_t task) {
    if (task == 0) {
      if (failed.capture(kNodeBlock,
                         [&] { node_batch = decode_block_batch(file, footer.node_offset, mode); })) {
        failed.capture(kNodeTable, [&] { nodes = NodeFrame::from_record_batch(node_batch); });
      }
    } else if (task == 1) {
      if (failed.capture(kEdgeBlock,
                         [&] { edge_batch = decode_block_batch(file, footer.edge_offset, mode); })) {
        failed.capture(kEdgeTable, [&] { edges = EdgeFrame::from_record_batch(edge_batch); });
      }
    } else {
      failed.capture(kIndexBlock,
                     [&] { index = decode_json_block(file, footer.index_offset, mode); });
    }
  });
  // Both block failures are rethrown first, so the row counts below are read only when both block
  // decodes completed without failure.
  failed.rethrow(kNodeBlock);
  failed.rethrow(kEdgeBlock);
  const auto node_rows = static_cast<std::uint64_t>(node_batch->num_rows());
  const auto edge_rows = static_cast<std::uint64_t>(edge_batch->num_rows());
  if (node_rows != header.node_count || edge_rows != header.edge_count) {
    throw GFError::schema_mismatch(fmt::format(
        "header counts do not match payload counts: nodes {} vs {}, edges {} vs {}",
        header.node_count, node_rows, header.edge_count, edge_rows));
  }
  // The index failure comes only after the count check, and the table failures only after the
  // index check, so an earlier step's failure is always the one reported.
  failed.rethrow(kIndexBlock);
  validate_index(index, node_rows);
  failed.rethrow(kNodeTable);
  failed.rethrow(kEdgeTable);
  // Narrowing runs after every check, so an unknown column name never masks a failure in the data
  // itself.
  nodes = apply_node_projection(nodes, options, header.node_columns);
  edges = apply_edge_projection(edges, options, header.edge_columns);
  return GraphFrame::create(std::move(nodes), std::move(edges));
}

}  // namespace vormid::io::gfb
