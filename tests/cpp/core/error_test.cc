/*
 * Tests error values: GFError's message template for each kind, its debug form, and its conversion
 * from errno and Arrow status. Out-of-memory statuses become AllocationFailure, not a GFError. It
 * also covers the size messages from ensure_vector_room and throw_out_of_memory,
 * SchemaValidationError fields whose text is rendered lazily, and the schema validation report,
 * which lists at most ten errors and counts the rest.
 */
#include "core/error.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <arrow/buffer.h>
#include <arrow/memory_pool.h>
#include <arrow/status.h>
#include <gtest/gtest.h>

#include "core/allocation_failure.hpp"
#include "core/util/arrow_status.hpp"
#include "core/util/vector_room.hpp"

namespace vormid {
namespace {

// One case per error kind: the expected kind, a factory that builds the error, and the exact text
// expected.
struct ErrorCase {
  ErrorKind kind;
  std::function<GFError()> make;
  std::string text;
};

TEST(GFErrorText, EveryVariantFillsItsTemplateInFieldOrder) {
  const std::vector<ErrorCase> cases = {
      {ErrorKind::MissingReservedColumn, [] { return GFError::missing_reserved_column("_id"); },
       "missing reserved column: _id"},
      {ErrorKind::ReservedColumnType,
       [] { return GFError::reserved_column_type("_id", "Utf8", "Int64"); },
       "reserved column has wrong type: _id, expected Utf8, got Int64"},
      {ErrorKind::ReservedColumnName, [] { return GFError::reserved_column_name("_score"); },
       "reserved column name is not allowed for user data: _score"},
      {ErrorKind::DuplicateNodeId, [] { return GFError::duplicate_node_id("k1"); },
       "duplicate node id: k1"},
      {ErrorKind::NodeNotFound, [] { return GFError::node_not_found("n9"); },
       "node not found: n9"},
      {ErrorKind::EdgeNotFound, [] { return GFError::edge_not_found("e9"); },
       "edge not found: e9"},
      {ErrorKind::DanglingEdge, [] { return GFError::dangling_edge("a", "zz"); },
       "dangling edge: a -> zz"},
      {ErrorKind::InvalidDirection, [] { return GFError::invalid_direction(7); },
       "invalid direction value: 7"},
      {ErrorKind::ColumnNotFound, [] { return GFError::column_not_found("age"); },
       "column not found: age"},
      {ErrorKind::LengthMismatch, [] { return GFError::length_mismatch(3, 18446744073709551615u); },
       "length mismatch: expected 3, got 18446744073709551615"},
      {ErrorKind::SchemaMismatch, [] { return GFError::schema_mismatch("columns differ"); },
       "schema mismatch: columns differ"},
      {ErrorKind::TypeMismatch, [] { return GFError::type_mismatch("x"); },
       "type mismatch: x"},
      {ErrorKind::CannotInferType, [] { return GFError::cannot_infer_type("c"); },
       "cannot infer type for column: c"},
      {ErrorKind::TypeInferenceFailed, [] { return GFError::type_inference_failed("c", "mixed"); },
       "type inference failed for column c: mixed"},
      {ErrorKind::InvalidType, [] { return GFError::invalid_type("Foo"); },
       "invalid type: Foo"},
      {ErrorKind::InvalidCast, [] { return GFError::invalid_cast("Int64", "Utf8"); },
       "invalid cast: Int64 -> Utf8"},
      {ErrorKind::DefaultTypeMismatch,
       [] { return GFError::default_type_mismatch("age", "expected Int"); },
       "default value type mismatch for field age: expected Int"},
      {ErrorKind::MissingRequiredField, [] { return GFError::missing_required_field("name"); },
       "missing required field: name"},
      {ErrorKind::UniqueViolation, [] { return GFError::unique_violation("email", "a@b"); },
       "unique constraint violation: email=a@b"},
      {ErrorKind::CircularInheritance, [] { return GFError::circular_inheritance("A -> B -> A"); },
       "circular inheritance detected: A -> B -> A"},
      {ErrorKind::SchemaValidation, [] { return GFError::schema_validation({}); },
       "schema validation failed with 0 error(s):\n"},
      {ErrorKind::InvalidPatternAlias, [] { return GFError::invalid_pattern_alias("q"); },
       "invalid pattern alias: q"},
      {ErrorKind::ParseError, [] { return GFError::parse_error("line 1"); },
       "parse error: line 1"},
      {ErrorKind::InvalidConfig, [] { return GFError::invalid_config("damping"); },
       "invalid config: damping"},
      {ErrorKind::NegativeWeight, [] { return GFError::negative_weight("w"); },
       "negative weight encountered in column: w"},
      {ErrorKind::ConnectorError, [] { return GFError::connector_error("down"); },
       "connector error: down"},
      {ErrorKind::DomainMismatch, [] { return GFError::domain_mismatch("graph"); },
       "domain mismatch: graph"},
      {ErrorKind::UnsupportedOperation, [] { return GFError::unsupported_operation("nope"); },
       "unsupported operation: nope"},
      {ErrorKind::IoError, [] { return GFError::io_other("Invalid: bad\nsecond line"); },
       "Invalid: bad\nsecond line"},
  };
  // The table must hold one case per kind in enum order, so a new kind needs a case in its own
  // position.
  ASSERT_EQ(cases.size(), static_cast<std::size_t>(kErrorKindCount));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const GFError e = cases[i].make();
    // The index check ties each case's position to the kind's numeric value.
    EXPECT_EQ(static_cast<std::size_t>(e.kind()), i) << cases[i].text;
    EXPECT_EQ(e.kind(), cases[i].kind);
    EXPECT_EQ(e.text(), cases[i].text);
    // what() returns the same text as text().
    EXPECT_STREQ(e.what(), cases[i].text.c_str());
  }
}

TEST(GFErrorText, PlaceholdersInFieldsAreNotExpanded) {
  // A field that itself holds "{}" must stay literal and not shift later arguments.
  EXPECT_EQ(GFError::dangling_edge("{}", "b").text(), "dangling edge: {} -> b");
  // An empty field leaves two spaces in a row, and "{}{}" is printed as it stands.
  EXPECT_EQ(GFError::invalid_cast("", "{}{}").text(), "invalid cast:  -> {}{}");
}

TEST(GFErrorText, InvalidDirectionPrintsSignedByte) {
  // 255 cast to int8 is -1 and prints as a signed number, not as a character.
  EXPECT_EQ(GFError::invalid_direction(static_cast<std::int8_t>(255)).text(),
            "invalid direction value: -1");
  EXPECT_EQ(GFError::invalid_direction(-128).text(), "invalid direction value: -128");
  // direction_value returns the stored number unchanged.
  EXPECT_EQ(GFError::invalid_direction(4).direction_value(), 4);
}

TEST(GFErrorText, IoErrorFromErrno) {
  const GFError e = GFError::io_os(ENOENT);
  EXPECT_EQ(e.kind(), ErrorKind::IoError);
  // The expected text is the system message for ENOENT followed by its code, which this test
  // assumes is 2.
  EXPECT_EQ(e.text(), "No such file or directory (os error 2)");
  EXPECT_EQ(e.debug(),
            R"(IoError(Os { code: 2, kind: NotFound, message: "No such file or directory" }))");
}

TEST(GFErrorText, ArrowStatusBecomesIoError) {
  try {
    throw_arrow_status(arrow::Status::Invalid("offsets out of order"));
    FAIL() << "no throw";
  } catch (const GFError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::IoError);
    // Only the status message is checked, so any prefix added by the conversion is allowed.
    EXPECT_NE(e.text().find("offsets out of order"), std::string::npos) << e.text();
  }
}

// An allocator that ran dry is an allocation failure, not I/O: it carries Arrow's
// message without the code prefix, or a text of its own when Arrow gives none.
TEST(GFErrorText, ArrowOutOfMemoryIsAnAllocationFailure) {
  const std::vector<std::pair<arrow::Status, std::string>> cases = {
      {arrow::Status::OutOfMemory("malloc of size 64 failed"), "malloc of size 64 failed"},
      {arrow::Status::OutOfMemory(""), "Arrow allocation failed: out of memory"},
  };
  for (const auto& [status, text] : cases) {
    // The unary plus turns each capture-free lambda into a plain function pointer, so all four
    // entry points share one type in the loop.
    for (auto thrower : {+[](const arrow::Status& st) { throw_arrow_status(st); },
                         +[](const arrow::Status& st) { check_arrow(st); },
                         +[](const arrow::Status& st) { throw_if_out_of_memory(st); },
                         +[](const arrow::Status& st) {
                           unwrap_arrow(arrow::Result<int>(st));
                         }}) {
      try {
        thrower(status);
        ADD_FAILURE() << "no throw";
      } catch (const GFError& e) {
        // An out-of-memory status that comes back as a GFError fails the test.
        ADD_FAILURE() << "GFError: " << e.text();
      } catch (const AllocationFailure& e) {
        // The message is Arrow's own, or the fixed default text when Arrow's message is empty.
        EXPECT_EQ(std::string(e.what()), text);
      }
    }
  }
  // Any other status is left to the caller.
  EXPECT_NO_THROW(throw_if_out_of_memory(arrow::Status::Invalid("x")));
  // An OK status passes through without a throw.
  EXPECT_NO_THROW(throw_if_out_of_memory(arrow::Status::OK()));
}

// Arrow's own allocations: a pool that refuses every request makes them fail through
// the one conversion like any other Arrow failure.
class RefusingPool final : public arrow::MemoryPool {
 public:
  using arrow::MemoryPool::Allocate;
  using arrow::MemoryPool::Free;
  using arrow::MemoryPool::Reallocate;
  // Every allocation fails with a message naming the requested size.
  arrow::Status Allocate(int64_t size, int64_t, uint8_t**) override {
    return arrow::Status::OutOfMemory("refused ", size, " bytes");
  }
  arrow::Status Reallocate(int64_t, int64_t new_size, int64_t, uint8_t**) override {
    return arrow::Status::OutOfMemory("refused ", new_size, " bytes");
  }
  // Free does nothing because no allocation ever succeeds, and the counters stay at zero.
  void Free(uint8_t*, int64_t, int64_t) override {}
  int64_t bytes_allocated() const override { return 0; }
  int64_t total_bytes_allocated() const override { return 0; }
  int64_t num_allocations() const override { return 0; }
  std::string backend_name() const override { return "refusing"; }
};

TEST(GFErrorText, ArrowAllocationThatFailsIsAnAllocationFailure) {
  RefusingPool pool;
  try {
    unwrap_arrow(arrow::AllocateBuffer(1024, &pool));
    FAIL() << "no throw";
  } catch (const std::bad_alloc& e) {
    EXPECT_EQ(std::string(e.what()), "refused 1024 bytes");
  }
}

// Sizes from arguments: one form, the text made only when the check fails.
TEST(AllocationFailureText, RefusedCountNamesTheArgumentAndTheCount) {
  // 2^20 eight-byte elements are accepted, and the message is only built when the check fails.
  EXPECT_NO_THROW(ensure_vector_room<std::uint64_t>(std::size_t{1} << 20, "f x", "things"));
  try {
    ensure_vector_room<std::uint64_t>(SIZE_MAX, "sample_neighbors fan_out", "draws from one node");
    FAIL() << "no throw";
  } catch (const std::bad_alloc& e) {
    // Form: "<what> too large: <count> <unit> cannot be held in memory".
    EXPECT_EQ(std::string(e.what()),
              "sample_neighbors fan_out too large: 18446744073709551615 draws from one node "
              "cannot be held in memory");
  }
  try {
    throw_out_of_memory(".gf column buffer", 4096);
  } catch (const AllocationFailure& e) {
    // Form: "<what> allocation failed: out of memory for <n> bytes".
    EXPECT_EQ(std::string(e.what()),
              ".gf column buffer allocation failed: out of memory for 4096 bytes");
  }
}

TEST(SchemaValidationErrorText, EveryVariantInTemplateOrder) {
  using S = SchemaValidationError;
  // Cases are listed in kind order, so the index check below confirms each kind's value.
  const std::vector<std::pair<S, std::string>> cases = {
      {S::undefined_node_label("n1", "Robot"), "node n1 uses undefined label Robot"},
      // The edge type stands between source and destination although declared last.
      {S::undefined_edge_type("a", "b", "LIKES"), "edge a -[LIKES]-> b uses undefined edge type"},
      {S::missing_required_node_field("n1", "Person", "name"),
       "node n1:Person is missing required field name"},
      {S::missing_required_edge_field("a", "b", "KNOWS", "since"),
       "edge a -[KNOWS]-> b is missing required field since"},
      {S::node_field_type_mismatch("Person", "age", "Int64", "Float64"),
       "node label Person field age expected Int64, got Float64"},
      {S::edge_field_type_mismatch("KNOWS", "since", "Date32", "Utf8"),
       "edge type KNOWS field since expected Date32, got Utf8"},
      {S::unique_violation("node label Person", "email", "x@y"),
       "node label Person violates unique field email=x@y"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(cases[i].first.kind()), i);
    EXPECT_EQ(cases[i].first.text(), cases[i].second);
  }
}

// A field made when read is, to every reader, the field held as text; it is made only
// by those readers, and two records made from the same part compare without making it.
TEST(SchemaValidationErrorText, DeferredFieldReadsAsTheSameText) {
  // made counts renders, so the test can prove that building, copying and comparing never render.
  struct Parts final : DeferredText::Source {
    mutable int made = 0;
    std::string render(std::uint32_t part) const override {
      ++made;
      return "part \"" + std::to_string(part) + "\"";
    }
  };
  const auto parts = std::make_shared<Parts>();
  using S = SchemaValidationError;
  // Builds a type mismatch whose last field is deferred text for the given part.
  auto deferred = [&](std::string label, std::uint32_t part) {
    return S::node_field_type_mismatch(std::move(label), "<schema>", "resolved schema",
                                       DeferredText(parts, part));
  };
  const S held = S::node_field_type_mismatch("A", "<schema>", "resolved schema", "part \"7\"");
  const S made = deferred("A", 7);
  std::vector<S> many(1000, deferred("A", 7));
  // 1000 copies and comparisons of records that share a source and a part render nothing.
  EXPECT_EQ(parts->made, 0);
  EXPECT_EQ(made, deferred("A", 7));
  EXPECT_EQ(many, std::vector<S>(1000, made));
  EXPECT_EQ(parts->made, 0);

  // text() renders the deferred field, and it reads the same as the held string.
  EXPECT_EQ(made.text(), "node label A field <schema> expected resolved schema, got part \"7\"");
  EXPECT_EQ(made.debug(),
            R"(NodeFieldTypeMismatch { label: "A", field: "<schema>", expected: "resolved )"
            R"(schema", actual: "part \"7\"" })");
  EXPECT_EQ(made.debug(), held.debug());
  EXPECT_EQ(made.field(0), "A");
  EXPECT_EQ(made.field(3), "part \"7\"");
  // A deferred record equals a record holding the same text, in either order.
  EXPECT_EQ(made, held);
  EXPECT_EQ(held, made);
  // Other parts, labels or kinds differ, by text.
  EXPECT_NE(made, deferred("A", 8));
  EXPECT_NE(made, deferred("B", 7));
  EXPECT_NE(made, S::edge_field_type_mismatch("A", "<schema>", "resolved schema", "part \"7\""));
  // A report built from either record gives the same message.
  EXPECT_EQ(GFError::schema_validation({made}).text(),
            GFError::schema_validation({held}).text());
}

// Builds n undefined-label errors for nodes n1 to n<n>, in order.
std::vector<SchemaValidationError> labels(int n) {
  std::vector<SchemaValidationError> out;
  for (int i = 1; i <= n; ++i) {
    out.push_back(SchemaValidationError::undefined_node_label("n" + std::to_string(i), "X"));
  }
  return out;
}

std::string listed(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) {
    // The index is right-aligned to two characters, so 1 to 9 get a leading space and 10 does not.
    out += (i < 10 ? "  [ " : "  [") + std::to_string(i) + "] node n" + std::to_string(i) +
           " uses undefined label X\n";
  }
  return out;
}

TEST(SchemaValidationReport, ListsAtMostTenAndCountsTheRest) {
  struct Case {
    int n;
    std::string message;
  };
  const std::vector<Case> cases = {
      {0, "schema validation failed with 0 error(s):\n"},
      {1, "schema validation failed with 1 error(s):\n  [ 1] node n1 uses undefined label X\n"},
      {10, "schema validation failed with 10 error(s):\n" + listed(1, 10)},
      {11, "schema validation failed with 11 error(s):\n" + listed(1, 10) + "  ... and 1 more"},
      {25, "schema validation failed with 25 error(s):\n" + listed(1, 10) + "  ... and 15 more"},
  };
  for (const auto& c : cases) {
    const GFError e = GFError::schema_validation(labels(c.n));
    EXPECT_EQ(e.kind(), ErrorKind::SchemaValidation);
    EXPECT_EQ(e.text(), c.message) << "n = " << c.n;
    // The value keeps every error, in order, whatever the message shows.
    EXPECT_EQ(e.errors(), labels(c.n));
    EXPECT_EQ(e.error_count(), static_cast<std::size_t>(c.n));
    // Made from the shown errors and the count: the same message, and the shown
    // errors alone kept.
    const GFError shown = GFError::schema_validation(labels(std::min(c.n, 10)), c.n);
    EXPECT_EQ(shown.text(), c.message) << "n = " << c.n;
    EXPECT_EQ(shown.errors(), labels(std::min(c.n, 10)));
    EXPECT_EQ(shown.error_count(), static_cast<std::size_t>(c.n));
  }
  // Confirms that the two-digit index gets no padding space.
  EXPECT_NE(listed(10, 10).find("  [10] "), std::string::npos);
}

TEST(GFErrorDebug, StructuralForm) {
  EXPECT_EQ(GFError::reserved_column_type("_id", "Utf8", "Int64").debug(),
            R"(ReservedColumnType { column: "_id", expected: "Utf8", actual: "Int64" })");
  EXPECT_EQ(GFError::length_mismatch(2, 3).debug(),
            "LengthMismatch { expected: 2, actual: 3 }");
  EXPECT_EQ(GFError::invalid_direction(-1).debug(), "InvalidDirection { value: -1 }");
  // Debug quotes string fields and escapes the quote and the line feed.
  EXPECT_EQ(GFError::column_not_found("a\"b\n").debug(),
            R"(ColumnNotFound { column: "a\"b\n" })");
  EXPECT_EQ(GFError::io_other("boom").debug(), R"(IoError(Custom { kind: Other, error: "boom" }))");

  const GFError sv = GFError::schema_validation(
      {SchemaValidationError::undefined_edge_type("a", "b", "T")});
  // The SchemaValidation debug form nests the escaped message and the debug form of each error.
  EXPECT_EQ(sv.debug(),
            "SchemaValidation { message: \"schema validation failed with 1 error(s):\\n  [ 1] "
            "edge a -[T]-> b uses undefined edge type\\n\", errors: [UndefinedEdgeType { src: "
            "\"a\", dst: \"b\", edge_type: \"T\" }] }");
  EXPECT_EQ(SchemaValidationError::missing_required_edge_field("a", "b", "T", "f").debug(),
            R"(MissingRequiredEdgeField { src: "a", dst: "b", edge_type: "T", field: "f" })");
}

}  // namespace
}  // namespace vormid
