/*
 * Binds the immutable node table to Python. Each function reads the table through the shared
 * handle, calls the matching NodeFrame operation and wraps any new table with PyNodeFrame::make,
 * so every result is a new object and the receiver stays as it was. Tables come in from a Python
 * mapping (from_dict) or an Arrow record batch (from_arrow). They go out as pyarrow record
 * batches, or as Python lists through column_to_pylist. The class definition also registers the
 * display methods and the repr slot that come from the frame display module.
 */
#include "python/py_node_frame.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <arrow/api.h>

#include "core/error.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "python/arrow_exchange.hpp"
#include "python/convert.hpp"
#include "python/mappings.hpp"
#include "python/py_edge_frame.hpp"
#include "python/py_frame_display.hpp"
#include "python/py_graph_frame.hpp"

namespace vormid::py {

using pyrt::Ref;

// Moves the table into a new shared handle; copies of the returned PyNodeFrame share that one
// table.
PyNodeFrame PyNodeFrame::make(NodeFrame frame) {
  return PyNodeFrame{std::make_shared<const NodeFrame>(std::move(frame))};
}

Ref column_to_pylist(const std::shared_ptr<arrow::Array>& column, std::string_view name) {
  if (column == nullptr) throw GFError::column_not_found(std::string(name));
  // The list is built by pyarrow, so its Python values follow pyarrow's to_pylist mapping for the
  // column's type.
  Ref array = array_to_pyarrow(column);
  return pyrt::call_method(array.get(), "to_pylist");
}

namespace {

PyNodeFrame from_dict(PyObject* data) {
  // The mapping is turned into a record batch checked as a node table (TableKind::Node) before
  // NodeFrame takes it over.
  return PyNodeFrame::make(
      NodeFrame::from_record_batch(record_batch_from_py_mapping(data, TableKind::Node)));
}

PyNodeFrame from_arrow(PyObject* batch) {
  // The import runs inside pyrt::as_argument with the name "batch", so a failure while importing
  // is raised against that argument.
  auto imported = pyrt::as_argument("batch", [&] { return batch_from_python(batch); });
  return PyNodeFrame::make(NodeFrame::from_record_batch(std::move(imported)));
}

// Counts rows, so a frame with no rows gives 0; the same function also backs Python's len()
// through the mapping length slot.
std::size_t len(const PyNodeFrame& self) { return self.frame->num_rows(); }

// Second names of len and to_arrow (each registered function needs its own entry).
std::size_t node_count(const PyNodeFrame& self) { return len(self); }

// True only when the table has zero rows.
bool is_empty(const PyNodeFrame& self) { return self.frame->num_rows() == 0; }

std::vector<std::string> column_names(const PyNodeFrame& self) {
  return self.frame->column_names();
}

// The string_views point into the id column held by self.frame and stay valid only while that
// frame is alive.
std::vector<std::string_view> ids(const PyNodeFrame& self) {
  auto id_column = self.frame->id_column();
  std::vector<std::string_view> out;
  // Reserving the column length up front means the loop below never reallocates; the ids come out
  // in row order.
  out.reserve(static_cast<std::size_t>(id_column->length()));
  for (std::int64_t i = 0; i < id_column->length(); ++i) out.push_back(id_column->GetView(i));
  return out;
}

Ref column_values(const PyNodeFrame& self, std::string name) {
  return column_to_pylist(self.frame->column(name), name);
}

// The Python mask is converted to a boolean mask before NodeFrame::filter sees it.
PyNodeFrame filter(const PyNodeFrame& self, PyObject* mask) {
  return PyNodeFrame::make(self.frame->filter(extract_boolean_mask(mask)));
}

PyNodeFrame select(const PyNodeFrame& self, std::vector<std::string> columns) {
  return PyNodeFrame::make(self.frame->select(columns));
}

// Each frame's table is copied into a local vector because NodeFrame::concat takes NodeFrame
// values, not handles; an empty list passes an empty vector.
PyNodeFrame concat(std::vector<PyNodeFrame> frames) {
  std::vector<NodeFrame> tables;
  tables.reserve(frames.size());
  for (const PyNodeFrame& f : frames) tables.push_back(*f.frame);
  return PyNodeFrame::make(NodeFrame::concat(tables));
}

PyNodeFrame intersect(const PyNodeFrame& self, const PyNodeFrame& other) {
  return PyNodeFrame::make(self.frame->intersect(*other.frame));
}

PyNodeFrame difference(const PyNodeFrame& self, const PyNodeFrame& other) {
  return PyNodeFrame::make(self.frame->difference(*other.frame));
}

// The result is a GraphFrame, not a NodeFrame: this node table joined with the given edge table.
PyGraphFrame with_edges(const PyNodeFrame& self, const PyEdgeFrame& edges) {
  return PyGraphFrame::make(self.frame->with_edges(*edges.frame));
}

// Returns a pyarrow record batch of the chosen rows rather than a new NodeFrame.
Ref gather_rows(const PyNodeFrame& self, std::vector<std::uint32_t> row_ids) {
  return batch_to_pyarrow(self.frame->gather_rows(row_ids));
}

Ref to_arrow(const PyNodeFrame& self) { return batch_to_pyarrow(self.frame->batch()); }
// to_pyarrow is a second name for to_arrow and gives the same batch.
Ref to_pyarrow(const PyNodeFrame& self) { return to_arrow(self); }

}  // namespace

// len appears both as the method len and, through Py_mp_length, as the Python len() slot.
const pyrt::ClassDef kNodeFrameClass = pyrt::class_def<PyNodeFrame>({
    .doc = "",
    .methods = pyrt::method_table({
            pyrt::classmethod<&from_dict>("from_dict($cls, data)"),
            pyrt::classmethod<&from_arrow>("from_arrow($cls, batch)"),
            pyrt::method<&len>("len($self)"),
            pyrt::method<&node_count>("node_count($self)"),
            pyrt::method<&is_empty>("is_empty($self)"),
            pyrt::method<&column_names>("column_names($self)"),
            pyrt::method<&ids>("ids($self)"),
            pyrt::method<&column_values>("column_values($self, name)"),
            pyrt::method<&filter>("filter($self, mask)"),
            pyrt::method<&select>("select($self, columns)"),
            pyrt::classmethod<&concat>("concat($cls, frames)",
                                       "Concatenate multiple `NodeFrame`s into one (union of "
                                       "rows, schemas must be compatible)."),
            pyrt::method<&intersect>("intersect($self, other)",
                                     "Return rows whose `_id` appears in *both* `self` and "
                                     "`other`."),
            pyrt::method<&difference>("difference($self, other)",
                                      "Return rows whose `_id` is in `self` but **not** in "
                                      "`other`."),
            pyrt::method<&with_edges>("with_edges($self, edges)"),
            pyrt::method<&gather_rows>("gather_rows($self, row_ids)"),
            node_frame_display_methods(),
            pyrt::method<&to_arrow>("to_arrow($self)"),
            pyrt::method<&to_pyarrow>("to_pyarrow($self)"),
        }),
    .properties = {},
    .slots = {pyrt::length<Py_mp_length, &len>(), node_frame_repr_slot()},
});

}  // namespace vormid::py
