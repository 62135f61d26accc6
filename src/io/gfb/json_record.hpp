// Strict reading of the container's JSON records (header, index, footer).
//
// A record is one JSON object whose listed keys must each be present exactly once,
// with the listed JSON type and range; keys not listed are skipped. A JSON array of
// the values in key order is accepted as well. The value must fill the text: only
// whitespace may follow it.
//
// Every failure throws ParseError whose message names the problem and where the
// reader stood, "{problem} at line {L} column {C}", for example
//   missing field `node_offset` at line 1 column 88
//   duplicate field `compression` at line 1 column 131
//   invalid type: string "12", expected u64 at line 1 column 20
//   invalid value: integer `70000`, expected u16 at line 1 column 27
//   invalid length 5, expected struct GfbFooter with 6 elements at line 1 column 14
//   invalid type: integer `5`, expected struct GfbHeaderOwned at line 1 column 1
// and the syntax errors of the JSON parser itself. Pure and thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/hash.hpp"

namespace vormid::io::gfb {

// An object of id -> unsigned 32-bit row. A key given twice keeps its last value.
// Keys are views: into the record's own text where they stand there as they are (the
// text is then kept alive here), else into ids the reader unescaped.
class IdRowMap {
 public:
  std::size_t size() const { return rows_.size(); }
  std::optional<std::uint32_t> find(std::string_view id) const {
    const auto it = rows_.find(id);
    return it == rows_.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
  }
  void clear() {
    rows_.clear();
    owned_.clear();
    text_.reset();
  }
  void reserve(std::size_t n) { rows_.reserve(n); }
  // An id the reader built.
  void set(std::string id, std::uint32_t row) {
    owned_.push_back(std::move(id));
    rows_.insert_or_assign(std::string_view(owned_.back()), row);
  }
  // An id that lies in `text` (see keep_text).
  void set_view(std::string_view id, std::uint32_t row) { rows_.insert_or_assign(id, row); }
  void keep_text(std::shared_ptr<const void> text) { text_ = std::move(text); }

 private:
  HashMap<std::string_view, std::uint32_t> rows_;
  std::deque<std::string> owned_;
  std::shared_ptr<const void> text_;
};
// An object of key -> any JSON value, keys in ascending byte order. A key given twice
// keeps its last value.
using JsonObjectMap = std::map<std::string, nlohmann::ordered_json>;

// Where a listed key's value goes; the pointer's type fixes the JSON type accepted:
// integers in the range of uint16_t / uint64_t, a boolean, a string, an array of
// strings, an object of unsigned 32-bit integers, an object of anything.
using FieldTarget = std::variant<std::uint16_t*, std::uint64_t*, bool*, std::string*,
                                 std::vector<std::string>*, IdRowMap*, JsonObjectMap*>;

struct RecordField {
  std::string_view name;
  FieldTarget target;
};

// Reads `text` as the record `record_name`, filling the targets of `fields` (listed in
// key order). Throws ParseError as described above; targets may be partly filled then.
void read_json_record(std::string_view text, std::string_view record_name,
                      std::span<const RecordField> fields);

}  // namespace vormid::io::gfb
