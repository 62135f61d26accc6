/*
 * Renders a GraphFrame as .gf text: one line per node row, then one arrow line per edge row, each
 * followed by the row's non-null user properties. prepare_column classifies every non-reserved
 * column once and stores any reason it cannot be written in Column::error. append_props raises
 * that error only when a row has a value in that column. render_blocks cuts the rows into blocks
 * that run_each renders, each into its own string, and appends them to the pieces in row order.
 * serialise_graph joins the pieces; write_gf streams them to an OutputFile and commits it.
 */
#include "io/gf/writer.hpp"

#include <charconv>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/text/arrow_type_name.hpp"
#include "core/text/debug.hpp"
#include "core/util/run_each.hpp"
#include "io/file_io.hpp"
#include "io/gf/dates.hpp"
#include "io/json_escape.hpp"

namespace vormid::io::gf {
namespace {

// Rows rendered per block of work.
constexpr std::int64_t kBlockRows = 1 << 15;

// ASCII only: "a_1" passes, while "_x", "1a" and the empty text fail.
bool is_identifier(std::string_view s) {
  if (s.empty()) return false;
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(s[0])) return false;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

GFError not_an_identifier(std::string_view what, std::string_view name) {
  return GFError::unsupported_operation(fmt::format(
      "cannot write {} {} to .gf: it is not an identifier (an ASCII letter, then ASCII "
      "letters, digits or underscores)",
      what, text::quote(name)));
}

// ---- value text ----

// A string in the grammar's own escapes, which have no short form for backspace and
// form feed.
void append_text(std::string& out, std::string_view s) {
  out.push_back('"');
  append_json_escaped(out, s, BackspaceFormFeed::Unicode);
  out.push_back('"');
}

template <class T>
void append_int(std::string& out, T v) {
  // 24 bytes hold any 64-bit integer in decimal; the longest, "-9223372036854775808", has 20
  // characters.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Integral values in fixed notation with one digit after the point ("3.0",
// "1000000000000000000000.0"); others as the shortest positional decimal that reads
// back as the same double. The caller has refused non-finite values.
void append_float(std::string& out, double x) {
  // Fixed notation can need over 300 digits, near 309 for the largest doubles and about 326 for
  // the smallest subnormal, so 400 bytes fit any finite value.
  char buf[400];
  // Integral values take precision 1, so 3 gives "3.0". Other values use the shortest fixed form
  // that round-trips, so 0.1 gives "0.1".
  const auto r = x == std::trunc(x)
                     ? std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 1)
                     : std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

// ---- columns ----

enum class Kind : std::uint8_t {
  // Only the first eight kinds come from scalar_kind; Date32, Timestamp and List are set by
  // prepare_column alone.
  Bool, Int8, Int16, Int32, Int64, Float32, Float64, Utf8, Date32, Timestamp, List
};

// Only these types may be list items, so a list of dates or timestamps is refused as unsupported.
std::optional<Kind> scalar_kind(const arrow::DataType& type) {
  switch (type.id()) {
    case arrow::Type::BOOL: return Kind::Bool;
    case arrow::Type::INT8: return Kind::Int8;
    case arrow::Type::INT16: return Kind::Int16;
    case arrow::Type::INT32: return Kind::Int32;
    case arrow::Type::INT64: return Kind::Int64;
    case arrow::Type::FLOAT: return Kind::Float32;
    case arrow::Type::DOUBLE: return Kind::Float64;
    case arrow::Type::STRING: return Kind::Utf8;
    default: return std::nullopt;
  }
}

// One user column, ready to render.
struct Column {
  std::string_view name;
  const arrow::Array* array = nullptr;
  Kind kind = Kind::Bool;
  Kind item_kind = Kind::Bool;      // for List
  const arrow::Array* items = nullptr;
  // A Timestamp value is divided by this to reach whole seconds, e.g. 1000 for milliseconds.
  std::int64_t ticks_per_second = 1;  // for Timestamp
  std::optional<GFError> error;       // raised at the column's first non-null value
};

// True when some non-null list holds a non-null item. Null lists are skipped.
bool list_has_item(const arrow::ListArray& list) {
  const arrow::Array& items = *list.values();
  for (std::int64_t r = 0; r < list.length(); ++r) {
    if (list.IsNull(r)) continue;
    for (std::int64_t k = list.value_offset(r); k < list.value_offset(r + 1); ++k) {
      if (items.IsValid(k)) return true;
    }
  }
  return false;
}

Column prepare_column(const arrow::Field& field, const arrow::Array& array,
                      const std::vector<std::shared_ptr<arrow::Field>>& all_fields) {
  Column c;
  c.name = field.name();
  c.array = &array;
  const arrow::DataType& type = *array.type();
  // The error is built only for a refused column, so the type name is formatted only then.
  const auto unsupported = [&] {
    return GFError::type_mismatch(fmt::format("unsupported column type for .gf serialisation: {}",
                                              text::arrow_type_name(type)));
  };
  if (auto kind = scalar_kind(type)) {
    c.kind = *kind;
  } else if (type.id() == arrow::Type::DATE32) {
    c.kind = Kind::Date32;
  } else if (type.id() == arrow::Type::TIMESTAMP &&
             static_cast<const arrow::TimestampType&>(type).timezone().empty()) {
    c.kind = Kind::Timestamp;
    switch (static_cast<const arrow::TimestampType&>(type).unit()) {
      case arrow::TimeUnit::SECOND: c.ticks_per_second = 1; break;
      case arrow::TimeUnit::MILLI: c.ticks_per_second = 1'000; break;
      case arrow::TimeUnit::MICRO: c.ticks_per_second = 1'000'000; break;
      case arrow::TimeUnit::NANO: c.ticks_per_second = 1'000'000'000; break;
    }
  } else if (type.id() == arrow::Type::LIST) {
    const auto& list = static_cast<const arrow::ListArray&>(array);
    const std::optional<Kind> item = scalar_kind(*list.value_type());
    if (!item) {
      c.error = unsupported();
      return c;
    }
    c.kind = Kind::List;
    c.item_kind = *item;
    c.items = list.values().get();
  } else {
    c.error = unsupported();
    return c;
  }
  // The checks run in order (type, name, duplicate name, list items); the first failure is stored
  // and the later checks are skipped.
  if (!is_identifier(c.name)) {
    c.error = not_an_identifier("property name", c.name);
    return c;
  }
  std::size_t same_name = 0;
  // The count includes this column itself, so a value above 1 means another column shares its
  // name.
  for (const auto& f : all_fields) same_name += f->name() == field.name();
  if (same_name > 1) {
    c.error = GFError::unsupported_operation(fmt::format(
        "cannot write property {} to .gf: the table has more than one column of that name",
        c.name));
    return c;
  }
  // A column that is null in every row is never written, so it is exempt. Otherwise a column whose
  // rows are only [] and [null] is refused.
  if (c.kind == Kind::List && array.null_count() < array.length() &&
      !list_has_item(static_cast<const arrow::ListArray&>(array))) {
    c.error = GFError::unsupported_operation(fmt::format(
        "cannot write column {} to .gf: none of its lists holds a non-null item, so its item "
        "type would not read back",
        c.name));
  }
  return c;
}

GFError non_finite(const Column& c, double x) {
  return GFError::unsupported_operation(fmt::format(
      "cannot write {} in column {} to .gf: the format has no literal for infinities or "
      "not-a-number",
      std::isnan(x) ? "NaN" : (x < 0 ? "-inf" : "inf"), c.name));
}

GFError date_out_of_range(const Column& c, std::int64_t year) {
  return GFError::unsupported_operation(fmt::format(
      "cannot write the date of column {} to .gf: year {} is outside 0000 to 9999", c.name, year));
}

// Appends one non-null scalar of `kind` at index i of `array`; the failure, if any.
std::optional<GFError> append_scalar(std::string& out, const Column& c, Kind kind,
                                     const arrow::Array& array, std::int64_t i) {
  switch (kind) {
    case Kind::Bool:
      out += static_cast<const arrow::BooleanArray&>(array).Value(i) ? "true" : "false";
      break;
    case Kind::Int8: append_int(out, static_cast<int>(static_cast<const arrow::Int8Array&>(array).Value(i))); break;
    case Kind::Int16: append_int(out, static_cast<const arrow::Int16Array&>(array).Value(i)); break;
    case Kind::Int32: append_int(out, static_cast<const arrow::Int32Array&>(array).Value(i)); break;
    case Kind::Int64: append_int(out, static_cast<const arrow::Int64Array&>(array).Value(i)); break;
    case Kind::Float32:
    case Kind::Float64: {
      // A Float32 is widened to double first, so it prints the shortest digits of the double: 0.1f
      // gives "0.10000000149011612".
      const double x = kind == Kind::Float32
                           ? static_cast<double>(static_cast<const arrow::FloatArray&>(array).Value(i))
                           : static_cast<const arrow::DoubleArray&>(array).Value(i);
      if (!std::isfinite(x)) return non_finite(c, x);
      append_float(out, x);
      break;
    }
    case Kind::Utf8: append_text(out, static_cast<const arrow::StringArray&>(array).GetView(i)); break;
    case Kind::Date32: {
      const CivilDate d = civil_from_days(static_cast<const arrow::Date32Array&>(array).Value(i));
      // Only years 0 to 9999 are accepted here.
      if (d.year < 0 || d.year > 9999) return date_out_of_range(c, d.year);
      append_date(out, d);
      break;
    }
    case Kind::Timestamp: {
      const std::int64_t v = static_cast<const arrow::TimestampArray&>(array).Value(i);
      const std::int64_t per = c.ticks_per_second;
      // C++ division truncates toward zero, so a negative remainder is moved up one period. With
      // milliseconds, -1 gives seconds 0 and rest -1, which become -1 and 999, and the value is
      // then refused as a fraction.
      std::int64_t seconds = v / per;
      std::int64_t rest = v % per;
      if (rest < 0) {
        rest += per;
        --seconds;
      }
      // A sub-second part is refused, never rounded.
      if (rest != 0) {
        return GFError::unsupported_operation(fmt::format(
            "cannot write the timestamp of column {} to .gf: it has a fraction of a second, "
            "which the format cannot hold",
            c.name));
      }
      // The same floor split gives days since the epoch and seconds in the day: -1 second gives
      // day -1 and 86399, that is 23:59:59 on the day before the epoch.
      std::int64_t days = seconds / 86400;
      std::int64_t in_day = seconds % 86400;
      if (in_day < 0) {
        in_day += 86400;
        --days;
      }
      const CivilDate d = civil_from_days(days);
      if (d.year < 0 || d.year > 9999) return date_out_of_range(c, d.year);
      append_date(out, d);
      const int h = static_cast<int>(in_day / 3600), m = static_cast<int>(in_day / 60 % 60),
                s = static_cast<int>(in_day % 60);
      // in_day is within 0 to 86399, so each field fits two digits and the result is always
      // "THH:MM:SS".
      const char time[9] = {'T',
                            static_cast<char>('0' + h / 10), static_cast<char>('0' + h % 10), ':',
                            static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10), ':',
                            static_cast<char>('0' + s / 10), static_cast<char>('0' + s % 10)};
      out.append(time, sizeof time);
      break;
    }
    // A List is rendered item by item in append_props, and item kinds are never List.
    case Kind::List:
      break;
  }
  return std::nullopt;
}

// The row's non-null properties: " { a: 1, b: 2 }" (nothing when there are none).
std::optional<GFError> append_props(std::string& out, std::span<const Column> columns,
                                    std::int64_t row) {
  bool any = false;
  for (const Column& c : columns) {
    // The null test comes before the error test, so a refused column fails only rows that have a
    // value in it.
    if (c.array->IsNull(row)) continue;
    if (c.error) return c.error;
    // The first property opens the braces; each later one is preceded by a comma.
    out += any ? ", " : " { ";
    any = true;
    out += c.name;
    out += ": ";
    if (c.kind != Kind::List) {
      if (auto e = append_scalar(out, c, c.kind, *c.array, row)) return e;
      continue;
    }
    const auto& list = static_cast<const arrow::ListArray&>(*c.array);
    out.push_back('[');
    // This row's items lie between its offset and the next. An empty list prints "[]", a null item
    // prints null, and an item that fails reports under the column's name.
    for (std::int64_t k = list.value_offset(row); k < list.value_offset(row + 1); ++k) {
      if (k > list.value_offset(row)) out += ", ";
      if (c.items->IsNull(k)) {
        out += "null";
      } else if (auto e = append_scalar(out, c, c.item_kind, *c.items, k)) {
        return e;
      }
    }
    out.push_back(']');
  }
  if (any) out += " }";
  return std::nullopt;
}

// ---- tables ----

// The first column of that name, or null.
const arrow::Array* column_named(const arrow::RecordBatch& batch, std::string_view name) {
  const auto& fields = batch.schema()->fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i]->name() == name) return batch.column(static_cast<int>(i)).get();
  }
  return nullptr;
}

const arrow::StringArray& utf8_column(const arrow::RecordBatch& batch, std::string_view name) {
  const arrow::Array* a = column_named(batch, name);
  // An absent column and one that is not Utf8 are both reported as not found.
  if (a == nullptr || a->type_id() != arrow::Type::STRING) {
    throw GFError::column_not_found(std::string(name));
  }
  return static_cast<const arrow::StringArray&>(*a);
}

// Renders rows [0, rows) in blocks on the pool; throws the first failure in row order.
template <class RenderRow>
void render_blocks(std::int64_t rows, std::vector<std::string>& pieces, RenderRow&& render_row) {
  // Ceiling division: 70000 rows at 32768 per block give 3 blocks, and 0 rows give none.
  const std::int64_t count = (rows + kBlockRows - 1) / kBlockRows;
  std::vector<std::string> blocks(static_cast<std::size_t>(count));
  run_each(blocks.size(), [&](std::size_t b) {
    const std::int64_t first = static_cast<std::int64_t>(b) * kBlockRows;
    // The last block stops at rows: its third block here covers rows 65536 to 69999.
    const std::int64_t last = std::min(rows, first + kBlockRows);
    // Rendered into a string of the task's own: the blocks' strings share cache lines.
    std::string text;
    for (std::int64_t r = first; r < last; ++r) {
      // A failing row throws, so this block's text is never stored.
      if (std::optional<GFError> error = render_row(text, r)) throw *std::move(error);
    }
    blocks[b] = std::move(text);
  });
  // Blocks are appended by index, so the text keeps row order whichever task finished first.
  for (std::string& block : blocks) pieces.push_back(std::move(block));
}

void render_nodes(const NodeFrame& nodes, std::vector<std::string>& pieces) {
  const arrow::RecordBatch& batch = *nodes.batch();
  const arrow::StringArray& ids = utf8_column(batch, "_id");
  const arrow::Array* labels_any = column_named(batch, "_label");
  // `_label` must be a List whose items are Utf8; anything else is reported as not found.
  if (labels_any == nullptr || labels_any->type_id() != arrow::Type::LIST ||
      static_cast<const arrow::ListArray&>(*labels_any).value_type()->id() != arrow::Type::STRING) {
    throw GFError::column_not_found("_label");
  }
  const auto& labels = static_cast<const arrow::ListArray&>(*labels_any);
  const auto& label_values = static_cast<const arrow::StringArray&>(*labels.values());
  std::vector<Column> columns;
  const auto& fields = batch.schema()->fields();
  for (int i = 0; i < batch.num_columns(); ++i) {
    // Reserved columns are skipped; every other column becomes a property, in schema order.
    if (is_node_reserved(fields[i]->name())) continue;
    columns.push_back(prepare_column(*fields[i], *batch.column(i), fields));
  }
  render_blocks(batch.num_rows(), pieces, [&](std::string& out, std::int64_t r) -> std::optional<GFError> {
    const std::string_view id = ids.GetView(r);
    // Ids are written without quotes, so each must be an identifier.
    if (!is_identifier(id)) return not_an_identifier("node id", id);
    out.push_back('(');
    out += id;
    bool first = true;
    // A null label list prints no labels, and null items inside a list are skipped.
    if (labels.IsValid(r)) {
      for (std::int64_t k = labels.value_offset(r); k < labels.value_offset(r + 1); ++k) {
        if (label_values.IsNull(k)) continue;
        const std::string_view label = label_values.GetView(k);
        if (!is_identifier(label)) return not_an_identifier("label", label);
        // The first label follows ": ", and later ones follow "|", as in "(a: X|Y)".
        out += first ? ": " : "|";
        first = false;
        out += label;
      }
    }
    if (auto e = append_props(out, columns, r)) return e;
    out += ")\n";
    return std::nullopt;
  });
  // A blank line separates the nodes from the edges and is added only when there are nodes.
  if (batch.num_rows() > 0) pieces.emplace_back("\n");
}

void render_edges(const EdgeFrame& edges, std::vector<std::string>& pieces) {
  const arrow::RecordBatch& batch = *edges.batch();
  const arrow::StringArray& src = utf8_column(batch, "_src");
  const arrow::StringArray& dst = utf8_column(batch, "_dst");
  const arrow::StringArray& types = utf8_column(batch, "_type");
  const arrow::Array* direction = column_named(batch, "_direction");
  if (direction == nullptr) throw GFError::column_not_found("_direction");
  // The type is checked only when there are rows. An empty table may hold a `_direction` of any
  // type, since no value is ever read.
  if (batch.num_rows() > 0 && direction->type_id() != arrow::Type::INT8 &&
      direction->type_id() != arrow::Type::INT64) {
    throw GFError::type_mismatch(fmt::format("direction column has unexpected type {}",
                                             text::arrow_type_name(direction->type())));
  }
  const bool wide = direction->type_id() == arrow::Type::INT64;
  std::vector<Column> columns;
  const auto& fields = batch.schema()->fields();
  for (int i = 0; i < batch.num_columns(); ++i) {
    const std::string& name = fields[i]->name();
    if (is_edge_reserved(name)) continue;
    columns.push_back(prepare_column(*fields[i], *batch.column(i), fields));
  }
  // Indexed by the direction code. Code 0 gives "a -[T]-> b", and code 1, written from the
  // destination, gives "b <-[T]- a".
  static constexpr std::string_view kOpen[4] = {" -[", " <-[", " <-[", " --["};
  static constexpr std::string_view kClose[4] = {"]-> ", "]- ", "]-> ", "]-- "};
  render_blocks(batch.num_rows(), pieces, [&](std::string& out, std::int64_t r) -> std::optional<GFError> {
    const std::string_view type = types.GetView(r);
    if (!is_identifier(type)) return not_an_identifier("edge type", type);
    const std::int8_t code =
        wide ? static_cast<std::int8_t>(static_cast<const arrow::Int64Array&>(*direction).Value(r))
             : static_cast<const arrow::Int8Array&>(*direction).Value(r);
    // This check keeps the index into kOpen and kClose within 0 to 3.
    if (code < 0 || code > 3) return GFError::invalid_direction(code);
    const bool incoming = code == 1;
    out += incoming ? dst.GetView(r) : src.GetView(r);
    out += kOpen[code];
    out += type;
    out += kClose[code];
    out += incoming ? src.GetView(r) : dst.GetView(r);
    if (auto e = append_props(out, columns, r)) return e;
    out.push_back('\n');
    return std::nullopt;
  });
}

// Nodes come before edges, so a node failure is reported ahead of any edge failure.
std::vector<std::string> render(const GraphFrame& graph) {
  std::vector<std::string> pieces;
  render_nodes(graph.nodes(), pieces);
  render_edges(graph.edges(), pieces);
  return pieces;
}

}  // namespace

std::string serialise_graph(const GraphFrame& graph) {
  std::vector<std::string> pieces = render(graph);
  // The total size is summed first, so the output is allocated once.
  std::size_t size = 0;
  for (const std::string& p : pieces) size += p.size();
  std::string out;
  out.reserve(size);
  for (const std::string& p : pieces) out += p;
  return out;
}

void write_gf(const GraphFrame& graph, const std::filesystem::path& path) {
  // The text is rendered before the file is opened, so a rendering failure never touches the
  // target.
  std::vector<std::string> pieces = render(graph);
  OutputFile file(path);
  for (std::string& p : pieces) {
    file.write(p);
    // Each piece's storage is released as soon as it is written, not when the vector is destroyed.
    std::string().swap(p);
  }
  file.commit();
}

}  // namespace vormid::io::gf
