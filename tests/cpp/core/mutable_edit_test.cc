// Editing operations of the editable graph: node and edge edits, their errors, the
// pending buffer's chunking, and the faults it must not have (a deleted node's edges
// coming back, a refused edit losing data).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/frame/mutable_graph_frame.hpp"
#include "mutable_fixtures.hpp"

namespace vormid {
namespace {

using Peer = MutableGraphFrameTestPeer;
using testing::E;
using testing::edge_row;
using testing::edge_rows;
using testing::EdgeText;
using testing::expect_gf_error;
using testing::ids_of;
using testing::int_column;
using testing::nodes_v;

// a, b, c, d (v = 1..4); edges 0: a->b, 1: b->c, 2: c->a, 3: a->c (w = 10..13); d has
// no edges.
GraphFrame small_graph() {
  // No schema is given, so a frozen copy's schema stays null.
  return GraphFrame::create(nodes_v({"a", "b", "c", "d"}, {1, 2, 3, 4}),
                            testing::edges_w({{"a", "b"}, {"b", "c"}, {"c", "a"}, {"a", "c"}},
                                             {10, 11, 12, 13}));
}

MutableGraphFrame small_mutable() { return MutableGraphFrame::from_graph_frame(small_graph()); }

// One flag per base edge row in row order; true means the row is still live.
std::vector<bool> base_flags(const MutableGraphFrame& g) {
  std::vector<bool> out;
  for (std::uint32_t r = 0; r < g.base_edge_count(); ++r) out.push_back(g.base_edge_flag(r));
  return out;
}

// Takes the graph by value, so callers move it in and freeze consumes that copy.
std::vector<EdgeText> frozen_edges(MutableGraphFrame g) {
  return edge_rows(std::move(g).freeze().edges());
}

TEST(MutableGraphFrame, FreezeWithoutEditsGivesTheSameGraph) {
  const GraphFrame base = small_graph();
  // Without edits, freezing returns the base rows unchanged.
  GraphFrame frozen = MutableGraphFrame::from_graph_frame(base).freeze();
  testing::expect_same_graph(frozen, base);
  EXPECT_EQ(frozen.schema(), nullptr);
}

TEST(MutableGraphFrame, AddNodesRenumbersRowsAndRefusesDuplicates) {
  MutableGraphFrame g = small_mutable();
  const auto before = g.node_snapshot();
  // An empty batch yields a snapshot equal to the previous one.
  g.add_nodes_batch(nodes_v({}));  // no rows: nothing changes
  EXPECT_EQ(g.node_snapshot(), before);
  // c already exists, so the whole batch is refused, x included.
  expect_gf_error([&] { g.add_nodes_batch(nodes_v({"x", "c"})); }, ErrorKind::DuplicateNodeId,
                  "duplicate node id: c");
  // A duplicate inside the batch is refused the same way, before anything is added.
  expect_gf_error([&] { g.add_nodes_batch(nodes_v({"x", "x"})); }, ErrorKind::DuplicateNodeId,
                  "duplicate node id: x");
  EXPECT_EQ(g.node_snapshot(), before);

  g.delete_node("b");
  EXPECT_FALSE(g.node_row_is_live(1));
  EXPECT_EQ(g.row_node_id(1), "b");  // stays until the next addition
  // Adding a node rebuilds the rows: dead row 1 (b) is dropped, so a, c and d shift to rows 0..2
  // and e takes row 3.
  g.add_node(nodes_v({"e"}, {5}));
  EXPECT_EQ(ids_of(*g.node_snapshot()), (std::vector<std::string>{"a", "c", "d", "e"}));
  for (std::uint32_t r = 0; r < 4; ++r) EXPECT_TRUE(g.node_row_is_live(r));
  // Attribute v follows the rows it belongs to, so b's value 2 is gone.
  EXPECT_EQ(int_column(*g.node_snapshot()->batch(), "v"), (std::vector<std::int64_t>{1, 3, 4, 5}));
  // A deleted id may come back.
  g.add_node(nodes_v({"b"}, {20}));
  EXPECT_TRUE(g.node_is_live_by_id("b"));
}

TEST(MutableGraphFrame, AddNodeKeepsColumnsOfBothTables) {
  MutableGraphFrame g = small_mutable();
  // A node with an unknown column widens the table, and extra is appended after the existing
  // columns.
  g.add_node(testing::nodes_of({"z"}, {{"extra", testing::arr(arrow::utf8(), "[\"q\"]")}}));
  const auto live = g.current_live_node_frame();
  EXPECT_EQ(live.column_names(), (std::vector<std::string>{"_id", "_label", "v", "extra"}));
  // The new node has no v, so its value is null, which int_column shows as -1.
  EXPECT_EQ(int_column(*live.batch(), "v"), (std::vector<std::int64_t>{1, 2, 3, 4, -1}));
  // An existing column given an incompatible type is refused rather than widened.
  expect_gf_error([&] { g.add_node(testing::nodes_of({"y"}, {{"v", testing::arr(arrow::utf8(), "[\"s\"]")}})); },
                  ErrorKind::TypeMismatch,
                  "type mismatch: column 'v': type Utf8 is incompatible with Int64");
}

TEST(MutableGraphFrame, RowCountErrors) {
  MutableGraphFrame g = small_mutable();
  const auto schema = g.edge_schema();
  // Two rows with the current edge schema, so only the row count can be wrong.
  const auto two_rows = EdgeFrame::concat(std::vector<EdgeFrame>{edge_row(schema, "a", "b", 1),
                                                                 edge_row(schema, "a", "b", 2)});
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string text;
  };
  // The unknown-id case reports the row count, so the count is checked before the id is looked up.
  const Case cases[] = {
      {"add_node, two rows", [&] { g.add_node(nodes_v({"x", "y"})); },
       "invalid config: add_node requires exactly one row"},
      {"add_node, no rows", [&] { g.add_node(nodes_v({})); },
       "invalid config: add_node requires exactly one row"},
      {"update_node, two rows", [&] { g.update_node("a", nodes_v({"x", "y"})); },
       "invalid config: update_node requires exactly one replacement row"},
      {"update_node, no rows, unknown id", [&] { g.update_node("nope", nodes_v({})); },
       "invalid config: update_node requires exactly one replacement row"},
      {"add_edge_row, two rows", [&] { g.add_edge_row(two_rows); },
       "invalid config: add_edge_row requires exactly one edge row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_gf_error(c.call, ErrorKind::InvalidConfig, c.text);
  }
  // None of the refused calls added a node or a pending edge.
  EXPECT_EQ(g.node_snapshot()->num_rows(), 4u);
  EXPECT_EQ(g.edge_buffer_stats().pending_rows, 0u);
}

TEST(MutableGraphFrame, DeleteNodeMarksItsEdgesOnly) {
  MutableGraphFrame g = small_mutable();
  g.delete_node("d");  // no edges: the node lookups only
  EXPECT_EQ(base_flags(g), (std::vector<bool>{true, true, true, true}));
  // a, b and c appear in base edges and hold local indices; d does not, so deleting it leaves the
  // count at 3.
  EXPECT_EQ(g.local_node_count(), 3u);
  // A deleted id and an unknown id give the same NodeNotFound error.
  expect_gf_error([&] { g.delete_node("d"); }, ErrorKind::NodeNotFound, "node not found: d");
  expect_gf_error([&] { g.delete_node("zz"); }, ErrorKind::NodeNotFound, "node not found: zz");

  g.delete_node("b");  // outgoing 1 and incoming 0
  EXPECT_EQ(base_flags(g), (std::vector<bool>{false, false, true, true}));
  // The deleted node also loses its local index.
  EXPECT_FALSE(g.local_index("b").has_value());
  EXPECT_FALSE(g.node_is_live_by_id("b"));
  // Freezing keeps the two base rows that do not touch b: 2 (c->a) and 3 (a->c).
  EXPECT_EQ(frozen_edges(std::move(g)),
            (std::vector<EdgeText>{{"c", "a", 12}, {"a", "c", 13}}));
}

TEST(MutableGraphFrame, DeleteEdge) {
  MutableGraphFrame g = small_mutable();
  g.delete_edge(2);
  g.delete_edge(2);  // again: fine
  // Ids at or past the base row count (4 here), up to the largest uint32, are refused.
  expect_gf_error([&] { g.delete_edge(4); }, ErrorKind::EdgeNotFound, "edge not found: 4");
  expect_gf_error([&] { g.delete_edge(4294967295u); }, ErrorKind::EdgeNotFound,
                  "edge not found: 4294967295");
  EXPECT_EQ(base_flags(g), (std::vector<bool>{true, true, false, true}));
  // base_edge_row_is_live answers false for deleted and out-of-range rows instead of throwing.
  EXPECT_FALSE(g.base_edge_row_is_live(2));
  EXPECT_FALSE(g.base_edge_row_is_live(4));
  EXPECT_TRUE(g.base_edge_row_is_live(3));
}

TEST(MutableGraphFrame, UpdateNodeReplacesTheNodeAndDropsItsEdges) {
  MutableGraphFrame g = small_mutable();
  g.add_edge_row(edge_row(g, "b", "a", 20));  // pending, touches a
  // The replacement row goes to the end of the node table, and every edge of a goes: base rows 0,
  // 2 and 3 and the pending b->a.
  g.update_node("a", nodes_v({"a"}, {100}));
  EXPECT_EQ(ids_of(g.current_live_node_frame()), (std::vector<std::string>{"b", "c", "d", "a"}));
  EXPECT_EQ(int_column(*g.current_live_node_frame().batch(), "v"),
            (std::vector<std::int64_t>{2, 3, 4, 100}));
  EXPECT_EQ(base_flags(g), (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(g.edge_buffer_stats().pending_rows, 0u);

  // Replacement id of another live node: refused, nothing changes.
  const auto before = g.node_snapshot();
  // The replacement id may not be another live node's id.
  expect_gf_error([&] { g.update_node("b", nodes_v({"c"})); }, ErrorKind::DuplicateNodeId,
                  "duplicate node id: c");
  // An unknown node to update is refused too.
  expect_gf_error([&] { g.update_node("zz", nodes_v({"q"})); }, ErrorKind::NodeNotFound,
                  "node not found: zz");
  // Neither refusal changed the snapshot, b's liveness or the base flags.
  EXPECT_EQ(g.node_snapshot(), before);
  EXPECT_TRUE(g.node_is_live_by_id("b"));
  EXPECT_EQ(base_flags(g), (std::vector<bool>{false, true, false, false}));
}

TEST(MutableGraphFrame, PendingRowsBecomeChunksOf1025) {
  MutableGraphFrame g = small_mutable();
  const auto schema = g.edge_schema();
  // 1024 rows fit in the pending buffer without a flush.
  for (int i = 0; i < 1024; ++i) g.add_edge_row(edge_row(schema, "a", "d", i));
  auto stats = g.edge_buffer_stats();
  EXPECT_EQ(stats.pending_rows, 1024u);
  EXPECT_TRUE(stats.chunk_rows.empty());
  // The 1025th addition flushes the whole buffer, itself included, into one chunk.
  g.add_edge_row(edge_row(schema, "a", "d", 1024));
  stats = g.edge_buffer_stats();
  EXPECT_EQ(stats.pending_rows, 0u);
  EXPECT_EQ(stats.chunk_rows, (std::vector<std::size_t>{1025}));
  // The next row starts a fresh pending buffer.
  g.add_edge_row(edge_row(schema, "d", "a", 1025));
  stats = g.edge_buffer_stats();
  EXPECT_EQ(stats.pending_rows, 1u);
  EXPECT_EQ(stats.added_edges_in_chunks, 1025u);

  // Frozen rows put the four base rows first, then the 1026 added rows in addition order; w was
  // set to the addition index.
  const auto rows = frozen_edges(std::move(g));
  ASSERT_EQ(rows.size(), 4u + 1026u);
  for (int i = 0; i < 1026; ++i) EXPECT_EQ(std::get<2>(rows[4 + i]), i);
}

TEST(MutableGraphFrame, AddEdgeResolvesLocalIndices) {
  MutableGraphFrame g = small_mutable();
  // a, b and c have base edges and hold local indices 0..2; d has none.
  EXPECT_EQ(g.local_node_count(), 3u);
  EXPECT_FALSE(g.local_index("d").has_value());
  g.add_edge_row(edge_row(g, "d", "a", 1));  // d had no edges: next index
  EXPECT_EQ(g.local_index("d"), 3u);
  EXPECT_EQ(g.local_node_id(3), "d");
  // resolve_edge_node_idx returns the existing index for a node that already has one.
  EXPECT_EQ(g.resolve_edge_node_idx("a"), *g.local_index("a"));

  g.delete_node("b");
  // A deleted endpoint and an unknown endpoint are refused alike.
  expect_gf_error([&] { g.add_edge_row(edge_row(g, "a", "b", 2)); }, ErrorKind::NodeNotFound,
                  "node not found: b");
  expect_gf_error([&] { g.add_edge_row(edge_row(g, "zz", "a", 2)); }, ErrorKind::NodeNotFound,
                  "node not found: zz");
  // A source resolved before a failing target keeps its new index.
  g.add_node(nodes_v({"e"}));
  // e resolves to index 4 before b fails; the refused edge is not kept, so only d->a stays
  // pending.
  expect_gf_error([&] { g.add_edge_row(edge_row(g, "e", "b", 3)); }, ErrorKind::NodeNotFound,
                  "node not found: b");
  EXPECT_EQ(g.local_index("e"), 4u);
  EXPECT_EQ(g.edge_buffer_stats().pending_rows, 1u);
}

TEST(MutableGraphFrame, AddEdgeRowNeedsTheExactEdgeSchema) {
  MutableGraphFrame g = small_mutable();
  const auto schema = g.edge_schema();
  EXPECT_TRUE(schema->Equals(*small_graph().edges().batch()->schema(), true));
  const auto& f = schema->fields();  // _src, _dst, _type, _direction, w
  const auto meta = arrow::key_value_metadata({"k"}, {"v"});
  // Each variant differs from the edge schema in one way: order, attribute type, nullability,
  // field or schema metadata, or an extra column; all must be refused.
  const std::vector<std::pair<const char*, std::shared_ptr<arrow::Schema>>> refused = {
      {"columns reordered", arrow::schema({f[4], f[0], f[1], f[2], f[3]})},
      {"attribute of another type", arrow::schema({f[0], f[1], f[2], f[3], arrow::field("w", arrow::int32())})},
      {"attribute not nullable", arrow::schema({f[0], f[1], f[2], f[3], arrow::field("w", arrow::int64(), false)})},
      {"field metadata", arrow::schema({f[0], f[1], f[2], f[3], f[4]->WithMetadata(meta)})},
      {"schema metadata", arrow::schema(f, meta)},
      {"extra column", arrow::schema({f[0], f[1], f[2], f[3], f[4], arrow::field("x", arrow::int64())})},
  };
  for (const auto& [name, other] : refused) {
    SCOPED_TRACE(name);
    expect_gf_error([&] { g.add_edge_row(edge_row(other, "a", "b", 1)); }, ErrorKind::SchemaMismatch,
                    "schema mismatch: add_edge_row requires the current edge schema");
  }
  // The same schema rebuilt from scratch (not sharing fields) is accepted.
  const auto rebuilt = arrow::schema({arrow::field("_src", arrow::utf8()), arrow::field("_dst", arrow::utf8()),
                                      arrow::field("_type", arrow::utf8()),
                                      arrow::field("_direction", arrow::int8()),
                                      arrow::field("w", arrow::int64())});
  // Equality is by content, so a freshly built identical schema is accepted.
  g.add_edge_row(edge_row(rebuilt, "a", "b", 1));
  EXPECT_EQ(g.edge_buffer_stats().pending_rows, 1u);
}

TEST(MutableGraphFrame, UpdateEdge) {
  // Edge 0 has type KNOWS and direction 2, so the update can show which attributes carry over.
  MutableGraphFrame g = MutableGraphFrame::from_graph_frame(GraphFrame::create(
      nodes_v({"a", "b", "c"}),
      testing::edges_w({{"a", "b", "KNOWS", 2}, {"b", "c", "T", 0}}, {10, 11})));
  // The update flags base row 0 and queues a pending row with the new endpoints.
  g.update_edge(0, "c", "a");
  EXPECT_EQ(base_flags(g), (std::vector<bool>{false, true}));
  EXPECT_EQ(g.edge_buffer_stats().pending_rows, 1u);

  // Deleted row: EdgeNotFound before anything changes; bad endpoint first of all.
  expect_gf_error([&] { g.update_edge(0, "a", "b"); }, ErrorKind::EdgeNotFound, "edge not found: 0");
  expect_gf_error([&] { g.update_edge(2, "a", "b"); }, ErrorKind::EdgeNotFound, "edge not found: 2");
  // Row 7 is out of range as well, yet the unknown source is reported: endpoints are checked
  // before the row.
  expect_gf_error([&] { g.update_edge(7, "zz", "b"); }, ErrorKind::NodeNotFound, "node not found: zz");
  expect_gf_error([&] { g.update_edge(1, "a", "zz"); }, ErrorKind::NodeNotFound, "node not found: zz");
  // No refused update changed the flags or the buffer.
  EXPECT_EQ(base_flags(g), (std::vector<bool>{false, true}));
  EXPECT_EQ(g.edge_buffer_stats().pending_rows, 1u);

  const GraphFrame frozen = std::move(g).freeze();
  // The replacement row comes after the base rows and keeps w 10.
  EXPECT_EQ(edge_rows(frozen.edges()), (std::vector<EdgeText>{{"b", "c", 11}, {"c", "a", 10}}));
  // Type and direction come from the replaced row, not from defaults.
  EXPECT_EQ(frozen.edges().edge_type_at(1), "KNOWS");
  const auto& dir = static_cast<const arrow::Int8Array&>(*frozen.edges().column("_direction"));
  EXPECT_EQ(dir.Value(1), 2);
}

TEST(MutableGraphFrame, PendingEdgeOfDeletedNodeStaysDeleted) {
  MutableGraphFrame g = small_mutable();
  g.add_edge_row(edge_row(g, "a", "b", 20));
  // Deleting a drops the pending a->b as well as a's base rows 0, 2 and 3.
  g.delete_node("a");
  EXPECT_EQ(g.edge_buffer_stats().pending_rows, 0u);
  // Re-adding a brings none of them back; only b->c remains.
  g.add_node(nodes_v({"a"}));
  EXPECT_EQ(frozen_edges(std::move(g)), (std::vector<EdgeText>{{"b", "c", 11}}));
}

// An added edge that already lies in a chunk (or in the compacted adjacency) must not
// come back when a node with its deleted endpoint's id is added again.
TEST(MutableGraphFrame, ChunkEdgeOfDeletedNodeStaysDeleted) {
  // The two ways a node with the same id can return.
  enum class Return { DeleteThenAdd, UpdateKeepingId };
  for (const bool compact_between : {false, true}) {
    for (const Return how : {Return::DeleteThenAdd, Return::UpdateKeepingId}) {
      SCOPED_TRACE(::testing::Message() << "compact " << compact_between << " how "
                                      << static_cast<int>(how));
      MutableGraphFrame g = small_mutable();
      // These get ids 4 (d->a), 5 (b->d) and 6 (b->c).
      g.add_edge_row(edge_row(g, "d", "a", 20));
      g.add_edge_row(edge_row(g, "b", "d", 21));
      g.add_edge_row(edge_row(g, "b", "c", 22));
      g.compact();  // the rows are in a chunk and in the adjacency now
      // Either path must drop edges 4 and 5, which touch the old d, while 6 stays.
      if (how == Return::DeleteThenAdd) {
        g.delete_node("d");
        if (compact_between) g.compact();
        g.add_node(nodes_v({"d"}));
      } else {
        if (compact_between) g.compact();
        g.update_node("d", nodes_v({"d"}));
      }
      // This edge gets id 7.
      g.add_edge_row(edge_row(g, "d", "c", 23));  // the new d's own edge
      g.compact();
      // No adjacency entry may carry the old d's edge ids.
      for (const auto& [s, t, id] : testing::adjacency(g)) {
        EXPECT_TRUE(id != 4 && id != 5) << s << "->" << t << " id " << id;
      }
      EXPECT_EQ(frozen_edges(std::move(g)),
                (std::vector<EdgeText>{{"a", "b", 10}, {"b", "c", 11}, {"c", "a", 12}, {"a", "c", 13},
                                       {"b", "c", 22}, {"d", "c", 23}}));
    }
  }
}

// A replacement row that is refused must not cost the edge it was meant to replace.
TEST(MutableGraphFrame, RefusedEdgeUpdateKeepsTheOldEdge) {
  MutableGraphFrame g = small_mutable();
  const auto other = arrow::schema({arrow::field("_src", arrow::utf8()), arrow::field("_dst", arrow::utf8()),
                                    arrow::field("_type", arrow::utf8()),
                                    arrow::field("_direction", arrow::int8())});
  // A row without w is refused on schema, and base row 1 must stay live.
  expect_gf_error([&] { g.update_edge_row(1, edge_row(other, "a", "b", 0)); },
                  ErrorKind::SchemaMismatch,
                  "schema mismatch: add_edge_row requires the current edge schema");
  // An unknown endpoint is refused before row 1 is flagged.
  expect_gf_error([&] { g.update_edge_row(1, edge_row(g, "a", "zz", 0)); }, ErrorKind::NodeNotFound,
                  "node not found: zz");
  EXPECT_TRUE(g.base_edge_flag(1));
  // Row 9 lies past the base rows.
  expect_gf_error([&] { g.update_edge_row(9, edge_row(g, "a", "b", 0)); }, ErrorKind::EdgeNotFound,
                  "edge not found: 9");

  // Refused in the flush: the old edge stays, the row is not kept.
  const auto schema = g.edge_schema();
  // A full pending buffer makes the next addition flush.
  for (int i = 0; i < 1024; ++i) g.add_edge_row(edge_row(schema, "a", "d", i));
  // Marks the chunk lock broken, so that flush fails.
  Peer::break_chunks(g);
  // The replacement's flush fails: row 1 stays live and the buffer still holds just the 1024
  // earlier rows.
  expect_gf_error([&] { g.update_edge_row(1, edge_row(g, "c", "d", 0)); }, ErrorKind::InvalidConfig,
                  "invalid config: mutable edge delta frozen chunks are poisoned");
  EXPECT_TRUE(g.base_edge_flag(1));
  EXPECT_EQ(Peer::pending_rows(g), 1024u);
}

// An addition reported as failed in its flush leaves no row behind.
TEST(MutableGraphFrame, AddEdgeFailingInItsFlushKeepsNoRow) {
  MutableGraphFrame g = small_mutable();
  const auto schema = g.edge_schema();
  // As above, the buffer is one row short of a flush and the chunk lock is broken.
  for (int i = 0; i < 1024; ++i) g.add_edge_row(edge_row(schema, "a", "d", i));
  Peer::break_chunks(g);
  // Two attempts show the failure repeats and never leaves the row pending.
  for (int attempt = 0; attempt < 2; ++attempt) {
    expect_gf_error([&] { g.add_edge_row(edge_row(schema, "a", "d", 5000)); },
                    ErrorKind::InvalidConfig,
                    "invalid config: mutable edge delta frozen chunks are poisoned");
    EXPECT_EQ(Peer::pending_rows(g), 1024u);
  }
  // The pending lock itself is fine: deleting a node still drops its pending rows.
  g.delete_node("d");
  EXPECT_EQ(Peer::pending_rows(g), 0u);
}

TEST(MutableGraphFrame, BrokenPendingLock) {
  MutableGraphFrame g = small_mutable();
  g.add_edge_row(edge_row(g, "a", "d", 1));
  // The adjacency pointer is kept to check that a failing compact leaves it in place.
  const auto csr = g.out_adjacency();
  // Breaks the pending lock; each call that takes it now fails with the lock's message.
  Peer::break_pending(g);
  const std::string text = "invalid config: mutable edge delta pending buffer is poisoned";
  expect_gf_error([&] { g.add_edge_row(edge_row(g, "b", "c", 2)); }, ErrorKind::InvalidConfig, text);
  expect_gf_error([&] { g.compact(); }, ErrorKind::InvalidConfig, text);
  EXPECT_EQ(g.out_adjacency(), csr);  // compact changed nothing
  // Even reading the stats takes the pending lock.
  expect_gf_error([&] { g.edge_buffer_stats(); }, ErrorKind::InvalidConfig, text);
  // delete_node fails after deleting the node and marking its base edges.
  expect_gf_error([&] { g.delete_node("b"); }, ErrorKind::InvalidConfig, text);
  EXPECT_FALSE(g.node_is_live_by_id("b"));
  // Base rows 0 (a->b) and 1 (b->c) stay flagged after the failure.
  EXPECT_EQ(base_flags(g), (std::vector<bool>{false, false, true, true}));
  // Edits that do not take the lock still work.
  g.delete_edge(3);
  g.add_node(nodes_v({"x"}));
  // Freeze needs the pending rows and fails.
  expect_gf_error([&] { std::move(g).freeze(); }, ErrorKind::InvalidConfig, text);
}

TEST(MutableGraphFrame, BrokenChunkLock) {
  MutableGraphFrame g = small_mutable();
  const std::string text = "invalid config: mutable edge delta frozen chunks are poisoned";
  // Breaks only the chunk lock; the pending buffer still works.
  Peer::break_chunks(g);
  // Nothing pending: compact fails reading the chunk list.
  expect_gf_error([&] { g.compact(); }, ErrorKind::InvalidConfig, text);
  g.add_edge_row(edge_row(g, "a", "d", 1));  // no flush yet: fine
  // The flush fails; the rows stay pending.
  expect_gf_error([&] { g.compact(); }, ErrorKind::InvalidConfig, text);
  EXPECT_EQ(Peer::pending_rows(g), 1u);
  // Freeze reads the chunks and fails the same way.
  expect_gf_error([&] { std::move(g).freeze(); }, ErrorKind::InvalidConfig, text);
}

TEST(MarkedMutex, OnlyFailuresOtherThanGFErrorBreakTheLock) {
  MarkedMutex<int> m("guarded data is poisoned");
  // A GFError thrown inside leaves the lock usable and keeps the increment made before the throw.
  EXPECT_THROW(m.with_lock([](int& v) -> int { ++v; throw GFError::node_not_found("x"); }), GFError);
  EXPECT_FALSE(m.broken());
  EXPECT_EQ(m.with_lock([](int& v) { return v; }), 1);
  // Any other failure marks the lock broken.
  EXPECT_THROW(m.with_lock([](int&) -> int { internal_error("broken invariant"); }), InternalError);
  EXPECT_TRUE(m.broken());
  // From then on each lock attempt fails with InvalidConfig carrying the lock's own message.
  expect_gf_error([&] { m.with_lock([](int&) { return 0; }); }, ErrorKind::InvalidConfig,
                  "invalid config: guarded data is poisoned");

  MarkedSharedMutex<int> rw("chunks are poisoned");
  EXPECT_EQ(rw.with_read([](const int& v) { return v; }), 0);
  // A failure under the read lock breaks the shared lock too, so the next write lock fails.
  EXPECT_THROW(rw.with_read([](const int&) -> int { throw std::bad_alloc(); }), std::bad_alloc);
  expect_gf_error([&] { rw.with_lock([](int&) { return 0; }); }, ErrorKind::InvalidConfig,
                  "invalid config: chunks are poisoned");
}

TEST(MutableGraphFrame, FrozenGraphIsGone) {
  MutableGraphFrame g = small_mutable();
  MutableGraphFrame moved = std::move(g);
  // Using a moved-from graph raises an internal error.
  testing::expect_internal_error([&] { g.delete_edge(0); },
                                 "editable graph used after it was frozen or moved from");
  std::optional<MutableGraphFrame> holder(std::move(moved));
  MutableGraphFrame taken = std::move(*holder);
  // Destroying the moved-from holder is allowed.
  holder.reset();
  (void)std::move(taken).freeze();
  // A second freeze of the same object raises the same internal error.
  testing::expect_internal_error([&] { (void)std::move(taken).freeze(); },
                                 "editable graph used after it was frozen or moved from");
}

}  // namespace
}  // namespace vormid
