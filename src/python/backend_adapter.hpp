// The bridge from a database connector to the query engine's source interface.
//
// A lazy frame's scan holds an engine `Connector`; the connector component declares its
// own interface of the same shape and knows nothing of plans. The adapter holds a
// shared connector and forwards every operation to it with the arguments unchanged,
// handing the connector's deferred results back as they are (nothing is run here).
// It overrides every operation, so the engine's defaults never apply: in particular
// its source key is the connector's own. Thread-safe as far as the connector is (all
// connectors are immutable).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connect/connector.hpp"
#include "core/query/connector.hpp"

namespace vormid::py {

class BackendConnectorAdapter final : public Connector {
 public:
  explicit BackendConnectorAdapter(std::shared_ptr<const connect::Connector> inner)
      : inner_(std::move(inner)) {}

  const std::shared_ptr<const connect::Connector>& inner() const { return inner_; }

  // BackendConnectorAdapter { inner: <the connector's debug text> }
  std::string debug() const override;
  std::optional<std::string> cache_source_key() const override;
  Deferred<NodeFrame> load_nodes(const std::vector<std::string>* labels,
                                 const std::vector<std::string>* columns, const Expr* predicate,
                                 std::size_t batch_size) const override;
  Deferred<EdgeFrame> load_edges(const std::vector<std::string>* types,
                                 const std::vector<std::string>* columns, const Expr* predicate,
                                 std::size_t batch_size) const override;
  Deferred<std::pair<NodeFrame, EdgeFrame>> expand(const std::vector<std::string>& seed_ids,
                                                   const EdgeTypeSpec& edge_type,
                                                   std::uint32_t hops, Direction direction,
                                                   const Expr* predicate) const override;
  Deferred<void> write(const GraphFrame& data) const override;

 private:
  std::shared_ptr<const connect::Connector> inner_;
};

}  // namespace vormid::py
