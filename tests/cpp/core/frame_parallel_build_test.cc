// The parallel builds of the frames against their one-map, one-thread roads: the node
// id index, the endpoint numbering and the type index must give the same answers for
// every road and every number of workers (the CSR roads: frame_csr_test.cc).
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "core/frame/endpoint_numbering.hpp"
#include "core/frame/text_index.hpp"
#include "core/util/pool.hpp"
#include "frame_fixtures.hpp"

namespace vormid {

namespace {

using namespace vormid::testing;

constexpr std::size_t kNever = ~std::size_t{0};

std::shared_ptr<arrow::StringArray> texts(const std::vector<std::string>& v) {
  arrow::StringBuilder b;
  for (const auto& s : v) EXPECT_TRUE(b.Append(s).ok());
  return std::static_pointer_cast<arrow::StringArray>(b.Finish().ValueOrDie());
}

// Distinct ids whose process-wide hash puts them all in shard 0 of a sharded index.
std::vector<std::string> ids_in_one_shard(std::size_t n, const std::string& stem = "s") {
  const KeyedHash hash;
  std::vector<std::string> out;
  for (std::uint64_t i = 0; out.size() < n; ++i) {
    std::string id = stem + std::to_string(i);
    if ((hash(id) >> (64 - ShardedTextIndex::kShardBits)) == 0) out.push_back(std::move(id));
  }
  return out;
}

std::vector<std::string> distinct_ids(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("v" + std::to_string(i));
  return out;
}

// The first row whose id an earlier row holds, by a plain scan.
std::optional<std::uint32_t> first_repeat_by_scan(const std::vector<std::string>& ids) {
  std::unordered_set<std::string> seen;
  for (std::size_t r = 0; r < ids.size(); ++r) {
    if (!seen.insert(ids[r]).second) return static_cast<std::uint32_t>(r);
  }
  return std::nullopt;
}

void expect_same_index(const std::vector<std::string>& ids, const RowIndex& a, const RowIndex& b) {
  ASSERT_EQ(a.first_repeat, b.first_repeat);
  if (a.first_repeat) return;
  EXPECT_EQ(a.index.size(), b.index.size());
  for (const std::string& id : ids) EXPECT_EQ(a.index.find(id), b.index.find(id)) << id;
  EXPECT_EQ(b.index.find("not an id"), std::nullopt);
}

// Ids (half of them in one shard) with repeats placed at chosen rows.
TEST(ParallelBuild, IdIndexMatchesOneMap) {
  std::vector<std::string> base = ids_in_one_shard(3000);
  for (std::string& id : distinct_ids(3000)) base.push_back(std::move(id));
  std::shuffle(base.begin(), base.end(), std::mt19937(5));
  struct Case {
    const char* name;
    std::vector<std::string> ids;
  };
  std::vector<Case> cases = {{"no repeat", base},
                             {"empty", {}},
                             {"one row", {"x"}},
                             {"every row the same", std::vector<std::string>(5000, "same")}};
  auto with = [&](std::vector<std::pair<std::size_t, std::size_t>> copies) {
    std::vector<std::string> v = base;
    for (auto [to, from] : copies) v[to] = v[from];
    return v;
  };
  cases.push_back({"row 1 repeats row 0", with({{1, 0}})});
  cases.push_back({"last row repeats a middle row", with({{base.size() - 1, 2500}})});
  // Two repeats in different shards: the lower row wins whichever shard is done first.
  cases.push_back({"two repeats", with({{4000, 10}, {3000, 5999}})});
  cases.push_back({"three rows of one id", with({{100, 50}, {90, 50}})});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto arr = texts(c.ids);
    const RowIndex one = index_rows(arr, RepeatedText::Stop, kNever);
    EXPECT_EQ(one.first_repeat, first_repeat_by_scan(c.ids));
    expect_same_index(c.ids, one, index_rows(arr, RepeatedText::Stop, 1));
    const RowIndex last = index_rows(arr, RepeatedText::LastRowWins, kNever);
    EXPECT_FALSE(last.first_repeat);
    expect_same_index(c.ids, last, index_rows(arr, RepeatedText::LastRowWins, 1));
    pool::SingleWorkerScope one_worker;
    expect_same_index(c.ids, one, index_rows(arr, RepeatedText::Stop, 1));
    expect_same_index(c.ids, last, index_rows(arr, RepeatedText::LastRowWins, 1));
  }
}

// A table large enough for the sharded index by default names the repeated id the
// row-order scan names.
TEST(ParallelBuild, LargeNodeTableNamesTheFirstRepeat) {
  std::vector<std::string> ids = distinct_ids(70000);
  ids[69000] = ids[68000];  // in row order, this repeat comes second
  ids[50000] = ids[60000];  // row 60000 repeats row 50000 and comes first
  expect_gf_error([&] { nodes_of(ids); }, ErrorKind::DuplicateNodeId, "duplicate node id: v60000");
  ids[50000] = "v50000";
  expect_gf_error([&] { nodes_of(ids); }, ErrorKind::DuplicateNodeId, "duplicate node id: v68000");
  ids[69000] = "v69000";
  const NodeFrame f = nodes_of(ids);
  EXPECT_EQ(f.row_index("v12345"), 12345u);
  EXPECT_TRUE(f.ids_unique());
  // A derived table keeps the last row of a repeated id.
  const NodeFrame sliced = NodeFrame::from_valid_batch(f.batch()->Slice(100, 69000));
  EXPECT_EQ(sliced.row_index("v100"), 0u);
  EXPECT_EQ(sliced.row_index("v99"), std::nullopt);
}

void expect_same_numbering(const EdgeNumbering& a, const EdgeNumbering& b) {
  ASSERT_EQ(std::vector<std::string_view>(a.local_ids.begin(), a.local_ids.end()),
            std::vector<std::string_view>(b.local_ids.begin(), b.local_ids.end()));
  EXPECT_EQ(a.src_local, b.src_local);
  EXPECT_EQ(a.dst_local, b.dst_local);
  EXPECT_EQ(a.node_index.size(), b.node_index.size());
  for (std::size_t k = 0; k < a.local_ids.size(); ++k) {
    EXPECT_EQ(b.node_index.find(a.local_ids[k]), k);
  }
  EXPECT_EQ(b.node_index.find("absent"), std::nullopt);
}

// Every road of the numbering, including ones that make distinct ids share their hash
// key (which the sharded road must notice by their texts), gives the sequential result.
TEST(ParallelBuild, NumberingRoadsAgree) {
  std::mt19937 rng(9);
  auto pick = [&](const std::vector<std::string>& pool, std::size_t rows) {
    std::vector<std::string> s, d;
    for (std::size_t i = 0; i < rows; ++i) {
      s.push_back(pool[rng() % pool.size()]);
      d.push_back(pool[rng() % pool.size()]);
    }
    return std::pair(texts(s), texts(d));
  };
  // Long ids alike in their first and last 8 bytes, differing in the middle only.
  std::vector<std::string> alike;
  for (int i = 0; i < 300; ++i) alike.push_back("prefix--" + std::to_string(1000 + i) + "--suffix");
  // Every length from empty to beyond 16 bytes.
  std::vector<std::string> lengths;
  for (std::size_t n = 0; n < 24; ++n) {
    lengths.push_back(std::string(n, 'a'));
    lengths.push_back(std::string(n, 'b') + (n ? "" : "b"));
  }
  struct Case {
    const char* name;
    std::vector<std::string> pool;
    std::size_t rows;
  };
  const Case cases[] = {
      {"3 ids", distinct_ids(3), 20000},
      {"500 ids", distinct_ids(500), 20000},
      {"40000 ids", distinct_ids(40000), 30000},
      {"one shard", ids_in_one_shard(2000), 20000},
      {"long ids alike", alike, 10000},
      {"all lengths", lengths, 10000},
      {"empty", distinct_ids(1), 0},
  };
  const NumberingRoad roads[] = {{1, 64}, {1, 20}, {1, 12}, {1, 9}, {1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [src, dst] = pick(c.pool, c.rows);
    const auto reference = number_endpoints(src, dst, {.sharded_from_rows = kNever});
    for (const NumberingRoad road : roads) {
      SCOPED_TRACE(road.hash_bits);
      expect_same_numbering(*reference, *number_endpoints(src, dst, road));
      pool::SingleWorkerScope one;
      expect_same_numbering(*reference, *number_endpoints(src, dst, road));
    }
  }
}

void expect_same_types(const EdgeTypeIndex& a, const EdgeTypeIndex& b) {
  EXPECT_EQ(a.types, b.types);
  EXPECT_EQ(a.offsets, b.offsets);
  EXPECT_EQ(a.rows, b.rows);
  EXPECT_EQ(a.number.size(), b.number.size());
  for (std::size_t t = 0; t < a.types.size(); ++t) {
    EXPECT_EQ(b.number.at(a.types[t]), t);
  }
}

TEST(ParallelBuild, TypeIndexMatchesOnePass) {
  std::mt19937 rng(3);
  auto draw = [&](std::size_t rows, std::size_t kinds, std::size_t run,
                  const std::string& stem = "T", const std::string& tail = "") {
    std::vector<std::string> v;
    while (v.size() < rows) {
      const std::string t = stem + std::to_string(rng() % kinds) + tail;
      for (std::size_t i = 0; i < run && v.size() < rows; ++i) v.push_back(t);
    }
    return texts(v);
  };
  struct Case {
    const char* name;
    std::shared_ptr<arrow::StringArray> types;
  };
  const Case cases[] = {
      {"two types", draw(100000, 2, 1)},
      {"runs of one type", draw(100000, 30, 500)},
      {"one type", draw(70000, 1, 1)},
      // Alike in their first and last 8 bytes and their length: told apart in full.
      {"long types alike", draw(100000, 6, 3, "relation-", "-of-kind")},
      {"more types than the scatter takes", draw(100000, 20000, 1)},
      {"empty", texts({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The plain way: types by first appearance, rows by type.
    EdgeTypeIndex plain;
    std::map<std::string_view, std::vector<std::uint32_t>> rows;
    for (std::int64_t r = 0; r < c.types->length(); ++r) {
      const std::string_view t = c.types->GetView(r);
      if (!rows.contains(t)) {
        plain.number.emplace(t, static_cast<std::uint32_t>(plain.types.size()));
        plain.types.push_back(t);
      }
      rows[t].push_back(static_cast<std::uint32_t>(r));
    }
    plain.offsets = {0};
    for (const std::string_view t : plain.types) {
      plain.rows.insert(plain.rows.end(), rows[t].begin(), rows[t].end());
      plain.offsets.push_back(static_cast<std::uint32_t>(plain.rows.size()));
    }
    const auto one = index_edge_types(c.types, kNever);
    expect_same_types(plain, *one);
    expect_same_types(*one, *index_edge_types(c.types, 1));
    pool::SingleWorkerScope single;
    expect_same_types(*one, *index_edge_types(c.types, 1));
  }
}

}  // namespace
}  // namespace vormid
