// The file functions of the module and the writer methods of GraphFrame, except those of
// the graph text format (py_gf.hpp): graph binary files, Parquet node/edge pairs, CSV node
// import, and the two writers that exist only by name (write_rdf, write_owl always raise
// NotImplementedError).
#pragma once

#include <vector>

#include "python/pyrt/def.hpp"

namespace vormid::py {

extern const pyrt::Callable kReadCsvNativeFunction;      // read_csv_native_py
extern const pyrt::Callable kReadGfbFunction;            // read_gfb_py
extern const pyrt::Callable kReadParquetGraphFunction;   // read_parquet_graph_py
extern const pyrt::Callable kWriteGfbFunction;           // write_gfb_py
extern const pyrt::Callable kWriteParquetGraphFunction;  // write_parquet_graph_py
extern const pyrt::Callable kWriteRdfFunction;           // write_rdf
extern const pyrt::Callable kWriteOwlFunction;           // write_owl

// write_gfb, write_parquet_graph, write_rdf, write_owl.
std::vector<pyrt::Callable> graph_frame_writer_methods();

}  // namespace vormid::py
