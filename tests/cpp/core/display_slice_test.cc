/*
 * Tests display_slice, which picks the rows a graph table shows, sorts them, formats their cells
 * and fits the columns into a width. Edge rows come first, then isolated-node rows, all numbered
 * from zero. The broad tests compare each result with reference::display_slice, which sorts and
 * formats every row. The others check specific cells, the row split per SliceMode, and byte-wise
 * sorting. The helper cells pulls one column's texts out of a row list so that whole columns can
 * be compared at once.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/display/profile.hpp"
#include "core/display/projection.hpp"
#include "core/display/reference.hpp"
#include "display_fixtures.hpp"

namespace vormid::display {
namespace {

using testing::arr;
using testing::E;
using testing::edges_of;
using testing::labeled_nodes;
using testing::nodes_of;
using testing::options;
using Mode = SliceMode;

std::vector<std::string> cells(const std::vector<DisplayRow>& rows, std::string_view column) {
  std::vector<std::string> out;
  for (const DisplayRow& r : rows) {
    const std::string* c = r.cells.find(column);
    out.push_back(c ? *c : "<none>");
  }
  return out;
}

void expect_same_as_reference(const GraphFrame& g, const DisplayOptions& o) {
  // The trace prints every option, so a failure inside the nested loops below names the exact
  // combination.
  SCOPED_TRACE(::testing::Message() << "mode " << int(o.mode) << " n " << o.n << " sort "
                                    << o.sort_by.value_or("-") << " width "
                                    << (o.width ? std::to_string(*o.width) : "-") << " attrs "
                                    << o.attrs.size() << " expand " << o.expand_attrs);
  // The whole fast-path result must equal the reference, which formats all rows before selecting.
  EXPECT_EQ(display_slice(g, o), reference::display_slice(g, o));
}

// Every mode, a range of n around the row count, every column to sort by (and one
// that is no column), with and without promoted columns and widths: the shown rows,
// their cells and the layout equal those of sorting and formatting every row.
TEST(DisplaySlice, FormatsOnlyTheShownRowsYetMatchesFormattingAll) {
  const GraphFrame g = testing::random_graph(40, 60, 1);
  const std::uint64_t rows = graph_summary(g).row_count;
  // "attrs" is a column built from several values, and "no_such_column" names no column, so both
  // the odd and the missing sort keys are covered.
  const std::vector<std::optional<std::string>> sorts = {
      std::nullopt, "#",        "kind",   "src",  "rel",  "dst",
      "src_type",   "dst_type", "weight", "name", "attrs", "no_such_column"};
  for (Mode mode : {Mode::HeadTail, Mode::Head, Mode::Tail}) {
    // The n values are small counts, values just below and above the row count, and the largest
    // uint64, which exceeds any row count.
    for (std::uint64_t n : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{5}, rows / 2,
                            rows - 1, rows + 5, ~std::uint64_t{0}}) {
      for (const auto& sort : sorts) {
        DisplayOptions o = options(mode, n, sort);
        expect_same_as_reference(g, o);
        // The second pass adds promoted columns, including a repeated "age" and the
        // reserved-looking "_type", plus a width of 60, so promotion, truncation and layout are
        // compared as well.
        o.expand_attrs = true;
        o.attrs = {"age", "note", "age", "_type"};
        o.width = 60;
        expect_same_as_reference(g, o);
      }
    }
  }
}

TEST(DisplaySlice, LargeSortsSelectTheEndsAcrossSlices) {
  // Enough rows for several slices, each keeping its own candidates.
  const GraphFrame g = testing::random_graph(3000, 40000, 2);
  // With 40000 edges and n = 7, each slice keeps only a few candidates, and the final selection
  // must still equal the full sort.
  for (const char* sort : {"src", "#", "weight", "attrs", "dst_type"}) {
    for (Mode mode : {Mode::HeadTail, Mode::Tail}) {
      DisplayOptions o = options(mode, 7, sort);
      // Promoting attributes only for the weight sort makes weight its own column while it is the
      // sort key.
      o.expand_attrs = std::string(sort) == "weight";
      expect_same_as_reference(g, o);
    }
  }
  // A large head of 20000 rows sorted by rel covers the case where the kept rows span many slices.
  expect_same_as_reference(g, options(Mode::Head, 20000, "rel"));
}

TEST(DisplaySlice, GraphWithoutEdgesShowsNodeRowsFromZero) {
  const GraphFrame g = GraphFrame::create(
      labeled_nodes({"a", "b", "c"}, {{}, {"Person", "Admin", "X"}, {"City"}}), edges_of({}));
  // All three nodes are isolated, so they are the only rows and are numbered from 0.
  const DisplaySlice s = display_slice(g, options(Mode::Head, 10));
  EXPECT_EQ(cells(s.top, "#"), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(cells(s.top, "kind"), (std::vector<std::string>{"NODE", "NODE", "NODE"}));
  // A type cell shows the first label plus the count of the others: b's three labels give
  // "Person+2", and a node without labels gives "-".
  EXPECT_EQ(cells(s.top, "src_type"), (std::vector<std::string>{"-", "Person+2", "City"}));
  EXPECT_EQ(cells(s.top, "rel"), (std::vector<std::string>{"-", "-", "-"}));
  EXPECT_TRUE(s.top[0].node);
  EXPECT_EQ(s.summary.isolated_count, 3u);
  // With no sort column requested, the slice reports "StableDerived" order.
  EXPECT_EQ(s.order, "StableDerived");
}

TEST(DisplaySlice, CellsOfEdgeAndNodeRows) {
  // Ann's age is null; Bob is 30; the edge has a weight; e has no edges.
  const GraphFrame g = GraphFrame::create(
      labeled_nodes({"a", "b", "e"}, {{"Person", "Admin"}, {"Person"}, {}},
                    {{"name", arr(arrow::utf8(), R"(["Ann", "Bob", "Eve"])")},
                     {"age", arr(arrow::int64(), "[null, 30, 7]")}}),
      edges_of({{"a", "b", "KNOWS"}}, {{"weight", arr(arrow::float64(), "[2.5]")}}));
  const DisplaySlice plain = display_slice(g, options(Mode::Head, 5));
  // The edge row comes first, then the isolated node e; null values are left out, so a's null age
  // never appears as a pair.
  EXPECT_EQ(cells(plain.top, "attrs"),
            (std::vector<std::string>{"weight=2.5, name=Ann, age=30", "name=Eve, age=7"}));
  // a has the labels Person and Admin, hence "Person+1"; node rows have "-" in both type columns.
  EXPECT_EQ(cells(plain.top, "src_type"), (std::vector<std::string>{"Person+1", "-"}));
  EXPECT_EQ(cells(plain.top, "dst_type"), (std::vector<std::string>{"Person", "-"}));
  EXPECT_EQ(cells(plain.top, "#"), (std::vector<std::string>{"0", "1"}));

  // Promoted: weight (edge column) first, then name (node column); neither is listed
  // in attrs any more; a name that is no column anywhere gives "-" cells.
  DisplayOptions o = options(Mode::Head, 5);
  o.expand_attrs = true;
  o.attrs = {"nowhere"};
  // The requested names come first, then edge columns, then node columns.
  EXPECT_EQ(promoted_attrs(g, o), (std::vector<std::string>{"nowhere", "weight", "name"}));
  const DisplaySlice promoted = display_slice(g, o);
  EXPECT_EQ(cells(promoted.top, "weight"), (std::vector<std::string>{"2.5", "-"}));
  EXPECT_EQ(cells(promoted.top, "name"), (std::vector<std::string>{"Ann", "Eve"}));
  EXPECT_EQ(cells(promoted.top, "nowhere"), (std::vector<std::string>{"-", "-"}));
  // Promoted columns are no longer repeated in attrs, so only age stays there.
  EXPECT_EQ(cells(promoted.top, "attrs"), (std::vector<std::string>{"age=30", "age=7"}));

  const GlimpseSummary glimpse = display_glimpse(g, o);
  EXPECT_EQ(glimpse.rows_sampled, 2u);
  std::vector<std::string> dtypes;
  for (const auto& c : glimpse.columns) dtypes.push_back(c.name + ":" + c.dtype);
  // Fixed columns report usize for "#" and Utf8 for the others; promoted columns keep the source
  // column's type, and a column found nowhere is Utf8.
  EXPECT_EQ(dtypes, (std::vector<std::string>{"#:usize", "kind:Utf8", "src:Utf8", "rel:Utf8",
                                              "dst:Utf8", "src_type:Utf8", "dst_type:Utf8",
                                              "nowhere:Utf8", "weight:Float64", "name:Utf8",
                                              "attrs:Utf8"}));
  EXPECT_EQ(column_dtype(g, "age"), "Int64");
  EXPECT_EQ(node_type(g, "a"), "Person+1");
  EXPECT_EQ(node_type(g, "e"), "-");
  // An id that is not in the graph gives nullopt, unlike a node without labels, which gives "-".
  EXPECT_EQ(node_type(g, "zz"), std::nullopt);
}

TEST(DisplaySlice, SelectionByMode) {
  std::vector<E> edges;
  // Ten edges and every node has an edge, so there are exactly 10 rows, numbered 0 to 9, and no
  // isolated-node rows.
  for (int i = 0; i < 10; ++i) edges.push_back({"n" + std::to_string(i), "n0"});
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i) ids.push_back("n" + std::to_string(i));
  const GraphFrame g = GraphFrame::create(nodes_of(ids), edges_of(edges));
  struct Case {
    Mode mode;
    std::uint64_t n;
    std::vector<std::string> top, bottom;
    std::uint64_t omitted;
  };
  // HeadTail puts floor(n/2) rows on top and the rest at the bottom: n = 5 gives 2 and 3, and n =
  // 1 gives none on top and one at the bottom. When n covers all rows, HeadTail puts them all on
  // top, while Tail puts them all at the bottom; omitted is the row count minus the shown rows.
  const std::vector<Case> cases = {
      {Mode::HeadTail, 4, {"0", "1"}, {"8", "9"}, 6},
      {Mode::HeadTail, 5, {"0", "1"}, {"7", "8", "9"}, 5},
      {Mode::HeadTail, 1, {}, {"9"}, 9},
      {Mode::HeadTail, 10, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, {}, 0},
      {Mode::Head, 0, {}, {}, 10},
      {Mode::Head, 3, {"0", "1", "2"}, {}, 7},
      {Mode::Tail, 2, {}, {"8", "9"}, 8},
      {Mode::Tail, 50, {}, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, 0},
  };
  for (const Case& c : cases) {
    const DisplaySlice s = display_slice(g, options(c.mode, c.n));
    EXPECT_EQ(cells(s.top, "#"), c.top);
    EXPECT_EQ(cells(s.bottom, "#"), c.bottom);
    EXPECT_EQ(s.omitted, c.omitted);
  }
}

TEST(DisplaySlice, SortingComparesCellTextsAsBytes) {
  // "#" as text: 10 sorts before 2. A column that exists nowhere keeps the order
  // and still reports Sorted.
  std::vector<E> edges;
  // Even rows have source a and odd rows have source b.
  for (int i = 0; i < 12; ++i) edges.push_back({i % 2 ? "b" : "a", "c"});
  const GraphFrame g = GraphFrame::create(nodes_of({"a", "b", "c"}), edges_of(edges));
  EXPECT_EQ(cells(display_slice(g, options(Mode::Head, 4, "#")).top, "#"),
            (std::vector<std::string>{"0", "1", "10", "11"}));
  // Sorting by src puts the a rows first and keeps ties in row order, giving 0, 2, 4.
  EXPECT_EQ(cells(display_slice(g, options(Mode::Head, 3, "src")).top, "#"),
            (std::vector<std::string>{"0", "2", "4"}));
  const DisplaySlice none = display_slice(g, options(Mode::Head, 3, "missing"));
  EXPECT_EQ(cells(none.top, "#"), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(none.order, "Sorted");
  // A graph with one node and no edges, sorted by src, still reports "Sorted".
  EXPECT_EQ(display_slice(GraphFrame::create(nodes_of({"a"}), edges_of({})),
                          options(Mode::Head, 3, "src"))
                .order,
            "Sorted");
}

}  // namespace
}  // namespace vormid::display
