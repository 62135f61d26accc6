/*
 * Implements the operator names, the expression builders, alias unwrapping, edge-type matching and
 * the debug texts of the query value types. Debug text for literals, expressions and aggregations
 * always goes through `append_debug`, which hands the value to a fresh `DebugPrinter` writing into
 * the caller's string, so `debug()` and the appending forms give the same text. `EdgeTypeSpec`
 * holds no nested trees and builds its text directly from the text helpers.
 */
#include "core/query/expr.hpp"

#include <string>
#include <variant>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/query/debug_printer.hpp"
#include "core/text/debug.hpp"

namespace vormid {

// The switch covers every enumerator; the call after it is reached only when `op` holds an integer
// outside them.
std::string_view binary_op_name(BinaryOp op) {
  switch (op) {
    case BinaryOp::Eq: return "Eq";
    case BinaryOp::NotEq: return "NotEq";
    case BinaryOp::Gt: return "Gt";
    case BinaryOp::GtEq: return "GtEq";
    case BinaryOp::Lt: return "Lt";
    case BinaryOp::LtEq: return "LtEq";
    case BinaryOp::Add: return "Add";
    case BinaryOp::Sub: return "Sub";
    case BinaryOp::Mul: return "Mul";
    case BinaryOp::Div: return "Div";
  }
  internal_error("BinaryOp out of range");
}

std::string_view unary_op_name(UnaryOp op) {
  switch (op) {
    case UnaryOp::Neg: return "Neg";
  }
  internal_error("UnaryOp out of range");
}

std::string_view string_op_name(StringOp op) {
  switch (op) {
    case StringOp::Contains: return "Contains";
    case StringOp::StartsWith: return "StartsWith";
    case StringOp::EndsWith: return "EndsWith";
  }
  internal_error("StringOp out of range");
}

Expr col(std::string name) { return Expr::Col{std::move(name)}; }
Expr lit(ScalarValue value) { return Expr::Literal{std::move(value)}; }
Expr binary(Expr left, BinaryOp op, Expr right) {
  return Expr::BinaryOp{std::move(left), op, std::move(right)};
}
Expr unary(UnaryOp op, Expr expr) { return Expr::UnaryOp{op, std::move(expr)}; }
Expr list_contains(Expr list, Expr item) {
  return Expr::ListContains{std::move(list), std::move(item)};
}
Expr cast(Expr expr, std::shared_ptr<arrow::DataType> dtype) {
  // Enforces at build time the rule on `Expr::Cast::dtype` that the target type is never null.
  if (!dtype) internal_error("Cast without a target type");
  return Expr::Cast{std::move(expr), std::move(dtype)};
}
Expr and_expr(Expr left, Expr right) { return Expr::And{std::move(left), std::move(right)}; }
Expr or_expr(Expr left, Expr right) { return Expr::Or{std::move(left), std::move(right)}; }
Expr not_expr(Expr expr) { return Expr::Not{std::move(expr)}; }
Expr pattern_col(std::string alias, std::string field) {
  return Expr::PatternCol{std::move(alias), std::move(field)};
}
Expr string_op(StringOp op, Expr expr, Expr pattern) {
  return Expr::StringOp{op, std::move(expr), std::move(pattern)};
}

// A loop rather than recursion, so alias chains of any length are safe; `Alias{Alias{Count, "a"},
// "b"}` steps through two layers and returns the `Count`.
const AggExpr& AggExpr::unaliased() const {
  const AggExpr* a = this;
  while (const auto* alias = std::get_if<Alias>(&a->node)) a = &*alias->expr;
  return *a;
}

const Expr* AggExpr::input_expr() const {
  return std::visit(
      [](const auto& n) -> const Expr* {
        using N = std::decay_t<decltype(n)>;
        // `Count` has no `expr` field, and the `Alias` case is needed only so the generic lambda
        // compiles for every alternative.
        if constexpr (std::is_same_v<N, Count> || std::is_same_v<N, Alias>) {
          return nullptr;  // unaliased() never yields an Alias
        } else {
          return &n.expr;
        }
      },
      unaliased().node);
}

bool EdgeTypeSpec::matches(std::string_view type) const {
  // `Single` compares bytes exactly and `Multiple` scans its names in order; anything else falls
  // through to the `Any` case below.
  if (const auto* s = std::get_if<Single>(&node)) return s->name == type;
  if (const auto* m = std::get_if<Multiple>(&node)) {
    for (const auto& name : m->names) {
      if (name == type) return true;
    }
    return false;
  }
  return true;
}

std::string EdgeTypeSpec::debug() const {
  if (const auto* s = std::get_if<Single>(&node)) {
    return text::debug_tuple("Single", text::quote(s->name));
  }
  if (const auto* m = std::get_if<Multiple>(&node)) {
    std::vector<std::string> quoted;
    quoted.reserve(m->names.size());
    // Names {"A", "B"} give `Multiple(["A", "B"])`.
    for (const auto& name : m->names) quoted.push_back(text::quote(name));
    return text::debug_tuple("Multiple", text::debug_list(quoted));
  }
  return "Any";
}

// Each call builds a printer bound to `out` for one value and adds that value's text to `out`.
void append_debug(std::string& out, const ScalarValue& value) { DebugPrinter(out).print(value); }
void append_debug(std::string& out, const Expr& expr) { DebugPrinter(out).print(expr); }
void append_debug(std::string& out, const AggExpr& agg) { DebugPrinter(out).print(agg); }

// `lit(ScalarValue::integer(5))` gives `Some(Literal { value: Int(5) })`.
std::string debug_option_expr(const std::optional<Expr>& expr) {
  if (!expr) return "None";
  std::string out = "Some(";
  append_debug(out, *expr);
  out += ')';
  return out;
}

std::string ScalarValue::debug() const {
  std::string out;
  append_debug(out, *this);
  return out;
}

std::string Expr::debug() const {
  std::string out;
  append_debug(out, *this);
  return out;
}

std::string AggExpr::debug() const {
  std::string out;
  append_debug(out, *this);
  return out;
}

}  // namespace vormid
