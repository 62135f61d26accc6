// Declared field types and dynamically typed values of a graph schema.
//
// `GFType` is the declared type of a schema field; `GFValue` is a value written in a
// graph text file (a field default, a property). Both own their contents and copy
// deeply. Neither is thread-bound: a const value may be read from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace arrow {
class DataType;
}

namespace vormid {

class GFValue;

// A declared field type: a scalar, or `List`/`Optional` around another type.
//
// A type is a chain of wrappers ending in one scalar (List(Optional(Int)) is
// List -> Optional -> Int), so it is held as that chain, innermost first (wrapping a
// type is one push). Every operation walks the chain in a loop: a type nested ten
// thousand levels deep costs memory, never stack.
class GFType {
 public:
  enum class Kind : std::uint8_t {
    String = 0,
    Int = 1,
    Float = 2,
    Bool = 3,
    Date = 4,
    DateTime = 5,
    Duration = 6,
    Any = 7,
    List = 8,
    Optional = 9,
  };

  static GFType string() { return GFType(Kind::String); }
  static GFType integer() { return GFType(Kind::Int); }
  static GFType floating() { return GFType(Kind::Float); }
  static GFType boolean() { return GFType(Kind::Bool); }
  static GFType date() { return GFType(Kind::Date); }
  static GFType datetime() { return GFType(Kind::DateTime); }
  static GFType duration() { return GFType(Kind::Duration); }
  static GFType any() { return GFType(Kind::Any); }
  static GFType list(GFType element);
  static GFType optional(GFType inner);
  // A payload-free variant; List and Optional are refused (internal error).
  static GFType scalar(Kind kind) { return GFType(kind); }

  Kind kind() const { return chain_.back(); }
  bool is_optional() const { return kind() == Kind::Optional; }
  // The payload of List (element type) or Optional (inner type); internal error otherwise.
  GFType inner() const;
  // Number of List/Optional wrappers around the innermost scalar.
  std::size_t depth() const { return chain_.size() - 1; }

  // Throws SchemaMismatch for the innermost Optional directly inside a List
  // ("List(Optional(T)) is not supported") or inside an Optional
  // ("Optional(Optional(T)) is not supported"); the T is literal.
  void validate() const;

  // The Arrow type of a column of this field (validates first, throwing its error):
  // String/Any Utf8, Int Int64, Float Float64, Bool Boolean, Date Date32, DateTime
  // Timestamp(us), Duration Duration(us), List a list with a nullable "item" field,
  // Optional its inner type's.
  std::shared_ptr<arrow::DataType> to_arrow_dtype() const;

  // "Int", "List(Optional(String))".
  std::string debug() const;

  // Structural: the same variant at every level.
  bool operator==(const GFType&) const = default;

 private:
  explicit GFType(Kind scalar_kind);
  GFType() = default;

  friend bool gf_value_matches_type(const GFValue& value, const GFType& type);

  std::vector<Kind> chain_;  // chain_[0] is the scalar, chain_.back() the outermost
};

std::string_view gf_type_kind_name(GFType::Kind kind);

// A dynamically typed value. `Date` and `DateTime` keep the literal text as written.
//
// Debug text and type matching walk nested lists and objects with explicit stacks.
// Copying, comparing and destroying follow the nesting like any standard container;
// whoever builds values from input (the graph text parser) bounds their depth.
class GFValue {
 public:
  enum class Kind : std::uint8_t {
    Null = 0,
    String = 1,
    Int = 2,
    Float = 3,
    Bool = 4,
    Date = 5,
    DateTime = 6,
    List = 7,
    Object = 8,
  };
  using List = std::vector<GFValue>;
  // Keys in byte order.
  using Object = std::map<std::string, GFValue, std::less<>>;

  GFValue() = default;  // Null

  static GFValue null() { return GFValue(); }
  static GFValue string(std::string s) { return GFValue(Kind::String, std::move(s)); }
  static GFValue integer(std::int64_t v) { return GFValue(Kind::Int, v); }
  static GFValue floating(double v) { return GFValue(Kind::Float, v); }
  static GFValue boolean(bool v) { return GFValue(Kind::Bool, v); }
  static GFValue date(std::string s) { return GFValue(Kind::Date, std::move(s)); }
  static GFValue datetime(std::string s) { return GFValue(Kind::DateTime, std::move(s)); }
  static GFValue list(List items) { return GFValue(Kind::List, std::move(items)); }
  static GFValue object(Object entries) { return GFValue(Kind::Object, std::move(entries)); }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }

  // Typed access; asking for the wrong variant is an internal error.
  const std::string& as_text() const;  // String, Date, DateTime
  std::int64_t as_int() const;
  double as_float() const;
  bool as_bool() const;
  const List& as_list() const;
  const Object& as_object() const;

  // "Null", "Int(-5)", "Float(2.0)", "String(\"x\")", "List([Int(1), Null])",
  // "Object({\"a\": Int(1)})". Nested values are written with an explicit stack.
  std::string debug() const;

  // Structural; Float compares as a double (NaN is unequal to itself).
  bool operator==(const GFValue&) const = default;

 private:
  using Payload = std::variant<std::monostate, std::string, std::int64_t, double, bool, List,
                               Object>;
  template <class T>
  GFValue(Kind kind, T&& payload) : kind_(kind), payload_(std::forward<T>(payload)) {}

  Kind kind_ = Kind::Null;
  Payload payload_;
};

std::string_view gf_value_kind_name(GFValue::Kind kind);

// Whether `value` may stand in a field of `type`. With the type peeled of its Optional
// wrappers: Null matches only an Optional type; String, Int, Float, Bool, Date and
// DateTime match their own kind or Any (Int never matches Float); a List matches a List
// type when each non-Null element matches the element type (never Any); an Object
// matches only Any. Nothing but Null (against an Optional) matches Duration.
bool gf_value_matches_type(const GFValue& value, const GFType& type);

}  // namespace vormid
