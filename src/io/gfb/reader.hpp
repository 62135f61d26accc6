// Reading a graph binary file back into a graph.
//
// The checks run in a fixed order and the first failure is the result:
//   1  fewer than 20 bytes                      ParseError "gfb file is too short"
//   2  magic                                    ParseError "invalid gfb magic"
//   3  major version != 1                       UnsupportedOperation "unsupported gfb major version {}"
//   4  minor version != 0                       UnsupportedOperation "unsupported gfb minor version {}"
//   5  footer length > file length - 8          ParseError "invalid gfb footer length"
//   6  footer JSON                              ParseError (the JSON reader's message)
//   7  offsets strictly increasing, footer_offset inside the file
//   8  header block bounds, header JSON
//   9  header versions                          SchemaMismatch
//  10  compression text                         UnsupportedOperation
//  11  has_schema against the schema length     SchemaMismatch
//  12  node block, 13 edge block                (bounds, decompression, one-batch IPC image)
//  14  header row counts                        SchemaMismatch
//  15  index block, 16 index size               SchemaMismatch
//  17  node and edge table validation, 18 column narrowing, 19 endpoint check
// Blocks are bounds-tested before they are touched; decompression is bounded (see
// compression.hpp) and every decoded batch is checked in full before use. The three
// blocks of steps 12, 13 and 15 are decoded side by side on the worker pool, each table
// built as soon as its block is decoded; failures are still reported in step order,
// and no table or graph leaves a read that fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <arrow/type_fwd.h>

#include "io/gfb/layout.hpp"
#include "io/gfb/records.hpp"

namespace vormid {
class EdgeFrame;
class GraphFrame;
class NodeFrame;
}  // namespace vormid

namespace vormid::io::gfb {

struct GfbReadOptions {
  // Attribute columns to keep (absent keeps all); each must be listed in the header.
  std::optional<std::vector<std::string>> node_columns;
  std::optional<std::vector<std::string>> edge_columns;
};

// Reads the whole file (IoError with the operating system's error) and decodes it
// without narrowing.
GraphFrame read_gfb(const std::filesystem::path& path);

// Decodes the bytes of a whole file. The result has no schema.
GraphFrame read_gfb_bytes_with_options(std::string_view bytes, const GfbReadOptions& options);

// The parts of a read, each usable on its own (the tests take files apart with them).
// ParseError "gfb footer offsets are not strictly increasing" / "gfb footer offset is
// out of bounds".
void validate_footer(const GfbFooter& footer, std::uint64_t file_size);
// SchemaMismatch "index node_id_to_row size does not match node row count".
void validate_index(const GfbIndexOwned& index, std::uint64_t node_rows);
// The decompressed payload of the framed block at `offset`.
std::shared_ptr<arrow::Buffer> decode_block(std::string_view file, std::uint64_t offset,
                                            GfbCompression mode);
std::shared_ptr<arrow::RecordBatch> decode_block_batch(std::string_view file,
                                                       std::uint64_t offset,
                                                       GfbCompression mode);
GfbIndexOwned decode_json_block(std::string_view file, std::uint64_t offset,
                                GfbCompression mode);
// ColumnNotFound "_node:{name}" / "_edge:{name}" for a name the header does not list;
// then the table's own select.
NodeFrame apply_node_projection(const NodeFrame& nodes, const GfbReadOptions& options,
                                const std::vector<std::string>& header_columns);
EdgeFrame apply_edge_projection(const EdgeFrame& edges, const GfbReadOptions& options,
                                const std::vector<std::string>& header_columns);

}  // namespace vormid::io::gfb
