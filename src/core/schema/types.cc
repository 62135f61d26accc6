/*
 * Implements the schema's type and value model. A GFType is a chain of kinds stored innermost
 * first: chain_[0] is the scalar and every List or Optional wrapping it is appended, so list and
 * optional push one kind and inner drops the last. validate and to_arrow_dtype read that chain
 * from the scalar outward, debug from the outside in. GFValue's accessors check the kind before
 * reading the variant payload, and GFValue::debug and gf_value_matches_type walk nested lists and
 * objects with explicit stacks instead of recursion, so nesting depth costs no call stack.
 */
#include "core/schema/types.hpp"

#include <arrow/type.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/text/debug.hpp"
#include "core/text/float_text.hpp"

namespace vormid {

std::string_view gf_type_kind_name(GFType::Kind kind) {
  switch (kind) {
    case GFType::Kind::String: return "String";
    case GFType::Kind::Int: return "Int";
    case GFType::Kind::Float: return "Float";
    case GFType::Kind::Bool: return "Bool";
    case GFType::Kind::Date: return "Date";
    case GFType::Kind::DateTime: return "DateTime";
    case GFType::Kind::Duration: return "Duration";
    case GFType::Kind::Any: return "Any";
    case GFType::Kind::List: return "List";
    case GFType::Kind::Optional: return "Optional";
  }
  // Reached only when kind holds a value outside the enumerators, since every named kind returns
  // inside the switch.
  internal_error("GFType kind out of range");
}

std::string_view gf_value_kind_name(GFValue::Kind kind) {
  switch (kind) {
    case GFValue::Kind::Null: return "Null";
    case GFValue::Kind::String: return "String";
    case GFValue::Kind::Int: return "Int";
    case GFValue::Kind::Float: return "Float";
    case GFValue::Kind::Bool: return "Bool";
    case GFValue::Kind::Date: return "Date";
    case GFValue::Kind::DateTime: return "DateTime";
    case GFValue::Kind::List: return "List";
    case GFValue::Kind::Object: return "Object";
  }
  internal_error("GFValue kind out of range");
}

namespace {

bool is_wrapper(GFType::Kind k) { return k == GFType::Kind::List || k == GFType::Kind::Optional; }

}  // namespace

// ---- GFType ----------------------------------------------------------------

GFType::GFType(Kind scalar_kind) : chain_{scalar_kind} {
  // Only scalar kinds may start a chain; a wrapper needs an inner type and is built with list or
  // optional.
  if (is_wrapper(scalar_kind)) internal_error("GFType::scalar needs a payload-free variant");
}

GFType GFType::list(GFType element) {
  element.chain_.push_back(Kind::List);
  return element;
}

GFType GFType::optional(GFType inner) {
  inner.chain_.push_back(Kind::Optional);
  return inner;
}

// Copies all but the last kind: Optional(List(Int)), held as [Int, List, Optional], gives [Int,
// List], that is List(Int).
GFType GFType::inner() const {
  if (!is_wrapper(kind())) internal_error("GFType::inner on a type without payload");
  GFType t;
  t.chain_.assign(chain_.begin(), chain_.end() - 1);
  return t;
}

void GFType::validate() const {
  // Innermost offence first: walk outward from the scalar.
  for (std::size_t i = 1; i < chain_.size(); ++i) {
    // Only an Optional directly wrapped by another kind offends: [Int, Optional, List] is
    // List(Optional(Int)) and throws at i = 2, while [Int, List, Optional], Optional(List(Int)),
    // passes.
    if (chain_[i - 1] != Kind::Optional) continue;
    if (chain_[i] == Kind::List) {
      throw GFError::schema_mismatch("List(Optional(T)) is not supported");
    }
    if (chain_[i] == Kind::Optional) {
      throw GFError::schema_mismatch("Optional(Optional(T)) is not supported");
    }
  }
}

std::shared_ptr<arrow::DataType> GFType::to_arrow_dtype() const {
  // Validates first, so an unsupported nesting throws SchemaMismatch instead of yielding an Arrow
  // type.
  validate();
  std::shared_ptr<arrow::DataType> t;
  switch (chain_.front()) {
    case Kind::String:
    case Kind::Any: t = arrow::utf8(); break;
    case Kind::Int: t = arrow::int64(); break;
    case Kind::Float: t = arrow::float64(); break;
    case Kind::Bool: t = arrow::boolean(); break;
    case Kind::Date: t = arrow::date32(); break;
    case Kind::DateTime: t = arrow::timestamp(arrow::TimeUnit::MICRO); break;
    case Kind::Duration: t = arrow::duration(arrow::TimeUnit::MICRO); break;
    case Kind::List:
    case Kind::Optional: internal_error("GFType chain must start at a scalar");
  }
  // Optional contributes nothing: nullability is not part of an Arrow type.
  for (std::size_t i = 1; i < chain_.size(); ++i) {
    // Each List wraps the type built so far in a nullable item field: [Int, List, List] gives
    // list<list<int64>>.
    if (chain_[i] == Kind::List) t = arrow::list(arrow::field("item", std::move(t), true));
  }
  return t;
}

std::string GFType::debug() const {
  std::string out;
  // Writes outermost first, opening a parenthesis after every kind but the scalar, then closes
  // them all: [Int, List, Optional] gives Optional(List(Int)).
  for (std::size_t i = chain_.size(); i-- > 0;) {
    out += gf_type_kind_name(chain_[i]);
    if (i > 0) out += '(';
  }
  out.append(chain_.size() - 1, ')');
  return out;
}

// ---- GFValue ---------------------------------------------------------------

const std::string& GFValue::as_text() const {
  // Date and DateTime values keep their text in the same string payload as String, so all three
  // share this accessor.
  if (kind_ != Kind::String && kind_ != Kind::Date && kind_ != Kind::DateTime) {
    internal_error("GFValue::as_text on a value without text");
  }
  return std::get<std::string>(payload_);
}

std::int64_t GFValue::as_int() const {
  if (kind_ != Kind::Int) internal_error("GFValue::as_int on a non-Int value");
  return std::get<std::int64_t>(payload_);
}

double GFValue::as_float() const {
  if (kind_ != Kind::Float) internal_error("GFValue::as_float on a non-Float value");
  return std::get<double>(payload_);
}

bool GFValue::as_bool() const {
  if (kind_ != Kind::Bool) internal_error("GFValue::as_bool on a non-Bool value");
  return std::get<bool>(payload_);
}

const GFValue::List& GFValue::as_list() const {
  if (kind_ != Kind::List) internal_error("GFValue::as_list on a non-List value");
  return std::get<List>(payload_);
}

const GFValue::Object& GFValue::as_object() const {
  if (kind_ != Kind::Object) internal_error("GFValue::as_object on a non-Object value");
  return std::get<Object>(payload_);
}

std::string GFValue::debug() const {
  // One frame per open List or Object; scalars are written as they are met.
  struct Frame {
    const GFValue* value;
    std::size_t next = 0;                // List: index of the next element
    Object::const_iterator entry{};      // Object: the next entry
  };
  std::vector<Frame> stack;
  std::string out;

  // Scalars are written whole; a List or Object writes only its opening and pushes a frame, whose
  // children the loop below writes one per turn.
  auto write = [&](const GFValue& v) {
    switch (v.kind_) {
      case Kind::Null: out += "Null"; return;
      case Kind::String:
      case Kind::Date:
      case Kind::DateTime:
        out += gf_value_kind_name(v.kind_);
        out += '(';
        text::append_quoted(out, v.as_text());
        out += ')';
        return;
      case Kind::Int: fmt::format_to(std::back_inserter(out), "Int({})", v.as_int()); return;
      case Kind::Float: out += text::debug_tuple("Float", text::float_debug(v.as_float())); return;
      case Kind::Bool: out += v.as_bool() ? "Bool(true)" : "Bool(false)"; return;
      case Kind::List:
        out += "List([";
        stack.push_back(Frame{&v});
        return;
      case Kind::Object:
        out += "Object({";
        stack.push_back(Frame{&v, 0, v.as_object().begin()});
        return;
    }
    internal_error("GFValue kind out of range");
  };

  // A scalar at the top pushes nothing, so the loop does not run. For List([Int(1), Null]) the
  // loop writes Int(1), then ", Null", then closes with "])".
  write(*this);
  while (!stack.empty()) {
    // `write` may push and so move the frames: take what is needed first.
    Frame& f = stack.back();
    const GFValue* child = nullptr;
    if (f.value->kind_ == Kind::List) {
      const List& items = f.value->as_list();
      if (f.next == items.size()) {
        out += "])";
        stack.pop_back();
        continue;
      }
      if (f.next > 0) out += ", ";
      // The index advances before write runs; child points into the value being printed, not into
      // the stack, so it stays valid after write pushes.
      child = &items[f.next++];
    } else {
      const Object& entries = f.value->as_object();
      if (f.entry == entries.end()) {
        out += "})";
        stack.pop_back();
        continue;
      }
      if (f.entry != entries.begin()) out += ", ";
      text::append_quoted(out, f.entry->first);
      out += ": ";
      child = &f.entry->second;
      ++f.entry;
    }
    write(*child);
  }
  return out;
}

// ---- matching --------------------------------------------------------------

bool gf_value_matches_type(const GFValue& value, const GFType& type) {
  using TK = GFType::Kind;
  using VK = GFValue::Kind;
  const std::vector<TK>& chain = type.chain_;

  // Pending (value, position in the type chain) pairs; list elements add more.
  std::vector<std::pair<const GFValue*, std::size_t>> pending{{&value, chain.size() - 1}};
  // Each pending pair is a value and the index in the type chain it must match; the first mismatch
  // ends the search with false.
  while (!pending.empty()) {
    auto [v, pos] = pending.back();
    pending.pop_back();
    // A null matches only where the current position is Optional: Null fits Optional(Int) but not
    // Int.
    if (v->kind() == VK::Null) {
      if (chain[pos] != TK::Optional) return false;
      continue;
    }
    while (chain[pos] == TK::Optional) --pos;  // stops at the scalar, chain[0]
    const TK peeled = chain[pos];
    bool ok = false;
    // Any accepts every non-null scalar kind and Object; a List value needs a List type, so it
    // fails against Any.
    switch (v->kind()) {
      case VK::String: ok = peeled == TK::String || peeled == TK::Any; break;
      case VK::Int: ok = peeled == TK::Int || peeled == TK::Any; break;
      case VK::Float: ok = peeled == TK::Float || peeled == TK::Any; break;
      case VK::Bool: ok = peeled == TK::Bool || peeled == TK::Any; break;
      case VK::Date: ok = peeled == TK::Date || peeled == TK::Any; break;
      case VK::DateTime: ok = peeled == TK::DateTime || peeled == TK::Any; break;
      case VK::Object: ok = peeled == TK::Any; break;
      case VK::List:
        ok = peeled == TK::List;
        if (ok) {
          // Null elements pass whatever the element type says.
          for (const GFValue& item : v->as_list()) {
            // Elements are checked one position inward: for Optional(List(Int)) the Optional peels
            // to List at position 1, so each element is checked at position 0, Int.
            if (!item.is_null()) pending.emplace_back(&item, pos - 1);
          }
        }
        break;
      case VK::Null: break;  // handled above
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace vormid
