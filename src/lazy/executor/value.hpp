// The executor's dynamic cell value.
//
// `Value` is what one Arrow cell or one evaluated sub-expression becomes in the
// row-at-a-time evaluator: Null, String, Int, Float, Bool or List. Copies are deep.
// Its equality and ordering are the query language's (no numeric promotion under ==,
// promotion between Int and Float under ordering, NaN unordered), and its debug text
// is embedded in user-visible messages, so both are exact.
//
// Thread-safety: a Value is a plain value; distinct values may be used from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vormid {

enum class Ordering : std::int8_t { Less = -1, Equal = 0, Greater = 1 };

class Value {
 public:
  enum class Kind : std::uint8_t { Null = 0, String = 1, Int = 2, Float = 3, Bool = 4, List = 5 };
  using ListType = std::vector<Value>;

  Value() = default;  // Null
  static Value null() { return Value(); }
  static Value string(std::string s) { return Value(Payload(std::in_place_index<1>, std::move(s))); }
  static Value integer(std::int64_t i) { return Value(Payload(std::in_place_index<2>, i)); }
  static Value floating(double f) { return Value(Payload(std::in_place_index<3>, f)); }
  static Value boolean(bool b) { return Value(Payload(std::in_place_index<4>, b)); }
  static Value list(ListType items) { return Value(Payload(std::in_place_index<5>, std::move(items))); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_int() const { return kind() == Kind::Int; }
  bool is_float() const { return kind() == Kind::Float; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_list() const { return kind() == Kind::List; }

  // Payload access; the kind must match (checked only in debug builds by std::get).
  const std::string& as_string() const { return *std::get_if<1>(&v_); }
  std::string& as_string() { return *std::get_if<1>(&v_); }
  std::int64_t as_int() const { return *std::get_if<2>(&v_); }
  double as_float() const { return *std::get_if<3>(&v_); }
  bool as_bool() const { return *std::get_if<4>(&v_); }
  const ListType& as_list() const { return *std::get_if<5>(&v_); }
  ListType& as_list() { return *std::get_if<5>(&v_); }

  // `Null`, `String("a\"b")`, `Int(-3)`, `Float(1.0)`, `Bool(false)`,
  // `List([Int(1), Null])`.
  std::string debug() const;
  void append_debug(std::string& out) const;

  // Same variant and equal payload; floats under IEEE ==, lists element-wise.
  friend bool operator==(const Value& a, const Value& b);

  // Texts bytewise, Int/Float numerically across the two kinds, false < true; no
  // ordering for Null, List, NaN or mixed kinds.
  static std::optional<Ordering> partial_cmp(const Value& a, const Value& b);

 private:
  using Payload = std::variant<std::monostate, std::string, std::int64_t, double, bool, ListType>;
  explicit Value(Payload p) : v_(std::move(p)) {}
  Payload v_;
};

}  // namespace vormid
