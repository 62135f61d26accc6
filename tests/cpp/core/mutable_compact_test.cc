// Compaction and freezing of the editable graph.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/frame/mutable_graph_frame.hpp"
#include "core/schema/schema.hpp"
#include "core/util/pool.hpp"
#include "mutable_fixtures.hpp"

namespace vormid {
namespace {

using testing::AdjEntry;
using testing::edge_row;
using testing::edge_rows;
using testing::EdgeText;
using testing::ids_of;
using testing::nodes_v;

// a, b, c, d; edges 0: a->c, 1: a->b, 2: b->c, 3: c->a, 4: a->b (w = 10..14).
GraphFrame base_graph(std::shared_ptr<const Schema> schema = nullptr) {
  // Builds the shared base graph; the optional schema is passed through unchanged, so callers that
  // pass none get a graph without one.
  return GraphFrame::new_with_schema(
      nodes_v({"a", "b", "c", "d"}, {1, 2, 3, 4}),
      testing::edges_w({{"a", "c"}, {"a", "b"}, {"b", "c"}, {"c", "a"}, {"a", "b"}},
                       {10, 11, 12, 13, 14}),
      std::move(schema), false);
}

// The editable graph starts from the schema-less base, with nothing pending and no chunks.
MutableGraphFrame base_mutable() { return MutableGraphFrame::from_graph_frame(base_graph()); }

TEST(MutableCompact, BaseOnlyKeepsLiveEdgesOrderedByTarget) {
  MutableGraphFrame g = base_mutable();
  // Local indices: a 0, c 1, b 2. The base adjacency of a: c(0), b(1), b(4).
  EXPECT_EQ(testing::adjacency(g),
            (std::vector<AdjEntry>{{"a", "c", 0}, {"a", "b", 1}, {"a", "b", 4}, {"c", "a", 3},
                                   {"b", "c", 2}}));
  // Deleting edge 1 only flags its base row; the adjacency loses the entry when compact rebuilds
  // it.
  g.delete_edge(1);
  g.compact();
  // Within a source, entries follow the target's local index (c is 1, b is 2), and equal targets
  // keep edge-id order, so a's remaining a->b entry 4 still comes after a->c 0.
  EXPECT_EQ(testing::adjacency(g),
            (std::vector<AdjEntry>{{"a", "c", 0}, {"a", "b", 4}, {"c", "a", 3}, {"b", "c", 2}}));
  // d has no edges, so it never received a local index and the adjacency covers three nodes.
  EXPECT_EQ(g.out_adjacency()->node_count(), 3u);
  // With no added rows, compaction leaves both the pending buffer and the chunk list empty.
  const auto stats = g.edge_buffer_stats();
  EXPECT_EQ(stats.pending_rows, 0u);
  EXPECT_TRUE(stats.chunk_rows.empty());
}

TEST(MutableCompact, FoldsAddedEdgesAndKeepsTheirIdentity) {
  MutableGraphFrame g = base_mutable();
  // Added edges take ids after the five base rows, counting up with each addition.
  g.add_edge_row(edge_row(g, "d", "a", 20));  // id 5; d gets local index 3
  g.add_edge_row(edge_row(g, "a", "b", 21));  // id 6
  g.compact();
  g.add_edge_row(edge_row(g, "a", "a", 22));  // id 7
  g.compact();
  // The folded a->a edge (id 7) sorts first under a because a's own local index 0 is the smallest
  // target; the three a->b entries keep id order 1, 4, 6.
  EXPECT_EQ(testing::adjacency(g),
            (std::vector<AdjEntry>{{"a", "a", 7}, {"a", "c", 0}, {"a", "b", 1}, {"a", "b", 4},
                                   {"a", "b", 6}, {"c", "a", 3}, {"b", "c", 2}, {"d", "a", 5}}));
  // Each of the two compactions had pending rows and left one compacted chunk.
  EXPECT_EQ(g.edge_buffer_stats().compacted_chunks, 2u);

  // Deleting a node after compaction marks exactly its base edges, and the next
  // compaction drops exactly its edges, base and added.
  g.delete_node("b");
  // b's base rows are 1 (a->b), 2 (b->c) and 4 (a->b); every other base flag stays true, and the
  // added a->b edge 6 has no base flag at all.
  for (std::uint32_t r = 0; r < 5; ++r) EXPECT_EQ(g.base_edge_flag(r), r != 1 && r != 2 && r != 4) << r;
  g.compact();
  EXPECT_EQ(testing::adjacency(g),
            (std::vector<AdjEntry>{{"a", "a", 7}, {"a", "c", 0}, {"c", "a", 3}, {"d", "a", 5}}));

  // Frozen rows are the live base rows in row order (w 10, 13) followed by surviving added rows in
  // id order (20, 22); edge 6 with w 21 went with b.
  const GraphFrame frozen = std::move(g).freeze();
  EXPECT_EQ(edge_rows(frozen.edges()),
            (std::vector<EdgeText>{{"a", "c", 10}, {"c", "a", 13}, {"d", "a", 20}, {"a", "a", 22}}));
}

TEST(MutableCompact, FreezeSelectsLiveRows) {
  struct Case {
    const char* name;
    std::function<void(MutableGraphFrame&)> edit;
    std::vector<std::string> nodes;
    std::vector<EdgeText> edges;
  };
  // Every base row, for cases whose edits leave the base untouched.
  const std::vector<EdgeText> all_base = {
      {"a", "c", 10}, {"a", "b", 11}, {"b", "c", 12}, {"c", "a", 13}, {"a", "b", 14}};
  const Case cases[] = {
      {"three unflushed additions come last, in order",
       [](MutableGraphFrame& g) {
         g.add_edge_row(edge_row(g, "d", "a", 20));
         g.add_edge_row(edge_row(g, "b", "d", 21));
         g.add_edge_row(edge_row(g, "a", "a", 22));
       },
       {"a", "b", "c", "d"},
       {{"a", "c", 10}, {"a", "b", 11}, {"b", "c", 12}, {"c", "a", 13}, {"a", "b", 14},
        {"d", "a", 20}, {"b", "d", 21}, {"a", "a", 22}}},
      {"deleted base edge, base edge and added edge of a deleted node",
       [](MutableGraphFrame& g) {
         // Edge 5 d->b is compacted and dies with b, edge 6 c->d survives, pending edge 7 b->a
         // dies with b; delete_edge(0) drops a->c and b takes base rows 1, 2 and 4, leaving only
         // c->a of the base.
         g.add_edge_row(edge_row(g, "d", "b", 20));
         g.add_edge_row(edge_row(g, "c", "d", 21));
         g.compact();
         g.add_edge_row(edge_row(g, "b", "a", 22));
         g.delete_edge(0);
         g.delete_node("b");
       },
       {"a", "c", "d"},
       {{"c", "a", 13}, {"c", "d", 21}}},
      {"every added edge has a deleted endpoint",
       [](MutableGraphFrame& g) {
         // d has no base edges, so deleting it removes only the compacted d->b and the pending
         // a->d, leaving every base row.
         g.add_edge_row(edge_row(g, "d", "b", 20));
         g.compact();
         g.add_edge_row(edge_row(g, "a", "d", 21));
         g.delete_node("d");
       },
       {"a", "b", "c"},
       all_base},
      {"every base edge deleted, nothing added",
       [](MutableGraphFrame& g) {
         // Deleting every base row still leaves all four nodes in the frozen graph.
         for (std::uint32_t r = 0; r < 5; ++r) g.delete_edge(r);
       },
       {"a", "b", "c", "d"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MutableGraphFrame g = base_mutable();
    c.edit(g);
    // freeze consumes the editable graph, so each case builds its own.
    const GraphFrame frozen = std::move(g).freeze();
    // Deleted nodes drop out of the node table; the others keep their order.
    EXPECT_EQ(ids_of(frozen.nodes()), c.nodes);
    EXPECT_EQ(edge_rows(frozen.edges()), c.edges);
    if (c.edges.size() <= 5) {
      // No added edge survived: the base table's columns, as they were.
      EXPECT_TRUE(frozen.edges().batch()->schema()->Equals(*base_graph().edges().batch()->schema(), true));
    }
  }
}

TEST(MutableCompact, FreezeCarriesAViolatedSchemaUnchecked) {
  auto schema = std::make_shared<Schema>();
  schema->edge_schemas.emplace("OTHER", EdgeSchema{"OTHER", {}});  // type "T" is undeclared
  MutableGraphFrame g = MutableGraphFrame::from_graph_frame(base_graph(schema));
  // The added edge uses edge_row's default type, which the schema does not declare either.
  g.add_edge_row(edge_row(g, "a", "d", 1));
  // Freezing keeps the schema as given and does not check the graph against it; the validate_graph
  // call below is what reports the violation.
  const GraphFrame frozen = std::move(g).freeze();
  ASSERT_NE(frozen.schema(), nullptr);
  // The frozen graph carries the schema unchanged, with its single OTHER entry.
  EXPECT_EQ(frozen.schema()->edge_schemas.size(), 1u);
  EXPECT_FALSE(frozen.schema()->validate_graph(frozen).empty());
}

// A bigger random graph, edited the same way twice, compacted with one worker and with
// the whole pool: the adjacencies must be identical.
TEST(MutableCompact, ResultDoesNotDependOnTheNumberOfWorkers) {
  // Twenty thousand nodes and sixty thousand random edges, each edge's weight equal to its row
  // number.
  constexpr int kNodes = 20000;
  std::vector<std::string> ids;
  for (int i = 0; i < kNodes; ++i) ids.push_back("n" + std::to_string(i));
  // A fixed seed makes the base and the edit steps the same on every run.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> pick(0, kNodes - 1);
  std::vector<testing::E> edges;
  std::vector<std::int64_t> w;
  for (int e = 0; e < 60000; ++e) {
    edges.push_back({ids[pick(rng)], ids[pick(rng)]});
    w.push_back(e);
  }
  const GraphFrame base = GraphFrame::create(nodes_v(ids), testing::edges_w(edges, w));
  struct Step {
    int kind;  // 0 add edge, 1 delete node, 2 delete edge
    int a, b;
  };
  std::vector<Step> steps;
  for (int s = 0; s < 6000; ++s) {
    // Of every ten steps, one deletes a node, one deletes an edge and eight add an edge: 600, 600
    // and 4800 in all.
    const int k = s % 10 == 0 ? 1 : (s % 10 == 1 ? 2 : 0);
    steps.push_back({k, pick(rng), pick(rng)});
  }
  // Each call replays the same steps on a fresh editable graph from the same base, so only the
  // worker count differs between runs.
  auto run = [&] {
    MutableGraphFrame g = MutableGraphFrame::from_graph_frame(base);
    const auto schema = g.edge_schema();
    int n = 0;
    for (const Step& s : steps) {
      try {
        // Added weights start at 100000, above every base weight, so added rows stay
        // distinguishable from base rows.
        if (s.kind == 0) g.add_edge_row(edge_row(schema, ids[s.a], ids[s.b], 100000 + n));
        if (s.kind == 1) g.delete_node(ids[s.a]);
        // Step values stay below 20000, so every delete_edge names an existing base row; deleting
        // one twice is accepted.
        if (s.kind == 2) g.delete_edge(static_cast<std::uint32_t>(s.a));
      } catch (const GFError& e) {
        // Deleting an already deleted node, or adding an edge with a deleted endpoint, throws
        // NodeNotFound; any other error kind fails the test.
        EXPECT_EQ(e.kind(), ErrorKind::NodeNotFound);
      }
      // Compactions after steps 2500 and 5000 mix chunks, adjacency and pending rows before the
      // final compact.
      if (++n % 2500 == 0) g.compact();
    }
    g.compact();
    return g;
  };
  // With a single worker already, both runs would take the same path and the comparison would show
  // nothing.
  ASSERT_GT(pool::concurrency(), 1u) << "the pool should have several workers here";
  MutableGraphFrame many = run();
  // Held in an optional so the graph can be built inside the single-worker scope and outlive it.
  std::optional<MutableGraphFrame> one;
  {
    // Limits the pool to one worker until the enclosing brace closes.
    pool::SingleWorkerScope single;
    EXPECT_EQ(pool::concurrency(), 1u);
    one.emplace(run());
  }
  // Guards against comparing two nearly empty adjacencies.
  EXPECT_GT(many.out_adjacency()->edge_count(), 50000u);
  EXPECT_EQ(*many.out_adjacency(), *one->out_adjacency());
  // Both graphs are frozen and compared row by row, metadata included.
  testing::expect_same_graph(std::move(many).freeze(), std::move(*one).freeze());
}

}  // namespace
}  // namespace vormid
