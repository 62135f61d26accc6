// The Python class LazyGraphFrame: a lazy query over an in-memory graph (from
// GraphFrame.lazy) or over a database source (from the readers), declared step by step,
// explained as text and run by the collect methods.
#pragma once

#include <string_view>

#include "lazy/lazy_graph_frame.hpp"
#include "python/pyrt/def.hpp"

namespace vormid::py {

// Builders never change the object: each works on a copy of the frame (the plan's
// nodes are shared immutable Boxes and the graph a shared handle, so a copy costs a
// few reference counts) and wraps the result in a new object.
struct PyLazyGraphFrame {
  static constexpr std::string_view py_name = "LazyGraphFrame";
  LazyGraphFrame frame;
};

extern const pyrt::ClassDef kLazyGraphFrameClass;

// GraphFrame.lazy, for the GraphFrame method table.
pyrt::Callable graph_frame_lazy_method();

}  // namespace vormid::py
