// What the connectors hand to a backend, and what every query builder shares.
//
// A query is one text in its database's language plus a map of named parameters that
// the text refers to. Literal values from the caller never become query syntax in
// Cypher and AQL: they travel in the map and the text holds only their names ($p0,
// @p0). SPARQL has no parameters, so its builder writes each value as an escaped
// literal and records it in the map as well, for the backend's information.
//
// Parameter values are the query engine's `ScalarValue`s as they are: every dialect
// takes the same six kinds (null, text, integer, float, bool, list) with the same
// payloads, so a converted copy would only repeat the value.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/direction.hpp"
#include "core/query/expr.hpp"

namespace vormid::connect {

// Parameters by name, in byte order of the names.
using ParamMap = std::map<std::string, ScalarValue>;

// The three query languages. Each names the texts that differ between its connector,
// its backend and its errors.
struct CypherDialect {
  static constexpr std::string_view kConnector = "Neo4jConnector";
  static constexpr std::string_view kUnsupportedBackend = "UnsupportedNeo4jBackend";
  static constexpr std::string_view kNotLinked = "Neo4j Bolt backend is not linked in this build";
  static constexpr std::string_view kBackendWrite = "Neo4j backend write() is not implemented";
};
struct AqlDialect {
  static constexpr std::string_view kConnector = "ArangoConnector";
  static constexpr std::string_view kUnsupportedBackend = "UnsupportedArangoBackend";
  static constexpr std::string_view kNotLinked = "ArangoDB HTTP backend is not linked in this build";
  static constexpr std::string_view kBackendWrite = "Arango backend write() is not implemented";
};
struct SparqlDialect {
  static constexpr std::string_view kConnector = "SparqlConnector";
  static constexpr std::string_view kUnsupportedBackend = "UnsupportedSparqlBackend";
  static constexpr std::string_view kNotLinked = "SPARQL HTTP backend is not linked in this build";
  static constexpr std::string_view kBackendWrite = "SPARQL backend write() is not implemented";
};

// A complete query of one dialect: the text and the parameters it refers to.
template <class Dialect>
struct QueryRecord {
  std::string text;
  ParamMap params;
};
using CypherQuery = QueryRecord<CypherDialect>;
using AqlQuery = QueryRecord<AqlDialect>;
using SparqlQuery = QueryRecord<SparqlDialect>;

// The parameters of one query under construction. Values the caller supplies are
// numbered p0, p1, ... in the order they are registered; the fixed parameters of a
// query shape (skip, limit, the collections) have names of their own and take no
// number. One builder serves one query, so numbering restarts with every page.
class ParamRegistry {
 public:
  // Stores `value` as the next numbered parameter and returns its name.
  std::string add(ScalarValue value);
  // Stores `value` under a fixed name (replacing an earlier value of that name).
  void set(std::string name, ScalarValue value);
  const ParamMap& params() const { return params_; }
  ParamMap take() && { return std::move(params_); }

 private:
  ParamMap params_;
  std::uint64_t next_param_ = 0;
};

// What a node or edge load asks for; the operation keeps its own copy, so nothing the
// caller passed needs to outlive the call. Absent and empty lists differ: absent means
// no restriction, empty means nothing matches.
struct LoadRequest {
  std::optional<std::vector<std::string>> names;  // node labels or edge types
  std::optional<std::vector<std::string>> columns;
  std::optional<Expr> predicate;

  static LoadRequest copy_of(const std::vector<std::string>* names,
                             const std::vector<std::string>* columns, const Expr* predicate);
};

// What an expansion asks for (a copy, as for loads).
struct ExpandRequest {
  std::vector<std::string> seed_ids;
  EdgeTypeSpec edge_type;
  std::uint32_t hops;
  Direction direction;
  std::optional<Expr> predicate;

  static ExpandRequest copy_of(const std::vector<std::string>& seed_ids,
                               const EdgeTypeSpec& edge_type, std::uint32_t hops,
                               Direction direction, const Expr* predicate);
};

// The requested columns without the table's reserved ones, in request order; repeats
// and unknown names stay. Node tables reserve _id and _label, edge tables _src, _dst,
// _type and _direction: the dialects always project those by fixed texts.
std::vector<std::string> user_node_columns(const std::vector<std::string>& columns);
std::vector<std::string> user_edge_columns(const std::vector<std::string>& columns);

// Parts joined by `separator`.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace vormid::connect
