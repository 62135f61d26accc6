#include <arrow/api.h>
#include <fmt/format.h>

#include "core/display/cell_text.hpp"
#include "core/display/frame_order.hpp"
#include "core/text/arrow_type_name.hpp"
#include "python/render/render.hpp"

namespace vormid::py::render {

// Renders a glimpse: one line per column, with its name, its Arrow type and the values of a sample
// of rows. The sample is the head of the frame, taken after the optional sort.
std::string render_frame_glimpse(std::string_view kind, const arrow::RecordBatch& batch,
                                 std::uint64_t n, const std::optional<std::string>& sort_by,
                                 bool descending, std::optional<std::size_t> width) {
  const display::FrameRows sample =
      display::frame_rows(batch, display::SliceMode::Head, n, sort_by, descending);
  std::string out = fmt::format("{} glimpse (rows sampled: {})\n", kind, sample.top.size());
  // With a width, each value is cut to a third of it but never below 8 characters: width 120 gives
  // 40, and width 12 gives 8. With no width, values are left whole.
  const std::optional<std::size_t> cut =
      width ? std::optional(std::max<std::size_t>(*width / 3, 8)) : std::nullopt;
  const arrow::Schema& schema = *batch.schema();
  std::vector<std::string> values;
  for (int c = 0; c < batch.num_columns(); ++c) {
    // The vector is reused for each column to keep its allocation.
    values.clear();
    for (std::uint32_t r : sample.top) {
      // The sample holds row indices into the batch, and the dash form marks cells that have no
      // value.
      std::string v = display::cell_text_or_dash(*batch.column(c), r);
      values.push_back(cut ? truncate_display(v, *cut) : std::move(v));
    }
    append_glimpse_line(out, schema.field(c)->name(), text::arrow_type_name(*schema.field(c)->type()),
                        values);
  }
  return out;
}

}  // namespace vormid::py::render
