// Counting distinct keys, the costly part of the attribute statistics.
//
// Large inputs are split by the top bits of each key's hash into partitions that are
// counted in parallel, each in a hash set small enough to stay near the cache; a key
// lands in exactly one partition, so the partition counts add up. Thread-safe; the
// result does not depend on the number of workers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vormid::display {

std::size_t count_distinct(std::span<const std::uint64_t> keys);
// Views must stay valid during the call.
std::size_t count_distinct(std::span<const std::string_view> keys);

}  // namespace vormid::display
