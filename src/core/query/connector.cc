/*
 * Gives every Connector operation its default behaviour and supplies the shared argument checks.
 * Each data operation returns at once a Deferred whose run first checks its numeric argument and
 * then throws UnsupportedOperation, so a bad batch size or hop count is reported as InvalidConfig
 * before the operation is refused. The default source key is nothing.
 */
#include "core/query/connector.hpp"

#include <fmt/format.h>

#include "core/frame/edge_frame.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"

namespace vormid {

void validate_batch_size(std::size_t batch_size) {
  if (batch_size == 0) throw GFError::invalid_config("batch_size must be greater than zero");
}

void validate_hops(std::uint32_t hops) {
  if (hops == 0) throw GFError::invalid_config("hops must be greater than zero");
}

// Returns the error rather than throwing it, so callers write `throw unsupported_operation(...)`
// and the throw stays visible at the call site.
GFError unsupported_operation(std::string_view name) {
  return GFError::unsupported_operation(
      fmt::format("connector method {} is not implemented", name));
}

std::optional<std::string> Connector::cache_source_key() const { return std::nullopt; }

// The default deferred results keep only the number they test: they outlive neither
// the connector nor the caller's lists by reference.

namespace {

// The default run of a paged load: the batch-size check, then unsupported.
template <class Frame>
Deferred<Frame> unsupported_load(std::size_t batch_size, std::string_view name) {
  // Captures batch_size and name by value; name is a string literal at both callers, so the view
  // outlives the Deferred.
  return Deferred<Frame>([batch_size, name]() -> Frame {
    // Runs before the unsupported throw, so a zero batch size reports InvalidConfig instead of
    // UnsupportedOperation.
    validate_batch_size(batch_size);
    throw unsupported_operation(name);
  });
}

}  // namespace

Deferred<NodeFrame> Connector::load_nodes(const std::vector<std::string>*,
                                          const std::vector<std::string>*, const Expr*,
                                          std::size_t batch_size) const {
  return unsupported_load<NodeFrame>(batch_size, "load_nodes");
}

Deferred<EdgeFrame> Connector::load_edges(const std::vector<std::string>*,
                                          const std::vector<std::string>*, const Expr*,
                                          std::size_t batch_size) const {
  return unsupported_load<EdgeFrame>(batch_size, "load_edges");
}

Deferred<std::pair<NodeFrame, EdgeFrame>> Connector::expand(const std::vector<std::string>&,
                                                            const EdgeTypeSpec&,
                                                            std::uint32_t hops, Direction,
                                                            const Expr*) const {
  // Only `hops` is captured; the seed list, edge type and predicate are not looked at.
  return Deferred<std::pair<NodeFrame, EdgeFrame>>(
      [hops]() -> std::pair<NodeFrame, EdgeFrame> {
        validate_hops(hops);
        throw unsupported_operation("expand");
      });
}

Deferred<void> Connector::write(const GraphFrame&) const {
  // There is no argument check here, and the graph reference is not captured.
  return Deferred<void>([]() { throw unsupported_operation("write"); });
}

}  // namespace vormid
