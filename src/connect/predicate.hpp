// Predicates as query text: the walk all three dialects share.
//
// A predicate is compiled depth first, operands left to right, except that a list
// membership test compiles its item before its list; literals are registered as
// parameters in the order the walk meets them. The dialect supplies the operator
// words, the shapes of the composite forms, and the texts of columns and literals.
// The first refusal met ends the walk:
//   Cast                       UnsupportedOperation "<connector> predicate pushdown does not support Cast"
//   PatternCol                 UnsupportedOperation "<connector> predicate pushdown does not support PatternCol(<alias>.<field>)"
//   edge column on nodes       TypeMismatch "node predicate cannot reference edge column <name>"
//   node column on edges       TypeMismatch "edge predicate cannot reference node column <name>"
// A Cast is refused when it is met, before its operand is looked at.
//
// The walk keeps its own stack and builds the text as a tree of pieces that is written
// out once at the end, so a predicate of any depth compiles in time and memory linear
// in its size.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/query/expr.hpp"

namespace vormid::connect {

// Which table a predicate filters.
enum class Scope : std::uint8_t { Nodes, Edges };

// The texts of one dialect's composite forms. In the shapes, {0} stands for the first
// operand's text and {1} for the second's (either may appear more than once; it is
// compiled once). A binary operation is "({0} <op> {1})", a negation "(-{0})".
struct PredicateSyntax {
  std::string_view connector;                 // the connector named in refusals
  std::array<std::string_view, 10> binary;    // operator words, by BinaryOp
  std::string_view list_contains;             // {0}: the item, {1}: the list
  std::string_view and_;
  std::string_view or_;
  std::string_view not_;
  std::array<std::string_view, 3> string_ops;  // by StringOp; {0}: the text, {1}: the pattern
};

// `column` gives the text of a Col that the scope allows (reserved names included);
// it may throw its own refusal. `literal` registers a value and gives its text.
std::string compile_predicate(const Expr& predicate, Scope scope, const PredicateSyntax& syntax,
                              const std::function<std::string(const std::string&)>& column,
                              const std::function<std::string(const ScalarValue&)>& literal);

}  // namespace vormid::connect
