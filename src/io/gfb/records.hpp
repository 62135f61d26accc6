// The three JSON records of a graph binary file, as written and as read.
//
//   header  {"gfb_version_major","gfb_version_minor","created_at","node_count",
//            "edge_count","has_schema","compression","node_columns","edge_columns",
//            "node_labels","edge_types","metadata"}
//   index   {"node_id_to_row","node_labels","edge_types"}
//   footer  {"header_offset","schema_offset","node_offset","edge_offset",
//            "index_offset","footer_offset"}
//
// Writing gives compact JSON with the keys in exactly this order; reading follows the
// strict rules of json_record.hpp (the array form is accepted too). The read errors
// name the records GfbHeaderOwned, GfbIndexOwned and GfbFooter. Pure and thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/gfb/json_record.hpp"

namespace vormid::io::gfb {

// The header as the writer fills it (metadata borrowed from the write options).
struct GfbHeader {
  std::uint16_t gfb_version_major = 0;
  std::uint16_t gfb_version_minor = 0;
  std::string created_at;
  std::uint64_t node_count = 0;
  std::uint64_t edge_count = 0;
  bool has_schema = false;
  std::string compression;
  std::vector<std::string> node_columns;
  std::vector<std::string> edge_columns;
  std::vector<std::string> node_labels;
  std::vector<std::string> edge_types;
  const JsonObjectMap* metadata = nullptr;  // null: an empty object
};

// The header as read.
struct GfbHeaderOwned {
  std::uint16_t gfb_version_major = 0;
  std::uint16_t gfb_version_minor = 0;
  std::string created_at;
  std::uint64_t node_count = 0;
  std::uint64_t edge_count = 0;
  bool has_schema = false;
  std::string compression;
  std::vector<std::string> node_columns;
  std::vector<std::string> edge_columns;
  std::vector<std::string> node_labels;
  std::vector<std::string> edge_types;
  JsonObjectMap metadata;
};

// The index as the writer fills it: (id, row) pairs sorted ascending by the id's
// bytes, ids unique; the views point into the node table's `_id` array.
struct GfbIndex {
  std::vector<std::pair<std::string_view, std::uint32_t>> node_id_to_row;
  const std::vector<std::string>* node_labels = nullptr;
  const std::vector<std::string>* edge_types = nullptr;
};

// The index as read. The reader uses only the number of distinct ids.
struct GfbIndexOwned {
  IdRowMap node_id_to_row;
  std::vector<std::string> node_labels;
  std::vector<std::string> edge_types;
};

struct GfbFooter {
  std::uint64_t header_offset = 0;
  std::uint64_t schema_offset = 0;
  std::uint64_t node_offset = 0;
  std::uint64_t edge_offset = 0;
  std::uint64_t index_offset = 0;
  std::uint64_t footer_offset = 0;
};

// Compact JSON. IoError for a text that is not UTF-8 (or metadata nested too deep).
std::string header_json(const GfbHeader& header);
// Large indexes are escaped in parallel chunks, joined in order.
std::string index_json(const GfbIndex& index);
std::string footer_json(const GfbFooter& footer);

// ParseError with the JSON reader's message.
GfbHeaderOwned parse_header(std::string_view text);
GfbIndexOwned parse_index(std::string_view text);
// The same over text that `owner` keeps alive; the index shares it instead of copying
// the ids.
GfbIndexOwned parse_index(std::string_view text, std::shared_ptr<const void> owner);
GfbFooter parse_footer(std::string_view text);

}  // namespace vormid::io::gfb
