#include <limits>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/allocation_failure.hpp"
#include "core/display/cell_text.hpp"
#include "core/display/frame_order.hpp"
#include "core/internal_error.hpp"
#include "core/text/utf8.hpp"
#include "python/render/render.hpp"

namespace vormid::py::render {
namespace {

constexpr std::size_t kMinColumnWidth = 4;

// Byte counts of the text, checked: a text whose size cannot even be counted cannot be
// built, and saying so before the buffer is asked for keeps a huge `width` from
// reaching the allocator as a wrapped-around or absurd size. Both failures are
// AllocationFailure "{subject} too large: ... bytes of text cannot be held in memory".
class TextSize {
 public:
  // `subject` names the call and the argument that sized the text ("head width").
  explicit TextSize(std::string_view subject) : subject_(subject) {}

  void add(std::size_t bytes) {
    if (__builtin_add_overflow(total_, bytes, &total_)) {
      throw_too_large(subject_, fmt::format("more than {} bytes of text",
                                            std::numeric_limits<std::size_t>::max()));
    }
  }
  // Throws when no string can hold the text.
  std::size_t total() const {
    if (total_ > std::string().max_size()) throw_too_large(subject_, total_, "bytes of text");
    return total_;
  }

 private:
  std::string_view subject_;
  std::size_t total_ = 0;
};

// The call a preview serves, as its messages name it; only head and tail take a width.
std::string_view width_subject(display::SliceMode mode) {
  switch (mode) {
    case display::SliceMode::Head: return "head width";
    case display::SliceMode::Tail: return "tail width";
    case display::SliceMode::HeadTail: return "repr width";
  }
  internal_error("unknown slice mode");
}

// A cell shortened to its column and the blanks that pad it.
struct Cell {
  std::string text;
  std::size_t pad = 0;
};

Cell fit(std::string_view text, std::size_t width) {
  Cell c{truncate_display(text, width), 0};
  const std::size_t chars = text::char_count(c.text);
  c.pad = width > chars ? width - chars : 0;
  return c;
}

void append_line(std::string& out, const std::vector<Cell>& cells) {
  for (const Cell& c : cells) {
    out += c.text;
    out.append(c.pad, ' ');
    out += ' ';
  }
  out += '\n';
}

void count_line(TextSize& size, const std::vector<Cell>& cells) {
  for (const Cell& c : cells) {
    size.add(c.text.size());
    size.add(c.pad);
    size.add(1);
  }
  size.add(1);
}

}  // namespace

std::string truncate_display(std::string_view text, std::size_t width) {
  return text::ellipsis_right(text, width);
}

std::string render_frame_preview(std::string_view first_line, const arrow::RecordBatch& batch,
                                  display::SliceMode mode, std::uint64_t n,
                                  const std::optional<std::string>& sort_by, bool descending,
                                  std::optional<std::size_t> width) {
  const display::FrameRows rows = display::frame_rows(batch, mode, n, sort_by, descending);
  const auto k = static_cast<std::size_t>(batch.num_columns());
  const auto& fields = batch.schema()->fields();

  // The cell texts of the shown rows, top then bottom.
  std::vector<std::vector<std::string>> texts;
  texts.reserve(rows.top.size() + rows.bottom.size());
  for (const auto* part : {&rows.top, &rows.bottom}) {
    for (std::uint32_t r : *part) {
      std::vector<std::string>& line = texts.emplace_back();
      line.reserve(k);
      for (std::size_t c = 0; c < k; ++c) {
        line.push_back(display::cell_text_or_dash(*batch.column(static_cast<int>(c)), r));
      }
    }
  }

  std::vector<std::size_t> widths(k);
  if (width) {
    const std::size_t room = *width > k ? *width - k : 0;
    widths.assign(k, std::max(room / std::max<std::size_t>(k, 1), kMinColumnWidth));
  } else {
    for (std::size_t c = 0; c < k; ++c) {
      widths[c] = text::char_count(fields[c]->name());
      for (const auto& line : texts) widths[c] = std::max(widths[c], text::char_count(line[c]));
    }
  }

  std::vector<Cell> header;
  for (std::size_t c = 0; c < k; ++c) header.push_back(fit(fields[c]->name(), widths[c]));
  std::vector<std::vector<Cell>> lines;
  lines.reserve(texts.size());
  for (const auto& line : texts) {
    std::vector<Cell>& cells = lines.emplace_back();
    for (std::size_t c = 0; c < k; ++c) cells.push_back(fit(line[c], widths[c]));
  }
  const std::string omitted =
      rows.omitted > 0 ? fmt::format("... {} rows omitted ...\n", rows.omitted) : std::string();

  TextSize size(width_subject(mode));
  size.add(first_line.size());
  size.add(1);
  count_line(size, header);
  for (std::size_t w : widths) {
    size.add(w);
    size.add(1);
  }
  size.add(1);
  for (const auto& line : lines) count_line(size, line);
  size.add(omitted.size());

  std::string out;
  out.reserve(size.total());
  out += first_line;
  out += '\n';
  append_line(out, header);
  for (std::size_t w : widths) {
    out.append(w, '-');
    out += ' ';
  }
  out += '\n';
  for (std::size_t i = 0; i < rows.top.size(); ++i) append_line(out, lines[i]);
  out += omitted;
  for (std::size_t i = rows.top.size(); i < lines.size(); ++i) append_line(out, lines[i]);
  return out;
}

}  // namespace vormid::py::render
