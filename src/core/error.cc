/*
 * Builds the system's error values and their user and debug texts. Every GFError factory fills the
 * kind's members and then calls render once, which fixes text_ so that what() never formats.
 * render uses a per-kind template, except for InvalidDirection, LengthMismatch and IoError, which
 * build text from numbers or I/O info. The name, field-name and template tables are indexed by the
 * ErrorKind number and must follow the enum's order. SchemaValidationError keeps its fields as
 * text but may hold the last one as a DeferredText that is rendered on every read. A
 * SchemaValidation GFError renders a numbered report of such violations, and throw_arrow_status
 * maps Arrow failures onto these errors.
 */
#include "core/error.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <arrow/status.h>
#include <fmt/format.h>

#include "core/allocation_failure.hpp"
#include "core/text/debug.hpp"

namespace vormid {
namespace {

// Indexed by ErrorKind's number for error_kind_name and debug text, so each entry must sit at its
// variant's number.
constexpr std::array<std::string_view, kErrorKindCount> kKindNames = {
    "MissingReservedColumn", "ReservedColumnType",  "ReservedColumnName",
    "DuplicateNodeId",       "NodeNotFound",        "EdgeNotFound",
    "DanglingEdge",          "InvalidDirection",    "ColumnNotFound",
    "LengthMismatch",        "SchemaMismatch",      "TypeMismatch",
    "CannotInferType",       "TypeInferenceFailed", "InvalidType",
    "InvalidCast",           "DefaultTypeMismatch", "MissingRequiredField",
    "UniqueViolation",       "CircularInheritance", "SchemaValidation",
    "InvalidPatternAlias",   "ParseError",          "InvalidConfig",
    "NegativeWeight",        "ConnectorError",      "DomainMismatch",
    "UnsupportedOperation",  "IoError",
};

// Field names of each variant's text fields, in declaration order.
const std::vector<std::string_view>& field_names(ErrorKind k) {
  // Entry counts must match what each factory stores in fields_, since debug reads fields_[i] for
  // every name listed here. The three empty entries are kinds whose debug text is built from other
  // members.
  static const std::array<std::vector<std::string_view>, kErrorKindCount> names = {{
      {"column"},
      {"column", "expected", "actual"},
      {"column"},
      {"id"},
      {"id"},
      {"id"},
      {"src", "dst"},
      {},
      {"column"},
      {},
      {"message"},
      {"message"},
      {"column"},
      {"column", "message"},
      {"message"},
      {"from", "to"},
      {"field", "message"},
      {"field"},
      {"field", "value"},
      {"path"},
      {"message"},
      {"alias"},
      {"message"},
      {"message"},
      {"column"},
      {"message"},
      {"message"},
      {"message"},
      {},
  }};
  return names[static_cast<int>(k)];
}

// Templates of the single-placeholder-per-field variants ({} in field order).
constexpr std::array<std::string_view, kErrorKindCount> kTemplates = {
    "missing reserved column: {}",
    "reserved column has wrong type: {}, expected {}, got {}",
    "reserved column name is not allowed for user data: {}",
    "duplicate node id: {}",
    "node not found: {}",
    "edge not found: {}",
    "dangling edge: {} -> {}",
    "invalid direction value: {}",
    "column not found: {}",
    "length mismatch: expected {}, got {}",
    "schema mismatch: {}",
    "type mismatch: {}",
    "cannot infer type for column: {}",
    "type inference failed for column {}: {}",
    "invalid type: {}",
    "invalid cast: {} -> {}",
    "default value type mismatch for field {}: {}",
    "missing required field: {}",
    "unique constraint violation: {}={}",
    "circular inheritance detected: {}",
    "{}",
    "invalid pattern alias: {}",
    "parse error: {}",
    "invalid config: {}",
    "negative weight encountered in column: {}",
    "connector error: {}",
    "domain mismatch: {}",
    "unsupported operation: {}",
    "{}",
};

// Replaces each "{}" of `tmpl` with the next argument, as plain text.
std::string fill(std::string_view tmpl, const std::vector<std::string>& args) {
  std::string out;
  std::size_t arg = 0;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    // Argument text is copied as is, so a "{}" inside an argument is not replaced. Placeholders
    // beyond the arguments become empty, and extra arguments are ignored. Example: "dangling edge:
    // {} -> {}" with "a" and "b" gives "dangling edge: a -> b".
    if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
      if (arg < args.size()) out += args[arg++];
      ++i;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}

// Indexed by SchemaValidationError::Kind's number, parallel to kSveFields.
constexpr std::array<std::string_view, 7> kSveNames = {
    "UndefinedNodeLabel",       "UndefinedEdgeType",     "MissingRequiredNodeField",
    "MissingRequiredEdgeField", "NodeFieldTypeMismatch", "EdgeFieldTypeMismatch",
    "UniqueViolation",
};

// Field names per kind for debug text, in the order the factories store the fields; text() indexes
// the same order.
const std::array<std::vector<std::string_view>, 7> kSveFields = {{
    {"node_id", "label"},
    {"src", "dst", "edge_type"},
    {"node_id", "label", "field"},
    {"src", "dst", "edge_type", "field"},
    {"label", "field", "expected", "actual"},
    {"edge_type", "field", "expected", "actual"},
    {"scope", "field", "value"},
}};

}  // namespace

std::string_view error_kind_name(ErrorKind kind) { return kKindNames[static_cast<int>(kind)]; }

// ---- SchemaValidationError ----

SchemaValidationError SchemaValidationError::undefined_node_label(std::string node_id,
                                                                  std::string label) {
  // Fields are stored in parameter order, which is the order kSveFields names them.
  return {Kind::UndefinedNodeLabel, {std::move(node_id), std::move(label)}};
}
SchemaValidationError SchemaValidationError::undefined_edge_type(std::string src,
                                                                 std::string dst,
                                                                 std::string edge_type) {
  return {Kind::UndefinedEdgeType, {std::move(src), std::move(dst), std::move(edge_type)}};
}
SchemaValidationError SchemaValidationError::missing_required_node_field(std::string node_id,
                                                                         std::string label,
                                                                         std::string field) {
  return {Kind::MissingRequiredNodeField,
          {std::move(node_id), std::move(label), std::move(field)}};
}
SchemaValidationError SchemaValidationError::missing_required_edge_field(
    std::string src, std::string dst, std::string edge_type, std::string field) {
  return {Kind::MissingRequiredEdgeField,
          {std::move(src), std::move(dst), std::move(edge_type), std::move(field)}};
}
SchemaValidationError SchemaValidationError::node_field_type_mismatch(std::string label,
                                                                      std::string field,
                                                                      std::string expected,
                                                                      std::string actual) {
  return {Kind::NodeFieldTypeMismatch,
          {std::move(label), std::move(field), std::move(expected), std::move(actual)}};
}
SchemaValidationError SchemaValidationError::node_field_type_mismatch(std::string label,
                                                                      std::string field,
                                                                      std::string expected,
                                                                      DeferredText actual) {
  // The last slot holds an empty placeholder so fields_ keeps the kind's length. field,
  // field_texts and == read deferred_last_ in its place.
  return {Kind::NodeFieldTypeMismatch,
          {std::move(label), std::move(field), std::move(expected), std::string()},
          std::move(actual)};
}
SchemaValidationError SchemaValidationError::edge_field_type_mismatch(std::string edge_type,
                                                                      std::string field,
                                                                      std::string expected,
                                                                      std::string actual) {
  return {Kind::EdgeFieldTypeMismatch,
          {std::move(edge_type), std::move(field), std::move(expected), std::move(actual)}};
}
SchemaValidationError SchemaValidationError::unique_violation(std::string scope,
                                                              std::string field,
                                                              std::string value) {
  return {Kind::UniqueViolation, {std::move(scope), std::move(field), std::move(value)}};
}

std::string SchemaValidationError::field(std::size_t i) const {
  // A deferred last field is rendered anew on each call. Any other index goes through at, which
  // throws std::out_of_range past the end.
  if (deferred_last_ && i + 1 == fields_.size()) return deferred_last_->render();
  return fields_.at(i);
}

std::vector<std::string> SchemaValidationError::field_texts() const {
  // Copies the stored fields and overwrites the placeholder with the rendered text, so callers can
  // index a full list.
  std::vector<std::string> out = fields_;
  if (deferred_last_) out.back() = deferred_last_->render();
  return out;
}

bool SchemaValidationError::operator==(const SchemaValidationError& other) const {
  if (kind_ != other.kind_ || fields_.size() != other.fields_.size()) return false;
  // Every kind has at least two fields; only the last can be deferred.
  const std::size_t last = fields_.size() - 1;
  if (!std::equal(fields_.begin(), fields_.begin() + last, other.fields_.begin())) return false;
  // Two deferred fields from the same source and part are equal without rendering. Otherwise both
  // last fields are compared as text, so a deferred field equals a plain one holding the same
  // text.
  if (deferred_last_ && other.deferred_last_ && deferred_last_->same_as(*other.deferred_last_)) {
    return true;
  }
  return field(last) == other.field(last);
}

std::string SchemaValidationError::text() const {
  const std::vector<std::string> f = field_texts();
  switch (kind_) {
    case Kind::UndefinedNodeLabel:
      return fmt::format("node {} uses undefined label {}", f[0], f[1]);
    // Example: src "a", dst "b", type "KNOWS" renders "edge a -[KNOWS]-> b uses undefined edge
    // type"; the missing-field case below uses the same order.
    case Kind::UndefinedEdgeType:
      // The type stands between source and destination, though declared last.
      return fmt::format("edge {} -[{}]-> {} uses undefined edge type", f[0], f[2], f[1]);
    case Kind::MissingRequiredNodeField:
      return fmt::format("node {}:{} is missing required field {}", f[0], f[1], f[2]);
    case Kind::MissingRequiredEdgeField:
      return fmt::format("edge {} -[{}]-> {} is missing required field {}", f[0], f[2], f[1],
                         f[3]);
    case Kind::NodeFieldTypeMismatch:
      return fmt::format("node label {} field {} expected {}, got {}", f[0], f[1], f[2], f[3]);
    case Kind::EdgeFieldTypeMismatch:
      return fmt::format("edge type {} field {} expected {}, got {}", f[0], f[1], f[2], f[3]);
    case Kind::UniqueViolation:
      return fmt::format("{} violates unique field {}={}", f[0], f[1], f[2]);
  }
  // Reached only for a kind value outside the enum, since every case returns.
  internal_error("unknown schema validation error kind");
}

std::string SchemaValidationError::debug() const {
  const std::vector<std::string> f = field_texts();
  std::vector<std::pair<std::string, std::string>> fs;
  const auto& names = kSveFields[static_cast<int>(kind_)];
  for (std::size_t i = 0; i < names.size(); ++i) {
    fs.emplace_back(std::string(names[i]), text::quote(f[i]));
  }
  return text::debug_struct(kSveNames[static_cast<int>(kind_)], fs);
}

// ---- IoErrorInfo ----

std::string IoErrorInfo::text() const {
  // Only a positive code marks an operating-system error; io_other leaves it 0, so its text is the
  // message alone. Example: message "denied" with code 5 gives "denied (os error 5)".
  if (os_code > 0) return fmt::format("{} (os error {})", message, os_code);
  return message;
}

std::string IoErrorInfo::debug() const {
  // Os errors print code, kind and message, while others print kind and the message under "error".
  // The kind is written unquoted.
  if (os_code > 0) {
    return text::debug_struct("Os", {{"code", std::to_string(os_code)},
                                     {"kind", kind},
                                     {"message", text::quote(message)}});
  }
  return text::debug_struct("Custom", {{"kind", kind}, {"error", text::quote(message)}});
}

// ---- GFError ----

GFError::GFError(ErrorKind kind, std::vector<std::string> fields)
    : kind_(kind), fields_(std::move(fields)) {}

// Sets text_ once from members the factory has already filled, so every factory must set
// expected_, actual_, direction_value_ or io_ before this call. For the template kinds, fill
// substitutes fields_ in order.
void GFError::render() {
  switch (kind_) {
    case ErrorKind::InvalidDirection:
      // Cast so the int8_t prints as a number: value -2 gives "invalid direction value: -2".
      text_ = fmt::format("invalid direction value: {}", static_cast<int>(direction_value_));
      break;
    case ErrorKind::LengthMismatch:
      text_ = fmt::format("length mismatch: expected {}, got {}", expected_, actual_);
      break;
    case ErrorKind::IoError:
      text_ = io_.text();
      break;
    default:
      text_ = fill(kTemplates[static_cast<int>(kind_)], fields_);
  }
}

// The common factory body: build from the given fields in order, render, return the error.
#define VORMID_SIMPLE_ERROR(fn, KIND, ...)                       \
  do {                                                          \
    GFError e(ErrorKind::KIND, {__VA_ARGS__});                  \
    e.render();                                                 \
    return e;                                                   \
  } while (0)

GFError GFError::missing_reserved_column(std::string column) {
  VORMID_SIMPLE_ERROR(fn, MissingReservedColumn, std::move(column));
}
GFError GFError::reserved_column_type(std::string column, std::string expected,
                                      std::string actual) {
  VORMID_SIMPLE_ERROR(fn, ReservedColumnType, std::move(column), std::move(expected),
                      std::move(actual));
}
GFError GFError::reserved_column_name(std::string column) {
  VORMID_SIMPLE_ERROR(fn, ReservedColumnName, std::move(column));
}
GFError GFError::duplicate_node_id(std::string id) {
  VORMID_SIMPLE_ERROR(fn, DuplicateNodeId, std::move(id));
}
GFError GFError::node_not_found(std::string id) {
  VORMID_SIMPLE_ERROR(fn, NodeNotFound, std::move(id));
}
GFError GFError::edge_not_found(std::string id) {
  VORMID_SIMPLE_ERROR(fn, EdgeNotFound, std::move(id));
}
GFError GFError::dangling_edge(std::string src, std::string dst) {
  VORMID_SIMPLE_ERROR(fn, DanglingEdge, std::move(src), std::move(dst));
}
GFError GFError::invalid_direction(std::int8_t value) {
  GFError e(ErrorKind::InvalidDirection, {});
  e.direction_value_ = value;
  e.render();
  return e;
}
GFError GFError::column_not_found(std::string column) {
  VORMID_SIMPLE_ERROR(fn, ColumnNotFound, std::move(column));
}
GFError GFError::length_mismatch(std::size_t expected, std::size_t actual) {
  GFError e(ErrorKind::LengthMismatch, {});
  e.expected_ = expected;
  e.actual_ = actual;
  e.render();
  return e;
}
GFError GFError::schema_mismatch(std::string message) {
  VORMID_SIMPLE_ERROR(fn, SchemaMismatch, std::move(message));
}
GFError GFError::type_mismatch(std::string message) {
  VORMID_SIMPLE_ERROR(fn, TypeMismatch, std::move(message));
}
GFError GFError::cannot_infer_type(std::string column) {
  VORMID_SIMPLE_ERROR(fn, CannotInferType, std::move(column));
}
GFError GFError::type_inference_failed(std::string column, std::string message) {
  VORMID_SIMPLE_ERROR(fn, TypeInferenceFailed, std::move(column), std::move(message));
}
GFError GFError::invalid_type(std::string message) {
  VORMID_SIMPLE_ERROR(fn, InvalidType, std::move(message));
}
GFError GFError::invalid_cast(std::string from, std::string to) {
  VORMID_SIMPLE_ERROR(fn, InvalidCast, std::move(from), std::move(to));
}
GFError GFError::default_type_mismatch(std::string field, std::string message) {
  VORMID_SIMPLE_ERROR(fn, DefaultTypeMismatch, std::move(field), std::move(message));
}
GFError GFError::missing_required_field(std::string field) {
  VORMID_SIMPLE_ERROR(fn, MissingRequiredField, std::move(field));
}
GFError GFError::unique_violation(std::string field, std::string value) {
  VORMID_SIMPLE_ERROR(fn, UniqueViolation, std::move(field), std::move(value));
}
GFError GFError::circular_inheritance(std::string path) {
  VORMID_SIMPLE_ERROR(fn, CircularInheritance, std::move(path));
}
GFError GFError::schema_validation(std::vector<SchemaValidationError> errors) {
  // The whole list is kept, so errors() returns every violation while the report still lists at
  // most ten.
  const std::size_t count = errors.size();
  return schema_validation_report(std::move(errors), count);
}
GFError GFError::schema_validation(std::vector<SchemaValidationError> shown, std::size_t count) {
  // The check compares sizes: with count 25, shown must hold 10 entries; with count 3, exactly 3.
  if (shown.size() != std::min(count, kSchemaValidationShown)) {
    internal_error("a schema validation report holds the violations it shows");
  }
  return schema_validation_report(std::move(shown), count);
}
// `errors` starts with the first min(count, kSchemaValidationShown) of `count`.
GFError GFError::schema_validation_report(std::vector<SchemaValidationError> errors,
                                          std::size_t count) {
  // Reads errors by index, so it needs at least min(count, 10) entries. Example, count 13: the
  // header line, then "  [ 1] …" through "  [10] …", each ending in a newline, then "  ... and 3
  // more" with no trailing newline.
  std::string msg = fmt::format("schema validation failed with {} error(s):\n", count);
  const std::size_t shown = std::min(count, kSchemaValidationShown);
  for (std::size_t i = 0; i < shown; ++i) {
    msg += fmt::format("  [{:>2}] {}\n", i + 1, errors[i].text());
  }
  if (count > shown) msg += fmt::format("  ... and {} more", count - shown);
  // The report becomes the single field, so render's "{}" template makes it the text unchanged and
  // debug quotes it as the message.
  GFError e(ErrorKind::SchemaValidation, {std::move(msg)});
  e.errors_ = std::move(errors);
  e.error_count_ = count;
  e.render();
  return e;
}
GFError GFError::invalid_pattern_alias(std::string alias) {
  VORMID_SIMPLE_ERROR(fn, InvalidPatternAlias, std::move(alias));
}
GFError GFError::parse_error(std::string message) {
  VORMID_SIMPLE_ERROR(fn, ParseError, std::move(message));
}
GFError GFError::invalid_config(std::string message) {
  VORMID_SIMPLE_ERROR(fn, InvalidConfig, std::move(message));
}
GFError GFError::negative_weight(std::string column) {
  VORMID_SIMPLE_ERROR(fn, NegativeWeight, std::move(column));
}
GFError GFError::connector_error(std::string message) {
  VORMID_SIMPLE_ERROR(fn, ConnectorError, std::move(message));
}
GFError GFError::domain_mismatch(std::string message) {
  VORMID_SIMPLE_ERROR(fn, DomainMismatch, std::move(message));
}
GFError GFError::unsupported_operation(std::string message) {
  VORMID_SIMPLE_ERROR(fn, UnsupportedOperation, std::move(message));
}
#undef VORMID_SIMPLE_ERROR

GFError GFError::io_error(IoErrorInfo info) {
  GFError e(ErrorKind::IoError, {});
  e.io_ = std::move(info);
  e.render();
  return e;
}

GFError GFError::io_other(std::string message) {
  // Kind stays "Other" and os_code 0, so the text is the message alone.
  IoErrorInfo info;
  info.message = std::move(message);
  return io_error(std::move(info));
}

GFError GFError::io_os(int errnum) {
  IoErrorInfo info;
  info.os_code = errnum;
  char buf[256];
  // GNU strerror_r returns the text (possibly not in buf).
  const char* desc = strerror_r(errnum, buf, sizeof buf);
  info.message = desc;
  // Kind names for debug text; EACCES and EPERM share PermissionDenied, and any other code is
  // Uncategorized.
  switch (errnum) {
    case ENOENT: info.kind = "NotFound"; break;
    case EACCES:
    case EPERM: info.kind = "PermissionDenied"; break;
    case EEXIST: info.kind = "AlreadyExists"; break;
    case EISDIR: info.kind = "IsADirectory"; break;
    case ENOTDIR: info.kind = "NotADirectory"; break;
    default: info.kind = "Uncategorized"; break;
  }
  return io_error(std::move(info));
}

std::string GFError::debug() const {
  const auto name = error_kind_name(kind_);
  switch (kind_) {
    case ErrorKind::IoError:
      return text::debug_tuple(name, io_.debug());
    case ErrorKind::InvalidDirection:
      return text::debug_struct(name, {{"value", std::to_string(int(direction_value_))}});
    case ErrorKind::LengthMismatch:
      return text::debug_struct(name, {{"expected", std::to_string(expected_)},
                                       {"actual", std::to_string(actual_)}});
    // Lists only the violations held, which for the counted overload are the shown ones rather
    // than error_count of them.
    case ErrorKind::SchemaValidation: {
      std::vector<std::string> items;
      items.reserve(errors_.size());
      for (const auto& e : errors_) items.push_back(e.debug());
      return text::debug_struct(
          name, {{"message", text::quote(fields_[0])}, {"errors", text::debug_list(items)}});
    }
    default: {
      std::vector<std::pair<std::string, std::string>> fs;
      const auto& names = field_names(kind_);
      for (std::size_t i = 0; i < names.size(); ++i) {
        fs.emplace_back(std::string(names[i]), text::quote(fields_[i]));
      }
      return text::debug_struct(name, fs);
    }
  }
}

void throw_arrow_status(const arrow::Status& status) {
  // An allocator that ran dry is an allocation failure wherever it happens, not I/O.
  if (status.IsOutOfMemory()) {
    if (status.message().empty()) throw_out_of_memory("Arrow");
    throw AllocationFailure(status.message());
  }
  // Every other status code becomes an IoError of kind Other, with the code prefix included.
  throw GFError::io_other(status.ToString());
}

}  // namespace vormid
