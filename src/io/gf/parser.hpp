// The graph text parser: walks each matched top-level item of a .gf text into
// statements, declarations and metadata.
//
// Node and edge statements go to a `StatementSink` one at a time, as views into the
// text and into the walker's scratch buffers (valid for the duration of the call):
// the reader's sink appends them straight to column builders, so a large file never
// exists as a list of records. Schemas, `@meta`, `@namespace` and `@import` go to a
// `GfHeader`. `parse_gf` collects everything into a `ParsedGfDocument` instead, for
// small texts and tests.
//
// Errors come in the order the format fixes: a text that does not match the grammar
// fails with the grammar's positioned report, wherever it fails; only a text that
// matches fails with the first walker error in text order (an integer out of range,
// a string that is no JSON string, a namespace value that is not a string, a repeated
// directive, a type expression that does not read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/direction.hpp"
#include "core/error.hpp"
#include "core/schema/schema.hpp"
#include "core/schema/types.hpp"
#include "core/util/hash.hpp"
#include "io/gf/grammar.hpp"

namespace vormid::io::gf {

// One literal value of a statement, in a flat list in preorder: a List or Object is
// followed by its items (an Object's items carry their keys, in written order, a
// repeated key included).
struct Lit {
  GFValue::Kind kind = GFValue::Kind::Null;
  std::uint32_t size = 1;  // entries of this value's subtree, itself included
  std::string_view key;    // for an item of an Object
  std::string_view text;   // String (decoded), Date and DateTime (as written)
  std::int64_t int_value = 0;
  double float_value = 0;
  bool bool_value = false;
};

// A property of a statement: its key and the index of its value in the literals.
struct Prop {
  std::string_view key;
  std::uint32_t value;
};

// Properties are sorted by the bytes of their keys, one per key (the last written).
struct NodeStatement {
  std::string_view id;
  std::span<const std::string_view> labels;
  std::span<const Prop> props;
  std::span<const Lit> lits;
};

// `src` is the tail of the written arrow and `dst` its head; `direction` is never
// Both (a two-way arrow gives an Out statement and then an In statement).
struct EdgeStatement {
  std::string_view src;
  std::string_view dst;
  std::string_view edge_type;
  Direction direction;
  std::span<const Prop> props;
  std::span<const Lit> lits;
};

class StatementSink {
 public:
  virtual ~StatementSink() = default;
  virtual void node(const NodeStatement& statement) = 0;
  virtual void edge(const EdgeStatement& statement) = 0;
};

// The declarations of a text: schemas and namespaces (in `schema`), `@meta` entries
// and `@import` texts (recorded, never opened).
struct GfHeader {
  Schema schema;
  HashMap<std::string, GFValue> meta;
  std::vector<std::string> imports;

  // Takes the declarations of a later part of the same text: later schemas,
  // namespaces and meta entries replace earlier ones of the same name.
  void merge_later(GfHeader&& later);
};

// A value as a GFValue (an Object keeps the last value of a repeated key).
GFValue to_gf_value(const Lit* lit);

// What walking a range of a text found. Item starts are offsets into the text.
struct WalkResult {
  std::size_t first_item_start = 0;  // where the first item (after whitespace) starts
  std::size_t end = 0;               // the first item start at or past `stop`, or the end
  std::size_t last_item_start = 0;   // start of the last item or comment matched (0: none)
  bool failed = false;               // an item failed to match: the text does not parse
  std::optional<GFError> walker_error;  // the first walker error; walking stopped there
};

// Matches and walks the top-level items of `text` that start in [begin, stop):
// whitespace is skipped, then items are taken while they start before `stop`; the
// item that starts at or past `stop` is left alone (its start is `end`). At the
// text's start pass begin = 0 and `at_file_start`, which accepts a byte-order mark
// first. Matching stops at the first item that fails (`failed`); walking stops at
// the first walker error, matching goes on. Throws ParseError only for nesting
// beyond kMaxNesting, and Interrupted on Ctrl-C (checked between items, and every so
// many values, labels or fields within one, since an item may hold millions).
WalkResult walk_text(std::string_view text, std::size_t begin, std::size_t stop,
                     bool at_file_start, GfHeader& header, StatementSink& sink);

// Node and edge statements as owned records.
struct ParsedNodeDecl {
  std::string id;
  std::vector<std::string> labels;
  GFValue::Object props;
};

struct ParsedEdgeDecl {
  std::string src;
  std::string dst;
  std::string edge_type;
  GFValue::Object props;
  Direction direction;
};

struct ParsedGfDocument {
  std::vector<ParsedNodeDecl> nodes;
  std::vector<ParsedEdgeDecl> edges;
  GfHeader header;
};

// The whole text as one document. Throws ParseError (grammar report or walker
// message) or InvalidType (type expressions).
ParsedGfDocument parse_gf(std::string_view text);

}  // namespace vormid::io::gf
