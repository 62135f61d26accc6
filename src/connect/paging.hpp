// The request loops every connector shares: paged loads, one-request expansions and
// the refused write.
//
// A paged load asks the backend for `batch_size` rows at offsets 0, b, 2b, ... until a
// page comes back with fewer rows than asked for, then joins the pages in order. Each
// page gets a freshly built query (parameter numbering starts again at p0). A load
// whose query cannot carry an offset is sent once: repeating it would fetch the same
// rows again and again.
//
// Everything happens when the returned Deferred is run: the argument checks, then per
// page the query build and the backend's own deferred page, which is run at once. The
// first error ends the load and is what `run` throws; pages fetched so far are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "connect/backend.hpp"
#include "connect/query.hpp"

namespace vormid::connect {

// InvalidConfig "batch_size must be greater than zero" for 0; InvalidConfig "batch_size
// must be at most 9223372036854775807" above the signed 64-bit range, where the limit
// and offset parameters (signed 64-bit values) could no longer hold it.
void check_batch_size(std::size_t batch_size);

// The hop check, then InvalidConfig "expand requires at least one seed node id".
void check_expand(std::uint32_t hops, const std::vector<std::string>& seed_ids);

// The loop itself: `fetch(offset, limit)` returns one page (throwing its error).
// `pages_by_offset` false: one page is the whole answer. Instantiated for NodeFrame
// and EdgeFrame.
template <class Frame>
Frame load_pages(std::size_t batch_size, bool pages_by_offset,
                 const std::function<Frame(std::uint64_t offset, std::uint64_t limit)>& fetch);

// The page query of a load for (offset, limit).
template <class Dialect>
using PageQuery = std::function<QueryRecord<Dialect>(std::uint64_t offset, std::uint64_t limit)>;

// A paged load through `backend`'s `fetch` operation (load_nodes or load_edges).
template <class Frame, class Dialect>
Deferred<Frame> paged_load(std::shared_ptr<const Backend<Dialect>> backend,
                           Deferred<Frame> (Backend<Dialect>::*fetch)(QueryRecord<Dialect>) const,
                           std::size_t batch_size, bool pages_by_offset,
                           PageQuery<Dialect> page_query) {
  return Deferred<Frame>([backend = std::move(backend), fetch, batch_size, pages_by_offset,
                          page_query = std::move(page_query)]() -> Frame {
    return load_pages<Frame>(batch_size, pages_by_offset,
                             [&](std::uint64_t offset, std::uint64_t limit) {
                               return ((*backend).*fetch)(page_query(offset, limit)).run();
                             });
  });
}

// An expansion: the checks, one query built by `build`, the backend's answer unchanged.
template <class Dialect>
Deferred<std::pair<NodeFrame, EdgeFrame>> expand_once(
    std::shared_ptr<const Backend<Dialect>> backend, ExpandRequest request,
    std::function<QueryRecord<Dialect>(const ExpandRequest&)> build) {
  return Deferred<std::pair<NodeFrame, EdgeFrame>>(
      [backend = std::move(backend), request = std::move(request), build = std::move(build)] {
        check_expand(request.hops, request.seed_ids);
        return backend->expand(build(request)).run();
      });
}

// The write of every connector: runs to UnsupportedOperation "<connector> write() is
// not implemented yet".
template <class Dialect>
Deferred<void> refused_write() {
  return Deferred<void>([] {
    throw GFError::unsupported_operation(
        std::string(Dialect::kConnector) + " write() is not implemented yet");
  });
}

}  // namespace vormid::connect
