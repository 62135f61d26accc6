/*
 * Tests EdgeFrame loading and querying. Loading checks reserved columns in a fixed order and
 * reports one error. Node ids are numbered by first appearance, row by row, source before
 * destination, and are then indexed as outgoing and incoming CSR adjacency. Filtering, selecting,
 * concatenating, copying and swapping the outgoing index must keep numbering and indexes equal to
 * a fresh build. The incoming index is built on first use, once, even when many threads or pool
 * tasks reach it together. A second block checks that sharded endpoint numbering and renumbering
 * of kept rows equal the sequential result.
 */
#include <atomic>
#include <random>
#include <thread>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "core/frame/endpoint_numbering.hpp"
#include "core/util/pool.hpp"
#include "frame_fixtures.hpp"

namespace vormid {
namespace {

using namespace vormid::testing;
using V = std::vector<std::uint32_t>;

TEST(EdgeFrameValidation, EachRuleWithItsMessage) {
  const auto s = arr(arrow::utf8(), R"(["a", "b"])");
  const auto d = arr(arrow::utf8(), R"(["b", "c"])");
  const auto t = arr(arrow::utf8(), R"(["T", "T"])");
  const auto dir = arr(arrow::int8(), "[0, 1]");
  const auto null_text = arr(arrow::utf8(), R"(["a", null])");
  // Every case builds a batch from named columns, must fail with exactly one kind and text, and
  // shows check order: missing columns before nulls, _src before _dst, first bad direction value.
  expect_batch_errors({
      {"missing _src", {{"_dst", d}, {"_type", t}, {"_direction", dir}},
       ErrorKind::MissingReservedColumn, "missing reserved column: _src"},
      {"missing _type wins over a null _src",
       {{"_src", null_text}, {"_dst", d}, {"_direction", dir}},
       ErrorKind::MissingReservedColumn, "missing reserved column: _type"},
      {"missing _direction", {{"_src", s}, {"_dst", d}, {"_type", t}},
       ErrorKind::MissingReservedColumn, "missing reserved column: _direction"},
      {"_dst LargeUtf8",
       {{"_src", s}, {"_dst", arr(arrow::large_utf8(), R"(["b", "c"])")}, {"_type", t},
        {"_direction", dir}},
       ErrorKind::ReservedColumnType,
       "reserved column has wrong type: _dst, expected Utf8, got LargeUtf8"},
      {"_direction Int16",
       {{"_src", s}, {"_dst", d}, {"_type", t}, {"_direction", arr(arrow::int16(), "[0, 1]")}},
       ErrorKind::ReservedColumnType,
       "reserved column has wrong type: _direction, expected Int8, got Int16"},
      {"_direction UInt8",
       {{"_src", s}, {"_dst", d}, {"_type", t}, {"_direction", arr(arrow::uint8(), "[0, 1]")}},
       ErrorKind::ReservedColumnType,
       "reserved column has wrong type: _direction, expected Int8, got UInt8"},
      {"null _src and null _dst: _src reported",
       {{"_src", null_text}, {"_dst", null_text}, {"_type", t}, {"_direction", dir}},
       ErrorKind::ReservedColumnType,
       "reserved column has wrong type: _src, expected non-null Utf8, got Utf8 with nulls"},
      {"null _type",
       {{"_src", s}, {"_dst", d}, {"_type", null_text}, {"_direction", dir}},
       ErrorKind::ReservedColumnType,
       "reserved column has wrong type: _type, expected non-null Utf8, got Utf8 with nulls"},
      {"null _direction",
       {{"_src", s}, {"_dst", d}, {"_type", t}, {"_direction", arr(arrow::int8(), "[0, null]")}},
       ErrorKind::ReservedColumnType,
       "reserved column has wrong type: _direction, expected non-null Int8, got Int8 with nulls"},
      {"direction 4",
       {{"_src", s}, {"_dst", d}, {"_type", t}, {"_direction", arr(arrow::int8(), "[3, 4]")}},
       ErrorKind::InvalidDirection, "invalid direction value: 4"},
      {"direction -1 (the byte 255)",
       {{"_src", s}, {"_dst", d}, {"_type", t}, {"_direction", arr(arrow::int8(), "[-1, 9]")}},
       ErrorKind::InvalidDirection, "invalid direction value: -1"},
      {"a node table's reserved name",
       {{"_src", s}, {"_dst", d}, {"_type", t}, {"_direction", dir}, {"_id", s}},
       ErrorKind::ReservedColumnName,
       "reserved column name is not allowed for user data: _id"},
  }, [](auto batch) { EdgeFrame::from_record_batch(std::move(batch)); });

  // Arrays that disagree with their schema.
  auto schema = edge_batch({{"a", "b"}})->schema();
  // Schema says _src is Utf8 but the array is Int64, so the check must read the array itself and
  // reports "non-Utf8".
  auto wrong_src = arrow::RecordBatch::Make(
      schema, 1,
      {arr(arrow::int64(), "[1]"), arr(arrow::utf8(), R"(["b"])"), arr(arrow::utf8(), R"(["T"])"),
       arr(arrow::int8(), "[0]")});
  expect_gf_error([&] { EdgeFrame::from_record_batch(wrong_src); }, ErrorKind::ReservedColumnType,
                  "reserved column has wrong type: _src, expected Utf8, got non-Utf8");
  auto wrong_dir = arrow::RecordBatch::Make(
      schema, 1,
      {arr(arrow::utf8(), R"(["a"])"), arr(arrow::utf8(), R"(["b"])"),
       arr(arrow::utf8(), R"(["T"])"), arr(arrow::int16(), "[0]")});
  expect_gf_error([&] { EdgeFrame::from_record_batch(wrong_dir); }, ErrorKind::ReservedColumnType,
                  "reserved column has wrong type: _direction, expected Int8, got non-Int8");

  // Batch claims 2^32 rows while its columns hold one, so both loaders refuse it on row count
  // alone.
  auto huge = arrow::RecordBatch::Make(schema, std::int64_t{1} << 32,
                                       edge_batch({{"a", "b"}})->columns());
  const std::string text =
      "invalid config: edge table row count is 4294967296, more than the supported 4294967295";
  expect_gf_error([&] { EdgeFrame::from_record_batch(huge); }, ErrorKind::InvalidConfig, text);
  expect_gf_error([&] { EdgeFrame::from_valid_batch(huge); }, ErrorKind::InvalidConfig, text);
}

TEST(EdgeFrame, NumberingAndAdjacency) {
  // Numbering by first appearance, source then destination per row: a, b from row 0, c from row 1,
  // d from row 2.
  const EdgeFrame f = edges_of({{"a", "b"}, {"c", "a"}, {"b", "d"}});
  EXPECT_EQ(f.node_count(), 4u);
  EXPECT_EQ(f.node_row_idx("a"), 0u);
  EXPECT_EQ(f.node_row_idx("b"), 1u);
  EXPECT_EQ(f.node_row_idx("c"), 2u);
  EXPECT_EQ(f.node_row_idx("d"), 3u);
  EXPECT_EQ(f.node_row_idx("lonely"), std::nullopt);
  EXPECT_EQ(strs({f.local_node_ids().begin(), f.local_node_ids().end()}),
            (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(vec(f.src_local()), (V{0, 2, 1}));
  EXPECT_EQ(vec(f.dst_local()), (V{1, 0, 3}));

  // Node a has edges 0 (to b), 1 (to c), 2 (to b); sorting by neighbor then edge id gives
  // neighbors 1,1,2 and ids 0,2,1.
  const EdgeFrame g = edges_of({{"a", "b"}, {"a", "c"}, {"a", "b"}});
  EXPECT_EQ(vec(g.out_neighbors(0)), (V{1, 1, 2}));
  EXPECT_EQ(vec(g.out_edge_ids(0)), (V{0, 2, 1}));
  EXPECT_EQ(g.out_degree(0), 3u);
  EXPECT_EQ(vec(g.in_neighbors(1)), (V{0, 0}));
  EXPECT_EQ(vec(g.in_edge_ids(1)), (V{0, 2}));
  EXPECT_EQ(g.in_degree(2), 1u);
  EXPECT_EQ(g.in_degree(0), 0u);
}

TEST(EdgeFrame, DirectionCodesDoNotChangeIndexing) {
  // In / None edges are indexed from _src to _dst like Out edges.
  const EdgeFrame f = edges_of({{"a", "b", "T", 1}, {"b", "c", "T", 3}, {"c", "c", "T", 2}});
  EXPECT_EQ(vec(f.out_neighbors(0)), V{1});
  EXPECT_EQ(f.out_degree(1), 1u);
  EXPECT_EQ(f.in_degree(2), 2u);  // from b and the self-loop
  EXPECT_EQ(f.out_degree(2), 1u);
}

TEST(EdgeFrame, OutOfRangeIndexesAndEmptyTables) {
  const EdgeFrame f = edges_of({{"a", "b"}});
  // Only a and b are numbered, so 2 and 100 are past the node count.
  for (const std::uint32_t i : {2u, 100u}) {
    EXPECT_TRUE(f.out_neighbors(i).empty());
    EXPECT_TRUE(f.out_edge_ids(i).empty());
    EXPECT_EQ(f.out_degree(i), 0u);
    EXPECT_TRUE(f.in_neighbors(i).empty());
    EXPECT_TRUE(f.in_edge_ids(i).empty());
    EXPECT_EQ(f.in_degree(i), 0u);
  }
  const EdgeFrame none = edges_of({});
  EXPECT_EQ(none.node_count(), 0u);
  EXPECT_EQ(testing::vec(none.out_csr().offsets()), V{0});
  EXPECT_EQ(none.in_degree(0), 0u);
  EXPECT_TRUE(none.edge_types().empty());

  // EdgeFrame::empty keeps the schema and column names but has no rows, nodes or adjacency.
  const EdgeFrame e = EdgeFrame::empty(f.batch()->schema());
  EXPECT_EQ(e.num_rows(), 0u);
  EXPECT_EQ(e.node_count(), 0u);
  EXPECT_EQ(testing::vec(e.out_csr().offsets()), V{0});
  EXPECT_EQ(e.column_names(), f.column_names());
  EXPECT_TRUE(e.batch()->schema()->Equals(*f.batch()->schema()));
}

TEST(EdgeFrame, TypeIndex) {
  const EdgeFrame f = edges_of({{"a", "b", "KNOWS"}, {"b", "c", "LIKES"}, {"c", "a", "KNOWS"}});
  EXPECT_EQ(strs(f.edge_types()), (std::vector<std::string>{"KNOWS", "LIKES"}));
  // KNOWS is on rows 0 and 2; an unknown type gives an empty row list.
  EXPECT_EQ(vec(f.type_rows("KNOWS")), (V{0, 2}));
  EXPECT_TRUE(f.type_rows("HATES").empty());
  EXPECT_EQ(f.edge_type_at(1), "LIKES");
  expect_internal_error([&] { f.edge_type_at(3); }, "edge row 3 is not below the edge count 3");
}

TEST(EdgeFrame, FilterRenumbers) {
  const EdgeFrame f = edges_of({{"a", "b"}, {"c", "d"}});
  const auto mask =
      std::static_pointer_cast<arrow::BooleanArray>(arr(arrow::boolean(), "[false, true]"));
  const EdgeFrame g = f.filter(mask);
  EXPECT_EQ(g.node_row_idx("c"), 0u);
  EXPECT_EQ(g.node_row_idx("d"), 1u);
  EXPECT_EQ(g.node_row_idx("a"), std::nullopt);
  EXPECT_EQ(vec(g.out_neighbors(0)), V{1});
  // Mask must have one entry per edge row.
  expect_gf_error(
      [&] {
        f.filter(std::static_pointer_cast<arrow::BooleanArray>(
            arr(arrow::boolean(), "[true, true, true]")));
      },
      ErrorKind::LengthMismatch, "length mismatch: expected 2, got 3");
}

// Filtering renumbers from the parent's numbering without hashing; the result must be
// exactly what numbering the filtered batch from scratch gives.
TEST(EdgeFrame, FilterMatchesRebuildingFromTheFilteredBatch) {
  std::mt19937 rng(11);
  std::vector<E> edges;
  const char* types[] = {"A", "B", "C"};
  for (int i = 0; i < 500; ++i) {
    edges.push_back({"n" + std::to_string(rng() % 60), "n" + std::to_string(rng() % 60),
                     types[rng() % 3]});
  }
  const EdgeFrame f = edges_of(edges);
  // Mask mixes null, true and false; the reference below is numbered from the filtered batch
  // itself.
  std::string mask_json = "[";
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const unsigned pick = rng() % 3;
    mask_json += (i ? ", " : "") + std::string(pick == 0 ? "null" : pick == 1 ? "true" : "false");
  }
  mask_json += "]";
  const auto mask = std::static_pointer_cast<arrow::BooleanArray>(arr(arrow::boolean(), mask_json));
  const EdgeFrame g = f.filter(mask);
  // Reference numbers the filtered batch from scratch, so every numbering, index and type list
  // must match it.
  const EdgeFrame ref = EdgeFrame::from_valid_batch(g.batch());
  EXPECT_EQ(strs({g.local_node_ids().begin(), g.local_node_ids().end()}),
            strs({ref.local_node_ids().begin(), ref.local_node_ids().end()}));
  EXPECT_EQ(vec(g.src_local()), vec(ref.src_local()));
  EXPECT_EQ(vec(g.dst_local()), vec(ref.dst_local()));
  EXPECT_EQ(g.out_csr(), ref.out_csr());
  EXPECT_EQ(g.in_csr(), ref.in_csr());
  EXPECT_EQ(strs(g.edge_types()), strs(ref.edge_types()));
  for (const auto& id : ref.local_node_ids()) EXPECT_EQ(g.node_row_idx(id), ref.node_row_idx(id));
  for (const char* t : types) EXPECT_EQ(vec(g.type_rows(t)), vec(ref.type_rows(t)));
}

TEST(EdgeFrame, FilterByTypes) {
  const EdgeFrame f = edges_of({{"a", "b", "X"}, {"b", "c", "Y"}, {"c", "d", "X"}, {"d", "a", "Z"}});
  const EdgeFrame x = f.filter_by_type("X");
  EXPECT_EQ(pairs_of(x), (std::vector<std::pair<std::string, std::string>>{{"a", "b"}, {"c", "d"}}));
  const EdgeFrame none = f.filter_by_type("W");
  EXPECT_EQ(none.num_rows(), 0u);
  EXPECT_EQ(none.column_names(), f.column_names());
  EXPECT_EQ(none.batch()->schema(), f.batch()->schema());

  // Duplicates and the unknown W are allowed; result rows stay in table order, not list order.
  const std::vector<std::string> zx = {"Z", "X", "X", "W"};
  EXPECT_EQ(pairs_of(f.filter_by_types(zx)),
            (std::vector<std::pair<std::string, std::string>>{{"a", "b"}, {"c", "d"}, {"d", "a"}}));
  // An empty type list gives no rows but keeps the columns.
  const EdgeFrame empty_list = f.filter_by_types({});
  EXPECT_EQ(empty_list.num_rows(), 0u);
  EXPECT_EQ(empty_list.column_names(), f.column_names());
}

TEST(EdgeFrame, SelectSharesNumberingAndOutgoingIndex) {
  const EdgeFrame f = edges_of({{"a", "b"}, {"b", "c"}},
                               {{"w", arr(arrow::float64(), "[1, 2]")},
                                {"note", arr(arrow::utf8(), R"(["x", "y"])")}});
  (void)f.in_csr();
  // Reserved columns always come first; the repeated "note" appears once, and "w" is dropped.
  const std::vector<std::string> names = {"note", "_type", "note"};
  const EdgeFrame s = f.select(names);
  EXPECT_EQ(s.column_names(),
            (std::vector<std::string>{"_src", "_dst", "_type", "_direction", "note"}));
  // Selection shares the parent's outgoing index and numbering objects instead of rebuilding them.
  EXPECT_EQ(s.shared_out_csr(), f.shared_out_csr());
  EXPECT_EQ(&s.numbering(), &f.numbering());
  EXPECT_FALSE(s.in_csr_built());
  EXPECT_EQ(vec(s.out_neighbors(0)), vec(f.out_neighbors(0)));
  const std::vector<std::string> bad = {"nope"};
  expect_gf_error([&] { f.select(bad); }, ErrorKind::ColumnNotFound, "column not found: nope");
}

TEST(EdgeFrame, Concat) {
  const EdgeFrame a = edges_of({{"a", "b"}}, {{"weight", arr(arrow::float64(), "[1.5]")}});
  const EdgeFrame b = edges_of({{"b", "c"}}, {{"weight", arr(arrow::int64(), "[2]")}});
  // Concat needs compatible column types; Float64 and Int64 weights are refused.
  expect_gf_error([&] { EdgeFrame::concat(std::vector<EdgeFrame>{a, b}); },
                  ErrorKind::TypeMismatch,
                  "type mismatch: column 'weight': type Int64 is incompatible with Float64");
  expect_gf_error([] { EdgeFrame::concat(std::vector<EdgeFrame>{}); }, ErrorKind::InvalidConfig,
                  "invalid config: concat requires at least one frame");

  const EdgeFrame c = edges_of({{"c", "a"}, {"a", "b"}});  // no weight column
  // c has no weight column, so its two rows get null weights in the joined frame.
  const EdgeFrame j = EdgeFrame::concat(std::vector<EdgeFrame>{a, c});
  EXPECT_EQ(j.column_names(),
            (std::vector<std::string>{"_src", "_dst", "_type", "_direction", "weight"}));
  EXPECT_EQ(j.column("weight")->null_count(), 2);
  EXPECT_EQ(pairs_of(j), (std::vector<std::pair<std::string, std::string>>{
                             {"a", "b"}, {"c", "a"}, {"a", "b"}}));
  // Node a has edges to b from both inputs, kept as parallel edges.
  EXPECT_EQ(vec(j.out_neighbors(0)), (V{1, 1}));  // parallel edges kept

  // Concat of a single frame returns that frame's batch and outgoing index objects.
  const EdgeFrame one = EdgeFrame::concat(std::vector<EdgeFrame>{a});
  EXPECT_EQ(one.batch(), a.batch());
  EXPECT_EQ(one.shared_out_csr(), a.shared_out_csr());
}

TEST(EdgeFrame, WithOutCsrAndCopies) {
  const EdgeFrame f = edges_of({{"a", "b"}, {"b", "a"}});
  (void)f.in_degree(0);
  ASSERT_TRUE(f.in_csr_built());

  // Copy shares batch and outgoing index, but builds its own equal incoming index at another
  // address.
  const EdgeFrame copy = f;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_FALSE(copy.in_csr_built());  // a copy does not carry the incoming index
  EXPECT_EQ(copy.batch(), f.batch());
  EXPECT_EQ(copy.shared_out_csr(), f.shared_out_csr());
  EXPECT_EQ(copy.in_csr(), f.in_csr());
  EXPECT_NE(&copy.in_csr(), &f.in_csr());

  EdgeFrame assigned = edges_of({{"x", "y"}});
  assigned = f;
  EXPECT_FALSE(assigned.in_csr_built());
  EXPECT_EQ(assigned.node_row_idx("b"), 1u);

  // Replacement has node 0 with edges to 1 (id 0) and to 0 (id 1), so neighbors read 0,1.
  auto replaced = std::make_shared<const CsrIndex>(CsrIndex::build(V{0, 0}, V{1, 0}, 2));
  // with_out_csr keeps the numbering and drops any built incoming index.
  const EdgeFrame w = f.with_out_csr(replaced);
  EXPECT_EQ(w.shared_out_csr(), replaced);
  EXPECT_EQ(vec(w.out_neighbors(0)), (V{0, 1}));
  EXPECT_EQ(&w.numbering(), &f.numbering());
  EXPECT_FALSE(w.in_csr_built());
}

// Many threads ask for incoming adjacency at once: one builds, all see the same index.
TEST(EdgeFrame, IncomingIndexIsBuiltOnceUnderConcurrentFirstUse) {
  std::mt19937 rng(3);
  std::vector<E> edges;
  // Enough edges for the sort to split over several pool chunks.
  for (int i = 0; i < 140000; ++i) {
    edges.push_back({"n" + std::to_string(rng() % 30000), "n" + std::to_string(rng() % 30000)});
  }
  const EdgeFrame reference = edges_of(edges);
  const CsrIndex expected = CsrIndex::build_reverse(reference.src_local(), reference.dst_local(),
                                                    reference.node_count());
  for (int round = 0; round < 5; ++round) {
    // Each round copies the reference to start with an unbuilt incoming index.
    const EdgeFrame f = reference;  // fresh, unbuilt cell
    ASSERT_FALSE(f.in_csr_built());
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<const CsrIndex*> seen(kThreads);
    std::vector<std::uint64_t> degree_sums(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // Threads count themselves in and spin until all eight have started, so first uses overlap.
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) {
        }
        std::uint64_t sum = 0;
        // Each incoming edge adds one to some in-degree, so every thread's sum must equal the edge
        // count.
        for (std::uint32_t i = 0; i < f.node_count(); ++i) sum += f.in_degree(i);
        degree_sums[t] = sum;
        seen[t] = &f.in_csr();
      });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(seen[t], seen[0]);
      EXPECT_EQ(degree_sums[t], edges.size());
    }
    EXPECT_EQ(*seen[0], expected);
  }
  // First use from inside pool tasks: the builder is a worker that sorts on the pool
  // itself while sibling tasks wait on the cell.
  for (int round = 0; round < 3; ++round) {
    const EdgeFrame f = reference;
    std::atomic<std::uint64_t> sum{0};
    // Grain of 16 nodes per task spreads the first in_degree calls across many pool tasks.
    pool::parallel_for(0, f.node_count(), 16, [&](std::size_t lo, std::size_t hi) {
      std::uint64_t part = 0;
      for (std::size_t i = lo; i < hi; ++i) part += f.in_degree(static_cast<std::uint32_t>(i));
      sum += part;
    });
    EXPECT_EQ(sum.load(), edges.size());
    EXPECT_EQ(f.in_csr(), expected);
  }
}

}  // namespace
}  // namespace vormid

namespace vormid {
namespace {

using namespace vormid::testing;

// Builds a StringArray from the given strings; ValueOrDie stops the process if Finish fails.
std::shared_ptr<arrow::StringArray> texts(const std::vector<std::string>& v) {
  arrow::StringBuilder b;
  for (const auto& s : v) EXPECT_TRUE(b.Append(s).ok());
  return std::static_pointer_cast<arrow::StringArray>(b.Finish().ValueOrDie());
}

// Numberings are equal when ids, per-row local indexes, and each id's lookup all match; ASSERT_EQ
// returns early when the id lists differ.
void expect_same_numbering(const EdgeNumbering& a, const EdgeNumbering& b) {
  ASSERT_EQ(std::vector<std::string_view>(a.local_ids.begin(), a.local_ids.end()),
            std::vector<std::string_view>(b.local_ids.begin(), b.local_ids.end()));
  EXPECT_EQ(a.src_local, b.src_local);
  EXPECT_EQ(a.dst_local, b.dst_local);
  for (std::size_t k = 0; k < a.local_ids.size(); ++k) {
    // Every id must map back to its position k in local_ids in both numberings.
    EXPECT_EQ(a.node_index.find(a.local_ids[k]), k);
    EXPECT_EQ(b.node_index.find(a.local_ids[k]), k);
  }
  EXPECT_EQ(a.node_index.find("absent"), std::nullopt);
  EXPECT_EQ(b.node_index.find("absent"), std::nullopt);
}

// Large tables are numbered in shards on the pool; the numbering must be the
// sequential one, also with one worker, and for renumbered kept rows.
TEST(EdgeNumbering, ShardedEqualsSequential) {
  std::mt19937 rng(9);
  // 3, 500 and 40000 distinct ids over 30000 rows range from heavy repetition to mostly single
  // uses.
  for (const std::size_t ids : {3u, 500u, 40000u}) {
    std::vector<std::string> s, d;
    for (int i = 0; i < 30000; ++i) {
      s.push_back("v" + std::to_string(rng() % ids));
      d.push_back("v" + std::to_string(rng() % ids));
    }
    const auto src = texts(s);
    const auto dst = texts(d);
    // A threshold of all ones keeps numbering sequential; a threshold of 1 shards any non-empty
    // table.
    const auto seq = number_endpoints(src, dst, {.sharded_from_rows = ~std::size_t{0}});
    const auto par = number_endpoints(src, dst, {.sharded_from_rows = 1});
    expect_same_numbering(*seq, *par);
    {
      pool::SingleWorkerScope one;
      expect_same_numbering(*seq, *number_endpoints(src, dst, {.sharded_from_rows = 1}));
    }
    // Keep every third row.
    std::vector<std::uint32_t> kept;
    std::vector<std::string> ks, kd;
    for (std::uint32_t r = 0; r < s.size(); r += 3) {
      kept.push_back(r);
      ks.push_back(s[r]);
      kd.push_back(d[r]);
    }
    const auto ksrc = texts(ks);
    const auto kdst = texts(kd);
    // Kept rows 0, 3, 6, and so on are numbered from scratch as the reference for renumbering from
    // the parent.
    const auto fresh = number_endpoints(ksrc, kdst);
    expect_same_numbering(*fresh, *renumber_kept_rows(*seq, kept, ksrc, kdst, ~std::size_t{0}));
    expect_same_numbering(*fresh, *renumber_kept_rows(*seq, kept, ksrc, kdst, 1));
  }
  // Empty arrays with threshold 0 must still give an empty numbering.
  const auto none = number_endpoints(texts({}), texts({}), {.sharded_from_rows = 0});
  EXPECT_TRUE(none->local_ids.empty());
}

TEST(EdgeFrame, DefaultIsAnEmptyPlaceholder) {
  // A default EdgeFrame has no rows, nodes or columns and answers reads as empty until assigned.
  EdgeFrame e;
  EXPECT_EQ(e.num_rows(), 0u);
  EXPECT_EQ(e.node_count(), 0u);
  EXPECT_EQ(e.in_degree(0), 0u);
  EXPECT_TRUE(e.column_names().empty());
  e = edges_of({{"a", "b"}});
  EXPECT_EQ(e.node_count(), 2u);
  // A default NodeFrame has no rows and finds no id.
  NodeFrame n;
  EXPECT_EQ(n.num_rows(), 0u);
  EXPECT_EQ(n.row_index("a"), std::nullopt);
}

}  // namespace
}  // namespace vormid
