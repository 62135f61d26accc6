#include "connect/paging.hpp"

#include <limits>
#include <span>
#include <vector>

#include <fmt/format.h>

namespace vormid::connect {

void check_batch_size(std::size_t batch_size) {
  validate_batch_size(batch_size);
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (static_cast<std::uint64_t>(batch_size) > kMax) {
    throw GFError::invalid_config(fmt::format("batch_size must be at most {}", kMax));
  }
}

void check_expand(std::uint32_t hops, const std::vector<std::string>& seed_ids) {
  validate_hops(hops);
  if (seed_ids.empty()) {
    throw GFError::invalid_config("expand requires at least one seed node id");
  }
}

template <class Frame>
Frame load_pages(std::size_t batch_size, bool pages_by_offset,
                 const std::function<Frame(std::uint64_t, std::uint64_t)>& fetch) {
  check_batch_size(batch_size);
  const std::uint64_t limit = batch_size;
  std::vector<Frame> pages;
  // The offset stays below 2^63: every full page holds at least `limit` rows, all of
  // them kept in memory, so the sum cannot approach that bound.
  std::uint64_t offset = 0;
  while (true) {
    pages.push_back(fetch(offset, limit));
    // A page longer than asked for counts as full.
    if (!pages_by_offset || pages.back().num_rows() < limit) break;
    offset += limit;
  }
  if (pages.size() == 1) return std::move(pages.front());
  return Frame::concat(std::span<const Frame>(pages));
}

template NodeFrame load_pages<NodeFrame>(
    std::size_t, bool, const std::function<NodeFrame(std::uint64_t, std::uint64_t)>&);
template EdgeFrame load_pages<EdgeFrame>(
    std::size_t, bool, const std::function<EdgeFrame(std::uint64_t, std::uint64_t)>&);

}  // namespace vormid::connect
