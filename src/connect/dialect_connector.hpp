// The connector of one dialect: a settings record and a backend, with the loads and the
// expansion built from the dialect's query builders. It is a source of the query
// engine (core/query/connector.hpp) and overrides every operation of that interface;
// the connector component itself knows nothing of lazy frames.
//
// `Queries` describes the dialect:
//   using Dialect, Config;
//   static QueryRecord<Dialect> node_page(const Config&, const LoadRequest&, offset, limit);
//   static QueryRecord<Dialect> edge_page(const Config&, const LoadRequest&, offset, limit);
//   static QueryRecord<Dialect> expand(const Config&, const ExpandRequest&);
//   static bool pages_by_offset(const Config&, Scope);  // false: one request per load
//
// Operations copy their arguments and share the settings and the backend, so a
// deferred result depends on nothing the caller holds, and any number of operations
// may run on one connector at once, from any threads. A run checks the arguments
// first, then builds the queries, then asks the backend.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "connect/backend.hpp"
#include "connect/paging.hpp"
#include "connect/predicate.hpp"
#include "connect/settings.hpp"
#include "core/query/connector.hpp"
#include "core/text/debug.hpp"

namespace vormid::connect {

template <class Queries>
class DialectConnector final : public Connector {
 public:
  using Dialect = typename Queries::Dialect;
  using Config = typename Queries::Config;

  // Every connector gets its dialect's unsupported backend: no database client is
  // linked into this build.
  explicit DialectConnector(Config config)
      : config_(std::make_shared<const Config>(std::move(config))),
        backend_(std::make_shared<const UnsupportedBackend<Dialect>>()) {}

  const Config& config() const { return *config_; }

  // <Connector> { config: <settings debug>, backend: <backend debug> }
  std::string debug() const override {
    return text::debug_struct(Dialect::kConnector,
                              {{"config", config_->debug()}, {"backend", backend_->debug()}});
  }

  std::optional<std::string> cache_source_key() const override { return source_key(*config_); }

  Deferred<NodeFrame> load_nodes(const std::vector<std::string>* labels,
                                 const std::vector<std::string>* columns, const Expr* predicate,
                                 std::size_t batch_size) const override {
    return paged_load<NodeFrame, Dialect>(
        backend_, &Backend<Dialect>::load_nodes, batch_size,
        Queries::pages_by_offset(*config_, Scope::Nodes),
        [config = config_, request = LoadRequest::copy_of(labels, columns, predicate)](
            std::uint64_t offset, std::uint64_t limit) {
          return Queries::node_page(*config, request, offset, limit);
        });
  }

  Deferred<EdgeFrame> load_edges(const std::vector<std::string>* types,
                                 const std::vector<std::string>* columns, const Expr* predicate,
                                 std::size_t batch_size) const override {
    return paged_load<EdgeFrame, Dialect>(
        backend_, &Backend<Dialect>::load_edges, batch_size,
        Queries::pages_by_offset(*config_, Scope::Edges),
        [config = config_, request = LoadRequest::copy_of(types, columns, predicate)](
            std::uint64_t offset, std::uint64_t limit) {
          return Queries::edge_page(*config, request, offset, limit);
        });
  }

  Deferred<std::pair<NodeFrame, EdgeFrame>> expand(const std::vector<std::string>& seed_ids,
                                                   const EdgeTypeSpec& edge_type,
                                                   std::uint32_t hops, Direction direction,
                                                   const Expr* predicate) const override {
    return expand_once<Dialect>(
        backend_, ExpandRequest::copy_of(seed_ids, edge_type, hops, direction, predicate),
        [config = config_](const ExpandRequest& request) {
          return Queries::expand(*config, request);
        });
  }

  Deferred<void> write(const GraphFrame&) const override { return refused_write<Dialect>(); }

 private:
  std::shared_ptr<const Config> config_;
  std::shared_ptr<const Backend<Dialect>> backend_;
};

}  // namespace vormid::connect
