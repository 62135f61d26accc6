// Element counts that come from arguments, checked before a vector is sized by them.
//
// A count beyond a vector's max_size() would make the standard library throw
// std::length_error, whose text ("vector::reserve") means nothing to a user; such a
// count fails instead as an allocation that does not fit, std::bad_alloc, which the
// Python boundary raises as MemoryError. Counts below it are left to the allocator.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace vormid {

// Throws std::bad_alloc when no std::vector<T> can hold `count` elements.
template <class T>
void ensure_vector_room(std::size_t count) {
  if (count > std::vector<T>().max_size()) throw std::bad_alloc();
}

}  // namespace vormid
