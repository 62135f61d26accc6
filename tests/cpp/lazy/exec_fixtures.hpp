// Helpers shared by the executor tests: small graphs, expression shorthands, and
// readers that turn result tables into plain vectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "../core/frame_fixtures.hpp"
#include "../core/query_fixtures.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/query/expr.hpp"
#include "core/text/value_text.hpp"
#include "lazy/executor/value.hpp"

namespace vormid::exectest {

using testing::arr;
using testing::Columns;
using testing::E;
using testing::expect_gf_error;
using qtest::eq;
using qtest::float_lit;
using qtest::gt;
using qtest::int_lit;
using qtest::lt;
using qtest::str_lit;

inline Expr null_lit() { return lit(ScalarValue::null()); }
inline Expr bool_lit(bool b) { return lit(ScalarValue::boolean(b)); }
inline Expr bin(Expr l, BinaryOp op, Expr r) { return binary(std::move(l), op, std::move(r)); }

// The `_id` texts of a node table in row order.
inline std::vector<std::string> ids(const NodeFrame& f) {
  std::vector<std::string> out;
  auto col = f.id_column();
  for (std::int64_t r = 0; r < col->length(); ++r) out.emplace_back(col->GetView(r));
  return out;
}

// "src->dst" of every edge row in row order.
inline std::vector<std::string> edge_list(const EdgeFrame& f) {
  std::vector<std::string> out;
  auto ids = f.local_node_ids();
  for (std::size_t r = 0; r < f.num_rows(); ++r) {
    out.push_back(std::string(ids[f.src_local()[r]]) + "->" + std::string(ids[f.dst_local()[r]]));
  }
  return out;
}

// Every cell of a column as text ("null" for nulls), for compact comparisons.
inline std::vector<std::string> cells(const arrow::Array& a) {
  std::vector<std::string> out;
  for (std::int64_t r = 0; r < a.length(); ++r) {
    if (a.IsNull(r)) {
      out.push_back("null");
      continue;
    }
    out.push_back(text::value_to_text(a, r));
  }
  return out;
}

inline std::vector<std::string> column_cells(const arrow::RecordBatch& b, const std::string& name) {
  auto c = b.GetColumnByName(name);
  EXPECT_TRUE(c != nullptr) << "no column " << name;
  return c ? cells(*c) : std::vector<std::string>{};
}

inline std::vector<std::string> names(const arrow::RecordBatch& b) {
  std::vector<std::string> out;
  for (const auto& f : b.schema()->fields()) out.push_back(f->name());
  return out;
}

inline GraphFrame graph_of(NodeFrame nodes, EdgeFrame edges) {
  return GraphFrame::create(std::move(nodes), std::move(edges));
}

}  // namespace vormid::exectest
