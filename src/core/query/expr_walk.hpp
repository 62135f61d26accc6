// Iterative walks over expression trees.
//
// Expression depth is in the user's hands (a reduce over many predicates builds a
// chain as deep as the list is long), so every walk here keeps its own work list on
// the heap; none recurses on the tree.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/query/expr.hpp"
#include "core/util/hash.hpp"

namespace vormid {

// The operand trees of a node, in field order (at most two; none for Col, Literal and
// PatternCol).
struct ExprChildren {
  std::array<const Expr*, 2> items{};
  std::size_t count = 0;
  const Expr* const* begin() const { return items.data(); }
  const Expr* const* end() const { return items.data() + count; }
};
ExprChildren expr_children(const Expr& expr);

// Visits every node in pre-order, operands left to right. `visit` returns false to
// stop the walk; the result is false when it was stopped.
template <class Visit>
bool walk_expr(const Expr& root, Visit&& visit) {
  std::vector<const Expr*> stack{&root};
  while (!stack.empty()) {
    const Expr* e = stack.back();
    stack.pop_back();
    if (!visit(*e)) return false;
    ExprChildren ch = expr_children(*e);
    for (std::size_t i = ch.count; i > 0; --i) stack.push_back(ch.items[i - 1]);
  }
  return true;
}

// Rebuilds `root` bottom-up. Each childless node (Col, Literal, PatternCol) is replaced
// by `leaf` of it; every other node is rebuilt with the same operator (and, for Cast,
// the same target type) around its rebuilt operands. When `leaf` gives nothing for any
// node, the whole result is nothing.
std::optional<Expr> map_expr_leaves(
    const Expr& root, const std::function<std::optional<Expr>(const Expr&)>& leaf);

// A node of the same kind as `node` with the given operands (in field order, as many as
// expr_children reports). Other fields (operator, cast type) are copied from `node`.
Expr with_children(const Expr& node, Expr* children);

// Adds the name of every `Col` in `expr` to `out`. `PatternCol` names a pattern alias,
// not a column of the table being filtered, so it adds nothing.
void collect_expr_column_refs(const Expr& expr, HashSet<std::string>& out);

// The conjuncts of an `And` tree, left to right, with nested `And`s on either side
// flattened; any other expression is its own single conjunct. `Or` and `Not` are not
// looked into.
std::vector<Expr> split_conjuncts(Expr expr);

// The conjuncts joined left to right: c1, And(c1, c2), And(And(c1, c2), c3), ...
// Nothing for an empty list.
std::optional<Expr> join_conjuncts(std::vector<Expr> conjuncts);

}  // namespace vormid
