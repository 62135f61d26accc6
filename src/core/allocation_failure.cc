/*
 * Builds the texts of AllocationFailure in the two forms the header gives; each function formats
 * its text once and throws, so none of them returns.
 */
#include "core/allocation_failure.hpp"

#include <fmt/format.h>

namespace vormid {

void throw_too_large(std::string_view subject, std::string_view size) {
  throw AllocationFailure(fmt::format("{} too large: {} cannot be held in memory", subject, size));
}

// Joins count and items with one space, so 3 and "draws" make the size "3 draws".
void throw_too_large(std::string_view subject, std::size_t count, std::string_view items) {
  throw_too_large(subject, fmt::format("{} {}", count, items));
}

void throw_out_of_memory(std::string_view what) {
  throw AllocationFailure(fmt::format("{} allocation failed: out of memory", what));
}

void throw_out_of_memory(std::string_view what, std::size_t bytes) {
  throw AllocationFailure(
      fmt::format("{} allocation failed: out of memory for {} bytes", what, bytes));
}

}  // namespace vormid
