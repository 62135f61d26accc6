/*
 * Checks that CsrIndex groups edges by a key node and orders each group by the other endpoint,
 * then by edge id, for forward (source key) and reverse (destination key) builds. Small
 * hand-worked tables come first, then random graphs compared with a plain sort of (key, other, id)
 * triples. The inner grouping roads, the pool-parallel and single-worker paths, and building from
 * pre-sorted edges must all give equal indexes. The last tests check that bad input and node
 * counts above 32 bits raise the expected errors.
 */
#include <algorithm>
#include <random>
#include <tuple>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/frame/csr_index.hpp"
#include "core/frame/limits.hpp"
#include "core/util/pool.hpp"
#include "frame_fixtures.hpp"

namespace vormid {

// Reaches the non-public group_by so tests can pick a Road; group_by keys on its first span, so a
// reverse index is built by passing destinations first.
struct CsrIndexTestAccess {
  using Road = CsrIndex::Road;
  static CsrIndex by_road(std::span<const std::uint32_t> keys,
                          std::span<const std::uint32_t> others, std::size_t nodes, Road road) {
    return CsrIndex::group_by(keys, others, nodes, road);
  }
  static CsrIndex unpacked(std::span<const std::uint32_t> keys,
                           std::span<const std::uint32_t> others, std::size_t nodes) {
    return by_road(keys, others, nodes, Road::Wide);
  }
};

namespace {

using testing::expect_gf_error;
using testing::expect_internal_error;
using V = std::vector<std::uint32_t>;

// Each case lists offsets (node_count + 1 entries, starting at 0), neighbors and edge ids for both
// directions.
TEST(CsrIndex, SmallCases) {
  struct Case {
    const char* name;
    V src, dst;
    std::size_t nodes;
    V offsets, neighbors, edge_ids;       // outgoing
    V r_offsets, r_neighbors, r_edge_ids;  // incoming
  };
  // Worked "mixed" case: node 0 has edges 0 (to 2), 1 (to 1) and 3 (to 1), ordered by neighbor
  // then id to 1,1,2 with ids 1,3,0; node 1 has edge 2, so offsets are 0,3,4,4.
  const Case cases[] = {
      {"no edges, no nodes", {}, {}, 0, {0}, {}, {}, {0}, {}, {}},
      {"no edges, three nodes", {}, {}, 3, {0, 0, 0, 0}, {}, {}, {0, 0, 0, 0}, {}, {}},
      {"mixed",
       {0, 0, 1, 0},
       {2, 1, 0, 1},
       3,
       {0, 3, 4, 4},
       {1, 1, 2, 0},
       {1, 3, 0, 2},
       {0, 1, 3, 4},
       {1, 0, 0, 0},
       {2, 1, 3, 0}},
      {"self-loop", {1}, {1}, 2, {0, 0, 1}, {1}, {0}, {0, 0, 1}, {1}, {0}},
      {"already ordered by source and destination",
       {0, 0, 1, 2},
       {1, 1, 0, 2},
       3,
       {0, 2, 3, 4},
       {1, 1, 0, 2},
       {0, 1, 2, 3},
       {0, 1, 3, 4},
       {1, 0, 0, 2},
       {2, 0, 1, 3}},
      {"parallel edges by edge id",
       {1, 0, 1, 1},
       {0, 1, 0, 0},
       2,
       {0, 1, 4},
       {1, 0, 0, 0},
       {1, 0, 2, 3},
       {0, 3, 4},
       {1, 1, 1, 0},
       {0, 2, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Even with zero nodes the offsets hold one 0 entry, so offsets()[n + 1] - offsets()[n] is a
    // degree for every valid n.
    const CsrIndex out = CsrIndex::build(c.src, c.dst, c.nodes);
    EXPECT_EQ(testing::vec(out.offsets()), c.offsets);
    EXPECT_EQ(testing::vec(out.neighbors()), c.neighbors);
    EXPECT_EQ(testing::vec(out.edge_ids()), c.edge_ids);
    EXPECT_EQ(out.node_count(), c.nodes);
    const CsrIndex in = CsrIndex::build_reverse(c.src, c.dst, c.nodes);
    EXPECT_EQ(testing::vec(in.offsets()), c.r_offsets);
    EXPECT_EQ(testing::vec(in.neighbors()), c.r_neighbors);
    EXPECT_EQ(testing::vec(in.edge_ids()), c.r_edge_ids);
  }
}

// Node 0 has only edge 0 (to 1) and node 1 only edge 1 (to 0), giving degree 1 each.
TEST(CsrIndex, ReadsOutOfRangeAreEmpty) {
  const CsrIndex idx = CsrIndex::build(V{0, 1}, V{1, 0}, 2);
  EXPECT_EQ(testing::vec(idx.node_neighbors(0)), V{1});
  EXPECT_EQ(testing::vec(idx.node_edge_ids(1)), V{1});
  EXPECT_EQ(idx.node_degree(0), 1u);
  // Any node at or past the node count, including the largest uint32, reads as an empty row
  // instead of failing.
  for (const std::uint32_t node : {2u, 3u, 0xffffffffu}) {
    EXPECT_TRUE(idx.node_neighbors(node).empty());
    EXPECT_TRUE(idx.node_edge_ids(node).empty());
    EXPECT_EQ(idx.node_degree(node), 0u);
  }
  // A default-built index has no nodes and answers reads with empty spans.
  const CsrIndex none;
  EXPECT_EQ(none.node_count(), 0u);
  EXPECT_TRUE(none.node_neighbors(0).empty());
}

// The counting sorts must give exactly what sorting the (key, other, id) triples gives.
TEST(CsrIndex, MatchesSortedTriplesOnRandomGraphs) {
  // Fixed seeds keep every random graph in these tests the same from run to run.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    // At least one node, so rng() % nodes never divides by zero; edge count may be zero.
    const std::size_t nodes = 1 + rng() % 50;
    const std::size_t edges = rng() % 400;
    V src(edges), dst(edges);
    for (std::size_t e = 0; e < edges; ++e) {
      src[e] = rng() % nodes;
      dst[e] = rng() % nodes;
    }
    for (const bool reverse : {false, true}) {
      std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> t;
      for (std::size_t e = 0; e < edges; ++e) {
        t.emplace_back(reverse ? dst[e] : src[e], reverse ? src[e] : dst[e], e);
      }
      std::sort(t.begin(), t.end());
      const CsrIndex idx = reverse ? CsrIndex::build_reverse(src, dst, nodes)
                                   : CsrIndex::build(src, dst, nodes);
      V offsets(nodes + 1, 0), neighbors, ids;
      // Reference offsets are built by counting each key at k + 1 and prefix summing, so
      // offsets[k] is the number of entries with a smaller key.
      for (const auto& [k, o, id] : t) {
        ++offsets[k + 1];
        neighbors.push_back(o);
        ids.push_back(id);
      }
      for (std::size_t i = 1; i <= nodes; ++i) offsets[i] += offsets[i - 1];
      ASSERT_EQ(testing::vec(idx.offsets()), offsets);
      ASSERT_EQ(testing::vec(idx.neighbors()), neighbors);
      ASSERT_EQ(testing::vec(idx.edge_ids()), ids);
      // Entries too wide to pack into 64 bits take another road to the same index.
      EXPECT_EQ(reverse ? CsrIndexTestAccess::unpacked(dst, src, nodes)
                        : CsrIndexTestAccess::unpacked(src, dst, nodes),
                idx);

      // Triples are already fully sorted, so build_from_sorted_edges must reproduce the same
      // index.
      std::vector<CsrIndex::SortedEdge> sorted;
      for (const auto& [k, o, id] : t) sorted.push_back({k, o, id});
      EXPECT_EQ(CsrIndex::build_from_sorted_edges(sorted, nodes), idx);
    }
  }
}

// Large enough for the radix passes to split over several pool chunks.
TEST(CsrIndex, LargeInputsDoNotDependOnWorkers) {
  // 300000 edges over 70000 sources gives about four edges per node, while only 50 destinations
  // force many ties within a source that must fall back to edge id.
  std::mt19937 rng(13);
  const std::size_t nodes = 70000;
  V src(300000), dst(300000);
  for (std::size_t e = 0; e < src.size(); ++e) {
    src[e] = rng() % nodes;
    dst[e] = rng() % 50;  // many equal destinations: ties broken by edge id
  }
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> t;
  for (std::size_t e = 0; e < src.size(); ++e) t.emplace_back(src[e], dst[e], e);
  std::sort(t.begin(), t.end());
  V neighbors, ids;
  for (const auto& [k, o, id] : t) {
    neighbors.push_back(o);
    ids.push_back(id);
  }
  const CsrIndex parallel = CsrIndex::build(src, dst, nodes);
  EXPECT_EQ(testing::vec(parallel.neighbors()), neighbors);
  EXPECT_EQ(testing::vec(parallel.edge_ids()), ids);
  // From here until scope end, builds run through the single-worker scope, and they must equal the
  // index built on the pool.
  pool::SingleWorkerScope one;
  EXPECT_EQ(CsrIndex::build(src, dst, nodes), parallel);
  // Reverse build against the unpacked road with swapped arguments, also under one worker.
  EXPECT_EQ(CsrIndex::build_reverse(src, dst, nodes),
            CsrIndexTestAccess::unpacked(dst, src, nodes));
}

using Road = CsrIndexTestAccess::Road;

// The group road (the default), with groups sorted in tasks or, when one group is
// large, by a parallel radix sort, against the radix roads of the whole list.
TEST(CsrIndex, RoadsAgree) {
  std::mt19937 rng(21);
  struct Case {
    const char* name;
    std::size_t nodes;
    std::size_t edges;
    // Limiting sources lets a case put nearly all edges in very few key groups.
    std::size_t src_nodes;  // sources drawn from 0 .. src_nodes - 1
  };
  const Case cases[] = {
      {"one node", 1, 1000, 1},
      {"few nodes", 7, 5000, 7},
      {"many nodes", 100000, 200000, 100000},
      {"one large group", 100000, 300000, 2},
      {"keys above the group bits", 5000, 100000, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> src(c.edges), dst(c.edges);
    for (std::size_t e = 0; e < c.edges; ++e) {
      src[e] = static_cast<std::uint32_t>(rng() % c.src_nodes);
      dst[e] = static_cast<std::uint32_t>(rng() % c.nodes);
    }
    // The radix road over the whole list is the reference every other road must match.
    const CsrIndex radix = CsrIndexTestAccess::by_road(src, dst, c.nodes, Road::Radix);
    EXPECT_EQ(CsrIndexTestAccess::by_road(src, dst, c.nodes, Road::Wide), radix);
    EXPECT_EQ(CsrIndex::build(src, dst, c.nodes), radix);
    const CsrIndex reverse = CsrIndexTestAccess::by_road(dst, src, c.nodes, Road::Radix);
    EXPECT_EQ(CsrIndex::build_reverse(src, dst, c.nodes), reverse);
    pool::SingleWorkerScope one;
    EXPECT_EQ(CsrIndex::build(src, dst, c.nodes), radix);
    EXPECT_EQ(CsrIndex::build_reverse(src, dst, c.nodes), reverse);
  }
}

// Keys 0, 0, 2 give offsets 0,2,2,3: key 1 is empty and its offset repeats.
TEST(CsrIndex, FromSortedEdgesKeepsOrderWithinKey) {
  // Only the key must be sorted; entries of one key stay as given.
  const std::vector<CsrIndex::SortedEdge> edges = {{0, 2, 5}, {0, 1, 3}, {2, 0, 1}};
  const CsrIndex idx = CsrIndex::build_from_sorted_edges(edges, 3);
  EXPECT_EQ(testing::vec(idx.offsets()), (V{0, 2, 2, 3}));
  EXPECT_EQ(testing::vec(idx.neighbors()), (V{2, 1, 0}));
  EXPECT_EQ(testing::vec(idx.edge_ids()), (V{5, 3, 1}));
}

// Each precondition failure is raised as an internal error with its exact text.
TEST(CsrIndex, BrokenPreconditionsAreInternalErrors) {
  expect_internal_error([] { CsrIndex::build(V{0, 1}, V{0}, 2); },
                        "src_rows and dst_rows must have equal length");
  expect_internal_error([] { CsrIndex::build_reverse(V{0}, V{0, 1}, 2); },
                        "src_rows and dst_rows must have equal length");
  expect_internal_error([] { CsrIndex::build(V{0, 2}, V{1, 1}, 2); },
                        "index out of range: node 2 is not below the node count 2");
  expect_internal_error([] { CsrIndex::build(V{0, 1}, V{1, 5}, 2); },
                        "index out of range: node 5 is not below the node count 2");
  expect_internal_error([] { CsrIndex::build_reverse(V{0, 1}, V{7, 0}, 2); },
                        "index out of range: node 7 is not below the node count 2");
  // Sources here are already in order, and the out-of-range destination must still be caught.
  expect_internal_error([] { CsrIndex::build(V{0, 0}, V{0, 5}, 2); },  // ordered input
                        "index out of range: node 5 is not below the node count 2");
  // A zero node count rejects even node 0.
  expect_internal_error([] { CsrIndex::build(V{0}, V{0}, 0); },
                        "index out of range: node 0 is not below the node count 0");
  // Keys 1 then 0 break the key order that build_from_sorted_edges requires.
  const std::vector<CsrIndex::SortedEdge> unsorted = {{1, 0, 0}, {0, 1, 1}};
  expect_internal_error([&] { CsrIndex::build_from_sorted_edges(unsorted, 2); },
                        "sorted edges must be ordered by key");
  const std::vector<CsrIndex::SortedEdge> outside = {{0, 4, 0}};
  expect_internal_error([&] { CsrIndex::build_from_sorted_edges(outside, 2); },
                        "index out of range: node 4 is not below the node count 2");
}

TEST(CsrIndex, CountsBeyond32BitsAreRefused) {
  // 0xffffffff is the largest count accepted; one more is refused as an invalid config naming the
  // counted thing.
  ensure_u32_count(0xffffffffULL, "anything");  // the largest count that fits
  expect_gf_error([] { ensure_u32_count(0x100000000ULL, "node table row count"); },
                  ErrorKind::InvalidConfig,
                  "invalid config: node table row count is 4294967296, more than the "
                  "supported 4294967295");
  // Refused before anything is allocated for the nodes.
  expect_gf_error([] { CsrIndex::build(V{}, V{}, std::size_t{1} << 32); },
                  ErrorKind::InvalidConfig,
                  "invalid config: CSR index node count is 4294967296, more than the "
                  "supported 4294967295");
  // The same limit applies to build_from_sorted_edges with an empty edge list.
  expect_gf_error([] { CsrIndex::build_from_sorted_edges({}, std::size_t{1} << 33); },
                  ErrorKind::InvalidConfig,
                  "invalid config: CSR index node count is 8589934592, more than the "
                  "supported 4294967295");
}

}  // namespace
}  // namespace vormid
