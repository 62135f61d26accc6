#include <algorithm>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "algo_fixtures.hpp"
#include "core/algo/partition.hpp"
#include "core/algo/reference.hpp"
#include "core/query/expr.hpp"

namespace vormid::testing {
namespace {

using Ids = std::vector<std::string>;
using Edges = std::vector<std::pair<std::string, std::string>>;
using Strategy = PartitionStrategy;

NodeFrame labelled_nodes(const Ids& ids, const std::string& labels_json) {
  return NodeFrame::from_record_batch(batch_of({{"_id", arr(arrow::utf8(), json_strings(ids))},
                                                {"_label", arr(labels_type(), labels_json)}}));
}

PartitionedGraph part(const GraphFrame& g, std::size_t k, Strategy s = Strategy::Hash) {
  return GraphPartitioner::partition(g, k, s);
}

std::vector<Ids> shard_ids(const PartitionedGraph& p) {
  std::vector<Ids> out;
  for (const GraphFrame& g : p.shards()) out.push_back(ids_of(g.nodes()));
  return out;
}

// Sorted (src, dst, type, w) of every edge row: the multiset of a table's edges.
std::vector<std::string> edge_multiset(const EdgeFrame& e) {
  std::vector<std::string> out;
  const auto w = e.column("w");
  for (std::size_t r = 0; r < e.num_rows(); ++r) {
    const auto ids = e.local_node_ids();
    std::string row(ids[e.src_local()[r]]);
    row += "|";
    row += ids[e.dst_local()[r]];
    row += "|";
    row += e.edge_type_at(static_cast<std::uint32_t>(r));
    if (w) row += "|" + w->GetScalar(static_cast<std::int64_t>(r)).ValueOrDie()->ToString();
    out.push_back(row);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A random multigraph with random first labels (some nodes without labels), a weight
// column, isolated nodes, self-loops and parallel edges.
GraphFrame labelled_random_graph(std::uint32_t n, std::uint32_t m, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Ids ids;
  std::string labels = "[";
  const char* choices[] = {"[]", "[\"A\"]", "[\"B\", \"A\"]", "[\"C\"]", "[\"A\", \"C\"]"};
  for (std::uint32_t i = 0; i < n; ++i) {
    ids.push_back(node_name("n", (i * 7919u) % n));  // ids not in sorted row order
    labels += (i ? ", " : "") + std::string(choices[rng() % 5]);
  }
  labels += "]";
  std::vector<E> edges;
  std::string w = "[";
  for (std::uint32_t e = 0; e < m; ++e) {
    edges.push_back({ids[rng() % (n - n / 8)], ids[rng() % (n - n / 8)],
                     rng() % 3 == 0 ? "B" : (rng() % 2 ? "A" : "C")});
    w += (e ? ", " : "") + std::to_string(e);
  }
  w += "]";
  return GraphFrame::create(labelled_nodes(ids, labels),
                            edges_of(edges, {{"w", arr(arrow::int64(), w)}}));
}

// Rows, endpoint numbering, adjacency and type index alike.
void expect_same_edges(const EdgeFrame& a, const EdgeFrame& b) {
  EXPECT_TRUE(a.batch()->Equals(*b.batch(), true));
  const auto ids = [](const EdgeFrame& e) {
    return strs({e.local_node_ids().begin(), e.local_node_ids().end()});
  };
  EXPECT_EQ(ids(a), ids(b));
  EXPECT_EQ(vec(a.src_local()), vec(b.src_local()));
  EXPECT_EQ(vec(a.dst_local()), vec(b.dst_local()));
  EXPECT_EQ(a.out_csr(), b.out_csr());
  EXPECT_EQ(a.edge_types(), b.edge_types());
}

void expect_same_partition(const PartitionedGraph& fast, const PartitionedGraph& plain,
                           const GraphFrame& source) {
  ASSERT_EQ(fast.shards().size(), plain.shards().size());
  EXPECT_EQ(fast.n_shards(), plain.n_shards());
  for (std::size_t s = 0; s < fast.shards().size(); ++s) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(fast.shards()[s].nodes().batch()->Equals(*plain.shards()[s].nodes().batch(), true));
    expect_same_edges(fast.shards()[s].edges(), plain.shards()[s].edges());
    EXPECT_EQ(fast.shards()[s].schema(), nullptr);
  }
  expect_same_edges(fast.boundary(), plain.boundary());
  for (const std::string& id : ids_of(source.nodes())) {
    EXPECT_EQ(fast.shard_of(id), plain.shard_of(id)) << id;
  }
}

TEST(AlgoPartition, ShardCountChecks) {
  const GraphFrame empty = GraphFrame::create(NodeFrame(), EdgeFrame());
  for (const Strategy s : {Strategy::Hash, Strategy::Range, Strategy::Label}) {
    expect_gf_error([&] { part(empty, 0, s); }, ErrorKind::InvalidConfig,
                    "invalid config: n_shards must be >= 1");
    expect_gf_error([&] { algo::reference::partition_by_masks(empty, 0, s); },
                    ErrorKind::InvalidConfig, "invalid config: n_shards must be >= 1");
  }
  // A node table without columns (the placeholder) has no `_id`.
  expect_gf_error([&] { part(empty, 2); }, ErrorKind::ColumnNotFound, "column not found: _id");
  // A count no memory could hold fails as an allocation, before any work.
  const GraphFrame small = graph_of({"a"}, {});
  for (const std::size_t k : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX / 2}) {
    EXPECT_THROW(part(small, k), std::bad_alloc);
  }
}

TEST(AlgoPartition, RangeDealsSortedIdRanges) {
  struct Case {
    Ids ids;
    std::size_t k;
    std::vector<Ids> shards;
  };
  const std::vector<Case> cases = {
      {{"b", "a", "c", "d"}, 2, {{"b", "a"}, {"c", "d"}}},
      // chunk = ceil(5 / 2) = 3: the three smallest ids in shard 0.
      {{"e", "b", "d", "a", "c"}, 2, {{"b", "a", "c"}, {"e", "d"}}},
      {{"x", "y"}, 4, {{"x"}, {"y"}, {}, {}}},
      // Bytes compare unsigned, a proper prefix first; chunk ceil(4 / 3) = 2.
      {{"\xc3\xa9", "ab", "a", "B"}, 3, {{"a", "B"}, {"\xc3\xa9", "ab"}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids.front());
    const GraphFrame g = graph_of(c.ids, {});
    EXPECT_EQ(shard_ids(part(g, c.k, Strategy::Range)), c.shards);
  }
}

TEST(AlgoPartition, LabelDealsFirstLabelsInRotation) {
  const GraphFrame g = GraphFrame::create(
      labelled_nodes({"p1", "co", "p2", "ci", "x"},
                     R"([["Person"], ["Company", "Person"], ["Person", "City"], ["City"], []])"),
      edges_of({}));
  const PartitionedGraph p = part(g, 2, Strategy::Label);
  EXPECT_EQ(p.shard_of("p1"), 0u);
  EXPECT_EQ(p.shard_of("co"), 1u);
  EXPECT_EQ(p.shard_of("p2"), 0u);
  EXPECT_EQ(p.shard_of("ci"), 0u);
  // No label: placed by its id hash.
  EXPECT_EQ(p.shard_of("x"), hash_shard("x", 2));

  // A node table without `_label` (only a table built without checks has none) is
  // partitioned by hash; a `_label` that is not a list is refused.
  const auto ids = arr(arrow::utf8(), R"(["a", "b", "c", "d", "e"])");
  const GraphFrame bare = GraphFrame::create(NodeFrame::from_valid_batch(batch_of({{"_id", ids}})),
                                             edges_of({}));
  const auto by_label = part(bare, 3, Strategy::Label);
  const auto by_hash = part(bare, 3, Strategy::Hash);
  for (const char* id : {"a", "b", "c", "d", "e"}) {
    EXPECT_EQ(by_label.shard_of(id), by_hash.shard_of(id));
    EXPECT_EQ(by_label.shard_of(id), hash_shard(id, 3));
  }
  const GraphFrame flat = GraphFrame::create(
      NodeFrame::from_valid_batch(batch_of({{"_id", ids}, {"_label", ids}})), edges_of({}));
  expect_gf_error([&] { part(flat, 2, Strategy::Label); }, ErrorKind::TypeMismatch,
                  "type mismatch: _label must be List<Utf8>");
  EXPECT_NO_THROW(part(flat, 2, Strategy::Range));
}

TEST(AlgoPartition, EdgesGoToTheirShardOrTheBoundary) {
  // Range over 2 shards: a, b in shard 0; c, d in shard 1.
  const GraphFrame g = graph_of({"d", "c", "b", "a"},
                                {{"a", "b", "X"}, {"b", "c", "X"}, {"c", "d", "Y"}, {"d", "a", "Y"},
                                 {"d", "c", "X"}, {"a", "a", "Z"}});
  const PartitionedGraph p = part(g, 2, Strategy::Range);
  EXPECT_EQ(shard_ids(p), (std::vector<Ids>{{"b", "a"}, {"d", "c"}}));
  EXPECT_EQ(pairs_of(p.shards()[0].edges()), (Edges{{"a", "b"}, {"a", "a"}}));
  EXPECT_EQ(pairs_of(p.shards()[1].edges()), (Edges{{"c", "d"}, {"d", "c"}}));
  EXPECT_EQ(pairs_of(p.boundary()), (Edges{{"b", "c"}, {"d", "a"}}));
  EXPECT_EQ(p.shard_of("zz"), std::nullopt);

  const PartitionStats st = p.stats();
  EXPECT_EQ(st.n_shards, 2u);
  EXPECT_EQ(st.nodes_per_shard, (std::vector<std::size_t>{2, 2}));
  EXPECT_EQ(st.edges_per_shard, (std::vector<std::size_t>{2, 2}));
  EXPECT_EQ(st.boundary_edge_count, 2u);
  EXPECT_EQ(st.imbalance_ratio, 1.0);

  // One shard holds everything; the boundary is empty.
  const PartitionedGraph one = part(g, 1);
  EXPECT_EQ(one.shards()[0].node_count(), 4u);
  EXPECT_EQ(one.shards()[0].edge_count(), 6u);
  EXPECT_EQ(one.boundary().num_rows(), 0u);
  EXPECT_EQ(one.stats().imbalance_ratio, 1.0);

  // 3 nodes over 2 shards by range: 2 and 1, mean 1.5.
  EXPECT_EQ(part(graph_of({"a", "b", "c"}, {}), 2, Strategy::Range).stats().imbalance_ratio,
            2.0 / 1.5);
}

TEST(AlgoPartition, EmptyGraphGivesEmptyShardsWithTheSourceColumns) {
  const GraphFrame g = graph_of({}, {}, {{"w", arr(arrow::float64(), "[]")}});
  const PartitionedGraph p = part(g, 3, Strategy::Range);
  ASSERT_EQ(p.shards().size(), 3u);
  for (const GraphFrame& s : p.shards()) {
    EXPECT_TRUE(s.nodes().batch()->schema()->Equals(*g.nodes().batch()->schema(), true));
    EXPECT_TRUE(s.edges().batch()->schema()->Equals(*g.edges().batch()->schema(), true));
  }
  EXPECT_TRUE(p.boundary().batch()->schema()->Equals(*g.edges().batch()->schema(), true));
  const PartitionStats st = p.stats();
  EXPECT_EQ(st.nodes_per_shard, (std::vector<std::size_t>{0, 0, 0}));
  EXPECT_EQ(st.imbalance_ratio, 1.0);
  EXPECT_EQ(p.merge().node_count(), 0u);
}

// The graph with its reserved columns behind user columns (a concat of two or more
// tables puts them first, of one table keeps its order).
GraphFrame reordered_columns(const GraphFrame& g) {
  return GraphFrame::create(
      NodeFrame::from_record_batch(g.nodes().batch()->SelectColumns({1, 0}).ValueOrDie()),
      EdgeFrame::from_record_batch(g.edges().batch()->SelectColumns({4, 2, 1, 3, 0}).ValueOrDie()));
}

TEST(AlgoPartition, MatchesThePlainMaskPartitionAndMergesBack) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const GraphFrame g = seed == 4 ? reordered_columns(labelled_random_graph(60, 200, seed))
                                   : labelled_random_graph(60, 200, seed);
    for (const Strategy s : {Strategy::Hash, Strategy::Range, Strategy::Label}) {
      for (const std::size_t k : {1u, 2u, 5u, 16u, 80u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " strategy "
                                          << static_cast<int>(s) << " k " << k);
        const PartitionedGraph p = part(g, k, s);
        expect_same_partition(p, algo::reference::partition_by_masks(g, k, s), g);

        // Merge: the same nodes and edges, nodes grouped by shard, shard edges first;
        // exactly the concat of every shard's tables, then the boundary.
        const GraphFrame m = p.merge();
        EXPECT_EQ(m.schema(), nullptr);
        std::vector<NodeFrame> all_nodes;
        std::vector<EdgeFrame> all_edges;
        for (const GraphFrame& sg : p.shards()) {
          all_nodes.push_back(sg.nodes());
          all_edges.push_back(sg.edges());
        }
        all_edges.push_back(p.boundary());
        EXPECT_TRUE(m.nodes().batch()->Equals(*NodeFrame::concat(all_nodes).batch(), true));
        EXPECT_TRUE(m.edges().batch()->Equals(*EdgeFrame::concat(all_edges).batch(), true));
        Ids grouped;
        for (const Ids& ids : shard_ids(p)) grouped.insert(grouped.end(), ids.begin(), ids.end());
        EXPECT_EQ(ids_of(m.nodes()), grouped);
        Ids sorted_source = ids_of(g.nodes());
        std::sort(sorted_source.begin(), sorted_source.end());
        std::sort(grouped.begin(), grouped.end());
        EXPECT_EQ(grouped, sorted_source);
        EXPECT_EQ(edge_multiset(m.edges()), edge_multiset(g.edges()));
        std::size_t shard_edges = 0;
        for (const GraphFrame& sg : p.shards()) shard_edges += sg.edge_count();
        EXPECT_EQ(shard_edges + p.boundary().num_rows(), g.edge_count());
      }
    }
  }
}

TEST(AlgoPartition, ShardsWithoutNodesShareOneEmptyGraph) {
  // Range over a million shards: a, b, c take shards 0, 1, 2; every other shard is the
  // same empty graph with the source's columns.
  const GraphFrame g = graph_of({"c", "a", "b"}, {{"a", "b"}, {"b", "c"}, {"c", "c"}});
  const std::size_t k = 1'000'000;
  const PartitionedGraph p = part(g, k, Strategy::Range);
  EXPECT_EQ(p.n_shards(), k);
  ASSERT_EQ(p.shards().size(), k);
  EXPECT_EQ(shard_ids(p)[0], Ids{"a"});
  EXPECT_EQ(shard_ids(p)[2], Ids{"c"});
  EXPECT_EQ(pairs_of(p.shards()[2].edges()), (Edges{{"c", "c"}}));
  EXPECT_EQ(pairs_of(p.boundary()), (Edges{{"a", "b"}, {"b", "c"}}));
  const GraphFrame& empty = p.shards()[3];
  EXPECT_EQ(empty.node_count(), 0u);
  EXPECT_TRUE(empty.nodes().batch()->schema()->Equals(*g.nodes().batch()->schema(), true));
  EXPECT_TRUE(empty.edges().batch()->schema()->Equals(*g.edges().batch()->schema(), true));
  EXPECT_EQ(&p.shards()[k - 1], &empty);
  EXPECT_EQ(p.shared_shard(k - 1), p.shared_shard(3));
  EXPECT_NE(&p.shards()[1], &p.shards()[2]);
  const PartitionStats st = p.stats();
  EXPECT_EQ(st.nodes_per_shard.size(), k);
  EXPECT_EQ(st.imbalance_ratio, 1.0 / (3.0 / static_cast<double>(k)));
  EXPECT_EQ(ids_of(p.merge().nodes()), (Ids{"a", "b", "c"}));
  EXPECT_EQ(p.shard_of("c"), 2u);
  const auto [nodes, edges] = p.distributed_expand(Ids{"a"}, EdgeTypeSpec::any(), 5, Direction::Out);
  EXPECT_EQ(ids_of(nodes), (Ids{"a", "b", "c"}));
  EXPECT_EQ(pairs_of(edges), (Edges{{"c", "c"}, {"a", "b"}, {"b", "c"}}));
}

TEST(AlgoPartition, EndpointsThatAreNotNodesGoToTheBoundary) {
  // Only a graph joined without the endpoint check has such edges.
  const GraphFrame g = GraphFrame::new_unchecked(
      nodes_of({"a", "b"}), edges_of({{"a", "b"}, {"a", "ghost"}, {"ghost", "ghost"}}));
  const PartitionedGraph p = part(g, 1);
  EXPECT_EQ(pairs_of(p.shards()[0].edges()), (Edges{{"a", "b"}}));
  EXPECT_EQ(pairs_of(p.boundary()), (Edges{{"a", "ghost"}, {"ghost", "ghost"}}));
  expect_same_partition(p, algo::reference::partition_by_masks(g, 1, Strategy::Hash), g);
  // Merging checks the endpoints again.
  expect_gf_error([&] { p.merge(); }, ErrorKind::DanglingEdge, "dangling edge: a -> ghost");
}

TEST(AlgoPartition, MergeOfNoShardsAndBooleanArrays) {
  const PartitionedGraph none(std::vector<GraphFrame>{}, edges_of({}), nullptr);
  expect_gf_error([&] { none.merge(); }, ErrorKind::InvalidConfig,
                  "invalid config: cannot merge zero shards");
  EXPECT_EQ(none.stats().imbalance_ratio, 1.0);
  expect_gf_error(
      [&] { none.distributed_expand(Ids{"a"}, EdgeTypeSpec::any(), 1, Direction::Out); },
      ErrorKind::InvalidConfig, "invalid config: concat requires at least one frame");

  const bool values[] = {true, false, false, true};
  const auto a = bool_vec_to_boolean_array(values);
  EXPECT_EQ(a->length(), 4);
  EXPECT_EQ(a->null_bitmap(), nullptr);
  EXPECT_TRUE(a->Equals(*arr(arrow::boolean(), "[true, false, false, true]")));
  EXPECT_EQ(bool_vec_to_boolean_array({})->length(), 0);
}

TEST(AlgoPartition, HashShardIsStableAndInRange) {
  for (const std::size_t k : {1u, 2u, 7u, 1000u}) {
    for (const char* id : {"", "a", "node-1", "a much longer identifier of a node"}) {
      EXPECT_LT(hash_shard(id, k), k);
      EXPECT_EQ(hash_shard(id, k), hash_shard(std::string(id), k));
    }
  }
  const GraphFrame g = labelled_random_graph(50, 10, 4);
  const PartitionedGraph p = part(g, 7);
  for (const std::string& id : ids_of(g.nodes())) EXPECT_EQ(p.shard_of(id), hash_shard(id, 7));
}

// ---- distributed expansion ------------------------------------------------------------

// (ids, (src, dst) pairs) of an expansion result.
std::pair<Ids, Edges> expanded(const PartitionedGraph& p, const Ids& seeds, std::uint32_t hops,
                               Direction d = Direction::Out,
                               EdgeTypeSpec types = EdgeTypeSpec::any()) {
  auto [nodes, edges] = p.distributed_expand(seeds, types, hops, d);
  auto [ref_nodes, ref_edges] =
      algo::reference::distributed_expand_by_scan(p, seeds, types, hops, d);
  EXPECT_TRUE(nodes.batch()->Equals(*ref_nodes.batch(), true));
  EXPECT_TRUE(edges.batch()->Equals(*ref_edges.batch(), true));
  return {ids_of(nodes), pairs_of(edges)};
}

// Range over 2 shards: a, b, c | d, e, f. Inside shard 0: a -> b, c -> a; inside
// shard 1: d -> e (LIKES), e -> f; on the boundary: b -> d.
PartitionedGraph chain() {
  return part(graph_of({"a", "b", "c", "d", "e", "f"},
                       {{"a", "b", "KNOWS"}, {"b", "d", "KNOWS"}, {"d", "e", "LIKES"},
                        {"c", "a", "KNOWS"}, {"e", "f", "KNOWS"}}),
              2, Strategy::Range);
}

TEST(AlgoDistributedExpand, WalksShardsThenTheBoundary) {
  const PartitionedGraph p = chain();
  using Result = std::pair<Ids, Edges>;
  EXPECT_EQ(expanded(p, {"a"}, 2), (Result{{"a", "b", "d"}, {{"a", "b"}, {"b", "d"}}}));
  EXPECT_EQ(expanded(p, {"a"}, 2, Direction::In), (Result{{"a", "c"}, {{"c", "a"}}}));
  EXPECT_EQ(expanded(p, {"d"}, 1, Direction::In), (Result{{"b", "d"}, {{"b", "d"}}}));
  // Both: either way; rows grouped by shard, then the boundary.
  EXPECT_EQ(expanded(p, {"b"}, 1, Direction::Both),
            (std::pair<Ids, Edges>{{"a", "b", "d"}, {{"a", "b"}, {"b", "d"}}}));
  EXPECT_EQ(expanded(p, {"b"}, 1, Direction::None), expanded(p, {"b"}, 1, Direction::Both));
  // The walk stops when a hop reaches nothing new.
  EXPECT_EQ(expanded(p, {"a"}, 100).first, (Ids{"a", "b", "d", "e", "f"}));
}

TEST(AlgoDistributedExpand, SeedsHopsAndTypes) {
  const PartitionedGraph p = chain();
  // Hops 0: the seeds that are nodes, no edges; unknown seeds and repeats are ignored.
  EXPECT_EQ(expanded(p, {"e", "zz", "a", "e"}, 0), (std::pair<Ids, Edges>{{"a", "e"}, {}}));
  EXPECT_EQ(expanded(p, {"zz"}, 3), (std::pair<Ids, Edges>{{}, {}}));
  const auto [nodes, edges] = p.distributed_expand({}, EdgeTypeSpec::any(), 2, Direction::Out);
  EXPECT_EQ(nodes.column_names(), (Ids{"_id", "_label"}));
  EXPECT_EQ(edges.column_names(), (Ids{"_src", "_dst", "_type", "_direction"}));
  EXPECT_EQ(edges.num_rows(), 0u);

  // Single("KNOWS") skips the LIKES edge d -> e, in shards and on the boundary alike.
  EXPECT_EQ(expanded(p, {"a"}, 3, Direction::Out, EdgeTypeSpec::single("KNOWS")),
            (std::pair<Ids, Edges>{{"a", "b", "d"}, {{"a", "b"}, {"b", "d"}}}));
  EXPECT_EQ(expanded(p, {"c", "d"}, 3, Direction::In, EdgeTypeSpec::single("KNOWS")).first,
            (Ids{"a", "b", "c", "d"}));
  EXPECT_EQ(expanded(p, {"c"}, 3, Direction::Out, EdgeTypeSpec::single("LIKES")).first, (Ids{"c"}));
  EXPECT_EQ(expanded(p, {"a"}, 3, Direction::Out, EdgeTypeSpec::multiple({"LIKES", "KNOWS"})).first,
            (Ids{"a", "b", "d", "e"}));
  EXPECT_EQ(expanded(p, {"a"}, 3, Direction::Out, EdgeTypeSpec::multiple({})),
            (std::pair<Ids, Edges>{{"a"}, {}}));
}

TEST(AlgoDistributedExpand, BoundaryRowsAgainstTheVisitedSetOfTheShards) {
  // Range: a, b, c in shard 0; d, e, f in shard 1.
  const PartitionedGraph p = part(
      graph_of({"a", "b", "c", "d", "e", "f"},
               {{"a", "b"}, {"a", "c"}, {"d", "e"}, {"a", "e"}, {"d", "b"}, {"a", "f"},
                {"d", "c"}, {"b", "f"}, {"b", "a"}, {"e", "a"}}),
      2, Strategy::Range);
  // One hop from {a, b, d}: the shards walk a -> b and b -> a (both ends visited
  // already: still walked), a -> c and d -> e. On the boundary, a -> e, d -> b and
  // d -> c lead to ends the shards reached in this hop: not walked; a -> f and b -> f
  // both reach the new f: both walked.
  EXPECT_EQ(expanded(p, {"a", "b", "d"}, 1),
            (std::pair<Ids, Edges>{{"a", "b", "c", "d", "e", "f"},
                                   {{"a", "b"}, {"a", "c"}, {"b", "a"}, {"d", "e"}, {"a", "f"},
                                    {"b", "f"}}}));
  // Two hops from b: b -> a and b -> f, then a -> b, a -> c and a -> e (a -> f ends
  // at the visited f).
  EXPECT_EQ(expanded(p, {"b"}, 2),
            (std::pair<Ids, Edges>{{"a", "b", "c", "e", "f"},
                                   {{"a", "b"}, {"a", "c"}, {"b", "a"}, {"a", "e"}, {"b", "f"}}}));
}

TEST(AlgoDistributedExpand, MatchesTheRowScanOnRandomGraphs) {
  const std::vector<EdgeTypeSpec> selections = {
      EdgeTypeSpec::any(), EdgeTypeSpec::single("A"), EdgeTypeSpec::multiple({"A", "C"}),
      EdgeTypeSpec::multiple({})};
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    const GraphFrame g = labelled_random_graph(40, 90, seed);
    // Plus an edge to an endpoint that is not a node: it lies on the boundary, and a
    // seed of that name walks it.
    const GraphFrame dangling = GraphFrame::new_unchecked(
        g.nodes(), EdgeFrame::concat(std::vector<EdgeFrame>{
                       g.edges(), edges_of({{"n3", "ghost", "A"}, {"ghost", "n5", "A"}},
                                           {{"w", arr(arrow::int64(), "[-1, -2]")}})}));
    const GraphFrame reordered = reordered_columns(g);
    std::mt19937 rng(seed);
    for (const GraphFrame* graph : {&g, &dangling, &reordered}) {
      for (const Strategy s : {Strategy::Hash, Strategy::Range, Strategy::Label}) {
        for (const std::size_t k : {1u, 3u, 7u, 20u}) {
          // 20 shards of 40 nodes by hash: some shards without nodes among the others.
          if (k == 20 && s != Strategy::Hash) continue;
          const PartitionedGraph p = part(*graph, k, s);
          for (const Direction d :
               {Direction::Out, Direction::In, Direction::Both, Direction::None}) {
            for (const EdgeTypeSpec& types : selections) {
              for (const std::uint32_t hops : {0u, 1u, 2u, 6u}) {
                Ids seeds = {"ghost", node_name("n", rng() % 40)};
                if (rng() % 2) seeds.push_back(node_name("n", rng() % 40));
                SCOPED_TRACE(::testing::Message()
                             << "k " << k << " dir " << static_cast<int>(d) << " types "
                             << types.debug() << " hops " << hops << " seeds " << seeds[1]);
                expanded(p, seeds, hops, d, types);
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vormid::testing
