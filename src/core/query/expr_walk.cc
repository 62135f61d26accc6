/*
 * Walks and rebuilds expression trees with heap-held work lists instead of recursion.
 * `expr_children` is the one place that knows each variant's operands; `walk_expr`,
 * `map_expr_leaves` and `collect_expr_column_refs` all go through it, and `with_children` is its
 * inverse, so the two must stay in step whenever a variant is added. `split_conjuncts` and
 * `join_conjuncts` flatten and rebuild `And` chains.
 */
#include "core/query/expr_walk.hpp"

#include <utility>

#include "core/error.hpp"

namespace vormid {

// Variants not listed (Col, Literal, PatternCol) leave `count` at 0 and both slots null.
ExprChildren expr_children(const Expr& expr) {
  ExprChildren ch;
  std::visit(
      [&ch](const auto& n) {
        using N = std::decay_t<decltype(n)>;
        // BinaryOp, And and Or all name their operands `left` and `right`, so one branch serves
        // all three.
        if constexpr (std::is_same_v<N, Expr::BinaryOp> || std::is_same_v<N, Expr::And> ||
                      std::is_same_v<N, Expr::Or>) {
          ch.items = {&*n.left, &*n.right};
          ch.count = 2;
        } else if constexpr (std::is_same_v<N, Expr::ListContains>) {
          ch.items = {&*n.expr, &*n.item};
          ch.count = 2;
        } else if constexpr (std::is_same_v<N, Expr::StringOp>) {
          ch.items = {&*n.expr, &*n.pattern};
          ch.count = 2;
        } else if constexpr (std::is_same_v<N, Expr::UnaryOp> || std::is_same_v<N, Expr::Cast> ||
                             std::is_same_v<N, Expr::Not>) {
          // The second slot stays null; `count` of 1 keeps it out of the begin/end range.
          ch.items = {&*n.expr, nullptr};
          ch.count = 1;
        }
      },
      expr.node);
  return ch;
}

// `children` must point at as many Exprs as `expr_children` reports for `node`; they are moved
// from. The no-operand branch ignores `children` and returns a copy of `node`.
Expr with_children(const Expr& node, Expr* children) {
  return std::visit(
      [children](const auto& n) -> Expr {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Expr::BinaryOp>) {
          return Expr::BinaryOp{std::move(children[0]), n.op, std::move(children[1])};
        } else if constexpr (std::is_same_v<N, Expr::And> || std::is_same_v<N, Expr::Or> ||
                             std::is_same_v<N, Expr::ListContains>) {
          return N{std::move(children[0]), std::move(children[1])};
        } else if constexpr (std::is_same_v<N, Expr::StringOp>) {
          return Expr::StringOp{n.op, std::move(children[0]), std::move(children[1])};
        } else if constexpr (std::is_same_v<N, Expr::UnaryOp>) {
          return Expr::UnaryOp{n.op, std::move(children[0])};
        } else if constexpr (std::is_same_v<N, Expr::Cast>) {
          return Expr::Cast{std::move(children[0]), n.dtype};
        } else if constexpr (std::is_same_v<N, Expr::Not>) {
          return Expr::Not{std::move(children[0])};
        } else {
          return n;  // no operands
        }
      },
      node.node);
}

std::optional<Expr> map_expr_leaves(
    const Expr& root, const std::function<std::optional<Expr>(const Expr&)>& leaf) {
  // Post-order with an explicit stack: a frame is entered once to queue its operands
  // and left once to rebuild itself from the last `count` results.
  struct Frame {
    const Expr* node;
    bool entered;
  };
  std::vector<Frame> frames{{&root, false}};
  std::vector<Expr> results;
  while (!frames.empty()) {
    // Copied rather than referenced because the pushes below may reallocate `frames`.
    Frame f = frames.back();
    ExprChildren ch = expr_children(*f.node);
    if (ch.count == 0) {
      frames.pop_back();
      // A nullopt from `leaf` abandons the walk at once, discarding any partial results.
      std::optional<Expr> r = leaf(*f.node);
      if (!r) return std::nullopt;
      results.push_back(std::move(*r));
    } else if (!f.entered) {
      frames.back().entered = true;
      // Pushed in reverse so the first operand finishes first and its result lands first. For
      // And(a, b): a gives results [a'], b gives [a', b'], then the entered And frame rebuilds
      // from the last two.
      for (std::size_t i = ch.count; i > 0; --i) frames.push_back({ch.items[i - 1], false});
    } else {
      frames.pop_back();
      if (results.size() < ch.count) internal_error("expression rebuild lost an operand");
      Expr* first = results.data() + (results.size() - ch.count);
      // Built before the erase because `with_children` moves from these elements and `first` is
      // invalid after the erase.
      Expr rebuilt = with_children(*f.node, first);
      results.erase(results.end() - static_cast<std::ptrdiff_t>(ch.count), results.end());
      results.push_back(std::move(rebuilt));
    }
  }
  // Every frame consumes its operands' results and leaves one, so exactly the rebuilt root
  // remains.
  if (results.size() != 1) internal_error("expression rebuild left a stray operand");
  return std::move(results.back());
}

void collect_expr_column_refs(const Expr& expr, HashSet<std::string>& out) {
  walk_expr(expr, [&out](const Expr& e) {
    // Always returning true visits every node; the set absorbs repeated names.
    if (const auto* c = std::get_if<Expr::Col>(&e.node)) out.insert(c->name);
    return true;
  });
}

std::vector<Expr> split_conjuncts(Expr expr) {
  std::vector<Expr> conjuncts;
  std::vector<Expr> pending;
  pending.push_back(std::move(expr));
  while (!pending.empty()) {
    Expr e = std::move(pending.back());
    pending.pop_back();
    if (auto* a = std::get_if<Expr::And>(&e.node)) {
      // Right is pushed before left so left pops first. And(And(a, b), c) leaves pending [c,
      // And(a, b)], then [c, b, a], yielding a, b, c.
      Expr right = std::move(a->right).take();
      Expr left = std::move(a->left).take();
      pending.push_back(std::move(right));
      pending.push_back(std::move(left));
    } else {
      conjuncts.push_back(std::move(e));
    }
  }
  return conjuncts;
}

std::optional<Expr> join_conjuncts(std::vector<Expr> conjuncts) {
  if (conjuncts.empty()) return std::nullopt;
  // A single conjunct is returned as is, with no And around it.
  Expr joined = std::move(conjuncts.front());
  for (std::size_t i = 1; i < conjuncts.size(); ++i) {
    joined = and_expr(std::move(joined), std::move(conjuncts[i]));
  }
  return joined;
}

}  // namespace vormid
