// Breadth-first expansion across the shards of a partitioned graph, through each
// table's adjacency.
//
// One hop: every shard takes the frontier ids it owns and walks its own
// edges from them (Out: from `_src` to `_dst`; In: back from `_dst`; Both and None:
// either way), marking every walked row and adding every reached end to the visited
// set; then the boundary rows are walked from the whole frontier, but only towards
// ends that the visited set, as the shards left it, does not hold yet (every such row
// counts, also two reaching the same new end). The ends added in the hop form the next
// frontier; the walk stops when there are none.
//
// The rows a frontier id walks in a table are exactly its entries in that table's
// outgoing index (Out), incoming index (In) or both, so the hop reads those entries
// instead of scanning every row of every table: its cost follows the frontier's
// degree, not the edge count. Within the shards the order of the walk cannot matter:
// the shards only read the frontier, and the visited set they leave is the same union
// whatever the order; the boundary pass reads that set and writes only after it has
// collected. Results are cut out of the tables by sorted row lists, so no hash order
// reaches them. An interruption is looked for before every hop and every 1024
// frontier ids (core/util/interrupt.hpp). The row-scanning form is algo::reference::distributed_expand_by_scan
// (reference.hpp).
#include "core/algo/partition.hpp"

#include <algorithm>
#include <variant>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/frame/batch.hpp"
#include "core/query/expr.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/run_each.hpp"

namespace vormid {
namespace {

using IdSet = HashSet<std::string_view>;

IdSet new_id_set(std::size_t capacity = 0) { return new_with_own_keys<IdSet>(capacity); }

// The edge-type selection, tested on the rows a walk touches.
class TypeTest {
 public:
  explicit TypeTest(const EdgeTypeSpec& spec) : names_(new_id_set()) {
    if (const auto* one = std::get_if<EdgeTypeSpec::Single>(&spec.node)) {
      mode_ = Mode::One;
      one_ = one->name;
    } else if (const auto* many = std::get_if<EdgeTypeSpec::Multiple>(&spec.node)) {
      mode_ = Mode::Set;
      for (const std::string& name : many->names) names_.insert(name);
    }
  }

  bool passes(const EdgeFrame& edges, std::uint32_t row) const {
    switch (mode_) {
      case Mode::All:
        return true;
      case Mode::One:
        return edges.edge_type_at(row) == one_;
      case Mode::Set:
        return names_.contains(edges.edge_type_at(row));
    }
    return false;
  }

 private:
  enum class Mode { All, One, Set };
  Mode mode_ = Mode::All;
  std::string_view one_;
  IdSet names_;  // views into the selection, which outlives the walk
};

std::vector<std::uint32_t> sorted_unique(std::vector<std::uint32_t> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::shared_ptr<arrow::RecordBatch> rows_of(const std::shared_ptr<arrow::RecordBatch>& batch,
                                            std::vector<std::uint32_t> rows) {
  return frame::gather_batch(batch, sorted_unique(std::move(rows)));
}

}  // namespace

std::pair<NodeFrame, EdgeFrame> PartitionedGraph::distributed_expand(
    std::span<const std::string> seed_ids, const EdgeTypeSpec& edge_type, std::uint32_t hops,
    Direction direction) const {
  const TypeTest types(edge_type);
  const bool walk_out = direction != Direction::In;
  const bool walk_in = direction != Direction::Out;
  // Per-shard state is kept per shard graph (graph_of_): shards without nodes share
  // one empty graph, which nothing walks, so the state follows the graphs with nodes.
  const std::size_t k = n_shards();
  const std::size_t graphs = graphs_.size();
  auto owner = [&](std::string_view id) -> std::optional<std::size_t> {
    const auto s = shard_of(id);
    if (s && *s >= k) {
      internal_error(fmt::format("node shard {} is not below the shard count {}", *s, k));
    }
    if (!s) return std::nullopt;
    return graph_of_[*s];
  };

  // Texts in the sets are views into the seeds (alive for the call) or into the
  // tables' endpoint arrays (alive with this graph). A node first reached inside a
  // shard has its row there at hand; seeds and nodes reached over the boundary are
  // looked up at the end.
  IdSet visited = new_id_set(seed_ids.size());
  std::vector<std::string_view> frontier;
  std::vector<std::string_view> unplaced;
  for (const std::string& id : seed_ids) {
    if (visited.insert(id).second) frontier.push_back(id);
  }
  unplaced = frontier;
  std::vector<std::vector<std::uint32_t>> walked(graphs);
  std::vector<std::uint32_t> walked_boundary;
  std::vector<std::vector<std::uint32_t>> node_rows(graphs);

  // Calls f(local index of the reached end, row) for the rows of `edges` that `id`
  // walks in this direction.
  auto for_each_step = [&](const EdgeFrame& edges, std::string_view id, auto&& f) {
    const auto local = edges.node_row_idx(id);
    if (!local) return;
    auto side = [&](std::span<const std::uint32_t> others, std::span<const std::uint32_t> rows) {
      for (std::size_t p = 0; p < rows.size(); ++p) {
        if (types.passes(edges, rows[p])) f(others[p], rows[p]);
      }
    };
    if (walk_out) side(edges.out_neighbors(*local), edges.out_edge_ids(*local));
    if (walk_in) side(edges.in_neighbors(*local), edges.in_edge_ids(*local));
  };

  std::vector<std::pair<std::string_view, std::uint32_t>> crossing;
  InterruptEvery interrupt(1024);
  for (std::uint32_t hop = 0; hop < hops && !frontier.empty(); ++hop) {
    check_interrupt();
    std::vector<std::string_view> next;
    for (const std::string_view id : frontier) {
      interrupt.step();
      const auto s = owner(id);
      if (!s) continue;
      const GraphFrame& shard = *graphs_[*s];
      const auto ids = shard.local_node_ids();
      const auto rows = shard.local_node_rows();
      for_each_step(shard.edges(), id, [&](std::uint32_t end, std::uint32_t row) {
        walked[*s].push_back(row);
        if (!visited.insert(ids[end]).second) return;
        next.push_back(ids[end]);
        if (rows[end] != GraphFrame::kNoNodeRow) {
          node_rows[*s].push_back(rows[end]);
        } else {
          unplaced.push_back(ids[end]);
        }
      });
    }
    crossing.clear();
    const auto ids = boundary_.local_node_ids();
    for (const std::string_view id : frontier) {
      interrupt.step();
      for_each_step(boundary_, id, [&](std::uint32_t end, std::uint32_t row) {
        if (!visited.contains(ids[end])) crossing.emplace_back(ids[end], row);
      });
    }
    for (const auto& [end, row] : crossing) {
      walked_boundary.push_back(row);
      if (visited.insert(end).second) {
        next.push_back(end);
        unplaced.push_back(end);
      }
    }
    frontier = std::move(next);
  }

  // The remaining visited nodes, found through the shard map. When an id is held by
  // more than one row (a node table built without checks), every shard's rows are
  // tested instead, as a cut by ids would.
  std::size_t shard_rows = 0;
  for (const auto& g : graphs_) shard_rows += g->node_count();
  if (shard_rows == node_shard_->map.size()) {
    for (const std::string_view id : unplaced) {
      const auto s = owner(id);
      if (!s) continue;
      if (const auto row = graphs_[*s]->node_row(id)) node_rows[*s].push_back(*row);
    }
  } else {
    for (std::size_t s = 0; s < graphs; ++s) {
      const NodeFrame& nodes = graphs_[s]->nodes();
      node_rows[s].clear();
      for (std::uint32_t r = 0; r < nodes.num_rows(); ++r) {
        if (visited.contains(nodes.id_at(r))) node_rows[s].push_back(r);
      }
    }
  }

  // The parts worth joining (parts_to_join), cut out as one task each: node parts
  // first, then edge parts, the boundary's last.
  struct Cut {
    std::shared_ptr<arrow::RecordBatch> table;
    std::vector<std::uint32_t> rows;
  };
  std::vector<Cut> cuts;
  for (const std::size_t s :
       algo::parts_to_join(graphs, [&](std::size_t s) { return node_rows[s].empty(); })) {
    cuts.push_back({graphs_[s]->nodes().batch(), std::move(node_rows[s])});
  }
  const std::size_t node_cuts = cuts.size();
  for (const std::size_t i : algo::parts_to_join(graphs + 1, [&](std::size_t i) {
         return i < graphs ? walked[i].empty() : walked_boundary.empty();
       })) {
    if (i < graphs) {
      cuts.push_back({graphs_[i]->edges().batch(), std::move(walked[i])});
    } else {
      cuts.push_back({boundary_.batch(), std::move(walked_boundary)});
    }
  }
  std::vector<std::shared_ptr<arrow::RecordBatch>> parts(cuts.size());
  run_each(cuts.size(), [&](std::size_t i) {
    parts[i] = rows_of(cuts[i].table, std::move(cuts[i].rows));
  });

  std::vector<NodeFrame> node_parts;
  node_parts.reserve(node_cuts);
  for (std::size_t i = 0; i < node_cuts; ++i) {
    node_parts.push_back(NodeFrame::from_valid_batch(parts[i]));
  }
  NodeFrame nodes = NodeFrame::concat(node_parts);
  // What EdgeFrame::concat makes of the parts as tables (two or more: graphs + 1 >= 2
  // parts to choose from), without numbering and indexing every part on its own first.
  const std::span<const std::shared_ptr<arrow::RecordBatch>> edge_parts(
      parts.data() + node_cuts, parts.size() - node_cuts);
  EdgeFrame edges =
      EdgeFrame::from_valid_batch(frame::concat_batches(edge_parts, kEdgeReserved));
  return {std::move(nodes), std::move(edges)};
}

}  // namespace vormid
