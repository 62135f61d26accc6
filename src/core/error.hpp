// The one error type of the system.
//
// Every fallible operation throws `GFError`; the Python boundary turns it into a
// builtin exception by `kind()`. A broken internal invariant throws `InternalError`
// instead (internal_error.hpp, included here), which nothing inside the system catches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/internal_error.hpp"

namespace arrow {
class Status;
}

namespace vormid {

// Variant numbers are the identity of a variant (the Python mapping is keyed by them).
enum class ErrorKind : std::uint8_t {
  MissingReservedColumn = 0,
  ReservedColumnType = 1,
  ReservedColumnName = 2,
  DuplicateNodeId = 3,
  NodeNotFound = 4,
  EdgeNotFound = 5,
  DanglingEdge = 6,
  InvalidDirection = 7,
  ColumnNotFound = 8,
  LengthMismatch = 9,
  SchemaMismatch = 10,
  TypeMismatch = 11,
  CannotInferType = 12,
  TypeInferenceFailed = 13,
  InvalidType = 14,
  InvalidCast = 15,
  DefaultTypeMismatch = 16,
  MissingRequiredField = 17,
  UniqueViolation = 18,
  CircularInheritance = 19,
  SchemaValidation = 20,
  InvalidPatternAlias = 21,
  ParseError = 22,
  InvalidConfig = 23,
  NegativeWeight = 24,
  ConnectorError = 25,
  DomainMismatch = 26,
  UnsupportedOperation = 27,
  IoError = 28,
};

inline constexpr int kErrorKindCount = 29;

// Name of a variant, as written in debug text ("ColumnNotFound").
std::string_view error_kind_name(ErrorKind kind);

// A text made only when it is read, from data that many such texts share. Each label
// on a long `extends` cycle reports the whole cycle starting at itself: kept as one
// list of the cycle's labels and a starting point per report, n reports cost O(n)
// memory, where n texts of the cycle's length would cost O(n * n). (Likewise the
// many labels that fail with one error share its text, however long.)
class DeferredText {
 public:
  // What the texts are made from; `part` picks one of them. Read by several threads
  // at once when texts that share it are: render must not change it.
  class Source {
   public:
    virtual ~Source() = default;
    virtual std::string render(std::uint32_t part) const = 0;
  };

  // `source` must not be null.
  DeferredText(std::shared_ptr<const Source> source, std::uint32_t part)
      : source_(std::move(source)), part_(part) {}

  std::string render() const { return source_->render(part_); }
  // Made by the same source from the same part: the same text, known without making it.
  bool same_as(const DeferredText& other) const {
    return source_ == other.source_ && part_ == other.part_;
  }

 private:
  std::shared_ptr<const Source> source_;
  std::uint32_t part_;
};

// One violation of a declared graph schema. Every field is text.
class SchemaValidationError {
 public:
  enum class Kind : std::uint8_t {
    UndefinedNodeLabel = 0,      // node_id, label
    UndefinedEdgeType = 1,       // src, dst, edge_type
    MissingRequiredNodeField = 2,  // node_id, label, field
    MissingRequiredEdgeField = 3,  // src, dst, edge_type, field
    NodeFieldTypeMismatch = 4,   // label, field, expected, actual
    EdgeFieldTypeMismatch = 5,   // edge_type, field, expected, actual
    UniqueViolation = 6,         // scope, field, value
  };

  static SchemaValidationError undefined_node_label(std::string node_id, std::string label);
  static SchemaValidationError undefined_edge_type(std::string src, std::string dst,
                                                   std::string edge_type);
  static SchemaValidationError missing_required_node_field(std::string node_id,
                                                           std::string label,
                                                           std::string field);
  static SchemaValidationError missing_required_edge_field(std::string src, std::string dst,
                                                           std::string edge_type,
                                                           std::string field);
  static SchemaValidationError node_field_type_mismatch(std::string label, std::string field,
                                                        std::string expected,
                                                        std::string actual);
  // The same record with `actual` made when it is read (by field, text, debug and ==).
  static SchemaValidationError node_field_type_mismatch(std::string label, std::string field,
                                                        std::string expected,
                                                        DeferredText actual);
  static SchemaValidationError edge_field_type_mismatch(std::string edge_type,
                                                        std::string field,
                                                        std::string expected,
                                                        std::string actual);
  static SchemaValidationError unique_violation(std::string scope, std::string field,
                                                std::string value);

  Kind kind() const { return kind_; }
  // Field `i` in declaration order (see the comments on Kind); `i` must be below the
  // kind's number of fields. A deferred field is made by each call.
  std::string field(std::size_t i) const;
  std::string text() const;
  std::string debug() const;

  // Same kind and same field texts, however they are held.
  bool operator==(const SchemaValidationError& other) const;

 private:
  SchemaValidationError(Kind kind, std::vector<std::string> fields,
                        std::optional<DeferredText> last = std::nullopt)
      : kind_(kind), fields_(std::move(fields)), deferred_last_(std::move(last)) {}
  // Every field as text, the deferred one made.
  std::vector<std::string> field_texts() const;

  Kind kind_;
  // Every field, except that the last is empty here when deferred_last_ holds it.
  std::vector<std::string> fields_;
  std::optional<DeferredText> deferred_last_;
};

// How many violations the report of a SchemaValidation error lists; the rest are
// only counted.
inline constexpr std::size_t kSchemaValidationShown = 10;

// The I/O error carried by `IoError`: either an operating-system error code (text
// "<description> (os error <n>)") or a wrapped inner error of kind "other" whose text
// is the inner error's own text.
struct IoErrorInfo {
  int os_code = 0;          // > 0 for an operating-system error
  std::string kind = "Other";  // the error kind's name, for debug text
  std::string message;      // description (os error) or the inner error's text
  std::string text() const;
  std::string debug() const;
};

class GFError : public std::exception {
 public:
  // Constructors, one per variant, fields in declaration order.
  static GFError missing_reserved_column(std::string column);
  static GFError reserved_column_type(std::string column, std::string expected,
                                      std::string actual);
  static GFError reserved_column_name(std::string column);
  static GFError duplicate_node_id(std::string id);
  static GFError node_not_found(std::string id);
  static GFError edge_not_found(std::string id);
  static GFError dangling_edge(std::string src, std::string dst);
  static GFError invalid_direction(std::int8_t value);
  static GFError column_not_found(std::string column);
  static GFError length_mismatch(std::size_t expected, std::size_t actual);
  static GFError schema_mismatch(std::string message);
  static GFError type_mismatch(std::string message);
  static GFError cannot_infer_type(std::string column);
  static GFError type_inference_failed(std::string column, std::string message);
  static GFError invalid_type(std::string message);
  static GFError invalid_cast(std::string from, std::string to);
  static GFError default_type_mismatch(std::string field, std::string message);
  static GFError missing_required_field(std::string field);
  static GFError unique_violation(std::string field, std::string value);
  static GFError circular_inheritance(std::string path);
  // Builds the multi-line report of a list of violations (its length, then at most
  // the first kSchemaValidationShown of them); keeps every error, in the given order.
  static GFError schema_validation(std::vector<SchemaValidationError> errors);
  // The same report, byte for byte, for a list of `count` violations of which only
  // the ones the report lists are at hand: `shown` must be the list's first
  // min(count, kSchemaValidationShown) entries, in order (anything else is a broken
  // invariant). The error keeps `shown` alone, so a list of millions costs ten
  // records.
  static GFError schema_validation(std::vector<SchemaValidationError> shown, std::size_t count);
  static GFError invalid_pattern_alias(std::string alias);
  static GFError parse_error(std::string message);
  static GFError invalid_config(std::string message);
  static GFError negative_weight(std::string column);
  static GFError connector_error(std::string message);
  static GFError domain_mismatch(std::string message);
  static GFError unsupported_operation(std::string message);
  static GFError io_error(IoErrorInfo info);
  // An I/O error of kind "other" wrapping the text of another facility's error.
  static GFError io_other(std::string message);
  // An operating-system error from errno (description from strerror).
  static GFError io_os(int errnum);

  ErrorKind kind() const { return kind_; }
  // The user-visible text (what the Python exception carries).
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }
  std::string debug() const;

  // Text fields in declaration order (empty for LengthMismatch, InvalidDirection, IoError).
  const std::vector<std::string>& fields() const { return fields_; }
  std::size_t expected() const { return expected_; }  // LengthMismatch
  std::size_t actual() const { return actual_; }      // LengthMismatch
  std::int8_t direction_value() const { return direction_value_; }  // InvalidDirection
  // SchemaValidation: the violations the error holds, in list order: the whole list
  // when it was made from one, else the shown ones (see schema_validation). The
  // length of the whole list is error_count() either way.
  const std::vector<SchemaValidationError>& errors() const { return errors_; }
  std::size_t error_count() const { return error_count_; }  // SchemaValidation
  const IoErrorInfo& io() const { return io_; }

 private:
  GFError(ErrorKind kind, std::vector<std::string> fields);
  void render();
  static GFError schema_validation_report(std::vector<SchemaValidationError> errors,
                                          std::size_t count);

  ErrorKind kind_;
  std::vector<std::string> fields_;
  std::size_t expected_ = 0;
  std::size_t actual_ = 0;
  std::int8_t direction_value_ = 0;
  std::vector<SchemaValidationError> errors_;
  std::size_t error_count_ = 0;
  IoErrorInfo io_;
  std::string text_;
};

// Arrow failures become IoError carrying the Arrow status text (Status::ToString(),
// code prefix included), except that an out-of-memory status becomes
// AllocationFailure (allocation_failure.hpp) carrying Arrow's message without the code
// prefix, or "Arrow allocation failed: out of memory" when Arrow gives none. Used
// through the helpers in util/arrow_status.hpp.
[[noreturn]] void throw_arrow_status(const arrow::Status& status);

}  // namespace vormid
