// Writing a graph as one graph binary file.
//
// The whole file is built in memory (header, schema, node and edge IPC images, index,
// footer; see layout.hpp) and then handed to the file system at once through
// OutputFile (io/file_io.hpp): a missing or regular target through a temporary file
// beside it that is renamed over it, so a failed write leaves an existing file as it
// was; a FIFO or a character device in place. The node image, the edge image and the index are built side
// by side on the worker pool; a failure is reported as the first one in the order of
// the steps (header, node image, edge image, compression, index).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "io/gfb/json_record.hpp"
#include "io/gfb/layout.hpp"

namespace vormid {
class EdgeFrame;
class GraphFrame;
class NodeFrame;
}  // namespace vormid

namespace vormid::io::gfb {

struct GfbWriteOptions {
  // Stored as the schema block when present; no schema block content when absent.
  std::optional<nlohmann::ordered_json> schema;
  // The header's "metadata" object (keys come out in ascending byte order).
  JsonObjectMap metadata;
  GfbCompression compression = GfbCompression::Zstd;
};

// The sorted distinct non-null label texts of the node table. MissingReservedColumn
// without `_label`; ReservedColumnType ("_label", "List<Utf8>", "non-List array") when
// it is not a list with 32-bit offsets, (..., "non-Utf8 child array") when its values
// are not Utf8.
std::vector<std::string> collect_node_labels(const NodeFrame& nodes);

// The distinct edge types, ascending by bytes.
std::vector<std::string> collect_edge_types(const EdgeFrame& edges);

// The current UTC time as 2026-03-01T12:00:05Z.
std::string utc_timestamp_now();

// The bytes of the whole file, with `created_at` as the header's creation time.
// Throws what collect_node_labels throws, and IoError for JSON, Arrow and encoder
// failures.
std::string encode_gfb(const GraphFrame& graph, const GfbWriteOptions& options,
                       const std::string& created_at);

// encode_gfb with the current time, then write_file of the bytes to `path` (IoError
// with the operating system's error on failure).
void write_gfb(const GraphFrame& graph, const std::filesystem::path& path,
               const GfbWriteOptions& options);

}  // namespace vormid::io::gfb
