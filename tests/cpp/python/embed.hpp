// Helpers for tests that run Python code in the embedded interpreter (started once for
// the whole executable by embed.cc, with pyarrow importable).
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "python/pyrt/ref.hpp"

namespace vormid::test {

// A fresh namespace dict for exec/eval.
pyrt::Ref new_namespace();
// Runs statements in `ns`; throws pyrt::PythonError when they raise.
void exec(const std::string& code, PyObject* ns);
// Evaluates an expression in `ns`.
pyrt::Ref eval(const std::string& expr, PyObject* ns);
// `str(eval(expr))`.
std::string eval_text(const std::string& expr, PyObject* ns);

// The outcome of running code: "ok", or "<ExceptionType>: <message>".
std::string outcome(const std::string& code, PyObject* ns);
// The outcome of a C++ step that may throw PythonError, in the same form.
std::string outcome(const std::function<void()>& step);

// One input (code, an expression, ...) and the outcome it must have.
struct Expect {
  const char* input;
  const char* outcome;
};
// Checks `run(input)` for every case; with `prefix`, only the start of the outcome
// (for messages that later interpreters extend).
void expect_outcomes(std::initializer_list<Expect> cases,
                     const std::function<std::string(const std::string&)>& run,
                     bool prefix = false);

}  // namespace vormid::test
