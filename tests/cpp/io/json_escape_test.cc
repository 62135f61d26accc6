// The one JSON string escaper and the bytes each format writes with it: the graph
// text spells backspace and form feed as \u escapes (its grammar has no short form for
// them), the container's JSON records as \b and \f.
#include "io/json_escape.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gf_fixtures.hpp"
#include "io/gf/writer.hpp"
#include "io/gfb/json_text.hpp"

namespace vormid::io {
namespace {

struct Case {
  std::string text;
  std::string graph_text;  // BackspaceFormFeed::Unicode
  std::string records;     // BackspaceFormFeed::Short
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"", "", ""},
      {"plain \xC3\xA9 \xE4\xB8\xAD \x7F", "plain \xC3\xA9 \xE4\xB8\xAD \x7F",
       "plain \xC3\xA9 \xE4\xB8\xAD \x7F"},
      {"q\" b\\", "q\\\" b\\\\", "q\\\" b\\\\"},
      {"\n\r\t", "\\n\\r\\t", "\\n\\r\\t"},
      {"\b", "\\u0008", "\\b"},
      {"\f", "\\u000c", "\\f"},
      {std::string("a\0b", 3), "a\\u0000b", "a\\u0000b"},
      {"\x01\x1A\x1F ", "\\u0001\\u001a\\u001f ", "\\u0001\\u001a\\u001f "},
      {"x\by\fz\"", "x\\u0008y\\u000cz\\\"", "x\\by\\fz\\\""},
  };
  return all;
}

TEST(JsonEscape, EachFormatsBytes) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.graph_text);
    std::string unicode = "<";
    append_json_escaped(unicode, c.text, BackspaceFormFeed::Unicode);
    EXPECT_EQ(unicode, "<" + c.graph_text);
    std::string short_forms;
    append_json_escaped(short_forms, c.text, BackspaceFormFeed::Short);
    EXPECT_EQ(short_forms, c.records);

    // Through each format's writer.
    std::string record;
    gfb::append_json_string(record, c.text);
    EXPECT_EQ(record, "\"" + c.records + "\"");
    const std::string cell = nlohmann::ordered_json(c.text).dump();
    const GraphFrame g = gf::testing::graph(
        R"(["a"])", "[[]]", {{"s", gf::testing::array(arrow::utf8(), "[" + cell + "]")}});
    EXPECT_EQ(gf::serialise_graph(g), "(a { s: \"" + c.graph_text + "\" })\n\n");
  }
}

}  // namespace
}  // namespace vormid::io
