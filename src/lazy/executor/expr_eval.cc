#include "lazy/executor/expr_eval.hpp"

#include <cmath>
#include <limits>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/frame/batch.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/query/expr_walk.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/util/arrow_status.hpp"

namespace vormid {

// ---------------------------------------------------------------------------
// Values and operators

namespace {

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
      return Value::integer(a / b);
    default: break;
  }
  internal_error("int_arith called with a comparison operator");
}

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
  if (!(f < 9223372036854775808.0)) return std::numeric_limits<std::int64_t>::max();
  if (f < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(f);  // in range: truncation toward zero is defined
}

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
  for (const ExprInstr& in : program.code()) {
    if (in.kind != ExprInstr::Kind::Col) continue;
    const int i = frame::first_field_index(*batch.schema(), in.name);
    if (i >= 0) columns_[in.leaf] = batch.column(i);
  }
}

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

// ---------------------------------------------------------------------------
// Types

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

// ---------------------------------------------------------------------------
// Building arrays

namespace {

[[noreturn]] void not_implemented(const arrow::DataType& type) {
  throw GFError::unsupported_operation(
      fmt::format("aggregation result type {} is not implemented yet", text::arrow_type_name(type)));
}

[[noreturn]] void does_not_fit(std::string_view what, const Value& v) {
  throw GFError::type_mismatch(fmt::format("expected {} aggregation result, got {}", what, v.debug()));
}

template <class Builder, class Fn>
std::shared_ptr<arrow::Array> build_scalar(const std::shared_ptr<arrow::DataType>& type,
                                           std::vector<Value>& values, Fn&& append) {
  Builder b(type, arrow::default_memory_pool());
  check_arrow(b.Reserve(static_cast<std::int64_t>(values.size())));
  for (Value& v : values) {
    if (v.is_null()) {
      check_arrow(b.AppendNull());
    } else {
      append(b, v);
    }
  }
  return unwrap_arrow(b.Finish());
}

// An item of a list slot: Null becomes a null item (refused when the requested child
// field is not nullable); anything else must be accepted by `append_item`.
template <class ChildBuilder, class Fn>
std::shared_ptr<arrow::Array> build_list(const std::shared_ptr<arrow::DataType>& type,
                                         std::vector<Value>& values, std::string_view what,
                                         std::string_view item_what, Fn&& append_item) {
  const auto& list_type = static_cast<const arrow::ListType&>(*type);
  const bool items_nullable = list_type.value_field()->nullable();
  auto child = std::make_shared<ChildBuilder>(list_type.value_type(), arrow::default_memory_pool());
  // The builder is given the requested type, so the array carries exactly its child
  // field (name, nullability and metadata).
  arrow::ListBuilder b(arrow::default_memory_pool(), child, type);
  check_arrow(b.Reserve(static_cast<std::int64_t>(values.size())));
  for (Value& v : values) {
    if (v.is_null()) {
      check_arrow(b.AppendNull());
      continue;
    }
    if (!v.is_list()) does_not_fit(what, v);
    check_arrow(b.Append());
    for (Value& item : v.as_list()) {
      if (item.is_null() && items_nullable) {
        check_arrow(child->AppendNull());
      } else if (!item.is_null() && append_item(*child, item)) {
        // appended
      } else {
        throw GFError::type_mismatch(
            fmt::format("expected {} list item, got {}", item_what, item.debug()));
      }
    }
  }
  return unwrap_arrow(b.Finish());
}

}  // namespace

void check_value_array_type(const arrow::DataType& type) {
  switch (type.id()) {
    case arrow::Type::BOOL:
    case arrow::Type::INT8:
    case arrow::Type::INT64:
    case arrow::Type::DOUBLE:
    case arrow::Type::STRING:
      return;
    case arrow::Type::LIST:
      switch (static_cast<const arrow::ListType&>(type).value_type()->id()) {
        case arrow::Type::STRING:
        case arrow::Type::INT64:
        case arrow::Type::DOUBLE:
          return;
        default: break;
      }
      break;
    default: break;
  }
  not_implemented(type);
}

std::shared_ptr<arrow::Array> build_value_array(const std::shared_ptr<arrow::DataType>& type,
                                                std::vector<Value> values) {
  check_value_array_type(*type);
  switch (type->id()) {
    case arrow::Type::BOOL:
      return build_scalar<arrow::BooleanBuilder>(type, values, [](auto& b, Value& v) {
        if (!v.is_bool()) does_not_fit("Boolean", v);
        check_arrow(b.Append(v.as_bool()));
      });
    case arrow::Type::INT8:
      return build_scalar<arrow::Int8Builder>(type, values, [](auto& b, Value& v) {
        // An Int outside the Int8 range is refused: keeping its low 8 bits would
        // silently turn a sum of 300 into 44.
        if (!v.is_int() || v.as_int() < -128 || v.as_int() > 127) does_not_fit("Int8", v);
        check_arrow(b.Append(static_cast<std::int8_t>(v.as_int())));
      });
    case arrow::Type::INT64:
      return build_scalar<arrow::Int64Builder>(type, values, [](auto& b, Value& v) {
        if (!v.is_int()) does_not_fit("Int64", v);
        check_arrow(b.Append(v.as_int()));
      });
    case arrow::Type::DOUBLE:
      return build_scalar<arrow::DoubleBuilder>(type, values, [](auto& b, Value& v) {
        if (v.is_int()) {
          check_arrow(b.Append(static_cast<double>(v.as_int())));
        } else if (v.is_float()) {
          check_arrow(b.Append(v.as_float()));
        } else {
          does_not_fit("Float64", v);
        }
      });
    case arrow::Type::STRING:
      return build_scalar<arrow::StringBuilder>(type, values, [](auto& b, Value& v) {
        if (!v.is_string()) does_not_fit("Utf8", v);
        check_arrow(b.Append(v.as_string()));
      });
    case arrow::Type::LIST: {
      const auto& child_type = *static_cast<const arrow::ListType&>(*type).value_type();
      switch (child_type.id()) {
        case arrow::Type::STRING:
          return build_list<arrow::StringBuilder>(
              type, values, "List<Utf8>", "Utf8", [](arrow::StringBuilder& b, Value& item) {
                if (!item.is_string()) return false;
                check_arrow(b.Append(item.as_string()));
                return true;
              });
        case arrow::Type::INT64:
          return build_list<arrow::Int64Builder>(
              type, values, "List<Int64>", "Int64", [](arrow::Int64Builder& b, Value& item) {
                if (!item.is_int()) return false;
                check_arrow(b.Append(item.as_int()));
                return true;
              });
        case arrow::Type::DOUBLE:
          return build_list<arrow::DoubleBuilder>(
              type, values, "List<Float64>", "Float64", [](arrow::DoubleBuilder& b, Value& item) {
                if (item.is_int()) {
                  check_arrow(b.Append(static_cast<double>(item.as_int())));
                } else if (item.is_float()) {
                  check_arrow(b.Append(item.as_float()));
                } else {
                  return false;
                }
                return true;
              });
        default: break;
      }
      break;
    }
    default: break;
  }
  not_implemented(*type);
}

NodeFrame append_node_column(const NodeFrame& nodes, std::string name,
                             std::shared_ptr<arrow::DataType> type, std::vector<Value> values) {
  std::shared_ptr<arrow::Array> column = build_value_array(type, std::move(values));
  const arrow::RecordBatch& batch = *nodes.batch();
  arrow::FieldVector fields = batch.schema()->fields();
  fields.push_back(arrow::field(std::move(name), std::move(type), true));
  std::vector<std::shared_ptr<arrow::Array>> columns = batch.columns();
  columns.push_back(std::move(column));
  auto out = arrow::RecordBatch::Make(arrow::schema(std::move(fields)), batch.num_rows(),
                                      std::move(columns));
  check_arrow(out->Validate());  // Make checks nothing; a wrong length fails here
  return NodeFrame::from_record_batch(std::move(out));
}

}  // namespace vormid
