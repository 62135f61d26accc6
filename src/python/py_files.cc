// Each function converts its arguments (the binding does that in signature order, then
// the paths here, in order), calls one file operation and wraps the result.
#include "python/py_files.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "io/csv/reader.hpp"
#include "io/gfb/reader.hpp"
#include "io/gfb/writer.hpp"
#include "io/parquet.hpp"
#include "python/convert.hpp"
#include "python/py_graph_frame.hpp"
#include "python/py_node_frame.hpp"

namespace vormid::py {
namespace {

// What every writer of the Python layer stores: no schema document, no metadata,
// Zstandard blocks.
io::gfb::GfbWriteOptions python_write_options() {
  // All other fields keep their default values; only the compression is changed.
  io::gfb::GfbWriteOptions options;
  options.compression = io::gfb::GfbCompression::Zstd;
  return options;
}

// The path is converted before the file is read, so a bad path object raises before any I/O.
PyGraphFrame read_gfb_py(PyObject* path) {
  return PyGraphFrame::make(io::gfb::read_gfb(path_from_py_any(path)));
}

// The graph handle is dereferenced, and every write from Python uses the same options.
void write_gfb_py(const PyGraphFrame& graph, PyObject* path) {
  io::gfb::write_gfb(*graph.graph, path_from_py_any(path), python_write_options());
}

// Both paths are converted before either file is opened, so a bad edges_path raises before the
// nodes file is read.
PyGraphFrame read_parquet_graph_py(PyObject* nodes_path, PyObject* edges_path) {
  const std::filesystem::path nodes = path_from_py_any(nodes_path);
  const std::filesystem::path edges = path_from_py_any(edges_path);
  return PyGraphFrame::make(io::read_parquet_graph(nodes, edges));
}

// Both paths are converted before anything is written, so a bad edges_path leaves both files
// untouched.
void write_parquet_graph_py(const PyGraphFrame& graph, PyObject* nodes_path, PyObject* edges_path) {
  const std::filesystem::path nodes = path_from_py_any(nodes_path);
  const std::filesystem::path edges = path_from_py_any(edges_path);
  io::write_parquet_graph(*graph.graph, nodes, edges);
}

PyNodeFrame read_csv_native_py(PyObject* path, std::optional<std::string> label,
                               std::optional<std::string> id_col,
                               std::optional<std::string> id_prefix,
                               std::optional<std::size_t> infer_schema_rows,
                               std::size_t batch_size, bool has_header, std::string delimiter) {
  // The path is converted before the delimiter is checked, so a bad path reports its own error
  // first.
  const std::filesystem::path file = path_from_py_any(path);
  // size() counts UTF-8 bytes: "\t" is accepted, while "é" (two bytes) or "" is rejected.
  if (delimiter.size() != 1) {
    pyrt::raise(PyExc_ValueError, "delimiter must be a single-byte character");
  }
  io::CsvNodeReadOptions options;
  options.label = std::move(label);
  options.id_col = std::move(id_col);
  options.id_prefix = std::move(id_prefix);
  options.infer_schema_rows = infer_schema_rows;
  // A batch size of 0 becomes 1, so the reader is never handed zero.
  options.batch_size = batch_size == 0 ? 1 : batch_size;
  options.has_header = has_header;
  // The single byte is the delimiter char.
  options.delimiter = delimiter[0];
  return PyNodeFrame::make(io::read_csv_nodes(file, options));
}

// Never returns. The message includes the path in its native form.
[[noreturn]] void not_implemented(std::string_view name, const std::filesystem::path& path) {
  pyrt::raise(PyExc_NotImplementedError,
              fmt::format("{} is not implemented in vormid-core yet (requested path: {})", name,
                          path.native()));
}

// The path is still converted, so a value that is not a path raises its conversion error instead
// of NotImplementedError.
void write_rdf(const PyGraphFrame&, PyObject* path) {
  not_implemented("write_rdf", path_from_py_any(path));
}

void write_owl(const PyGraphFrame&, PyObject* path) {
  not_implemented("write_owl", path_from_py_any(path));
}

}  // namespace

// Parameters after `*` are keyword-only. batch_size defaults to 65536, and only a 0 passed in is
// raised to 1.
const pyrt::Callable kReadCsvNativeFunction = pyrt::function<&read_csv_native_py>(
    "read_csv_native_py(path, *, label=None, id_col=None, id_prefix=None, "
    "infer_schema_rows=None, batch_size=65536, has_header=True, delimiter=\",\")");
const pyrt::Callable kReadGfbFunction = pyrt::function<&read_gfb_py>("read_gfb_py(path)");
const pyrt::Callable kReadParquetGraphFunction =
    pyrt::function<&read_parquet_graph_py>("read_parquet_graph_py(nodes_path, edges_path)");
const pyrt::Callable kWriteGfbFunction = pyrt::function<&write_gfb_py>("write_gfb_py(graph, path)");
const pyrt::Callable kWriteParquetGraphFunction = pyrt::function<&write_parquet_graph_py>(
    "write_parquet_graph_py(graph, nodes_path, edges_path)");
const pyrt::Callable kWriteRdfFunction = pyrt::function<&write_rdf>("write_rdf(graph, path)");
const pyrt::Callable kWriteOwlFunction = pyrt::function<&write_owl>("write_owl(graph, path)");

// The same functions as the module writers. As methods, the receiver fills the `graph` parameter,
// so a method and its module function share one code path.
std::vector<pyrt::Callable> graph_frame_writer_methods() {
  return {
      pyrt::method<&write_gfb_py>("write_gfb($self, path)"),
      pyrt::method<&write_parquet_graph_py>("write_parquet_graph($self, nodes_path, edges_path)"),
      pyrt::method<&write_rdf>("write_rdf($self, path)"),
      pyrt::method<&write_owl>("write_owl($self, path)"),
  };
}

}  // namespace vormid::py
