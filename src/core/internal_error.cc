/*
 * Defined out of line so that every caller raises InternalError with exactly the message it
 * passes.
 */
#include "core/internal_error.hpp"

#include <utility>

namespace vormid {

void internal_error(std::string message) { throw InternalError(std::move(message)); }

}  // namespace vormid
