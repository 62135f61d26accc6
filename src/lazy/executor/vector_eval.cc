#include "lazy/executor/vector_eval.hpp"

#include <cmath>
#include <limits>
#include <span>
#include <string>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/frame/batch.hpp"
#include "core/util/pool.hpp"
#include "lazy/executor/expr_eval.hpp"

namespace vormid {

namespace {

// Kinds of values a vectorised operand holds on every row where it has one.
enum class VType : std::uint8_t { Null, Bool, Int, Float, Str };

// Row states: the row has a value of the operand's type, is Null, or must be decided
// by the reference evaluator.
constexpr std::uint8_t kOk = 0;
constexpr std::uint8_t kNull = 1;
constexpr std::uint8_t kDefer = 2;

// One operand over a row range: a literal (same value on every row) or a column of
// the range, with an optional per-row state (absent: every row holds a value).
// Moved only: the pointers may point into the owned vectors.
struct VCol {
  VType type = VType::Null;
  bool scalar = true;
  // The literal, when `scalar`.
  bool scalar_bool = false;
  std::int64_t scalar_int = 0;
  double scalar_float = 0;
  std::string scalar_text;
  // The column's values over the range, by type (row r of the range at [r]); text
  // row r is row texts_offset + r of `texts`.
  const std::int64_t* ints = nullptr;
  const double* floats = nullptr;
  const std::uint8_t* bools = nullptr;
  const arrow::StringArray* texts = nullptr;
  std::int64_t texts_offset = 0;
  // Storage the value pointers point into when the values were computed or converted.
  std::vector<std::int64_t> own_ints;
  std::vector<double> own_floats;
  std::vector<std::uint8_t> own_bools;
  // Per-row state (kOk, kNull, kDefer), or null when every row holds a value.
  const std::uint8_t* states = nullptr;
  std::vector<std::uint8_t> own_states;

  VCol() = default;
  VCol(VCol&&) = default;
  VCol& operator=(VCol&&) = default;
  VCol(const VCol&) = delete;

  std::uint8_t state(std::size_t r) const {
    if (type == VType::Null) return kNull;
    return states != nullptr ? states[r] : kOk;
  }
  std::string_view str(std::size_t r) const {
    return scalar ? std::string_view(scalar_text)
                  : texts->GetView(texts_offset + static_cast<std::int64_t>(r));
  }
  bool boolean(std::size_t r) const { return scalar ? scalar_bool : bools[r] != 0; }
  bool has_states() const { return type == VType::Null || states != nullptr; }
};

bool numeric(VType t) { return t == VType::Int || t == VType::Float; }

template <class T>
struct ColAcc {
  const T* p;
  T operator()(std::size_t r) const { return p[r]; }
};
template <class T>
struct ScalAcc {
  T v;
  T operator()(std::size_t) const { return v; }
};

template <class F>
void with_num(const VCol& c, F&& f) {
  if (c.type == VType::Int) {
    if (c.scalar) f(ScalAcc<std::int64_t>{c.scalar_int});
    else f(ColAcc<std::int64_t>{c.ints});
  } else {
    if (c.scalar) f(ScalAcc<double>{c.scalar_float});
    else f(ColAcc<double>{c.floats});
  }
}

// Output column of `n` rows with a state vector; finish() drops the states when no
// row needs them, so later operators take their state-free loops.
struct Out {
  VCol col;
  std::uint8_t any = 0;
  Out(VType type, std::size_t n) {
    col.type = type;
    col.scalar = false;
    col.own_states.assign(n, kOk);
    switch (type) {
      case VType::Bool: col.own_bools.resize(n); break;
      case VType::Int: col.own_ints.resize(n); break;
      case VType::Float: col.own_floats.resize(n); break;
      default: break;
    }
  }
  void set_state(std::size_t r, std::uint8_t s) {
    col.own_states[r] = s;
    any |= s;
  }
  VCol finish() {
    col.bools = col.own_bools.data();
    col.ints = col.own_ints.data();
    col.floats = col.own_floats.data();
    if (any == 0) {
      col.own_states.clear();
      col.own_states.shrink_to_fit();
      col.states = nullptr;
    } else {
      col.states = col.own_states.data();
    }
    return std::move(col);
  }
};

// Both operands' states merged for an operator that rejects Null operands: a row is
// decided only when both operands hold values.
std::uint8_t strict_state(const VCol& a, const VCol& b, std::size_t r) {
  return (a.state(r) | b.state(r)) != kOk ? kDefer : kOk;
}

int cmp3(auto x, auto y) { return (y < x) - (x < y); }

// ---- comparisons ----------------------------------------------------------

// Decides a comparison row whose operands are not both values: a deferred operand
// defers the row, a Null operand gives null_result(state a, state b). True when the
// row is decided here.
template <class NullResult>
bool settle_comparison(const VCol& a, const VCol& b, std::size_t r, Out& out,
                       NullResult null_result) {
  const std::uint8_t sa = a.state(r);
  const std::uint8_t sb = b.state(r);
  if ((sa | sb) & kDefer) {
    out.set_state(r, kDefer);
    return true;
  }
  if (sa == kNull || sb == kNull) {
    out.col.own_bools[r] = null_result(sa, sb);
    return true;
  }
  return false;
}

// Ordering result table for -1 / 0 / +1.
struct OrderTable {
  bool lt, eq, gt;
  bool at(int c) const { return c < 0 ? lt : (c == 0 ? eq : gt); }
};

OrderTable order_table(BinaryOp op) {
  switch (op) {
    case BinaryOp::Gt: return {false, false, true};
    case BinaryOp::GtEq: return {false, true, true};
    case BinaryOp::Lt: return {true, false, false};
    default: return {true, true, false};  // LtEq
  }
}

template <bool HasState, class A, class B>
void numeric_order_loop(const VCol& a, const VCol& b, A av, B bv, OrderTable t, std::size_t n,
                        Out& out) {
  constexpr bool kBothInt = std::is_same_v<decltype(av(0)), std::int64_t> &&
                            std::is_same_v<decltype(bv(0)), std::int64_t>;
  for (std::size_t r = 0; r < n; ++r) {
    if constexpr (HasState) {
      // An ordering with a Null operand is false.
      if (settle_comparison(a, b, r, out, [](std::uint8_t, std::uint8_t) { return false; })) continue;
    }
    if constexpr (kBothInt) {
      out.col.own_bools[r] = t.at(cmp3(av(r), bv(r)));
    } else {
      const double x = static_cast<double>(av(r));
      const double y = static_cast<double>(bv(r));
      if (std::isnan(x) || std::isnan(y)) {
        out.set_state(r, kDefer);  // NaN does not order: the reference reports it
      } else {
        out.col.own_bools[r] = t.at(cmp3(x, y));
      }
    }
  }
}

template <bool HasState, class A, class B>
void numeric_eq_loop(const VCol& a, const VCol& b, A av, B bv, bool negate, std::size_t n,
                     Out& out) {
  for (std::size_t r = 0; r < n; ++r) {
    if constexpr (HasState) {
      // Null equals Null only.
      if (settle_comparison(a, b, r, out, [&](std::uint8_t sa, std::uint8_t sb) {
            return (sa == sb) != negate;
          })) {
        continue;
      }
    }
    out.col.own_bools[r] = (av(r) == bv(r)) != negate;
  }
}

std::optional<VCol> compare(const VCol& a, const VCol& b, BinaryOp op, std::size_t n) {
  Out out(VType::Bool, n);
  const bool has_state = a.has_states() || b.has_states();
  const bool eq_op = op == BinaryOp::Eq || op == BinaryOp::NotEq;
  const bool negate = op == BinaryOp::NotEq;
  if (eq_op && a.type == b.type && numeric(a.type)) {
    // Same kind only: Int 1 == Float 1.0 is false (different variants), handled below.
    with_num(a, [&](auto av) {
      with_num(b, [&](auto bv) {
        if constexpr (std::is_same_v<decltype(av(0)), decltype(bv(0))>) {
          if (has_state) numeric_eq_loop<true>(a, b, av, bv, negate, n, out);
          else numeric_eq_loop<false>(a, b, av, bv, negate, n, out);
        }
      });
    });
    return out.finish();
  }
  if (!eq_op && numeric(a.type) && numeric(b.type)) {
    const OrderTable t = order_table(op);
    with_num(a, [&](auto av) {
      with_num(b, [&](auto bv) {
        if (has_state) numeric_order_loop<true>(a, b, av, bv, t, n, out);
        else numeric_order_loop<false>(a, b, av, bv, t, n, out);
      });
    });
    return out.finish();
  }
  // Remaining pairs, row by row on states: texts, booleans, Null operands and kinds
  // that never compare.
  const bool same = a.type == b.type;
  const OrderTable t = eq_op ? OrderTable{} : order_table(op);
  for (std::size_t r = 0; r < n; ++r) {
    if (settle_comparison(a, b, r, out, [&](std::uint8_t sa, std::uint8_t sb) {
          return eq_op && ((sa == sb) != negate);
        })) {
      continue;
    }
    if (eq_op) {
      bool eq = false;
      if (same) {
        if (a.type == VType::Str) eq = a.str(r) == b.str(r);
        else if (a.type == VType::Bool) eq = a.boolean(r) == b.boolean(r);
      }
      out.col.own_bools[r] = eq != negate;
      continue;
    }
    if (!same || (a.type != VType::Str && a.type != VType::Bool)) {
      out.set_state(r, kDefer);  // "cannot compare": the reference reports it
      continue;
    }
    const int c = a.type == VType::Str ? cmp3(a.str(r).compare(b.str(r)), 0)
                                       : cmp3(a.boolean(r), b.boolean(r));
    out.col.own_bools[r] = t.at(c);
  }
  return out.finish();
}

// ---- arithmetic -------------------------------------------------------------

template <bool HasState, class A, class B>
void arith_loop(const VCol& a, const VCol& b, A av, B bv, BinaryOp op, std::size_t n, Out& out) {
  constexpr bool kBothInt = std::is_same_v<decltype(av(0)), std::int64_t> &&
                            std::is_same_v<decltype(bv(0)), std::int64_t>;
  for (std::size_t r = 0; r < n; ++r) {
    if constexpr (HasState) {
      if (strict_state(a, b, r) != kOk) {
        out.set_state(r, kDefer);  // arithmetic rejects Null operands
        continue;
      }
    }
    if constexpr (kBothInt) {
      const std::int64_t x = av(r);
      const std::int64_t y = bv(r);
      const auto ux = static_cast<std::uint64_t>(x);
      const auto uy = static_cast<std::uint64_t>(y);
      std::int64_t v = 0;
      switch (op) {
        case BinaryOp::Add: v = static_cast<std::int64_t>(ux + uy); break;
        case BinaryOp::Sub: v = static_cast<std::int64_t>(ux - uy); break;
        case BinaryOp::Mul: v = static_cast<std::int64_t>(ux * uy); break;
        default:
          if (y == 0) {
            out.set_state(r, kDefer);
            continue;
          }
          v = (x == std::numeric_limits<std::int64_t>::min() && y == -1) ? x : x / y;
          break;
      }
      out.col.own_ints[r] = v;
    } else {
      const double x = static_cast<double>(av(r));
      const double y = static_cast<double>(bv(r));
      double v = 0;
      switch (op) {
        case BinaryOp::Add: v = x + y; break;
        case BinaryOp::Sub: v = x - y; break;
        case BinaryOp::Mul: v = x * y; break;
        default: v = x / y; break;
      }
      out.col.own_floats[r] = v;
    }
  }
}

std::optional<VCol> arithmetic(const VCol& a, const VCol& b, BinaryOp op, std::size_t n) {
  if (!numeric(a.type) || !numeric(b.type)) return std::nullopt;
  const VType t = (a.type == VType::Int && b.type == VType::Int) ? VType::Int : VType::Float;
  Out out(t, n);
  const bool has_state = a.has_states() || b.has_states();
  with_num(a, [&](auto av) {
    with_num(b, [&](auto bv) {
      if (has_state) arith_loop<true>(a, b, av, bv, op, n, out);
      else arith_loop<false>(a, b, av, bv, op, n, out);
    });
  });
  return out.finish();
}

// ---- unary and logical --------------------------------------------------------

std::optional<VCol> negate(const VCol& a, std::size_t n) {
  if (!numeric(a.type)) return std::nullopt;
  Out out(a.type, n);
  for (std::size_t r = 0; r < n; ++r) {
    if (a.state(r) != kOk) {
      out.set_state(r, kDefer);
      continue;
    }
    if (a.type == VType::Int) {
      const auto x = static_cast<std::uint64_t>(a.scalar ? a.scalar_int : a.ints[r]);
      out.col.own_ints[r] = static_cast<std::int64_t>(0ULL - x);
    } else {
      out.col.own_floats[r] = -(a.scalar ? a.scalar_float : a.floats[r]);
    }
  }
  return out.finish();
}

std::optional<VCol> logical(const VCol& a, const VCol& b, bool is_and, std::size_t n) {
  if (a.type != VType::Bool || b.type != VType::Bool) return std::nullopt;
  Out out(VType::Bool, n);
  if (!a.has_states() && !b.has_states() && !a.scalar && !b.scalar) {
    if (is_and) {
      for (std::size_t r = 0; r < n; ++r) out.col.own_bools[r] = a.bools[r] & b.bools[r];
    } else {
      for (std::size_t r = 0; r < n; ++r) out.col.own_bools[r] = a.bools[r] | b.bools[r];
    }
    return out.finish();
  }
  for (std::size_t r = 0; r < n; ++r) {
    if (strict_state(a, b, r) != kOk) {
      out.set_state(r, kDefer);  // a Null operand is an error, not unknown
      continue;
    }
    out.col.own_bools[r] = is_and ? (a.boolean(r) && b.boolean(r)) : (a.boolean(r) || b.boolean(r));
  }
  return out.finish();
}

std::optional<VCol> logical_not(const VCol& a, std::size_t n) {
  if (a.type != VType::Bool) return std::nullopt;
  Out out(VType::Bool, n);
  for (std::size_t r = 0; r < n; ++r) {
    if (a.state(r) != kOk) {
      out.set_state(r, kDefer);
      continue;
    }
    out.col.own_bools[r] = !a.boolean(r);
  }
  return out.finish();
}

std::optional<VCol> string_test(const VCol& a, const VCol& b, StringOp op, std::size_t n) {
  if (a.type != VType::Str || b.type != VType::Str) return std::nullopt;
  Out out(VType::Bool, n);
  for (std::size_t r = 0; r < n; ++r) {
    if (strict_state(a, b, r) != kOk) {
      out.set_state(r, kDefer);
      continue;
    }
    const std::string_view text = a.str(r);
    const std::string_view pat = b.str(r);
    bool v = false;
    switch (op) {
      case StringOp::Contains: v = text.find(pat) != std::string_view::npos; break;
      case StringOp::StartsWith: v = text.starts_with(pat); break;
      case StringOp::EndsWith: v = text.ends_with(pat); break;
    }
    out.col.own_bools[r] = v;
  }
  return out.finish();
}

// Casts that keep or convert the kind; Null rows stay Null. Others are declined (the
// reference reports InvalidCast for their non-null rows).
std::optional<VCol> cast(VCol a, const arrow::DataType& to, std::size_t n) {
  if (a.type == VType::Null) return a;
  const arrow::Type::type id = to.id();
  const bool same = (a.type == VType::Int && id == arrow::Type::INT64) ||
                    (a.type == VType::Float && id == arrow::Type::DOUBLE) ||
                    (a.type == VType::Bool && id == arrow::Type::BOOL) ||
                    (a.type == VType::Str && id == arrow::Type::STRING);
  if (same) return a;
  if (a.type == VType::Int && id == arrow::Type::DOUBLE) {
    VCol out = std::move(a);
    out.type = VType::Float;
    if (out.scalar) {
      out.scalar_float = static_cast<double>(out.scalar_int);
    } else {
      out.own_floats.resize(n);
      for (std::size_t r = 0; r < n; ++r) out.own_floats[r] = static_cast<double>(out.ints[r]);
      out.floats = out.own_floats.data();
    }
    return out;
  }
  if (a.type == VType::Float && id == arrow::Type::INT64) {
    VCol out = std::move(a);
    out.type = VType::Int;
    if (out.scalar) {
      out.scalar_int = saturating_float_to_int(out.scalar_float);
    } else {
      out.own_ints.resize(n);
      for (std::size_t r = 0; r < n; ++r) out.own_ints[r] = saturating_float_to_int(out.floats[r]);
      out.ints = out.own_ints.data();
    }
    return out;
  }
  return std::nullopt;
}

// ---- leaves -------------------------------------------------------------------

std::optional<VCol> literal(const Value& v) {
  VCol c;
  c.scalar = true;
  switch (v.kind()) {
    case Value::Kind::Null: c.type = VType::Null; break;
    case Value::Kind::Bool: c.type = VType::Bool; c.scalar_bool = v.as_bool(); break;
    case Value::Kind::Int: c.type = VType::Int; c.scalar_int = v.as_int(); break;
    case Value::Kind::Float: c.type = VType::Float; c.scalar_float = v.as_float(); break;
    case Value::Kind::String: c.type = VType::Str; c.scalar_text = v.as_string(); break;
    case Value::Kind::List: return std::nullopt;
  }
  return c;
}

std::optional<VCol> column(const arrow::Array& a, std::int64_t lo, std::size_t n) {
  VCol c;
  c.scalar = false;
  // A range of nulls reads as Null whatever the column's type.
  const arrow::ArrayData& d = *a.data();
  std::int64_t nulls = 0;
  if (a.type_id() == arrow::Type::NA) {
    nulls = static_cast<std::int64_t>(n);
  } else if (a.null_bitmap_data() != nullptr && a.null_count() > 0) {
    c.own_states.resize(n);
    for (std::size_t r = 0; r < n; ++r) {
      const bool null = a.IsNull(lo + static_cast<std::int64_t>(r));
      c.own_states[r] = null ? kNull : kOk;
      nulls += null;
    }
  }
  if (nulls == static_cast<std::int64_t>(n)) {
    VCol null_col;
    null_col.type = VType::Null;
    return null_col;
  }
  if (!c.own_states.empty()) c.states = c.own_states.data();
  switch (a.type_id()) {
    case arrow::Type::INT64:
      c.type = VType::Int;
      c.ints = d.GetValues<std::int64_t>(1) + lo;
      return c;
    case arrow::Type::INT8: {
      c.type = VType::Int;
      const std::int8_t* p = d.GetValues<std::int8_t>(1) + lo;
      c.own_ints.assign(p, p + n);
      c.ints = c.own_ints.data();
      return c;
    }
    case arrow::Type::DOUBLE:
      c.type = VType::Float;
      c.floats = d.GetValues<double>(1) + lo;
      return c;
    case arrow::Type::BOOL: {
      c.type = VType::Bool;
      const auto& ba = static_cast<const arrow::BooleanArray&>(a);
      c.own_bools.resize(n);
      for (std::size_t r = 0; r < n; ++r) {
        c.own_bools[r] = ba.Value(lo + static_cast<std::int64_t>(r));
      }
      c.bools = c.own_bools.data();
      return c;
    }
    case arrow::Type::STRING:
      c.type = VType::Str;
      c.texts = &static_cast<const arrow::StringArray&>(a);
      c.texts_offset = lo;
      return c;
    default:
      return std::nullopt;  // lists and unreadable types: the reference decides
  }
}

// Runs the program over rows [lo, lo + n). Writes the decided flags into `flags` and
// appends deferred rows; false when the expression is outside the vectorised subset.
bool run_vectorised(const ExprProgram& program, const arrow::RecordBatch& batch,
                    std::int64_t lo, std::size_t n, std::span<std::uint8_t> flags,
                    std::vector<std::int64_t>& deferred) {
  std::vector<VCol> stack;
  auto pop = [&] {
    VCol v = std::move(stack.back());
    stack.pop_back();
    return v;
  };
  for (const ExprInstr& in : program.code()) {
    std::optional<VCol> r;
    switch (in.kind) {
      case ExprInstr::Kind::Col: {
        const int i = frame::first_field_index(*batch.schema(), in.name);
        if (i < 0) return false;
        r = column(*batch.column(i), lo, n);
        break;
      }
      case ExprInstr::Kind::Literal:
        r = literal(in.literal);
        break;
      case ExprInstr::Kind::Binary: {
        VCol b = pop();
        VCol a = pop();
        switch (in.binary) {
          case BinaryOp::Add:
          case BinaryOp::Sub:
          case BinaryOp::Mul:
          case BinaryOp::Div: r = arithmetic(a, b, in.binary, n); break;
          default: r = compare(a, b, in.binary, n); break;
        }
        break;
      }
      case ExprInstr::Kind::Neg:
        r = negate(pop(), n);
        break;
      case ExprInstr::Kind::And:
      case ExprInstr::Kind::Or: {
        VCol b = pop();
        VCol a = pop();
        r = logical(a, b, in.kind == ExprInstr::Kind::And, n);
        break;
      }
      case ExprInstr::Kind::Not:
        r = logical_not(pop(), n);
        break;
      case ExprInstr::Kind::StringOp: {
        VCol b = pop();
        VCol a = pop();
        r = string_test(a, b, in.string_op, n);
        break;
      }
      case ExprInstr::Kind::Cast:
        r = cast(pop(), *in.dtype, n);
        break;
      case ExprInstr::Kind::ListContains:
      case ExprInstr::Kind::PatternCol:
        return false;
    }
    if (!r) return false;
    stack.push_back(std::move(*r));
  }
  const VCol& res = stack.back();
  if (res.type != VType::Bool && res.type != VType::Null) return false;
  for (std::size_t r = 0; r < n; ++r) {
    if (res.state(r) != kOk) {
      flags[r] = 0;
      deferred.push_back(lo + static_cast<std::int64_t>(r));
    } else {
      flags[r] = res.boolean(r) ? 1 : 0;
    }
  }
  return true;
}

// Resolves one row with the reference evaluator.
std::uint8_t reference_flag(RowEvaluator& ev, std::int64_t row, std::string_view non_bool) {
  Value v = ev.eval(row);
  if (!v.is_bool()) throw GFError::type_mismatch(fmt::format(fmt::runtime(non_bool), v.debug()));
  return v.as_bool() ? 1 : 0;
}

constexpr std::int64_t kChunkRows = 1 << 16;

}  // namespace

std::optional<VectorPass> vectorised_predicate(const ExprProgram& program,
                                               const arrow::RecordBatch& batch,
                                               std::int64_t begin, std::int64_t end) {
  VectorPass pass;
  const auto n = static_cast<std::size_t>(end - begin);
  pass.flags.assign(n, 0);
  if (n == 0) return pass;
  if (!run_vectorised(program, batch, begin, n, pass.flags, pass.deferred)) return std::nullopt;
  return pass;
}

std::vector<std::uint8_t> predicate_flags_reference(const Expr& predicate,
                                                    const arrow::RecordBatch& batch,
                                                    std::string_view non_bool_template) {
  const std::int64_t rows = batch.num_rows();
  std::vector<std::uint8_t> flags(static_cast<std::size_t>(rows), 0);
  if (rows == 0) return flags;
  const ExprProgram program = ExprProgram::compile(predicate);
  RowEvaluator ev(program, batch);
  for (std::int64_t r = 0; r < rows; ++r) {
    flags[static_cast<std::size_t>(r)] = reference_flag(ev, r, non_bool_template);
  }
  return flags;
}

std::vector<std::uint8_t> predicate_flags(const Expr& predicate, const arrow::RecordBatch& batch,
                                          std::string_view non_bool_template) {
  const std::int64_t rows = batch.num_rows();
  std::vector<std::uint8_t> flags(static_cast<std::size_t>(rows), 0);
  if (rows == 0) return flags;
  const ExprProgram program = ExprProgram::compile(predicate);

  // Each chunk is decided on its own; a chunk outside the vectorised subset leaves all
  // of its rows to the reference. Chunks write disjoint slices and keep their own
  // deferred lists, which are then resolved in row order.
  const std::size_t chunks = static_cast<std::size_t>((rows + kChunkRows - 1) / kChunkRows);
  std::vector<std::vector<std::int64_t>> deferred(chunks);
  std::vector<std::uint8_t> declined(chunks, 0);
  pool::parallel_for(0, chunks, 1, [&](std::size_t c0, std::size_t c1) {
    for (std::size_t c = c0; c < c1; ++c) {
      const std::int64_t lo = static_cast<std::int64_t>(c) * kChunkRows;
      const std::int64_t hi = std::min(rows, lo + kChunkRows);
      std::span<std::uint8_t> out(flags.data() + lo, static_cast<std::size_t>(hi - lo));
      if (!run_vectorised(program, batch, lo, out.size(), out, deferred[c])) {
        deferred[c].clear();
        declined[c] = 1;
      }
    }
  });

  // Every row not deferred was decided without error, so the first failing deferred
  // row in row order is the first failing row of the table.
  RowEvaluator ev(program, batch);
  for (std::size_t c = 0; c < chunks; ++c) {
    if (declined[c]) {
      const std::int64_t lo = static_cast<std::int64_t>(c) * kChunkRows;
      const std::int64_t hi = std::min(rows, lo + kChunkRows);
      for (std::int64_t r = lo; r < hi; ++r) {
        flags[static_cast<std::size_t>(r)] = reference_flag(ev, r, non_bool_template);
      }
      continue;
    }
    for (const std::int64_t r : deferred[c]) {
      flags[static_cast<std::size_t>(r)] = reference_flag(ev, r, non_bool_template);
    }
  }
  return flags;
}

}  // namespace vormid
