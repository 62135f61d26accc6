/*
 * Implements each engine Connector operation by forwarding the call, with its arguments unchanged,
 * to the shared connector and returning that connector's deferred result as it is. Only debug adds
 * anything of its own: it wraps the inner connector's debug text.
 */
#include "python/backend_adapter.hpp"

#include "core/text/debug.hpp"

namespace vormid::py {

std::string BackendConnectorAdapter::debug() const {
  // E.g. the text is the form "BackendConnectorAdapter { inner: ... }" around the connector's own
  // debug text.
  return text::debug_struct("BackendConnectorAdapter", {{"inner", inner_->debug()}});
}

// The inner key is used as it stands, so cache entries follow the connector's identity and not the
// adapter's.
std::optional<std::string> BackendConnectorAdapter::cache_source_key() const {
  return inner_->cache_source_key();
}

// Pointer arguments pass through unchanged; a null selection or predicate stays null for the
// connector to interpret.
Deferred<NodeFrame> BackendConnectorAdapter::load_nodes(const std::vector<std::string>* labels,
                                                        const std::vector<std::string>* columns,
                                                        const Expr* predicate,
                                                        std::size_t batch_size) const {
  return inner_->load_nodes(labels, columns, predicate, batch_size);
}

Deferred<EdgeFrame> BackendConnectorAdapter::load_edges(const std::vector<std::string>* types,
                                                        const std::vector<std::string>* columns,
                                                        const Expr* predicate,
                                                        std::size_t batch_size) const {
  return inner_->load_edges(types, columns, predicate, batch_size);
}

Deferred<std::pair<NodeFrame, EdgeFrame>> BackendConnectorAdapter::expand(
    const std::vector<std::string>& seed_ids, const EdgeTypeSpec& edge_type, std::uint32_t hops,
    Direction direction, const Expr* predicate) const {
  return inner_->expand(seed_ids, edge_type, hops, direction, predicate);
}

Deferred<void> BackendConnectorAdapter::write(const GraphFrame& data) const {
  return inner_->write(data);
}

}  // namespace vormid::py
