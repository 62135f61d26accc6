// Pattern matching: every way a Pattern can be laid onto the graph from a set of
// frontier nodes, as a record batch with one row per match and one group of columns
// per alias.
//
// Matching grows a table of binding rows step by step. A node alias is bound to the
// node's local index in the edge table, an edge alias to the edge's row; an optional
// step that finds nothing binds its aliases to "absent". Steps follow edges from
// `_src` to `_dst` by their own direction (stored `_direction` codes play no part).
// Variable-hop steps enumerate simple paths depth first with an explicit stack, so
// max_hops may be as large as the caller likes.
//
// Output: for each alias in order of first appearance, one column per field of its
// own kind's table (node table for node aliases, edge table for edge aliases), named
// "alias.field", typed exactly as the source field, nullable when the source field is
// or when some row has no value. The where clause reads `alias.field` from the alias's
// own table too; a field that table lacks is ColumnNotFound.
//
// Thread-safety: pure over the read-only graph. Failures throw GFError.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/frame/graph_frame.hpp"
#include "core/query/expr.hpp"
#include "core/query/pattern.hpp"

namespace arrow {
class RecordBatch;
}

namespace vormid {

enum class PatternAliasKind : std::uint8_t { Node, Edge };

// "Node" or "Edge".
std::string_view pattern_alias_kind_name(PatternAliasKind kind);

// One way to continue a step: the neighbour's local index and, for single hops, the
// edge row.
struct PatternCandidate {
  std::optional<std::uint32_t> edge_row;
  std::uint32_t node;
};

// The single-hop candidates of a step from local index `node`: outgoing pairs (Out),
// incoming pairs (In), outgoing then incoming (Both), none (None); only edges whose
// type the step selects.
std::vector<PatternCandidate> single_hop_pattern_candidates(const EdgeFrame& edges,
                                                            std::uint32_t node,
                                                            const PatternStep& step);

// The variable-hop candidates from `start`: every node reached by a simple path of
// `min_hops` to `max_hops` single hops (the start itself excluded), once, in
// depth-first discovery order; candidates carry no edge row.
std::vector<PatternCandidate> variable_hop_pattern_candidates(const EdgeFrame& edges,
                                                              std::uint32_t start,
                                                              const PatternStep& step,
                                                              std::uint32_t min_hops,
                                                              std::uint32_t max_hops);

// The aliases of the steps in order of first appearance (from, edge, to within a
// step). InvalidConfig "pattern alias '{}' is used as both {} and {}" for an alias
// met with the other kind.
std::vector<std::pair<std::string, PatternAliasKind>> collect_pattern_aliases(
    const std::vector<PatternStep>& steps);

// The matches of `pattern` from the frontier's nodes, filtered by `where`.
std::shared_ptr<arrow::RecordBatch> execute_pattern_match(const GraphFrame& graph,
                                                          const NodeFrame& frontier,
                                                          const Pattern& pattern,
                                                          const Expr* where);

}  // namespace vormid
