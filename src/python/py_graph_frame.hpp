// The Python class GraphFrame: an immutable graph held through a shared handle.
#pragma once

#include <memory>
#include <string_view>

#include "python/pyrt/def.hpp"

namespace vormid {
class GraphFrame;
}

namespace vormid::py {

// The graph never changes, so any number of objects may share it; copying the handle
// never copies the graph.
struct PyGraphFrame {
  static constexpr std::string_view py_name = "GraphFrame";
  std::shared_ptr<const GraphFrame> graph;

  static PyGraphFrame make(GraphFrame graph);
};

extern const pyrt::ClassDef kGraphFrameClass;

}  // namespace vormid::py
