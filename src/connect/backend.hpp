// The database side of a connector: one backend interface per query language.
//
// A backend takes a complete query (text and parameters, by value) and answers with a
// deferred table: a node table for a node page, an edge table for an edge page, both
// for an expansion. The connector drives the paging and passes a backend's errors on
// unchanged. Backends are shared, immutable and used from any thread.
//
// The only backends in this build are the unsupported ones: no database client is
// linked, so every data request reports that once it is run.
#pragma once

#include <string>
#include <utility>

#include "connect/query.hpp"
#include "core/error.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/query/connector.hpp"

namespace vormid::connect {

template <class Dialect>
class Backend {
 public:
  using Query = QueryRecord<Dialect>;

  virtual ~Backend() = default;

  virtual std::string debug() const = 0;
  // One page of nodes; its row count tells the connector whether another page follows.
  virtual Deferred<NodeFrame> load_nodes(Query query) const = 0;
  // One page of edges, likewise.
  virtual Deferred<EdgeFrame> load_edges(Query query) const = 0;
  // The nodes reached and the edges traversed.
  virtual Deferred<std::pair<NodeFrame, EdgeFrame>> expand(Query query) const = 0;
  // Nothing writes yet: the default drops the query and runs to UnsupportedOperation.
  virtual Deferred<void> write(Query query) const {
    return Deferred<void>(
        [] { throw GFError::unsupported_operation(std::string(Dialect::kBackendWrite)); });
  }
};

using Neo4jBackend = Backend<CypherDialect>;
using ArangoBackend = Backend<AqlDialect>;
using SparqlBackend = Backend<SparqlDialect>;

// A backend without a database client: every data request, once run, fails with the
// dialect's ConnectorError ("... backend is not linked in this build"). Stateless; its
// debug text is its own name.
template <class Dialect>
class UnsupportedBackend final : public Backend<Dialect> {
 public:
  using Query = QueryRecord<Dialect>;

  std::string debug() const override { return std::string(Dialect::kUnsupportedBackend); }
  Deferred<NodeFrame> load_nodes(Query) const override { return not_linked<NodeFrame>(); }
  Deferred<EdgeFrame> load_edges(Query) const override { return not_linked<EdgeFrame>(); }
  Deferred<std::pair<NodeFrame, EdgeFrame>> expand(Query) const override {
    return not_linked<std::pair<NodeFrame, EdgeFrame>>();
  }

 private:
  template <class T>
  static Deferred<T> not_linked() {
    return Deferred<T>(
        []() -> T { throw GFError::connector_error(std::string(Dialect::kNotLinked)); });
  }
};

using UnsupportedNeo4jBackend = UnsupportedBackend<CypherDialect>;
using UnsupportedArangoBackend = UnsupportedBackend<AqlDialect>;
using UnsupportedSparqlBackend = UnsupportedBackend<SparqlDialect>;

}  // namespace vormid::connect
