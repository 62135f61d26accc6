// The grammar: which texts match and the rule matches they make, whitespace and its
// give-back, the order of alternatives, comments, the byte-order mark, the nesting
// bound and the positioned report of a text that does not match.
#include "io/gf/grammar.hpp"

#include <string>

#include <gtest/gtest.h>

#include "gf_fixtures.hpp"

namespace vormid::io::gf {
namespace {

using testing::trees;

// Pairs an input text with the exact string the fixture `trees` must render for it.
struct Case {
  std::string text;
  std::string expected;  // trees(text)
};

// Runs every case rather than stopping at the first mismatch, and streams the input text so that a
// failure in a long table names its row.
void expect_trees(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(trees(c.text), c.expected) << "text: " << c.text;
}

// Covers each kind of top-level item once. Leaves keep their exact matched span, so a string leaf
// shows its own quotes inside the rendering quotes, as in `string""x.gf""`. An empty object or
// list renders as a bare rule name, because `trees` prints no text for those two rules.
TEST(GfGrammar, StatementsAndTheirTrees) {
  // Shared by the compact and the spaced spelling below. Both render the same, which shows that
  // whitespace around ':', '|' and '{' never falls inside a leaf's span.
  const std::string labelled =
      "node_decl(node_id\"a\" node_label_clause(label_list(label\"Person\" label\"Admin\")) "
      "props(object(pair_list(pair(ident\"age\" integer\"30\")))))";
  expect_trees({
      {"", ""},
      {" \t\r\n # only a comment\n", ""},
      {"(a)", "node_decl(node_id\"a\")"},
      {"(a: Person|Admin {age: 30})", labelled},
      {"( a : Person | Admin{ age : 30 } )", labelled},
      {"(a_1)(A1)", "node_decl(node_id\"a_1\"); node_decl(node_id\"A1\")"},
      {"a -[KNOWS]-> b", "edge_decl(node_ref\"a\" out_edge(edge_type\"KNOWS\") node_ref\"b\")"},
      {"a <-[KNOWS]- b", "edge_decl(node_ref\"a\" in_edge(edge_type\"KNOWS\") node_ref\"b\")"},
      {"a <-[KNOWS]-> b", "edge_decl(node_ref\"a\" bi_edge(edge_type\"KNOWS\") node_ref\"b\")"},
      {"a --[KNOWS]-- b", "edge_decl(node_ref\"a\" undirected_edge(edge_type\"KNOWS\") node_ref\"b\")"},
      {"a-[K]->b", "edge_decl(node_ref\"a\" out_edge(edge_type\"K\") node_ref\"b\")"},
      {"a -[ K ]-> b {}", "edge_decl(node_ref\"a\" out_edge(edge_type\"K\") node_ref\"b\" props(object))"},
      {"@meta {v: 1}", "meta_block(object(pair_list(pair(ident\"v\" integer\"1\"))))"},
      {"@import \"x.gf\" @import \"y.gf\"", "import_stmt(string\"\"x.gf\"\"); import_stmt(string\"\"y.gf\"\")"},
      {"@namespace {a: \"b\"} @namespace {}",
       "namespace_block(object(pair_list(pair(ident\"a\" string\"\"b\"\")))); namespace_block(object)"},
  });
}

// The grammar checks only the shape of a value. "2024-02-30" is a date although no such day
// exists, "007" is an integer, and a string leaf keeps its escapes undecoded and may hold a raw
// line break; the parser decodes and rejects that later. Datetime is tried before date, as the
// expected list in the reports below shows, so a timestamp is not cut short at its date.
TEST(GfGrammar, ValuesTakeTheFirstAlternativeThatMatches) {
  // Each value in `(a {v: VALUE})`, shown as the pair's value.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0", "integer\"0\""},
      {"-7", "integer\"-7\""},
      {"007", "integer\"007\""},
      {"1.5", "float\"1.5\""},
      {"-0.5e3", "float\"-0.5e3\""},
      {"2E10", "float\"2E10\""},
      {"1e+5", "float\"1e+5\""},
      {"2024-02-30", "date\"2024-02-30\""},
      {"2024-01-02T03:04:05", "datetime\"2024-01-02T03:04:05\""},
      {"true", "boolean\"true\""},
      {"null", "null\"null\""},
      {"\"a\\\"b\\u00e9\"", "string\"\"a\\\"b\\u00e9\"\""},
      {"\"two\nlines\"", "string\"\"two\nlines\"\""},
      {"[]", "list"},
      {"[1, 2,]", "list(value_list(integer\"1\" integer\"2\"))"},
      {"[1, 2.5, [true], {k: null}]",
       "list(value_list(integer\"1\" float\"2.5\" list(value_list(boolean\"true\")) "
       "object(pair_list(pair(ident\"k\" null\"null\")))))"},
      {"{}", "object"},
      {"{a: 1,}", "object(pair_list(pair(ident\"a\" integer\"1\")))"},
  };
  // Wraps each value as the only property of a one-node document, so that every case is checked
  // through the same path.
  for (const auto& [value, tree] : cases) {
    EXPECT_EQ(trees("(a {v: " + value + "})"),
              "node_decl(node_id\"a\" props(object(pair_list(pair(ident\"v\" " + tree + ")))))")
        << value;
  }
}

// Some examples of what fails: numbers need digits on both sides of the point, datetimes take
// neither a zone, a fraction nor a space, keywords are case-sensitive, fields are not separated by
// commas, strings use double quotes, and a comment cannot sit inside a statement.
TEST(GfGrammar, TextsThatDoNotMatch) {
  for (const std::string text : {
           "(a: Person Admin)", "(a: Person, Admin)", "(1)", "(_a)", "(a-b)", "(\"a\")",
           "(a {\"k\": 1})", "a - [KNOWS] -> b", "a -[]-> b", "a -> b", "(a {v: {,}})",
           "(a {v: {a: 1,,}})", "(a {v: 1.})", "(a {v: .5})", "(a {v: +1})", "(a {v: - 1})",
           "(a {v: 1.5e})", "(a {v: 2024-01-02T03:04:05Z})", "(a {v: 2024-01-02T03:04:05.5})",
           "(a {v: 2024-01-02 03:04:05})", "(a {v: True})", "(a {v: FALSE})", "(a {v: NULL})",
           "(a {v: 'x'})", "(a {v: \"\\x\"})", "(a # no\n)", "edge T extends B {}",
           "node P { a: Int, b: Int }", "node P { a: List<Int?> }", "node P { a: List<List?> }",
           "node P { a: Optional<Int> }", "node P { a: string }", "node P { a: Int @default() }",
           "@import more", "(a) }", "(a) word", "(a",
       }) {
    // Only checks that a failure marker appears, not where. `trees` appends the marker after any
    // items it already rendered.
    EXPECT_NE(trees(text).find("<fail at"), std::string::npos) << text;
  }
}

// In the lone carriage return case the comment runs from '#' through "\r(b)" up to the "\n", so
// only (c) is left as an item.
TEST(GfGrammar, CommentsAreTopLevelItemsToTheEndOfTheLine) {
  expect_trees({
      {"# people\n(a)", "node_decl(node_id\"a\")"},
      {"(a) # first\n(b)", "node_decl(node_id\"a\"); node_decl(node_id\"b\")"},
      {"(a) # last line, no line end", "node_decl(node_id\"a\")"},
      // A lone carriage return does not end a comment; "\r\n" does.
      {"# a\r(b)\n(c)", "node_decl(node_id\"c\")"},
      {"# a\r\n(b)", "node_decl(node_id\"b\")"},
      // Inside a string "#" is an ordinary character.
      {"(a {s: \"#\"})", "node_decl(node_id\"a\" props(object(pair_list(pair(ident\"s\" string\"\"#\"\")))))"},
  });
}

// A keyword may run straight into its label: "nodePerson" gives a schema with label Person. The
// grammar accepts a directive given twice; the parser rejects that later with "duplicate
// directive".
TEST(GfGrammar, KeywordsNeedNoDelimiter) {
  expect_trees({
      {"nodePerson{name:String}",
       "node_schema(label\"Person\" field_def(ident\"name\" type_expr(base_type\"String\")))"},
      {"edgeKNOWS{}", "edge_schema(edge_type\"KNOWS\")"},
      // Tried as schemas first, these are edges.
      {"nodes -[T]-> edges", "edge_decl(node_ref\"nodes\" out_edge(edge_type\"T\") node_ref\"edges\")"},
      {"node Person extends Base { }", "node_schema(label\"Person\" extends_clause(label\"Base\"))"},
      {"node P { a: Int @unique @index @default(0) @unique }",
       "node_schema(label\"P\" field_def(ident\"a\" type_expr(base_type\"Int\") unique_directive\"@unique\" "
       "index_directive\"@index\" default_directive(integer\"0\") unique_directive\"@unique\"))"},
  });
}

// The optional and List forms come before the bare ones, so "List" alone does not end a match
// early that "List<Int>" or "List?" would carry on.
TEST(GfGrammar, TypeExpressionsTryOptionalAndListFormsFirst) {
  // The grammar allows spaces inside a List form. The type-text parser accepts "List< Int >" but
  // rejects "List <Int>", so a text can match here and still fail when the schema is read.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"List<List<Int>>",
       "list_type(type_expr_non_optional(list_type(type_expr_non_optional(base_type\"Int\"))))"},
      {"List<Int>?", "list_type_optional(type_expr_non_optional(base_type\"Int\"))"},
      {"List?", "list_bare_optional\"List?\""},
      {"List", "list_bare\"List\""},
      {"Int?", "optional_scalar_type(base_type\"Int\")"},
      {"Int ?", "optional_scalar_type(base_type\"Int\")"},
      {"DateTime", "base_type\"DateTime\""},
      {"Date", "base_type\"Date\""},
      {"List < Int >", "list_type(type_expr_non_optional(base_type\"Int\"))"},
  };
  // Each type is placed as the only field of a one-field schema, so only the inner type tree
  // changes from case to case.
  for (const auto& [type, tree] : cases) {
    EXPECT_EQ(trees("node P { f: " + type + " }"),
              "node_schema(label\"P\" field_def(ident\"f\" type_expr(" + tree + ")))")
        << type;
  }
}

// Where a rule's match ends: whitespace skipped before an absent optional or
// repeated item stays in the match, whitespace before a repetition that stops is
// given back, and type expressions never end in whitespace.
TEST(GfGrammar, WhitespaceIsGivenBackWhereARepetitionStops) {
  const auto pair_text = [](std::string_view text, Rule rule) {
    ItemMatcher m(text);
    // Starting at the first non-whitespace byte makes the spans begin where the item does.
    m.match(m.skip_whitespace(0));
    for (const Pair& p : m.tape()) {
      if (p.rule == rule) return std::string(text.substr(p.start, p.end - p.start));
    }
    return std::string("<none>");
  };
  // No properties: the whitespace before them belongs to the edge.
  EXPECT_EQ(pair_text("a -[T]-> b  \n(c)", Rule::edge_decl), "a -[T]-> b  \n");
  // A field without directives ends in the whitespace skipped before them; with one,
  // the whitespace after it is given back.
  EXPECT_EQ(pair_text("node P { a: Int   }", Rule::field_def), "a: Int   ");
  // With a directive present, the repetition of directives runs once and then stops, so the
  // whitespace skipped after "@unique" is given back.
  EXPECT_EQ(pair_text("node P { a: Int @unique   }", Rule::field_def), "a: Int @unique");
  // The "| label" repetition ran once and then stopped, so the trailing spaces are given back
  // while the inner ones stay.
  EXPECT_EQ(pair_text("(a: A |  B  )", Rule::label_list), "A |  B");
  // Here the "| label" repetition never matched at all, so the whitespace skipped while looking
  // for '|' stays in the match.
  EXPECT_EQ(pair_text("(a: A  )", Rule::label_list), "A  ");
  // The type expression stops at its last token, even when a space comes before '>' or '?'.
  EXPECT_EQ(pair_text("node P { a: List < Int >  }", Rule::type_expr), "List < Int >");
  EXPECT_EQ(pair_text("node P { a: Int ? }", Rule::type_expr), "Int ?");
}

// `trees` skips a byte-order mark only at offset 0. At offset 1 it is an unexpected byte, and
// after an item it makes the next item fail at offset 3.
TEST(GfGrammar, AByteOrderMarkOnlyFirst) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_EQ(trees(bom + "(a)"), "node_decl(node_id\"a\")");
  EXPECT_EQ(trees(bom), "");
  const std::string late = " " + bom + "(a)";
  EXPECT_NE(trees(late).find("<fail at 1>"), std::string::npos);
  // Only the position and the first letter of "expected" are pinned here; the list of expected
  // rules is not.
  EXPECT_EQ(failure_report(late, 0).substr(0, 19), "line 1, column 2: e");
  EXPECT_NE(trees("(a)" + bom).find("<fail at 3>"), std::string::npos);
}

// Lines and columns count from 1. The report repeats only the failing line, without its "\r", and
// puts the caret after column − 1 spaces. The first-item list offers bom only at the very start of
// the text. In "(a) x" the x can begin a node reference, so the failure lies after it, at column
// 6, where an arrow is expected.
TEST(GfGrammar, ReportsNameTheFurthestFailureAndTheRulesExpectedThere) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(a b)", "line 1, column 4: expected node_label_clause or object\n(a b)\n   ^"},
      {"(a) x", "line 1, column 6: expected out_edge, in_edge, bi_edge or undirected_edge\n(a) x\n     ^"},
      {"(a)\n(b c)", "line 2, column 4: expected node_label_clause or object\n(b c)\n   ^"},
      {"(a: )", "line 1, column 5: expected label\n(a: )\n    ^"},
      {"(a {x: })",
       "line 1, column 8: expected object, list, boolean, null, string, integer, float, datetime "
       "or date\n(a {x: })\n       ^"},
      {"}",
       "line 1, column 1: expected EOI, bom, meta_block, namespace_block, import_stmt, "
       "node_schema, edge_schema, node_decl or node_ref\n}\n^"},
      {"(a)\n}\n", "line 2, column 1: expected EOI, meta_block, namespace_block, import_stmt, "
                   "node_schema, edge_schema, node_decl or node_ref\n}\n^"},
      // Columns count characters; the marker keeps tabs so that it lines up.
      {"(a {s: \"\xC3\xA9\xC3\xA9\", t: })",
       "line 1, column 17: expected object, list, boolean, null, string, integer, float, "
       "datetime or date\n(a {s: \"\xC3\xA9\xC3\xA9\", t: })\n                ^"},
      {"\t(a b)", "line 1, column 5: expected node_label_clause or object\n\t(a b)\n\t   ^"},
      {"(a)\r\n(b c)\r\n", "line 2, column 4: expected node_label_clause or object\n(b c)\n   ^"},
  };
  for (const auto& [text, report] : cases) {
    EXPECT_EQ(failure_report(text, 0), report) << text;
  }
}

// "(a) " is 4 characters and is followed by 200 spaces, which puts x at column 205. The failure
// lies just past x, at column 206. The shown line is 81 characters, a leading marker plus 79
// spaces plus x, and the caret line has 81 spaces.
TEST(GfGrammar, AVeryLongLineIsShownAroundTheColumn) {
  const std::string text = "(a) " + std::string(200, ' ') + "x";
  const std::string report = failure_report(text, 0);
  EXPECT_EQ(report.substr(0, report.find('\n')),
            "line 1, column 206: expected out_edge, in_edge, bi_edge or undirected_edge");
  // 80 characters before the column, the column, nothing after it.
  const std::string shown = report.substr(report.find('\n') + 1);
  EXPECT_EQ(shown, "\xE2\x80\xA6" + std::string(79, ' ') + "x\n" + std::string(81, ' ') + "^");
}

// The three unclosed inputs of 100000 openers reach the bound and throw, rather than exhausting
// the stack.
TEST(GfGrammar, NestingIsBoundedNotLimitedByTheStack) {
  const auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string inner;
    for (int i = 0; i < depth; ++i) inner += open;
    inner += "1";
    for (int i = 0; i < depth; ++i) inner += close;
    return "(a {v: " + inner + "})";
  };
  // One level under the bound still matches with no failure marker.
  EXPECT_EQ(trees(nested(kMaxNesting - 1, "[", "]")).find("<fail"), std::string::npos);
  for (const std::string text :
       {nested(kMaxNesting, "[", "]"), std::string("(a {v: ") + std::string(100000, '['),
        std::string("(a ") + [] {
          std::string s;
          for (int i = 0; i < 100000; ++i) s += "{a: ";
          return s;
        }(),
        std::string("node P { a: ") + [] {
          std::string s;
          for (int i = 0; i < 100000; ++i) s += "List<";
          return s;
        }()}) {
    // A nesting overflow comes out of `trees` as a thrown parse error, not as a failure marker.
    const GFError e = testing::thrown([&] { trees(text); });
    EXPECT_EQ(e.kind(), ErrorKind::ParseError);
    EXPECT_NE(e.text().find("nest more than 128 levels deep"), std::string::npos) << e.text();
  }
  // "(a {v: " is 7 characters, so column 135 is the 128th '['. Together with the braces of the
  // properties object, that bracket opens the 129th level.
  const std::string deep = std::string("(a {v: ").append(200, '[');
  EXPECT_EQ(testing::error_text([&] { trees(deep); }),
            "parse error: line 1, column 135: lists, objects and List types nest more than 128 "
            "levels deep");
}

}  // namespace
}  // namespace vormid::io::gf
