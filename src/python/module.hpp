#pragma once

#include "python/pyrt/python.hpp"

namespace vormid::py {

// Creates (once per process) and returns a new reference to the module object.
PyObject* module_init();

}  // namespace vormid::py
