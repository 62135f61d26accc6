/*
 * Flattens an Expr tree into a post-order instruction list and applies its operator instructions
 * to a value stack. compile() numbers Col and PatternCol leaves separately and converts each
 * literal to a Value once. ExprProgram::run pushes leaf and literal values itself and passes every
 * other instruction to apply_instr. The comparison, arithmetic and cast rules come from expr_eval.
 */
#include "lazy/executor/expr_program.hpp"

#include <variant>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/query/expr_walk.hpp"
#include "lazy/executor/expr_eval.hpp"

namespace vormid {

namespace {

// Literal lists nest only as deep as the user wrote them; the bound keeps the
// recursive conversion (and the recursive Value destructor) well inside the stack.
constexpr int kMaxLiteralDepth = 1000;

// depth counts list levels and is checked only in the list branch. Lists at depths 0 to 999
// convert, so at most 1000 nested levels are accepted.
Value scalar_at_depth(const ScalarValue& scalar, int depth) {
  return std::visit(
      [&](const auto& s) -> Value {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, ScalarValue::Null>) {
          return Value::null();
        } else if constexpr (std::is_same_v<S, ScalarValue::String>) {
          return Value::string(s.value);
        } else if constexpr (std::is_same_v<S, ScalarValue::Int>) {
          return Value::integer(s.value);
        } else if constexpr (std::is_same_v<S, ScalarValue::Float>) {
          return Value::floating(s.value);
        } else if constexpr (std::is_same_v<S, ScalarValue::Bool>) {
          return Value::boolean(s.value);
        } else {
          if (depth >= kMaxLiteralDepth) {
            throw GFError::unsupported_operation(
                "literal lists nested deeper than 1000 levels are not supported");
          }
          Value::ListType items;
          items.reserve(s.values().size());
          for (const ScalarValue& item : s.values()) items.push_back(scalar_at_depth(item, depth + 1));
          return Value::list(std::move(items));
        }
      },
      scalar.node);
}

}  // namespace

Value scalar_to_value(const ScalarValue& scalar) { return scalar_at_depth(scalar, 0); }

ExprProgram ExprProgram::compile(const Expr& root) {
  // Post-order with an explicit stack: a node is emitted after all of its operands.
  ExprProgram p;
  struct Frame {
    const Expr* e;
    bool expanded;
  };
  // Each node is popped twice. The first pop pushes it back as expanded, with its children above
  // it in reverse. The second pop emits it. For a + b*c the code is a, b, c, Mul, Add.
  std::vector<Frame> stack{{&root, false}};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    if (!f.expanded) {
      stack.push_back({f.e, true});
      ExprChildren ch = expr_children(*f.e);
      for (std::size_t i = ch.count; i > 0; --i) stack.push_back({ch.items[i - 1], false});
      continue;
    }
    ExprInstr in{};
    std::visit(
        [&](const auto& n) {
          using N = std::decay_t<decltype(n)>;
          using K = ExprInstr::Kind;
          if constexpr (std::is_same_v<N, Expr::Col>) {
            in.kind = K::Col;
            in.name = n.name;
            // Each Col gets its own leaf index, so a column named twice is resolved twice.
            in.leaf = p.col_leaves_++;
          } else if constexpr (std::is_same_v<N, Expr::Literal>) {
            in.kind = K::Literal;
            in.literal = scalar_to_value(n.value);
          } else if constexpr (std::is_same_v<N, Expr::BinaryOp>) {
            in.kind = K::Binary;
            in.binary = n.op;
          } else if constexpr (std::is_same_v<N, Expr::UnaryOp>) {
            in.kind = K::Neg;
          } else if constexpr (std::is_same_v<N, Expr::ListContains>) {
            in.kind = K::ListContains;
          } else if constexpr (std::is_same_v<N, Expr::Cast>) {
            in.kind = K::Cast;
            in.dtype = n.dtype;
          } else if constexpr (std::is_same_v<N, Expr::And>) {
            in.kind = K::And;
          } else if constexpr (std::is_same_v<N, Expr::Or>) {
            in.kind = K::Or;
          } else if constexpr (std::is_same_v<N, Expr::Not>) {
            in.kind = K::Not;
          } else if constexpr (std::is_same_v<N, Expr::PatternCol>) {
            in.kind = K::PatternCol;
            in.name = n.alias;
            in.field = n.field;
            in.leaf = p.pattern_leaves_++;
          } else {
            // Adding an Expr alternative is a compile error until it is handled here.
            static_assert(std::is_same_v<N, Expr::StringOp>);
            in.kind = K::StringOp;
            in.string_op = n.op;
          }
        },
        f.e->node);
    p.code_.push_back(std::move(in));
  }
  return p;
}

namespace {

Value pop(std::vector<Value>& stack) {
  Value v = std::move(stack.back());
  stack.pop_back();
  return v;
}

GFError mismatch(std::string_view fmt_text, const Value& a) {
  return GFError::type_mismatch(fmt::format(fmt::runtime(fmt_text), a.debug()));
}

GFError mismatch2(std::string_view fmt_text, const Value& a, const Value& b) {
  return GFError::type_mismatch(fmt::format(fmt::runtime(fmt_text), a.debug(), b.debug()));
}

// An empty pattern matches any text; for example, Contains on "abc" with "" is true.
bool string_test(StringOp op, std::string_view text, std::string_view pat) {
  switch (op) {
    case StringOp::Contains: return text.find(pat) != std::string_view::npos;
    case StringOp::StartsWith: return text.starts_with(pat);
    case StringOp::EndsWith: return text.ends_with(pat);
  }
  return false;
}

}  // namespace

// Subtracting in unsigned arithmetic makes INT64_MIN negate to itself instead of overflowing.
static Value negate_value(Value v) {
  if (v.is_int()) {
    return Value::integer(static_cast<std::int64_t>(0ULL - static_cast<std::uint64_t>(v.as_int())));
  }
  if (v.is_float()) return Value::floating(-v.as_float());
  throw mismatch("unsupported unary expression operand: {}", v);
}

// Operands pop in reverse push order, so the right operand comes off first.
void apply_instr(const ExprInstr& in, std::vector<Value>& stack) {
  using K = ExprInstr::Kind;
  switch (in.kind) {
    case K::Binary: {
      Value r = pop(stack);
      Value l = pop(stack);
      stack.push_back(evaluate_binary_values(std::move(l), in.binary, std::move(r)));
      return;
    }
    case K::Neg:
      stack.push_back(negate_value(pop(stack)));
      return;
    case K::ListContains: {
      Value item = pop(stack);
      Value list = pop(stack);
      if (!list.is_list()) throw mismatch("ListContains expects a list operand, got {}", list);
      bool found = false;
      for (const Value& v : list.as_list()) {
        // Membership uses Value ==, so a Null item matches a Null element.
        if (v == item) {
          found = true;
          break;
        }
      }
      stack.push_back(Value::boolean(found));
      return;
    }
    case K::Cast:
      stack.push_back(cast_value(pop(stack), *in.dtype));
      return;
    case K::And:
    case K::Or: {
      Value r = pop(stack);
      Value l = pop(stack);
      if (!l.is_bool() || !r.is_bool()) {
        throw mismatch2("boolean op expects bool operands, got {} and {}", l, r);
      }
      // Both operands have already been evaluated and type-checked, so a false left operand with a
      // non-bool right operand still raises TypeMismatch.
      bool out = in.kind == K::And ? (l.as_bool() && r.as_bool()) : (l.as_bool() || r.as_bool());
      stack.push_back(Value::boolean(out));
      return;
    }
    case K::Not: {
      Value v = pop(stack);
      if (!v.is_bool()) throw mismatch("Not expects bool, got {}", v);
      stack.push_back(Value::boolean(!v.as_bool()));
      return;
    }
    case K::StringOp: {
      Value pat = pop(stack);
      Value text = pop(stack);
      if (!text.is_string() || !pat.is_string()) {
        throw mismatch2("StringOp expects string operands, got {} and {}", text, pat);
      }
      stack.push_back(Value::boolean(string_test(in.string_op, text.as_string(), pat.as_string())));
      return;
    }
    case K::Col:
    case K::PatternCol:
    case K::Literal:
      break;
  }
  internal_error("apply_instr called with a leaf instruction");
}

}  // namespace vormid
