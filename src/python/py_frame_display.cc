/*
 * Builds the display methods of NodeFrame and EdgeFrame from one template. Methods<Table, Self>
 * implements head, tail, info, schema, glimpse, describe and repr by forwarding to the render
 * functions. The Table trait supplies only what differs between the two classes: the class name,
 * the record batch, the first line of a preview, info, describe and the reserved column names. The
 * exported functions instantiate the method table and repr slot for each class.
 */
#include "python/py_frame_display.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/direction.hpp"
#include "core/display/model.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "python/py_edge_frame.hpp"
#include "python/py_node_frame.hpp"
#include "python/render/render.hpp"

namespace vormid::py {
namespace {

using display::SliceMode;

// The order word in a preview's first line: no sort_by gives "Stable" whatever descending says,
// and sort_by with descending=True gives "SortedDesc".
std::string_view order_word(const std::optional<std::string>& sort_by, bool descending) {
  if (!sort_by) return "Stable";
  return descending ? "SortedDesc" : "SortedAsc";
}

// What differs between the two table classes.
struct NodeTable {
  static constexpr std::string_view kind = "NodeFrame";
  // Dereferences the table's batch pointer, so the render functions receive the batch by
  // reference.
  static const arrow::RecordBatch& batch(const PyNodeFrame& self) { return *self.frame->batch(); }
  static std::string first_line(const PyNodeFrame& self, std::string_view order) {
    return fmt::format("NodeFrame(rows={}, columns={}, order={})", self.frame->num_rows(),
                       self.frame->batch()->num_columns(), order);
  }
  static std::string info(const PyNodeFrame& self) {
    return render::render_node_frame_info(batch(self));
  }
  static std::string describe(const PyNodeFrame& self, display::DescribeMode mode) {
    return render::describe_node_frame(batch(self), mode);
  }
  static constexpr std::span<const std::string_view> reserved() { return kNodeReserved; }
};

struct EdgeTable {
  static constexpr std::string_view kind = "EdgeFrame";
  static const arrow::RecordBatch& batch(const PyEdgeFrame& self) { return *self.frame->batch(); }
  // Unlike the node version, it also reports nodes=, the size of the local node numbering, which
  // is not a row count.
  static std::string first_line(const PyEdgeFrame& self, std::string_view order) {
    return fmt::format("EdgeFrame(rows={}, columns={}, nodes={}, order={})",
                       self.frame->num_rows(), self.frame->batch()->num_columns(),
                       self.node_ids().size(), order);
  }
  static std::string info(const PyEdgeFrame& self) {
    // Edge info and describe get the whole EdgeFrame, while the node versions get only the batch.
    return render::render_edge_frame_info(*self.frame);
  }
  static std::string describe(const PyEdgeFrame& self, display::DescribeMode mode) {
    return render::describe_edge_frame(*self.frame, mode);
  }
  static constexpr std::span<const std::string_view> reserved() { return kEdgeReserved; }
};

template <class Table, class Self>
std::string preview(const Self& self, SliceMode mode, std::uint64_t n,
                    const std::optional<std::string>& sort_by, bool descending,
                    std::optional<std::size_t> width) {
  // n is raised to at least 1, so head(0) still shows one row. The first line carries the row
  // count, the column count and the order word.
  return render::render_frame_preview(Table::first_line(self, order_word(sort_by, descending)),
                                      Table::batch(self), mode, std::max<std::uint64_t>(n, 1),
                                      sort_by, descending, width);
}

template <class Table, class Self>
struct Methods {
  static std::string head(const Self& self, std::uint64_t n, std::optional<std::string> sort_by,
                          bool descending, std::optional<std::size_t> width) {
    return preview<Table>(self, SliceMode::Head, n, sort_by, descending, width);
  }
  static std::string tail(const Self& self, std::uint64_t n, std::optional<std::string> sort_by,
                          bool descending, std::optional<std::size_t> width) {
    return preview<Table>(self, SliceMode::Tail, n, sort_by, descending, width);
  }
  static std::string info(const Self& self) { return Table::info(self); }
  static std::string schema(const Self& self) {
    return render::render_frame_schema(Table::kind, *Table::batch(self).schema(),
                                       Table::reserved());
  }
  static std::string glimpse(const Self& self, std::uint64_t n, std::optional<std::string> sort_by,
                             bool descending, std::optional<std::size_t> width) {
    // Applies the same floor of one row as preview, but passes the class name instead of a
    // composed first line.
    return render::render_frame_glimpse(Table::kind, Table::batch(self),
                                        std::max<std::uint64_t>(n, 1), sort_by, descending, width);
  }
  static std::string describe(const Self& self, std::string mode) {
    // The mode word is parsed by render::describe_mode before the table-specific describe runs.
    return Table::describe(self, render::describe_mode(mode));
  }
  // Never raises for a rendering failure: the failure's Python form goes into the text.
  static std::string repr(const Self& self) {
    // repr uses a fixed preview: HeadTail over 10 rows, unsorted, at the default width.
    try {
      return preview<Table>(self, SliceMode::HeadTail, 10, std::nullopt, false,
                            display::kDefaultWidth);
    } catch (...) {
      // The C++ exception is first turned into a pending Python error so that PythonError can read
      // its type name and message.
      pyrt::set_error_from_current_exception();
      const pyrt::PythonError error;
      return fmt::format("{}(<display error: {}: {}>)", Table::kind, error.type_name(),
                         error.message());
    }
  }

  // This order is the order in which the methods appear once spliced into each class's table.
  static std::vector<pyrt::Callable> table() {
    return {
        pyrt::method<&head>("head($self, n=5, *, sort_by=None, descending=False, width=None)"),
        pyrt::method<&tail>("tail($self, n=5, *, sort_by=None, descending=False, width=None)"),
        pyrt::method<&info>("info($self)"),
        pyrt::method<&schema>("schema($self)"),
        pyrt::method<&glimpse>("glimpse($self, n=3, *, sort_by=None, descending=False, width=None)"),
        pyrt::method<&describe>("describe($self, mode=\"all\")"),
    };
  }
};

using NodeMethods = Methods<NodeTable, PyNodeFrame>;
using EdgeMethods = Methods<EdgeTable, PyEdgeFrame>;

}  // namespace

// Each call builds a fresh vector from the node instantiation.
std::vector<pyrt::Callable> node_frame_display_methods() { return NodeMethods::table(); }
std::vector<pyrt::Callable> edge_frame_display_methods() { return EdgeMethods::table(); }

PyType_Slot node_frame_repr_slot() { return pyrt::unary<Py_tp_repr, &NodeMethods::repr>(); }
PyType_Slot edge_frame_repr_slot() { return pyrt::unary<Py_tp_repr, &EdgeMethods::repr>(); }

}  // namespace vormid::py
