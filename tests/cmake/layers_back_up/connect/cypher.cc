// Query builders build on the core alone: beside the lazy engine and the file formats.
#include "core/error.hpp"
#include "io/parquet.hpp"
#include "lazy/executor/execute.hpp"
