// The display methods of the Python class GraphFrame, spliced into its method table
// after `density`, and its __repr__ slot.
#pragma once

#include <vector>

#include "python/pyrt/def.hpp"

namespace vormid::py {

// head, tail, info, schema, glimpse, describe.
std::vector<pyrt::Callable> graph_frame_display_methods();

// __repr__: the preview of the first and last five rows, 100 characters wide; a
// failing display becomes "GraphFrame(<display error: {}>)" instead of an exception.
PyType_Slot graph_frame_repr_slot();

}  // namespace vormid::py
