// An expression flattened into post-order: the form both evaluators run.
//
// Evaluation never short-circuits (And/Or evaluate both operands, every operator
// evaluates all of its operands left to right before it looks at them), so running
// the operands in post-order on a value stack reproduces the recursive evaluation
// exactly, errors included: the first failing instruction is the first failure the
// recursive walk would meet. Flattening once per call also keeps deep user trees
// (a left-deep And of 100 000 predicates) off the machine stack.
//
// The row-at-a-time evaluator (`ExprProgram::run`) is the reference; the vectorised
// evaluator (vector_eval.hpp) runs the same instructions over whole columns and must
// agree with it row for row.
//
// Thread-safety: a program is immutable after compile(); run() uses a caller-owned
// scratch stack, so one program may run on several threads with separate scratch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/query/expr.hpp"
#include "lazy/executor/value.hpp"

namespace arrow {
class DataType;
}

namespace vormid {

struct ExprInstr {
  enum class Kind : std::uint8_t {
    Col,           // push the cell of column `name`
    PatternCol,    // push alias.field of a pattern row (`name` = alias, `field`)
    Literal,       // push `literal`
    Binary,        // pop right, pop left, push left `binary` right
    Neg,           // pop, push its negation
    ListContains,  // pop item, pop list, push membership
    Cast,          // pop, push it cast to `dtype`
    And,
    Or,
    Not,
    StringOp,  // pop pattern, pop text, push the test `string_op`
  };
  Kind kind;
  BinaryOp binary = BinaryOp::Eq;
  StringOp string_op = StringOp::Contains;
  std::string name;
  std::string field;
  Value literal;
  std::shared_ptr<arrow::DataType> dtype;
  // Index of this leaf among the program's leaves of its kind (Col or PatternCol), so
  // evaluators can keep per-leaf state (a resolved column) in a plain vector.
  std::uint32_t leaf = 0;
};

class ExprProgram {
 public:
  // Throws only for literal lists nested beyond a fixed depth (UnsupportedOperation).
  static ExprProgram compile(const Expr& expr);

  const std::vector<ExprInstr>& code() const { return code_; }
  // Number of Col / PatternCol instructions.
  std::uint32_t col_leaves() const { return col_leaves_; }
  std::uint32_t pattern_leaves() const { return pattern_leaves_; }

  // Runs the program for one row. `leaf(instr)` yields the value of a Col or
  // PatternCol instruction (or throws). Throws the first GFError of the evaluation.
  // `scratch` is reused between calls to avoid allocation.
  template <class Leaf>
  Value run(Leaf&& leaf, std::vector<Value>& scratch) const;

 private:
  std::vector<ExprInstr> code_;
  std::uint32_t col_leaves_ = 0;
  std::uint32_t pattern_leaves_ = 0;
};

// The value of a literal, lists element by element.
Value scalar_to_value(const ScalarValue& scalar);

// Applies one operator instruction to the top of `stack` (its operands are popped,
// its result pushed), with the exact messages of the query language. Throws GFError.
void apply_instr(const ExprInstr& instr, std::vector<Value>& stack);

template <class Leaf>
Value ExprProgram::run(Leaf&& leaf, std::vector<Value>& scratch) const {
  scratch.clear();
  for (const ExprInstr& in : code_) {
    switch (in.kind) {
      case ExprInstr::Kind::Col:
      case ExprInstr::Kind::PatternCol:
        scratch.push_back(leaf(in));
        break;
      case ExprInstr::Kind::Literal:
        scratch.push_back(in.literal);
        break;
      default:
        apply_instr(in, scratch);
        break;
    }
  }
  Value out = std::move(scratch.back());
  scratch.clear();
  return out;
}

}  // namespace vormid
