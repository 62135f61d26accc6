#include "python/module.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "python/blocking_call.hpp"
#include "python/errors.hpp"
#include "python/interrupt.hpp"
#include "python/mappings.hpp"
#include "python/py_edge_frame.hpp"
#include "python/py_expr.hpp"
#include "python/py_gf.hpp"
#include "python/py_files.hpp"
#include "python/py_graph_frame.hpp"
#include "python/py_lazy_graph_frame.hpp"
#include "python/py_mutable_graph_frame.hpp"
#include "python/py_node_frame.hpp"
#include "python/py_pattern.hpp"
#include "python/py_readers.hpp"
#include "python/py_partitioned_graph.hpp"
#include "python/py_sampled_subgraph.hpp"
#include "python/pyrt/boundary.hpp"
#include "python/pyrt/def.hpp"

namespace vormid::py {
namespace {

// The project version of CMakeLists.txt, the one place it is written (the build passes
// it in; pyproject.toml reads it from there too).
constexpr const char* kVersion = VORMID_VERSION;

constexpr const char* kDtypeMarkers[] = {"String", "Int",      "Float",    "Bool",
                                         "Date",   "DateTime", "Duration", "Any"};

// The classes, in registration order: NodeFrame, EdgeFrame, GraphFrame,
// MutableGraphFrame, LazyGraphFrame, Expr, AggExpr, StringExprNamespace, PatternNode,
// PatternEdge, SampledSubgraph, PartitionedGraph. Each class file defines its ClassDef
// and declares it in its header (`extern const pyrt::ClassDef kNodeFrameClass;`).
std::vector<const pyrt::ClassDef*> class_table() {
  return {&kNodeFrameClass, &kEdgeFrameClass, &kGraphFrameClass, &kMutableGraphFrameClass,
          &kLazyGraphFrameClass, &kExprClass, &kAggExprClass, &kStringExprNamespaceClass,
          &kPatternNodeClass, &kPatternEdgeClass, &kSampledSubgraphClass,
          &kPartitionedGraphClass};
}

// The module functions, in registration order. The table follows the order of the
// full set of 23: col, node, edge, graph, count, sum, mean, list, first, last,
// read_csv_native_py, read_gf, read_gfb_py, read_parquet_graph_py, write_gf,
// write_gfb_py, write_parquet_graph_py, write_rdf, write_owl, read_neo4j,
// read_arangodb, read_sparql, partition_graph; a function not built yet is absent
// from the table (and its aliases below with it). Each is a `pyrt::function<...>(...)`
// constant declared `extern const pyrt::Callable` in a header.
std::vector<const pyrt::Callable*> function_table() {
  return {&kColFunction,  &kNodeFunction,  &kEdgeFunction,  &kGraphFunction,
          &kCountFunction, &kSumFunction,   &kMeanFunction,  &kListFunction,
          &kFirstFunction, &kLastFunction,
          &kReadCsvNativeFunction, &kReadGfFunction, &kReadGfbFunction,
          &kReadParquetGraphFunction, &kWriteGfFunction, &kWriteGfbFunction,
          &kWriteParquetGraphFunction, &kWriteRdfFunction, &kWriteOwlFunction,
          &kReadNeo4jFunction, &kReadArangodbFunction, &kReadSparqlFunction,
          &kPartitionGraphFunction};
}

// Second names of functions: the very same function objects.
const std::pair<const char*, const char*> kAliases[] = {
    {"read_gfb", "read_gfb_py"},
    {"read_parquet_graph", "read_parquet_graph_py"},
    {"write_gfb", "write_gfb_py"},
    {"write_parquet_graph", "write_parquet_graph_py"},
};

void fill_module(PyObject* module) {
  pyrt::ModuleBuilder builder(module);
  builder.add("__version__", pyrt::str(kVersion));
  for (const char* marker : kDtypeMarkers) builder.add(marker, pyrt::str(marker));
  for (const pyrt::ClassDef* cls : class_table()) builder.add_class(*cls);

  for (const pyrt::Callable* fn : function_table()) builder.add_function(*fn);
  // The alias is looked up on the module, so it is the very function object.
  for (const auto& [alias, target] : kAliases) builder.add_alias(alias, target);
}

PyModuleDef g_module_def = {PyModuleDef_HEAD_INIT, "_vormid", "", 0, nullptr,
                            nullptr, nullptr, nullptr, nullptr};

// The one module object of the process, created by the first successful import and
// returned again by every later import in the same interpreter. Never released.
PyObject* g_module = nullptr;
std::int64_t g_interpreter = -1;
std::string g_module_name;

}  // namespace

PyObject* module_init() {
  register_error_translator();
  register_interrupt_checker();
  register_blocking_hooks();
  return pyrt::guard([]() -> PyObject* {
    std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (g_module != nullptr) {
      if (interpreter != g_interpreter) {
        pyrt::raise(PyExc_ImportError,
                    fmt::format("module {} does not support loading in subinterpreters",
                                g_module_name));
      }
      return Py_NewRef(g_module);
    }
    // A failure below drops the half-filled module, so a later import starts over.
    pyrt::Ref module = pyrt::check(PyModule_Create(&g_module_def));
    fill_module(module.get());
    pyrt::Ref name = pyrt::check(PyModule_GetNameObject(module.get()));
    g_module_name = pyrt::to_text(name.get());
    g_interpreter = interpreter;
    g_module = Py_NewRef(module.get());
    return module.release();
  });
}

}  // namespace vormid::py
