// The Python class SampledSubgraph: the outcome of neighbour sampling, read-only.
#pragma once

#include <string_view>

#include "core/algo/sampling.hpp"
#include "python/pyrt/def.hpp"

namespace vormid::py {

// Holds the sample by value; nothing changes it after creation, and every attribute
// read builds a new Python list.
struct PySampledSubgraph {
  static constexpr std::string_view py_name = "SampledSubgraph";
  SampledSubgraph sample;
};

extern const pyrt::ClassDef kSampledSubgraphClass;

}  // namespace vormid::py
