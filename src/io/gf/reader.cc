#include "io/gf/reader.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "core/util/pool.hpp"
#include "core/util/run_each.hpp"
#include "io/file_io.hpp"
#include "io/gf/builder.hpp"
#include "io/gf/grammar.hpp"
#include "io/gf/parser.hpp"

namespace vormid::io::gf {
namespace {

// The whole text in one part. Throws the grammar's report for text that does not
// match, else the first walker error.
ParsedText parse_whole(std::string_view text) {
  ParsedText parsed;
  parsed.parts.push_back(std::make_unique<ChunkTables>());
  const WalkResult result = walk_text(text, 0, text.size(), true, parsed.header, *parsed.parts[0]);
  if (result.failed) throw GFError::parse_error(failure_report(text, result.last_item_start));
  if (result.walker_error) throw *result.walker_error;
  return parsed;
}

struct Part {
  std::size_t begin = 0;
  std::size_t stop = 0;
  WalkResult result;
  bool broken = false;  // failed, hit a walker or builder error, or threw
  GfHeader header;
  std::unique_ptr<ChunkTables> tables;

  void walk(std::string_view text, std::size_t from) {
    header = GfHeader();
    tables = std::make_unique<ChunkTables>();
    try {
      result = walk_text(text, from, stop, from == 0, header, *tables);
      broken = result.failed || result.walker_error.has_value() || tables->any_error();
    } catch (const GFError&) {
      broken = true;
    }
  }
};

// The text in parts on the pool, or nothing when the parts do not join cleanly.
std::optional<ParsedText> parse_in_parts(std::string_view text, std::size_t part_bytes) {
  const std::size_t workers = pool::concurrency();
  if (workers < 2 || part_bytes == 0 || text.size() < 2 * part_bytes) return std::nullopt;
  const std::size_t count = std::min(text.size() / part_bytes, workers * 4);

  // Parts start at line starts (the first at the text's start), preferably at lines
  // that look like the start of an item: not indented, not closing a bracket.
  std::vector<Part> parts;
  std::size_t previous = 0;
  parts.emplace_back();
  const auto item_like = [&](std::size_t at) {
    const char c = text[at];
    return c == '(' || c == '#' || c == '@' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  };
  for (std::size_t i = 1; i < count; ++i) {
    const std::size_t from = std::max(previous, i * text.size() / count);
    const std::size_t limit = std::min(text.size(), from + std::max<std::size_t>(part_bytes / 2, 4096));
    std::size_t at = std::string_view::npos;
    for (std::size_t nl = text.find('\n', from); nl != std::string_view::npos && nl + 1 < limit;
         nl = text.find('\n', nl + 1)) {
      if (at == std::string_view::npos) at = nl + 1;  // a line start at least
      if (item_like(nl + 1)) {
        at = nl + 1;
        break;
      }
    }
    if (at == std::string_view::npos || at <= previous || at >= text.size()) continue;
    parts.emplace_back().begin = at;
    previous = at;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i].stop = i + 1 < parts.size() ? parts[i + 1].begin : text.size();
  }
  if (parts.size() < 2) return std::nullopt;

  // A part that fails to read is marked broken; anything else a walk throws (Ctrl-C,
  // memory) is reported as run_each reports it, not as whichever worker threw first.
  run_each(parts.size(), [&](std::size_t i) { parts[i].walk(text, parts[i].begin); });

  // Join: each part must begin where the previous one stopped; a part that began
  // elsewhere (inside an item that spans its start) is walked again from there.
  ParsedText parsed;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    Part& part = parts[i];
    if (i > 0 && (part.broken || part.result.first_item_start != pos)) part.walk(text, pos);
    if (part.broken) return std::nullopt;
    pos = part.result.end;
    parsed.header.merge_later(std::move(part.header));
    parsed.parts.push_back(std::move(part.tables));
  }
  if (pos != text.size()) return std::nullopt;
  if (!parts_join_cleanly(parsed)) return std::nullopt;
  return parsed;
}

}  // namespace

GraphFrame read_gf_text(FileBytes text, std::size_t part_bytes) {
  {
    std::optional<ParsedText> parsed = parse_in_parts(text.view(), part_bytes);
    if (parsed) return build_graph(std::move(text), std::move(*parsed));
  }
  ParsedText parsed = parse_whole(text.view());
  return build_graph(std::move(text), std::move(parsed));
}

GraphFrame read_gf_text(std::string_view text, std::size_t part_bytes) {
  return read_gf_text(FileBytes::copy_of(text), part_bytes);
}

GraphFrame read_gf(const std::filesystem::path& path) { return read_gf_text(read_file_text(path)); }

}  // namespace vormid::io::gf
