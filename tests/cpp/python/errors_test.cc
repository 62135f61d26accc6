// GFError -> Python exception: class, args and str() for every variant, and the
// exception boundary's handling of the other C++ failures.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/allocation_failure.hpp"
#include "core/error.hpp"
#include "embed.hpp"
#include "python/errors.hpp"
#include "python/pyrt/boundary.hpp"

namespace vormid {
namespace {

using pyrt::PythonError;
using pyrt::Ref;

// One row per GFError variant: the error, the builtin exception class it must map to, and its
// text; an empty message means the error's own text is used and checked elsewhere.
struct MappingCase {
  GFError error;
  PyObject* const* exc_class;  // address of the PyExc_ global (set once Python runs)
  std::string message;
};

// Rows must follow the variant order: the test checks that the count equals kErrorKindCount and
// that row i has kind i, so a new variant needs a row in its place.
std::vector<MappingCase> mapping_cases() {
  return {
      {GFError::missing_reserved_column("_id"), &PyExc_ValueError, "missing reserved column: _id"},
      {GFError::reserved_column_type("_id", "Utf8", "Int64"), &PyExc_TypeError,
       "reserved column has wrong type: _id, expected Utf8, got Int64"},
      {GFError::reserved_column_name("_x"), &PyExc_ValueError,
       "reserved column name is not allowed for user data: _x"},
      {GFError::duplicate_node_id("a"), &PyExc_ValueError, "duplicate node id: a"},
      {GFError::node_not_found("zed"), &PyExc_KeyError, "node not found: zed"},
      {GFError::edge_not_found("7"), &PyExc_KeyError, "edge not found: 7"},
      {GFError::dangling_edge("a", "b"), &PyExc_ValueError, "dangling edge: a -> b"},
      {GFError::invalid_direction(9), &PyExc_ValueError, "invalid direction value: 9"},
      {GFError::column_not_found("age"), &PyExc_KeyError, "column not found: age"},
      {GFError::length_mismatch(3, 2), &PyExc_ValueError, "length mismatch: expected 3, got 2"},
      {GFError::schema_mismatch("m"), &PyExc_ValueError, "schema mismatch: m"},
      {GFError::type_mismatch("m"), &PyExc_TypeError, "type mismatch: m"},
      {GFError::cannot_infer_type("tags"), &PyExc_TypeError, "cannot infer type for column: tags"},
      {GFError::type_inference_failed("x", "m"), &PyExc_TypeError,
       "type inference failed for column x: m"},
      {GFError::invalid_type("m"), &PyExc_TypeError, "invalid type: m"},
      {GFError::invalid_cast("Utf8", "Int64"), &PyExc_TypeError, "invalid cast: Utf8 -> Int64"},
      {GFError::default_type_mismatch("f", "m"), &PyExc_TypeError,
       "default value type mismatch for field f: m"},
      {GFError::missing_required_field("f"), &PyExc_ValueError, "missing required field: f"},
      {GFError::unique_violation("email", "a@b"), &PyExc_ValueError,
       "unique constraint violation: email=a@b"},
      {GFError::circular_inheritance("A -> B -> A"), &PyExc_ValueError,
       "circular inheritance detected: A -> B -> A"},
      {GFError::schema_validation({SchemaValidationError::undefined_node_label("n1", "Ghost")}),
       &PyExc_ValueError, ""},  // the report itself, checked below
      {GFError::invalid_pattern_alias("p"), &PyExc_KeyError, "invalid pattern alias: p"},
      {GFError::parse_error("m"), &PyExc_ValueError, "parse error: m"},
      {GFError::invalid_config("m"), &PyExc_ValueError, "invalid config: m"},
      {GFError::negative_weight("w"), &PyExc_ValueError, "negative weight encountered in column: w"},
      {GFError::connector_error("m"), &PyExc_RuntimeError, "connector error: m"},
      {GFError::domain_mismatch("m"), &PyExc_ValueError, "domain mismatch: m"},
      {GFError::unsupported_operation("m"), &PyExc_NotImplementedError,
       "unsupported operation: m"},
      {GFError::io_os(ENOENT), &PyExc_OSError, "No such file or directory (os error 2)"},
  };
}

// The exception the mapping raises for `error`, taken from the error indicator.
PythonError raised_for(const GFError& error) {
  // restore() makes the mapped exception the pending Python error, and the default-constructed
  // PythonError then takes it from the indicator; swapping the two steps would leave nothing to
  // take.
  py::gf_error_to_py_err(error).restore();
  return PythonError();
}

TEST(ErrorMapping, EveryVariantGivesItsBuiltinClassWithTheTextAsOnlyArgument) {
  std::vector<MappingCase> cases = mapping_cases();
  ASSERT_EQ(cases.size(), static_cast<std::size_t>(kErrorKindCount));
  Ref ns = test::new_namespace();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const MappingCase& c = cases[i];
    ASSERT_EQ(static_cast<std::size_t>(c.error.kind()), i) << "table out of variant order";
    // Only the schema_validation row leaves message empty; its multi-line report is checked in the
    // next test.
    std::string expected = c.message.empty() ? c.error.text() : c.message;
    EXPECT_EQ(c.error.text(), expected);

    PythonError exc = raised_for(c.error);
    SCOPED_TRACE(std::string(error_kind_name(c.error.kind())));
    // The builtin class itself, not a subclass of it.
    EXPECT_EQ(reinterpret_cast<PyObject*>(Py_TYPE(exc.value())), *c.exc_class);
    // Binding the exception as e lets its args be inspected with plain Python expressions.
    ASSERT_EQ(PyDict_SetItemString(ns.get(), "e", exc.value()), 0);
    EXPECT_EQ(test::eval_text("len(e.args)", ns.get()), "1");
    EXPECT_EQ(test::eval_text("e.args[0]", ns.get()), expected);
    bool is_key_error = *c.exc_class == PyExc_KeyError;
    // KeyError shows its one argument quoted, as Python renders every KeyError.
    std::string shown = is_key_error ? test::eval_text("repr(e.args[0])", ns.get()) : expected;
    // For node_not_found("zed") the expected str() is 'node not found: zed' with the quotes, as
    // repr gives.
    EXPECT_EQ(exc.message(), shown);
  }
}

// An OSError made from free text has errno, strerror and filename all None and shows the text
// unchanged. A schema report with two problems starts with a header giving the count, not with a
// kind prefix.
TEST(ErrorMapping, OSErrorCarriesNoErrnoAndSchemaReportHasNoPrefix) {
  Ref ns = test::new_namespace();
  PythonError os_error = raised_for(GFError::io_other("IOError: disk on fire"));
  ASSERT_EQ(PyDict_SetItemString(ns.get(), "e", os_error.value()), 0);
  EXPECT_EQ(test::eval_text("(e.errno, e.strerror, e.filename)", ns.get()), "(None, None, None)");
  EXPECT_EQ(os_error.message(), "IOError: disk on fire");

  PythonError report = raised_for(GFError::schema_validation(
      {SchemaValidationError::undefined_node_label("n1", "Ghost"),
       SchemaValidationError::undefined_node_label("n2", "Ghost")}));
  EXPECT_EQ(report.message().rfind("schema validation failed with 2 error(s):\n", 0), 0u)
      << report.message();
}

// What the boundary leaves in the error indicator when `body` throws.
std::string boundary_outcome(void (*body)()) {
  // guard runs the lambda and, when it throws, leaves a Python error set and returns null; on
  // success the lambda hands back a new reference to None.
  PyObject* result = pyrt::guard([&]() -> PyObject* {
    body();
    return Py_NewRef(Py_None);
  });
  // A non-null result with an error also pending would be an inconsistent state, so it gets its
  // own outcome text rather than passing as "ok".
  if (result != nullptr) {
    Py_DECREF(result);
    return PyErr_Occurred() != nullptr ? "result with error set" : "ok";
  }
  if (PyErr_Occurred() == nullptr) return "null without error";
  // The default-constructed PythonError takes the pending error from the indicator, so the next
  // case starts with none set.
  PythonError e;
  return e.type_name() + ": " + e.message();
}

TEST(ExceptionBoundary, EveryCxxFailureBecomesAPythonException) {
  struct Case {
    void (*body)();
    std::string expected;
  };
  // The bodies are capture-free lambdas, so they convert to the plain function pointers the
  // boundary helper takes.
  const Case cases[] = {
      {[] {}, "ok"},
      {[] { throw GFError::column_not_found("age"); }, "KeyError: 'column not found: age'"},
      {[] { throw std::bad_alloc(); }, "MemoryError: "},
      // An allocation failure that says what did not fit keeps its text.
      {[] { throw AllocationFailure("f x too large: 9 things cannot be held in memory"); },
       "MemoryError: f x too large: 9 things cannot be held in memory"},
      // Sizes no container can hold are allocation failures too, never SystemError.
      {[] { throw std::bad_array_new_length(); }, "MemoryError: "},
      {[] { std::vector<std::uint64_t>().reserve(std::size_t{1} << 62); }, "MemoryError: "},
      {[] { throw std::length_error("basic_string::_M_create"); }, "MemoryError: "},
      {[] { internal_error("csr offsets out of order"); }, "SystemError: csr offsets out of order"},
      {[] { throw std::out_of_range("vector::at"); }, "SystemError: vector::at"},
      {[] { throw 42; }, "SystemError: unknown C++ exception"},
      {[] { pyrt::raise(PyExc_ValueError, "from Python"); }, "ValueError: from Python"},
      // A pending Python error reported through PythonError keeps its class.
      {[] {
         PyErr_SetString(PyExc_LookupError, "pending");
         pyrt::throw_python_error();
       },
       "LookupError: pending"},
  };
  // bad_alloc, bad_array_new_length and length_error (including the one a huge reserve throws)
  // become MemoryError with empty text. Other std exceptions become SystemError with what(). A
  // thrown int becomes the fixed unknown-exception text.
  for (const Case& c : cases) EXPECT_EQ(boundary_outcome(c.body), c.expected);
}

}  // namespace
}  // namespace vormid
