// The source behind a lazy frame: the interface a plan's `Scan` holds, and the one
// interface of every data source.
//
// Two kinds of source implement it. `InMemoryConnector` (below), the source of a lazy
// frame made from an in-memory graph, takes every default. The database connectors
// (connect/dialect_connector.hpp) override every operation: their loads and expansion
// build the dialect's queries and ask their backend, their write is refused, and their
// source key names their endpoint.
//
// A connector is created with its lazy frame and shared, immutable, by every copy of
// that frame's plans (`std::shared_ptr<const Connector>`); implementations must be safe
// to use from several threads at once. Within the query engine only `cache_source_key`
// is ever called (by the subgraph-caching pass): the in-memory executor reads the lazy
// frame's graph directly. A data operation does nothing when called and never fails:
// it copies what it needs of its arguments and returns a `Deferred` whose `run` (once)
// does the work and returns the table or throws the GFError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/direction.hpp"
#include "core/error.hpp"
#include "core/query/expr.hpp"

namespace vormid {

class NodeFrame;
class EdgeFrame;
class GraphFrame;

// A result that does no work until it is run, exactly once. Destroying it unrun has
// no effect. `run` returns the value or throws the GFError of the operation; running
// a second time is an internal error.
template <class T>
class Deferred {
 public:
  explicit Deferred(std::function<T()> body) : body_(std::move(body)) {}
  Deferred(Deferred&&) noexcept = default;
  Deferred& operator=(Deferred&&) noexcept = default;
  Deferred(const Deferred&) = delete;
  Deferred& operator=(const Deferred&) = delete;

  T run() {
    if (!body_) internal_error("deferred connector result run twice");
    std::function<T()> body = std::move(body_);
    body_ = nullptr;
    return body();
  }

 private:
  std::function<T()> body_;
};

// Optional list arguments are borrowed for the call only: nullptr means absent.
class Connector {
 public:
  virtual ~Connector() = default;

  // The connector's debug text: `InMemoryConnector` for the in-memory source; a
  // database connector's structural debug text of its settings (password never shown)
  // and its backend.
  virtual std::string debug() const = 0;

  // A text naming the source's data: plans over sources with equal keys get equal
  // cache fingerprints. Nothing (the default) when the source cannot be fingerprinted;
  // every database connector gives one.
  virtual std::optional<std::string> cache_source_key() const;

  // Nodes carrying one of `labels` (absent: all; empty: none), restricted to `columns`
  // besides the reserved ones (absent: all) and to the rows satisfying `predicate`
  // (absent: all), fetched `batch_size` rows per request and joined in page order.
  // Default run: batch-size check, then unsupported.
  virtual Deferred<NodeFrame> load_nodes(const std::vector<std::string>* labels,
                                         const std::vector<std::string>* columns,
                                         const Expr* predicate, std::size_t batch_size) const;

  // Edges of one of `types`, restricted likewise. Default run: batch-size check, then
  // unsupported.
  virtual Deferred<EdgeFrame> load_edges(const std::vector<std::string>* types,
                                         const std::vector<std::string>* columns,
                                         const Expr* predicate, std::size_t batch_size) const;

  // The nodes within `hops` hops of `seed_ids` over edges of `edge_type` in
  // `direction`, end nodes matching `predicate`. Default run: hop check, then
  // unsupported (the seed list is not looked at).
  virtual Deferred<std::pair<NodeFrame, EdgeFrame>> expand(
      const std::vector<std::string>& seed_ids, const EdgeTypeSpec& edge_type,
      std::uint32_t hops, Direction direction, const Expr* predicate) const;

  // Would store `data` in the source; `data` is not read. Default run: unsupported.
  virtual Deferred<void> write(const GraphFrame& data) const;
};

// The source of a lazy frame made from an in-memory graph: every default, no key.
class InMemoryConnector final : public Connector {
 public:
  std::string debug() const override { return "InMemoryConnector"; }
};

// InvalidConfig "batch_size must be greater than zero" for 0.
void validate_batch_size(std::size_t batch_size);
// InvalidConfig "hops must be greater than zero" for 0.
void validate_hops(std::uint32_t hops);
// UnsupportedOperation "connector method <name> is not implemented".
GFError unsupported_operation(std::string_view name);

}  // namespace vormid
