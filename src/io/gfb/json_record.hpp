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
using IdRowMap = HashMap<std::string, std::uint32_t>;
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
