// File formats build on the core alone: below the binding, beside the lazy engine and
// the connectors.
#include "core/frame/batch.hpp"
#  include <Python.h>
#include "connect/query.hpp"
#include "lazy/lazy_graph_frame.hpp"
