// Entry point of the extension module: the only exported symbol.
#include "python/module.hpp"

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__vormid(void) {
  return vormid::py::module_init();
}
