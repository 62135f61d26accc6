/*
 * Binds the symbolic expression trees to the Python classes Expr, AggExpr and StringExprNamespace,
 * and to the module functions that start them. Each operator slot and method clones the receiver's
 * tree. It converts the other operand with expr_from_py_operand, builds a new node and wraps it in
 * a new object, so the receiver is never changed. Rich comparisons map Python's six comparison
 * codes to BinaryOp, so `==` builds a tree instead of a bool. Truth testing raises TypeError on
 * both Expr and AggExpr, which stops `and`, `or`, `not`, `if` and chained comparisons. col starts
 * a tree from a column name; count takes no input, and sum, mean, list, first and last normalise
 * their argument through normalize_agg_expr_input.
 */
#include "python/py_expr.hpp"

#include <string>
#include <string_view>
#include <utility>

#include <arrow/type.h>
#include <fmt/format.h>

#include "python/convert.hpp"

namespace vormid::py {

using pyrt::Ref;

namespace {

// Slots that may answer NotImplemented return a Ref, so their successful results are wrapped here
// instead of returned as PyExpr.
Ref wrap_expr(Expr e) { return pyrt::wrap(PyExpr{std::move(e)}); }

// "Name(<debug text>)": the repr of the three classes.
template <class T>
std::string repr_of(std::string_view name, const T& tree) {
  // Shared by the three reprs. The debug text is appended into the same string, so the repr is
  // built in one buffer.
  std::string out(name);
  out += '(';
  append_debug(out, tree);
  out += ')';
  return out;
}

// ---- Expr operators -----------------------------------------------------------------

// The left operand decides: Python tries the left operand's slot first, and an Expr on
// the right only is refused (there are no reflected forms), so `1 + col("x")` ends in
// Python's own unsupported-operand TypeError. A right operand that is neither an Expr
// nor a literal raises its own TypeError rather than NotImplemented.
template <auto Build>
Ref binary_slot(PyObject* left, PyObject* right) {
  const PyExpr* self = pyrt::cast<PyExpr>(left);
  if (self == nullptr) return pyrt::not_implemented();
  // The right operand is converted before the left tree is cloned, so a bad operand raises without
  // building anything.
  Expr rhs = expr_from_py_operand(right);
  return wrap_expr(Build(self->expr.clone(), std::move(rhs)));
}

// Fits a BinaryOp into the two-argument Build shape. That lets the arithmetic slots share
// binary_slot with and_expr and or_expr.
template <BinaryOp Op>
Expr build_binary(Expr l, Expr r) {
  return binary(std::move(l), Op, std::move(r));
}

// Like binary_slot, the left operand decides, so `1 < col("x")` gets NotImplemented here and
// Python then tries its own reflection.
Ref expr_richcompare(PyObject* left, PyObject* right, int op) {
  const PyExpr* self = pyrt::cast<PyExpr>(left);
  if (self == nullptr) return pyrt::not_implemented();
  BinaryOp bop;
  switch (op) {
    case Py_LT: bop = BinaryOp::Lt; break;
    case Py_LE: bop = BinaryOp::LtEq; break;
    case Py_EQ: bop = BinaryOp::Eq; break;
    case Py_NE: bop = BinaryOp::NotEq; break;
    case Py_GT: bop = BinaryOp::Gt; break;
    case Py_GE: bop = BinaryOp::GtEq; break;
    default: return pyrt::not_implemented();
  }
  // The operand is converted only after the comparison code is known, so an unhandled code never
  // triggers a conversion.
  Expr rhs = expr_from_py_operand(right);
  return wrap_expr(binary(self->expr.clone(), bop, std::move(rhs)));
}

// Python's `~` becomes logical negation (not_expr), not bitwise inversion.
PyExpr expr_invert(const PyExpr& self) { return PyExpr{not_expr(self.expr.clone())}; }

PyExpr expr_negative(const PyExpr& self) {
  return PyExpr{unary(UnaryOp::Neg, self.expr.clone())};
}

// Always raises. A bool result would let `a and b` or `a < b < c` silently keep only one operand.
bool expr_truth(const PyExpr&) {
  pyrt::raise(PyExc_TypeError,
              "symbolic expressions do not support truth-value testing; use &, |, and ~");
}

std::string expr_repr(const PyExpr& self) { return repr_of("Expr", self.expr); }

// ---- Expr methods -------------------------------------------------------------------

PyExpr expr_contains(const PyExpr& self, PyObject* item) {
  // The receiver is the list side and the item is the value looked for; the item goes through the
  // same operand conversion as the operators.
  Expr rhs = expr_from_py_operand(item);
  return PyExpr{list_contains(self.expr.clone(), std::move(rhs))};
}

// The text of a str for a message; a str holding lone surrogates keeps them as bytes,
// which the error text then shows as replacement characters.
std::string message_text(PyObject* s) {
  Ref bytes = pyrt::check(PyUnicode_AsEncodedString(s, "utf-8", "surrogatepass"));
  char* data = nullptr;
  Py_ssize_t size = 0;
  pyrt::check_rc(PyBytes_AsStringAndSize(bytes.get(), &data, &size));
  // The size is non-negative once PyBytes_AsStringAndSize has succeeded, so the cast to size_t
  // keeps its value.
  return std::string(data, static_cast<std::size_t>(size));
}

// The cast targets by their dtype-marker names; "Null" has no marker but is accepted.
std::shared_ptr<arrow::DataType> cast_target(std::string_view name) {
  // Matching is exact and case-sensitive: "Int" gives int64, while "int" falls through to nullptr.
  if (name == "Int") return arrow::int64();
  if (name == "Float") return arrow::float64();
  if (name == "Bool") return arrow::boolean();
  if (name == "String") return arrow::utf8();
  if (name == "Null") return arrow::null();
  // An unknown name gives nullptr, which the caller turns into a TypeError.
  return nullptr;
}

PyExpr expr_cast(const PyExpr& self, PyObject* dtype) {
  // Only str objects pass; any other dtype object is refused here before its text is read.
  if (!PyUnicode_Check(dtype)) {
    pyrt::raise(PyExc_TypeError, "dtype must be a Vormid dtype marker or string");
  }
  // The same text feeds the lookup and the error message, so an unknown marker is shown as it was
  // given.
  const std::string name = message_text(dtype);
  auto target = cast_target(name);
  if (target == nullptr) {
    pyrt::raise(PyExc_TypeError, fmt::format("unsupported dtype marker for cast(): {}", name));
  }
  return PyExpr{cast(self.expr.clone(), std::move(target))};
}

// Backs the read-only `str` property: each access builds a new namespace over a clone of the tree.
PyStrExprNamespace expr_str(const PyExpr& self) { return PyStrExprNamespace{self.expr.clone()}; }

// ---- StringExprNamespace ------------------------------------------------------------

template <StringOp Op>
PyExpr string_predicate(const PyStrExprNamespace& self, std::string pat) {
  // The pattern becomes a string literal. For example, `col("name").str.contains("ab")` builds
  // string_op(Contains, the tree of col("name"), lit "ab").
  return PyExpr{string_op(Op, self.expr.clone(), lit(ScalarValue::string(std::move(pat))))};
}

std::string namespace_repr(const PyStrExprNamespace& self) {
  return repr_of("StringExprNamespace", self.expr);
}

// ---- AggExpr ------------------------------------------------------------------------

PyAggExpr agg_alias(const PyAggExpr& self, std::string name) {
  // The clone is wrapped with the new name, so the original aggregation keeps its own output name.
  return PyAggExpr{AggExpr::alias(self.agg.clone(), std::move(name))};
}

// Always raises, for the same reason as expr_truth.
bool agg_truth(const PyAggExpr&) {
  pyrt::raise(PyExc_TypeError, "symbolic aggregations do not support truth-value testing");
}

std::string agg_repr(const PyAggExpr& self) { return repr_of("AggExpr", self.agg); }

// ---- module functions ---------------------------------------------------------------

PyExpr col_fn(std::string name) { return PyExpr{expr_from_col_name(name)}; }

PyAggExpr count_fn() { return PyAggExpr{AggExpr::count()}; }

// sum, mean, list, first and last are instantiations of this one template that differ only in the
// AggExpr constructor. Each first normalises its Python input into an Expr.
template <AggExpr (*Make)(Expr)>
PyAggExpr aggregate_fn(PyObject* expr) {
  return PyAggExpr{Make(normalize_agg_expr_input(expr))};
}

}  // namespace

// Only contains and cast are named methods. Arithmetic, `&`, `|`, `~`, unary minus, comparisons,
// truth and repr come from slots, and no reflected slots are installed.
const pyrt::ClassDef kExprClass = pyrt::class_def<PyExpr>({
    .doc = "",
    .methods =
        {
            pyrt::method<&expr_contains>("contains($self, item)"),
            pyrt::method<&expr_cast>("cast($self, dtype)"),
        },
    .properties = {pyrt::property<&expr_str>(
        "str", "Return a string-operation namespace for this expression.")},
    .slots =
        {
            pyrt::binary<Py_nb_add, &binary_slot<&build_binary<BinaryOp::Add>>>(),
            pyrt::binary<Py_nb_subtract, &binary_slot<&build_binary<BinaryOp::Sub>>>(),
            pyrt::binary<Py_nb_multiply, &binary_slot<&build_binary<BinaryOp::Mul>>>(),
            pyrt::binary<Py_nb_true_divide, &binary_slot<&build_binary<BinaryOp::Div>>>(),
            pyrt::binary<Py_nb_and, &binary_slot<&and_expr>>(),
            pyrt::binary<Py_nb_or, &binary_slot<&or_expr>>(),
            pyrt::unary<Py_nb_invert, &expr_invert>(),
            pyrt::unary<Py_nb_negative, &expr_negative>(),
            pyrt::richcompare<&expr_richcompare>(),
            pyrt::truth<&expr_truth>(),
            pyrt::unary<Py_tp_repr, &expr_repr>(),
        },
});

// Gives AggExpr no operators: only alias, the refusing truth slot and repr.
const pyrt::ClassDef kAggExprClass = pyrt::class_def<PyAggExpr>({
    .doc = "",
    .methods = {pyrt::method<&agg_alias>(
        "alias($self, name)", "Override the output column name produced by this aggregation.")},
    .properties = {},
    .slots =
        {
            pyrt::truth<&agg_truth>(),
            pyrt::unary<Py_tp_repr, &agg_repr>(),
        },
});

// Gives the `expr.str` namespace three string predicates that share string_predicate and differ
// only in StringOp.
const pyrt::ClassDef kStringExprNamespaceClass = pyrt::class_def<PyStrExprNamespace>({
    .doc = "Namespace returned by `expr.str` \u2014 provides string predicate builders.",
    .methods =
        {
            pyrt::method<&string_predicate<StringOp::Contains>>(
                "contains($self, pat)",
                "`expr.str.contains(pat)` \u2014 true when the column value contains the "
                "substring."),
            pyrt::method<&string_predicate<StringOp::StartsWith>>(
                "startswith($self, pat)",
                "`expr.str.startswith(pat)` \u2014 true when the column value starts with the "
                "prefix."),
            pyrt::method<&string_predicate<StringOp::EndsWith>>(
                "endswith($self, pat)",
                "`expr.str.endswith(pat)` \u2014 true when the column value ends with the "
                "suffix."),
        },
    .properties = {},
    .slots = {pyrt::unary<Py_tp_repr, &namespace_repr>()},
});

// The module's col function.
const pyrt::Callable kColFunction = pyrt::function<&col_fn>("col(name)");
const pyrt::Callable kCountFunction = pyrt::function<&count_fn>("count()");
const pyrt::Callable kSumFunction = pyrt::function<&aggregate_fn<&AggExpr::sum>>("sum(expr)");
const pyrt::Callable kMeanFunction = pyrt::function<&aggregate_fn<&AggExpr::mean>>("mean(expr)");
const pyrt::Callable kListFunction = pyrt::function<&aggregate_fn<&AggExpr::list>>("list(expr)");
const pyrt::Callable kFirstFunction =
    pyrt::function<&aggregate_fn<&AggExpr::first>>("first(expr)");
const pyrt::Callable kLastFunction = pyrt::function<&aggregate_fn<&AggExpr::last>>("last(expr)");

}  // namespace vormid::py
