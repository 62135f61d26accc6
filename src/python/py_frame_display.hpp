// The display methods of the Python classes NodeFrame and EdgeFrame, spliced into their
// method tables before `to_arrow`, and their __repr__ slots.
#pragma once

#include <vector>

#include "python/pyrt/def.hpp"

namespace vormid::py {

// head, tail, info, schema, glimpse, describe.
std::vector<pyrt::Callable> node_frame_display_methods();
std::vector<pyrt::Callable> edge_frame_display_methods();

// __repr__: the preview of the first and last five rows, 100 characters wide; a
// failing display becomes "NodeFrame(<display error: {type}: {message}>)" (EdgeFrame
// likewise) instead of an exception.
PyType_Slot node_frame_repr_slot();
PyType_Slot edge_frame_repr_slot();

}  // namespace vormid::py
