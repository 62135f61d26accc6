// The path is converted first; then the file is read whole, or the text is made whole
// and only then written (as io/file_io.hpp says for the kind of file the path names),
// so a graph the format cannot hold never touches the file. The module function and
// the method are one function: the method's receiver is the function's `graph`.
#include "python/py_gf.hpp"

#include "io/gf/reader.hpp"
#include "io/gf/writer.hpp"
#include "python/convert.hpp"
#include "python/py_graph_frame.hpp"

namespace vormid::py {
namespace {

PyGraphFrame read_gf(PyObject* path) {
  return PyGraphFrame::make(io::gf::read_gf(path_from_py_any(path)));
}

void write_gf(const PyGraphFrame& graph, PyObject* path) {
  io::gf::write_gf(*graph.graph, path_from_py_any(path));
}

}  // namespace

const pyrt::Callable kReadGfFunction = pyrt::function<&read_gf>("read_gf(path)");

const pyrt::Callable kWriteGfFunction = pyrt::function<&write_gf>("write_gf(graph, path)");

std::vector<pyrt::Callable> graph_frame_gf_methods() {
  return {pyrt::method<&write_gf>("write_gf($self, path)")};
}

}  // namespace vormid::py
