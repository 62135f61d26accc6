// The plain form of the graph preview, written as directly as the procedure reads:
// every row projected and formatted, a full stable sort by cell text, then the ends
// selected and laid out. Slow on purpose; the tests hold display_slice to it.
#pragma once

#include "core/display/model.hpp"

namespace vormid {
class GraphFrame;
}

namespace vormid::display::reference {

DisplaySlice display_slice(const GraphFrame& graph, const DisplayOptions& options);

}  // namespace vormid::display::reference
