/*
 * Turns a describe mode name into its enum and raises ValueError listing the accepted names when
 * the text is not one of them.
 */
#include <fmt/format.h>

#include "python/pyrt/ref.hpp"
#include "python/render/render.hpp"

namespace vormid::py::render {

display::DescribeMode describe_mode(std::string_view text) {
  if (auto mode = display::parse_describe_mode(text)) return *mode;
  pyrt::raise(PyExc_ValueError,
              fmt::format("unsupported describe mode: {}; expected one of: all, types, attrs, "
                          "structure",
                          text));
}

}  // namespace vormid::py::render
