/*
 * Tests the display statistics. It covers column_stats (non-null, null and distinct counts plus up
 * to three samples), the count_distinct overloads, attribute statistics of a graph, and structure
 * statistics (density, degrees, median, components). Results are checked against slow references:
 * every value rendered into a std::set, plain sets of values, and per-node degree queries on the
 * graph.
 */
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/display/attr_stats.hpp"
#include "core/display/cell_text.hpp"
#include "core/display/distinct.hpp"
#include "core/display/structure_stats.hpp"
#include "core/text/value_text.hpp"
#include "core/util/pool.hpp"
#include "display_fixtures.hpp"

namespace vormid::display {
namespace {

using testing::arr;
using testing::E;
using testing::edges_of;
using testing::nodes_of;

// Statistics the slow way: every non-null value rendered, texts counted in a set.
ColumnStats rendered_reference(const arrow::Array& a, LineFeeds line_feeds) {
  // Distinct values are counted by their rendered text, and the samples are the first three
  // distinct texts in row order.
  ColumnStats st;
  std::set<std::string> seen;
  for (std::int64_t r = 0; r < a.length(); ++r) {
    if (a.IsNull(r)) {
      ++st.null;
      continue;
    }
    ++st.non_null;
    std::string t = text::value_to_text(a, r);
    // Escaping is applied before the set insert, so a stored line feed and a stored backslash-n
    // become one text.
    if (line_feeds == LineFeeds::Escape) escape_line_feeds(t);
    if (seen.insert(t).second && st.samples.size() < 3) st.samples.push_back(t);
  }
  st.distinct = seen.size();
  return st;
}

TEST(DisplayStats, CountsAndFirstThreeDistinctSamples) {
  const auto a = arr(arrow::utf8(), R"(["x", null, "y", "x", "z", "w"])");
  // Fields in order are non-null, null, distinct and samples: "x" repeats, so there are 4 distinct
  // texts, and "w", the fourth, is not sampled.
  EXPECT_EQ(column_stats(*a, LineFeeds::Keep), (ColumnStats{5, 1, 4, {"x", "y", "z"}}));
  const auto empty = arr(arrow::int64(), "[]");
  // An empty array gives all zeros and no samples.
  EXPECT_EQ(column_stats(*empty, LineFeeds::Keep), (ColumnStats{0, 0, 0, {}}));
  const auto nulls = arr(arrow::float64(), "[null, null]");
  EXPECT_EQ(column_stats(*nulls, LineFeeds::Keep), (ColumnStats{0, 2, 0, {}}));
}

TEST(DisplayStats, EveryTypeCountsDistinctTexts) {
  // Value texts, not values: every NaN is one text, -0.0 and 0.0 are two; under
  // escaping, a stored line feed meets a stored backslash-n.
  const std::vector<std::pair<std::shared_ptr<arrow::DataType>, std::string>> columns = {
      {arrow::float64(), "[1.5, NaN, -0.0, 0.0, NaN, null, 1.5, Inf]"},
      {arrow::float32(), "[0.1, NaN, 0.1, -0.0, 0.0]"},
      {arrow::float16(), "[1, NaN, 1, -0.0]"},
      {arrow::int8(), "[-1, 1, -1, null, 127]"},
      {arrow::uint64(), "[18446744073709551615, 0, 18446744073709551615]"},
      {arrow::boolean(), "[true, null, false, true]"},
      {arrow::date32(), "[0, -1, 0, 19000]"},
      {arrow::utf8(), R"(["a\nb", "a\\nb", "c", "a\nb", ""])"},
      {arrow::large_utf8(), R"(["a\nb", "a\\nb", "c"])"},
      {arrow::list(arrow::utf8()), R"([["a", "b"], ["a, b"], null, [], ["a", "b"]])"},
      {arrow::struct_({arrow::field("k", arrow::int64()), arrow::field("v", arrow::utf8())}),
       R"([{"k": 1, "v": "x\ny"}, {"k": 1, "v": "x\ny"}, null, {"k": 2, "v": null}])"},
      {arrow::timestamp(arrow::TimeUnit::MICRO), "[0, 1, 0, null]"},
      {arrow::duration(arrow::TimeUnit::SECOND), "[90, 90, -1]"},
      {arrow::null(), "[null, null]"},
  };
  // Every type is checked in both line-feed modes against the rendered reference.
  for (const auto& [type, json] : columns) {
    SCOPED_TRACE(type->ToString() + " " + json);
    const auto a = arr(type, json);
    for (LineFeeds lf : {LineFeeds::Keep, LineFeeds::Escape}) {
      EXPECT_EQ(column_stats(*a, lf), rendered_reference(*a, lf));
    }
  }
  const auto nan_zero = arr(arrow::float64(), "[1.5, NaN, -0.0, 0.0, NaN, null, 1.5, Inf]");
  // 7 non-null values and 5 distinct texts: 1.5, NaN, -0.0, 0.0 and Inf.
  EXPECT_EQ(column_stats(*nan_zero, LineFeeds::Keep), (ColumnStats{7, 1, 5, {"1.5", "NaN", "-0.0"}}));
  const auto feeds = arr(arrow::utf8(), R"(["a\nb", "a\\nb"])");
  EXPECT_EQ(column_stats(*feeds, LineFeeds::Keep).distinct, 2u);
  // Under escaping, both values render as a\nb with a literal backslash, leaving one distinct
  // text.
  EXPECT_EQ(column_stats(*feeds, LineFeeds::Escape), (ColumnStats{2, 0, 1, {"a\\nb"}}));
}

TEST(DisplayStats, ParallelDistinctCountMatchesASet) {
  std::mt19937_64 rng(3);
  for (std::size_t n : {std::size_t{10}, std::size_t{70000}, std::size_t{400000}}) {
    std::vector<std::uint64_t> words(n);
    std::vector<std::string> texts(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Values are drawn from ranges of about n/2 and n/3, so duplicates are common at every size.
      words[i] = rng() % (n / 2 + 1);
      texts[i] = "t" + std::to_string(rng() % (n / 3 + 1));
    }
    const std::set<std::uint64_t> ws(words.begin(), words.end());
    const std::set<std::string> ts(texts.begin(), texts.end());
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    // Both the integer and the string_view overloads must agree with std::set sizes.
    EXPECT_EQ(count_distinct(std::span<const std::uint64_t>(words)), ws.size());
    EXPECT_EQ(count_distinct(std::span<const std::string_view>(views)), ts.size());
  }
}

TEST(DisplayStats, AttributeStatsOfAGraphLeaveReservedColumnsOut) {
  const GraphFrame g = GraphFrame::create(
      nodes_of({"a", "b"}, {{"note", arr(arrow::utf8(), R"(["x\ny", null])")}}),
      edges_of({{"a", "b"}}));
  // Only the user column note is reported; the reserved _id is left out, and the edges have no
  // user columns.
  const AttrStatsSummary s = attr_stats_summary(g);
  ASSERT_EQ(s.node.size(), 1u);
  // The graph's statistics keep line feeds as they are.
  EXPECT_EQ(s.node[0], (AttributeStats{"node.note", "Utf8", {"x\ny"}, 1, 1, 1}));
  EXPECT_TRUE(s.edge.empty());
}

TEST(DisplayStats, StructureOfSmallGraphs) {
  struct Case {
    const char* name;
    std::vector<std::string> nodes;
    std::vector<E> edges;
    StructureStats want;
  };
  // Each case lists density, average out-degree, average in-degree, median total degree, maximum
  // total degree, component count and largest component share.
  const std::vector<Case> cases = {
      {"no nodes", {}, {}, {0.0, 0.0, 0.0, 0.0, 0, 0, 0.0}},
      {"one node", {"a"}, {}, {0.0, 0.0, 0.0, 0.0, 0, 1, 1.0}},
      {"path", {"a", "b", "c"}, {{"a", "b"}, {"b", "c"}},
       {2.0 / 6.0, 2.0 / 3.0, 2.0 / 3.0, 1.0, 2, 1, 1.0}},
      // Totals 1, 1, 2, 2: the two middle ones are averaged.
      {"even count", {"a", "b", "c", "d"}, {{"a", "b"}, {"c", "d"}, {"c", "d"}},
       {3.0 / 12.0, 0.75, 0.75, 1.5, 2, 2, 0.5}},
      // A self loop counts once out and once in; e is a component of its own.
      {"loop", {"a", "b", "e", "f"}, {{"a", "a"}, {"a", "b"}},
       {2.0 / 12.0, 0.5, 0.5, 0.5, 3, 3, 0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GraphFrame g = GraphFrame::create(nodes_of(c.nodes), edges_of(c.edges));
    const StructureStats st = structure_stats(g);
    EXPECT_DOUBLE_EQ(st.density, c.want.density);
    EXPECT_DOUBLE_EQ(st.avg_out_degree, c.want.avg_out_degree);
    EXPECT_DOUBLE_EQ(st.avg_in_degree, c.want.avg_in_degree);
    EXPECT_DOUBLE_EQ(st.median_degree, c.want.median_degree);
    EXPECT_EQ(st.max_degree, c.want.max_degree);
    EXPECT_EQ(st.component_count, c.want.component_count);
    EXPECT_DOUBLE_EQ(st.largest_component_share, c.want.largest_component_share);
  }
}

// Totals below the histogram's reach, above it (a dense graph), and both (a star).
TEST(DisplayStats, StructureMatchesDegreeQueries) {
  std::vector<E> star;
  std::vector<std::string> star_nodes = {"hub"};
  // Every third leaf also points back, so the hub's total is 700 + 234 = 934.
  for (int i = 0; i < 700; ++i) {
    star_nodes.push_back("leaf" + std::to_string(i));
    star.push_back({"hub", star_nodes.back()});
    if (i % 3 == 0) star.push_back({star_nodes.back(), "hub"});
  }
  const GraphFrame graphs[] = {
      testing::random_graph(500, 4000, 9),
      testing::random_graph(601, 200000, 3),
      GraphFrame::create(nodes_of(star_nodes), edges_of(star)),
  };
  for (const GraphFrame& g : graphs) {
    const StructureStats st = structure_stats(g);
    // structure_stats must not build the incoming index; this is checked before the degree queries
    // below, which may build it.
    EXPECT_FALSE(g.edges().in_csr_built());
    std::vector<std::uint64_t> totals;
    double out = 0, in = 0;
    for (std::uint32_t r = 0; r < g.node_count(); ++r) {
      const auto id = g.nodes().id_at(r);
      out += static_cast<double>(g.out_degree(id));
      in += static_cast<double>(g.in_degree(id));
      totals.push_back(g.out_degree(id) + g.in_degree(id));
    }
    std::sort(totals.begin(), totals.end());
    const std::size_t n = totals.size();
    EXPECT_DOUBLE_EQ(st.avg_out_degree, out / n);
    EXPECT_DOUBLE_EQ(st.avg_in_degree, in / n);
    // The median is the middle total for an odd count and the mean of the two middle totals for an
    // even count.
    EXPECT_DOUBLE_EQ(st.median_degree, n % 2 ? static_cast<double>(totals[n / 2])
                                             : (totals[n / 2 - 1] + totals[n / 2]) / 2.0);
    EXPECT_EQ(st.max_degree, totals.back());
    // Once built, the incoming index gives the same in-degrees; one worker, the same.
    EXPECT_EQ(structure_stats(g), st);
    // The scope limits the worker pool to one worker while it lives, and the result must not
    // change.
    pool::SingleWorkerScope one;
    EXPECT_EQ(structure_stats(g), st);
  }
}

}  // namespace
}  // namespace vormid::display
