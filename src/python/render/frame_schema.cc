/*
 * Lists each field of an Arrow schema on one padded line under a "{kind} schema" heading. Each
 * line holds the field's name, its type name, whether it is nullable or required, and whether it
 * is reserved.
 */
#include <algorithm>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/text/arrow_type_name.hpp"
#include "core/text/utf8.hpp"
#include "python/render/render.hpp"

namespace vormid::py::render {

std::string render_frame_schema(std::string_view kind, const arrow::Schema& schema,
                                std::span<const std::string_view> reserved) {
  std::string out = fmt::format("{} schema\n", kind);
  for (const auto& f : schema.fields()) {
    // A field is reserved only when its name matches an entry of `reserved` exactly, so an empty
    // span marks every field as user.
    const bool is_reserved = std::find(reserved.begin(), reserved.end(), f->name()) != reserved.end();
    out += "  ";
    // Padding never cuts, so a name longer than 14 characters pushes the rest of its line right.
    text::append_padded(out, f->name(), 14);
    out += ' ';
    text::append_padded(out, text::arrow_type_name(*f->type()), 24);
    out += ' ';
    text::append_padded(out, f->nullable() ? "nullable" : "required", 8);
    out += ' ';
    out += is_reserved ? "reserved" : "user";
    out += '\n';
  }
  return out;
}

}  // namespace vormid::py::render
