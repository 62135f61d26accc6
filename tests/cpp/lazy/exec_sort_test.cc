// Sorting, top-k and the table-level helpers: the sort order (nulls, ties, NaN,
// lists), top-k as the exact prefix of the full sort, and the read errors of
// unreadable key columns.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <arrow/compute/api.h>
#include <gtest/gtest.h>

#include "core/frame/batch.hpp"
#include "core/util/pool.hpp"
#include "exec_fixtures.hpp"
#include "lazy/executor/execute.hpp"
#include "lazy/executor/expr_eval.hpp"
#include "lazy/executor/filter.hpp"
#include "lazy/executor/limit.hpp"
#include "lazy/executor/sort.hpp"
#include "lazy/executor/traversal.hpp"

namespace vormid {
namespace {

using namespace exectest;

// The order as a plain stable sort over Values: nulls last ascending and first
// descending, Value::partial_cmp otherwise (reversed descending), NaN above every
// number, unordered pairs tied, ties by row.
std::vector<std::uint32_t> reference_order(const arrow::Array& key, bool descending) {
  std::vector<Value> vals;
  // Values are read through the executor's own reader under the column name "k", so a key that
  // cannot be read fails here as well.
  for (std::int64_t r = 0; r < key.length(); ++r) vals.push_back(read_array_value(key, r, "k"));
  auto is_nan = [](const Value& v) { return v.is_float() && std::isnan(v.as_float()); };
  // -1, 0, 1 in ascending terms.
  auto cmp = [&](const Value& a, const Value& b) -> int {
    // Only reached with at least one null; the sort below already places nulls by direction before
    // calling cmp.
    if (a.is_null() || b.is_null()) return a.is_null() - b.is_null();
    // NaN sits above every number, and two NaNs tie.
    if (is_nan(a) || is_nan(b)) return is_nan(a) - is_nan(b);
    auto o = Value::partial_cmp(a, b);
    // An empty result means the pair is unordered, as with lists, and counts as a tie, so the
    // stable sort keeps row order.
    return o ? static_cast<int>(*o) : 0;
  };
  std::vector<std::uint32_t> rows(vals.size());
  std::iota(rows.begin(), rows.end(), 0);
  std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t x, std::uint32_t y) {
    const Value& a = vals[x];
    const Value& b = vals[y];
    // Nulls are placed apart from the reversal: after all values ascending and before them
    // descending.
    if (a.is_null() != b.is_null()) return descending ? a.is_null() : b.is_null();
    const int c = cmp(a, b);
    // Descending flips only the comparison. Ties still keep ascending row order, because the sort
    // is stable.
    return descending ? c > 0 : c < 0;
  });
  return rows;
}

// Small value ranges make many ties. kind 0 is int64 in -4..4 and kind 1 is doubles. kind 2 is
// five short strings, including the empty one. kind 3 is booleans with 20% nulls, and any other
// kind is int8 in -3..3.
std::shared_ptr<arrow::Array> random_key(std::mt19937_64& rng, int kind, std::int64_t n) {
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  switch (kind) {
    case 0: {
      arrow::Int64Builder b;
      for (std::int64_t i = 0; i < n; ++i) chance(0.1) ? (void)b.AppendNull() : (void)b.Append(pick(-4, 4));
      return b.Finish().ValueOrDie();
    }
    case 1: {
      arrow::DoubleBuilder b;
      for (std::int64_t i = 0; i < n; ++i) {
        // The chances are nested, so nulls make up 10%, NaN 0.9 * 0.1 = 9%, -0.0 0.9 * 0.9 * 0.1 =
        // 8.1%, and halves from -2.0 to 2.0 the remaining 72.9%.
        if (chance(0.1)) (void)b.AppendNull();
        else if (chance(0.1)) (void)b.Append(std::nan(""));
        else if (chance(0.1)) (void)b.Append(-0.0);
        else (void)b.Append(pick(-4, 4) / 2.0);
      }
      return b.Finish().ValueOrDie();
    }
    case 2: {
      arrow::StringBuilder b;
      const char* words[] = {"", "a", "ab", "b", "\xc3\xa9"};
      for (std::int64_t i = 0; i < n; ++i) chance(0.1) ? (void)b.AppendNull() : (void)b.Append(words[pick(0, 4)]);
      return b.Finish().ValueOrDie();
    }
    case 3: {
      arrow::BooleanBuilder b;
      for (std::int64_t i = 0; i < n; ++i) chance(0.2) ? (void)b.AppendNull() : (void)b.Append(chance(0.5));
      return b.Finish().ValueOrDie();
    }
    default: {
      arrow::Int8Builder b;
      for (std::int64_t i = 0; i < n; ++i) chance(0.1) ? (void)b.AppendNull() : (void)b.Append(static_cast<std::int8_t>(pick(-3, 3)));
      return b.Finish().ValueOrDie();
    }
  }
}

TEST(ExecSort, FullSortAndTopKMatchTheReference) {
  // A fixed seed keeps every round reproducible.
  std::mt19937_64 rng(99);
  for (int round = 0; round < 60; ++round) {
    // kind = round % 5, so each kind gets 12 rounds. The first 55 rounds use 1..200 rows and the
    // last five use 70000.
    const int kind = round % 5;
    // Some keys are large enough for the parallel sort.
    const std::int64_t n = round < 55 ? 1 + static_cast<std::int64_t>(rng() % 200) : 70000;
    auto key = random_key(rng, kind, n);
    for (const bool desc : {false, true}) {
      const auto want = reference_order(*key, desc);
      // The full permutation must match exactly, including the order of ties.
      ASSERT_EQ(sort_permutation(*key, "k", desc), want) << "kind " << kind << " desc " << desc;
      // k is 0, 1, a third of n, one short of n, and five past n; the expected prefix is clamped
      // to n below.
      for (const std::uint64_t k : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t(n / 3),
                                    std::uint64_t(n - 1), std::uint64_t(n + 5)}) {
        auto top = sort_permutation(*key, "k", desc, k);
        const auto len = std::min<std::size_t>(k, want.size());
        ASSERT_EQ(top, std::vector<std::uint32_t>(want.begin(), want.begin() + len))
            << "kind " << kind << " desc " << desc << " k " << k;
      }
    }
  }
}

TEST(ExecSort, RadixPathsMatchTheReferenceOnLargeKeys) {
  // Enough rows for several slices of every parallel pass, and key ranges for each
  // radix path: within one byte (one counting pass), within 2^32 (key and row packed
  // in one word), and wider (key and row apart), with nulls, NaNs and -0.0 mixed in.
  std::mt19937_64 rng(7);
  const std::int64_t n = 300000;
  // Roughly one row in 11 is null. The values lie in [lo, lo + span).
  auto ints = [&](std::int64_t lo, std::int64_t span) {
    arrow::Int64Builder b;
    for (std::int64_t i = 0; i < n; ++i) {
      if (rng() % 11 == 0) {
        (void)b.AppendNull();
      } else {
        (void)b.Append(lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(span)));
      }
    }
    return b.Finish().ValueOrDie();
  };
  arrow::Int64Builder extremes;
  for (std::int64_t i = 0; i < n; ++i) {
    // INT64_MIN and INT64_MAX, plus random full-range values, push the key span past 2^32.
    const std::int64_t pick[] = {INT64_MIN, INT64_MAX, 0, -1, static_cast<std::int64_t>(rng())};
    (void)extremes.Append(pick[rng() % 5]);
  }
  arrow::DoubleBuilder floats;
  for (std::int64_t i = 0; i < n; ++i) {
    // Mixes NaN, both zeros, extreme magnitudes and values ending in .5, with roughly one null in
    // 13 rows.
    const double pick[] = {std::nan(""), -0.0, 0.0, 1e300, -1e-300,
                           static_cast<double>(rng() % 1000) - 500.5};
    if (rng() % 13 == 0) {
      (void)floats.AppendNull();
    } else {
      (void)floats.Append(pick[rng() % 6]);
    }
  }
  // ints(-90, 200) spans 200 values, which fits within one byte. ints(1000, 1 << 20) spans 2^20
  // values.
  const std::vector<std::pair<const char*, std::shared_ptr<arrow::Array>>> keys = {
      {"one byte", ints(-90, 200)},
      {"three bytes", ints(1000, 1 << 20)},
      {"extremes", extremes.Finish().ValueOrDie()},
      {"floats", floats.Finish().ValueOrDie()},
  };
  for (const auto& [name, key] : keys) {
    for (const bool desc : {false, true}) {
      SCOPED_TRACE(::testing::Message() << name << (desc ? " descending" : " ascending"));
      const auto want = reference_order(*key, desc);
      EXPECT_EQ(sort_permutation(*key, "k", desc), want);
      // The top-k path with k = n/2 must equal the first half of the full order.
      const auto half = sort_permutation(*key, "k", desc, n / 2);
      EXPECT_EQ(half, std::vector<std::uint32_t>(want.begin(), want.begin() + n / 2));
      // Inside pool::SingleWorkerScope, the sort must still give the same permutation.
      pool::SingleWorkerScope one_worker;
      EXPECT_EQ(sort_permutation(*key, "k", desc), want);
    }
  }
}

TEST(ExecSort, OrderRules) {
  auto order = [](const std::shared_ptr<arrow::Array>& key, bool desc) {
    return sort_permutation(*key, "k", desc);
  };
  using V = std::vector<std::uint32_t>;
  auto ints = arr(arrow::int64(), "[3, null, 1, 3, null, 2]");
  // Ascending: 1 (row 2), 2 (row 5), 3 (row 0) and 3 (row 3), then the nulls in rows 1 and 4.
  EXPECT_EQ(order(ints, false), (V{2, 5, 0, 3, 1, 4}));  // nulls last, in input order
  // Descending: nulls 1 and 4, then the tied 3s in rows 0 and 3, then 2 (row 5) and 1 (row 2).
  EXPECT_EQ(order(ints, true), (V{1, 4, 0, 3, 5, 2}));   // nulls first; ties keep order
  auto floats = arr(arrow::float64(), "[1.0, NaN, null, -0.0, 0.0, NaN]");
  // -0.0 (row 3) and 0.0 (row 4) come first, then 1.0, then the NaNs in rows 1 and 5, then the
  // null.
  EXPECT_EQ(order(floats, false), (V{3, 4, 0, 1, 5, 2}));  // NaN above every number
  // Rows 3 and 4 keep their order even descending, so -0.0 and 0.0 compare as equal.
  EXPECT_EQ(order(floats, true), (V{2, 1, 5, 0, 3, 4}));
  auto lists = arr(arrow::list(arrow::utf8()), R"([["b"], null, ["a"], []])");
  EXPECT_EQ(order(lists, false), (V{0, 2, 3, 1}));  // lists never order: only nulls move
  // Descending only moves the null row to the front; the lists keep row order.
  EXPECT_EQ(order(lists, true), (V{1, 0, 2, 3}));
  auto texts = arr(arrow::utf8(), R"(["b", "a", "ab", "", "\u00e9"])");
  // The empty string comes first, and the non-ASCII string sorts after "b".
  EXPECT_EQ(order(texts, false), (V{3, 1, 2, 0, 4}));
  auto all_null = arr(arrow::int32(), "[null, null]");  // unreadable type, but only nulls
  // The result keeps row order.
  EXPECT_EQ(order(all_null, true), (V{0, 1}));
}

TEST(ExecSort, UnreadableKeysFailInBothSorts) {
  // `n` is Int32 and `xs` is a list of Int64; neither is a readable key type.
  auto batch = testing::node_batch({"a", "b", "c"}, {{"n", arr(arrow::int32(), "[3, null, 1]")},
                                                     {"xs", arr(arrow::list(arrow::int64()), "[[1], [], null]")}});
  const std::string int32_msg = "unsupported operation: executor cannot read column n with type Int32";
  expect_gf_error([&] { reorder_batch(batch, "n", false); }, ErrorKind::UnsupportedOperation, int32_msg);
  // Even k = 0 fails, so the key type is checked before the result is truncated.
  for (const std::uint64_t k : {0, 1, 3, 10}) {
    expect_gf_error([&] { top_k_batch(batch, "n", true, k); }, ErrorKind::UnsupportedOperation, int32_msg);
  }
  const std::string list_msg = "type mismatch: list column xs currently supports Utf8 children only";
  expect_gf_error([&] { reorder_batch(batch, "xs", false); }, ErrorKind::TypeMismatch, list_msg);
  expect_gf_error([&] { top_k_batch(batch, "xs", false, 1); }, ErrorKind::TypeMismatch, list_msg);
  // A missing column fails in both sorts, even with k = 0.
  expect_gf_error([&] { reorder_batch(batch, "zz", false); }, ErrorKind::ColumnNotFound,
                  "column not found: zz");
  expect_gf_error([&] { top_k_batch(batch, "zz", false, 0); }, ErrorKind::ColumnNotFound,
                  "column not found: zz");
}

TEST(ExecSort, SortedTables) {
  NodeFrame nodes = testing::nodes_of({"a", "b", "c"}, {{"age", arr(arrow::int64(), "[30, 10, 20]")}});
  // Ascending ages 10, 20, 30 belong to b, c and a.
  NodeFrame sorted = sort_nodes(nodes, "age", false);
  EXPECT_EQ(ids(sorted), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(sorted.row_index("a"), 2u);  // the id map follows the new order
  // The rows keep their input order even descending.
  EXPECT_EQ(ids(sort_nodes(nodes, "_label", true)), (std::vector<std::string>{"a", "b", "c"}));
  // An empty table sorts to an empty table.
  EXPECT_EQ(sort_nodes(nodes.slice(0, 0), "age", false).num_rows(), 0u);

  // The weights are 2 and 1, so an ascending sort swaps the two edges.
  EdgeFrame edges = testing::edges_of({E{"a", "b"}, E{"c", "d"}}, {{"w", arr(arrow::int64(), "[2, 1]")}});
  EdgeFrame es = sort_edges(edges, "w", false);
  EXPECT_EQ(edge_list(es), (std::vector<std::string>{"c->d", "a->b"}));
  EXPECT_EQ(es.node_row_idx("c"), 0u);  // renumbered by first appearance in the new order

  // Descending top 2 of ages 30, 10, 20 gives a and c.
  auto top = top_k_batch(nodes.batch(), "age", true, 2);
  EXPECT_EQ(column_cells(*top, "_id"), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(top_k_batch(nodes.batch(), "age", true, 0)->num_rows(), 0);
  // The schema, metadata included, passes through unchanged.
  EXPECT_TRUE(top->schema()->Equals(*nodes.batch()->schema(), true));

  EXPECT_EQ(edge_list(limit_edges(edges, 1)), (std::vector<std::string>{"a->b"}));
  EXPECT_EQ(limit_edges(edges, 9).num_rows(), 2u);
  // With no rows, all five columns remain: the four reserved edge columns plus `w`.
  EXPECT_EQ(limit_edges(edges, 0).batch()->num_columns(), 5);
}

TEST(ExecSort, LargeGathersJoinTheirSlices) {
  // Long index lists are gathered in slices on the pool and joined again.
  const std::int64_t n = 600000;
  arrow::StringBuilder ids;
  arrow::Int64Builder xs;
  auto items = std::make_shared<arrow::StringBuilder>();
  arrow::ListBuilder lists(arrow::default_memory_pool(), items);
  // `x` is null on every ninth row and holds i % 1000 otherwise. Even rows get an empty list and
  // odd rows get one item.
  for (std::int64_t i = 0; i < n; ++i) {
    (void)ids.Append("n" + std::to_string(i));
    i % 9 == 0 ? (void)xs.AppendNull() : (void)xs.Append(i % 1000);
    (void)lists.Append();
    if (i % 2) (void)items->Append("L" + std::to_string(i % 3));
  }
  auto batch = testing::batch_of({{"_id", ids.Finish().ValueOrDie()},
                                  {"x", xs.Finish().ValueOrDie()},
                                  {"l", lists.Finish().ValueOrDie()}});
  std::vector<std::uint32_t> rows;
  // Takes the odd rows from the last one down: 599999, 599997 and so on, 300000 indices in all.
  for (std::int64_t i = n - 1; i >= 0; i -= 2) rows.push_back(static_cast<std::uint32_t>(i));
  auto got = frame::gather_rows(batch, rows);
  ASSERT_TRUE(got->ValidateFull().ok());
  // Buffer::Wrap does not copy, so `rows` must outlive `idx`.
  auto idx = std::make_shared<arrow::UInt32Array>(static_cast<std::int64_t>(rows.size()),
                                                  arrow::Buffer::Wrap(rows));
  for (int c = 0; c < batch->num_columns(); ++c) {
    // Arrow's own Take serves as the reference for each gathered column.
    auto want = arrow::compute::Take(batch->column(c), idx).ValueOrDie();
    EXPECT_TRUE(got->column(c)->Equals(*want.make_array())) << "column " << c;
  }
  std::vector<std::uint8_t> keep(static_cast<std::size_t>(n));
  // Keeps every third row; Arrow's Filter over the same mask is the reference.
  for (std::int64_t i = 0; i < n; ++i) keep[static_cast<std::size_t>(i)] = i % 3 == 0;
  auto kept = filter_rows(batch, keep);
  auto want_kept =
      arrow::compute::Filter(batch, frame::mask_from_flags(keep)).ValueOrDie().record_batch();
  EXPECT_TRUE(kept->Equals(*want_kept));
}

TEST(ExecSort, ReservedColumnLookups) {
  // `_direction` is Int16 rather than Int8, and `_src` is LargeUtf8 rather than Utf8.
  auto batch = testing::batch_of({{"_direction", arr(arrow::int16(), "[0]")},
                                  {"_src", arr(arrow::large_utf8(), R"(["a"])")},
                                  {"_dst", arr(arrow::utf8(), R"(["b"])")}});
  expect_gf_error([&] { frame::reserved_int8_array(*batch, "_direction"); }, ErrorKind::ReservedColumnType,
                  "reserved column has wrong type: _direction, expected Int8, got non-Int8 array");
  expect_gf_error([&] { frame::reserved_utf8_array(*batch, "_src"); }, ErrorKind::ReservedColumnType,
                  "reserved column has wrong type: _src, expected Utf8, got non-Utf8 array");
  // `_type` is absent from the batch altogether.
  expect_gf_error([&] { frame::reserved_utf8_array(*batch, "_type"); }, ErrorKind::MissingReservedColumn,
                  "missing reserved column: _type");
  // A column of the right type is returned as is.
  EXPECT_EQ(frame::reserved_utf8_array(*batch, "_dst")->GetView(0), "b");
}

TEST(ExecSort, FrontiersAndPreFilters) {
  GraphFrame g = graph_of(testing::nodes_of({"a", "b"}, {{"age", arr(arrow::int64(), "[5, null]")}}),
                          testing::edges_of({E{"a", "b"}}));
  // A whole graph yields its node table.
  EXPECT_EQ(ids(require_nodes(ExecutionValue::Graph{g}, "X")), (std::vector<std::string>{"a", "b"}));
  // An edge table is refused, and the caller's label starts the message.
  expect_gf_error([&] { require_nodes(ExecutionValue::Edges{g.edges()}, "LimitAware Expand"); },
                  ErrorKind::UnsupportedOperation,
                  "unsupported operation: LimitAware Expand cannot consume an edge or pattern-row domain");
  const Expr adult = gt(col("age"), int_lit(3));
  // With no filter, the id is never looked up, so even the unknown "zz" passes.
  EXPECT_TRUE(candidate_passes_pre_filter(g.nodes(), "zz", nullptr));  // no filter: anything
  EXPECT_TRUE(candidate_passes_pre_filter(g.nodes(), "a", &adult));
  EXPECT_FALSE(candidate_passes_pre_filter(g.nodes(), "b", &adult));  // null > 3 is false
  // With a filter, an unknown id fails the lookup.
  expect_gf_error([&] { candidate_passes_pre_filter(g.nodes(), "zz", &adult); },
                  ErrorKind::NodeNotFound, "node not found: zz");
  const Expr age = col("age");
  // Bare `age` evaluates to Null for b, which is not a bool, so this is an error and not a false
  // result.
  expect_gf_error([&] { candidate_passes_pre_filter(g.nodes(), "b", &age); }, ErrorKind::TypeMismatch,
                  "type mismatch: node pre_filter must evaluate to bool, got Null");
}

}  // namespace
}  // namespace vormid
