/*
 * Writes the header, index and footer records of a .gfb file as compact JSON by direct string
 * building, and reads them back through read_json_record with a fixed field table per record. Each
 * record is written key by key in the order records.hpp lists. The index's id map is formatted in
 * chunks on the worker pool and joined in order. Reading the index first tries a direct scan of
 * the exact layout index_json produces and falls back to the general reader on anything else.
 */
#include "io/gfb/records.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/util/run_each.hpp"
#include "io/file_io.hpp"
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
    // The comma test uses the global position, so every chunk but the one starting at 0 begins
    // with a comma and the chunks join into a valid list with no separators added.
    if (i) out.push_back(',');
    append_json_string(out, index.node_id_to_row[i].first);
    out.push_back(':');
    fmt::format_to(std::back_inserter(out), "{}", index.node_id_to_row[i].second);
  }
}

constexpr std::size_t kIdChunk = 1 << 16;

// The index exactly as the writer lays it out, read without the general JSON reader,
// whose event-by-event path costs far more than the scan below on a million ids: the
// id map with plain ids (no escape, no control character) and unsigned rows without
// leading zeros, no blanks. Anything else, and any doubt, gives nothing, and the
// general reader then reads (or refuses) the whole text, with its own messages.
std::optional<GfbIndexOwned> parse_index_as_written(std::string_view text,
                                                    const std::shared_ptr<const void>& owner) {
  static constexpr std::string_view kHead = "{\"node_id_to_row\":{";
  // Any text not starting with the exact compact head, such as one with a blank after a brace,
  // goes straight to the general reader.
  if (text.substr(0, kHead.size()) != kHead) return std::nullopt;
  std::size_t p = kHead.size();
  const std::size_t n = text.size();
  std::vector<std::pair<std::string_view, std::uint32_t>> rows;
  const std::size_t map_start = p;
  if (p < n && text[p] == '}') {
    ++p;
  } else {
    for (;;) {
      if (p >= n || text[p] != '"') return std::nullopt;
      const std::size_t key_start = ++p;
      // A key ends at the first quote; since backslashes are refused, that quote cannot be
      // escaped, so the span is the whole raw id.
      while (p < n && text[p] != '"') {
        const unsigned char c = static_cast<unsigned char>(text[p]);
        if (c == '\\' || c < 0x20) return std::nullopt;
        ++p;
      }
      // The closing quote must be followed directly by a colon; p + 1 >= n also covers a text cut
      // off inside the key.
      if (p + 1 >= n || text[p + 1] != ':') return std::nullopt;
      const std::string_view key = text.substr(key_start, p - key_start);
      p += 2;
      const std::size_t digits_start = p;
      std::uint64_t row = 0;
      // At most eleven digits are consumed, enough to spot an over-long number without overflowing
      // `row`; a ten-digit value such as 9999999999 exceeds 4294967295 and is caught by the range
      // test.
      while (p < n && text[p] >= '0' && text[p] <= '9' && p - digits_start < 11) {
        row = row * 10 + static_cast<std::uint64_t>(text[p] - '0');
        ++p;
      }
      const std::size_t digits = p - digits_start;
      // Rejected: no digit, more than ten, a leading zero such as "07" (a lone "0" passes), or a
      // value over the uint32 range.
      if (digits == 0 || digits > 10 || (digits > 1 && text[digits_start] == '0') ||
          row > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
      }
      rows.emplace_back(key, static_cast<std::uint32_t>(row));
      if (p >= n) return std::nullopt;
      if (text[p] == ',') {
        ++p;
        continue;
      }
      if (text[p] != '}') return std::nullopt;
      ++p;
      break;
    }
  }
  // The whole map span is checked for UTF-8 once; a bad byte anywhere sends the full text to the
  // general reader, whose message is then the one reported.
  if (!is_valid_utf8(text.substr(map_start, p - map_start))) return std::nullopt;
  // The rest of the record through the general reader, behind an empty id map.
  GfbIndexOwned index;
  try {
    IdRowMap none;
    // For example {"node_id_to_row":{"a":0,"b":12},"node_labels":[],"edge_types":[]} becomes
    // {"node_id_to_row":{},"node_labels":[],"edge_types":[]}, so the general reader still reads
    // the remaining fields without touching the ids.
    const std::string rest = std::string(kHead) + "}" + std::string(text.substr(p));
    const std::array<RecordField, 3> fields = {{
        {"node_id_to_row", &none},
        {"node_labels", &index.node_labels},
        {"edge_types", &index.edge_types},
    }};
    read_json_record(rest, "GfbIndexOwned", fields);
  } catch (const GFError&) {
    return std::nullopt;
  }
  index.node_id_to_row.reserve(rows.size());
  for (const auto& [key, row] : rows) index.node_id_to_row.set_view(key, row);
  // The rows hold views into `text`; keep_text ties `owner` to the map so that text stays alive as
  // long as the map.
  index.node_id_to_row.keep_text(owner);
  return index;
}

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
  // A null metadata pointer still writes an empty object, so the key is always present.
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
  // Ceiling division: 150000 ids give three chunks, [0,65536), [65536,131072) and [131072,150000);
  // zero ids give no chunk and an empty map {}.
  const std::size_t chunks = (n + kIdChunk - 1) / kIdChunk;
  std::vector<std::string> parts(chunks);
  // A chunk that fails (memory running out) is reported as run_each reports it.
  run_each(chunks, [&](std::size_t c) {
    std::string& part = parts[c];
    const std::size_t begin = c * kIdChunk;
    const std::size_t end = std::min(n, begin + kIdChunk);
    part.reserve((end - begin) * 16);
    append_id_rows(part, index, begin, end);
  });
  // The 64 extra bytes are headroom for the fixed text around the map; longer label lists simply
  // grow the string.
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
  // A null list pointer is written as an empty array.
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
  // The text is copied into a shared string so the index's views stay valid after the caller's
  // buffer goes away.
  auto owned = std::make_shared<const std::string>(text);
  return parse_index(*owned, owned);
}

GfbIndexOwned parse_index(std::string_view text, std::shared_ptr<const void> owner) {
  // When the fast scan returns nothing, the whole text goes through the general reader, whose
  // errors are the ones thrown.
  if (std::optional<GfbIndexOwned> fast = parse_index_as_written(text, owner)) {
    return std::move(*fast);
  }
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
