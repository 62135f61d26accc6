/*
 * Turns a Value into debug text, and defines its equality and partial ordering. append_debug
 * writes the text and recurses into list items, and debug wraps it in a fresh string. operator==
 * first requires the same kind and then compares payloads, element by element for lists.
 * partial_cmp orders texts, booleans and numbers, converting an Int to double when it meets a
 * Float, and gives no ordering for NaN, Null, List or any other mix of kinds.
 */
#include "lazy/executor/value.hpp"

#include <fmt/format.h>

#include "core/text/debug.hpp"
#include "core/text/float_text.hpp"

namespace vormid {

// Each list item is written through a recursive call, so nested lists nest their brackets. Items
// are separated by ", ", and strings are quoted by text::append_quoted.
void Value::append_debug(std::string& out) const {
  switch (kind()) {
    case Kind::Null:
      out += "Null";
      return;
    case Kind::String:
      out += "String(";
      text::append_quoted(out, as_string());
      out += ')';
      return;
    case Kind::Int:
      fmt::format_to(std::back_inserter(out), "Int({})", as_int());
      return;
    case Kind::Float:
      out += "Float(";
      out += text::float_debug(as_float());
      out += ')';
      return;
    case Kind::Bool:
      out += as_bool() ? "Bool(true)" : "Bool(false)";
      return;
    case Kind::List: {
      out += "List([";
      bool first = true;
      for (const Value& item : as_list()) {
        if (!first) out += ", ";
        first = false;
        item.append_debug(out);
      }
      out += "])";
      return;
    }
  }
}

std::string Value::debug() const {
  std::string out;
  append_debug(out);
  return out;
}

// Kinds are compared before payloads, so Int(1) == Float(1.0) is false. Floats use IEEE ==, so NaN
// is unequal to itself and 0.0 equals -0.0.
bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Null: return true;
    case Value::Kind::String: return a.as_string() == b.as_string();
    case Value::Kind::Int: return a.as_int() == b.as_int();
    case Value::Kind::Float: return a.as_float() == b.as_float();
    case Value::Kind::Bool: return a.as_bool() == b.as_bool();
    case Value::Kind::List: {
      const auto& x = a.as_list();
      const auto& y = b.as_list();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!(x[i] == y[i])) return false;
      }
      return true;
    }
  }
  // Reached only when kind() is none of the enumerators, because every case of the switch returns.
  return false;
}

namespace {

template <class T>
Ordering three_way(const T& a, const T& b) {
  if (a < b) return Ordering::Less;
  if (b < a) return Ordering::Greater;
  return Ordering::Equal;
}

std::optional<Ordering> float_cmp(double a, double b) {
  // a != a holds only for NaN.
  if (a != a || b != b) return std::nullopt;  // NaN orders against nothing
  return three_way(a, b);
}

}  // namespace

// An Int meeting a Float is converted to double, which can round. For example, 2^53 + 1 becomes
// 9007199254740992.0, so Int(9007199254740993) compares Equal to Float(9007199254740992.0).
std::optional<Ordering> Value::partial_cmp(const Value& a, const Value& b) {
  using K = Value::Kind;
  switch (a.kind()) {
    case K::String:
      if (b.kind() == K::String) {
        int c = a.as_string().compare(b.as_string());  // bytewise (char_traits<char>)
        return c < 0 ? Ordering::Less : c > 0 ? Ordering::Greater : Ordering::Equal;
      }
      return std::nullopt;
    case K::Int:
      if (b.kind() == K::Int) return three_way(a.as_int(), b.as_int());
      if (b.kind() == K::Float) return float_cmp(static_cast<double>(a.as_int()), b.as_float());
      return std::nullopt;
    case K::Float:
      if (b.kind() == K::Float) return float_cmp(a.as_float(), b.as_float());
      if (b.kind() == K::Int) return float_cmp(a.as_float(), static_cast<double>(b.as_int()));
      return std::nullopt;
    case K::Bool:
      // three_way on bool gives false < true.
      if (b.kind() == K::Bool) return three_way(a.as_bool(), b.as_bool());
      return std::nullopt;
    case K::Null:
    case K::List:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vormid
