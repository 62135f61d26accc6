// A broken internal invariant: the one error type of the ground floor.
//
// Nothing here depends on the rest of the system, so every layer may report a broken
// invariant, the text helpers (which error.cc itself uses) included. Never caught
// inside the system; the Python boundary raises it as SystemError. User-facing
// failures are GFError (error.hpp).
#pragma once

#include <stdexcept>
#include <string>

namespace vormid {

class InternalError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Throws InternalError carrying `message`.
[[noreturn]] void internal_error(std::string message);

}  // namespace vormid
