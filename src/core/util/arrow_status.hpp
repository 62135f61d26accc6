// Arrow Status / Result -> GFError::IoError (AllocationFailure for an allocator that
// ran dry), in one place.
#pragma once

#include <utility>

#include <arrow/result.h>
#include <arrow/status.h>

#include "core/error.hpp"

namespace vormid {

inline void check_arrow(const arrow::Status& st) {
  if (!st.ok()) throw_arrow_status(st);
}

template <class T>
T unwrap_arrow(arrow::Result<T> r) {
  if (!r.ok()) throw_arrow_status(r.status());
  return std::move(r).ValueUnsafe();
}

// For code that turns a failed status into an error of its own, or recovers from it:
// an out-of-memory status is thrown as check_arrow throws it, never reworded or
// dropped; any other status is left to the caller.
inline void throw_if_out_of_memory(const arrow::Status& st) {
  if (st.IsOutOfMemory()) throw_arrow_status(st);
}

}  // namespace vormid
