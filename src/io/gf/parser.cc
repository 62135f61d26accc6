// The walker: reads the pairs of one matched item by rule name, as the format's
// tree shape fixes it, and skips children of rules it does not expect there. The
// "missing ..." errors cannot happen for pairs the grammar made; they are kept so
// that a walker bug shows as a parse error rather than as a wrong graph.
#include "io/gf/parser.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/util/interrupt.hpp"
#include "io/gf/literals.hpp"
#include "io/gf/type_expr.hpp"

namespace vormid::io::gf {
namespace {

[[noreturn]] void fail(std::string message) { throw GFError::parse_error(std::move(message)); }

// Top-level items matched and walked between two interrupt checks.
constexpr std::uint32_t kItemsPerInterruptCheck = 64;

// Up to this many properties a statement's are sorted in place by insertion; more go
// to the library's merge sort, whose buffer is not worth it for a few.
constexpr std::size_t kInsertionSortProps = 32;

// Turns one matched item's tape into header entries or statements. Each walk() clears the scratch
// vectors and decoded strings, so the views and spans handed to the sink point into this walker's
// storage or the text, and hold only until the next walk.
class ItemWalker {
 public:
  ItemWalker(std::string_view text, GfHeader& header, StatementSink& sink)
      : text_(text), header_(header), sink_(sink) {}

  // Dispatches on the item's own pair, which the matcher puts first (index 0), so each item method
  // looks for its parts among the children of pair 0.
  void walk(std::span<const Pair> tape) {
    tape_ = tape;
    lits_.clear();
    props_.clear();
    labels_.clear();
    decoded_.clear();
    const Pair& item = tape_[0];
    switch (item.rule) {
      case Rule::meta_block: return meta_block();
      case Rule::namespace_block: return namespace_block();
      case Rule::import_stmt: return import_stmt();
      case Rule::node_schema: return node_schema();
      case Rule::edge_schema: return edge_schema();
      case Rule::node_decl: return node_decl();
      case Rule::edge_decl: return edge_decl();
      // These rules carry nothing for the graph and are accepted and skipped.
      case Rule::EOI:
      case Rule::bom:
      case Rule::comment:
        return;
      default:
        fail(fmt::format("unexpected top-level rule: {}", rule_name(item.rule)));
    }
  }

 private:
  std::string_view text_;
  GfHeader& header_;
  StatementSink& sink_;
  std::span<const Pair> tape_;
  std::vector<Lit> lits_;
  std::vector<Prop> props_;
  std::vector<std::string_view> labels_;
  std::deque<std::string> decoded_;  // strings with escapes; a deque keeps views stable
  InterruptEvery interrupt_{kPartsPerInterruptCheck};

  std::string_view text_of(std::uint32_t i) const {
    return text_.substr(tape_[i].start, tape_[i].end - tape_[i].start);
  }
  Rule rule_of(std::uint32_t i) const { return tape_[i].rule; }

  // Calls fn(child index) for every child of pair i, in order.
  template <class F>
  void for_children(std::uint32_t i, F&& fn) const {
    // Steps between siblings along `next`: each child's next is the index of the following
    // sibling, and the parent's next ends the run.
    for (std::uint32_t c = i + 1; c < tape_[i].next; c = tape_[c].next) fn(c);
  }

  // The first child of pair i with rule r, or npos.
  static constexpr std::uint32_t kNone = 0xffffffffu;
  // Scans direct children only, never grandchildren.
  std::uint32_t first_child(std::uint32_t i, Rule r) const {
    for (std::uint32_t c = i + 1; c < tape_[i].next; c = tape_[c].next) {
      if (tape_[c].rule == r) return c;
    }
    return kNone;
  }
  std::uint32_t first_child(std::uint32_t i) const {
    // A first child, when there is one, sits directly after its parent on the tape.
    return i + 1 < tape_[i].next ? i + 1 : kNone;
  }

  // ---- values ----

  std::string_view string_value(std::uint32_t i) {
    // A plain string's value is a view into the text itself. Only strings with escapes are decoded
    // into decoded_, which keeps earlier strings in place as more are added.
    const std::string_view literal = text_of(i);
    if (string_is_plain(literal)) return literal.substr(1, literal.size() - 2);
    std::string& out = decoded_.emplace_back();
    decode_string(literal, out);
    return out;
  }

  // Appends the value of pair i (and its items) to the literals.
  void value(std::uint32_t i) {
    interrupt_.step();
    // Scalar cases fill lit and reach the single push_back at the end; list, object and value
    // return early after pushing their own Lits.
    Lit lit;
    switch (rule_of(i)) {
      case Rule::string:
        lit.kind = GFValue::Kind::String;
        lit.text = string_value(i);
        break;
      case Rule::datetime:
        lit.kind = GFValue::Kind::DateTime;
        lit.text = text_of(i);
        break;
      case Rule::date:
        lit.kind = GFValue::Kind::Date;
        lit.text = text_of(i);
        break;
      case Rule::float_:
        lit.kind = GFValue::Kind::Float;
        lit.float_value = read_float(text_of(i));
        break;
      case Rule::integer:
        lit.kind = GFValue::Kind::Int;
        lit.int_value = read_integer(text_of(i));
        break;
      case Rule::boolean:
        lit.kind = GFValue::Kind::Bool;
        lit.bool_value = text_of(i) == "true";
        break;
      case Rule::null:
        break;
      case Rule::list: {
        // The header goes in before the items and gets its size after them, counting itself and
        // every nested Lit. Indices are used because pushing may reallocate lits_. E.g. [1, [2,
        // 3]] gives five Lits: the outer header with size 5, then 1, the inner header with size 3,
        // then 2 and 3.
        const std::size_t at = lits_.size();
        lits_.push_back(Lit{.kind = GFValue::Kind::List});
        const std::uint32_t items = first_child(i, Rule::value_list);
        if (items != kNone) for_children(items, [&](std::uint32_t c) { value(c); });
        lits_[at].size = static_cast<std::uint32_t>(lits_.size() - at);
        return;
      }
      case Rule::object: {
        const std::size_t at = lits_.size();
        lits_.push_back(Lit{.kind = GFValue::Kind::Object});
        object_entries(i, [&](std::string_view key, std::uint32_t value_pair) {
          // The key is set on the entry's first Lit, which is the list or object header when the
          // value nests.
          const std::size_t entry = lits_.size();
          value(value_pair);
          lits_[entry].key = key;
        });
        lits_[at].size = static_cast<std::uint32_t>(lits_.size() - at);
        return;
      }
      // A `value` wrapper pair is unwrapped to its single literal child.
      case Rule::value: {
        const std::uint32_t c = first_child(i);
        if (c == kNone) fail("value missing literal");
        return value(c);
      }
      default:
        fail(fmt::format("unexpected value rule: {}", rule_name(rule_of(i))));
    }
    lits_.push_back(lit);
  }

  // Calls fn(key, value pair) for each pair of an object pair, in written order.
  template <class F>
  void object_entries(std::uint32_t object, F&& fn) {
    for_children(object, [&](std::uint32_t list) {
      if (rule_of(list) != Rule::pair_list) return;
      for_children(list, [&](std::uint32_t pair) {
        if (rule_of(pair) != Rule::pair) return;
        const std::uint32_t key = first_child(pair);
        if (key == kNone) fail("object pair missing key");
        // The value is the key's next sibling. If the key's next reaches the pair's own end, the
        // pair has no value.
        const std::uint32_t val = tape_[key].next < tape_[pair].next ? tape_[key].next : kNone;
        if (val == kNone) fail(fmt::format("object pair missing value for key {}", text_of(key)));
        fn(text_of(key), val);
      });
    });
  }

  // A value pair as a GFValue (for declarations, which are few).
  GFValue gf_value(std::uint32_t i) {
    // Builds the value at the end of lits_ and then truncates back, so lits_ is left as it was
    // found.
    const std::size_t at = lits_.size();
    value(i);
    GFValue out = to_gf_value(&lits_[at]);
    lits_.resize(at);
    return out;
  }

  // An object pair as an ordered map (a repeated key keeps its last value).
  GFValue::Object gf_object(std::uint32_t i) {
    GFValue::Object out;
    object_entries(i, [&](std::string_view key, std::uint32_t v) {
      out.insert_or_assign(std::string(key), gf_value(v));
    });
    return out;
  }

  // The properties of a statement: the `props` pair's object, sorted by key, the
  // last of a repeated key kept.
  void statement_props(std::uint32_t props_pair) {
    const std::uint32_t object = first_child(props_pair, Rule::object);
    if (object == kNone) fail("props missing object");
    props_.clear();
    object_entries(object, [&](std::string_view key, std::uint32_t v) {
      // An index rather than a pointer, since lits_ keeps growing while later entries are read.
      const std::uint32_t index = static_cast<std::uint32_t>(lits_.size());
      value(v);
      props_.push_back(Prop{key, index});
    });
    // Stable, so the last of a repeated key stays last. Most statements have a few
    // properties, sorted in place; a statement with many (a hostile file can give one
    // millions) must not cost the square of their number, and its sort stops on
    // Ctrl-C (a Prop is trivially copyable: the list left half sorted is dropped with
    // the walk).
    const auto by_key = [](const Prop& a, const Prop& b) { return a.key < b.key; };
    if (props_.size() > kInsertionSortProps) {
      std::stable_sort(props_.begin(), props_.end(), [&](const Prop& a, const Prop& b) {
        interrupt_.step();
        return by_key(a, b);
      });
    } else {
      // Insertion sort, stable because an element moves only past strictly greater keys.
      for (std::size_t k = 1; k < props_.size(); ++k) {
        const Prop p = props_[k];
        std::size_t j = k;
        for (; j > 0 && by_key(p, props_[j - 1]); --j) props_[j] = props_[j - 1];
        props_[j] = p;
      }
    }
    // Keeps only the last of each run of equal keys, which after the stable sort is the last one
    // written. E.g. keys b, a, b sort to a, b(1st), b(2nd); the first b is skipped, leaving a,
    // b(2nd).
    std::size_t kept = 0;
    for (std::size_t k = 0; k < props_.size(); ++k) {
      interrupt_.step();
      if (k + 1 < props_.size() && props_[k + 1].key == props_[k].key) continue;
      props_[kept++] = props_[k];
    }
    props_.resize(kept);
  }

  // ---- top-level items ----

  void meta_block() {
    const std::uint32_t object = first_child(0, Rule::object);
    if (object == kNone) fail("meta block missing object");
    // A key repeated in a later meta block overwrites the earlier value.
    for (auto& [key, v] : gf_object(object)) {
      interrupt_.step();
      header_.meta.insert_or_assign(key, std::move(v));
    }
  }

  void namespace_block() {
    const std::uint32_t object = first_child(0, Rule::object);
    if (object == kNone) fail("namespace block missing object");
    // Every value is checked before any is stored, so a non-string entry leaves the header's
    // namespaces unchanged.
    GFValue::Object entries = gf_object(object);
    for (const auto& [key, v] : entries) {
      interrupt_.step();
      if (v.kind() != GFValue::Kind::String) {
        fail(fmt::format("namespace value for {} must be string, got {}", key, v.debug()));
      }
    }
    for (auto& [key, v] : entries) {
      interrupt_.step();
      header_.schema.namespaces.insert_or_assign(key, v.as_text());
    }
  }

  void import_stmt() {
    const std::uint32_t s = first_child(0, Rule::string);
    if (s == kNone) fail("import missing string literal");
    // Stored as an owned string, because the view may point into decoded_, which the next walk
    // clears.
    header_.imports.emplace_back(string_value(s));
  }

  FieldDef field_def(std::uint32_t i) {
    std::optional<std::string> name;
    std::optional<GFType> type;
    std::optional<GFValue> default_value;
    bool unique = false, index = false;
    std::vector<std::string_view> seen;
    // Records each directive's name and fails on the second unique, index or default within one
    // field.
    auto directive = [&](std::uint32_t c, std::string_view what) {
      if (std::find(seen.begin(), seen.end(), what) != seen.end()) {
        fail(fmt::format("duplicate directive: {}", text_of(c)));
      }
      seen.push_back(what);
    };
    for_children(i, [&](std::uint32_t c) {
      switch (rule_of(c)) {
        case Rule::ident:
          name = std::string(text_of(c));
          break;
        case Rule::type_expr:
          // The type is re-read from the trimmed text of its pair by the type-expression parser,
          // not built from the pair's children.
          type = parse_type_expr_text(trim_white_space(text_of(c)));
          break;
        case Rule::unique_directive:
          directive(c, "unique");
          unique = true;
          break;
        case Rule::index_directive:
          directive(c, "index");
          index = true;
          break;
        case Rule::default_directive: {
          directive(c, "default");
          const std::uint32_t v = first_child(c);
          if (v == kNone) fail("default directive missing value");
          default_value = gf_value(v);
          break;
        }
        default:
          break;
      }
    });
    if (!name) fail("missing field name");
    if (!type) fail("missing field type");
    return FieldDef(std::move(*name), std::move(*type), std::move(default_value), unique, index);
  }

  void node_schema() {
    NodeSchema schema;
    bool named = false;
    for_children(0, [&](std::uint32_t c) {
      switch (rule_of(c)) {
        case Rule::label:
          schema.name = std::string(text_of(c));
          named = true;
          break;
        case Rule::extends_clause: {
          const std::uint32_t parent = first_child(c, Rule::label);
          if (parent == kNone) fail("extends clause missing label");
          schema.extends = std::string(text_of(parent));
          break;
        }
        case Rule::field_def:
          interrupt_.step();
          schema.fields.push_back(field_def(c));
          break;
        default:
          break;
      }
    });
    if (!named) fail("missing node schema label");
    // The name is copied out first because the schema is moved in the same call. A later schema
    // with the same name replaces the earlier one.
    std::string key = schema.name;
    header_.schema.node_schemas.insert_or_assign(std::move(key), std::move(schema));
  }

  void edge_schema() {
    EdgeSchema schema;
    bool named = false;
    for_children(0, [&](std::uint32_t c) {
      if (rule_of(c) == Rule::edge_type) {
        schema.name = std::string(text_of(c));
        named = true;
      } else if (rule_of(c) == Rule::field_def) {
        interrupt_.step();
        schema.fields.push_back(field_def(c));
      }
    });
    if (!named) fail("missing edge schema type");
    std::string key = schema.name;
    header_.schema.edge_schemas.insert_or_assign(std::move(key), std::move(schema));
  }

  void node_decl() {
    std::optional<std::string_view> id;
    for_children(0, [&](std::uint32_t c) {
      switch (rule_of(c)) {
        case Rule::node_id:
          id = text_of(c);
          break;
        case Rule::node_label_clause:
          // Cleared here as well as in walk(), so that only the last label clause's labels are
          // kept.
          labels_.clear();
          for_children(c, [&](std::uint32_t list) {
            if (rule_of(list) != Rule::label_list) return;
            for_children(list, [&](std::uint32_t l) {
              interrupt_.step();
              if (rule_of(l) == Rule::label) labels_.push_back(text_of(l));
            });
          });
          break;
        case Rule::props:
          // Cleared so that the property value indices count from this statement's own literals.
          lits_.clear();
          statement_props(c);
          break;
        default:
          break;
      }
    });
    if (!id) fail("missing node id");
    sink_.node(NodeStatement{*id, labels_, props_, lits_});
  }

  void edge_decl() {
    std::string_view ends[2];
    std::size_t end_count = 0;
    std::optional<std::string_view> type;
    std::optional<Direction> direction;
    for_children(0, [&](std::uint32_t c) {
      const Rule r = rule_of(c);
      if (r == Rule::node_ref) {
        // Every node ref is counted but only two are stored, so a wrong count is reported with its
        // number instead of writing past ends.
        if (end_count < 2) ends[end_count] = text_of(c);
        ++end_count;
      } else if (r == Rule::out_edge || r == Rule::in_edge || r == Rule::bi_edge ||
                 r == Rule::undirected_edge) {
        direction = r == Rule::out_edge  ? Direction::Out
                    : r == Rule::in_edge ? Direction::In
                    : r == Rule::bi_edge ? Direction::Both
                                         : Direction::None;
        const std::uint32_t t = first_child(c, Rule::edge_type);
        if (t == kNone) fail("edge body missing edge type");
        type = text_of(t);
      } else if (r == Rule::props) {
        lits_.clear();
        statement_props(c);
      }
    });
    if (end_count != 2) fail(fmt::format("edge declaration expected 2 node refs, got {}", end_count));
    if (!type) fail("missing edge type");
    if (!direction) fail("missing edge direction");
    const std::string_view a = ends[0], b = ends[1];
    // The arrow's tail becomes the source. In swaps the written ends so b is the source. Both
    // emits two statements, one each way, sharing the same props and lits. None keeps the written
    // order.
    switch (*direction) {
      case Direction::Out:
        sink_.edge(EdgeStatement{a, b, *type, Direction::Out, props_, lits_});
        break;
      case Direction::In:
        sink_.edge(EdgeStatement{b, a, *type, Direction::In, props_, lits_});
        break;
      case Direction::Both:
        sink_.edge(EdgeStatement{a, b, *type, Direction::Out, props_, lits_});
        sink_.edge(EdgeStatement{b, a, *type, Direction::In, props_, lits_});
        break;
      case Direction::None:
        sink_.edge(EdgeStatement{a, b, *type, Direction::None, props_, lits_});
        break;
    }
  }
};

// Collects statements as owned records.
class DocumentSink final : public StatementSink {
 public:
  explicit DocumentSink(ParsedGfDocument& doc) : doc_(doc) {}

  // Copies everything out of the views, which hold only for the duration of this call.
  void node(const NodeStatement& s) override {
    ParsedNodeDecl& n = doc_.nodes.emplace_back();
    n.id = std::string(s.id);
    for (std::string_view l : s.labels) n.labels.emplace_back(l);
    n.props = props(s.props, s.lits);
  }

  void edge(const EdgeStatement& s) override {
    doc_.edges.push_back(ParsedEdgeDecl{std::string(s.src), std::string(s.dst),
                                        std::string(s.edge_type), props(s.props, s.lits),
                                        s.direction});
  }

 private:
  static GFValue::Object props(std::span<const Prop> props, std::span<const Lit> lits) {
    GFValue::Object out;
    // Props arrive sorted with repeated keys already removed, so emplace never meets a duplicate.
    for (const Prop& p : props) out.emplace(std::string(p.key), to_gf_value(&lits[p.value]));
    return out;
  }
  ParsedGfDocument& doc_;
};

}  // namespace

// Applies a later header over this one. Same-named node and edge schemas, namespaces and meta keys
// from the later header replace earlier ones, and its imports are appended in order.
void GfHeader::merge_later(GfHeader&& later) {
  for (auto& [name, s] : later.schema.node_schemas) schema.node_schemas.insert_or_assign(name, std::move(s));
  for (auto& [name, s] : later.schema.edge_schemas) schema.edge_schemas.insert_or_assign(name, std::move(s));
  for (auto& [name, s] : later.schema.namespaces) schema.namespaces.insert_or_assign(name, std::move(s));
  for (auto& [key, v] : later.meta) meta.insert_or_assign(key, std::move(v));
  for (std::string& i : later.imports) imports.push_back(std::move(i));
}

GFValue to_gf_value(const Lit* lit) {
  switch (lit->kind) {
    case GFValue::Kind::Null: return GFValue::null();
    case GFValue::Kind::String: return GFValue::string(std::string(lit->text));
    case GFValue::Kind::Int: return GFValue::integer(lit->int_value);
    case GFValue::Kind::Float: return GFValue::floating(lit->float_value);
    case GFValue::Kind::Bool: return GFValue::boolean(lit->bool_value);
    case GFValue::Kind::Date: return GFValue::date(std::string(lit->text));
    case GFValue::Kind::DateTime: return GFValue::datetime(std::string(lit->text));
    case GFValue::Kind::List: {
      GFValue::List items;
      InterruptEvery interrupt(kPartsPerInterruptCheck);
      // Items are stepped over by their size, so nested Lits are skipped here and handled by the
      // recursive call.
      for (const Lit* c = lit + 1; c < lit + lit->size; c += c->size) {
        interrupt.step();
        items.push_back(to_gf_value(c));
      }
      return GFValue::list(std::move(items));
    }
    case GFValue::Kind::Object: {
      GFValue::Object entries;
      InterruptEvery interrupt(kPartsPerInterruptCheck);
      for (const Lit* c = lit + 1; c < lit + lit->size; c += c->size) {
        interrupt.step();
        // Each entry's key is stored on its own first Lit, and a repeated key keeps the last
        // value.
        entries.insert_or_assign(std::string(c->key), to_gf_value(c));
      }
      return GFValue::object(std::move(entries));
    }
  }
  return GFValue::null();
}

// Matches and walks items starting at begin. It stops at the end of the text, at a failed match,
// or at an item that would start at or past stop; an item that starts before stop is finished even
// if it runs past it. After a walker error, later items are still matched but no longer walked, so
// a grammar failure further on is still found.
WalkResult walk_text(std::string_view text, std::size_t begin, std::size_t stop,
                     bool at_file_start, GfHeader& header, StatementSink& sink) {
  ItemMatcher matcher(text);
  ItemWalker walker(text, header, sink);
  WalkResult result;
  std::size_t pos = begin;
  // A byte-order mark is skipped only at the very start of a file.
  if (at_file_start) pos += matcher.bom_length();
  pos = matcher.skip_whitespace(pos);
  result.first_item_start = pos;
  // Items are short: a clock read for each would show.
  InterruptEvery interrupt(kItemsPerInterruptCheck);
  for (;;) {
    interrupt.step();
    if (pos >= text.size()) {
      result.end = text.size();
      break;
    }
    if (pos >= stop) {
      result.end = pos;
      break;
    }
    const ItemMatcher::Outcome outcome = matcher.match(pos);
    if (outcome == ItemMatcher::Outcome::Failed) {
      result.failed = true;
      result.end = pos;
      break;
    }
    // failure_report resumes matching from here, and comments count as items for that purpose.
    result.last_item_start = pos;
    if (outcome == ItemMatcher::Outcome::Item && !result.walker_error) {
      try {
        walker.walk(matcher.tape());
      } catch (const GFError& e) {
        result.walker_error = e;
      }
    }
    // end() covers comments as well as items, so the whitespace after either is skipped before the
    // next round.
    pos = matcher.skip_whitespace(matcher.end());
  }
  return result;
}

ParsedGfDocument parse_gf(std::string_view text) {
  ParsedGfDocument doc;
  DocumentSink sink(doc);
  const WalkResult result = walk_text(text, 0, text.size(), true, doc.header, sink);
  // A grammar failure outranks any walker error. It is described by a second, slower matching run
  // that starts at the last item before the failure.
  if (result.failed) throw GFError::parse_error(failure_report(text, result.last_item_start));
  if (result.walker_error) throw *result.walker_error;
  return doc;
}

}  // namespace vormid::io::gf
