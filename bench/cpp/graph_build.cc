// Stage timings of the graph build: the node table's id index, the edge table's
// endpoint numbering and outgoing index, the graph's endpoint check, the incoming
// index, and the structure statistics of describe.
//
//   bench_graph_build NODES.arrow EDGES.arrow [repeats] [--single]
//
// The two files are Arrow IPC files holding a node table and an edge table (write
// them with `python bench/cases_build.py --export SIZE FOLDER`). EDGES may be "-" to
// time the node table alone. Prints the best time of each stage over the repeats;
// --single runs every stage on one worker.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <arrow/api.h>
#include <arrow/io/file.h>
#include <arrow/ipc/reader.h>

#include "core/algo/connected_components.hpp"
#include "core/algo/graph_access.hpp"
#include "core/display/structure_stats.hpp"
#include "core/frame/csr_index.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/endpoint_numbering.hpp"
#include "core/frame/graph_frame.hpp"
#include "core/frame/node_frame.hpp"
#include "core/util/arrow_status.hpp"
#include "core/util/pool.hpp"

using namespace vormid;

namespace {

std::shared_ptr<arrow::RecordBatch> read_batch(const std::string& path) {
  auto file = unwrap_arrow(arrow::io::ReadableFile::Open(path));
  auto reader = unwrap_arrow(arrow::ipc::RecordBatchFileReader::Open(file));
  std::vector<std::shared_ptr<arrow::RecordBatch>> batches;
  for (int i = 0; i < reader->num_record_batches(); ++i) {
    batches.push_back(unwrap_arrow(reader->ReadRecordBatch(i)));
  }
  auto table = unwrap_arrow(arrow::Table::FromRecordBatches(batches));
  table = unwrap_arrow(table->CombineChunks());
  return unwrap_arrow(table->CombineChunksToBatch());
}

struct Stage {
  std::string name;
  double best = 1e30;
};

class Timer {
 public:
  explicit Timer(std::vector<Stage>& stages) : stages_(stages) {}
  template <class F>
  auto time(const char* name, F&& fn) {
    const auto t0 = std::chrono::steady_clock::now();
    auto out = fn();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Stage* st = nullptr;
    for (auto& x : stages_) {
      if (x.name == name) st = &x;
    }
    if (!st) st = &stages_.emplace_back(Stage{name});
    st->best = std::min(st->best, s);
    return out;
  }

 private:
  std::vector<Stage>& stages_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s NODES.arrow EDGES.arrow|- [repeats] [--single]\n", argv[0]);
    return 2;
  }
  int repeats = 3;
  bool single = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--single") == 0) {
      single = true;
    } else {
      repeats = std::atoi(argv[i]);
    }
  }
  std::unique_ptr<pool::SingleWorkerScope> one;
  if (single) one = std::make_unique<pool::SingleWorkerScope>();

  const auto node_batch = read_batch(argv[1]);
  const bool with_edges = std::strcmp(argv[2], "-") != 0;
  const auto edge_batch = with_edges ? read_batch(argv[2]) : nullptr;
  std::printf("%lld node rows, %lld edge rows, %zu workers\n",
              static_cast<long long>(node_batch->num_rows()),
              with_edges ? static_cast<long long>(edge_batch->num_rows()) : 0LL,
              pool::concurrency());

  std::vector<Stage> stages;
  Timer t(stages);
  for (int r = 0; r < repeats; ++r) {
    NodeFrame nodes = t.time("NodeFrame::from_record_batch", [&] {
      return NodeFrame::from_record_batch(node_batch);
    });
    if (!with_edges) continue;
    const auto src = std::static_pointer_cast<arrow::StringArray>(
        edge_batch->GetColumnByName("_src"));
    const auto dst = std::static_pointer_cast<arrow::StringArray>(
        edge_batch->GetColumnByName("_dst"));
    const auto num = t.time("  number_endpoints", [&] { return number_endpoints(src, dst); });
    t.time("  CsrIndex::build", [&] {
      return CsrIndex::build(num->src_local, num->dst_local, num->local_ids.size());
    });
    EdgeFrame edges = t.time("EdgeFrame::from_record_batch", [&] {
      return EdgeFrame::from_record_batch(edge_batch);
    });
    GraphFrame graph = t.time("GraphFrame::create", [&] { return GraphFrame::create(nodes, edges); });
    t.time("EdgeFrame::in_csr", [&] { return graph.edges().in_csr().edge_count(); });
    GraphFrame fresh = GraphFrame::new_unchecked(nodes, edges);  // incoming index unbuilt
    t.time("display::structure_stats", [&] { return display::structure_stats(fresh); });
    t.time("  algo::weak_components", [&] {
      const auto local = algo::local_of_rows(fresh);
      return algo::weak_components(local, fresh.local_node_rows(), algo::out_view(fresh.edges()))
          .count;
    });
  }
  for (const Stage& s : stages) std::printf("%-32s %8.3f s\n", s.name.c_str(), s.best);
  return 0;
}
