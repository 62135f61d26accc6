// Strict reading of the JSON records: key order, extra keys and whitespace do not
// matter; missing, repeated, mistyped and out-of-range values, wrong array lengths
// and trailing text fail with the reader's message and position.
#include <gtest/gtest.h>

#include "gfb_fixtures.hpp"

namespace vormid::io::gfb {
namespace {

using vormid::testing::expect_gf_error;

// The object form, a reordered object with an extra nested key and blanks, and the six-item array
// form in field order all parse to one footer.
TEST(GfbRecords, FooterFormsReadTheSame) {
  const std::string written =
      R"({"header_offset":12,"schema_offset":316,"node_offset":324,"edge_offset":1332,)"
      R"("index_offset":3340,"footer_offset":3448})";
  const char* forms[] = {
      written.c_str(),
      // another key order, an extra key of any shape, blanks and line breaks
      "{ \"footer_offset\" : 3448,\n \"extra\": {\"x\": [1, {\"y\": null}]},\n"
      "\"index_offset\":3340, \"edge_offset\":1332,\"node_offset\":324,"
      "\"schema_offset\":316,\"header_offset\":12 }\n\t ",
      "[12, 316, 324, 1332, 3340, 3448]",
  };
  // `footer_json` writes the parsed footer back in the writer's layout, so equal output shows the
  // differences in form are dropped.
  for (const char* text : forms) {
    const GfbFooter f = parse_footer(text);
    EXPECT_EQ(footer_json(f), written) << text;
  }
}

// Positions count characters read on the line: `[1,2,3,4,5]` has eleven characters and is reported
// at column 11, the seven-item array at 15. Empty input is at column 0.
TEST(GfbRecords, FailuresNameTheProblemAndThePosition) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"header_offset":1,"schema_offset":2,"node_offset":3,"edge_offset":4,"index_offset":5})",
       "missing field `footer_offset` at line 1 column 86"},
      {R"({"header_offset":1,"header_offset":2})", "duplicate field `header_offset` at line 1 column 34"},
      {R"({"header_offset":"12"})", "invalid type: string \"12\", expected u64 at line 1 column 21"},
      {R"({"header_offset":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 19"},
      {R"({"header_offset":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 20"},
      {R"({"header_offset":[1]})", "invalid type: sequence, expected u64 at line 1 column 18"},
      {"[1,2,3,4,5]", "invalid length 5, expected struct GfbFooter with 6 elements at line 1 column 11"},
      {"[1,2,3,4,5,6,7]", "invalid length 7, expected struct GfbFooter with 6 elements at line 1 column 15"},
      {"5", "invalid type: integer `5`, expected struct GfbFooter at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct GfbFooter at line 1 column 3"},
      {"[1,2,3,4,5,6] x",
       "syntax error while parsing value - invalid literal; last read: '6] x'; "
       "expected end of input at line 1 column 15"},
      {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
           "literal at line 1 column 0"},
      {"{\n\"a\":\n}", "syntax error while parsing value - unexpected '}'; expected '[', '{', or "
                       "a literal at line 3 column 1"},
  };
  // Each case adds the `parse error: ` prefix to the message listed above.
  for (const Case& c : cases) {
    expect_gf_error([&] { parse_footer(c.text); }, ErrorKind::ParseError,
                    std::string("parse error: ") + c.message);
  }
}

TEST(GfbRecords, HeaderAndIndexTypesAndRanges) {
  const std::string header =
      R"({"gfb_version_major":1,"gfb_version_minor":0,"created_at":"t","node_count":2,)"
      R"("edge_count":0,"has_schema":false,"compression":"zstd","node_columns":["_id","_label"],)"
      R"("edge_columns":[],"node_labels":["A"],"edge_types":[],"metadata":{"k":{"n":[1,"x"]}}})";
  // The header's compression string is taken as written here; rejecting a mode is left to the
  // reader. `metadata` keeps arbitrary nested JSON, as the lookup of `"x"` shows.
  const GfbHeaderOwned h = parse_header(header);
  EXPECT_EQ(h.node_count, 2u);
  EXPECT_EQ(h.node_columns, (std::vector<std::string>{"_id", "_label"}));
  EXPECT_EQ(h.metadata.at("k")["n"][1], "x");

  struct Case {
    std::string from, to, message;
  };
  const Case cases[] = {
      {R"("gfb_version_major":1)", R"("gfb_version_major":65536)",
       "invalid value: integer `65536`, expected u16 at line 1 column 26"},
      {R"("has_schema":false)", R"("has_schema":0)", "invalid type: integer `0`, expected a boolean"},
      {R"("node_columns":["_id","_label"])", R"("node_columns":["_id",7])",
       "invalid type: integer `7`, expected a string"},
      {R"("edge_columns":[])", R"("edge_columns":"x")", "invalid type: string \"x\", expected a sequence"},
      {R"("metadata":{"k":{"n":[1,"x"]}})", R"("metadata":[])", "invalid type: sequence, expected a map"},
      {R"("created_at":"t")", R"("created_at":null)", "invalid type: null, expected a string"},
  };
  for (const Case& c : cases) {
    try {
      parse_header(vormid::io::gfb::testing::replaced(header, c.from, c.to));
      ADD_FAILURE() << c.to;
    } catch (const GFError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::ParseError);
      EXPECT_NE(e.text().find(c.message), std::string::npos) << e.text();
    }
  }
  // The array form of the header needs all twelve fields in order; two items end at column 5.
  expect_gf_error([] { parse_header("[1,0]"); }, ErrorKind::ParseError,
                  "parse error: invalid length 2, expected struct GfbHeaderOwned with 12 elements "
                  "at line 1 column 5");

  // Index rows are unsigned 32-bit; a repeated id counts once and keeps its last row.
  // The writer's own layout and any other spelling of the same record read the same.
  for (const char* text :
       {R"({"node_id_to_row":{"a":0,"b":4294967295,"a":2},"node_labels":["L"],"edge_types":[]})",
        "{ \"node_id_to_row\" : {\"\\u0061\":0, \"b\":4294967295,\"a\":2},"
        "\"edge_types\":[],\"node_labels\":[\"L\"]}\n"}) {
    const GfbIndexOwned index = parse_index(text);
    EXPECT_EQ(index.node_id_to_row.size(), 2u) << text;
    EXPECT_EQ(index.node_id_to_row.find("a"), 2u) << text;
    EXPECT_EQ(index.node_id_to_row.find("b"), 4294967295u) << text;
    EXPECT_EQ(index.node_labels, std::vector<std::string>{"L"}) << text;
  }
  // One past the largest 32-bit row fails with the value's position.
  expect_gf_error(
      [] { parse_index(R"({"node_id_to_row":{"a":4294967296},"node_labels":[],"edge_types":[]})"); },
      ErrorKind::ParseError,
      "parse error: invalid value: integer `4294967296`, expected u32 at line 1 column 33");
  // All three index fields are required; `edge_types` is missing here.
  expect_gf_error([] { parse_index(R"({"node_id_to_row":{},"node_labels":[]})"); },
                  ErrorKind::ParseError, "parse error: missing field `edge_types` at line 1 column 38");
  expect_gf_error([] { parse_index("7"); }, ErrorKind::ParseError,
                  "parse error: invalid type: integer `7`, expected struct GfbIndexOwned at line 1 "
                  "column 1");
}

}  // namespace
}  // namespace vormid::io::gfb
