// The Python classes PatternNode and PatternEdge and the module functions node and edge
// that make them: the steps of a structural pattern, written in Python as an
// alternating list [node, edge, node, ...] and turned into the engine's Pattern by
// LazyGraphFrame.match_pattern.
//
// Plain immutable records: they check their own arguments and carry them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/pyrt/def.hpp"

namespace vormid::py {

struct PyPatternNode {
  static constexpr std::string_view py_name = "PatternNode";
  std::string alias;
  std::optional<std::string> label;
  std::vector<std::string> props;
};

// Invariants: min_hops >= 1; max_hops, when present, >= min_hops. An absent max_hops
// means exactly min_hops.
struct PyPatternEdge {
  static constexpr std::string_view py_name = "PatternEdge";
  std::optional<std::string> edge_type;
  std::optional<std::string> alias;
  bool optional = false;
  std::uint32_t min_hops = 1;
  std::optional<std::uint32_t> max_hops;
};

extern const pyrt::ClassDef kPatternNodeClass;
extern const pyrt::ClassDef kPatternEdgeClass;

extern const pyrt::Callable kNodeFunction;
extern const pyrt::Callable kEdgeFunction;

}  // namespace vormid::py
