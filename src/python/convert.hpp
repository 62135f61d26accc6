// Loosely typed Python arguments turned into the system's values: literals, direction
// words, edge-type selections, file paths, row masks and column references.
//
// Each conversion returns its value or throws PythonError carrying the exception the
// caller raises unchanged (the messages below are part of the module's behaviour). None
// changes its input. All of them need the interpreter lock.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/direction.hpp"
#include "core/query/expr.hpp"
#include "python/pyrt/ref.hpp"

namespace arrow {
class BooleanArray;
}

namespace vormid::py {

// Which reserved columns a column mapping has: `_id`, `_label` or `_src`, `_dst`,
// `_type`, `_direction`.
enum class TableKind { Node, Edge };

// A literal: None, a bool (or NumPy bool), an int that fits 64 bits (or anything with
// __index__), a float (or anything with __float__, or an int too large for 64 bits),
// a str, or a list or tuple of such values whose items are all of one kind (None is a
// kind of its own). Nested lists of any depth are converted without recursion; a list
// that contains itself is refused like any other unsupported object:
//   TypeError "expected an Expr or a supported literal (None, bool, int, float, str,
//              homogeneous list)"
//   TypeError "list literals must be homogeneous to lower into ScalarValue::List"
ScalarValue scalar_from_py_any(PyObject* object);

// A list or tuple (subclasses included) as ScalarValue::List, items converted in order.
ScalarValue scalar_list_from_iter(PyObject* list_or_tuple);

// Throws the homogeneity TypeError unless every value has the first value's kind.
void ensure_homogeneous_scalar_list(std::span<const ScalarValue> values);

// As scalar_from_py_any, except in the Int8 column `_direction` of an edge mapping,
// which takes None or an int from -128 to 127 (bools and __index__ objects too) and
// refuses anything else with TypeError "column {} must contain int8-compatible values".
ScalarValue scalar_from_py_any_with_context(PyObject* object, std::string_view column,
                                            TableKind kind);

// "out", "in", "both" or "none", byte for byte; anything else raises ValueError
// "invalid direction: {}; expected one of: out, in, both, none".
Direction python_to_direction(std::string_view text);

// Null or None: Any; a str: Single; a sequence of str: Any (empty), Single (one) or
// Multiple (more, in order, repeats kept). Everything else raises TypeError
// "edge_type must be None, a string, or a sequence of strings".
EdgeTypeSpec normalize_edge_type_spec(PyObject* object);

// A str or os.PathLike returning a str, encoded with the file-system encoding; anything
// else raises TypeError "path arguments must be str or os.PathLike[str]". A path
// holding a NUL byte raises ValueError "embedded null byte", as open() does: every
// system call would take it as the shorter path before the NUL.
std::filesystem::path path_from_py_any(PyObject* object);

// A row mask: a sequence (not a str) of bools and Nones (None becomes a null entry), or
// an Arrow boolean array from the PyCapsule interface or pyarrow (buffers shared, nulls
// kept). Anything else raises TypeError "filter mask must be a boolean sequence or
// pyarrow.BooleanArray".
std::shared_ptr<arrow::BooleanArray> extract_boolean_mask(PyObject* object);

// Item `i` of a list or tuple (subclasses included) as a new reference, or null past
// its end. The size is read again at every call: converting an item can run Python
// code that changes the container, so walk with this rather than a size taken once.
pyrt::Ref list_or_tuple_item(PyObject* seq, Py_ssize_t i);

// The text of a dict key that must be a str; any other key, or a str holding lone
// surrogates, raises TypeError `message`.
std::string dict_key_text(PyObject* key, std::string_view message);

// "alias.field" (both parts non-empty, split at the first dot) is a pattern column;
// any other name is a plain column.
Expr expr_from_col_name(std::string_view name);

// The right operand of an Expr operator or method: an Expr object gives a copy of its
// tree, anything else a Literal of scalar_from_py_any (whose TypeError passes through).
Expr expr_from_py_operand(PyObject* object);

// The argument of sum, mean, list, first and last: an Expr object gives a copy of its
// tree, a str expr_from_col_name; anything else raises TypeError "aggregate helpers
// expect an Expr or column name string".
Expr normalize_agg_expr_input(PyObject* object);

}  // namespace vormid::py
