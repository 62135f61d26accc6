// The graph text grammar: matches the text of a .gf file one top-level item at a time.
//
// The matcher is a hand-written PEG over the bytes of the text that keeps the
// grammar's semantics exactly: ordered choice without give-back, implicit whitespace
// between the items of normal rules (and given back when a repetition stops), no
// whitespace inside atomic and compound-atomic rules, and nodes only for the rules
// that make them. A matched item leaves its rule matches ("pairs") on a tape, in
// input order, each followed by its children; the walker reads the tape and the
// next item reuses it, so no tree of the whole file is ever built.
//
// Matching is done twice only for a file that fails: the first run knows just that
// the text failed, and `failure_report` matches again, recording the rules that
// fail at the furthest position, to describe the error.
//
// Lists, objects and `List<...>` types may nest kMaxNesting levels; a deeper one
// throws ParseError at once (the grammar itself sets no bound, the call stack does).
//
// An ItemMatcher reads its text and holds its own tape; separate matchers may run on
// separate threads over the same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "io/gf/rule.hpp"

namespace vormid::io::gf {

inline constexpr int kMaxNesting = 128;

// Parts of one item (pairs, values, list items, labels, fields, property columns)
// handled between two interrupt checks, at every stage of reading a text: one item
// may hold millions of them, and a clock read for each would show.
inline constexpr std::uint32_t kPartsPerInterruptCheck = 1024;

// One rule match: its rule, its byte range [start, end) in the text, and `next`, the
// tape index just past its last descendant (so its children are the pairs from its
// own index + 1 up to `next`, each child followed by its own descendants).
struct Pair {
  Rule rule;
  std::uint32_t next;
  std::size_t start;
  std::size_t end;
};

class ItemMatcher {
 public:
  explicit ItemMatcher(std::string_view text);
  ~ItemMatcher();
  ItemMatcher(const ItemMatcher&) = delete;
  ItemMatcher& operator=(const ItemMatcher&) = delete;

  std::string_view text() const { return text_; }

  // The first position at or after `pos` that is not implicit whitespace.
  std::size_t skip_whitespace(std::size_t pos) const;

  // 3 when the text begins with a byte-order mark (the grammar's `bom`), else 0.
  std::size_t bom_length() const;

  enum class Outcome : std::uint8_t { Item, Comment, Failed };

  // Matches one top-level item at `pos` (below the text's size). `Item`: the tape
  // holds the item's pairs, the item's own pair first; `Comment`: a comment, which
  // makes no pair; `Failed`: nothing matches here, so the whole text fails to parse.
  // Throws ParseError for nesting deeper than kMaxNesting, and Interrupted on Ctrl-C
  // (checked as repeated items are matched: an item may hold any number of them).
  Outcome match(std::size_t pos);

  // The pairs of the last matched item; replaced by the next call of match().
  std::span<const Pair> tape() const;
  // Where the last matched item or comment ends.
  std::size_t end() const;

 private:
  struct Impl;
  std::string_view text_;
  std::unique_ptr<Impl> impl_;
};

// The positioned description of why `text` does not parse: the line and column of
// the furthest position at which a rule that makes a node was tried and failed, the
// rules expected there, and the line with a marker under the column:
//
//   line 2, column 6: expected out_edge, in_edge, bi_edge or undirected_edge
//   (a) x
//        ^
//
// `replay_from` is the start of the last item that matched before the failure (0
// when none did): matching resumes there, since nothing before it can reach the
// failing position. Only meaningful for a text that fails. Throws Interrupted on
// Ctrl-C, as match() does.
std::string failure_report(std::string_view text, std::size_t replay_from);

// "line L, column C" of byte offset `pos` (columns count characters, from 1).
std::string line_column(std::string_view text, std::size_t pos);

}  // namespace vormid::io::gf
