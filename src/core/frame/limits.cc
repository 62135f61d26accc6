/*
 * Rejects counts above the 32-bit limit with InvalidConfig, so narrowing them to 32-bit numbering
 * stays exact.
 */
#include "core/frame/limits.hpp"

#include <fmt/format.h>

#include "core/error.hpp"

namespace vormid {

void ensure_u32_count(std::uint64_t count, std::string_view what) {
  if (count > kMaxFrameCount) {
    throw GFError::invalid_config(
        fmt::format("{} is {}, more than the supported {}", what, count, kMaxFrameCount));
  }
}

}  // namespace vormid
