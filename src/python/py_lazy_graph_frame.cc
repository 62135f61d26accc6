#include "python/py_lazy_graph_frame.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/frame/edge_frame.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/query/pattern.hpp"
#include "lazy/executor/execute.hpp"
#include "python/arrow_exchange.hpp"
#include "python/convert.hpp"
#include "python/py_edge_frame.hpp"
#include "python/py_expr.hpp"
#include "python/py_graph_frame.hpp"
#include "python/py_node_frame.hpp"
#include "python/py_pattern.hpp"

namespace vormid::py {

using pyrt::Ref;

namespace {

// The frame to hand to a consuming engine call, leaving this object's frame as it was.
LazyGraphFrame copy(const PyLazyGraphFrame& self) { return LazyGraphFrame(self.frame); }

// ---- builders -----------------------------------------------------------------------

PyLazyGraphFrame filter_nodes(const PyLazyGraphFrame& self, const PyExpr& expr) {
  return {copy(self).filter_nodes(expr.expr.clone())};
}

PyLazyGraphFrame filter_edges(const PyLazyGraphFrame& self, const PyExpr& expr) {
  return {copy(self).filter_edges(expr.expr.clone())};
}

PyLazyGraphFrame select_nodes(const PyLazyGraphFrame& self, std::vector<std::string> columns) {
  return {copy(self).select_nodes(std::move(columns))};
}

PyLazyGraphFrame select_edges(const PyLazyGraphFrame& self, std::vector<std::string> columns) {
  return {copy(self).select_edges(std::move(columns))};
}

// Checked in this order: the hop count, the direction word, the edge-type selection.
PyLazyGraphFrame expand(const PyLazyGraphFrame& self, PyObject* edge_type, std::uint32_t hops,
                        std::string direction) {
  if (hops == 0) pyrt::raise(PyExc_ValueError, "hops must be greater than zero");
  const Direction d = python_to_direction(direction);
  EdgeTypeSpec spec = normalize_edge_type_spec(edge_type);
  return {copy(self).expand(std::move(spec), hops, d)};
}

PyLazyGraphFrame aggregate_neighbors(const PyLazyGraphFrame& self, std::string edge_type,
                                     const PyAggExpr& agg) {
  return {copy(self).aggregate_neighbors(std::move(edge_type), agg.agg.clone())};
}

PyLazyGraphFrame sort(const PyLazyGraphFrame& self, std::string by, bool descending) {
  return {copy(self).sort(std::move(by), descending)};
}

PyLazyGraphFrame limit(const PyLazyGraphFrame& self, std::uint64_t n) {
  return {copy(self).limit(n)};
}

// ---- match_pattern ------------------------------------------------------------------

std::string repr_text(PyObject* o) {
  Ref r = pyrt::check(PyObject_Repr(o));
  return std::string(pyrt::utf8(r.get()));
}

// The step object at `position` of the list, which must be of class T.
template <class T>
const T& pattern_item(PyObject* steps, Py_ssize_t position) {
  PyObject* item = PyList_GetItem(steps, position);  // borrowed; in range (checked)
  if (item == nullptr) pyrt::throw_python_error();
  if (const T* step = pyrt::cast<T>(item)) return *step;
  pyrt::raise(PyExc_TypeError, fmt::format("match_pattern: item {} must be a {} (got {})",
                                           position, T::py_name, repr_text(item)));
}

// Enters a node's label constraint under its alias. An alias seen before must carry
// the same constraint (an inner node is registered once per step it ends or starts).
void register_pattern_node_constraint(const PyPatternNode& node,
                                      PatternNodeConstraints& constraints) {
  if (!node.props.empty()) {
    pyrt::raise(PyExc_NotImplementedError,
                fmt::format("match_pattern: node alias '{}' uses props, but PatternNode.props "
                            "is not implemented yet",
                            node.alias));
  }
  PatternNodeConstraint constraint{node.label};
  auto [it, inserted] = constraints.try_emplace(node.alias, constraint);
  if (!inserted && !(it->second == constraint)) {
    pyrt::raise(PyExc_ValueError,
                fmt::format("match_pattern: alias '{}' has conflicting node constraints: {} vs {}",
                            node.alias, it->second.debug(), constraint.debug()));
  }
}

// Python steps [node, edge, node, edge, node, ...] as the engine's Pattern. Every step
// points from the earlier node to the later one.
Pattern pattern_from_steps(PyObject* steps) {
  if (!PyList_Check(steps)) {
    pyrt::raise(PyExc_TypeError,
                "match_pattern: steps must be a list of alternating PatternNode / PatternEdge / "
                "PatternNode ...");
  }
  // Nothing below runs Python code before it raises (reading the step records is plain
  // C++), so the list cannot change under the loop.
  const Py_ssize_t length = PyList_Size(steps);
  if (length < 3 || length % 2 == 0) {
    pyrt::raise(PyExc_ValueError,
                "match_pattern: steps must have an odd length \u2265 3 ([node, edge, node, ...])");
  }
  std::vector<PatternStep> pattern_steps;
  std::vector<PatternStepConstraint> step_constraints;
  PatternNodeConstraints node_constraints;
  for (Py_ssize_t k = 0; 2 * k + 2 < length; ++k) {
    const auto& from = pattern_item<PyPatternNode>(steps, 2 * k);
    const auto& edge = pattern_item<PyPatternEdge>(steps, 2 * k + 1);
    const auto& to = pattern_item<PyPatternNode>(steps, 2 * k + 2);
    register_pattern_node_constraint(from, node_constraints);
    register_pattern_node_constraint(to, node_constraints);
    EdgeTypeSpec edge_type =
        edge.edge_type ? EdgeTypeSpec::single(*edge.edge_type) : EdgeTypeSpec::any();
    const std::uint32_t max_hops = edge.max_hops.value_or(edge.min_hops);
    if (edge.alias && max_hops > 1) {
      pyrt::raise(PyExc_NotImplementedError,
                  fmt::format("match_pattern: edge alias on step {} is only supported for "
                              "single-hop edges",
                              k));
    }
    pattern_steps.push_back(PatternStep{from.alias, edge.alias, std::move(edge_type),
                                        Direction::Out, to.alias});
    step_constraints.push_back(PatternStepConstraint{edge.optional, edge.min_hops, max_hops});
  }
  return Pattern::with_constraints(std::move(pattern_steps), std::move(node_constraints),
                                   std::move(step_constraints));
}

// `where_` is converted (by the argument parser) before `steps` is looked at.
PyLazyGraphFrame match_pattern(const PyLazyGraphFrame& self, PyObject* steps,
                               std::optional<PyExpr> where) {
  Pattern pattern = pattern_from_steps(steps);
  std::optional<Expr> where_expr;
  if (where) where_expr = std::move(where->expr);
  return {copy(self).match_pattern(std::move(pattern), std::move(where_expr))};
}

// ---- explain and collect ------------------------------------------------------------

std::string explain(const PyLazyGraphFrame& self) { return self.frame.explain(); }

// A graph-domain plan gives a GraphFrame and a pattern plan a pyarrow RecordBatch; any
// other result is refused with collect's own DomainMismatch.
//
// Collecting as a graph and, failing that, as pattern rows would execute the plan
// twice; since execution is deterministic, the second run can only repeat the first
// one's outcome, so one execution decides both: an execution failure is the error
// either run would raise, a pattern-row result is what the retry would return, and
// any other result is refused with the first run's DomainMismatch.
Ref collect(const PyLazyGraphFrame& self) {
  // Without a graph the engine's collect reports the missing execution, naming itself.
  if (!self.frame.graph) {
    return pyrt::wrap(PyGraphFrame::make(copy(self).collect()));
  }
  ExecutionValue value =
      copy(self).execute_with_options(OptimizerOptions::defaults(), "collect");
  if (std::holds_alternative<ExecutionValue::PatternRows>(value.node)) {
    return batch_to_pyarrow(pattern_rows_result(std::move(value)));
  }
  return pyrt::wrap(PyGraphFrame::make(graph_result(std::move(value))));
}

PyNodeFrame collect_nodes(const PyLazyGraphFrame& self) {
  return PyNodeFrame::make(copy(self).collect_nodes());
}

PyEdgeFrame collect_edges(const PyLazyGraphFrame& self) {
  return PyEdgeFrame::make(copy(self).collect_edges());
}

PyLazyGraphFrame graph_lazy(const PyGraphFrame& self) {
  return {LazyGraphFrame::from_graph(*self.graph)};
}

constexpr const char* kMatchPatternDoc =
    "Declare a structural pattern to match.\n"
    "\n"
    "`steps` must be a list alternating PatternNode / PatternEdge / PatternNode with at\n"
    "least three items (one edge hop minimum); `where_` is an optional Expr over the\n"
    "pattern's aliases (`col(\"a.age\")`).\n"
    "\n"
    "Example:\n"
    "    lf.match_pattern([node(\"a\", \"Person\"), edge(\"KNOWS\"), node(\"b\", \"Person\")])";

}  // namespace

pyrt::Callable graph_frame_lazy_method() { return pyrt::method<&graph_lazy>("lazy($self)"); }

const pyrt::ClassDef kLazyGraphFrameClass = pyrt::class_def<PyLazyGraphFrame>({
    .doc = "",
    .methods =
        {
            pyrt::method<&filter_nodes>("filter_nodes($self, expr)"),
            pyrt::method<&filter_edges>("filter_edges($self, expr)"),
            pyrt::method<&select_nodes>("select_nodes($self, columns)"),
            pyrt::method<&select_edges>("select_edges($self, columns)"),
            pyrt::method<&expand>("expand($self, edge_type=None, *, hops=1, direction=\"out\")"),
            pyrt::method<&aggregate_neighbors>("aggregate_neighbors($self, edge_type, agg)"),
            pyrt::method<&match_pattern>("match_pattern($self, steps, where_=None)",
                                         kMatchPatternDoc),
            pyrt::method<&sort>("sort($self, by, descending=False)"),
            pyrt::method<&limit>("limit($self, n)"),
            pyrt::method<&explain>("explain($self)"),
            pyrt::method<&collect>("collect($self)"),
            pyrt::method<&collect_nodes>("collect_nodes($self)"),
            pyrt::method<&collect_edges>("collect_edges($self)"),
        },
    .properties = {},
    .slots = {},
});

}  // namespace vormid::py
