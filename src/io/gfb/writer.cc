/*
 * Turns a graph frame into the bytes of one graph binary file in memory, then writes them out.
 * encode_gfb first gathers the header fields: column names, row counts, the sorted node labels and
 * the sorted edge types. It then builds the node image, the edge image and the id index on three
 * concurrent tasks and compresses each. Finally it lays out the magic, the version, the
 * length-prefixed blocks and a JSON footer that records where each block starts. write_gfb only
 * adds the current UTC time and hands the bytes to write_file.
 */
#include "io/gfb/writer.hpp"

#include <ctime>
#include <string_view>
#include <utility>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/util/hash.hpp"
#include "core/util/pool.hpp"
#include "core/util/run_each.hpp"
#include "io/file_io.hpp"
#include "io/gfb/compression.hpp"
#include "io/gfb/ipc.hpp"
#include "io/gfb/json_text.hpp"
#include "io/gfb/records.hpp"

namespace vormid::io::gfb {
namespace {

std::string_view buffer_view(const arrow::Buffer& b) {
  // A view over the buffer's bytes with no copy; it stays valid only while the buffer lives, which
  // holds for `image` inside the compression step.
  return {reinterpret_cast<const char*>(b.data()), static_cast<std::size_t>(b.size())};
}

// (id, row) of every node, ascending by the id's bytes. Ids of a node table are
// unique, so the order is total and the result independent of the workers.
std::vector<std::pair<std::string_view, std::uint32_t>> sorted_id_rows(const NodeFrame& nodes) {
  const std::shared_ptr<arrow::StringArray> ids = nodes.id_column();
  const std::size_t n = nodes.num_rows();
  std::vector<std::pair<std::string_view, std::uint32_t>> out(n);
  // Each chunk of up to 65536 rows fills its own slots of `out`, so workers never write the same
  // element.
  pool::parallel_for(0, n, 1 << 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r) {
      out[r] = {ids->GetView(static_cast<std::int64_t>(r)), static_cast<std::uint32_t>(r)};
    }
  });
  pool::parallel_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  return out;
}

std::vector<std::string> column_names_of(const arrow::Schema& schema) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(schema.num_fields()));
  for (const auto& f : schema.fields()) out.push_back(f->name());
  return out;
}

}  // namespace

std::vector<std::string> collect_node_labels(const NodeFrame& nodes) {
  const std::shared_ptr<arrow::Array> column = nodes.column("_label");
  if (!column) throw GFError::missing_reserved_column("_label");
  if (column->type_id() != arrow::Type::LIST) {
    throw GFError::reserved_column_type("_label", "List<Utf8>", "non-List array");
  }
  const auto& lists = static_cast<const arrow::ListArray&>(*column);
  if (lists.values()->type_id() != arrow::Type::STRING) {
    throw GFError::reserved_column_type("_label", "List<Utf8>", "non-Utf8 child array");
  }
  const auto& values = static_cast<const arrow::StringArray&>(*lists.values());
  HashSet<std::string_view> distinct;
  const std::int64_t rows = lists.length();
  // Only the values between the first and last row's offsets are scanned, so a sliced list array
  // counts just its own rows; e.g. offsets 0,2,2,3 scan values 0 to 2, and the empty middle row
  // adds nothing.
  if (rows > 0) {
    const std::int64_t begin = lists.value_offset(0);
    const std::int64_t end = lists.value_offset(rows);
    for (std::int64_t i = begin; i < end; ++i) {
      if (values.IsValid(i)) distinct.insert(values.GetView(i));
    }
  }
  // Hash-set order varies, so sorting makes the header and index the same for the same labels.
  std::vector<std::string> out(distinct.begin(), distinct.end());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> collect_edge_types(const EdgeFrame& edges) {
  std::vector<std::string> out;
  for (std::string_view t : edges.edge_types()) out.emplace_back(t);
  std::sort(out.begin(), out.end());
  return out;
}

std::string utc_timestamp_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // tm_year counts from 1900 and tm_mon from 0, hence the corrections.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::string encode_gfb(const GraphFrame& graph, const GfbWriteOptions& options,
                       const std::string& created_at) {
  const NodeFrame& nodes = graph.nodes();
  const EdgeFrame& edges = graph.edges();

  std::string schema_bytes;
  // Without a schema, schema_bytes stays empty, so has_schema is false, but an empty schema block
  // is still written below.
  if (options.schema) append_json_value(schema_bytes, *options.schema);
  const std::vector<std::string> node_labels = collect_node_labels(nodes);
  const std::vector<std::string> edge_types = collect_edge_types(edges);

  GfbHeader header;
  header.gfb_version_major = kVersionMajor;
  header.gfb_version_minor = kVersionMinor;
  header.created_at = created_at;
  header.node_count = nodes.num_rows();
  header.edge_count = edges.num_rows();
  header.has_schema = !schema_bytes.empty();
  header.compression = std::string(compression_text(options.compression));
  header.node_columns = column_names_of(*nodes.batch()->schema());
  header.edge_columns = column_names_of(*edges.batch()->schema());
  header.node_labels = node_labels;
  header.edge_types = edge_types;
  // A pointer into options, which outlives header_json.
  header.metadata = &options.metadata;
  const std::string header_bytes = header_json(header);

  // The node image, the edge image and the index are independent: built side by side.
  // Failures are reported in step order, whichever work met them first: the images,
  // their compression (nodes first), then the index.
  enum Step : std::size_t {
    kNodeImage, kEdgeImage, kNodeCompression, kEdgeCompression, kIndex, kSteps
  };
  std::string node_block, edge_block, index_block;
  TaskFailures failed(kSteps);
  // Task 0 handles nodes, task 1 edges and task 2 the index. Compression of an image runs only
  // when capture reports that the image step did not fail.
  run_each(3, [&](std::size_t task) {
    if (task < 2) {
      const arrow::RecordBatch& batch = task == 0 ? *nodes.batch() : *edges.batch();
      std::string& block = task == 0 ? node_block : edge_block;
      std::shared_ptr<arrow::Buffer> image;
      if (failed.capture(task == 0 ? kNodeImage : kEdgeImage,
                         [&] { image = encode_record_batch(batch); })) {
        failed.capture(task == 0 ? kNodeCompression : kEdgeCompression, [&] {
          block = compress_block(buffer_view(*image), options.compression);
        });
      }
    } else {
      failed.capture(kIndex, [&] {
        GfbIndex index;
        index.node_id_to_row = sorted_id_rows(nodes);
        // The index borrows the label and type vectors, which live until this function returns.
        index.node_labels = &node_labels;
        index.edge_types = &edge_types;
        index_block = compress_block(index_json(index), options.compression);
      });
    }
  });
  // Runs after all three tasks end, so any failure surfaces in step order, not in the order the
  // tasks met it.
  failed.rethrow_first();

  std::string out;
  // Only a capacity hint: a 4-byte length before the header, 8-byte lengths before the other
  // blocks, and 256 bytes of room for the footer.
  out.reserve(kHeaderOffset + 4 + header_bytes.size() + 8 + schema_bytes.size() + 8 +
              node_block.size() + 8 + edge_block.size() + 8 + index_block.size() + 256);
  out.append(reinterpret_cast<const char*>(kMagic.data()), kMagic.size());
  append_u16(out, kVersionMajor);
  append_u16(out, kVersionMinor);
  GfbFooter footer;
  // Each offset points at a block's length prefix, taken just before that block is appended.
  footer.header_offset = out.size();
  write_u32_block(out, header_bytes);
  footer.schema_offset = out.size();
  write_u64_block(out, schema_bytes);
  footer.node_offset = out.size();
  write_u64_block(out, node_block);
  footer.edge_offset = out.size();
  write_u64_block(out, edge_block);
  footer.index_offset = out.size();
  write_u64_block(out, index_block);
  // Recorded before the footer is serialized, so the footer holds its own start. The final 8-byte
  // length lets a reader find the footer from the file's end.
  footer.footer_offset = out.size();
  const std::string footer_bytes = footer_json(footer);
  out += footer_bytes;
  append_u64(out, footer_bytes.size());
  return out;
}

void write_gfb(const GraphFrame& graph, const std::filesystem::path& path,
               const GfbWriteOptions& options) {
  const std::string bytes = encode_gfb(graph, options, utc_timestamp_now());
  // Any IoError from write_file propagates to the caller.
  write_file(path, bytes);
}

}  // namespace vormid::io::gfb
