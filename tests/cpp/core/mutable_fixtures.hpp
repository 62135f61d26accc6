// Builders and a state peer for the editable-graph tests.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <arrow/api.h>
#include <gtest/gtest.h>

#include "core/frame/mutable_graph_frame.hpp"
#include "core/frame/mutable_graph_state.hpp"
#include "frame_fixtures.hpp"

namespace vormid {

// Reaches the editable graph's internal state (declared a friend by the class).
struct MutableGraphFrameTestPeer {
  static mutable_detail::State& state(MutableGraphFrame& g) { return *g.state_; }

  static std::size_t pending_rows(MutableGraphFrame& g) {
    return state(g).delta.pending.with_lock([](mutable_detail::PendingList& p) { return p.size(); });
  }

  // A broken invariant inside each lock, as an operation failing half-way would leave it.
  static void break_pending(MutableGraphFrame& g) {
    EXPECT_THROW(state(g).delta.pending.with_lock([](auto&) -> int {
      throw std::runtime_error("stopped while holding the pending lock");
    }),
                 std::runtime_error);
  }
  static void break_chunks(MutableGraphFrame& g) {
    EXPECT_THROW(state(g).delta.chunks.with_lock([](auto&) -> int {
      throw std::runtime_error("stopped while holding the chunk lock");
    }),
                 std::runtime_error);
  }
};

namespace testing {

// Nodes with an Int64 attribute `v`.
inline NodeFrame nodes_v(const std::vector<std::string>& ids, const std::vector<std::int64_t>& v) {
  std::string json = "[";
  for (std::size_t i = 0; i < v.size(); ++i) json += (i ? ", " : "") + std::to_string(v[i]);
  json += "]";
  return nodes_of(ids, {{"v", arr(arrow::int64(), json)}});
}

inline NodeFrame nodes_v(const std::vector<std::string>& ids) {
  return nodes_v(ids, std::vector<std::int64_t>(ids.size(), 0));
}

// Edges with an Int64 attribute `w`.
inline EdgeFrame edges_w(const std::vector<E>& edges, const std::vector<std::int64_t>& w) {
  std::string json = "[";
  for (std::size_t i = 0; i < w.size(); ++i) json += (i ? ", " : "") + std::to_string(w[i]);
  json += "]";
  return edges_of(edges, {{"w", arr(arrow::int64(), json)}});
}

// One added edge with exactly `schema` (the editable graph's edge schema), whose
// columns are _src, _dst, _type, _direction and w in some order.
inline EdgeFrame edge_row(const std::shared_ptr<arrow::Schema>& schema, const std::string& src,
                          const std::string& dst, std::int64_t w, const std::string& type = "T",
                          int direction = 0) {
  // Builders, not JSON: the property tests add many rows.
  auto text = [](const std::string& v) {
    arrow::StringBuilder b;
    EXPECT_TRUE(b.Append(v).ok());
    return b.Finish().ValueOrDie();
  };
  arrow::ArrayVector cols;
  for (const auto& f : schema->fields()) {
    const std::string& n = f->name();
    if (n == "_src") {
      cols.push_back(text(src));
    } else if (n == "_dst") {
      cols.push_back(text(dst));
    } else if (n == "_type") {
      cols.push_back(text(type));
    } else if (n == "_direction") {
      arrow::Int8Builder b;
      EXPECT_TRUE(b.Append(static_cast<std::int8_t>(direction)).ok());
      cols.push_back(b.Finish().ValueOrDie());
    } else if (f->type()->id() == arrow::Type::INT64) {
      arrow::Int64Builder b;
      EXPECT_TRUE(b.Append(w).ok());
      cols.push_back(b.Finish().ValueOrDie());
    } else {
      cols.push_back(arr(f->type(), "[" + std::to_string(w) + "]"));
    }
  }
  return EdgeFrame::from_record_batch(arrow::RecordBatch::Make(schema, 1, cols));
}

inline EdgeFrame edge_row(MutableGraphFrame& g, const std::string& src, const std::string& dst,
                          std::int64_t w = 0) {
  return edge_row(g.edge_schema(), src, dst, w);
}

inline std::vector<std::int64_t> int_column(const arrow::RecordBatch& batch,
                                            const std::string& name) {
  std::vector<std::int64_t> out;
  const auto col = batch.GetColumnByName(name);
  if (!col) {
    ADD_FAILURE() << "no column " << name;
    return out;
  }
  const auto& a = static_cast<const arrow::Int64Array&>(*col);
  for (std::int64_t i = 0; i < a.length(); ++i) out.push_back(a.IsNull(i) ? -1 : a.Value(i));
  return out;
}

// (src, dst, w) of every edge row, in row order.
using EdgeText = std::tuple<std::string, std::string, std::int64_t>;
inline std::vector<EdgeText> edge_rows(const EdgeFrame& f) {
  std::vector<EdgeText> out;
  const auto pairs = pairs_of(f);
  const auto w = int_column(*f.batch(), "w");
  for (std::size_t r = 0; r < pairs.size(); ++r) out.emplace_back(pairs[r].first, pairs[r].second, w[r]);
  return out;
}

// (source id, target id, edge id) of every entry of the editable graph's adjacency,
// in adjacency order.
using AdjEntry = std::tuple<std::string, std::string, std::uint32_t>;
inline std::vector<AdjEntry> adjacency(const MutableGraphFrame& g) {
  std::vector<AdjEntry> out;
  const auto csr = g.out_adjacency();
  for (std::uint32_t u = 0; u < csr->node_count(); ++u) {
    const auto nb = csr->node_neighbors(u);
    const auto ids = csr->node_edge_ids(u);
    for (std::size_t k = 0; k < nb.size(); ++k) {
      out.emplace_back(std::string(g.local_node_id(u)), std::string(g.local_node_id(nb[k])), ids[k]);
    }
  }
  return out;
}

// Expect the two graphs to hold the same node rows and edge rows, in the same order.
inline void expect_same_graph(const GraphFrame& a, const GraphFrame& b) {
  EXPECT_TRUE(a.nodes().batch()->Equals(*b.nodes().batch(), /*check_metadata=*/true));
  EXPECT_TRUE(a.edges().batch()->Equals(*b.edges().batch(), /*check_metadata=*/true));
}

}  // namespace testing
}  // namespace vormid
