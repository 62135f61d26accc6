// The frame builder: tables, column order and types, inference and declarations,
// dates, the order in which failures are reported, and reading in parts.
#include "io/gf/builder.hpp"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/schema/schema.hpp"
#include "core/util/pool.hpp"
#include "gf_fixtures.hpp"

namespace vormid::io::gf {
namespace {

using testing::column_type;
using testing::error_text;
using testing::names;
using testing::read;
using testing::values;

const arrow::RecordBatch& nodes(const GraphFrame& g) { return *g.nodes().batch(); }
const arrow::RecordBatch& edges(const GraphFrame& g) { return *g.edges().batch(); }

TEST(GfBuilder, ReservedColumnsAndEmptyTables) {
  const GraphFrame g = read("(a: P|Q) (b)");
  EXPECT_EQ(names(nodes(g)), (std::vector<std::string>{"_id", "_label"}));
  EXPECT_EQ(nodes(g).schema()->ToString(),
            "_id: string not null\n_label: list<item: string> not null");
  EXPECT_EQ(values(nodes(g), "_label"), "[[\"P\", \"Q\"], []]");
  EXPECT_EQ(edges(g).schema()->ToString(),
            "_src: string not null\n_dst: string not null\n_type: string not null\n"
            "_direction: int8 not null");
  EXPECT_EQ(g.edge_count(), 0u);
  EXPECT_EQ(g.schema(), nullptr);
  const GraphFrame empty = read("");
  EXPECT_EQ(empty.node_count() + empty.edge_count(), 0u);
}

TEST(GfBuilder, ColumnsInOrderOfFirstAppearance) {
  EXPECT_EQ(names(nodes(read("(a {b: 1, a: 2})"))),
            (std::vector<std::string>{"_id", "_label", "a", "b"}));
  EXPECT_EQ(names(nodes(read("(x {b: 1, a: 1}) (y {c: 1, a: 1})"))),
            (std::vector<std::string>{"_id", "_label", "a", "b", "c"}));
  EXPECT_EQ(names(nodes(read("(x {z: 1}) (y {a: 1})"))),
            (std::vector<std::string>{"_id", "_label", "z", "a"}));
  const GraphFrame g = read("(a) (b) a -[T]-> b {w: 1.5} b <-[U]-> a {n: \"x\"}");
  EXPECT_EQ(names(edges(g)),
            (std::vector<std::string>{"_src", "_dst", "_type", "_direction", "w", "n"}));
  EXPECT_EQ(values(edges(g), "_src"), "[\"a\", \"b\", \"a\"]");
  EXPECT_EQ(values(edges(g), "_direction"), "[0, 0, 1]");
  EXPECT_EQ(values(edges(g), "n"), "[null, \"x\", \"x\"]");
}

TEST(GfBuilder, TypesAreInferredAndMerged) {
  struct Case {
    std::string text;
    std::string type;
    std::string values;
  };
  const std::vector<Case> cases = {
      {"(a {v: 1}) (b {v: 2.5})", "Float64", "[1, 2.5]"},
      {"(a {v: 1}) (b)", "Int64 nullable", "[1, null]"},
      {"(a {v: null}) (b {v: true})", "Boolean nullable", "[null, true]"},
      {"(a {v: \"x\"})", "Utf8", "[\"x\"]"},
      {"(a {v: 2024-02-29}) (b {v: 1969-12-31})", "Date32", "[2024-02-29, 1969-12-31]"},
      {"(a {v: 1970-01-01T00:00:01})", "Timestamp(Microsecond, None)", "[1970-01-01 00:00:01.000000]"},
      {"(a {v: [\"a\", null]})", "List(Utf8)", "[[\"a\", null]]"},
      {"(a {v: [1, 2.5]}) (b {v: [3]})", "List(Float64)", "[[1, 2.5], [3]]"},
      {"(a {v: [true]}) (b {v: null}) (c)", "List(Boolean) nullable", "[[true], null, null]"},
      // An empty or all-null list takes its item type from the other rows.
      {"(a {v: []}) (b {v: [\"x\"]}) (c {v: [null]})", "List(Utf8)", "[[], [\"x\"], [null]]"},
      {"(a {v: [1]}) (b {v: []})", "List(Int64)", "[[1], []]"},
      {"(a {v: [[], [1]]})", "<unsupported>", ""},
  };
  for (const Case& c : cases) {
    std::string type, vals;
    try {
      const GraphFrame g = read(c.text);
      type = column_type(nodes(g), "v");
      vals = values(nodes(g), "v");
    } catch (const GFError& e) {
      type = e.kind() == ErrorKind::UnsupportedOperation ? "<unsupported>" : e.text();
    }
    EXPECT_EQ(type, c.type) << c.text;
    if (!c.values.empty()) EXPECT_EQ(vals, c.values) << c.text;
  }
  // Timestamps hold microseconds and dates days since 1970-01-01.
  const GraphFrame g = read("(a {t: 1970-01-01T00:00:01, d: 1969-12-31})");
  EXPECT_EQ(std::static_pointer_cast<arrow::TimestampArray>(nodes(g).GetColumnByName("t"))->Value(0), 1000000);
  EXPECT_EQ(std::static_pointer_cast<arrow::Date32Array>(nodes(g).GetColumnByName("d"))->Value(0), -1);
}

TEST(GfBuilder, ColumnsThatCannotBeTyped) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(a {x: 1}) (b {x: \"a\"})", "type inference failed for column x: cannot merge inferred types Int64 and Utf8"},
      {"(a {x: [1]}) (b {x: [\"a\"]})", "type inference failed for column x: cannot merge inferred types Int64 and Utf8"},
      {"(a {x: [1, [2]]})", "type inference failed for column x: cannot merge inferred types Int64 and List(Int64)"},
      {"(a {x: []}) (b {x: 1})", "type inference failed for column x: cannot merge inferred types List(Null) and Int64"},
      {"(a {x: 1.5}) (b {x: 2024-01-01})", "type inference failed for column x: cannot merge inferred types Float64 and Date32"},
      {"(a {tags: []})", "cannot infer type for column: tags"},
      {"(a {tags: [null]}) (b {tags: []})", "cannot infer type for column: tags"},
      {"(a {x: null})", "cannot infer type for column: x"},
      {"(a {x: {a: 1}})", "unsupported operation: object property columns are not supported in SER-004: x"},
      {"(a {x: [1, {a: 1}]})", "unsupported operation: object property columns are not supported in SER-004: x"},
      {"(a {x: [[1]]})", "unsupported operation: SER-004 frame builder does not support column x with type List(List(Int64)) yet"},
      {"(a {x: [2024-01-01]})", "unsupported operation: SER-004 frame builder does not support column x with type List(Date32) yet"},
      {"(a {x: 2023-02-29})", "parse error: invalid date literal: 2023-02-29"},
      {"(a {x: 2024-04-31T00:00:00})", "parse error: invalid date literal: 2024-04-31"},
      {"(a {x: 2024-01-01T24:00:00})", "parse error: invalid datetime literal: 2024-01-01T24:00:00"},
      {"(a {x: 2024-01-01T00:60:00})", "parse error: invalid datetime literal: 2024-01-01T00:60:00"},
      {"(a {x: 2024-13-01})", "parse error: invalid date literal: 2024-13-01"},
      {"(a) (a)", "duplicate node id: a"},
      {"(a) a -[T]-> b", "dangling edge: a -> b"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(error_text([&] { read(text); }), message) << text;
}

TEST(GfBuilder, DeclarationsTypeColumnsThatValuesDoNot) {
  // Null everywhere: the declared type decides.
  const GraphFrame g = read("node P { n: Int? t: List<String>? }\n(a: P {n: null, t: null})");
  EXPECT_EQ(column_type(nodes(g), "n"), "Int64 nullable");
  EXPECT_EQ(column_type(nodes(g), "t"), "List(Utf8) nullable");
  ASSERT_NE(g.schema(), nullptr);
  // Empty lists: the declaration fixes the item type.
  EXPECT_EQ(column_type(nodes(read("node P { t: List<Int> }\n(a: P {t: []})")), "t"), "List(Int64)");
  EXPECT_EQ(column_type(nodes(read("node P { t: List }\n(a: P {t: []})")), "t"), "List(Utf8)");
  // Values decide against a declaration: Any holding integers is an Int64 column.
  EXPECT_EQ(column_type(nodes(read("node P { v: Any }\n(a {v: 1})")), "v"), "Int64");
  // Inherited fields count; edge types declare their own.
  EXPECT_EQ(column_type(nodes(read("node B { n: Int? }\nnode P extends B {}\n(a: P {n: null})")), "n"),
            "Int64 nullable");
  EXPECT_EQ(column_type(edges(read("edge T { w: Float? }\n(a) a -[T]-> a {w: null}")), "w"),
            "Float64 nullable");

  const std::vector<std::pair<std::string, std::string>> failures = {
      {"(a {n: null})", "cannot infer type for column: n"},
      // Two declarations that disagree declare nothing.
      {"node P { n: Int? }\nnode Q { n: String? }\n(a: P|Q {n: null})", "cannot infer type for column: n"},
      // A declaration that is no list cannot type list items.
      {"node P { t: String? }\n(a: P {t: null}) (b {t: []})", "cannot infer type for column: t"},
      {"node P { d: Duration? }\n(a: P {d: null})",
       "unsupported operation: SER-004 frame builder does not support column d with type Duration(Microsecond) yet"},
      {"node P { d: List<Date>? }\n(a: P {d: null})",
       "unsupported operation: SER-004 frame builder does not support column d with type List(Date32) yet"},
  };
  for (const auto& [text, message] : failures) EXPECT_EQ(error_text([&] { read(text); }), message) << text;
}

TEST(GfBuilder, PropertiesAreCheckedAgainstTheirDeclarations) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"node Person { score: Float }\n(a: Person {score: 1})",
       "type mismatch: node a:Person: property score does not match declared type Float"},
      {"node P { n: Int }\n(a: Q|P {n: null}) (b)",
       "type mismatch: node a:P: property n does not match declared type Int"},
      {"node P { t: List<String> }\n(a: P {t: [\"x\", 1]})",
       "type mismatch: node a:P: property t does not match declared type List(String)"},
      {"edge T { w: Int? }\n(a) a -[T]-> a {w: \"x\"}",
       "type mismatch: edge a -[T]-> a: property w does not match declared type Optional(Int)"},
      {"node P extends Q {}\n(a: P)", "schema mismatch: node label Q is not declared in schema"},
      // A declared label lists a required field the node lacks: schema validation.
      {"node P { n: Int }\n(a: P)",
       "schema validation failed with 1 error(s):\n  [ 1] node a:P is missing required field n\n"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(error_text([&] { read(text); }), message) << text;
}

// The first failure in the order of the checks: node properties, node planning, node
// building, the node table, then the same for edges, then the graph.
TEST(GfBuilder, FailuresComeInTheOrderOfTheChecks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // A declared-type mismatch before an inference failure of an earlier column.
      {"node P { s: Int }\n(a {r: 1}) (b: P {r: \"x\", s: \"y\"})",
       "type mismatch: node b:P: property s does not match declared type Int"},
      // Planning of every column before building of any: a bad date in the first
      // column, an inference failure in the second.
      {"(a {d: 2023-02-29, e: 1}) (b {e: \"x\"})",
       "type inference failed for column e: cannot merge inferred types Int64 and Utf8"},
      // Within planning, column order; within a column, row order.
      {"(a {b: 1, c: true}) (b {b: \"x\", c: 1}) (c {b: 1.5})",
       "type inference failed for column b: cannot merge inferred types Int64 and Utf8"},
      {"(a {d: 2023-02-29}) (b {d: 2023-02-30})", "parse error: invalid date literal: 2023-02-29"},
      // Node failures before edge failures, whatever comes first in the text.
      {"(a) a -[T]-> a {w: 1} a -[T]-> a {w: \"x\"}\n(a)", "duplicate node id: a"},
      {"(a) a -[T]-> a {w: 1} a -[T]-> a {w: \"x\"}\n(b {n: 1}) (c {n: true})",
       "type inference failed for column n: cannot merge inferred types Int64 and Boolean"},
      {"(a) a -[T]-> b {w: 1} a -[T]-> a {w: \"x\"}",
       "type inference failed for column w: cannot merge inferred types Int64 and Utf8"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(error_text([&] { read(text); }), message) << text;
}

// A text read in parts (tiny parts here) gives the very graph, or the very error, of
// the text read in one go: parts start inside items, comments and strings too.
TEST(GfBuilder, ReadingInPartsChangesNothing) {
  std::string text = "node P { n: Int? t: List<String>? }\n@meta {m: 1}\n";
  for (int i = 0; i < 300; ++i) {
    text += fmt::format("(n{}: P {{n: {}", i, i % 7 ? std::to_string(i) : "null");
    if (i % 5 == 0) text += ", t: [\"x\\ny\", null]";
    if (i % 11 == 0) text += fmt::format(", f: {}.5", i);
    text += "})\n";
    if (i % 13 == 0) text += "# a comment (with a paren\n";
    if (i % 17 == 0) text += fmt::format("(m{} {{\n  s: \"(x) # y\\n\",\n  g: {}\n}})\n", i, i);
    // Lines inside an item that look like the start of one.
    if (i % 19 == 0) text += fmt::format("(p{}\n{{\ng: {},\nh: [1,\n2]\n}})\n", i, i);
    if (i > 0) text += fmt::format("n{} -[E]-> n{}{}\n", i - 1, i, i % 3 ? " {w: 1}" : "");
  }
  const GraphFrame whole = read(text, 0);
  for (std::size_t part : {1, 7, 64, 1000}) {
    const GraphFrame parts = read(text, part);
    EXPECT_TRUE(parts.nodes().batch()->Equals(*whole.nodes().batch(), /*check_metadata=*/true)) << part;
    EXPECT_TRUE(parts.edges().batch()->Equals(*whole.edges().batch(), true)) << part;
    EXPECT_EQ(*parts.schema(), *whole.schema());
  }
  // Errors too: the one a reading from start to end reports.
  std::vector<std::string> bad_texts;
  for (const char* tail : {"(z {f: \"no\"})", "(q {n: 2023-02-29})", "(q b)", "(n3)",
                           "(q {s: \"raw\nline\"})"}) {
    bad_texts.push_back(text);
    bad_texts.back().append(tail);
  }
  bad_texts.push_back(std::string("(z {f: \"x\"})\n").append(text));
  bad_texts.push_back(std::string("(a {v: 99999999999999999999})\n").append(text).append("(q b)"));
  for (const std::string& bad : bad_texts) {
    const std::string expected = error_text([&] { read(bad, 0); });
    EXPECT_NE(expected, "<none>");
    for (std::size_t part : {1, 64}) EXPECT_EQ(error_text([&] { read(bad, part); }), expected) << part;
  }
}

TEST(GfBuilder, OneWorkerReadsTheSameGraph) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "(n" + std::to_string(i) + " {v: " + std::to_string(i) + "})\n";
  const GraphFrame parallel = read(text, 512);
  pool::SingleWorkerScope one;
  const GraphFrame single = read(text, 512);
  EXPECT_TRUE(parallel.nodes().batch()->Equals(*single.nodes().batch(), true));
}

}  // namespace
}  // namespace vormid::io::gf
