#include "connect/predicate.hpp"

#include <cstddef>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "core/direction.hpp"
#include "core/error.hpp"
#include "core/query/expr_walk.hpp"

namespace vormid::connect {

namespace {

// One piece of compiled text: literal text, or the whole text of a compiled operand.
struct Piece {
  std::string text;
  std::size_t operand = kNone;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
};

class Compiler {
 public:
  Compiler(Scope scope, const PredicateSyntax& syntax,
           const std::function<std::string(const std::string&)>& column,
           const std::function<std::string(const ScalarValue&)>& literal)
      : scope_(scope), syntax_(syntax), column_(column), literal_(literal) {}

  std::string run(const Expr& root) {
    std::size_t result = enter(root);
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.done < f.count) {
        const Expr* next = f.order[f.done];
        std::size_t r = enter(*next);  // may push: `f` is not used after this
        if (r != Piece::kNone) stack_.back().results[stack_.back().done++] = r;
        continue;
      }
      std::size_t finished = finish(f);
      stack_.pop_back();
      if (stack_.empty()) {
        result = finished;
      } else {
        stack_.back().results[stack_.back().done++] = finished;
      }
    }
    return flatten(result);
  }

 private:
  struct Frame {
    const Expr* expr;
    std::array<const Expr*, 2> order{};  // operands in compilation order
    std::array<std::size_t, 2> results{};
    std::size_t count = 0;
    std::size_t done = 0;
  };

  // A leaf's text (its node index), or kNone after pushing a composite node.
  std::size_t enter(const Expr& e) {
    if (const auto* c = std::get_if<Expr::Col>(&e.node)) return add({{column_text(c->name)}});
    if (const auto* l = std::get_if<Expr::Literal>(&e.node)) return add({{literal_(l->value)}});
    if (const auto* p = std::get_if<Expr::PatternCol>(&e.node)) {
      throw GFError::unsupported_operation(
          fmt::format("{} predicate pushdown does not support PatternCol({}.{})",
                      syntax_.connector, p->alias, p->field));
    }
    if (std::holds_alternative<Expr::Cast>(e.node)) {
      throw GFError::unsupported_operation(
          fmt::format("{} predicate pushdown does not support Cast", syntax_.connector));
    }
    Frame f{&e};
    if (const auto* lc = std::get_if<Expr::ListContains>(&e.node)) {
      f.order = {&*lc->item, &*lc->expr};
      f.count = 2;
    } else {
      ExprChildren ch = expr_children(e);
      f.order = ch.items;
      f.count = ch.count;
    }
    stack_.push_back(f);
    return Piece::kNone;
  }

  std::string column_text(const std::string& name) {
    if (scope_ == Scope::Nodes && is_edge_reserved(name)) {
      throw GFError::type_mismatch(
          fmt::format("node predicate cannot reference edge column {}", name));
    }
    if (scope_ == Scope::Edges && is_node_reserved(name)) {
      throw GFError::type_mismatch(
          fmt::format("edge predicate cannot reference node column {}", name));
    }
    return column_(name);
  }

  std::size_t finish(const Frame& f) {
    const auto& a = f.results;
    return std::visit(
        [&](const auto& n) -> std::size_t {
          using N = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<N, Expr::BinaryOp>) {
            std::string op(syntax_.binary[static_cast<std::size_t>(n.op)]);
            return add({{"("}, {"", a[0]}, {" " + op + " "}, {"", a[1]}, {")"}});
          } else if constexpr (std::is_same_v<N, Expr::UnaryOp>) {
            return add({{"(-"}, {"", a[0]}, {")"}});
          } else if constexpr (std::is_same_v<N, Expr::ListContains>) {
            return shape(syntax_.list_contains, a);
          } else if constexpr (std::is_same_v<N, Expr::And>) {
            return shape(syntax_.and_, a);
          } else if constexpr (std::is_same_v<N, Expr::Or>) {
            return shape(syntax_.or_, a);
          } else if constexpr (std::is_same_v<N, Expr::Not>) {
            return shape(syntax_.not_, a);
          } else if constexpr (std::is_same_v<N, Expr::StringOp>) {
            return shape(syntax_.string_ops[static_cast<std::size_t>(n.op)], a);
          } else {
            internal_error("a leaf expression reached the composite step");
          }
        },
        f.expr->node);
  }

  // The pieces of a shape with {0} and {1} standing for the operands.
  std::size_t shape(std::string_view text, const std::array<std::size_t, 2>& operands) {
    std::vector<Piece> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 3 <= text.size();) {
      if (text[i] == '{' && (text[i + 1] == '0' || text[i + 1] == '1') && text[i + 2] == '}') {
        pieces.push_back({std::string(text.substr(start, i - start))});
        pieces.push_back({"", operands[text[i + 1] - '0']});
        i += 3;
        start = i;
      } else {
        ++i;
      }
    }
    pieces.push_back({std::string(text.substr(start))});
    return add(std::move(pieces));
  }

  std::size_t add(std::vector<Piece> pieces) {
    nodes_.push_back(std::move(pieces));
    return nodes_.size() - 1;
  }

  // Writes out the text of node `root`, operands in place (an operand used twice is
  // written twice).
  std::string flatten(std::size_t root) const {
    std::string out;
    std::vector<std::pair<std::size_t, std::size_t>> todo{{root, 0}};  // node, next piece
    while (!todo.empty()) {
      auto& [node, next] = todo.back();
      if (next == nodes_[node].size()) {
        todo.pop_back();
        continue;
      }
      const Piece& p = nodes_[node][next++];
      if (p.operand == Piece::kNone) {
        out += p.text;
      } else {
        todo.emplace_back(p.operand, 0);
      }
    }
    return out;
  }

  Scope scope_;
  const PredicateSyntax& syntax_;
  const std::function<std::string(const std::string&)>& column_;
  const std::function<std::string(const ScalarValue&)>& literal_;
  std::vector<Frame> stack_;
  std::vector<std::vector<Piece>> nodes_;
};

}  // namespace

std::string compile_predicate(const Expr& predicate, Scope scope, const PredicateSyntax& syntax,
                              const std::function<std::string(const std::string&)>& column,
                              const std::function<std::string(const ScalarValue&)>& literal) {
  return Compiler(scope, syntax, column, literal).run(predicate);
}

}  // namespace vormid::connect
