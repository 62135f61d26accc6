// Structural patterns: the steps, node constraints and step constraints of a match.
//
// Plain immutable values; copying one copies it whole. How steps and constraints are
// matched against a graph belongs to the pattern matcher, not to these types.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/direction.hpp"
#include "core/query/expr.hpp"

namespace vormid {

// One hop: from the node bound to `from_alias` over edges selected by `edge_type`,
// followed in `direction`, to the node bound to `to_alias`.
struct PatternStep {
  std::string from_alias;
  std::optional<std::string> edge_alias;
  EdgeTypeSpec edge_type;
  Direction direction;
  std::string to_alias;

  // PatternStep { from_alias: "a", edge_alias: None, edge_type: Single("KNOWS"),
  //               direction: Out, to_alias: "b" }   (on one line)
  std::string debug() const;
};

// The label that a node bound to an alias must carry in its `_label` list.
struct PatternNodeConstraint {
  std::optional<std::string> label;

  bool operator==(const PatternNodeConstraint&) const = default;
  // PatternNodeConstraint { label: Some("Person") }
  std::string debug() const;
};

// Whether a step is optional, and the least and greatest number of edges it may span.
// Any pair is held; the pattern matcher checks the bounds.
struct PatternStepConstraint {
  bool optional = false;
  std::uint32_t min_hops = 1;
  std::uint32_t max_hops = 1;

  // PatternStepConstraint { optional: false, min_hops: 1, max_hops: 1 }
  std::string debug() const;
};

// Ordered by the alias's bytes (std::string compares as unsigned bytes).
using PatternNodeConstraints = std::map<std::string, PatternNodeConstraint, std::less<>>;

class Pattern {
 public:
  // The empty pattern: no steps, no constraints.
  Pattern() = default;

  // Joins the three parts. The only check: one step constraint per step, else
  // GFError::InvalidConfig "pattern step constraint count (<constraints>) must match
  // step count (<steps>)". Aliases, labels, hop bounds and edge aliases are taken as
  // they are.
  static Pattern with_constraints(std::vector<PatternStep> steps,
                                  PatternNodeConstraints node_constraints,
                                  std::vector<PatternStepConstraint> step_constraints);

  const std::vector<PatternStep>& steps() const { return steps_; }
  const PatternNodeConstraints& node_constraints() const { return node_constraints_; }
  // Same length as steps(), the constraint of step i at index i.
  const std::vector<PatternStepConstraint>& step_constraints() const {
    return step_constraints_;
  }

  // The constraint stored for exactly this alias (byte-wise), or nullptr.
  const PatternNodeConstraint* node_constraint(std::string_view alias) const;

  // Pattern { steps: [...], node_constraints: {"a": ..., "b": ...}, step_constraints: [...] }
  std::string debug() const;

 private:
  std::vector<PatternStep> steps_;
  PatternNodeConstraints node_constraints_;
  std::vector<PatternStepConstraint> step_constraints_;
};

// `[PatternStep { ... }, ...]`: the form plan text and fingerprints print for a
// traversal's steps.
std::string debug_steps(const std::vector<PatternStep>& steps);

}  // namespace vormid
