// The Python class MutableGraphFrame: an editable graph, edited in place and frozen
// back into a GraphFrame.
#pragma once

#include <optional>
#include <string_view>

#include "core/frame/mutable_graph_frame.hpp"
#include "python/pyrt/def.hpp"

namespace vormid::py {

// The one class whose methods change what it wraps. Every method but __repr__ takes the
// object through an Exclusive receiver, held from before its arguments are converted
// until it returns, so Python code run by a conversion (an __index__, an attrs value's
// __float__, ...) that reaches the same object is refused with RuntimeError "Already
// borrowed" instead of seeing the graph in the middle of an edit or freezing it away.
// The borrow count lives in the Python object beside this payload, so it outlives the
// graph that `freeze` takes out.
struct PyMutableGraphFrame {
  static constexpr std::string_view py_name = "MutableGraphFrame";
  // Present while the object is active; empty for good once `freeze` has begun.
  std::optional<MutableGraphFrame> graph;
};

extern const pyrt::ClassDef kMutableGraphFrameClass;

}  // namespace vormid::py
