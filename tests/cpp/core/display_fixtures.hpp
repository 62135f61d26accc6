// Graphs for the display tests: small hand-made ones and seeded random ones with
// labels, nulls, NaN and multi-byte text.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <arrow/api.h>

#include "core/display/model.hpp"
#include "frame_fixtures.hpp"

namespace vormid::testing {

// Builds an Arrow list-of-Utf8 array with one list per inner vector; an empty inner vector gives
// an empty list, not a null. Each Append() on the list builder opens a new slot, and the strings
// appended to the child builder belong to that slot until the next Append(). Builder failures are
// reported through EXPECT_TRUE so the test goes on; only Finish() aborts.
inline std::shared_ptr<arrow::Array> label_lists(const std::vector<std::vector<std::string>>& v) {
  arrow::ListBuilder lists(arrow::default_memory_pool(), std::make_shared<arrow::StringBuilder>());
  // The cast holds because the child builder was made as a StringBuilder on the line above.
  auto& values = static_cast<arrow::StringBuilder&>(*lists.value_builder());
  for (const auto& labels : v) {
    EXPECT_TRUE(lists.Append().ok());
    for (const auto& l : labels) EXPECT_TRUE(values.Append(l).ok());
  }
  return lists.Finish().ValueOrDie();
}

// Nodes with the given ids and label lists, plus extra columns.
inline NodeFrame labeled_nodes(const std::vector<std::string>& ids,
                               const std::vector<std::vector<std::string>>& labels,
                               Columns extra = {}) {
  // The _id and _label columns always come first; extra columns follow in the order given.
  Columns cols = {{"_id", arr(arrow::utf8(), json_strings(ids))}, {"_label", label_lists(labels)}};
  for (auto& c : extra) cols.push_back(std::move(c));
  return NodeFrame::from_record_batch(batch_of(cols));
}

// A seeded random graph: `nodes` nodes (ids with multi-byte text), `edges` edges among
// the first two thirds of them (so the rest are isolated), random labels and types,
// and attribute columns with nulls: edge weight (Float64 with NaN and -0.0), edge note
// (Utf8 with line feeds), node age (Int64), node name (Utf8), node weight (Float64).
inline GraphFrame random_graph(std::uint32_t nodes, std::uint32_t edges, std::uint32_t seed) {
  // Each value comes from one shared mt19937 in a fixed order of draws, so a seed always gives the
  // same graph, and adding or moving a draw changes every value after it.
  std::mt19937 rng(seed);
  // n must be at least 1, since the upper bound is n - 1.
  auto pick = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
  static const std::vector<std::string> kLabels = {"Person", "Admin", "City", "Café", "会社"};
  static const std::vector<std::string> kTypes = {"KNOWS", "LIKES", "LIVES_IN", "ÉTAIT"};
  static const std::vector<std::string> kNames = {"Ann", "Bob", "Zoë", "李", "e\u0301", "👩‍💻"};

  arrow::StringBuilder ids, names;
  arrow::Int64Builder ages;
  arrow::DoubleBuilder node_weight;
  std::vector<std::vector<std::string>> labels;
  for (std::uint32_t i = 0; i < nodes; ++i) {
    // Every seventh id (0, 7, 14, ...) starts with the two-byte "ñ": i = 7 gives "ñ7", i = 8 gives
    // "n8". The numeric suffix keeps ids distinct.
    EXPECT_TRUE(ids.Append((i % 7 == 0 ? "ñ" : "n") + std::to_string(i)).ok());
    std::vector<std::string> ls;
    // Zero to three labels, drawn with replacement, so a node may repeat a label.
    for (std::uint32_t k = pick(4); k > 0; --k) ls.push_back(kLabels[pick(kLabels.size())]);
    labels.push_back(ls);
    // One in five ages is null; the others range from -5 to 84.
    EXPECT_TRUE((pick(5) == 0 ? ages.AppendNull() : ages.Append(static_cast<int>(pick(90)) - 5)).ok());
    EXPECT_TRUE((pick(4) == 0 ? names.AppendNull() : names.Append(kNames[pick(kNames.size())])).ok());
    // One in three is null; the others are multiples of 0.5 from 0 to 4.5.
    EXPECT_TRUE((pick(3) == 0 ? node_weight.AppendNull() : node_weight.Append(pick(10) * 0.5)).ok());
  }
  Columns ncols = {{"_id", ids.Finish().ValueOrDie()},
                   {"_label", label_lists(labels)},
                   {"age", ages.Finish().ValueOrDie()},
                   {"name", names.Finish().ValueOrDie()},
                   {"weight", node_weight.Finish().ValueOrDie()}};
  const NodeFrame n = NodeFrame::from_record_batch(batch_of(ncols));

  arrow::StringBuilder src, dst, type, note;
  arrow::Int8Builder dir;
  arrow::DoubleBuilder weight;
  // Endpoints are drawn only below `linked`, so nodes from there on are isolated. For 3000 nodes
  // that is 2000; the floor of 1 keeps pick() from being called with 0.
  const std::uint32_t linked = std::max<std::uint32_t>(1, nodes * 2 / 3);
  for (std::uint32_t e = 0; e < edges; ++e) {
    const std::uint32_t a = pick(linked);
    // One edge in five is a self-loop.
    const std::uint32_t b = pick(5) == 0 ? a : pick(linked);
    EXPECT_TRUE(src.Append(std::string(n.id_at(a))).ok());
    EXPECT_TRUE(dst.Append(std::string(n.id_at(b))).ok());
    EXPECT_TRUE(type.Append(kTypes[pick(kTypes.size())]).ok());
    EXPECT_TRUE(dir.Append(static_cast<std::int8_t>(pick(4))).ok());
    // w = 0 gives null, 1 NaN, 2 negative zero, and 3 to 11 give 0.75 to 2.75.
    const std::uint32_t w = pick(12);
    EXPECT_TRUE((w == 0    ? weight.AppendNull()
                 : w == 1  ? weight.Append(std::nan(""))
                 : w == 2  ? weight.Append(-0.0)
                           : weight.Append(w * 0.25))
                    .ok());
    // t = 0 gives null, 1 a text with a line feed, and 2 to 5 give "note 2" to "note 5".
    const std::uint32_t t = pick(6);
    EXPECT_TRUE((t == 0 ? note.AppendNull() : note.Append(t == 1 ? "two\nlines" : "note " + std::to_string(t)))
                    .ok());
  }
  Columns ecols = {{"_src", src.Finish().ValueOrDie()},
                   {"_dst", dst.Finish().ValueOrDie()},
                   {"_type", type.Finish().ValueOrDie()},
                   {"_direction", dir.Finish().ValueOrDie()},
                   {"weight", weight.Finish().ValueOrDie()},
                   {"note", note.Finish().ValueOrDie()}};
  return GraphFrame::create(n, EdgeFrame::from_record_batch(batch_of(ecols)));
}

// Fields of DisplayOptions not set here keep their defaults.
inline display::DisplayOptions options(display::SliceMode mode, std::uint64_t n,
                                       std::optional<std::string> sort_by = std::nullopt,
                                       std::optional<std::size_t> width = std::nullopt) {
  display::DisplayOptions o;
  o.mode = mode;
  o.n = n;
  o.sort_by = std::move(sort_by);
  o.width = width;
  return o;
}

}  // namespace vormid::testing
