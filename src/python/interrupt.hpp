// Ctrl-C during long calls: the checker the core consults between pieces of work
// (core/util/interrupt.hpp).
#pragma once

namespace vormid::py {

// Installs the checker: the interpreter's pending signal handlers are run (on the main
// thread; on any other the check does nothing), and a handler that raised stops the
// call with its exception left pending. The core consults it only on the thread that
// called in, which holds the interpreter lock for the whole call. The module calls this
// at import.
void register_interrupt_checker() noexcept;

}  // namespace vormid::py
