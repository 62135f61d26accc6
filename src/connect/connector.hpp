// The connectors' own source interface: a graph request in, deferred tables out.
//
// It has the shape of the query engine's source interface (core/query/connector.hpp)
// so that the Python layer can put any connector behind a lazy frame with a plain
// forwarding adapter; the connector component itself knows nothing of lazy frames.
//
// Connectors are immutable and shared (`std::shared_ptr<const Connector>`); any number
// of operations may run on one connector at once, from any threads. A data operation
// does nothing when called: it copies its arguments and returns a `Deferred` whose
// `run` (once) builds the queries, asks the backend and returns the table or throws
// the GFError. Argument checks come first, then the query build, then the backend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/direction.hpp"
#include "core/query/connector.hpp"
#include "core/query/expr.hpp"

namespace vormid::connect {

class Connector {
 public:
  virtual ~Connector() = default;

  // Structural debug text of the connector, its settings (password never shown) and
  // its backend.
  virtual std::string debug() const = 0;

  // The text that tells this connector's data apart from other sources' (present for
  // every connector here).
  virtual std::optional<std::string> cache_source_key() const = 0;

  // Nodes with one of `labels` (nullptr: any label; empty: none), their reserved columns
  // plus `columns` (nullptr: all properties), matching `predicate` (nullptr: all),
  // fetched `batch_size` rows per request and joined in page order.
  virtual Deferred<NodeFrame> load_nodes(const std::vector<std::string>* labels,
                                         const std::vector<std::string>* columns,
                                         const Expr* predicate,
                                         std::size_t batch_size) const = 0;

  // Edges of one of `types`, likewise.
  virtual Deferred<EdgeFrame> load_edges(const std::vector<std::string>* types,
                                         const std::vector<std::string>* columns,
                                         const Expr* predicate,
                                         std::size_t batch_size) const = 0;

  // The nodes within `hops` hops of `seed_ids` over edges of `edge_type` in
  // `direction`, end nodes matching `predicate`; one request.
  virtual Deferred<std::pair<NodeFrame, EdgeFrame>> expand(
      const std::vector<std::string>& seed_ids, const EdgeTypeSpec& edge_type,
      std::uint32_t hops, Direction direction, const Expr* predicate) const = 0;

  // Not implemented by any connector: runs to UnsupportedOperation; `data` is not read.
  virtual Deferred<void> write(const GraphFrame& data) const = 0;
};

}  // namespace vormid::connect
