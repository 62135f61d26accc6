// When a CSV file's records can be told apart by their line ends alone: a quote that
// could open a value running past its line keeps the lexing road.
#include "io/csv/line_records.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/util/pool.hpp"

namespace vormid::io::csv {
namespace {

namespace fs = std::filesystem;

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

class CsvLineRecordsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() / ("vormid_csv_lines_" + std::to_string(::getpid()));
  }
  void TearDown() override { fs::remove(path_); }

  bool stays(const std::string& bytes, char delimiter = ',') {
    std::ofstream(path_, std::ios::binary) << bytes;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    const bool answer = values_stay_on_their_lines(fd, delimiter);
    {
      pool::SingleWorkerScope one;
      EXPECT_EQ(values_stay_on_their_lines(fd, delimiter), answer);
    }
    ::close(fd);
    return answer;
  }
  fs::path path_;
};

TEST_F(CsvLineRecordsFile, AQuoteAnywhereBeyondTheFirstLineKeepsLexing) {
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

TEST(CsvLineRecordsPipe, APipeKeepsLexing) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "a\n1\n", 4), 4);
  EXPECT_FALSE(values_stay_on_their_lines(ends[0], ','));
  char back[4];
  EXPECT_EQ(::read(ends[0], back, 4), 4);  // nothing was taken from the pipe
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace vormid::io::csv
