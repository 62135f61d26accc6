// Element counts that come from arguments, checked before a vector is sized by them.
//
// A count beyond a vector's max_size() would make the standard library throw
// std::length_error, whose text ("vector::reserve") means nothing to a user; such a
// count fails instead as an allocation that does not fit, AllocationFailure (a
// std::bad_alloc), whose text names the argument and the count and which the Python
// boundary raises as MemoryError. Counts below it are left to the allocator.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/allocation_failure.hpp"

namespace vormid {

// Throws AllocationFailure "{subject} too large: {count} {items} cannot be held in
// memory" when no std::vector<T> can hold `count` elements; `subject` names the
// function and the argument the count comes from, `items` what is counted. The text
// is made only when the check fails.
template <class T>
void ensure_vector_room(std::size_t count, std::string_view subject, std::string_view items) {
  if (count > std::vector<T>().max_size()) [[unlikely]] throw_too_large(subject, count, items);
}

}  // namespace vormid
