// Small builders for node and edge tables in the frame tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <arrow/api.h>
#include <arrow/json/from_string.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"

namespace vormid::testing {

using Columns = std::vector<std::pair<std::string, std::shared_ptr<arrow::Array>>>;

// Parses a JSON literal into an array of `type`. A parse failure is recorded, then ValueOrDie
// aborts, so a bad literal never returns null.
inline std::shared_ptr<arrow::Array> arr(const std::shared_ptr<arrow::DataType>& type,
                                         const std::string& json) {
  auto r = arrow::json::ArrayFromJSONString(type, json);
  EXPECT_TRUE(r.ok()) << r.status().ToString();
  return r.ValueOrDie();
}

// This is the `_label` type, a list of Utf8 with Arrow's default element field.
inline std::shared_ptr<arrow::DataType> labels_type() { return arrow::list(arrow::utf8()); }

// A batch with one nullable field per column, typed as its array.
inline std::shared_ptr<arrow::RecordBatch> batch_of(const Columns& cols) {
  arrow::FieldVector fields;
  arrow::ArrayVector arrays;
  // The row count comes from the first column alone. No columns give a zero-row batch with an
  // empty schema.
  std::int64_t rows = cols.empty() ? 0 : cols.front().second->length();
  for (const auto& [name, a] : cols) {
    fields.push_back(arrow::field(name, a->type()));
    arrays.push_back(a);
  }
  return arrow::RecordBatch::Make(arrow::schema(fields), rows, arrays);
}

// Each value is wrapped in quotes as it stands, with no escaping, so values must not contain
// quotes or backslashes. For example, {"a", "b"} gives ["a", "b"].
inline std::string json_strings(const std::vector<std::string>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    out += "\"" + v[i] + "\"";
  }
  return out + "]";
}

// Nodes with the given ids, no labels, plus extra columns.
inline std::shared_ptr<arrow::RecordBatch> node_batch(const std::vector<std::string>& ids,
                                                      Columns extra = {}) {
  // One empty list per id keeps `_label` as long as `_id`. For example, three ids give "[[], [],
  // []]".
  std::string empty_lists = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) empty_lists += i ? ", []" : "[]";
  empty_lists += "]";
  Columns cols = {{"_id", arr(arrow::utf8(), json_strings(ids))},
                  {"_label", arr(labels_type(), empty_lists)}};
  // Extra columns follow `_id` and `_label` in the given order.
  for (auto& c : extra) cols.push_back(std::move(c));
  return batch_of(cols);
}

// The frame goes through the validating constructor, so bad ids or extra columns raise there.
inline NodeFrame nodes_of(const std::vector<std::string>& ids, Columns extra = {}) {
  return NodeFrame::from_record_batch(node_batch(ids, std::move(extra)));
}

// The defaults let a test write just {"a", "b"} for an edge of type T with direction 0.
struct E {
  std::string src;
  std::string dst;
  std::string type = "T";
  int direction = 0;
};

inline std::shared_ptr<arrow::RecordBatch> edge_batch(const std::vector<E>& edges,
                                                      Columns extra = {}) {
  std::vector<std::string> s, d, t;
  std::string dirs = "[";
  for (std::size_t i = 0; i < edges.size(); ++i) {
    s.push_back(edges[i].src);
    d.push_back(edges[i].dst);
    t.push_back(edges[i].type);
    // Directions are written as bare integers, so 0 and 1 give "[0, 1]", parsed as Int8.
    dirs += (i ? ", " : "") + std::to_string(edges[i].direction);
  }
  dirs += "]";
  Columns cols = {{"_src", arr(arrow::utf8(), json_strings(s))},
                  {"_dst", arr(arrow::utf8(), json_strings(d))},
                  {"_type", arr(arrow::utf8(), json_strings(t))},
                  {"_direction", arr(arrow::int8(), dirs)}};
  for (auto& c : extra) cols.push_back(std::move(c));
  return batch_of(cols);
}

inline EdgeFrame edges_of(const std::vector<E>& edges, Columns extra = {}) {
  return EdgeFrame::from_record_batch(edge_batch(edges, std::move(extra)));
}

// Strings own their text, so results compare with plain string vectors.
inline std::vector<std::string> strs(const std::vector<std::string_view>& v) {
  return {v.begin(), v.end()};
}

// Copies any range of indices into an owned vector for comparison.
template <class Span>
std::vector<std::uint32_t> vec(const Span& s) {
  return {s.begin(), s.end()};
}

// The `_id` texts of a node table, in row order.
inline std::vector<std::string> ids_of(const NodeFrame& f) {
  std::vector<std::string> out;
  for (std::uint32_t r = 0; r < f.num_rows(); ++r) out.emplace_back(f.id_at(r));
  return out;
}

// (src, dst) texts of every edge row, in row order.
inline std::vector<std::pair<std::string, std::string>> pairs_of(const EdgeFrame& f) {
  std::vector<std::pair<std::string, std::string>> out;
  // The src and dst arrays hold local node numbers. Indexing local_node_ids with them turns each
  // edge back into its id texts.
  auto ids = f.local_node_ids();
  for (std::size_t r = 0; r < f.num_rows(); ++r) {
    out.emplace_back(ids[f.src_local()[r]], ids[f.dst_local()[r]]);
  }
  return out;
}

// Runs `fn`, expecting a GFError of `kind` whose text is `text`.
template <class Fn>
void expect_gf_error(Fn&& fn, ErrorKind kind, const std::string& text) {
  try {
    fn();
    // This is reached only when fn returns normally. Exceptions other than GFError are not caught
    // here.
    ADD_FAILURE() << "expected GFError: " << text;
  } catch (const GFError& e) {
    EXPECT_EQ(e.kind(), kind) << e.text();
    EXPECT_EQ(e.text(), text);
  }
}

// A batch that a validating constructor must refuse, with the error it must give.
struct BatchErrorCase {
  const char* name;
  Columns cols;
  ErrorKind kind;
  std::string text;
};

template <class Construct>
void expect_batch_errors(const std::vector<BatchErrorCase>& cases, Construct construct) {
  for (const BatchErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The trace tags any failure with the case name, and the batch is built inside fn so that the
    // thrown error is the one matched.
    expect_gf_error([&] { construct(batch_of(c.cols)); }, c.kind, c.text);
  }
}

template <class Fn>
void expect_internal_error(Fn&& fn, const std::string& text) {
  try {
    fn();
    ADD_FAILURE() << "expected InternalError: " << text;
  } catch (const InternalError& e) {
    // The whole what() text must match, not a prefix.
    EXPECT_EQ(std::string(e.what()), text);
  }
}

}  // namespace vormid::testing
