// The matcher: one function per rule, written in the grammar's own order of items.
//
// Conventions of the code below:
//   - `sk()` is the implicit whitespace skip; normal rules call it between items,
//     never before their first item or after their last one.
//   - A node-making rule runs its body through `rule()`, which records the pair, and
//     on failure restores the position and drops the pairs made meanwhile, so a
//     failed attempt leaves no trace. Silent rules are plain functions.
//   - Atomic and compound-atomic rules are scanners: they skip nothing and make no
//     pairs inside (no rule inside them makes a node anyway).
//   - With kTrack set, every failed node-making rule is recorded at the position
//     where its attempt began; only the furthest position is kept. When a rule fails
//     where its children failed too, the children are replaced by the rule itself,
//     unless exactly one child failed there: that one is the more precise name.
//     Tracking is compiled out of the matcher that runs on every file.
//   - Every repetition (the pairs of an object, the items of a list, labels, fields,
//     directives) is a step towards the next interrupt check: one item may hold any
//     number of them.
#include "io/gf/grammar.hpp"

#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/util/interrupt.hpp"

namespace vormid::io::gf {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";  // the grammar's `bom`

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ident_tail(char c) { return is_alpha(c) || is_digit(c) || c == '_'; }
inline bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::size_t skip_ws(std::string_view s, std::size_t pos) {
  while (pos < s.size() && is_ws(s[pos])) ++pos;
  return pos;
}

// The pairs of the item being matched: a growable array whose truncation (on a
// failed attempt) is one store.
class Tape {
 public:
  std::size_t size() const { return size_; }
  Pair& operator[](std::size_t i) { return data_[i]; }
  [[gnu::always_inline]] void push(const Pair& p) {
    if (size_ == capacity_) [[unlikely]] grow();
    data_[size_++] = p;
  }
  void truncate(std::size_t n) { size_ = n; }
  void clear() { size_ = 0; }
  std::span<const Pair> view() const { return {data_, size_}; }

 private:
  [[gnu::noinline]] void grow() {
    storage_.resize(storage_.size() * 2 + 64);
    data_ = storage_.data();
    capacity_ = storage_.size();
  }
  std::vector<Pair> storage_;
  Pair* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

template <bool kTrack>
class Matcher {
 public:
  explicit Matcher(std::string_view text) : s_(text.data()), n_(text.size()), text_(text) {}

  Tape tape;
  std::size_t pos = 0;

  // ---- failure tracking (kTrack only) ----
  bool any_failure = false;
  std::size_t fail_pos = 0;
  RuleMask fail_set = 0;
  std::uint32_t fail_count = 0;

  enum class Top : std::uint8_t { Item, Comment, Failed };

  // top_item (silent): the eight alternatives in order. Without tracking, the first
  // byte picks the alternatives that can match at all: the others fail on it at
  // once, leaving no trace, so skipping them changes nothing.
  Top top_item() {
    if constexpr (!kTrack) {
      switch (s_[pos]) {
        case '(':
          return node_decl() ? Top::Item : Top::Failed;
        case '@':
          return (meta_block() || namespace_block() || import_stmt()) ? Top::Item : Top::Failed;
        case '#':
          comment();
          return Top::Comment;
        default:
          if (!is_alpha(s_[pos])) return Top::Failed;
          return (node_schema() || edge_schema() || edge_decl()) ? Top::Item : Top::Failed;
      }
    } else {
      if (meta_block() || namespace_block() || import_stmt() || node_schema() ||
          edge_schema() || node_decl() || edge_decl()) {
        return Top::Item;
      }
      if (pos < n_ && s_[pos] == '#') {
        comment();
        return Top::Comment;
      }
      return Top::Failed;
    }
  }

  // bom (normal): the mark alone.
  bool bom() {
    return rule(Rule::bom, [&] { return lit("\xEF\xBB\xBF"); });
  }

  // EOI (normal): the end of the text, matching the empty text there.
  bool eoi() {
    return rule(Rule::EOI, [&] { return pos == n_; });
  }

 private:
  const char* s_;
  std::size_t n_;
  std::string_view text_;
  int depth_ = 0;
  InterruptEvery interrupt_{kPartsPerInterruptCheck};

  // ---- primitives ----

  void sk() {
    while (pos < n_ && is_ws(s_[pos])) ++pos;
  }

  // An exact literal (compared inline: literals are a few bytes).
  template <std::size_t N>
  bool lit(const char (&t)[N]) {
    constexpr std::size_t len = N - 1;
    if (n_ - pos < len) return false;
    for (std::size_t i = 0; i < len; ++i) {
      if (s_[pos + i] != t[i]) return false;
    }
    pos += len;
    return true;
  }

  bool ch(char c) {
    if (pos < n_ && s_[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }

  struct TrackMark {
    bool at_fail_pos = false;
    RuleMask set = 0;
    std::uint32_t count = 0;
  };

  // A node-making rule: records its pair, or undoes everything on failure.
  template <class Body>
  bool rule(Rule r, Body&& body) {
    const std::size_t start = pos;
    const std::size_t index = tape.size();
    tape.push(Pair{r, 0, start, 0});
    TrackMark mark;
    if constexpr (kTrack) {
      mark.at_fail_pos = any_failure && fail_pos == start;
      if (mark.at_fail_pos) {
        mark.set = fail_set;
        mark.count = fail_count;
      }
    }
    if (body()) {
      tape[index].next = static_cast<std::uint32_t>(tape.size());
      tape[index].end = pos;
      return true;
    }
    pos = start;
    tape.truncate(index);
    if constexpr (kTrack) record_failure(r, start, mark);
    return false;
  }

  void record_failure(Rule r, std::size_t start, const TrackMark& mark) {
    const RuleMask bit = rule_bit(r);
    if (any_failure && start < fail_pos) return;
    if (!any_failure || start > fail_pos) {
      any_failure = true;
      fail_pos = start;
      fail_set = bit;
      fail_count = 1;
      return;
    }
    const std::uint32_t before = mark.at_fail_pos ? mark.count : 0;
    if (fail_count - before == 1) return;  // one child failed here: keep its name
    fail_set = (mark.at_fail_pos ? mark.set : 0) | bit;
    fail_count = before + 1;
  }

  // A group inside a rule body (a parenthesised sequence): all or nothing.
  template <class Body>
  bool group(Body&& body) {
    const std::size_t start = pos;
    const std::size_t index = tape.size();
    if (body()) return true;
    pos = start;
    tape.truncate(index);
    return false;
  }

  // x* in a normal rule: x, then as long as whitespace followed by x matches; the
  // whitespace in front of the x that fails is given back.
  template <class Item>
  void repeat(Item&& item) {
    if (!item()) return;
    for (;;) {
      interrupt_.step();
      const std::size_t before = pos;
      sk();
      if (!item()) {
        pos = before;
        return;
      }
    }
  }

  // One more level of lists, objects or List types, opened at `open`.
  struct Nest {
    Matcher& m;
    Nest(Matcher& matcher, std::size_t open) : m(matcher) {
      if (++m.depth_ > kMaxNesting) {
        --m.depth_;
        throw GFError::parse_error(fmt::format(
            "{}: lists, objects and List types nest more than {} levels deep",
            line_column(m.text_, open), kMaxNesting));
      }
    }
    ~Nest() { --m.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
  };

  // ---- top-level items ----

  // comment (silent, nothing skipped): "#" up to the line feed, which it takes along
  // ("\r\n" as one line end; a lone "\r" is an ordinary character).
  void comment() {
    const void* nl = std::memchr(s_ + pos, '\n', n_ - pos);
    pos = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - s_) + 1 : n_;
  }

  bool meta_block() {
    return rule(Rule::meta_block, [&] { return lit("@meta") && (sk(), object()); });
  }

  bool namespace_block() {
    return rule(Rule::namespace_block, [&] { return lit("@namespace") && (sk(), object()); });
  }

  bool import_stmt() {
    return rule(Rule::import_stmt, [&] { return lit("@import") && (sk(), string()); });
  }

  bool node_schema() {
    return rule(Rule::node_schema, [&] {
      if (!lit("node")) return false;
      sk();
      if (!atomic_ident(Rule::label)) return false;
      sk();
      extends_clause();
      sk();
      return schema_body();
    });
  }

  bool edge_schema() {
    return rule(Rule::edge_schema, [&] {
      if (!lit("edge")) return false;
      sk();
      if (!atomic_ident(Rule::edge_type)) return false;
      sk();
      return schema_body();
    });
  }

  // "{" field_def* "}", the end of both schema rules.
  bool schema_body() {
    if (!ch('{')) return false;
    sk();
    repeat([&] { return field_def(); });
    sk();
    return ch('}');
  }

  bool extends_clause() {
    return rule(Rule::extends_clause,
                [&] { return lit("extends") && (sk(), atomic_ident(Rule::label)); });
  }

  bool field_def() {
    return rule(Rule::field_def, [&] {
      if (!atomic_ident(Rule::ident)) return false;
      sk();
      if (!ch(':')) return false;
      sk();
      if (!type_expr()) return false;
      sk();
      repeat([&] { return directive(); });
      return true;
    });
  }

  // directive (silent).
  bool directive() {
    return rule(Rule::unique_directive, [&] { return lit("@unique"); }) ||
           rule(Rule::index_directive, [&] { return lit("@index"); }) ||
           rule(Rule::default_directive, [&] {
             if (!lit("@default")) return false;
             sk();
             if (!ch('(')) return false;
             sk();
             if (!value()) return false;
             sk();
             return ch(')');
           });
  }

  // ---- types ----

  bool type_expr() {
    return rule(Rule::type_expr, [&] {
      return list_type_optional() || list_type() ||
             rule(Rule::list_bare_optional, [&] { return lit("List") && (sk(), ch('?')); }) ||
             rule(Rule::list_bare, [&] { return lit("List"); }) ||
             rule(Rule::optional_scalar_type, [&] { return base_type() && (sk(), ch('?')); }) ||
             base_type();
    });
  }

  // "List" "<" type_expr_non_optional ">", the common head of the two list types.
  bool list_head() {
    if (!lit("List")) return false;
    sk();
    const std::size_t open = pos;
    if (!ch('<')) return false;
    Nest nest(*this, open);
    sk();
    if (!type_expr_non_optional()) return false;
    sk();
    return ch('>');
  }

  bool list_type_optional() {
    return rule(Rule::list_type_optional, [&] { return list_head() && (sk(), ch('?')); });
  }

  bool list_type() {
    return rule(Rule::list_type, [&] { return list_head(); });
  }

  bool type_expr_non_optional() {
    return rule(Rule::type_expr_non_optional, [&] { return list_type() || base_type(); });
  }

  bool base_type() {
    return rule(Rule::base_type, [&] {
      return lit("String") || lit("Int") || lit("Float") || lit("Bool") || lit("DateTime") ||
             lit("Date") || lit("Duration") || lit("Any");
    });
  }

  // ---- statements ----

  bool node_decl() {
    return rule(Rule::node_decl, [&] {
      if (!ch('(')) return false;
      sk();
      if (!atomic_ident(Rule::node_id)) return false;
      sk();
      rule(Rule::node_label_clause, [&] {
        return ch(':') && (sk(), rule(Rule::label_list, [&] {
                             if (!atomic_ident(Rule::label)) return false;
                             sk();
                             repeat([&] {
                               return group([&] {
                                 return ch('|') && (sk(), atomic_ident(Rule::label));
                               });
                             });
                             return true;
                           }));
      });
      sk();
      props();
      sk();
      return ch(')');
    });
  }

  bool edge_decl() {
    return rule(Rule::edge_decl, [&] {
      if (!atomic_ident(Rule::node_ref)) return false;
      sk();
      if (!edge_body()) return false;
      sk();
      if (!atomic_ident(Rule::node_ref)) return false;
      sk();
      props();
      return true;
    });
  }

  // One arrow: the opening, the edge type and the closing, whitespace between them.
  template <std::size_t N, std::size_t M>
  bool arrow(Rule r, const char (&open)[N], const char (&close)[M]) {
    return rule(r, [&] {
      if (!lit(open)) return false;
      sk();
      if (!atomic_ident(Rule::edge_type)) return false;
      sk();
      return lit(close);
    });
  }

  // edge_body (silent): "<-[T]->" is tried before "<-[T]-". Without tracking, the
  // first two bytes pick the arrows that can match.
  bool edge_body() {
    if constexpr (!kTrack) {
      if (n_ - pos < 2) return false;
      const char c0 = s_[pos], c1 = s_[pos + 1];
      if (c0 == '-' && c1 == '[') return arrow(Rule::out_edge, "-[", "]->");
      if (c0 == '<') return arrow(Rule::bi_edge, "<-[", "]->") || arrow(Rule::in_edge, "<-[", "]-");
      if (c0 == '-' && c1 == '-') return arrow(Rule::undirected_edge, "--[", "]--");
      return false;
    }
    return arrow(Rule::bi_edge, "<-[", "]->") || arrow(Rule::in_edge, "<-[", "]-") ||
           arrow(Rule::out_edge, "-[", "]->") || arrow(Rule::undirected_edge, "--[", "]--");
  }

  bool props() {
    return rule(Rule::props, [&] { return object(); });
  }

  // ---- values ----

  bool object() {
    return rule(Rule::object, [&] {
      const std::size_t open = pos;
      if (!ch('{')) return false;
      Nest nest(*this, open);
      sk();
      rule(Rule::pair_list, [&] {
        return separated([&] {
          return rule(Rule::pair, [&] {
            if (!atomic_ident(Rule::ident)) return false;
            sk();
            if (!ch(':')) return false;
            sk();
            return value();
          });
        });
      });
      sk();
      return ch('}');
    });
  }

  bool list() {
    return rule(Rule::list, [&] {
      const std::size_t open = pos;
      if (!ch('[')) return false;
      Nest nest(*this, open);
      sk();
      rule(Rule::value_list, [&] { return separated([&] { return value(); }); });
      sk();
      return ch(']');
    });
  }

  // The body of pair_list and value_list: x ("," x)* ","?
  template <class Item>
  bool separated(Item&& item) {
    if (!item()) return false;
    sk();
    repeat([&] { return group([&] { return ch(',') && (sk(), item()); }); });
    sk();
    ch(',');
    return true;
  }

  // value (silent), in the grammar's order. Without tracking, the first byte picks
  // the alternatives that can match, as in top_item.
  bool value() {
    if constexpr (!kTrack) {
      if (pos >= n_) return false;
      const char c = s_[pos];
      if (c == '"') return string();
      if (is_digit(c)) {
        // Dates and date-times have "-" after four digits; numbers cannot.
        if (n_ - pos > 4 && s_[pos + 4] == '-' && (datetime() || date())) return true;
        return number_float() || integer();
      }
      if (c == '-') return number_float() || integer();
      if (c == 't' || c == 'f') return boolean();
      if (c == 'n') return null();
      if (c == '[') return list();
      if (c == '{') return object();
      return false;
    } else {
      return string() || datetime() || date() || number_float() || integer() || boolean() ||
             null() || list() || object();
    }
  }

  bool boolean() {
    return rule(Rule::boolean, [&] { return lit("true") || lit("false"); });
  }

  bool null() {
    return rule(Rule::null, [&] { return lit("null"); });
  }

  // ---- atomic rules ----

  // An atomic rule whose body is one scanner: `scan(pos)` gives the end of the
  // match, or npos.
  template <class Scan>
  bool atomic(Rule r, Scan&& scan) {
    return rule(r, [&] {
      const std::size_t end = scan(pos);
      if (end == std::string_view::npos) return false;
      pos = end;
      return true;
    });
  }

  // node_id, node_ref, label, edge_type and ident: the identifier scanner.
  bool atomic_ident(Rule r) {
    return atomic(r, [&](std::size_t p) { return scan_ident(p); });
  }

  std::size_t scan_ident(std::size_t p) const {
    if (p >= n_ || !is_alpha(s_[p])) return std::string_view::npos;
    ++p;
    while (p < n_ && is_ident_tail(s_[p])) ++p;
    return p;
  }

  std::size_t scan_digits(std::size_t p) const {
    while (p < n_ && is_digit(s_[p])) ++p;
    return p;
  }

  // Exactly `count` digits at p, or npos.
  std::size_t scan_fixed_digits(std::size_t p, int count) const {
    for (int i = 0; i < count; ++i, ++p) {
      if (p >= n_ || !is_digit(s_[p])) return std::string_view::npos;
    }
    return p;
  }

  std::size_t scan_char(std::size_t p, char c) const {
    return (p < n_ && s_[p] == c) ? p + 1 : std::string_view::npos;
  }

  std::size_t scan_date(std::size_t p) const {
    p = scan_fixed_digits(p, 4);
    if (p != std::string_view::npos) p = scan_char(p, '-');
    if (p != std::string_view::npos) p = scan_fixed_digits(p, 2);
    if (p != std::string_view::npos) p = scan_char(p, '-');
    if (p != std::string_view::npos) p = scan_fixed_digits(p, 2);
    return p;
  }

  bool date() {
    return atomic(Rule::date, [&](std::size_t p) { return scan_date(p); });
  }

  bool datetime() {
    return atomic(Rule::datetime, [&](std::size_t p) {
      p = scan_date(p);
      const char seps[3] = {'T', ':', ':'};
      for (char sep : seps) {
        if (p != std::string_view::npos) p = scan_char(p, sep);
        if (p != std::string_view::npos) p = scan_fixed_digits(p, 2);
      }
      return p;
    });
  }

  bool integer() {
    return atomic(Rule::integer, [&](std::size_t p) {
      if (p < n_ && s_[p] == '-') ++p;
      const std::size_t end = scan_digits(p);
      return end == p ? std::string_view::npos : end;
    });
  }

  // exponent: ("e" / "E") ("+" / "-")? [0-9]+
  std::size_t scan_exponent(std::size_t p) const {
    if (p >= n_ || (s_[p] != 'e' && s_[p] != 'E')) return std::string_view::npos;
    ++p;
    if (p < n_ && (s_[p] == '+' || s_[p] == '-')) ++p;
    const std::size_t end = scan_digits(p);
    return end == p ? std::string_view::npos : end;
  }

  // float: "-"? [0-9]+ ("." [0-9]+ exponent? / exponent)
  bool number_float() {
    return atomic(Rule::float_, [&](std::size_t p) {
      if (p < n_ && s_[p] == '-') ++p;
      const std::size_t int_end = scan_digits(p);
      if (int_end == p) return std::string_view::npos;
      if (int_end < n_ && s_[int_end] == '.') {
        const std::size_t frac_end = scan_digits(int_end + 1);
        if (frac_end > int_end + 1) {
          const std::size_t exp_end = scan_exponent(frac_end);
          return exp_end == std::string_view::npos ? frac_end : exp_end;
        }
      }
      return scan_exponent(int_end);
    });
  }

  // string (compound-atomic): a double quote, characters other than a double quote
  // or a backslash mixed with the six escapes, and a double quote. A backslash that
  // starts no escape ends the body, and the string then fails for want of its quote.
  bool string() {
    return atomic(Rule::string, [&](std::size_t p) {
      if (p >= n_ || s_[p] != '"') return std::string_view::npos;
      ++p;
      for (;;) {
        while (p < n_ && s_[p] != '"' && s_[p] != '\\') ++p;
        if (p >= n_) return std::string_view::npos;
        if (s_[p] == '"') return p + 1;
        // A backslash.
        if (p + 1 < n_) {
          const char e = s_[p + 1];
          if (e == '"' || e == '\\' || e == 'n' || e == 'r' || e == 't') {
            p += 2;
            continue;
          }
          if (e == 'u' && p + 6 <= n_ && is_hex(s_[p + 2]) && is_hex(s_[p + 3]) &&
              is_hex(s_[p + 4]) && is_hex(s_[p + 5])) {
            p += 6;
            continue;
          }
        }
        return std::string_view::npos;
      }
    });
  }
};

// "a", "a or b", "a, b or c".
std::string join_expected(RuleMask set) {
  std::vector<std::string_view> names;
  for (int r = 0; r < kRuleCount; ++r) {
    const Rule rule = static_cast<Rule>(r);
    if (set & rule_bit(rule)) names.push_back(rule_name(rule));
  }
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += (i + 1 == names.size()) ? " or " : ", ";
    out += names[i];
  }
  return out;
}

// Characters of a line shown around the marker at most, on each side.
constexpr std::size_t kLineWindow = 80;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The failing line with a marker under the column. A very long line is cut to a
// window around the column, the cuts shown by "…".
std::string marked_line(std::string_view text, std::size_t pos) {
  std::size_t line_start = 0;
  if (pos > 0) {
    const std::size_t nl = text.rfind('\n', pos - 1);
    if (nl != std::string_view::npos) line_start = nl + 1;
  }
  std::size_t line_end = text.find('\n', pos);
  if (line_end == std::string_view::npos) line_end = text.size();
  if (line_end > line_start && text[line_end - 1] == '\r') --line_end;
  if (pos > line_end) pos = line_end;

  // Start of the shown part: at most kLineWindow characters before the column.
  std::size_t from = pos;
  for (std::size_t chars = 0; from > line_start && chars < kLineWindow;) {
    --from;
    if (!is_continuation(text[from])) ++chars;
  }
  // End of the shown part: at most kLineWindow characters from the column on.
  std::size_t to = pos;
  for (std::size_t chars = 0; to < line_end && chars < kLineWindow; ++chars) {
    ++to;
    while (to < line_end && is_continuation(text[to])) ++to;
  }
  std::string line, marker;
  if (from > line_start) {
    line += "\u2026";
    marker += ' ';
  }
  line.append(text.substr(from, to - from));
  if (to < line_end) line += "\u2026";
  for (std::size_t i = from; i < pos; ++i) {
    if (is_continuation(text[i])) continue;
    marker += text[i] == '\t' ? '\t' : ' ';
  }
  marker += '^';
  return line + "\n" + marker;
}

}  // namespace

std::string line_column(std::string_view text, std::size_t pos) {
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < pos; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t i = line_start; i < pos; ++i) {
    if (!is_continuation(text[i])) ++column;
  }
  return fmt::format("line {}, column {}", line, column);
}

struct ItemMatcher::Impl {
  explicit Impl(std::string_view text) : matcher(text) {}
  Matcher<false> matcher;
};

ItemMatcher::ItemMatcher(std::string_view text)
    : text_(text), impl_(std::make_unique<Impl>(text)) {}

ItemMatcher::~ItemMatcher() = default;

std::size_t ItemMatcher::skip_whitespace(std::size_t pos) const { return skip_ws(text_, pos); }

std::size_t ItemMatcher::bom_length() const {
  return text_.substr(0, kBom.size()) == kBom ? kBom.size() : 0;
}

ItemMatcher::Outcome ItemMatcher::match(std::size_t pos) {
  Matcher<false>& m = impl_->matcher;
  m.tape.clear();
  m.pos = pos;
  switch (m.top_item()) {
    case Matcher<false>::Top::Item:
      return Outcome::Item;
    case Matcher<false>::Top::Comment:
      return Outcome::Comment;
    case Matcher<false>::Top::Failed:
      break;
  }
  return Outcome::Failed;
}

std::span<const Pair> ItemMatcher::tape() const { return impl_->matcher.tape.view(); }

std::size_t ItemMatcher::end() const { return impl_->matcher.pos; }

std::string failure_report(std::string_view text, std::size_t replay_from) {
  Matcher<true> m(text);
  // file: bom? top_item* EOI, with whitespace between them.
  m.pos = replay_from;
  if (replay_from == 0) m.bom();
  for (;;) {
    m.pos = skip_ws(text, m.pos);
    if (m.pos >= text.size()) break;
    m.tape.clear();
    if (m.top_item() == Matcher<true>::Top::Failed) break;
  }
  m.eoi();
  const std::size_t at = m.any_failure ? m.fail_pos : m.pos;
  return fmt::format("{}: expected {}\n{}", line_column(text, at), join_expected(m.fail_set),
                     marked_line(text, at));
}

}  // namespace vormid::io::gf
