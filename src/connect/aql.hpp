// The ArangoDB connector: node pages, edge pages and expansions as AQL.
//
// Values travel as bind parameters (@p0, @p1, ...; @offset, @limit, @seed_ids, @graph),
// the two collections as collection parameters (@@vertex_collection,
// @@edge_collection), and attribute names as names between backticks escaped by AQL's
// rule: a backslash before every backtick and backslash inside. (Doubling a backtick,
// as Cypher does, would end the name in AQL and let the rest of it run as query text.)
//
//   node page                               edge page
//   FOR v IN @@vertex_collection            FOR e IN @@edge_collection
//   FILTER @p0 IN v.`_label` OR ...         FILTER e.`_type` == @p0 OR ...
//   FILTER <predicate on v>                 FILTER <predicate on e>
//   LIMIT @offset, @limit                   LIMIT @offset, @limit
//   RETURN { `_id`: v._id, ... }            RETURN { `_src`: e._from, ... }
//
//   expansion
//   FOR seed IN @@vertex_collection
//   FILTER seed._id IN @seed_ids
//   FOR vertex, edge, path IN 1..2 OUTBOUND seed GRAPH @graph
//   FILTER edge.`_type` == @p0
//   FILTER <predicate on vertex>
//   RETURN { vertex: vertex, edge: edge, path: path }
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "connect/dialect_connector.hpp"
#include "connect/query.hpp"
#include "connect/settings.hpp"

namespace vormid::connect {

// `name` between backticks, with a backslash before each inner backtick and backslash.
std::string aql_quoted_ident(std::string_view name);

// The query of one node or edge page, and of an expansion, over the collections and
// the graph of `config`. Throw the predicate's refusal (predicate.hpp).
AqlQuery aql_node_page(const ArangoConfig& config, const LoadRequest& request,
                       std::uint64_t offset, std::uint64_t limit);
AqlQuery aql_edge_page(const ArangoConfig& config, const LoadRequest& request,
                       std::uint64_t offset, std::uint64_t limit);
AqlQuery aql_expand(const ArangoConfig& config, const ExpandRequest& request);

// The dialect description of the ArangoDB connector (dialect_connector.hpp).
struct AqlQueries {
  using Dialect = AqlDialect;
  using Config = ArangoConfig;
  static constexpr auto node_page = &aql_node_page;
  static constexpr auto edge_page = &aql_edge_page;
  static constexpr auto expand = &aql_expand;
  static bool pages_by_offset(const ArangoConfig&, Scope) { return true; }
};

using ArangoConnector = DialectConnector<AqlQueries>;

}  // namespace vormid::connect
