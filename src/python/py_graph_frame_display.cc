/*
 * Gives GraphFrame its text views for Python. Each method converts its arguments, runs a display
 * or statistics function on the shared graph and renders the result to a string. head, tail and
 * glimpse build their options through options_of and differ only in slice mode and renderer, while
 * info, schema and describe take no row options. repr sets its own fixed options and turns a
 * display error into text instead of raising it.
 */
#include "python/py_graph_frame_display.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/display/profile.hpp"
#include "core/display/projection.hpp"
#include "core/error.hpp"
#include "core/frame/graph_frame.hpp"
#include "python/py_graph_frame.hpp"
#include "python/render/render.hpp"

namespace vormid::py {
namespace {

using display::DisplayOptions;
using display::SliceMode;

// Packs the Python keyword arguments into one DisplayOptions; an absent attrs list becomes an
// empty vector, and sort_by and width pass through unchanged as optionals.
DisplayOptions options_of(SliceMode mode, std::uint64_t n, std::optional<std::string> sort_by,
                          bool expand_attrs, std::optional<std::vector<std::string>> attrs,
                          std::optional<std::size_t> width) {
  DisplayOptions o;
  o.width = width;
  o.attrs = attrs ? std::move(*attrs) : std::vector<std::string>{};
  o.sort_by = std::move(sort_by);
  o.n = std::max<std::uint64_t>(n, 1);  // n = 0 shows one row
  o.expand_attrs = expand_attrs;
  o.mode = mode;
  return o;
}

std::string head(const PyGraphFrame& self, std::uint64_t n, std::optional<std::string> sort_by,
                 bool expand_attrs, std::optional<std::vector<std::string>> attrs,
                 std::optional<std::size_t> width) {
  // head and tail are identical except for the slice mode, so a change to one usually belongs in
  // both.
  return render::render_python_display_slice(display::display_slice(
      *self.graph, options_of(SliceMode::Head, n, std::move(sort_by), expand_attrs,
                              std::move(attrs), width)));
}

std::string tail(const PyGraphFrame& self, std::uint64_t n, std::optional<std::string> sort_by,
                 bool expand_attrs, std::optional<std::vector<std::string>> attrs,
                 std::optional<std::size_t> width) {
  return render::render_python_display_slice(display::display_slice(
      *self.graph, options_of(SliceMode::Tail, n, std::move(sort_by), expand_attrs,
                              std::move(attrs), width)));
}

std::string info(const PyGraphFrame& self) {
  return render::render_graph_info(display::graph_info(*self.graph));
}

std::string schema(const PyGraphFrame& self) {
  return render::render_graph_schema(display::schema_summary(*self.graph));
}

// glimpse reuses the Head slice options but renders through the glimpse renderer; its Python
// defaults differ (n=3, expand_attrs=True), and the same floor on n applies.
std::string glimpse(const PyGraphFrame& self, std::uint64_t n, std::optional<std::string> sort_by,
                    bool expand_attrs, std::optional<std::vector<std::string>> attrs,
                    std::optional<std::size_t> width) {
  return render::render_graph_glimpse(display::display_glimpse(
      *self.graph, options_of(SliceMode::Head, n, std::move(sort_by), expand_attrs,
                              std::move(attrs), width)));
}

// The mode is checked before any statistic is computed.
std::string describe(const PyGraphFrame& self, std::string mode) {
  return render::describe_graph(*self.graph, render::describe_mode(mode));
}

std::string repr(const PyGraphFrame& self) {
  // The options are fixed here rather than taken from the caller, so sort_by, attrs and
  // expand_attrs keep their DisplayOptions defaults.
  DisplayOptions o;
  o.width = display::kDefaultWidth;
  o.n = 10;
  o.mode = SliceMode::HeadTail;
  try {
    // Only GFError is caught; any other exception leaves repr unchanged and reaches Python as
    // usual.
    return render::render_python_display_slice(display::display_slice(*self.graph, o));
  } catch (const GFError& e) {
    // Only a failure of the display itself goes into the text: memory running out (or a
    // broken invariant) is raised as from any other call.
    return fmt::format("GraphFrame(<display error: {}>)", e.text());
  }
}

}  // namespace

std::vector<pyrt::Callable> graph_frame_display_methods() {
  // The signature strings set the Python parameter names, keyword-only markers and defaults that
  // the binding uses to convert arguments.
  return {
      pyrt::method<&head>(
          "head($self, n=5, *, sort_by=None, expand_attrs=False, attrs=None, width=None)"),
      pyrt::method<&tail>(
          "tail($self, n=5, *, sort_by=None, expand_attrs=False, attrs=None, width=None)"),
      pyrt::method<&info>("info($self)"),
      pyrt::method<&schema>("schema($self)"),
      pyrt::method<&glimpse>(
          "glimpse($self, n=3, *, sort_by=None, expand_attrs=True, attrs=None, width=None)"),
      pyrt::method<&describe>("describe($self, mode=\"all\")"),
  };
}

// Installs repr as the type's tp_repr slot, so Python's repr() and the interactive echo both call
// it.
PyType_Slot graph_frame_repr_slot() { return pyrt::unary<Py_tp_repr, &repr>(); }

}  // namespace vormid::py
