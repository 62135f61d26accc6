/*
 * Registers Arrow compute kernels through call_once; a failure throws and leaves the next call to
 * retry.
 */
#include "core/util/arrow_init.hpp"

#include <mutex>

#include <arrow/compute/initialize.h>

#include "core/util/arrow_status.hpp"

namespace vormid {

void ensure_arrow_compute() {
  static std::once_flag once;
  std::call_once(once, [] { check_arrow(arrow::compute::Initialize()); });
}

}  // namespace vormid
