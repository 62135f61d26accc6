/*
 * Starts one embedded interpreter for the whole test executable and gives tests small wrappers to
 * run Python in it. A gtest global environment initialises Python before any test, registers the
 * error translator, adds the test site directory and imports pyarrow. exec and eval compile under
 * the name "<test>" and use one dict as both globals and locals. outcome turns a pyrt::PythonError
 * into "Type: message" text, and expect_outcomes compares such texts with a table.
 */
#include "embed.hpp"

#include <cstdlib>

#include "python/errors.hpp"

namespace vormid::test {
namespace {

class PythonEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // SetUp runs again on each --gtest_repeat iteration; the interpreter is started only once.
    if (Py_IsInitialized()) return;
    // The argument 0 leaves Python's signal handlers uninstalled.
    Py_InitializeEx(0);
    // What the module does at import: the tests drive its code without importing it.
    py::register_error_translator();
    pyrt::Ref ns = new_namespace();
    exec("import site\n"
         "site.addsitedir(" + std::string("r'") + VORMID_TEST_SITE_DIR + "')\n"
         "import pyarrow\n",
         ns.get());
  }
  // The interpreter stays up until the process exits: pyarrow does not support being
  // finalised and started again.
};

// Registering during static initialisation hands the environment to gtest before main runs any
// test.
const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

}  // namespace

pyrt::Ref new_namespace() {
  pyrt::Ref ns = pyrt::check(PyDict_New());
  pyrt::Ref builtins = pyrt::import_module("builtins");
  pyrt::check_rc(PyDict_SetItemString(ns.get(), "__builtins__", builtins.get()));
  return ns;
}

void exec(const std::string& code, PyObject* ns) {
  pyrt::Ref compiled = pyrt::check(Py_CompileString(code.c_str(), "<test>", Py_file_input));
  pyrt::check(PyEval_EvalCode(compiled.get(), ns, ns));
}

pyrt::Ref eval(const std::string& expr, PyObject* ns) {
  pyrt::Ref compiled = pyrt::check(Py_CompileString(expr.c_str(), "<test>", Py_eval_input));
  return pyrt::check(PyEval_EvalCode(compiled.get(), ns, ns));
}

std::string eval_text(const std::string& expr, PyObject* ns) {
  return pyrt::to_text(eval(expr, ns).get());
}

std::string outcome(const std::function<void()>& step) {
  try {
    step();
    return "ok";
  } catch (const pyrt::PythonError& e) {
    return e.type_name() + ": " + e.message();
  }
}

std::string outcome(const std::string& code, PyObject* ns) {
  return outcome([&] { exec(code, ns); });
}

void expect_outcomes(std::initializer_list<Expect> cases,
                     const std::function<std::string(const std::string&)>& run, bool prefix) {
  for (const Expect& c : cases) {
    std::string got = run(c.input);
    if (prefix) {
      // rfind from position 0 returns 0 exactly when got starts with the expected text.
      EXPECT_EQ(got.rfind(c.outcome, 0), 0u) << c.input << " gave " << got;
    } else {
      EXPECT_EQ(got, c.outcome) << c.input;
    }
  }
}

}  // namespace vormid::test
