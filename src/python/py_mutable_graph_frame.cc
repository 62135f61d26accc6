#include "python/py_mutable_graph_frame.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/direction.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/edge_row.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/util/arrow_status.hpp"
#include "python/convert.hpp"
#include "python/mappings.hpp"
#include "python/py_graph_frame.hpp"
#include "python/py_node_frame.hpp"

namespace vormid::py {

using pyrt::Ref;

namespace {

using Receiver = pyrt::Exclusive<PyMutableGraphFrame>;

constexpr std::string_view kDefaultEdgeType = "__delta__";

// The editable graph, or RuntimeError once the object is frozen. Called after the
// arguments are converted, so a bad argument is reported before the frozen state.
MutableGraphFrame& active(const Receiver& self) {
  if (!self->graph) {
    pyrt::raise(PyExc_RuntimeError,
                "MutableGraphFrame has already been frozen and can no longer be used");
  }
  return *self->graph;
}

// Node tables are handed over as copies: handles sharing their columns.
Ref add_node(Receiver self, const PyNodeFrame& node) {
  active(self).add_node(*node.frame);
  return self.ref();
}

Ref add_nodes_batch(Receiver self, const PyNodeFrame& nodes) {
  active(self).add_nodes_batch(*nodes.frame);
  return self.ref();
}

// An edge attribute value, keyed by column name, in the dict's order.
using EdgeAttrs = std::vector<std::pair<std::string, ScalarValue>>;

// `attrs` of add_edge: None, or a dict of str (not naming a reserved column) to literal.
EdgeAttrs read_edge_attrs(PyObject* attrs) {
  EdgeAttrs out;
  if (attrs == Py_None) return out;
  if (!PyDict_Check(attrs)) {
    pyrt::raise(PyExc_TypeError, "edge attrs must be a dict[str, scalar | list[scalar]]");
  }
  // A snapshot of the pairs: converting values can run Python code that changes the dict.
  Ref items = pyrt::check(PyDict_Items(attrs));
  const Py_ssize_t n = PyList_Size(items.get());
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* pair = PyList_GetItem(items.get(), i);
    std::string name = dict_key_text(PyTuple_GetItem(pair, 0), "edge attrs keys must be strings");
    if (is_reserved_name(name)) {
      pyrt::raise(PyExc_ValueError,
                  fmt::format("edge attrs cannot override reserved column {}; use dedicated "
                              "parameters instead",
                              name));
    }
    ScalarValue value = scalar_from_py_any(PyTuple_GetItem(pair, 1));
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

// The one-row column of `field` holding `value` (null when absent or Null).
std::shared_ptr<arrow::Array> edge_cell(const arrow::Field& field, const ScalarValue* value) {
  const bool is_null =
      value == nullptr || std::holds_alternative<ScalarValue::Null>(value->node);
  if (!is_null) return build_array_from_scalar_values({value, 1}, field.type());
  if (!field.nullable()) {
    pyrt::raise(PyExc_ValueError,
                fmt::format("edge column {} is non-nullable; provide it explicitly when adding "
                            "an edge",
                            field.name()));
  }
  // Any type can hold a null, also those the literal builder cannot fill.
  return unwrap_arrow(arrow::MakeArrayOfNull(field.type(), 1));
}

// The one-row edge table of add_edge, with exactly the editable graph's edge schema;
// `attrs` names only fields of the schema (KeyError otherwise, before any cell).
std::shared_ptr<arrow::RecordBatch> edge_row(const std::shared_ptr<arrow::Schema>& schema,
                                             const std::string& src, const std::string& dst,
                                             std::string_view edge_type, Direction direction,
                                             const EdgeAttrs& attrs) {
  const int n_fields = schema->num_fields();
  // The attribute value of every field, by field position (a name the schema repeats
  // gets the value at each of its positions).
  std::vector<const ScalarValue*> attr_of(static_cast<std::size_t>(n_fields), nullptr);
  for (const auto& [name, value] : attrs) {
    bool known = false;
    for (int f = 0; f < n_fields; ++f) {
      if (schema->field(f)->name() == name) {
        attr_of[static_cast<std::size_t>(f)] = &value;
        known = true;
      }
    }
    if (!known) {
      pyrt::raise(PyExc_KeyError, fmt::format("edge attrs contains unknown column {}", name));
    }
  }
  try {
    return edge_row_batch(schema, src, dst, edge_type, direction,
                          [&](int f, const arrow::Field& field) {
                            return edge_cell(field, attr_of[static_cast<std::size_t>(f)]);
                          });
  } catch (const std::length_error&) {
    // An id or edge type beyond the offsets of a Utf8 array.
    pyrt::raise(PyExc_ValueError,
                "column too large: a Utf8 or List column holds at most 2147483647 bytes of "
                "text or list items");
  }
}

// The direction word is read before the frozen check, so a bad word is a ValueError
// even on a frozen object. Nothing changes unless the row is buffered at the very end.
Ref add_edge(Receiver self, std::string src, std::string dst,
             std::optional<std::string> edge_type, std::string direction, PyObject* attrs) {
  const Direction d = python_to_direction(direction);
  MutableGraphFrame& graph = active(self);
  std::shared_ptr<arrow::Schema> schema = graph.edge_schema();
  EdgeAttrs values = read_edge_attrs(attrs);
  auto batch = edge_row(schema, src, dst, edge_type ? *edge_type : kDefaultEdgeType, d, values);
  graph.add_edge_row(EdgeFrame::from_record_batch(std::move(batch)));
  return self.ref();
}

Ref delete_node(Receiver self, std::string id) {
  active(self).delete_node(id);
  return self.ref();
}

Ref delete_edge(Receiver self, std::uint32_t edge_row) {
  active(self).delete_edge(edge_row);
  return self.ref();
}

Ref update_node(Receiver self, std::string old_id, const PyNodeFrame& node) {
  active(self).update_node(old_id, *node.frame);
  return self.ref();
}

Ref update_edge(Receiver self, std::uint32_t edge_row, std::string src, std::string dst) {
  active(self).update_edge(edge_row, src, dst);
  return self.ref();
}

Ref compact(Receiver self) {
  active(self).compact();
  return self.ref();
}

// The graph leaves the object before freezing starts: the object is frozen from here on
// whatever happens, and a failed freeze loses the graph.
PyGraphFrame freeze(Receiver self) {
  MutableGraphFrame graph = std::move(active(self));
  self->graph.reset();
  return PyGraphFrame::make(std::move(graph).freeze());
}

std::string_view repr(pyrt::Shared<PyMutableGraphFrame> self) {
  return self->graph ? "MutableGraphFrame(active)" : "MutableGraphFrame(frozen)";
}

}  // namespace

const pyrt::ClassDef kMutableGraphFrameClass = pyrt::class_def<PyMutableGraphFrame>({
    .doc = "",
    .methods =
        {
            pyrt::method<&add_node>("add_node($self, node)"),
            pyrt::method<&add_nodes_batch>("add_nodes_batch($self, nodes)"),
            pyrt::method<&add_edge>(
                "add_edge($self, src, dst, *, edge_type=None, direction=\"out\", attrs=None)"),
            pyrt::method<&delete_node>("delete_node($self, id)"),
            pyrt::method<&delete_edge>("delete_edge($self, edge_row)"),
            pyrt::method<&update_node>("update_node($self, old_id, node)"),
            pyrt::method<&update_edge>("update_edge($self, edge_row, src, dst)"),
            pyrt::method<&compact>("compact($self)"),
            pyrt::method<&freeze>("freeze($self)"),
        },
    .properties = {},
    .slots = {pyrt::unary<Py_tp_repr, &repr>()},
});

}  // namespace vormid::py
