// GraphFrame::new_with_schema lives with the schema code: the graph model declares
// it, but only this side knows how to check a graph against its declarations.

#include <memory>
#include <utility>

#include "core/error.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/schema/schema.hpp"

namespace vormid {

GraphFrame GraphFrame::new_with_schema(NodeFrame nodes, EdgeFrame edges,
                                       std::shared_ptr<const Schema> schema, bool validate) {
  GraphFrame graph = new_unchecked(std::move(nodes), std::move(edges));
  graph.schema_ = std::move(schema);
  // A dangling edge is reported before, and instead of, any schema violation.
  graph.validate_edge_endpoints();
  if (!validate || !graph.schema_) return graph;
  // Only what the error's message shows is kept: the list of a hostile graph could
  // run to millions of records.
  Schema::FirstViolations found = graph.schema_->first_violations(graph, kSchemaValidationShown);
  if (found.count > 0) throw GFError::schema_validation(std::move(found.first), found.count);
  return graph;
}

}  // namespace vormid
