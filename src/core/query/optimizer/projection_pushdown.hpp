// Projection pushdown: works out, from the root down, which node and edge columns each
// part of the plan still needs, writes that into the scan's column lists, and collapses
// stacked projections of one domain that keep the same columns into one.
//
// The scan lists show in the plan text only: execution reads the whole graph whatever
// they hold, so narrowing them never changes a result.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/query/optimizer/optimizer.hpp"
#include "core/util/hash.hpp"

namespace vormid {

// The columns of one domain needed above a point of the plan: absent means any column
// may be needed (no restriction is known).
using RequiredColumns = std::optional<HashSet<std::string>>;

class ProjectionPushdown final : public OptimizerPass {
 public:
  std::string_view name() const override { return "ProjectionPushdown"; }
  // Starts with both required sets absent: above the root every column is needed.
  LogicalPlan optimize(LogicalPlan plan) const override;

  static LogicalPlan optimize_plan(LogicalPlan plan, RequiredColumns node_columns,
                                   RequiredColumns edge_columns);

  // Absent when `required` is absent (nothing can be added to "everything"); `required`
  // when `extra` is absent; otherwise the union.
  static RequiredColumns union_required(RequiredColumns required, RequiredColumns extra);
  static HashSet<std::string> singleton_column(std::string name);
  // `_src`, `_dst`, `_type`, `_direction` and the given names.
  static HashSet<std::string> edge_available_columns(const std::vector<std::string>& columns);
  // The names of `upper`, in its order, that also occur in `lower`, each once.
  static std::vector<std::string> intersect_projection_columns(
      const std::vector<std::string>& lower, const std::vector<std::string>& upper);
  // The new column list of a scan: absent/absent -> absent; absent/present -> the
  // required names sorted byte-wise; present/absent -> unchanged; present/present ->
  // the existing names that are required, in their order, each once.
  static std::optional<std::vector<std::string>> narrow_existing_columns(
      const std::optional<std::vector<std::string>>& existing, const RequiredColumns& required);
};

}  // namespace vormid
