// Graph builders for the algorithm tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "frame_fixtures.hpp"

#include "core/algo/csr_view.hpp"
#include "core/algo/graph_access.hpp"
#include "core/frame/graph_frame.hpp"

namespace vormid::testing {

// "n12": a prefix and a number (built without operator+, which g++ 12 warns about).
inline std::string node_name(const char* prefix, std::size_t i) {
  std::string s(prefix);
  s += std::to_string(i);
  return s;
}

inline GraphFrame graph_of(const std::vector<std::string>& ids, const std::vector<E>& edges,
                           Columns edge_extra = {}) {
  return GraphFrame::create(nodes_of(ids), edges_of(edges, std::move(edge_extra)));
}

// A random multigraph on n nodes named n0.. with m edge rows (self-loops and parallel
// edges included), types "A" / "B" at random, and a Float64 column "w" of weights in
// [0.5, 2] (multiples of 1/4, so sums tie exactly now and then), times `weight_scale`
// (a power of two keeps the ties).
inline GraphFrame random_graph(std::uint32_t n, std::uint32_t m, std::uint32_t seed,
                               bool with_isolated = true, double weight_scale = 1.0) {
  std::mt19937 rng(seed);
  std::vector<std::string> ids;
  for (std::uint32_t i = 0; i < n; ++i) ids.push_back(node_name("n", i));
  const std::uint32_t span = with_isolated ? n - n / 10 : n;  // the last tenth stay isolated
  std::vector<E> edges;
  std::string w = "[";
  for (std::uint32_t k = 0; k < m; ++k) {
    E e;
    e.src = ids[rng() % span];
    e.dst = ids[rng() % span];
    e.type = rng() % 3 == 0 ? "B" : "A";
    edges.push_back(e);
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", (0.5 + 0.25 * (rng() % 7)) * weight_scale);
    w += (k ? ", " : "") + std::string(text);
  }
  w += "]";
  return graph_of(ids, edges, {{"w", arr(arrow::float64(), w)}});
}

// Values of a Float64 / UInt32 metric column of an algorithm's result table.
inline std::vector<double> f64_column(const NodeFrame& f, const std::string& name) {
  auto a = std::static_pointer_cast<arrow::DoubleArray>(f.column(name));
  return {a->raw_values(), a->raw_values() + a->length()};
}
inline std::vector<std::uint32_t> u32_column(const NodeFrame& f, const std::string& name) {
  auto a = std::static_pointer_cast<arrow::UInt32Array>(f.column(name));
  return {a->raw_values(), a->raw_values() + a->length()};
}

// Checks the shape every per-node result table has: `_id` (non-nullable Utf8, the
// node table's own array), `_label` (field and array as in the node table), then the
// metric column, non-nullable, of `type`, without nulls; no schema metadata.
inline void expect_metric_table(const GraphFrame& g, const NodeFrame& out,
                                const std::string& name, const arrow::DataType& type) {
  const auto& schema = *out.batch()->schema();
  ASSERT_EQ(schema.num_fields(), 3);
  EXPECT_EQ(schema.field(0)->name(), "_id");
  EXPECT_TRUE(schema.field(0)->type()->Equals(arrow::utf8()));
  EXPECT_FALSE(schema.field(0)->nullable());
  const auto& in_schema = *g.nodes().batch()->schema();
  EXPECT_TRUE(schema.field(1)->Equals(*in_schema.GetFieldByName("_label"), true));
  EXPECT_EQ(schema.field(2)->name(), name);
  EXPECT_TRUE(schema.field(2)->type()->Equals(type));
  EXPECT_FALSE(schema.field(2)->nullable());
  EXPECT_EQ(schema.metadata(), nullptr);
  EXPECT_EQ(out.batch()->column(2)->null_count(), 0);
  EXPECT_EQ(out.batch()->column(0).get(), g.nodes().column("_id").get());
  EXPECT_EQ(out.batch()->column(1).get(), g.nodes().column("_label").get());
  EXPECT_EQ(out.num_rows(), g.node_count());
}

}  // namespace vormid::testing
