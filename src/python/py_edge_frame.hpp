// The Python class EdgeFrame: an edge table held through a shared handle.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "core/frame/edge_frame.hpp"
#include "python/pyrt/def.hpp"

namespace vormid::py {

// The edge table never changes, so objects may share it. Node ids come and go as text:
// the table's own numbering maps every local node index back to its id (views into the
// table's `_src` / `_dst` arrays, alive as long as the table), so making an object costs
// no pass over the rows.
struct PyEdgeFrame {
  static constexpr std::string_view py_name = "EdgeFrame";
  std::shared_ptr<const EdgeFrame> frame;

  static PyEdgeFrame make(EdgeFrame frame);

  // The endpoint id of every local node index, in index order.
  std::span<const std::string_view> node_ids() const { return frame->local_node_ids(); }
};

extern const pyrt::ClassDef kEdgeFrameClass;

}  // namespace vormid::py
