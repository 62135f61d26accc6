// Schema validation against one pass over the same columns.
//
//   bench_schema_validate [rows]        (default 10,000,000 node rows and edge rows)
//
// Builds a graph whose nodes carry two labels with declared fields (one unique, one
// inherited) and whose edges carry a declared weight, then times validate_graph and a
// plain pass that reads every validated column once. Prints both and their ratio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <arrow/api.h>

#include "core/frame/edge_frame.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/schema/schema.hpp"
#include "core/util/arrow_status.hpp"

using namespace vormid;

namespace {

// Elapsed wall time in seconds on the steady clock, measured from t0.
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Ends a builder and yields its array; each builder here is finished once, when its record batch
// is made.
std::shared_ptr<arrow::Array> finish(arrow::ArrayBuilder& b) {
  return unwrap_arrow(b.Finish());
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument gives 0, so both build loops are skipped and `% n` never runs with n
  // equal to zero.
  const std::int64_t n = argc > 1 ? std::atoll(argv[1]) : 10'000'000;
  const std::int64_t m = n;

  arrow::StringBuilder ids, src, dst, type;
  arrow::ListBuilder labels(arrow::default_memory_pool(), std::make_shared<arrow::StringBuilder>());
  auto* label_values = static_cast<arrow::StringBuilder*>(labels.value_builder());
  arrow::Int64Builder age, code;
  arrow::Int8Builder dir;
  arrow::DoubleBuilder weight;
  // Node i gets id "n<i>" and one label: Admin for even i, Person for odd. age cycles through
  // 0..89, and code equals i, so code is unique.
  for (std::int64_t i = 0; i < n; ++i) {
    std::string id = "n" + std::to_string(i);
    check_arrow(ids.Append(id));
    check_arrow(labels.Append());
    check_arrow(label_values->Append(i % 2 ? "Person" : "Admin"));
    check_arrow(age.Append(i % 90));
    check_arrow(code.Append(i));
  }
  // Endpoints come from j times a constant, modulo n, so each one names an existing node. For
  // example, with n = 10 and j = 3: 23757 % 10 gives src "n7", and 314188 % 10 gives dst "n8".
  for (std::int64_t j = 0; j < m; ++j) {
    check_arrow(src.Append("n" + std::to_string((j * 7919) % n)));
    check_arrow(dst.Append("n" + std::to_string((j * 104729 + 1) % n)));
    check_arrow(type.Append("KNOWS"));
    check_arrow(dir.Append(0));
    check_arrow(weight.Append(0.5));
  }
  // The reserved columns are non-nullable. age and code take Arrow's default, nullable, although
  // none of their cells is null.
  auto node_schema = arrow::schema({
      arrow::field("_id", arrow::utf8(), false),
      arrow::field("_label", arrow::list(arrow::utf8()), false),
      arrow::field("age", arrow::int64()), arrow::field("code", arrow::int64())});
  auto edge_schema = arrow::schema({
      arrow::field("_src", arrow::utf8(), false), arrow::field("_dst", arrow::utf8(), false),
      arrow::field("_type", arrow::utf8(), false), arrow::field("_direction", arrow::int8(), false),
      arrow::field("weight", arrow::float64())});
  // The arrays must follow the schema's field order.
  auto nodes = NodeFrame::from_record_batch(arrow::RecordBatch::Make(
      node_schema, n, {finish(ids), finish(labels), finish(age), finish(code)}));
  auto edges = EdgeFrame::from_record_batch(arrow::RecordBatch::Make(
      edge_schema, m, {finish(src), finish(dst), finish(type), finish(dir), finish(weight)}));
  GraphFrame graph = GraphFrame::create(nodes, edges);

  Schema schema;
  schema.node_schemas.insert_or_assign(
      "Person", NodeSchema{"Person", {FieldDef("age", GFType::integer())}, std::nullopt});
  // Admin names Person as its parent, so Admin rows are checked for the inherited age as well as
  // their own unique code.
  schema.node_schemas.insert_or_assign(
      "Admin", NodeSchema{"Admin",
                          {FieldDef("code", GFType::integer(), std::nullopt, /*unique=*/true)},
                          std::string("Person")});
  schema.edge_schemas.insert_or_assign(
      "KNOWS", EdgeSchema{"KNOWS", {FieldDef("weight", GFType::floating())}});

  // Only validate_graph is inside this timing, not the graph build above.
  auto t0 = std::chrono::steady_clock::now();
  const auto violations = schema.validate_graph(graph);
  const double validate_s = seconds_since(t0);

  // The floor: read every validated cell once (null tests and values).
  t0 = std::chrono::steady_clock::now();
  // sink gives every read a visible use and is printed below. A null cell adds 1.
  std::int64_t sink = 0;
  for (const auto* col : {nodes.column("age").get(), nodes.column("code").get()}) {
    // The casts rely on age and code having been built as Int64 and weight as Double.
    const auto& a = static_cast<const arrow::Int64Array&>(*col);
    for (std::int64_t i = 0; i < a.length(); ++i) sink += a.IsNull(i) ? 1 : a.Value(i);
  }
  const auto& w = static_cast<const arrow::DoubleArray&>(*edges.column("weight"));
  // Each weight adds the bool `0.5 > 0`, that is 1.
  for (std::int64_t i = 0; i < w.length(); ++i) sink += w.IsNull(i) ? 1 : w.Value(i) > 0;
  const double pass_s = seconds_since(t0);

  std::printf("rows: %lld nodes, %lld edges\n", (long long)n, (long long)m);
  // The ratio divides by pass_s, so a pass too short for the clock gives an infinite ratio.
  std::printf("validate_graph: %.3f s\none pass over the columns: %.3f s (sink %lld)\nratio: %.1f\nviolations: %zu\n",
              validate_s, pass_s, (long long)sink, validate_s / pass_s, violations.size());
  return 0;
}
