/*
 * Tests the graph profile functions: the GraphInfo summary, the directedness label chosen from
 * edge direction codes, schema field summaries, the list of isolated nodes and label collection
 * from a record batch. Each test builds a GraphFrame with the fixture helpers and compares the
 * results with hand-worked values. For multi-edge keys and self loops, the expected counts are
 * instead taken directly from the edge rows.
 */
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/display/profile.hpp"
#include "display_fixtures.hpp"

namespace vormid::display {
namespace {

using testing::arr;
using testing::E;
using testing::edges_of;
using testing::labeled_nodes;
using testing::nodes_of;

TEST(DisplayProfile, OneNodeNoEdges) {
  const GraphFrame g = GraphFrame::create(nodes_of({"a"}), edges_of({}));
  const GraphInfo info = graph_info(g);
  // The last summary value is 1 here, and 6 for the graph below, which has 5 edges and one
  // isolated node; both match edges plus isolated nodes.
  EXPECT_EQ(info.summary, (GraphSummary{"empty", 1, 0, 1, 0, 0, 1}));
  EXPECT_EQ(info.self_loops, 0u);
  EXPECT_EQ(info.multi_edge_keys, 0u);
  EXPECT_EQ(isolated_node_ids(g), (std::vector<std::string_view>{"a"}));
}

TEST(DisplayProfile, DirectednessFromTheCodes) {
  struct Case {
    std::vector<int> codes;
    std::string want;
  };
  // From these cases: no edges gives "empty" and only 3s give "undirected". A 3 together with any
  // other code gives "mixed", and any set of 0, 1 and 2 without 3 gives "directed".
  const std::vector<Case> cases = {
      {{}, "empty"},        {{0, 3}, "mixed"},      {{2}, "directed"},
      {{0, 1, 2}, "directed"}, {{3, 3}, "undirected"}, {{3, 1}, "mixed"},
  };
  for (const Case& c : cases) {
    std::vector<E> edges;
    // Each code becomes one a->b edge of type T, so every case has one edge per code.
    for (int d : c.codes) edges.push_back({"a", "b", "T", d});
    const GraphFrame g = GraphFrame::create(nodes_of({"a", "b"}), edges_of(edges));
    EXPECT_EQ(directedness(g), c.want);
  }
  // A frame built unchecked from default node and edge frames reports "unknown", not "empty", so
  // it is kept apart from a graph that merely has no edges.
  EXPECT_EQ(directedness(GraphFrame::new_unchecked(NodeFrame(), EdgeFrame())), "unknown");
}

TEST(DisplayProfile, InfoCountsLoopsKeysAndIsolatedNodes) {
  // a->b twice as T and once as U: one multi-edge key; a->a a self loop; c is only a
  // destination (not isolated); d has no edge.
  const GraphFrame g = GraphFrame::create(
      labeled_nodes({"a", "b", "c", "d"}, {{"Zed", "Alpha"}, {"Alpha"}, {}, {"Mid"}},
                    {{"age", arr(arrow::int64(), "[1, null, 3, 4]")}}),
      edges_of({{"a", "b", "T"}, {"a", "b", "U"}, {"a", "b", "T"}, {"a", "a", "T"}, {"b", "c", "T"}},
               {{"w", arr(arrow::float64(), "[1, 2, 3, 4, 5]")}}));
  const GraphInfo info = graph_info(g);
  // Worked values: 4 nodes, 5 edges, 1 isolated node (d), 3 distinct labels, 2 edge types, and 6 =
  // 5 edges + 1 isolated node.
  EXPECT_EQ(info.summary, (GraphSummary{"directed", 4, 5, 1, 3, 2, 6}));
  EXPECT_EQ(info.self_loops, 1u);
  // Only (a, b, T) occurs more than once; (a, b, U) occurs once and is not counted.
  EXPECT_EQ(info.multi_edge_keys, 1u);
  // Labels are merged across nodes, de-duplicated and sorted: Alpha from both a and b appears
  // once.
  EXPECT_EQ(info.node_labels, (std::vector<std::string>{"Alpha", "Mid", "Zed"}));
  EXPECT_EQ(info.edge_types, (std::vector<std::string>{"T", "U"}));
  EXPECT_EQ(info.node_attributes, (std::vector<std::string>{"age"}));
  EXPECT_EQ(info.edge_attributes, (std::vector<std::string>{"w"}));
  EXPECT_FALSE(info.declared_schema);
  EXPECT_EQ(isolated_node_ids(g), (std::vector<std::string_view>{"d"}));

  const SchemaSummary s = schema_summary(g);
  // Reserved columns come first with both flags true; the user column age has its last flag false.
  EXPECT_EQ(s.node_fields, (std::vector<SchemaFieldSummary>{{"_id", "Utf8", true, true},
                                                            {"_label", "List(Utf8)", true, true},
                                                            {"age", "Int64", true, false}}));
  EXPECT_EQ(s.edge_fields.size(), 5u);
  // The reserved _direction field sits at index 3 and the user column w comes last.
  EXPECT_EQ(s.edge_fields[3], (SchemaFieldSummary{"_direction", "Int8", true, true}));
  EXPECT_EQ(s.edge_fields[4], (SchemaFieldSummary{"w", "Float64", true, false}));
}

// The reference counts each (source id, destination id, type) triple in an ordered map, and a key
// counts as multi when its triple occurs more than once.
TEST(DisplayProfile, MultiEdgeKeysMatchCountingTriples) {
  const GraphFrame g = testing::random_graph(300, 3000, 5);
  std::map<std::tuple<std::string, std::string, std::string>, int> count;
  std::size_t loops = 0;
  const auto& e = g.edges();
  for (std::uint32_t r = 0; r < e.num_rows(); ++r) {
    // src_local and dst_local hold indices into local_node_ids, so the ids are resolved through it
    // before comparison.
    const auto s = e.local_node_ids()[e.src_local()[r]];
    const auto d = e.local_node_ids()[e.dst_local()[r]];
    ++count[{std::string(s), std::string(d), std::string(e.edge_type_at(r))}];
    loops += s == d;
  }
  std::size_t keys = 0;
  for (const auto& [k, c] : count) keys += c > 1;
  const GraphInfo info = graph_info(g);
  // Guards that the random graph really has repeated triples, so the equality below is not a
  // trivial 0 == 0.
  EXPECT_GT(keys, 0u);
  EXPECT_EQ(info.multi_edge_keys, keys);
  EXPECT_EQ(info.self_loops, loops);
}

TEST(DisplayProfile, LabelsOfABatchSkipNullsAndRepeats) {
  const auto batch = testing::batch_of(
      {{"_id", arr(arrow::utf8(), R"(["a", "b", "c", "d"])")},
       {"_label", arr(arrow::list(arrow::utf8()),
                      R"([["b", null, "a"], null, ["a", "a", "é"], ["B"]])")}});
  // Null entries and null lists are skipped and repeats removed. The order is byte order, so "B"
  // comes before "a", and "é", whose first UTF-8 byte is above ASCII, comes last.
  EXPECT_EQ(collect_node_labels(*batch), (std::vector<std::string>{"B", "a", "b", "é"}));
  const auto no_labels = testing::batch_of({{"_id", arr(arrow::utf8(), R"(["a"])")}});
  // A batch without a _label column gives no labels instead of an error.
  EXPECT_TRUE(collect_node_labels(*no_labels).empty());
  const auto not_texts = testing::batch_of(
      {{"_label", arr(arrow::list(arrow::int64()), "[[1, 2]]")}});
  // A _label column whose lists hold integers, not text, also gives an empty result.
  EXPECT_TRUE(collect_node_labels(*not_texts).empty());
}

}  // namespace
}  // namespace vormid::display
