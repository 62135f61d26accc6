/*
 * Renders scalars, expressions and aggregations as nested debug text without recursion, so the
 * depth of a tree is limited by heap memory rather than the call stack. An explicit stack holds
 * pending items: literal views, owned strings and pointers to nodes not yet printed. Each expand
 * appends a node's opening text to out_ at once and queues the rest of the node, its children and
 * closing text, through then or direct pushes. Because drain pops from the back, items pushed
 * directly go on in reverse of their print order.
 */
#include "core/query/debug_printer.hpp"

#include <fmt/format.h>

#include "core/text/arrow_type_name.hpp"
#include "core/text/debug.hpp"
#include "core/text/float_text.hpp"

namespace vormid {

using namespace std::literals;

void DebugPrinter::drain() {
  // The loop ends only when nothing is pending; the expansions it calls may push more items, and
  // the output is complete once the stack is empty.
  while (!stack_.empty()) {
    Item item = std::move(stack_.back());
    stack_.pop_back();
    std::visit(
        [this](auto&& x) {
          using X = std::decay_t<decltype(x)>;
          // Text pieces are appended as they are; any other alternative is a pointer to a node,
          // expanded in place.
          if constexpr (std::is_same_v<X, std::string_view> || std::is_same_v<X, std::string>) {
            out_ += x;
          } else {
            expand(*x);
          }
        },
        item);
  }
}

void DebugPrinter::expand(const ScalarValue& v) {
  std::visit(
      [this](const auto& n) {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, ScalarValue::Null>) {
          out_ += "Null";
        } else if constexpr (std::is_same_v<N, ScalarValue::String>) {
          out_ += "String(";
          // append_quoted applies the text helpers' quoting, so the same string value always
          // prints the same way.
          text::append_quoted(out_, n.value);
          out_ += ')';
        } else if constexpr (std::is_same_v<N, ScalarValue::Int>) {
          fmt::format_to(std::back_inserter(out_), "Int({})", n.value);
        } else if constexpr (std::is_same_v<N, ScalarValue::Float>) {
          out_ += "Float(";
          out_ += text::float_debug(n.value);
          out_ += ')';
        } else if constexpr (std::is_same_v<N, ScalarValue::Bool>) {
          out_ += n.value ? "Bool(true)" : "Bool(false)";
        } else {
          out_ += "List([";
          const auto& items = n.values();
          // The closing text is pushed first so that it pops last. Elements follow from last to
          // first with separators between them: for two items the stack reads "])", &items[1], ",
          // ", &items[0], which prints "List([a, b])". An empty list prints "List([])".
          stack_.push_back("])"sv);
          for (std::size_t i = items.size(); i > 0; --i) {
            stack_.push_back(&items[i - 1]);
            if (i > 1) stack_.push_back(", "sv);
          }
        }
      },
      v.node);
}

void DebugPrinter::expand(const Expr& e) {
  std::visit(
      [this](const auto& n) {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, Expr::Col>) {
          out_ += "Col { name: ";
          text::append_quoted(out_, n.name);
          out_ += " }";
        } else if constexpr (std::is_same_v<N, Expr::Literal>) {
          out_ += "Literal { value: ";
          then(&n.value, " }"sv);
        } else if constexpr (std::is_same_v<N, Expr::BinaryOp>) {
          out_ += "BinaryOp { left: ";
          // The operator name is formatted into an owned string; the two operand pointers are
          // queued around it.
          then(&*n.left, fmt::format(", op: {}, right: ", binary_op_name(n.op)), &*n.right,
               " }"sv);
        } else if constexpr (std::is_same_v<N, Expr::UnaryOp>) {
          fmt::format_to(std::back_inserter(out_), "UnaryOp {{ op: {}, expr: ",
                         unary_op_name(n.op));
          then(&*n.expr, " }"sv);
        } else if constexpr (std::is_same_v<N, Expr::ListContains>) {
          out_ += "ListContains { expr: ";
          then(&*n.expr, ", item: "sv, &*n.item, " }"sv);
        } else if constexpr (std::is_same_v<N, Expr::Cast>) {
          out_ += "Cast { expr: ";
          // The doubled brace is fmt's escape, so the tail ends "dtype: <type> }".
          then(&*n.expr, fmt::format(", dtype: {} }}", text::arrow_type_name(*n.dtype)));
        } else if constexpr (std::is_same_v<N, Expr::And>) {
          out_ += "And { left: ";
          then(&*n.left, ", right: "sv, &*n.right, " }"sv);
        } else if constexpr (std::is_same_v<N, Expr::Or>) {
          out_ += "Or { left: ";
          then(&*n.left, ", right: "sv, &*n.right, " }"sv);
        } else if constexpr (std::is_same_v<N, Expr::Not>) {
          out_ += "Not { expr: ";
          then(&*n.expr, " }"sv);
        } else if constexpr (std::is_same_v<N, Expr::PatternCol>) {
          out_ += "PatternCol { alias: ";
          text::append_quoted(out_, n.alias);
          out_ += ", field: ";
          text::append_quoted(out_, n.field);
          out_ += " }";
        } else {
          // This static_assert makes the final branch fail to compile for any Expr alternative not
          // handled above.
          static_assert(std::is_same_v<N, Expr::StringOp>);
          fmt::format_to(std::back_inserter(out_), "StringOp {{ op: {}, expr: ",
                         string_op_name(n.op));
          then(&*n.expr, ", pattern: "sv, &*n.pattern, " }"sv);
        }
      },
      e.node);
}

void DebugPrinter::expand(const AggExpr& a) {
  std::visit(
      [this](const auto& n) {
        using N = std::decay_t<decltype(n)>;
        // Sum, Mean, List, First and Last all print as "<Name> { expr: <expr> }" through this
        // helper.
        auto unary = [this](std::string_view name, const Expr& expr) {
          out_ += name;
          out_ += " { expr: ";
          then(&expr, " }"sv);
        };
        if constexpr (std::is_same_v<N, AggExpr::Count>) {
          out_ += "Count";
        } else if constexpr (std::is_same_v<N, AggExpr::Sum>) {
          unary("Sum", n.expr);
        } else if constexpr (std::is_same_v<N, AggExpr::Mean>) {
          unary("Mean", n.expr);
        } else if constexpr (std::is_same_v<N, AggExpr::List>) {
          unary("List", n.expr);
        } else if constexpr (std::is_same_v<N, AggExpr::First>) {
          unary("First", n.expr);
        } else if constexpr (std::is_same_v<N, AggExpr::Last>) {
          unary("Last", n.expr);
        } else {
          static_assert(std::is_same_v<N, AggExpr::Alias>);
          out_ += "Alias { expr: ";
          // The quoted name goes into an owned tail printed after the expression, for example
          // Alias { expr: ..., name: "x" }.
          std::string tail = ", name: ";
          text::append_quoted(tail, n.name);
          tail += " }";
          then(&*n.expr, std::move(tail));
        }
      },
      a.node);
}

}  // namespace vormid
