// When a CSV text's records can be told apart by their line ends alone (a quote that
// could open a value running past its line keeps the lexing road), and how long its
// lines are.
#include "io/csv/line_records.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/util/pool.hpp"

namespace vormid::io::csv {
namespace {

TEST(CsvLineRecords, FirstLineQuotes) {
  struct Case {
    const char* line;
    char delimiter;
    bool ends;
  };
  const Case cases[] = {
      {"", ',', true},
      {"id,name", ',', true},
      {"\"id\",\"name\"", ',', true},
      {"\"id\",name,\"\"", ',', true},                // an empty quoted field
      {"\"id\";\"a,b\"", ';', true},                  // the delimiter is ';'
      {"\"a,b\",c", ',', false},                      // a quoted field holding the delimiter
      {"\"a\"\"b\",c", ',', false},                   // a doubled quote inside
      {"a\"b,c", ',', false},                         // a quote inside an unquoted field
      {"\"a", ',', false},                            // a quote left open
      {"\"", ',', false},
      {"\"a\"b,c", ',', false},                       // text after the closing quote
      {"\"a\",\"b\r\"", ',', false},                  // a line end inside quotes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_line_ends_its_record(c.line, c.delimiter), c.ends) << c.line;
  }
}

// Whether the lines of `bytes` are its records, the same with one worker as with many.
bool stays(const std::string& bytes, char delimiter = ',') {
  const RecordLayout layout = record_layout(bytes, delimiter);
  {
    pool::SingleWorkerScope one;
    const RecordLayout alone = record_layout(bytes, delimiter);
    EXPECT_EQ(alone.lines_are_records, layout.lines_are_records);
    EXPECT_EQ(alone.longest_line, layout.longest_line);
  }
  return layout.lines_are_records;
}

TEST(CsvLineRecords, AQuoteAnywhereBeyondTheFirstLineKeepsLexing) {
  std::string body;
  for (int i = 0; i < 300000; ++i) body += "n" + std::to_string(i) + ",x,1.5\n";  // ~4 MB
  EXPECT_TRUE(stays(""));
  EXPECT_TRUE(stays("\"id\",\"v\",\"w\"\n" + body));
  EXPECT_TRUE(stays("\"id\",\"v\",\"w\"\r\n" + body));
  EXPECT_TRUE(stays("\"id\",\"v\",\"w\""));  // the first line alone, no line end
  // A quote at the start, in the middle and at the very end of the body.
  EXPECT_FALSE(stays("id,v,w\n\"n\",x,1\n" + body));
  EXPECT_FALSE(stays("id,v,w\n" + body.substr(0, body.size() / 2) + "\"" + body.substr(body.size() / 2)));
  EXPECT_FALSE(stays("id,v,w\n" + body + "\""));
  // A first line whose quoted field runs on to the next line.
  EXPECT_FALSE(stays("\"id\nx\",v\n" + body));
  EXPECT_FALSE(stays("\"id\rx\",v\n" + body));
  // Delimiters that are a quote or a line end never take the line road.
  EXPECT_FALSE(stays("a\n1\n", '\n'));
  EXPECT_FALSE(stays("a\n1\n", '"'));
}

TEST(CsvLineRecords, LongestLineBoundsEveryLine) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::string big(3 * kMiB + 5, 'x');
  struct Case {
    std::string text;
    std::size_t at_least;  // the longest line
    std::size_t at_most;   // exact beyond 1 MiB
  };
  const Case cases[] = {
      {"", 0, 0},
      {"a,b\n1,2\n", 3, kMiB},
      {big, big.size(), big.size()},                                   // no line end at all
      {"v\n" + big + "\n1\n", big.size(), big.size()},                  // a long line inside
      {"v\r\n" + big + "\r\n1\r\n", big.size(), big.size()},           // carriage returns too
      {"v\r" + big + "\r1\r", big.size(), big.size()},                  // carriage returns alone
      {big + "\n1\n", big.size(), big.size()},                          // the first line
      {"v\n1\n" + big, big.size(), big.size()},                         // the last line, unended
      {std::string(kMiB - 1, 'y') + "\n" + big + "\n", big.size(), big.size()},  // ends at part edges
  };
  for (const Case& c : cases) {
    const std::size_t got = record_layout(c.text, ',').longest_line;
    EXPECT_GE(got, c.at_least) << c.text.size();
    EXPECT_LE(got, c.at_most) << c.text.size();
    stays(c.text);  // the same bound with one worker
  }
}

}  // namespace
}  // namespace vormid::io::csv
