// The graph text format in Python: the module functions read_gf and write_gf and the
// GraphFrame method write_gf.
#pragma once

#include <vector>

#include "python/pyrt/def.hpp"

namespace vormid::py {

// read_gf(path): the graph of a .gf file.
extern const pyrt::Callable kReadGfFunction;

// write_gf(graph, path): the graph's .gf text written to the file.
extern const pyrt::Callable kWriteGfFunction;

// GraphFrame.write_gf(path), spliced into the GraphFrame method table with the
// writers.
std::vector<pyrt::Callable> graph_frame_gf_methods();

}  // namespace vormid::py
