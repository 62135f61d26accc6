/*
 * Lets the core's interrupt check run the interpreter's pending signal handlers; true means a
 * handler raised.
 */
#include "python/interrupt.hpp"

#include "core/util/interrupt.hpp"
#include "python/pyrt/python.hpp"

namespace vormid::py {
namespace {

bool signal_handler_raised() noexcept { return PyErr_CheckSignals() != 0; }

}  // namespace

void register_interrupt_checker() noexcept { set_interrupt_checker(&signal_handler_raised); }

}  // namespace vormid::py
