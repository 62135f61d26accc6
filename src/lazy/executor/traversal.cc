#include "lazy/executor/traversal.hpp"

#include <algorithm>
#include <atomic>

#include <arrow/api.h>
#include <fmt/format.h>

#include "core/error.hpp"
#include "core/frame/batch.hpp"
#include "core/frame/gather.hpp"
#include "core/util/hash.hpp"
#include "core/util/pool.hpp"
#include "core/util/dense_bits.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/row_slices.hpp"
#include "core/util/run_each.hpp"

namespace vormid {

namespace {

std::vector<std::string_view> frontier_ids(const NodeFrame& frontier) {
  const auto ids = frontier.id_column();
  std::vector<std::string_view> out;
  out.reserve(static_cast<std::size_t>(ids->length()));
  for (std::int64_t r = 0; r < ids->length(); ++r) out.push_back(ids->GetView(r));
  return out;
}

// The state both searches start from: the distinct start ids in first-appearance
// order, the visited set seeded with their local indices, those indices as the first
// frontier, and no walked edge.
struct Search {
  DenseBits visited;
  DenseBits walked;
  ExpandSets out;
  std::vector<std::uint32_t> frontier;

  Search(const EdgeFrame& edges, std::span<const std::string_view> start_ids)
      : visited(edges.node_count()), walked(edges.num_rows()) {
    HashSet<std::string_view> seen;
    seen.reserve(start_ids.size());
    for (const std::string_view id : start_ids) {
      if (!seen.insert(id).second) continue;
      out.start_ids.push_back(id);
      if (const auto li = edges.node_row_idx(id)) {
        if (visited.insert(*li)) frontier.push_back(*li);
      }
    }
  }
  std::size_t visited_count() const { return out.start_ids.size() + out.reached.size(); }
};

bool walks_out(std::int8_t code) {
  switch (code) {
    case 0:  // Out
    case 2:  // Both
      return true;
    case 1:  // In
    case 3:  // None
      return false;
    default:
      throw GFError::invalid_direction(code);
  }
}

bool walks_in(std::int8_t code) {
  switch (code) {
    case 0:
    case 1:
    case 2:
      return true;
    case 3:
      return false;
    default:
      throw GFError::invalid_direction(code);
  }
}

// Calls visit(neighbour, edge row) for the pairs that a walk in `direction` from
// local index `u` considers: outgoing pairs (Out), incoming pairs (In), outgoing then
// incoming (Both, None). With `codes`, Out and In walks pass over edges whose stored
// direction does not allow them. The pair lists are walked in step; the shorter
// bounds the walk.
template <class Visit>
void for_each_pair(const EdgeFrame& edges, std::uint32_t u, Direction direction,
                   const std::int8_t* codes, Visit&& visit) {
  auto walk = [&](std::span<const std::uint32_t> nbrs, std::span<const std::uint32_t> rows,
                  bool (*allowed)(std::int8_t)) {
    const std::size_t n = std::min(nbrs.size(), rows.size());
    for (std::size_t k = 0; k < n; ++k) {
      if (codes != nullptr && allowed != nullptr && !allowed(codes[rows[k]])) continue;
      if (!visit(nbrs[k], rows[k])) return false;
    }
    return true;
  };
  switch (direction) {
    case Direction::Out:
      walk(edges.out_neighbors(u), edges.out_edge_ids(u), &walks_out);
      return;
    case Direction::In:
      walk(edges.in_neighbors(u), edges.in_edge_ids(u), &walks_in);
      return;
    case Direction::Both:
    case Direction::None:
      if (walk(edges.out_neighbors(u), edges.out_edge_ids(u), nullptr)) {
        walk(edges.in_neighbors(u), edges.in_edge_ids(u), nullptr);
      }
      return;
  }
}

bool needs_incoming(Direction d) { return d != Direction::Out; }

// The distinct entries of `v` (each below `bound`), ascending: sorted when they are
// few, read off one flag per row below `bound` (in parallel) when they are many.
std::vector<std::uint32_t> sorted_unique(std::vector<std::uint32_t> v, std::size_t bound) {
  if (v.size() < bound / 16) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  }
  std::vector<std::uint8_t> flags(bound, 0);
  for (const std::uint32_t r : v) flags[r] = 1;
  return flagged_rows(flags);
}

}  // namespace

NodePreFilter::NodePreFilter(const NodeFrame& nodes, const Expr* pre_filter) : nodes_(nodes) {
  if (pre_filter == nullptr) return;
  program_ = std::make_unique<ExprProgram>(ExprProgram::compile(*pre_filter));
  evaluator_ = std::make_unique<RowEvaluator>(*program_, *nodes.batch());
}

bool NodePreFilter::passes(std::string_view id) {
  if (!program_) return true;
  const auto row = nodes_.row_index(id);
  if (!row) throw GFError::node_not_found(std::string(id));
  return passes_row(*row);
}

bool NodePreFilter::passes_row(std::uint32_t row) {
  if (!program_) return true;
  if (memo_.empty()) memo_.assign(nodes_.num_rows(), 0);
  if (memo_[row] != 0) return memo_[row] == 2;
  // Evaluating row `row` of the table is evaluating the node's one-row batch.
  Value v = evaluator_->eval(row);
  if (!v.is_bool()) {
    throw GFError::type_mismatch(
        fmt::format("node pre_filter must evaluate to bool, got {}", v.debug()));
  }
  memo_[row] = v.as_bool() ? 2 : 1;
  return v.as_bool();
}

bool candidate_passes_pre_filter(const NodeFrame& nodes, std::string_view id,
                                 const Expr* pre_filter) {
  NodePreFilter f(nodes, pre_filter);
  return f.passes(id);
}

std::span<const std::string_view> build_edge_node_ids(const EdgeFrame& edges) {
  (void)frame::reserved_utf8_array(*edges.batch(), kSrcCol);
  (void)frame::reserved_utf8_array(*edges.batch(), kDstCol);
  return edges.local_node_ids();  // numbered by first appearance, _src before _dst
}

ExpandSets expand_graph_raw(const GraphFrame& graph, std::span<const std::string_view> start_ids,
                            const EdgeTypeSpec& edge_type, std::uint32_t hops,
                            Direction direction, const Expr* pre_filter,
                            std::optional<std::uint64_t> limit) {
  const EdgeFrame& edges = graph.edges();
  const auto local_ids = build_edge_node_ids(edges);
  const auto local_rows = graph.local_node_rows();
  const auto codes_array = frame::reserved_int8_array(*edges.batch(), kDirectionCol);
  const std::int8_t* codes = codes_array->raw_values();
  const bool any_type = std::holds_alternative<EdgeTypeSpec::Any>(edge_type.node);
  NodePreFilter filter(graph.nodes(), pre_filter);

  Search search(edges, start_ids);
  ExpandSets& out = search.out;
  std::vector<std::uint32_t>& frontier = search.frontier;
  std::vector<std::uint32_t> next;
  bool stop = false;

  // Tests and records one considered pair; false once the limit stops the search.
  auto consider = [&](std::uint32_t v, std::uint32_t row) {
    if (!any_type && !edge_type.matches(edges.edge_type_at(row))) return true;
    if (v >= local_ids.size()) return true;
    if (filter.active()) {
      const std::uint32_t node_row = v < local_rows.size() ? local_rows[v] : GraphFrame::kNoNodeRow;
      if (node_row == GraphFrame::kNoNodeRow) throw GFError::node_not_found(std::string(local_ids[v]));
      if (!filter.passes_row(node_row)) return true;
    }
    if (search.visited.insert(v)) {
      out.reached.push_back(v);
      next.push_back(v);
    }
    if (search.walked.insert(row)) out.walked.push_back(row);
    if (limit && search.visited_count() >= *limit) {
      stop = true;
      return false;
    }
    return true;
  };

  InterruptEvery interrupt(1024);
  for (std::uint32_t h = 0; h < hops && !frontier.empty(); ++h) {
    next.clear();
    for (const std::uint32_t u : frontier) {
      interrupt.step();
      for_each_pair(edges, u, direction, codes, consider);
      if (stop) return std::move(out);
    }
    frontier.swap(next);
  }
  return std::move(out);
}

GraphFrame build_expand_result(const GraphFrame& graph, std::span<const ExpandSets> sets) {
  const auto local_rows = graph.local_node_rows();
  std::vector<std::uint32_t> node_rows;
  std::vector<std::uint32_t> edge_rows;
  for (const ExpandSets& s : sets) {
    for (const std::string_view id : s.start_ids) {
      if (const auto row = graph.node_row(id)) node_rows.push_back(*row);
    }
    for (const std::uint32_t li : s.reached) {
      if (li < local_rows.size() && local_rows[li] != GraphFrame::kNoNodeRow) {
        node_rows.push_back(local_rows[li]);
      }
    }
    edge_rows.insert(edge_rows.end(), s.walked.begin(), s.walked.end());
  }
  // Gathering the kept rows in ascending order gives exactly what a row mask over
  // the tables gives, at the cost of the kept rows only; the kept edges keep the
  // graph's endpoint numbers instead of hashing their ids again.
  const std::size_t node_count = graph.nodes().num_rows();
  NodeFrame nodes = NodeFrame::from_valid_batch(frame::gather_batch(
      graph.nodes().batch(), sorted_unique(std::move(node_rows), node_count)));
  EdgeFrame edges =
      graph.edges().take_rows(sorted_unique(std::move(edge_rows), graph.edges().num_rows()));
  return GraphFrame::create(std::move(nodes), std::move(edges));
}

namespace {

// The stored direction codes present in `codes`: bit c for code c in 0..3, bit 4 for
// any other code.
std::uint32_t codes_present(std::span<const std::int8_t> codes) {
  std::atomic<std::uint32_t> seen{0};
  pool::parallel_for(0, codes.size(), std::size_t{1} << 18, [&](std::size_t lo, std::size_t hi) {
    std::uint32_t bits = 0;
    for (std::size_t r = lo; r < hi; ++r) {
      const auto c = static_cast<std::uint8_t>(codes[r]);
      bits |= c < 4 ? 1U << c : 16U;
    }
    seen.fetch_or(bits, std::memory_order_relaxed);
  });
  return seen.load();
}

}  // namespace

std::optional<NodeFrame> expand_node_set(const GraphFrame& graph, const NodeFrame& frontier,
                                         const EdgeTypeSpec& edge_type, std::uint32_t hops,
                                         Direction direction) {
  const EdgeFrame& edges = graph.edges();
  // The same checks, in the same order, as the full search.
  const auto local_ids = build_edge_node_ids(edges);
  const auto codes_array = frame::reserved_int8_array(*edges.batch(), kDirectionCol);
  const std::int8_t* codes = nullptr;
  if (direction == Direction::Out || direction == Direction::In) {
    const std::uint32_t seen = codes_present(
        {codes_array->raw_values(), static_cast<std::size_t>(codes_array->length())});
    if (seen & 16U) return std::nullopt;  // a walk may meet a bad code: the full search says which
    const std::uint32_t passed_over = direction == Direction::Out ? 0b1010U : 0b1000U;
    if (seen & passed_over) codes = codes_array->raw_values();
  }
  const bool any_type = std::holds_alternative<EdgeTypeSpec::Any>(edge_type.node);
  const auto local_rows = graph.local_node_rows();
  const std::size_t local_count = local_ids.size();

  DenseBits visited(local_count);
  DenseBits rows(graph.nodes().num_rows());
  std::vector<std::uint32_t> current, next;
  for (const std::string_view id : frontier_ids(frontier)) {
    if (const auto row = graph.node_row(id)) rows.set(*row);
    if (const auto li = edges.node_row_idx(id)) {
      if (visited.insert(*li)) current.push_back(*li);
    }
  }
  InterruptEvery interrupt(1024);
  for (std::uint32_t h = 0; h < hops && !current.empty(); ++h) {
    next.clear();
    for (const std::uint32_t u : current) {
      interrupt.step();
      for_each_pair(edges, u, direction, codes, [&](std::uint32_t v, std::uint32_t row) {
        if (!any_type && !edge_type.matches(edges.edge_type_at(row))) return true;
        if (v < local_count && visited.insert(v)) next.push_back(v);
        return true;
      });
    }
    current.swap(next);
  }
  // Every visited index is an end of a walked edge (or a start): one that is no node
  // makes the full search's result graph fail, so that search runs to say so.
  bool dangling = false;
  visited.for_each([&](std::uint32_t li) {
    const std::uint32_t row = li < local_rows.size() ? local_rows[li] : GraphFrame::kNoNodeRow;
    if (row == GraphFrame::kNoNodeRow) {
      dangling = true;
    } else {
      rows.set(row);
    }
  });
  if (dangling) return std::nullopt;
  std::vector<std::uint32_t> kept;
  rows.for_each([&](std::uint32_t r) { kept.push_back(r); });
  return NodeFrame::from_valid_batch(frame::gather_batch(graph.nodes().batch(), kept));
}

GraphFrame expand_graph(const GraphFrame& graph, const NodeFrame& frontier,
                        const EdgeTypeSpec& edge_type, std::uint32_t hops, Direction direction,
                        const Expr* pre_filter, std::optional<std::uint64_t> limit) {
  const auto ids = frontier_ids(frontier);
  ExpandSets sets = expand_graph_raw(graph, ids, edge_type, hops, direction, pre_filter, limit);
  return build_expand_result(graph, std::span<const ExpandSets>(&sets, 1));
}

GraphFrame traverse_graph(const GraphFrame& graph, const NodeFrame& frontier,
                          const std::vector<PatternStep>& steps,
                          std::optional<std::uint64_t> limit) {
  const EdgeFrame& edges = graph.edges();
  const auto ids = frontier_ids(frontier);
  Search search(edges, ids);
  std::vector<std::uint32_t> current = std::move(search.frontier);

  InterruptEvery interrupt(1024);
  for (const PatternStep& step : steps) {
    const auto local_ids = build_edge_node_ids(edges);  // checked again at every step
    const bool any_type = std::holds_alternative<EdgeTypeSpec::Any>(step.edge_type.node);
    // The next frontier is a set; revisited nodes belong to it too.
    DenseBits in_next(local_ids.size());
    std::vector<std::uint32_t> next;
    std::vector<std::uint32_t> step_edges;
    for (const std::uint32_t u : current) {
      interrupt.step();
      for_each_pair(edges, u, step.direction, nullptr, [&](std::uint32_t v, std::uint32_t row) {
        if (!any_type && !step.edge_type.matches(edges.edge_type_at(row))) return true;
        if (v >= local_ids.size()) return true;
        if (in_next.insert(v)) next.push_back(v);
        step_edges.push_back(row);
        return true;
      });
    }
    if (next.empty()) break;
    for (const std::uint32_t row : step_edges) {
      if (search.walked.insert(row)) search.out.walked.push_back(row);
    }
    for (const std::uint32_t v : next) {
      if (search.visited.insert(v)) search.out.reached.push_back(v);
    }
    current = std::move(next);
    if (limit && search.visited_count() >= *limit) break;
  }
  return build_expand_result(graph, std::span<const ExpandSets>(&search.out, 1));
}

GraphFrame partition_parallel_expand(const GraphFrame& graph, const NodeFrame& frontier,
                                     const LogicalPlan::Expand& expand) {
  const auto ids = frontier_ids(frontier);
  const Expr* pre_filter = expand.pre_filter ? &*expand.pre_filter : nullptr;
  const std::size_t threads = pool::concurrency();
  if (ids.size() < 2 * threads) {
    return expand_graph(graph, frontier, expand.edge_type, expand.hops, expand.direction,
                        pre_filter, std::nullopt);
  }
  // Workers share the incoming index: build it here, on the calling thread.
  if (needs_incoming(expand.direction)) (void)graph.edges().in_csr();
  const RowSlices chunks(ids.size(), 1, threads);
  std::vector<ExpandSets> results(chunks.count());
  // The first failing chunk in chunk order reports, whatever the scheduling.
  run_each(chunks.count(), [&](std::size_t c) {
    const std::size_t lo = chunks.begin(c);
    results[c] = expand_graph_raw(graph, std::span(ids).subspan(lo, chunks.end(c) - lo),
                                  expand.edge_type, expand.hops, expand.direction, pre_filter,
                                  std::nullopt);
  });
  return build_expand_result(graph, results);
}

}  // namespace vormid
