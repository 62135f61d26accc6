// Row-at-a-time expression evaluation: the reference semantics of the query language.
//
// Evaluation has no three-valued logic: Null == Null is true, an ordering comparison
// with a Null operand is false, and arithmetic, negation, And/Or/Not and the text
// tests reject a Null operand with TypeMismatch. Both operands of every operator are
// always evaluated, left first; the first error ends the evaluation.
//
// The vectorised evaluator (vector_eval.hpp) must agree with these functions row for
// row; they stay the definition it is tested against.
//
// Every function is pure over read-only inputs and may run on any thread. Failures
// throw GFError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/query/expr.hpp"
#include "lazy/executor/expr_program.hpp"
#include "lazy/executor/value.hpp"

namespace arrow {
class Array;
class DataType;
class RecordBatch;
}  // namespace arrow

namespace vormid {

// The value of `expr` for row `row` of `batch` (row < batch.num_rows()).
Value evaluate_expr(const arrow::RecordBatch& batch, std::int64_t row, const Expr& expr);

// `left op right` for one row: left evaluated first, then right, then combined.
Value evaluate_binary(const arrow::RecordBatch& batch, std::int64_t row, const Expr& left,
                      BinaryOp op, const Expr& right);

// `left op right` over computed values. Integer + - * wrap in two's complement;
// integer division truncates toward zero, INT64_MIN / -1 wraps to INT64_MIN, and a
// zero divisor is TypeMismatch "integer division by zero: {} / {}".
Value evaluate_binary_values(Value left, BinaryOp op, Value right);

// Bool(ordering == expected); false when either side is Null; TypeMismatch
// "cannot compare {} and {}" when the two do not order.
Value compare_values(Value left, Value right, Ordering expected);
// The same, also true when the two are equal.
Value compare_values_inclusive(Value left, Value right, Ordering expected);

// Float to integer conversion that is defined for every input: truncation toward
// zero, saturation at the Int64 bounds, NaN to 0.
std::int64_t saturating_float_to_int(double f);

// Converts a value to Utf8, Int64, Float64 or Boolean (Null stays Null). Float to Int64
// truncates toward zero and saturates; NaN gives 0. Anything else is InvalidCast.
Value cast_value(Value value, const arrow::DataType& type);

// One cell as a Value: null cells are Null; Utf8, Int8, Int64, Float64, Boolean and
// List<Utf8> (null entries dropped) are read; any other type is UnsupportedOperation
// "executor cannot read column {} with type {}", a list of another child type
// TypeMismatch "list column {} currently supports Utf8 children only".
Value read_array_value(const arrow::Array& array, std::int64_t row, std::string_view column);

// The cell of the first column called `column`; ColumnNotFound when there is none.
Value read_column_value(const arrow::RecordBatch& batch, std::int64_t row,
                        std::string_view column);

// Throws what read_array_value would throw for some non-null cell of `array`, without
// reading any cell: nothing for a readable type or an array without non-null cells.
// The sorts use it so that an unreadable key column fails as a read would.
void check_array_readable(const arrow::Array& array, std::string_view column);

// An expression bound to one record batch: columns resolved once, evaluated per row.
// The reference path of the filters and the fallback of the vectorised evaluator.
class RowEvaluator {
 public:
  RowEvaluator(const ExprProgram& program, const arrow::RecordBatch& batch);
  Value eval(std::int64_t row);

 private:
  const ExprProgram& program_;
  std::vector<std::shared_ptr<arrow::Array>> columns_;  // per Col leaf; null = no column
  std::vector<Value> scratch_;
};

}  // namespace vormid
