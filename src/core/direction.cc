/*
 * Maps a Direction to its printed name, and a stored byte code back to a Direction.
 */
#include "core/direction.hpp"

namespace vormid {

std::string_view direction_name(Direction d) {
  switch (d) {
    case Direction::Out: return "Out";
    case Direction::In: return "In";
    case Direction::Both: return "Both";
    case Direction::None: return "None";
  }
  // Reached only by a Direction value outside the four named ones.
  return "None";
}

std::optional<Direction> direction_from_code(std::int8_t code) {
  if (code < 0 || code > 3) return std::nullopt;
  return static_cast<Direction>(code);
}

}  // namespace vormid
