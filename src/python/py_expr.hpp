// The Python classes Expr, AggExpr and StringExprNamespace, and the module functions
// that start expressions (col) and aggregations (count, sum, mean, list, first, last).
//
// Objects hold their trees by value and never change; every operator and method builds
// a new object. Copying a tree is cheap (its children are shared, immutable Boxes), so
// operators cost the same whatever the depth of their operands, and nothing here walks a
// tree recursively: a left-deep chain of 100 000 `&` builds, prints and drops safely.
#pragma once

#include <string_view>

#include "core/query/expr.hpp"
#include "python/pyrt/def.hpp"

namespace vormid::py {

struct PyExpr {
  static constexpr std::string_view py_name = "Expr";
  Expr expr;
};

struct PyAggExpr {
  static constexpr std::string_view py_name = "AggExpr";
  AggExpr agg;
};

// `expr.str`: the receiver of the string predicates.
struct PyStrExprNamespace {
  static constexpr std::string_view py_name = "StringExprNamespace";
  Expr expr;
};

extern const pyrt::ClassDef kExprClass;
extern const pyrt::ClassDef kAggExprClass;
extern const pyrt::ClassDef kStringExprNamespaceClass;

extern const pyrt::Callable kColFunction;
extern const pyrt::Callable kCountFunction;
extern const pyrt::Callable kSumFunction;
extern const pyrt::Callable kMeanFunction;
extern const pyrt::Callable kListFunction;
extern const pyrt::Callable kFirstFunction;
extern const pyrt::Callable kLastFunction;

}  // namespace vormid::py
