#pragma once

namespace vormid {

// Registers Arrow's compute kernels once per process (they live in their own library
// and are not registered until asked). Safe to call from any thread, any number of times.
void ensure_arrow_compute();

}  // namespace vormid
