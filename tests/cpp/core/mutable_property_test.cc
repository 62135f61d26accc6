// Random edit scripts against a plain reference model of the editable graph.
//
// The model keeps nodes as a list of (id, value, life) in row order, where a life is
// a number given to each node when it is added and ended when it is deleted; an edge
// names the lives of its endpoints and is live while both go on (a base edge also
// while its own flag is set). Added edges wait in a pending list and get their edge
// ids (base edge count + k) when they reach a chunk, as the editable graph does.
//
// After every step the base edge flags, the live node table and the buffer sizes are
// compared; after every compaction the whole adjacency; at the end the frozen graph,
// and the frozen graph of the same script without its compactions.
#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/frame/mutable_graph_frame.hpp"
#include "mutable_fixtures.hpp"

namespace vormid {
namespace {

using testing::AdjEntry;
using testing::edge_row;
using testing::EdgeText;
using testing::nodes_v;

struct Op {
  enum Kind { AddNode, AddNodes, DeleteNode, UpdateNode, AddEdge, AddMany, DeleteEdge, UpdateEdge, Compact };
  Kind kind;
  std::vector<std::string> ids;  // node ids named by the step
  std::uint32_t row = 0;         // base edge row
  int count = 0;                 // AddMany: number of edges
};

struct Script {
  std::vector<std::string> base_nodes;
  std::vector<std::pair<std::string, std::string>> base_edges;
  std::vector<Op> ops;
  std::uint64_t seed = 0;  // for the endpoints AddMany picks
};

// ---- the reference model ------------------------------------------------------------

struct RefNode {
  std::string id;
  std::int64_t value;
  int life;
};

struct RefEdge {
  std::string src, dst;
  int src_life, dst_life;
  std::int64_t w;
  bool flag = true;                   // base edges only
  std::optional<std::uint32_t> id;    // added edges: set when it reaches a chunk
  bool dropped = false;               // added edges removed from the pending list
};

class Model {
 public:
  explicit Model(const Script& s) {
    for (const auto& id : s.base_nodes) nodes_.push_back({id, next_value_++, next_life_++});
    for (std::size_t r = 0; r < s.base_edges.size(); ++r) {
      const auto& [a, b] = s.base_edges[r];
      base_.push_back({a, b, live_life(a).value(), live_life(b).value(), static_cast<std::int64_t>(r)});
    }
    lives_.assign(next_life_, true);
  }

  std::optional<int> live_life(const std::string& id) const {
    for (const auto& n : nodes_) {
      if (n.id == id) return n.life;
    }
    return std::nullopt;
  }
  bool life_ok(int life) const { return lives_[life]; }
  bool edge_live(const RefEdge& e) const {
    return e.flag && !e.dropped && life_ok(e.src_life) && life_ok(e.dst_life);
  }

  // Each edit returns the error kind the editable graph must report, if any.
  std::optional<ErrorKind> add_nodes(const std::vector<std::string>& ids, std::int64_t first_value) {
    if (ids.empty()) return std::nullopt;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (live_life(ids[i]) || std::count(ids.begin(), ids.begin() + i, ids[i]) > 0) {
        return ErrorKind::DuplicateNodeId;
      }
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
      nodes_.push_back({ids[i], first_value + static_cast<std::int64_t>(i), next_life_++});
      lives_.push_back(true);
    }
    return std::nullopt;
  }

  std::optional<ErrorKind> delete_node(const std::string& id) {
    const auto life = live_life(id);
    if (!life) return ErrorKind::NodeNotFound;
    std::erase_if(nodes_, [&](const RefNode& n) { return n.id == id; });
    lives_[*life] = false;
    for (auto& e : base_) {
      if (e.src_life == *life || e.dst_life == *life) e.flag = false;
    }
    std::erase_if(pending_, [&](std::size_t k) {
      RefEdge& e = added_[k];
      const bool touches = e.src_life == *life || e.dst_life == *life;
      if (touches) e.dropped = true;
      return touches;
    });
    return std::nullopt;
  }

  std::optional<ErrorKind> update_node(const std::string& old_id, const std::string& new_id,
                                       std::int64_t value) {
    if (!live_life(old_id)) return ErrorKind::NodeNotFound;
    if (new_id != old_id && live_life(new_id)) return ErrorKind::DuplicateNodeId;
    delete_node(old_id);
    return add_nodes({new_id}, value);
  }

  std::optional<ErrorKind> add_edge(const std::string& src, const std::string& dst, std::int64_t w) {
    const auto a = live_life(src);
    if (!a) return ErrorKind::NodeNotFound;
    const auto b = live_life(dst);
    if (!b) return ErrorKind::NodeNotFound;
    const bool full = pending_.size() >= MutableGraphFrame::kFlushThreshold;
    added_.push_back({src, dst, *a, *b, w});
    pending_.push_back(added_.size() - 1);
    if (full) flush();
    return std::nullopt;
  }

  std::optional<ErrorKind> delete_edge(std::uint32_t row) {
    if (row >= base_.size()) return ErrorKind::EdgeNotFound;
    base_[row].flag = false;
    return std::nullopt;
  }

  std::optional<ErrorKind> update_edge(std::uint32_t row, const std::string& src,
                                       const std::string& dst) {
    if (!live_life(src) || !live_life(dst)) return ErrorKind::NodeNotFound;
    if (row >= base_.size() || !base_[row].flag) return ErrorKind::EdgeNotFound;
    base_[row].flag = false;
    return add_edge(src, dst, base_[row].w);
  }

  void flush() {
    for (const std::size_t k : pending_) added_[k].id = static_cast<std::uint32_t>(base_.size() + chunked_++);
    pending_.clear();
  }

  // The adjacency a compaction must give: (source, target, edge id) of every live
  // edge, sorted by edge id.
  std::vector<AdjEntry> live_entries() const {
    std::vector<AdjEntry> out;
    for (std::size_t r = 0; r < base_.size(); ++r) {
      if (edge_live(base_[r])) out.emplace_back(base_[r].src, base_[r].dst, static_cast<std::uint32_t>(r));
    }
    for (const auto& e : added_) {
      if (edge_live(e)) out.emplace_back(e.src, e.dst, e.id.value());
    }
    return out;
  }

  std::vector<EdgeText> frozen_edges() const {
    std::vector<EdgeText> out;
    for (const auto& e : base_) {
      if (edge_live(e)) out.emplace_back(e.src, e.dst, e.w);
    }
    for (const auto& e : added_) {
      if (edge_live(e)) out.emplace_back(e.src, e.dst, e.w);
    }
    return out;
  }

  const std::vector<RefNode>& nodes() const { return nodes_; }
  const std::vector<RefEdge>& base() const { return base_; }
  std::size_t pending() const { return pending_.size(); }
  std::uint64_t chunked() const { return chunked_; }
  std::int64_t take_values(int n) {
    const std::int64_t v = next_value_;
    next_value_ += n;
    return v;
  }

 private:
  std::vector<RefNode> nodes_;
  std::vector<RefEdge> base_;
  std::vector<RefEdge> added_;
  std::vector<std::size_t> pending_;
  std::vector<bool> lives_;
  int next_life_ = 0;
  std::int64_t next_value_ = 0;
  std::uint64_t chunked_ = 0;
};

// ---- scripts ----------------------------------------------------------------------

const std::vector<std::string> kIds = {"a", "b", "c", "d", "e", "f", "g", "h"};

Script random_script(std::mt19937_64& rng) {
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto any_id = [&] { return kIds[below(kIds.size())]; };
  Script s;
  s.seed = rng();
  const std::size_t n_nodes = below(7);
  for (std::size_t i = 0; i < n_nodes; ++i) s.base_nodes.push_back(kIds[i]);
  const std::size_t n_edges = n_nodes == 0 ? 0 : below(10);
  for (std::size_t e = 0; e < n_edges; ++e) {
    s.base_edges.emplace_back(s.base_nodes[below(n_nodes)], s.base_nodes[below(n_nodes)]);
  }
  const std::size_t n_ops = 5 + below(40);
  const std::uint32_t row_limit = static_cast<std::uint32_t>(n_edges + 1);
  for (std::size_t k = 0; k < n_ops; ++k) {
    const std::size_t r = below(100);
    Op op{};
    if (r < 12) {
      op = {Op::AddNode, {any_id()}};
    } else if (r < 17) {
      op = {Op::AddNodes, {any_id(), any_id()}};
      if (below(2)) op.ids.push_back(any_id());
    } else if (r < 29) {
      op = {Op::DeleteNode, {any_id()}};
    } else if (r < 36) {
      const std::string old_id = any_id();
      op = {Op::UpdateNode, {old_id, below(2) ? old_id : any_id()}};
    } else if (r < 64) {
      op = {Op::AddEdge, {any_id(), any_id()}};
    } else if (r < 67) {
      // Enough additions, now and then, to fill chunks on their own.
      op = {Op::AddMany, {}, 0, static_cast<int>(below(3) == 0 ? 1100 : 200)};
    } else if (r < 75) {
      op = {Op::DeleteEdge, {}, static_cast<std::uint32_t>(below(row_limit))};
    } else if (r < 85) {
      op = {Op::UpdateEdge, {any_id(), any_id()}, static_cast<std::uint32_t>(below(row_limit))};
    } else {
      op = {Op::Compact};
    }
    s.ops.push_back(std::move(op));
  }
  return s;
}

GraphFrame base_of(const Script& s, Model& model) {
  std::vector<std::int64_t> values;
  for (const auto& n : model.nodes()) values.push_back(n.value);
  std::vector<testing::E> edges;
  std::vector<std::int64_t> w;
  for (const auto& e : model.base()) {
    edges.push_back({e.src, e.dst});
    w.push_back(e.w);
  }
  return GraphFrame::create(nodes_v(s.base_nodes, values), testing::edges_w(edges, w));
}

// Runs `fn`, expecting exactly the error kind the model predicted (or none).
template <class Fn>
void expect_outcome(std::optional<ErrorKind> expected, Fn&& fn) {
  try {
    fn();
    EXPECT_FALSE(expected.has_value()) << "expected error kind " << static_cast<int>(*expected);
  } catch (const GFError& e) {
    EXPECT_EQ(expected, e.kind()) << e.text();
  }
}

void expect_matches(const MutableGraphFrame& g, const Model& m) {
  for (std::uint32_t r = 0; r < m.base().size(); ++r) {
    ASSERT_EQ(g.base_edge_flag(r), m.base()[r].flag) << "base row " << r;
  }
  const NodeFrame live = g.current_live_node_frame();
  std::vector<std::string> ids;
  std::vector<std::int64_t> values;
  for (const auto& n : m.nodes()) {
    ids.push_back(n.id);
    values.push_back(n.value);
  }
  ASSERT_EQ(testing::ids_of(live), ids);
  ASSERT_EQ(testing::int_column(*live.batch(), "v"), values);
  const auto stats = g.edge_buffer_stats();
  ASSERT_EQ(stats.pending_rows, m.pending());
  ASSERT_EQ(stats.added_edges_in_chunks, m.chunked());
}

void expect_adjacency(const MutableGraphFrame& g, const Model& m) {
  std::vector<AdjEntry> got = testing::adjacency(g);
  // Each source's entries are ordered by target index, then edge id.
  const auto csr = g.out_adjacency();
  for (std::uint32_t u = 0; u < csr->node_count(); ++u) {
    const auto nb = csr->node_neighbors(u);
    const auto ids = csr->node_edge_ids(u);
    for (std::size_t k = 1; k < nb.size(); ++k) {
      ASSERT_TRUE(nb[k - 1] < nb[k] || (nb[k - 1] == nb[k] && ids[k - 1] < ids[k]));
    }
  }
  std::sort(got.begin(), got.end(),
            [](const AdjEntry& x, const AdjEntry& y) { return std::get<2>(x) < std::get<2>(y); });
  ASSERT_EQ(got, m.live_entries());
}

// Runs the script on an editable graph and on the model; returns the frozen graph.
GraphFrame run(const Script& s, bool with_compactions) {
  Model m(s);
  MutableGraphFrame g = MutableGraphFrame::from_graph_frame(base_of(s, m));
  const auto schema = g.edge_schema();
  std::mt19937_64 rng(s.seed);
  std::int64_t w = 1000;
  for (std::size_t k = 0; k < s.ops.size(); ++k) {
    const Op& op = s.ops[k];
    SCOPED_TRACE(::testing::Message() << "step " << k << " kind " << op.kind);
    switch (op.kind) {
      case Op::AddNode: {
        const std::int64_t v = m.take_values(1);
        const auto want = m.add_nodes(op.ids, v);
        expect_outcome(want, [&] { g.add_node(nodes_v(op.ids, {v})); });
        break;
      }
      case Op::AddNodes: {
        const std::int64_t v = m.take_values(static_cast<int>(op.ids.size()));
        std::vector<std::int64_t> values;
        for (std::size_t i = 0; i < op.ids.size(); ++i) values.push_back(v + static_cast<std::int64_t>(i));
        const auto want = m.add_nodes(op.ids, v);
        expect_outcome(want, [&] { g.add_nodes_batch(nodes_v(op.ids, values)); });
        break;
      }
      case Op::DeleteNode: {
        const auto want = m.delete_node(op.ids[0]);
        expect_outcome(want, [&] { g.delete_node(op.ids[0]); });
        break;
      }
      case Op::UpdateNode: {
        const std::int64_t v = m.take_values(1);
        const auto want = m.update_node(op.ids[0], op.ids[1], v);
        expect_outcome(want, [&] { g.update_node(op.ids[0], nodes_v({op.ids[1]}, {v})); });
        break;
      }
      case Op::AddEdge: {
        const auto want = m.add_edge(op.ids[0], op.ids[1], ++w);
        expect_outcome(want, [&] { g.add_edge_row(edge_row(schema, op.ids[0], op.ids[1], w)); });
        break;
      }
      case Op::AddMany: {
        std::vector<std::string> live;
        for (const auto& n : m.nodes()) live.push_back(n.id);
        if (live.empty()) break;
        for (int i = 0; i < op.count; ++i) {
          const std::string& a = live[rng() % live.size()];
          const std::string& b = live[rng() % live.size()];
          EXPECT_FALSE(m.add_edge(a, b, ++w).has_value());
          g.add_edge_row(edge_row(schema, a, b, w));
        }
        break;
      }
      case Op::DeleteEdge: {
        const auto want = m.delete_edge(op.row);
        expect_outcome(want, [&] { g.delete_edge(op.row); });
        break;
      }
      case Op::UpdateEdge: {
        const auto want = m.update_edge(op.row, op.ids[0], op.ids[1]);
        expect_outcome(want, [&] { g.update_edge(op.row, op.ids[0], op.ids[1]); });
        break;
      }
      case Op::Compact:
        if (!with_compactions) break;
        m.flush();
        g.compact();
        expect_adjacency(g, m);
        break;
    }
    expect_matches(g, m);
    if (::testing::Test::HasFatalFailure()) return std::move(g).freeze();
  }
  m.flush();
  GraphFrame frozen = std::move(g).freeze();
  std::vector<std::string> ids;
  for (const auto& n : m.nodes()) ids.push_back(n.id);
  EXPECT_EQ(testing::ids_of(frozen.nodes()), ids);
  EXPECT_EQ(testing::edge_rows(frozen.edges()), m.frozen_edges());
  return frozen;
}

TEST(MutablePropertyTest, RandomScriptsMatchTheModel) {
  std::mt19937_64 rng(20240611);
  int compactions = 0;
  int chunked_scripts = 0;
  for (int i = 0; i < 300; ++i) {
    const Script s = random_script(rng);
    SCOPED_TRACE(::testing::Message() << "script " << i);
    const GraphFrame with = run(s, true);
    const GraphFrame without = run(s, false);
    testing::expect_same_graph(with, without);
    if (::testing::Test::HasFailure()) return;  // one broken script is enough to read
    compactions += static_cast<int>(std::count_if(s.ops.begin(), s.ops.end(),
                                                  [](const Op& o) { return o.kind == Op::Compact; }));
    chunked_scripts += std::any_of(s.ops.begin(), s.ops.end(),
                                   [](const Op& o) { return o.count > 1024; });
  }
  // The scripts must reach the cases they are meant for.
  EXPECT_GT(compactions, 300);
  EXPECT_GT(chunked_scripts, 10);
}

}  // namespace
}  // namespace vormid
