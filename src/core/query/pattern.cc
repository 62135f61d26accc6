/*
 * Builds the one-line debug text of pattern steps, constraints and whole patterns, and builds a
 * Pattern through with_constraints, which checks that steps and step constraints pair up. Each
 * debug method formats its fields with the shared text helpers and quotes names, so a step or
 * constraint prints the same inside a pattern's text as on its own.
 */
#include "core/query/pattern.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/text/debug.hpp"

namespace vormid {

namespace {

// Quotes a present text and prints None for an absent one, e.g. an edge alias "e" becomes
// Some("e").
std::string debug_optional_text(const std::optional<std::string>& s) {
  return text::debug_option(s ? std::optional<std::string>(text::quote(*s)) : std::nullopt);
}

}  // namespace

std::string PatternStep::debug() const {
  return text::debug_struct("PatternStep",
                            {
                                {"from_alias", text::quote(from_alias)},
                                {"edge_alias", debug_optional_text(edge_alias)},
                                {"edge_type", edge_type.debug()},
                                {"direction", std::string(direction_name(direction))},
                                {"to_alias", text::quote(to_alias)},
                            });
}

std::string PatternNodeConstraint::debug() const {
  return text::debug_struct("PatternNodeConstraint", {{"label", debug_optional_text(label)}});
}

std::string PatternStepConstraint::debug() const {
  return text::debug_struct("PatternStepConstraint",
                            {
                                {"optional", text::debug_bool(optional)},
                                {"min_hops", std::to_string(min_hops)},
                                {"max_hops", std::to_string(max_hops)},
                            });
}

Pattern Pattern::with_constraints(std::vector<PatternStep> steps,
                                  PatternNodeConstraints node_constraints,
                                  std::vector<PatternStepConstraint> step_constraints) {
  // The mismatch throws before any member is set, so no Pattern with unpaired steps is built; 2
  // steps with 1 constraint reports "count (1) must match step count (2)".
  if (step_constraints.size() != steps.size()) {
    throw GFError::invalid_config(
        fmt::format("pattern step constraint count ({}) must match step count ({})",
                    step_constraints.size(), steps.size()));
  }
  Pattern p;
  p.steps_ = std::move(steps);
  p.node_constraints_ = std::move(node_constraints);
  p.step_constraints_ = std::move(step_constraints);
  return p;
}

const PatternNodeConstraint* Pattern::node_constraint(std::string_view alias) const {
  // The map's transparent std::less<> comparator lets the string_view be looked up without
  // building a std::string.
  auto it = node_constraints_.find(alias);
  return it == node_constraints_.end() ? nullptr : &it->second;
}

std::string debug_steps(const std::vector<PatternStep>& steps) {
  std::vector<std::string> items;
  items.reserve(steps.size());
  for (const auto& s : steps) items.push_back(s.debug());
  return text::debug_list(items);
}

std::string Pattern::debug() const {
  std::vector<std::pair<std::string, std::string>> constraints;
  constraints.reserve(node_constraints_.size());
  // The constraints come out of the std::map in the byte order of their aliases, so equal patterns
  // print equal text whatever order their constraints were inserted in.
  for (const auto& [alias, c] : node_constraints_) {
    constraints.emplace_back(text::quote(alias), c.debug());
  }
  std::vector<std::string> step_constraints;
  step_constraints.reserve(step_constraints_.size());
  for (const auto& c : step_constraints_) step_constraints.push_back(c.debug());
  return text::debug_struct("Pattern",
                            {
                                {"steps", debug_steps(steps_)},
                                {"node_constraints", text::debug_map(constraints)},
                                {"step_constraints", text::debug_list(step_constraints)},
                            });
}

}  // namespace vormid
