/*
 * Implements the row-at-a-time semantics: binary operators over computed Values, casts, and
 * reading Arrow cells into Values. Two integers stay Int64 with wrap-around, while an Int mixed
 * with a Float widens to double. readability() sorts cell types so that a read and
 * check_array_readable raise the same error. RowEvaluator binds a compiled ExprProgram's Col
 * leaves to batch columns once, then eval() runs the program for each row.
 */
#include "lazy/executor/expr_eval.hpp"

#include <cmath>
#include <limits>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/frame/batch.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/util/arrow_status.hpp"

namespace vormid {

// ---------------------------------------------------------------------------
// Values and operators

namespace {

// The casts to uint64 and back give two's-complement wrap, so INT64_MAX + 1 yields INT64_MIN. l
// and r are used only in the division-by-zero message. A comparison operator falls through to
// internal_error.
Value int_arith(std::int64_t a, BinaryOp op, std::int64_t b, const Value& l, const Value& r) {
  // Wrap-around through unsigned arithmetic: signed overflow is undefined in C++.
  const auto ua = static_cast<std::uint64_t>(a);
  const auto ub = static_cast<std::uint64_t>(b);
  switch (op) {
    case BinaryOp::Add: return Value::integer(static_cast<std::int64_t>(ua + ub));
    case BinaryOp::Sub: return Value::integer(static_cast<std::int64_t>(ua - ub));
    case BinaryOp::Mul: return Value::integer(static_cast<std::int64_t>(ua * ub));
    case BinaryOp::Div:
      if (b == 0) {
        throw GFError::type_mismatch(
            fmt::format("integer division by zero: {} / {}", l.debug(), r.debug()));
      }
      // The one quotient that does not fit wraps like the other operators do.
      if (a == std::numeric_limits<std::int64_t>::min() && b == -1) return Value::integer(a);
      // C++ integer division truncates toward zero, so -7 / 2 gives -3.
      return Value::integer(a / b);
    default: break;
  }
  internal_error("int_arith called with a comparison operator");
}

// There are no checks here, so a zero divisor gives an infinity or NaN instead of the error the
// integer path raises.
Value float_arith(double a, BinaryOp op, double b) {
  switch (op) {
    case BinaryOp::Add: return Value::floating(a + b);
    case BinaryOp::Sub: return Value::floating(a - b);
    case BinaryOp::Mul: return Value::floating(a * b);
    case BinaryOp::Div: return Value::floating(a / b);
    default: break;
  }
  internal_error("float_arith called with a comparison operator");
}

// 7 / 2 is Int 3, while 7 / 2.0 is Float 3.5. Null or any non-numeric operand falls through to
// TypeMismatch.
Value arithmetic(Value l, BinaryOp op, Value r) {
  if (l.is_int() && r.is_int()) return int_arith(l.as_int(), op, r.as_int(), l, r);
  if ((l.is_int() || l.is_float()) && (r.is_int() || r.is_float())) {
    const double a = l.is_int() ? static_cast<double>(l.as_int()) : l.as_float();
    const double b = r.is_int() ? static_cast<double>(r.as_int()) : r.as_float();
    return float_arith(a, op, b);
  }
  throw GFError::type_mismatch(fmt::format("arithmetic expects numeric operands, got {} and {}",
                                           l.debug(), r.debug()));
}

// Null is tested before any ordering, so Null < 1 and Null >= Null are both false. With inclusive,
// Equal also passes: GtEq on 3 and 3 is true.
Value compare_impl(const Value& l, const Value& r, Ordering expected, bool inclusive) {
  if (l.is_null() || r.is_null()) return Value::boolean(false);
  const auto ord = Value::partial_cmp(l, r);
  if (!ord) {
    throw GFError::type_mismatch(fmt::format("cannot compare {} and {}", l.debug(), r.debug()));
  }
  return Value::boolean(*ord == expected || (inclusive && *ord == Ordering::Equal));
}

}  // namespace

Value compare_values(Value left, Value right, Ordering expected) {
  return compare_impl(left, right, expected, false);
}

Value compare_values_inclusive(Value left, Value right, Ordering expected) {
  return compare_impl(left, right, expected, true);
}

// Eq and NotEq use Value ==, which never throws, even across types. Only the four orderings can
// fail, and only when the operands do not order.
Value evaluate_binary_values(Value left, BinaryOp op, Value right) {
  switch (op) {
    case BinaryOp::Eq: return Value::boolean(left == right);
    case BinaryOp::NotEq: return Value::boolean(!(left == right));
    case BinaryOp::Gt: return compare_impl(left, right, Ordering::Greater, false);
    case BinaryOp::GtEq: return compare_impl(left, right, Ordering::Greater, true);
    case BinaryOp::Lt: return compare_impl(left, right, Ordering::Less, false);
    case BinaryOp::LtEq: return compare_impl(left, right, Ordering::Less, true);
    case BinaryOp::Add:
    case BinaryOp::Sub:
    case BinaryOp::Mul:
    case BinaryOp::Div: return arithmetic(std::move(left), op, std::move(right));
  }
  internal_error("BinaryOp out of range");
}

std::int64_t saturating_float_to_int(double f) {
  // Every comparison below is exact: the bounds are powers of two.
  if (std::isnan(f)) return 0;
  // The bound is 2^63, one above INT64_MAX, so 1e19 gives INT64_MAX. -2^63 itself is in range and
  // converts exactly. -3.9 truncates to -3.
  if (!(f < 9223372036854775808.0)) return std::numeric_limits<std::int64_t>::max();
  if (f < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(f);  // in range: truncation toward zero is defined
}

// Null returns unchanged for every target type. Any pairing the switch does not return, such as
// String to Int64, or any other target type, breaks out to InvalidCast.
Value cast_value(Value value, const arrow::DataType& type) {
  if (value.is_null()) return value;
  switch (type.id()) {
    case arrow::Type::STRING:
      if (value.is_string()) return value;
      break;
    case arrow::Type::INT64:
      if (value.is_int()) return value;
      if (value.is_float()) return Value::integer(saturating_float_to_int(value.as_float()));
      break;
    case arrow::Type::DOUBLE:
      if (value.is_int()) return Value::floating(static_cast<double>(value.as_int()));
      if (value.is_float()) return value;
      break;
    case arrow::Type::BOOL:
      if (value.is_bool()) return value;
      break;
    default: break;
  }
  throw GFError::invalid_cast(value.debug(), text::arrow_type_name(type));
}

// ---------------------------------------------------------------------------
// Reading cells

namespace {

enum class Readability { Readable, UnreadableType, NonUtf8List };

Readability readability(const arrow::DataType& type) {
  switch (type.id()) {
    case arrow::Type::STRING:
    case arrow::Type::INT8:
    case arrow::Type::INT64:
    case arrow::Type::DOUBLE:
    case arrow::Type::BOOL:
      return Readability::Readable;
    case arrow::Type::LIST:
      // A list counts as readable only when its child type is Utf8. Any other child type gets the
      // TypeMismatch error instead.
      return static_cast<const arrow::ListType&>(type).value_type()->id() == arrow::Type::STRING
                 ? Readability::Readable
                 : Readability::NonUtf8List;
    default:
      return Readability::UnreadableType;
  }
}

[[noreturn]] void throw_unreadable(Readability r, const arrow::DataType& type,
                                   std::string_view column) {
  if (r == Readability::NonUtf8List) {
    throw GFError::type_mismatch(
        fmt::format("list column {} currently supports Utf8 children only", column));
  }
  throw GFError::unsupported_operation(fmt::format("executor cannot read column {} with type {}",
                                                   column, text::arrow_type_name(type)));
}

}  // namespace

// Null is tested before the type, so a null cell of an unreadable type still reads as Null.
Value read_array_value(const arrow::Array& array, std::int64_t row, std::string_view column) {
  if (array.IsNull(row)) return Value::null();
  switch (array.type_id()) {
    case arrow::Type::STRING:
      return Value::string(std::string(static_cast<const arrow::StringArray&>(array).GetView(row)));
    case arrow::Type::INT8:
      return Value::integer(static_cast<const arrow::Int8Array&>(array).Value(row));
    case arrow::Type::INT64:
      return Value::integer(static_cast<const arrow::Int64Array&>(array).Value(row));
    case arrow::Type::DOUBLE:
      return Value::floating(static_cast<const arrow::DoubleArray&>(array).Value(row));
    case arrow::Type::BOOL:
      return Value::boolean(static_cast<const arrow::BooleanArray&>(array).Value(row));
    default: break;
  }
  const Readability r = readability(*array.type());
  if (r != Readability::Readable) throw_unreadable(r, *array.type(), column);
  // List<Utf8>: the cell's entries, null entries dropped.
  const auto& list = static_cast<const arrow::ListArray&>(array);
  const auto& child = static_cast<const arrow::StringArray&>(*list.values());
  // Offsets index the shared child array: offset 4 with length 3 reads child entries 4, 5 and 6.
  const std::int64_t begin = list.value_offset(row);
  const std::int64_t end = begin + list.value_length(row);
  Value::ListType items;
  items.reserve(static_cast<std::size_t>(end - begin));
  for (std::int64_t i = begin; i < end; ++i) {
    if (!child.IsNull(i)) items.push_back(Value::string(std::string(child.GetView(i))));
  }
  return Value::list(std::move(items));
}

void check_array_readable(const arrow::Array& array, std::string_view column) {
  const Readability r = readability(*array.type());
  if (r == Readability::Readable) return;
  // A cell that is all null can only ever read as Null, so this array passes even when its type is
  // unreadable.
  if (array.null_count() == array.length()) return;  // every cell reads as Null
  throw_unreadable(r, *array.type(), column);
}

Value read_column_value(const arrow::RecordBatch& batch, std::int64_t row,
                        std::string_view column) {
  const int i = frame::first_field_index(*batch.schema(), column);
  if (i < 0) throw GFError::column_not_found(std::string(column));
  return read_array_value(*batch.column(i), row, column);
}

// ---------------------------------------------------------------------------
// Row evaluation

RowEvaluator::RowEvaluator(const ExprProgram& program, const arrow::RecordBatch& batch)
    : program_(program), columns_(program.col_leaves(), nullptr) {
  // A column missing from the batch leaves a null entry here rather than failing; ColumnNotFound
  // is raised only if eval reaches that leaf.
  for (const ExprInstr& in : program.code()) {
    if (in.kind != ExprInstr::Kind::Col) continue;
    const int i = frame::first_field_index(*batch.schema(), in.name);
    if (i >= 0) columns_[in.leaf] = batch.column(i);
  }
}

// scratch_ is reused for every row, so one RowEvaluator must not run on two threads at once. A
// PatternCol leaf always fails here because a plain batch has no pattern rows.
Value RowEvaluator::eval(std::int64_t row) {
  return program_.run(
      [&](const ExprInstr& in) -> Value {
        if (in.kind == ExprInstr::Kind::PatternCol) {
          throw GFError::unsupported_operation(
              fmt::format("PatternCol({}.{}) requires PatternMatch execution", in.name, in.field));
        }
        const arrow::Array* a = columns_[in.leaf].get();
        if (a == nullptr) throw GFError::column_not_found(in.name);
        return read_array_value(*a, row, in.name);
      },
      scratch_);
}

// The expression is compiled and bound again on every call; a loop over rows can build one
// RowEvaluator and call eval instead.
Value evaluate_expr(const arrow::RecordBatch& batch, std::int64_t row, const Expr& expr) {
  const ExprProgram program = ExprProgram::compile(expr);
  RowEvaluator ev(program, batch);
  return ev.eval(row);
}

Value evaluate_binary(const arrow::RecordBatch& batch, std::int64_t row, const Expr& left,
                      BinaryOp op, const Expr& right) {
  Value l = evaluate_expr(batch, row, left);
  Value r = evaluate_expr(batch, row, right);
  return evaluate_binary_values(std::move(l), op, std::move(r));
}

}  // namespace vormid
