// Size limits of the frames: row numbers, local node numbers and CSR entries are
// unsigned 32-bit, so no table may hold more than 2^32 - 1 rows or endpoints.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace vormid {

inline constexpr std::uint64_t kMaxFrameCount = std::numeric_limits<std::uint32_t>::max();

// Throws GFError::InvalidConfig "{what} is {count}, more than the supported
// 4294967295" when `count` does not fit 32-bit numbering; `what` names the count
// ("node table row count"). Refusing here keeps every later narrowing exact.
void ensure_u32_count(std::uint64_t count, std::string_view what);

}  // namespace vormid
