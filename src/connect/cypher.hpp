// The Neo4j connector: node pages, edge pages and expansions as Cypher.
//
// Values always travel as parameters ($p0, $p1, ...; $skip, $limit, $seed_ids). Labels,
// relationship types in patterns and property names are written as identifiers between
// backticks with every inner backtick doubled, Cypher's own escape, so no name can end
// the identifier early.
//
//   node page                               edge page
//   MATCH (n)                               MATCH (src)-[r]->(dst)
//   WHERE (n:`A` OR n:`B`) AND (pred)       WHERE (type(r) = $p0) AND (pred)
//   RETURN n.`_id` AS `_id`, ...            RETURN src.`_id` AS `_src`, ...
//   SKIP $skip LIMIT $limit                 SKIP $skip LIMIT $limit
//
//   expansion
//   MATCH (seed)
//   WHERE seed.`_id` IN $seed_ids
//   MATCH path = (seed)-[:`T`*1..2]->(m)
//   WHERE <predicate on m>                  (only with a predicate)
//   RETURN collect(DISTINCT path) AS paths
//
// The expansion's predicate is on the end node m, so it follows the MATCH that binds m.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "connect/dialect_connector.hpp"
#include "connect/query.hpp"
#include "connect/settings.hpp"

namespace vormid::connect {

// `name` between backticks, inner backticks doubled.
std::string cypher_quoted_ident(std::string_view name);

// The query of one node or edge page, and of an expansion. Throw the predicate's
// refusal (predicate.hpp).
CypherQuery cypher_node_page(const LoadRequest& request, std::uint64_t offset, std::uint64_t limit);
CypherQuery cypher_edge_page(const LoadRequest& request, std::uint64_t offset, std::uint64_t limit);
CypherQuery cypher_expand(const ExpandRequest& request);

// The dialect description of the Neo4j connector (dialect_connector.hpp).
struct CypherQueries {
  using Dialect = CypherDialect;
  using Config = Neo4jConfig;
  static CypherQuery node_page(const Neo4jConfig&, const LoadRequest& request,
                               std::uint64_t offset, std::uint64_t limit) {
    return cypher_node_page(request, offset, limit);
  }
  static CypherQuery edge_page(const Neo4jConfig&, const LoadRequest& request,
                               std::uint64_t offset, std::uint64_t limit) {
    return cypher_edge_page(request, offset, limit);
  }
  static CypherQuery expand(const Neo4jConfig&, const ExpandRequest& request) {
    return cypher_expand(request);
  }
  static bool pages_by_offset(const Neo4jConfig&, Scope) { return true; }
};

using Neo4jConnector = DialectConnector<CypherQueries>;

}  // namespace vormid::connect
