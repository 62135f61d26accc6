#include "io/gfb/records.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include <fmt/format.h>

#include "core/util/pool.hpp"
#include "io/gfb/json_text.hpp"

namespace vormid::io::gfb {
namespace {

void append_key(std::string& out, std::string_view key) {
  out.push_back('"');
  out.append(key);  // every key of the records is plain ASCII
  out += "\":";
}

void append_string_list(std::string& out, const std::vector<std::string>& items) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    append_json_string(out, items[i]);
  }
  out.push_back(']');
}

// `"id":row` entries of [lo, hi), each preceded by a comma but the very first.
void append_id_rows(std::string& out, const GfbIndex& index, std::size_t lo, std::size_t hi) {
  for (std::size_t i = lo; i < hi; ++i) {
    if (i) out.push_back(',');
    append_json_string(out, index.node_id_to_row[i].first);
    out.push_back(':');
    fmt::format_to(std::back_inserter(out), "{}", index.node_id_to_row[i].second);
  }
}

constexpr std::size_t kIdChunk = 1 << 16;

}  // namespace

std::string header_json(const GfbHeader& h) {
  std::string out = "{";
  append_key(out, "gfb_version_major");
  fmt::format_to(std::back_inserter(out), "{},", h.gfb_version_major);
  append_key(out, "gfb_version_minor");
  fmt::format_to(std::back_inserter(out), "{},", h.gfb_version_minor);
  append_key(out, "created_at");
  append_json_string(out, h.created_at);
  out.push_back(',');
  append_key(out, "node_count");
  fmt::format_to(std::back_inserter(out), "{},", h.node_count);
  append_key(out, "edge_count");
  fmt::format_to(std::back_inserter(out), "{},", h.edge_count);
  append_key(out, "has_schema");
  out += h.has_schema ? "true," : "false,";
  append_key(out, "compression");
  append_json_string(out, h.compression);
  out.push_back(',');
  append_key(out, "node_columns");
  append_string_list(out, h.node_columns);
  out.push_back(',');
  append_key(out, "edge_columns");
  append_string_list(out, h.edge_columns);
  out.push_back(',');
  append_key(out, "node_labels");
  append_string_list(out, h.node_labels);
  out.push_back(',');
  append_key(out, "edge_types");
  append_string_list(out, h.edge_types);
  out.push_back(',');
  append_key(out, "metadata");
  out.push_back('{');
  if (h.metadata != nullptr) {
    bool first = true;
    for (const auto& [key, value] : *h.metadata) {  // a std::map: keys ascending by bytes
      if (!first) out.push_back(',');
      first = false;
      append_json_string(out, key);
      out.push_back(':');
      append_json_value(out, value);
    }
  }
  out += "}}";
  return out;
}

std::string index_json(const GfbIndex& index) {
  static const std::vector<std::string> kNone;
  const std::size_t n = index.node_id_to_row.size();
  const std::size_t chunks = (n + kIdChunk - 1) / kIdChunk;
  std::vector<std::string> parts(chunks);
  pool::parallel_for(0, chunks, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t c = lo; c < hi; ++c) {
      std::string& part = parts[c];
      const std::size_t begin = c * kIdChunk;
      const std::size_t end = std::min(n, begin + kIdChunk);
      part.reserve((end - begin) * 16);
      append_id_rows(part, index, begin, end);
    }
  });
  std::size_t total = 64;
  for (const std::string& p : parts) total += p.size();
  std::string out;
  out.reserve(total);
  out += "{";
  append_key(out, "node_id_to_row");
  out.push_back('{');
  for (const std::string& p : parts) out += p;
  out += "},";
  append_key(out, "node_labels");
  append_string_list(out, index.node_labels ? *index.node_labels : kNone);
  out.push_back(',');
  append_key(out, "edge_types");
  append_string_list(out, index.edge_types ? *index.edge_types : kNone);
  out.push_back('}');
  return out;
}

std::string footer_json(const GfbFooter& f) {
  return fmt::format(
      "{{\"header_offset\":{},\"schema_offset\":{},\"node_offset\":{},\"edge_offset\":{},"
      "\"index_offset\":{},\"footer_offset\":{}}}",
      f.header_offset, f.schema_offset, f.node_offset, f.edge_offset, f.index_offset,
      f.footer_offset);
}

GfbHeaderOwned parse_header(std::string_view text) {
  GfbHeaderOwned h;
  const std::array<RecordField, 12> fields = {{
      {"gfb_version_major", &h.gfb_version_major},
      {"gfb_version_minor", &h.gfb_version_minor},
      {"created_at", &h.created_at},
      {"node_count", &h.node_count},
      {"edge_count", &h.edge_count},
      {"has_schema", &h.has_schema},
      {"compression", &h.compression},
      {"node_columns", &h.node_columns},
      {"edge_columns", &h.edge_columns},
      {"node_labels", &h.node_labels},
      {"edge_types", &h.edge_types},
      {"metadata", &h.metadata},
  }};
  read_json_record(text, "GfbHeaderOwned", fields);
  return h;
}

GfbIndexOwned parse_index(std::string_view text) {
  GfbIndexOwned index;
  const std::array<RecordField, 3> fields = {{
      {"node_id_to_row", &index.node_id_to_row},
      {"node_labels", &index.node_labels},
      {"edge_types", &index.edge_types},
  }};
  read_json_record(text, "GfbIndexOwned", fields);
  return index;
}

GfbFooter parse_footer(std::string_view text) {
  GfbFooter f;
  const std::array<RecordField, 6> fields = {{
      {"header_offset", &f.header_offset},
      {"schema_offset", &f.schema_offset},
      {"node_offset", &f.node_offset},
      {"edge_offset", &f.edge_offset},
      {"index_offset", &f.index_offset},
      {"footer_offset", &f.footer_offset},
  }};
  read_json_record(text, "GfbFooter", fields);
  return f;
}

}  // namespace vormid::io::gfb
