// The default optimizer passes never change a result: random plans over random graphs
// (differential_plans.py, hypothesis), each collected with the default passes and with
// none, must give the same rows in the same order or the same error (the one rewrite
// that may turn a failure into rows is described there). Python builds the plans
// through the public API; this program runs them both ways, which Python cannot.
//
// VORMID_DIFF_EXAMPLES sets the number of generated cases (default 300, seeded, the same
// cases every run); VORMID_DIFF_SEED runs another set, for long runs by hand:
//   VORMID_DIFF_EXAMPLES=20000 VORMID_DIFF_SEED=7 build/wheel/test_python \
//     --gtest_filter='Differential*'
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/query/logical_plan.hpp"
#include "core/text/value_text.hpp"
#include "embed.hpp"
#include "python/module.hpp"
#include "python/py_lazy_graph_frame.hpp"
#include "python/pyrt/convert.hpp"

namespace vormid {
namespace {

using pyrt::Ref;

// Column names and types, then every row, cell by cell.
std::string rows(const arrow::RecordBatch& batch) {
  std::string out = "columns:";
  for (const auto& f : batch.schema()->fields()) out += " " + f->name() + ":" + f->type()->ToString();
  for (std::int64_t r = 0; r < batch.num_rows(); ++r) {
    out += "\n ";
    for (const auto& column : batch.columns()) out += " " + text::value_to_text(*column, r);
  }
  return out;
}

template <class Collect>
std::string outcome(Collect&& collect) {
  try {
    return collect();
  } catch (const GFError& e) {
    return "error: " + std::string(error_kind_name(e.kind())) + ": " + e.text();
  }
  // Anything else (an internal error above all) fails the case in Python.
}

// Every collect of a frame, with the default passes or with none: the rows of each, or
// its error.
std::vector<std::string> all_outcomes(const LazyGraphFrame& f, bool passes) {
  const OptimizerOptions o = passes ? OptimizerOptions::defaults() : OptimizerOptions::none();
  return {
      outcome([&] {
        GraphFrame g = LazyGraphFrame(f).collect_with_options(o);
        return "nodes " + rows(*g.nodes().batch()) + "\nedges " + rows(*g.edges().batch());
      }),
      outcome([&] { return rows(*LazyGraphFrame(f).collect_nodes_with_options(o).batch()); }),
      outcome([&] { return rows(*LazyGraphFrame(f).collect_edges_with_options(o).batch()); }),
      outcome([&] { return rows(*LazyGraphFrame(f).collect_pattern_rows_with_options(o)); }),
  };
}

// outcomes(frame, passes) for the Python side.
PyObject* outcomes(PyObject*, PyObject* args) {
  PyObject* frame = nullptr;
  int passes = 0;
  if (PyArg_ParseTuple(args, "Op", &frame, &passes) == 0) return nullptr;
  const auto* lazy = pyrt::cast<py::PyLazyGraphFrame>(frame);
  if (lazy == nullptr) {
    PyErr_SetString(PyExc_TypeError, "outcomes expects a LazyGraphFrame");
    return nullptr;
  }
  try {
    const std::vector<std::string> texts = all_outcomes(lazy->frame, passes != 0);
    Ref out = pyrt::check(PyTuple_New(static_cast<Py_ssize_t>(texts.size())));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      PyObject* item = PyUnicode_FromStringAndSize(texts[i].data(),
                                                   static_cast<Py_ssize_t>(texts[i].size()));
      if (item == nullptr) return nullptr;
      PyTuple_SetItem(out.get(), static_cast<Py_ssize_t>(i), item);
    }
    return out.release();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, (std::string("not a refusal: ") + e.what()).c_str());
    return nullptr;
  }
}

// plan_text(frame): the plan as built, before any pass.
PyObject* plan_text(PyObject*, PyObject* frame) {
  const auto* lazy = pyrt::cast<py::PyLazyGraphFrame>(frame);
  if (lazy == nullptr) {
    PyErr_SetString(PyExc_TypeError, "plan_text expects a LazyGraphFrame");
    return nullptr;
  }
  const std::string text = format_plan(lazy->frame.plan);
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyMethodDef kOutcomes = {"outcomes", outcomes, METH_VARARGS, nullptr};
PyMethodDef kPlanText = {"plan_text", plan_text, METH_O, nullptr};

std::string source(const char* name) {
  std::ifstream in(std::string(VORMID_TEST_SOURCE_DIR) + "/tests/cpp/python/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Differential, DefaultPassesNeverChangeAResult) {
  const std::string code = source("differential_plans.py");
  ASSERT_FALSE(code.empty());
  Ref ns = test::new_namespace();
  Ref module = pyrt::check(py::module_init());
  ASSERT_EQ(PyDict_SetItemString(ns.get(), "_vormid", module.get()), 0);
  Ref fn = pyrt::check(PyCFunction_New(&kOutcomes, nullptr));
  ASSERT_EQ(PyDict_SetItemString(ns.get(), "outcomes", fn.get()), 0);
  Ref plan_fn = pyrt::check(PyCFunction_New(&kPlanText, nullptr));
  ASSERT_EQ(PyDict_SetItemString(ns.get(), "plan_text", plan_fn.get()), 0);
  const char* examples = std::getenv("VORMID_DIFF_EXAMPLES");
  const char* seed = std::getenv("VORMID_DIFF_SEED");
  const std::string call = std::string("run_reporting(") + (examples ? examples : "300") + ", " +
                           (seed ? seed : "None") + ")";
  ASSERT_EQ(test::outcome(code + "\nsummary = " + call, ns.get()), "ok");
  const std::string summary = test::eval_text("summary", ns.get());
  ASSERT_EQ(summary.rfind("ok: ", 0), 0u) << summary;
  std::printf("differential: %s\n", summary.c_str() + 4);
}

}  // namespace
}  // namespace vormid
