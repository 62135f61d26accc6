// Arrow Status / Result -> GFError::IoError, in one place.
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

}  // namespace vormid
