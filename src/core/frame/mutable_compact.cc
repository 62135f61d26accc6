// Compaction and freezing of the editable graph.
//
// compact() folds the chunks into one outgoing adjacency. The new chunks' rows are
// first grouped by source in one counting pass (their edge ids follow on from the
// previous ones, so the whole batch is one id range); then, in parallel over fixed
// blocks of local indices, each source's previous entries and new entries, both
// sorted by (target, edge id), are merged with the dead ones left out. Every id in the
// previous adjacency is smaller than every new id, so the merge keeps each source's
// entries ordered by target index, then edge id: base rows before added edges, older
// added edges before newer ones. The blocks do not depend on the number of workers
// and are joined in block order, so neither does the result.
//
// freeze() reads only the flags, the local indices' liveness and the chunks' rows,
// never the adjacency: the chunks are kept after compaction, so the frozen graph is
// the same whether or not, and however often, the graph was compacted.
#include <algorithm>

#include <arrow/api.h>

#include "core/error.hpp"
#include "core/frame/frame_common.hpp"
#include "core/frame/mutable_graph_frame.hpp"
#include "core/frame/mutable_graph_state.hpp"
#include "core/util/pool.hpp"

namespace vormid {

using mutable_detail::ChunkList;
using mutable_detail::ChunkStore;
using mutable_detail::PendingList;
using mutable_detail::State;

namespace {

using SortedEdge = CsrIndex::SortedEdge;

constexpr std::size_t kBlock = 4096;  // local indices per parallel task

// The rows of `chunks` (consecutive in edge id) grouped by source over `n` nodes;
// entry ids are positions in the chunks' concatenated rows.
CsrIndex group_chunk_rows(const ChunkList& chunks, std::size_t n) {
  std::vector<std::uint32_t> src;
  std::vector<std::uint32_t> dst;
  for (const auto& c : chunks) {
    src.insert(src.end(), c->src_local.begin(), c->src_local.end());
    dst.insert(dst.end(), c->dst_local.begin(), c->dst_local.end());
  }
  return CsrIndex::build(src, dst, n);
}

// The live entries of source `u` of `prev` and `added`, merged by (target, edge id).
void gather_source(const State& s, std::uint32_t u, const CsrIndex& prev, const CsrIndex& added,
                   std::uint32_t added_first_id, std::vector<SortedEdge>& out) {
  if (!s.local_live[u]) return;
  const std::uint64_t base_rows = s.edge_live.size();
  const auto pv = prev.node_neighbors(u);
  const auto pe = prev.node_edge_ids(u);
  const auto av = added.node_neighbors(u);
  const auto ae = added.node_edge_ids(u);
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < pv.size() || j < av.size()) {
    // Equal targets: the previous entry first (its id is the smaller).
    const bool take_prev = j == av.size() || (i < pv.size() && pv[i] <= av[j]);
    if (take_prev) {
      const std::uint32_t v = pv[i];
      const std::uint32_t e = pe[i++];
      const bool edge_ok = e >= base_rows || s.edge_live[e];
      if (edge_ok && s.local_live[v]) out.push_back(SortedEdge{u, v, e});
    } else {
      const std::uint32_t v = av[j];
      const std::uint32_t e = added_first_id + ae[j++];
      if (s.local_live[v]) out.push_back(SortedEdge{u, v, e});
    }
  }
}

CsrIndex compacted_adjacency(const State& s, const CsrIndex& prev, const ChunkList& chunks,
                             std::size_t n) {
  const CsrIndex added = group_chunk_rows(chunks, n);
  const std::uint32_t added_first_id = chunks.empty() ? 0 : chunks.front()->first_edge_id;
  const std::size_t blocks = (n + kBlock - 1) / kBlock;
  std::vector<std::vector<SortedEdge>> parts(blocks);
  pool::parallel_for(0, blocks, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t b = lo; b < hi; ++b) {
      const std::size_t end = std::min(n, (b + 1) * kBlock);
      for (std::size_t u = b * kBlock; u < end; ++u) {
        gather_source(s, static_cast<std::uint32_t>(u), prev, added, added_first_id, parts[b]);
      }
    }
  });
  std::size_t total = 0;
  for (const auto& p : parts) total += p.size();
  std::vector<SortedEdge> all;
  all.reserve(total);
  for (auto& p : parts) {
    all.insert(all.end(), p.begin(), p.end());
    std::vector<SortedEdge>().swap(p);
  }
  return CsrIndex::build_from_sorted_edges(all, n);
}

void flush_pending(State& s) {
  s.delta.pending.with_lock([&](PendingList& pending) {
    mutable_detail::flush_pending_locked(s, pending);
  });
}

// Keeps the rows whose flag is set; the table itself when all are.
EdgeFrame keep_rows(const EdgeFrame& table, const std::vector<std::uint8_t>& keep,
                    std::size_t kept) {
  if (kept == table.num_rows()) return table;
  return table.filter(frame::mask_from_flags(keep));
}

// Live base rows in row order, then the live rows of `chunks` in order.
EdgeFrame live_edges(const State& s, const ChunkList& chunks) {
  const EdgeFrame& base = *s.edge_snapshot;
  std::vector<EdgeFrame> parts;
  parts.reserve(chunks.size() + 1);
  std::vector<std::uint8_t> keep(base.num_rows());
  std::size_t kept = 0;
  for (std::size_t r = 0; r < keep.size(); ++r) {
    keep[r] = mutable_detail::base_row_live(s, static_cast<std::uint32_t>(r));
    kept += keep[r];
  }
  parts.push_back(keep_rows(base, keep, kept));
  for (const auto& c : chunks) {
    keep.assign(c->src_local.size(), 0);
    kept = 0;
    for (std::size_t r = 0; r < keep.size(); ++r) {
      keep[r] = s.local_live[c->src_local[r]] && s.local_live[c->dst_local[r]];
      kept += keep[r];
    }
    if (kept > 0) parts.push_back(keep_rows(c->edges, keep, kept));
  }
  if (parts.size() == 1) return std::move(parts.front());
  return EdgeFrame::concat(parts);
}

}  // namespace

void MutableGraphFrame::compact() {
  State& s = state();
  flush_pending(s);
  const std::size_t n = s.local_live.size();
  const std::shared_ptr<const CsrIndex> prev = s.csr_snapshot.load();
  const ChunkList chunks = s.delta.chunks.with_read([](const ChunkStore& c) { return c.frozen; });
  auto next = std::make_shared<const CsrIndex>(compacted_adjacency(s, *prev, chunks, n));
  s.csr_snapshot.store(std::move(next));
  // The chunks' entries are in the adjacency now; their rows stay for freeze().
  s.delta.chunks.with_lock([&](ChunkStore& c) {
    c.compacted.insert(c.compacted.end(), c.frozen.begin(), c.frozen.end());
    c.frozen.clear();
  });
}

GraphFrame MutableGraphFrame::freeze() && {
  // Consumed whatever happens below.
  const std::unique_ptr<State> owned = std::move(state_);
  if (!owned) internal_error("editable graph used after it was frozen or moved from");
  State& s = *owned;
  flush_pending(s);
  const ChunkList chunks = s.delta.chunks.with_read([](const ChunkStore& c) {
    ChunkList all;
    all.reserve(c.compacted.size() + c.frozen.size());
    all.insert(all.end(), c.compacted.begin(), c.compacted.end());
    all.insert(all.end(), c.frozen.begin(), c.frozen.end());
    return all;
  });
  // No compaction here: its adjacency would be dropped with the editable graph, and
  // with the pending rows just flushed and the chunk lock just read it cannot fail.
  NodeFrame nodes = mutable_detail::live_node_frame(s);
  EdgeFrame edges = live_edges(s, chunks);
  return GraphFrame::new_with_schema(std::move(nodes), std::move(edges), s.schema, false);
}

}  // namespace vormid
