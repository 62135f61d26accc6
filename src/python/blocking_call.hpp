// The interpreter lock during a system call that waits on a peer: the hooks the core
// runs around such a call (core/util/blocking_call.hpp).
#pragma once

namespace vormid::py {

// Installs the hooks: the thread that called in lets the interpreter lock go for the
// one system call and takes it back before anything else happens, so the program's
// other threads can feed or drain the FIFO or device meanwhile. The module calls this
// at import.
void register_blocking_hooks() noexcept;

}  // namespace vormid::py
