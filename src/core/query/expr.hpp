// The value types of the query language: literals, expressions, aggregations and
// edge-type selectors.
//
// All of them are immutable values. Child trees sit in `Box`es, so copying a value of
// any depth is cheap and never shares anything a caller could change; the optimizer
// builds new trees instead of editing old ones. Every operation in this header and in
// expr_walk.hpp walks trees with explicit work lists, so a tree may be as deep as
// memory allows: building, copying, destroying and printing never run out of stack.
//
// Debug text (`debug()`) is the structural form that Python reprs, plan text and cache
// fingerprints embed; it is part of the observable behaviour and must stay stable:
//   BinaryOp { left: Col { name: "age" }, op: Gt, right: Literal { value: Int(30) } }
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/query/box.hpp"

namespace arrow {
class DataType;
}

namespace vormid {

// Operators (one byte each); the debug text of each is its bare name.
enum class BinaryOp : std::uint8_t { Eq, NotEq, Gt, GtEq, Lt, LtEq, Add, Sub, Mul, Div };
enum class UnaryOp : std::uint8_t { Neg };
enum class StringOp : std::uint8_t { Contains, StartsWith, EndsWith };

std::string_view binary_op_name(BinaryOp op);
std::string_view unary_op_name(UnaryOp op);
std::string_view string_op_name(StringOp op);

// A literal value. Alternatives in declaration order (the index is the variant number).
struct ScalarValue {
  struct Null {};
  struct String {
    std::string value;
  };
  struct Int {
    std::int64_t value;
  };
  struct Float {
    double value;
  };
  struct Bool {
    bool value;
  };
  struct List {
    Box<std::vector<ScalarValue>> items;
    const std::vector<ScalarValue>& values() const { return *items; }
  };
  using Node = std::variant<Null, String, Int, Float, Bool, List>;

  Node node;

  template <AlternativeOf<Node> Alt>
  ScalarValue(Alt&& alt) : node(std::forward<Alt>(alt)) {}  // NOLINT

  static ScalarValue null() { return Null{}; }
  static ScalarValue string(std::string s) { return String{std::move(s)}; }
  static ScalarValue integer(std::int64_t v) { return Int{v}; }
  static ScalarValue floating(double v) { return Float{v}; }
  static ScalarValue boolean(bool v) { return Bool{v}; }
  static ScalarValue list(std::vector<ScalarValue> items) { return List{std::move(items)}; }

  // `Null`, `Int(5)`, `Float(2.5)`, `String("x")`, `Bool(true)`, `List([Int(1), Null])`.
  std::string debug() const;
};

// An expression tree. Alternatives in declaration order.
struct Expr {
  struct Col {
    std::string name;
  };
  struct Literal {
    ScalarValue value;
  };
  struct BinaryOp {
    Box<Expr> left;
    ::vormid::BinaryOp op;
    Box<Expr> right;
  };
  struct UnaryOp {
    ::vormid::UnaryOp op;
    Box<Expr> expr;
  };
  struct ListContains {
    Box<Expr> expr;
    Box<Expr> item;
  };
  struct Cast {
    Box<Expr> expr;
    std::shared_ptr<arrow::DataType> dtype;  // never null; immutable, so shared
  };
  struct And {
    Box<Expr> left;
    Box<Expr> right;
  };
  struct Or {
    Box<Expr> left;
    Box<Expr> right;
  };
  struct Not {
    Box<Expr> expr;
  };
  // alias.field of a node or edge bound by a pattern.
  struct PatternCol {
    std::string alias;
    std::string field;
  };
  struct StringOp {
    ::vormid::StringOp op;
    Box<Expr> expr;
    Box<Expr> pattern;
  };
  using Node = std::variant<Col, Literal, BinaryOp, UnaryOp, ListContains, Cast, And, Or, Not,
                            PatternCol, StringOp>;

  Node node;

  template <AlternativeOf<Node> Alt>
  Expr(Alt&& alt) : node(std::forward<Alt>(alt)) {}  // NOLINT

  // A copy that prints the same and shares nothing a caller can change.
  Expr clone() const { return *this; }

  std::string debug() const;
};

// Builders, one per variant.
Expr col(std::string name);
Expr lit(ScalarValue value);
Expr binary(Expr left, BinaryOp op, Expr right);
Expr unary(UnaryOp op, Expr expr);
Expr list_contains(Expr list, Expr item);
Expr cast(Expr expr, std::shared_ptr<arrow::DataType> dtype);
// Expr::And with `left` as the left operand (the order that filter merging relies on).
Expr and_expr(Expr left, Expr right);
Expr or_expr(Expr left, Expr right);
Expr not_expr(Expr expr);
Expr pattern_col(std::string alias, std::string field);
Expr string_op(StringOp op, Expr expr, Expr pattern);

// An aggregation over the neighbours of a node. Alternatives in declaration order.
struct AggExpr {
  struct Count {};
  struct Sum {
    Expr expr;
  };
  struct Mean {
    Expr expr;
  };
  struct List {
    Expr expr;
  };
  struct First {
    Expr expr;
  };
  struct Last {
    Expr expr;
  };
  struct Alias {
    Box<AggExpr> expr;
    std::string name;
  };
  using Node = std::variant<Count, Sum, Mean, List, First, Last, Alias>;

  Node node;

  template <AlternativeOf<Node> Alt>
  AggExpr(Alt&& alt) : node(std::forward<Alt>(alt)) {}  // NOLINT

  static AggExpr count() { return Count{}; }
  static AggExpr sum(Expr e) { return Sum{std::move(e)}; }
  static AggExpr mean(Expr e) { return Mean{std::move(e)}; }
  static AggExpr list(Expr e) { return List{std::move(e)}; }
  static AggExpr first(Expr e) { return First{std::move(e)}; }
  static AggExpr last(Expr e) { return Last{std::move(e)}; }
  static AggExpr alias(AggExpr inner, std::string name) {
    return Alias{std::move(inner), std::move(name)};
  }

  AggExpr clone() const { return *this; }

  // The aggregation under any number of `Alias` layers (never an Alias itself).
  const AggExpr& unaliased() const;
  // The expression that the unaliased aggregation reads; nullptr for `Count`.
  const Expr* input_expr() const;

  // `Count`, `Sum { expr: ... }`, `Alias { expr: Count, name: "n" }`.
  std::string debug() const;
};

// A selector of edges by their `_type`.
struct EdgeTypeSpec {
  struct Single {
    std::string name;
  };
  struct Multiple {
    std::vector<std::string> names;
  };
  struct Any {};
  using Node = std::variant<Single, Multiple, Any>;

  Node node;

  template <AlternativeOf<Node> Alt>
  EdgeTypeSpec(Alt&& alt) : node(std::forward<Alt>(alt)) {}  // NOLINT

  static EdgeTypeSpec single(std::string name) { return Single{std::move(name)}; }
  static EdgeTypeSpec multiple(std::vector<std::string> names) {
    return Multiple{std::move(names)};
  }
  static EdgeTypeSpec any() { return Any{}; }

  // Whether an edge of type `type` is selected: byte-wise equality with the one name
  // or with one of the names (an empty `Multiple` selects nothing); `Any` selects all.
  bool matches(std::string_view type) const;

  // `Single("KNOWS")`, `Multiple(["A", "B"])`, `Any`.
  std::string debug() const;
};

// Appending forms of the debug texts, for callers that compose longer texts.
void append_debug(std::string& out, const ScalarValue& value);
void append_debug(std::string& out, const Expr& expr);
void append_debug(std::string& out, const AggExpr& agg);

// `None`, or `Some(...)` with the expression's debug text.
std::string debug_option_expr(const std::optional<Expr>& expr);

}  // namespace vormid
