#include "python/module.hpp"

namespace vormid::py {

static PyModuleDef g_module_def = {PyModuleDef_HEAD_INIT, "_vormid", "", 0, nullptr,
                                   nullptr, nullptr, nullptr, nullptr};

PyObject* module_init() { return PyModule_Create(&g_module_def); }

}  // namespace vormid::py
