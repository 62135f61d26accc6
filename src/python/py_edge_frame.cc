/*
 * Binds the immutable edge table to the Python class EdgeFrame. Each function takes the shared
 * table, calls one EdgeFrame operation and converts the result: a new table goes through make into
 * a fresh shared handle, and node ids cross as text. Neighbour and degree queries first turn an id
 * into the table's local index through node_row_idx, which raises KeyError when no edge row names
 * it. They then get local indices back from the table and map them to ids through node_ids.
 * kEdgeFrameClass registers these functions in table order, splices the display methods in before
 * to_arrow, and also installs len as the mapping length slot.
 */
#include "python/py_edge_frame.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_set.hpp>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "python/arrow_exchange.hpp"
#include "python/convert.hpp"
#include "python/mappings.hpp"
#include "python/py_frame_display.hpp"
#include "python/py_graph_frame.hpp"
#include "python/py_node_frame.hpp"

namespace vormid::py {

using pyrt::Ref;

// The table is moved into a new const shared handle. Every method that yields a table (the
// filters, select) comes back through here, so each result is its own Python object over its own
// table.
PyEdgeFrame PyEdgeFrame::make(EdgeFrame frame) {
  return PyEdgeFrame{std::make_shared<const EdgeFrame>(std::move(frame))};
}

namespace {

using Ids = std::vector<std::string_view>;

// The mapping is turned into a record batch under the edge table's rules (TableKind::Edge), and
// the table is built from that batch.
PyEdgeFrame from_dict(PyObject* data) {
  return PyEdgeFrame::make(
      EdgeFrame::from_record_batch(record_batch_from_py_mapping(data, TableKind::Edge)));
}

PyEdgeFrame from_arrow(PyObject* batch) {
  // The import runs inside pyrt::as_argument, which is given the argument name "batch".
  auto imported = pyrt::as_argument("batch", [&] { return batch_from_python(batch); });
  return PyEdgeFrame::make(EdgeFrame::from_record_batch(std::move(imported)));
}

// Counts rows, that is edges; node_count below counts the local node numbering instead.
std::size_t len(const PyEdgeFrame& self) { return self.frame->num_rows(); }

// Reads the size of the table's local node numbering, so no pass over the rows is made.
std::size_t node_count(const PyEdgeFrame& self) { return self.node_ids().size(); }

// Second names of len and to_arrow (each registered function needs its own entry).
std::size_t edge_count(const PyEdgeFrame& self) { return len(self); }

bool is_empty(const PyEdgeFrame& self) { return self.frame->num_rows() == 0; }

std::vector<std::string> column_names(const PyEdgeFrame& self) {
  return self.frame->column_names();
}

Ids edge_types(const PyEdgeFrame& self) { return self.frame->edge_types(); }

Ref column_values(const PyEdgeFrame& self, std::string name) {
  return column_to_pylist(self.frame->column(name), name);
}

// The Python mask is converted to a boolean mask before the table filters, so a bad mask raises
// before any table is built.
PyEdgeFrame filter(const PyEdgeFrame& self, PyObject* mask) {
  return PyEdgeFrame::make(self.frame->filter(extract_boolean_mask(mask)));
}

PyEdgeFrame filter_by_type(const PyEdgeFrame& self, std::string edge_type) {
  return PyEdgeFrame::make(self.frame->filter_by_type(edge_type));
}

PyEdgeFrame filter_by_types(const PyEdgeFrame& self, std::vector<std::string> edge_types) {
  return PyEdgeFrame::make(self.frame->filter_by_types(edge_types));
}

PyEdgeFrame select(const PyEdgeFrame& self, std::vector<std::string> columns) {
  return PyEdgeFrame::make(self.frame->select(columns));
}

// The local index of an id that some edge row names; KeyError "node not found: {}" else.
std::uint32_t local_index(const PyEdgeFrame& self, std::string_view id) {
  // An empty optional means no edge row names this id; the view is copied into a std::string for
  // the error.
  auto index = self.frame->node_row_idx(id);
  if (!index) throw GFError::node_not_found(std::string(id));
  return *index;
}

// An index past the end of the numbering raises RuntimeError rather than reading beyond the span.
std::string_view id_of(const PyEdgeFrame& self, std::uint32_t index) {
  auto ids = self.node_ids();
  if (index >= ids.size()) {
    pyrt::raise(PyExc_RuntimeError, fmt::format("invalid local node index: {}", index));
  }
  return ids[index];
}

// Keeps the order and any repeats of the local indices. The views point into the table, so the
// returned ids stay valid only while the table lives.
Ids ids_of(const PyEdgeFrame& self, std::span<const std::uint32_t> locals) {
  Ids out;
  out.reserve(locals.size());
  for (std::uint32_t i : locals) out.push_back(id_of(self, i));
  return out;
}

Ids out_neighbors(const PyEdgeFrame& self, std::string node_id) {
  return ids_of(self, self.frame->out_neighbors(local_index(self, node_id)));
}

Ids in_neighbors(const PyEdgeFrame& self, std::string node_id) {
  return ids_of(self, self.frame->in_neighbors(local_index(self, node_id)));
}

// The node is looked up before the direction is parsed: an unknown id with a bad
// direction word is a KeyError.
Ids neighbors(const PyEdgeFrame& self, std::string node_id, std::string direction) {
  const std::uint32_t node = local_index(self, node_id);
  switch (python_to_direction(direction)) {
    case Direction::Out: return ids_of(self, self.frame->out_neighbors(node));
    case Direction::In: return ids_of(self, self.frame->in_neighbors(node));
    // Both and None take the union below; None gives the same answer as Both.
    case Direction::Both:
    case Direction::None: break;
  }
  Ids out;
  // Local indices already emitted. Example: out [2, 5] and in [5, 7] give the ids of 2, 5, 7, with
  // outgoing indices first and the second 5 dropped.
  boost::unordered_flat_set<std::uint32_t> seen;
  for (auto part : {self.frame->out_neighbors(node), self.frame->in_neighbors(node)}) {
    for (std::uint32_t i : part) {
      if (seen.insert(i).second) out.push_back(id_of(self, i));
    }
  }
  return out;
}

std::uint32_t out_degree(const PyEdgeFrame& self, std::string node_id) {
  return self.frame->out_degree(local_index(self, node_id));
}

std::uint32_t in_degree(const PyEdgeFrame& self, std::string node_id) {
  return self.frame->in_degree(local_index(self, node_id));
}

// The node table's frame is dereferenced and paired with this edge table to build a graph.
PyGraphFrame with_nodes(const PyEdgeFrame& self, const PyNodeFrame& nodes) {
  return PyGraphFrame::make(self.frame->with_nodes(*nodes.frame));
}

Ref to_arrow(const PyEdgeFrame& self) { return batch_to_pyarrow(self.frame->batch()); }
// Same result as to_arrow; the second name needs its own function because each registered function
// needs its own entry.
Ref to_pyarrow(const PyEdgeFrame& self) { return to_arrow(self); }

}  // namespace

// Method order here is the order Python sees. Because the length slot reuses len, Python's
// len(frame) equals the edge row count.
const pyrt::ClassDef kEdgeFrameClass = pyrt::class_def<PyEdgeFrame>({
    .doc = "",
    .methods = pyrt::method_table({
            pyrt::classmethod<&from_dict>("from_dict($cls, data)"),
            pyrt::classmethod<&from_arrow>("from_arrow($cls, batch)"),
            pyrt::method<&len>("len($self)"),
            pyrt::method<&edge_count>("edge_count($self)"),
            pyrt::method<&node_count>("node_count($self)"),
            pyrt::method<&is_empty>("is_empty($self)"),
            pyrt::method<&column_names>("column_names($self)"),
            pyrt::method<&edge_types>("edge_types($self)"),
            pyrt::method<&column_values>("column_values($self, name)"),
            pyrt::method<&filter>("filter($self, mask)"),
            pyrt::method<&filter_by_type>("filter_by_type($self, edge_type)"),
            pyrt::method<&filter_by_types>("filter_by_types($self, edge_types)"),
            pyrt::method<&select>("select($self, columns)"),
            pyrt::method<&out_neighbors>("out_neighbors($self, node_id)"),
            pyrt::method<&in_neighbors>("in_neighbors($self, node_id)"),
            pyrt::method<&neighbors>("neighbors($self, node_id, direction=\"out\")"),
            pyrt::method<&out_degree>("out_degree($self, node_id)"),
            pyrt::method<&in_degree>("in_degree($self, node_id)"),
            pyrt::method<&with_nodes>("with_nodes($self, nodes)"),
            edge_frame_display_methods(),
            pyrt::method<&to_arrow>("to_arrow($self)"),
            pyrt::method<&to_pyarrow>("to_pyarrow($self)"),
        }),
    .properties = {},
    .slots = {pyrt::length<Py_mp_length, &len>(), edge_frame_repr_slot()},
});

}  // namespace vormid::py
