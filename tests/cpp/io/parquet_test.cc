// Parquet pairs: list items keep their Arrow name through a file, zero-row tables read
// back, and a failed write leaves the existing file as it was.
#include "io/parquet.hpp"

#include <filesystem>
#include <fstream>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "../core/frame_fixtures.hpp"
#include "core/frame/graph_frame.hpp"
#include "io/file_io.hpp"

namespace vormid::io {
namespace {

namespace fs = std::filesystem;
using vormid::testing::arr;
using vormid::testing::batch_of;

// Each test gets its own directory, named by process id and test name, so concurrent runs and
// other tests do not share files.
class ParquetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vormid_parquet_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run with the same process id and test name before the
    // directory is made.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Metadata is compared too, so list item names, nested lists, struct field nullability and the
// fixed-size list must all come back unchanged.
TEST_F(ParquetTest, NestedTypesReadBackExactly) {
  auto nested = arrow::struct_({arrow::field("xs", arrow::list(arrow::int32())),
                                arrow::field("n", arrow::utf8(), false)});
  auto nodes = batch_of({
      {"_id", arr(arrow::utf8(), R"(["a", "b"])")},
      {"_label", arr(arrow::list(arrow::utf8()), R"([["A"], []])")},
      {"deep", arr(arrow::list(arrow::list(arrow::utf8())), R"([[["x"]], null])")},
      {"rec", arr(nested, R"([{"xs": [1], "n": "p"}, null])")},
      {"fixed", arr(arrow::fixed_size_list(arrow::int16(), 2), "[[1, 2], [3, null]]")},
  });
  const GraphFrame g = GraphFrame::create(NodeFrame::from_record_batch(nodes),
                                          vormid::testing::edges_of({{"a", "b"}}));
  write_parquet_graph(g, dir_ / "n.parquet", dir_ / "e.parquet");
  const GraphFrame back = read_parquet_graph(dir_ / "n.parquet", dir_ / "e.parquet");
  EXPECT_TRUE(back.nodes().batch()->Equals(*nodes, /*check_metadata=*/true))
      << back.nodes().batch()->schema()->ToString();
  EXPECT_TRUE(back.edges().batch()->Equals(*g.edges().batch(), true));
}

// Both tables have zero rows; the edge schema is compared because nothing else of it is left to
// check.
TEST_F(ParquetTest, ZeroRowTablesReadBack) {
  const GraphFrame g = GraphFrame::create(vormid::testing::nodes_of({}),
                                          vormid::testing::edges_of({}));
  write_parquet_graph(g, dir_ / "n.parquet", dir_ / "e.parquet");
  const GraphFrame back = read_parquet_graph(dir_ / "n.parquet", dir_ / "e.parquet");
  EXPECT_EQ(back.node_count(), 0u);
  EXPECT_TRUE(back.edges().batch()->schema()->Equals(*g.edges().batch()->schema()));
}

TEST_F(ParquetTest, AFailedWriteKeepsTheOldFile) {
  // A union column: Arrow's Parquet writer has no form for it and fails.
  auto union_type = arrow::sparse_union({arrow::field("i", arrow::int32())}, {0});
  auto ints = arr(arrow::int32(), "[1]");
  auto codes = arr(arrow::int8(), "[0]");
  auto u = arrow::SparseUnionArray::Make(*codes, {ints}, {"i"}, {0}).ValueOrDie();
  auto batch = batch_of({{"_id", arr(arrow::utf8(), R"(["a"])")}, {"u", u}});
  const fs::path target = dir_ / "n.parquet";
  // A file with known contents that the failed write must leave alone.
  std::ofstream(target) << "old";
  try {
    write_record_batch_parquet(batch, target);
    ADD_FAILURE() << "no error";
  } catch (const GFError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::IoError);
  }
  EXPECT_EQ(read_file_bytes(target), "old");
  // A single directory entry means the failed write left no extra file beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

}  // namespace
}  // namespace vormid::io
