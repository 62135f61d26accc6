// The walker: statements, declarations and metadata of a document, the values of
// literals, and which error a text reports first.
#include "io/gf/parser.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "gf_fixtures.hpp"
#include "io/gf/type_expr.hpp"

namespace vormid::io::gf {
namespace {

using testing::error_text;

// Joins key=value pairs in the object's own iteration order. The node test shows that order is the
// byte order of the keys.
std::string debug(const GFValue::Object& props) {
  std::string out;
  for (const auto& [k, v] : props) out += (out.empty() ? "" : ", ") + k + "=" + v.debug();
  return out;
}

// Errors raised while decoding the literal propagate as GFError, which `error_text` turns into
// text.
GFValue value_of(const std::string& literal) {
  const ParsedGfDocument doc = parse_gf("(a {v: " + literal + "})");
  return doc.nodes.at(0).props.at("v");
}

// Every header part is checked, so a byte-order mark, whitespace or comments alone add nothing
// anywhere.
TEST(GfParser, EmptyTextsGiveEmptyDocuments) {
  for (const std::string text : {"", "\xEF\xBB\xBF \n# c\n\t", "# only\r\n# comments"}) {
    const ParsedGfDocument doc = parse_gf(text);
    EXPECT_TRUE(doc.nodes.empty() && doc.edges.empty() && doc.header.meta.empty() &&
                doc.header.imports.empty() && doc.header.schema.node_schemas.empty() &&
                doc.header.schema.edge_schemas.empty() && doc.header.schema.namespaces.empty())
        << text;
  }
}

// Labels keep their written order and any repeats. Each statement becomes its own node, even when
// ids repeat.
TEST(GfParser, NodeStatements) {
  const ParsedGfDocument doc =
      parse_gf("(a: Person|Person) (b) (c {b: 1, a: 2, b: 3}) (c {x: [1, null], y: {k: \"v\"}})");
  ASSERT_EQ(doc.nodes.size(), 4u);
  EXPECT_EQ(doc.nodes[0].labels, (std::vector<std::string>{"Person", "Person"}));
  EXPECT_TRUE(doc.nodes[1].labels.empty() && doc.nodes[1].props.empty());
  // Keys in byte order, the last of a repeated key kept.
  EXPECT_EQ(debug(doc.nodes[2].props), "a=Int(2), b=Int(3)");
  // A repeated id is two statements; the table refuses it later.
  EXPECT_EQ(doc.nodes[3].id, "c");
  EXPECT_EQ(debug(doc.nodes[3].props),
            "x=List([Int(1), Null]), y=Object({\"k\": String(\"v\")})");
}

// Each row is printed as src>dst:type:direction{props}.
TEST(GfParser, EdgeStatementsRecordTailHeadAndArrow) {
  const ParsedGfDocument doc =
      parse_gf("a -[K]-> b {w: 1}\na <-[K]- b\na <-[K]-> b {w: 2}\na --[K]-- b");
  std::string rows;
  for (const ParsedEdgeDecl& e : doc.edges) {
    rows += e.src + ">" + e.dst + ":" + e.edge_type + ":" +
            std::to_string(static_cast<int>(e.direction)) + "{" + debug(e.props) + "} ";
  }
  // An in-edge is stored head first with direction 1. The bidirectional edge becomes two rows, a>b
  // with 0 and b>a with 1, and both carry the same properties. The undirected edge gets 3.
  EXPECT_EQ(rows, "a>b:K:0{w=Int(1)} b>a:K:1{} a>b:K:0{w=Int(2)} b>a:K:1{w=Int(2)} a>b:K:3{} ");
}

// Leading zeros still read as decimal, so 007 is 7. One past either int64 bound is an error that
// names the side it overflowed.
TEST(GfParser, NumbersReadToTheirValues) {
  EXPECT_EQ(value_of("9223372036854775807").as_int(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(value_of("-9223372036854775808").as_int(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(value_of("007").as_int(), 7);
  EXPECT_EQ(error_text([] { value_of("9223372036854775808"); }),
            "parse error: invalid integer 9223372036854775808: number too large to fit in a signed "
            "64-bit integer");
  EXPECT_EQ(error_text([] { value_of("-9223372036854775809"); }),
            "parse error: invalid integer -9223372036854775809: number too small to fit in a "
            "signed 64-bit integer");
  EXPECT_EQ(value_of("1.5").as_float(), 1.5);
  EXPECT_EQ(value_of("2E3").as_float(), 2000.0);
  const double neg_zero = value_of("-0.0").as_float();
  EXPECT_TRUE(neg_zero == 0.0 && std::signbit(neg_zero));
  // Beyond the double range: infinities; below the smallest subnormal: zeros.
  EXPECT_EQ(value_of("1e999").as_float(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(value_of("-1e999").as_float(), -std::numeric_limits<double>::infinity());
  // 1000e306 equals 1e309, which is past the double range even though the exponent written is only
  // 306.
  EXPECT_EQ(value_of("1000e306").as_float(), std::numeric_limits<double>::infinity());
  // That is −1e-326, under the smallest subnormal, so it rounds to zero and keeps the sign. 5e-324
  // rounds to the smallest subnormal.
  const double tiny = value_of("-0.000001e-320").as_float();
  EXPECT_TRUE(tiny == 0.0 && std::signbit(tiny));
  EXPECT_EQ(value_of("5e-324").as_float(), std::numeric_limits<double>::denorm_min());
}

TEST(GfParser, StringsDecodeAsJsonStringLiterals) {
  EXPECT_EQ(value_of("\"a\\u00e9\"").as_text(), "a\xC3\xA9");
  EXPECT_EQ(value_of("\"q\\\" b\\\\ n\\n r\\r t\\t\"").as_text(), "q\" b\\ n\n r\r t\t");
  EXPECT_EQ(value_of("\"\\ud83d\\ude00 \\u0000\"").as_text(), std::string("\xF0\x9F\x98\x80 \0", 6));
  EXPECT_EQ(value_of("\"caf\xC3\xA9\"").as_text(), "caf\xC3\xA9");
  // What the grammar lets through but JSON does not: raw control characters and
  // lone surrogates. The decoder's message names the fault and its position.
  const std::string raw = error_text([] { value_of("\"two\nlines\""); });
  EXPECT_EQ(raw.rfind("parse error: invalid string literal \"two\nlines\": ", 0), 0u) << raw;
  EXPECT_NE(raw.find("control character U+000A (LF)"), std::string::npos) << raw;
  EXPECT_NE(raw.find("line 2"), std::string::npos) << raw;
  // The cases are a lone high surrogate, a lone low surrogate, and a high surrogate followed by an
  // escape that is not a low one.
  for (const std::string lone : {"\"\\ud800\"", "\"\\udc00x\"", "\"\\ud800\\u0041\""}) {
    const std::string e = error_text([&] { value_of(lone); });
    EXPECT_EQ(e.rfind("parse error: invalid string literal " + lone + ": ", 0), 0u) << e;
    EXPECT_NE(e.find("surrogate"), std::string::npos) << e;
  }
}

// A later @meta key replaces the earlier value. Namespace blocks merge key by key, and the import
// path has its escapes decoded.
TEST(GfParser, MetadataNamespacesAndImports) {
  const ParsedGfDocument doc = parse_gf(
      "@meta {k: 1, j: [true]} @meta {k: \"second\"}\n"
      "@namespace {ex: \"http://x/\"} @namespace {ex: \"http://y/\", b: \"z\"}\n"
      "@import \"a\\tb.gf\"");
  EXPECT_EQ(doc.header.meta.at("k").debug(), "String(\"second\")");
  EXPECT_EQ(doc.header.meta.at("j").debug(), "List([Bool(true)])");
  EXPECT_EQ(doc.header.schema.namespaces.at("ex"), "http://y/");
  EXPECT_EQ(doc.header.schema.namespaces.at("b"), "z");
  EXPECT_EQ(doc.header.imports, (std::vector<std::string>{"a\tb.gf"}));
  EXPECT_EQ(error_text([] { parse_gf("@namespace {x: 5}"); }),
            "parse error: namespace value for x must be string, got Int(5)");
  // Checked in key order, after the whole block read.
  EXPECT_EQ(error_text([] { parse_gf("@namespace {z: 1, a: null}"); }),
            "parse error: namespace value for a must be string, got Null");
  // A repeated key keeps its last value, which is a string, so the check passes.
  EXPECT_NO_THROW(parse_gf("@namespace {x: 5, x: \"later\"}"));
}

// Fields keep their declaration order, a bare "List" becomes List(Any), and "List< Int > ?"
// becomes Optional(List(Int)).
TEST(GfParser, SchemasAndFieldDefinitions) {
  const ParsedGfDocument doc = parse_gf(
      "node Person extends Base { name: String @unique @index age: Int? @default(0) tags: List }\n"
      "node Base { id: List< Int > ? }\n"
      "edge KNOWS { since: Int }\n"
      "edge KNOWS { weight: Float }\n"
      "node Base { id: Int }\n");
  const NodeSchema& person = doc.header.schema.node_schemas.at("Person");
  EXPECT_EQ(person.extends, std::optional<std::string>("Base"));
  ASSERT_EQ(person.fields.size(), 3u);
  EXPECT_EQ(person.fields[0].debug(),
            "FieldDef { name: \"name\", ty: String, default: None, unique: true, index: true }");
  EXPECT_EQ(person.fields[1].debug(),
            "FieldDef { name: \"age\", ty: Optional(Int), default: Some(Int(0)), unique: false, "
            "index: false }");
  EXPECT_EQ(person.fields[2].ty.debug(), "List(Any)");
  // A schema declared again replaces the earlier one whole.
  EXPECT_EQ(doc.header.schema.node_schemas.at("Base").fields.at(0).ty.debug(), "Int");
  EXPECT_EQ(doc.header.schema.edge_schemas.at("KNOWS").fields.at(0).name, "weight");

  // The message quotes the second directive exactly as written, inner spaces included.
  EXPECT_EQ(error_text([] { parse_gf("node P { age: Int @unique @unique }"); }),
            "parse error: duplicate directive: @unique");
  EXPECT_EQ(error_text([] { parse_gf("node P { age: Int @default(1) @default( 2 ) }"); }),
            "parse error: duplicate directive: @default( 2 )");
  // This message has no "parse error:" prefix; it comes from the type-text parser. The space
  // before '<' is what it rejects here.
  EXPECT_EQ(error_text([] { parse_gf("node P { x: List <Int> }"); }),
            "invalid type: unknown type expression: List <Int>");
  EXPECT_EQ(parse_gf("node P { x: List< Int > ? }").header.schema.node_schemas.at("P").fields[0].ty.debug(),
            "Optional(List(Int))");
}

TEST(GfParser, TypeExpressionTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Int", "Int"},
      {"List", "List(Any)"},
      {"List?", "Optional(List(Any))"},
      {"List<List<DateTime>>", "List(List(DateTime))"},
      {"List< Duration > ?", "Optional(List(Duration))"},
      {"Any", "Any"},
      {"", "invalid type: unknown type expression: "},
      {"int", "invalid type: unknown type expression: int"},
      {"List<>", "invalid type: unknown type expression: "},
      {"Int??", "invalid type: nested optional is not allowed: Int??"},
      {"List<Int?>", "invalid type: List<Optional<T>> is not allowed: List<Int?>"},
      {"List<Int?" "?>", "invalid type: nested optional is not allowed: Int??"},
  };
  // A GFError is caught and its text compared, so that results and errors share one table.
  for (const auto& [text, expected] : cases) {
    std::string got;
    try {
      got = parse_type_expr_text(text).debug();
    } catch (const GFError& e) {
      got = e.text();
    }
    EXPECT_EQ(got, expected) << text;
  }
}

TEST(GfParser, AGrammarFailureAnywhereComesBeforeAWalkerError) {
  // The walker error stands earlier in the text, the grammar failure later.
  EXPECT_EQ(error_text([] { parse_gf("(a {v: 99999999999999999999})\n(b c)"); }),
            "parse error: line 2, column 4: expected node_label_clause or object\n(b c)\n   ^");
  // Among walker errors, the first in the text.
  EXPECT_EQ(error_text([] { parse_gf("(a {v: \"\\ud800\", w: 99999999999999999999})"); })
                .find("invalid string literal"),
            13u);
}

}  // namespace
}  // namespace vormid::io::gf
