/*
 * Lays out a graph glimpse: a heading with the sampled row count, then one append_glimpse_line per
 * column in summary order.
 */
#include <fmt/format.h>

#include "python/render/render.hpp"

namespace vormid::py::render {

std::string render_graph_glimpse(const display::GlimpseSummary& glimpse) {
  std::string out = fmt::format("Glimpse (rows sampled: {})\n", glimpse.rows_sampled);
  for (const display::GlimpseColumn& c : glimpse.columns) {
    append_glimpse_line(out, c.name, c.dtype, c.values);
  }
  return out;
}

}  // namespace vormid::py::render
