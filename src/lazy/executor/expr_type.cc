#include "lazy/executor/expr_type.hpp"

#include <vector>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/frame/batch.hpp"
#include "core/frame/graph_frame.hpp"

namespace vormid {

namespace {

std::shared_ptr<arrow::DataType> literal_type(const ScalarValue& scalar) {
  // A list takes the type of its first element; nested lists are walked in a loop.
  const ScalarValue* s = &scalar;
  int list_depth = 0;
  for (;;) {
    const auto* l = std::get_if<ScalarValue::List>(&s->node);
    if (l == nullptr) break;
    ++list_depth;
    if (l->values().empty()) {
      s = nullptr;
      break;
    }
    s = &l->values().front();
  }
  std::shared_ptr<arrow::DataType> t = arrow::utf8();
  if (s != nullptr) {
    if (std::holds_alternative<ScalarValue::Int>(s->node)) t = arrow::int64();
    else if (std::holds_alternative<ScalarValue::Float>(s->node)) t = arrow::float64();
    else if (std::holds_alternative<ScalarValue::Bool>(s->node)) t = arrow::boolean();
  }
  for (int i = 0; i < list_depth; ++i) t = arrow::list(arrow::field("item", t, true));
  return t;
}

const Expr& peel_unary(const Expr& e) {
  const Expr* x = &e;
  while (const auto* u = std::get_if<Expr::UnaryOp>(&x->node)) x = &*u->expr;
  return *x;
}

bool is_arithmetic(const Expr& e) {
  const auto* b = std::get_if<Expr::BinaryOp>(&e.node);
  return b != nullptr && (b->op == BinaryOp::Add || b->op == BinaryOp::Sub ||
                          b->op == BinaryOp::Mul || b->op == BinaryOp::Div);
}

// The type of a node that is neither a unary nor an arithmetic node.
std::shared_ptr<arrow::DataType> leaf_type(const GraphFrame& graph, const Expr& e) {
  return std::visit(
      [&](const auto& n) -> std::shared_ptr<arrow::DataType> {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Expr::Col>) {
          for (const auto* batch : {graph.edges().batch().get(), graph.nodes().batch().get()}) {
            const int i = frame::first_field_index(*batch->schema(), n.name);
            if (i >= 0) return batch->schema()->field(i)->type();
          }
          throw GFError::column_not_found(n.name);
        } else if constexpr (std::is_same_v<N, Expr::Literal>) {
          return literal_type(n.value);
        } else if constexpr (std::is_same_v<N, Expr::Cast>) {
          return n.dtype;
        } else if constexpr (std::is_same_v<N, Expr::PatternCol>) {
          throw GFError::unsupported_operation(
              fmt::format("PatternCol({}.{}) requires PatternMatch execution", n.alias, n.field));
        } else {
          // Comparisons, ListContains, And, Or, Not and StringOp.
          return arrow::boolean();
        }
      },
      e.node);
}

}  // namespace

std::shared_ptr<arrow::DataType> infer_expr_type(const GraphFrame& graph, const Expr& expr) {
  const Expr& top = peel_unary(expr);
  if (!is_arithmetic(top)) return leaf_type(graph, top);
  // An arithmetic tree is Float64 when any of its operands (through further
  // arithmetic and negation) is Float64, else Int64; operands are typed left to right
  // so the first failing one reports, as a recursive walk would.
  bool any_float = false;
  std::vector<const Expr*> stack{&top};
  while (!stack.empty()) {
    const Expr& e = peel_unary(*stack.back());
    stack.pop_back();
    if (is_arithmetic(e)) {
      const auto& b = std::get<Expr::BinaryOp>(e.node);
      stack.push_back(&*b.right);
      stack.push_back(&*b.left);
      continue;
    }
    if (leaf_type(graph, e)->id() == arrow::Type::DOUBLE) any_float = true;
  }
  return any_float ? arrow::float64() : arrow::int64();
}

}  // namespace vormid
