// File formats sit below the binding.
#include "lazy/lazy_graph_frame.hpp"
#  include <Python.h>
