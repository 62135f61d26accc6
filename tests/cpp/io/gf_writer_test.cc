// The writer: the text of nodes, edges and values, what it refuses before writing
// anything, and the file replaced only by a whole text.
#include "io/gf/writer.hpp"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/text/float_text.hpp"
#include "gf_fixtures.hpp"

namespace vormid::io::gf {
namespace {

using testing::array;
using testing::error_text;
using testing::graph;
using testing::read;
using testing::values;

TEST(GfWriter, NodesEdgesAndTheBlankLineBetween) {
  // An empty graph serialises to nothing at all, with no blank separator line either.
  EXPECT_EQ(serialise_graph(graph("[]", "[]", {})), "");
  // Labels follow a colon, joined by "|", and non-null properties go in braces. Node b has no
  // labels and a null age, so it is written as the bare "(b)". The blank line after the nodes is
  // written even when there are no edges.
  EXPECT_EQ(serialise_graph(graph(R"(["a", "b"])", R"([["Person", "Employee"], []])",
                                  {{"age", array(arrow::int64(), "[30, null]")}})),
            "(a: Person|Employee { age: 30 })\n(b)\n\n");
  // Direction codes 0 to 3 give the four arrow forms. Row 1 (src b, dst a, code 1) is written with
  // its _dst first, as "a <-[T]- b".
  const GraphFrame g = graph(R"(["a", "b"])", "[[], []]", {}, R"(["a", "b", "a", "a"])",
                             R"(["b", "a", "b", "b"])", R"(["T", "T", "T", "T"])", "[0, 1, 2, 3]");
  EXPECT_EQ(serialise_graph(g), "(a)\n(b)\n\na -[T]-> b\na <-[T]- b\na <-[T]-> b\na --[T]-- b\n");
  // Reading it back: the In row is the same row; the two-way row becomes two rows.
  const GraphFrame back = read(serialise_graph(g));
  // Four rows become five. The two-way row 2 splits into a code-0 row from a to b and a code-1 row
  // from b to a, while the undirected row keeps code 3.
  EXPECT_EQ(values(*back.edges().batch(), "_src"), R"(["a", "b", "a", "b", "a"])");
  EXPECT_EQ(values(*back.edges().batch(), "_dst"), R"(["b", "a", "b", "a", "b"])");
  EXPECT_EQ(values(*back.edges().batch(), "_direction"), "[0, 1, 0, 1, 3]");
}

TEST(GfWriter, ValuesInTheGrammarsForms) {
  const GraphFrame g = graph(
      R"(["a"])", "[[]]",
      {{"b", array(arrow::boolean(), "[true]")},
       {"i8", array(arrow::int8(), "[-8]")},
       {"i", array(arrow::int64(), "[-9223372036854775808]")},
       {"f", array(arrow::float64(), "[3.0]")},
       {"g", array(arrow::float64(), "[1e21]")},
       {"h", array(arrow::float64(), "[-0.0]")},
       {"k", array(arrow::float64(), "[1e-7]")},
       {"f32", array(arrow::float32(), "[0.1]")},
       {"s", array(arrow::utf8(), R"(["q\" b\\ n\n r\r t\t c\u0001 \u00e9"])")},
       {"d", array(arrow::date32(), "[19782]")},
       {"t", array(arrow::timestamp(arrow::TimeUnit::MICRO), "[1709210096000000]")},
       {"ts", array(arrow::timestamp(arrow::TimeUnit::SECOND), "[-1]")},
       {"l", array(arrow::list(arrow::utf8()), R"([["x", null, "y"]])")},
       {"li", array(arrow::list(arrow::int64()), "[[1, null]]")},
       {"lf", array(arrow::list(arrow::float64()), "[[2.5, 1.0]]")},
       {"lb", array(arrow::list(arrow::boolean()), "[[false]]")},
       {"le", array(arrow::list(arrow::utf8()), R"([[]])")}});
  // The empty list "le" is refused: no list of its column holds an item.
  EXPECT_EQ(error_text([&] { serialise_graph(g); }),
            "unsupported operation: cannot write column le to .gf: none of its lists holds a "
            "non-null item, so its item type would not read back");
  // Index 18 is "le": _id and _label are columns 0 and 1, and the 17 properties follow in the
  // order given.
  const GraphFrame ok = GraphFrame::create(
      NodeFrame::from_record_batch(g.nodes().batch()->RemoveColumn(18).ValueOrDie()), g.edges());
  const std::string text = serialise_graph(ok);
  // Floats always show a point and never use exponent form (1e21, 1e-7). The float32 0.1 shows the
  // digits of its widened double. Quote, backslash, \n, \r, \t and other control characters are
  // escaped, while é stays as raw UTF-8. Date32 19782 is 2024-02-29, and the second-unit timestamp
  // -1 is one second before the epoch.
  EXPECT_EQ(text,
            "(a { b: true, i8: -8, i: -9223372036854775808, f: 3.0, g: 1000000000000000000000.0, "
            "h: -0.0, k: 0.0000001, f32: 0.10000000149011612, "
            "s: \"q\\\" b\\\\ n\\n r\\r t\\t c\\u0001 \xC3\xA9\", d: 2024-02-29, "
            "t: 2024-02-29T12:34:56, ts: 1969-12-31T23:59:59, l: [\"x\", null, \"y\"], "
            "li: [1, null], lf: [2.5, 1.0], lb: [false] })\n\n");
  // Each reads back as what was written.
  const GraphFrame read_back = read(text);
  const arrow::RecordBatch& back = *read_back.nodes().batch();
  EXPECT_EQ(values(back, "s"), values(*ok.nodes().batch(), "s"));
  EXPECT_EQ(values(back, "l"), R"([["x", null, "y"]])");
  EXPECT_EQ(values(back, "d"), values(*ok.nodes().batch(), "d"));
  EXPECT_EQ(values(back, "t"), values(*ok.nodes().batch(), "t"));
  // -0.0 compares equal to 0.0, so the next line checks the sign separately with signbit.
  EXPECT_EQ(std::static_pointer_cast<arrow::DoubleArray>(back.GetColumnByName("h"))->Value(0), 0.0);
  EXPECT_TRUE(std::signbit(std::static_pointer_cast<arrow::DoubleArray>(back.GetColumnByName("h"))->Value(0)));
}

// Any finite double is written as text that reads back as the same double; values
// with a fraction in the shortest such text.
TEST(GfWriter, FloatsReadBackExactly) {
  // A fixed seed keeps the random sample the same on every run.
  std::mt19937_64 rng(7);
  // Fixed cases include the smallest subnormal, the smallest normal, the largest finite double and
  // a negative value near the bottom of the range.
  std::vector<double> xs = {0.1, 1.0 / 3, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                            123456789012345678.0, 0.5, 9007199254740993.0, -1e-300};
  for (int i = 0; i < 2000; ++i) {
    // Random 64-bit patterns reinterpreted as doubles reach every exponent. NaN and infinities are
    // dropped, since the writer refuses them.
    std::uint64_t bits = rng();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (std::isfinite(x)) xs.push_back(x);
    // Integers below one million, scaled by 2^-40 to 2^39, add values with short exact decimal
    // forms.
    xs.push_back(std::ldexp(static_cast<double>(rng() % 1000000), static_cast<int>(rng() % 80) - 40));
  }
  std::string json = "[";
  for (std::size_t i = 0; i < xs.size(); ++i) json += (i ? ", " : "") + text::float_debug(xs[i]);
  std::vector<std::string> ids;
  std::string id_json = "[", labels = "[";
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // Ids n0, n1, … with empty label lists keep each node on one line of the form "(nK { x: … })",
    // in row order.
    id_json += (i ? ", \"n" : "\"n") + std::to_string(i) + "\"";
    labels += i ? ", []" : "[]";
  }
  const GraphFrame g = graph(id_json + "]", labels + "]", {{"x", array(arrow::float64(), json + "]")}});
  const std::string text = serialise_graph(g);
  const auto back = std::static_pointer_cast<arrow::DoubleArray>(
      read(text).nodes().batch()->GetColumnByName("x"));
  std::istringstream lines(text);
  std::string line;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // ASSERT stops at the first mismatch, and the streamed index shows which value failed.
    ASSERT_EQ(back->Value(static_cast<std::int64_t>(i)), xs[i]) << i;
    std::getline(lines, line);
    // The written value is the text between "x: " and the node line's closing " })".
    const std::string written = line.substr(line.find("x: ") + 3, line.find(" })") - line.find("x: ") - 3);
    // Integral values are skipped, since the writer adds ".0" or spells out every digit (1e21
    // became 1000000000000000000000.0 above).
    if (xs[i] != std::trunc(xs[i])) EXPECT_EQ(written, text::float_message(xs[i]));
  }
}

TEST(GfWriter, RefusesWhatTheTextCannotHold) {
  // Builds graphs with no edges, so each case reaches only node-side checks.
  const auto node_graph = [](const std::string& ids, const std::string& labels, testing::Columns c) {
    return graph(ids, labels, std::move(c));
  };
  const std::string not_ident =
      " to .gf: it is not an identifier (an ASCII letter, then ASCII letters, digits or "
      "underscores)";
  // Tables made from outside data refuse a repeated column name; a table the system
  // derives without checks could still hold one.
  const auto repeated_name = [] {
    // Only this graph's empty edge table is used.
    const GraphFrame g = graph(R"(["a"])", "[[]]", {});
    // new_unchecked and from_valid_batch build the frame without the checks that would refuse the
    // second "x" column.
    return GraphFrame::new_unchecked(
        NodeFrame::from_valid_batch(testing::batch({{"_id", array(arrow::utf8(), R"(["a"])")},
                                                    {"_label", array(arrow::list(arrow::utf8()), "[[]]")},
                                                    {"x", array(arrow::int64(), "[1]")},
                                                    {"x", array(arrow::int64(), "[2]")}})),
        g.edges());
  };
  struct Case {
    GraphFrame g;
    std::string message;
  };
  // Names must be identifiers: "a) (b" would break the node syntax, and "_a" starts with an
  // underscore. The values refused are NaN, -Inf even inside a float32 list, a 1500 ms timestamp
  // (1.5 s) and date32 3000000, which falls in year 10183. Column types with no text form (a time
  // zone, UInt32, a list of dates) give "type mismatch" rather than "unsupported operation".
  const std::vector<Case> cases = {
      {node_graph(R"(["a) (b"])", "[[]]", {}),
       "unsupported operation: cannot write node id \"a) (b\"" + not_ident},
      {node_graph(R"(["_a"])", "[[]]", {}), "unsupported operation: cannot write node id \"_a\"" + not_ident},
      {node_graph(R"(["a"])", R"([["Is Admin"]])", {}),
       "unsupported operation: cannot write label \"Is Admin\"" + not_ident},
      {graph(R"(["a"])", "[[]]", {}, R"(["a"])", R"(["a"])", R"(["LIKES-A-LOT"])", "[0]"),
       "unsupported operation: cannot write edge type \"LIKES-A-LOT\"" + not_ident},
      {node_graph(R"(["a"])", "[[]]", {{"first name", array(arrow::utf8(), R"(["x"])")}}),
       "unsupported operation: cannot write property name \"first name\"" + not_ident},
      {node_graph(R"(["a", "b"])", "[[], []]", {{"x", array(arrow::float64(), "[1, NaN]")}}),
       "unsupported operation: cannot write NaN in column x to .gf: the format has no literal "
       "for infinities or not-a-number"},
      {node_graph(R"(["a"])", "[[]]", {{"x", array(arrow::list(arrow::float32()), "[[-Inf]]")}}),
       "unsupported operation: cannot write -inf in column x to .gf: the format has no literal "
       "for infinities or not-a-number"},
      {node_graph(R"(["a"])", "[[]]", {{"t", array(arrow::timestamp(arrow::TimeUnit::MILLI), "[1500]")}}),
       "unsupported operation: cannot write the timestamp of column t to .gf: it has a fraction "
       "of a second, which the format cannot hold"},
      {node_graph(R"(["a"])", "[[]]", {{"d", array(arrow::date32(), "[3000000]")}}),
       "unsupported operation: cannot write the date of column d to .gf: year 10183 is outside "
       "0000 to 9999"},
      {node_graph(R"(["a"])", "[[]]", {{"t", array(arrow::timestamp(arrow::TimeUnit::MICRO, "UTC"), "[0]")}}),
       "type mismatch: unsupported column type for .gf serialisation: Timestamp(Microsecond, Some(\"UTC\"))"},
      {node_graph(R"(["a"])", "[[]]", {{"u", array(arrow::uint32(), "[1]")}}),
       "type mismatch: unsupported column type for .gf serialisation: UInt32"},
      {node_graph(R"(["a"])", "[[]]", {{"l", array(arrow::list(arrow::date32()), "[[1]]")}}),
       "type mismatch: unsupported column type for .gf serialisation: List(Date32)"},
      {node_graph(R"(["a"])", "[[]]", {{"l", array(arrow::list(arrow::utf8()), "[[null]]")}}),
       "unsupported operation: cannot write column l to .gf: none of its lists holds a non-null "
       "item, so its item type would not read back"},
      {repeated_name(), "unsupported operation: cannot write property x to .gf: the table has more than one "
       "column of that name"},
  };
  // Each graph holds a single fault, so its message names exactly that fault.
  for (const Case& c : cases) EXPECT_EQ(error_text([&] { serialise_graph(c.g); }), c.message);

  // A column null everywhere is left out, whatever its type or name.
  EXPECT_EQ(serialise_graph(node_graph(R"(["a"])", "[[]]",
                                       {{"bad name", array(arrow::uint32(), "[null]")},
                                        {"f", array(arrow::float64(), "[null]")}})),
            "(a)\n\n");
  // The first failure in row order wins, the node rows first.
  EXPECT_EQ(error_text([&] {
              // The row-1 id is reported although column u, not null everywhere, has the
              // unsupported UInt8 type. Its only value sits in row 2, after the bad id.
              serialise_graph(node_graph(R"(["a", "b c", "d"])", "[[], [], []]",
                                         {{"u", array(arrow::uint8(), "[null, null, 1]")}}));
            }),
            "unsupported operation: cannot write node id \"b c\"" + not_ident);
}

TEST(GfWriter, DirectionColumns) {
  // Swaps the edge table's _direction column (index 3) for any array, bypassing the frame checks.
  const auto with_directions = [](std::shared_ptr<arrow::Array> directions) {
    const GraphFrame g = graph(R"(["a"])", "[[]]", {}, R"(["a"])", R"(["a"])", R"(["T"])", "[0]");
    auto batch = g.edges().batch()->SetColumn(3, arrow::field("_direction", directions->type()),
                                              directions).ValueOrDie();
    return GraphFrame::new_unchecked(g.nodes(), EdgeFrame::from_valid_batch(batch));
  };
  // 257 is written like code 1, as an In edge "a <-[T]- a", while 4 below is refused. The check is
  // therefore not a plain range test on the Int64 value.
  EXPECT_EQ(serialise_graph(with_directions(array(arrow::int64(), "[257]"))), "(a)\n\na <-[T]- a\n");
  EXPECT_EQ(error_text([&] { serialise_graph(with_directions(array(arrow::int64(), "[4]"))); }),
            "invalid direction value: 4");
  // An Int32 column is refused for its type even though 0 is a valid code.
  EXPECT_EQ(error_text([&] { serialise_graph(with_directions(array(arrow::int32(), "[0]"))); }),
            "type mismatch: direction column has unexpected type Int32");
}

class GfWriteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name make the directory unique, so parallel runs and separate tests
    // never share files.
    dir_ = std::filesystem::temp_directory_path() /
           ("vormid_gf_write_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run with the same process id and test name.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Reads in binary mode, so bytes are compared exactly with no newline translation.
  static std::string content(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_;
};

TEST_F(GfWriteFile, AFailedWriteLeavesTheFileAsItWas) {
  const auto path = dir_ / "g.gf";
  { std::ofstream(path) << "(old)\n"; }
  const GraphFrame bad = graph(R"(["a b"])", "[[]]", {});
  // The graph is refused because "a b" is not an identifier.
  EXPECT_EQ(testing::thrown([&] { write_gf(bad, path); }).kind(), ErrorKind::UnsupportedOperation);
  EXPECT_EQ(content(path), "(old)\n");
  // Exactly one entry remains in the directory, so no temporary or partial file is left beside
  // g.gf.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);

  write_gf(graph(R"(["a"])", "[[]]", {}), path);
  EXPECT_EQ(content(path), "(a)\n\n");
  // With both a bad graph and a missing directory, the graph error is the one reported, so
  // validation comes before the path is used.
  EXPECT_EQ(testing::error_text([&] { write_gf(bad, dir_ / "missing" / "g.gf"); }),
            "unsupported operation: cannot write node id \"a b\" to .gf: it is not an identifier "
            "(an ASCII letter, then ASCII letters, digits or underscores)");
  // A valid graph written into a missing directory fails with the operating system's error text.
  EXPECT_EQ(testing::error_text([&] { write_gf(graph(R"(["a"])", "[[]]", {}), dir_ / "missing" / "g.gf"); }),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vormid::io::gf
