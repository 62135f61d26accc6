// The editable graph's state. Internal to core/frame (and its tests).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/frame/csr_index.hpp"
#include "core/frame/edge_frame.hpp"
#include "core/frame/mutable_lock.hpp"
#include "core/frame/node_frame.hpp"
#include "core/util/hash.hpp"

namespace vormid {

class Schema;

namespace mutable_detail {

inline constexpr std::string_view kPendingPoisoned =
    "mutable edge delta pending buffer is poisoned";
inline constexpr std::string_view kChunksPoisoned =
    "mutable edge delta frozen chunks are poisoned";

// An added edge waiting for a chunk: a one-row table with the base edge schema and
// the local indices of its endpoints.
struct PendingEdgeRow {
  EdgeFrame row;
  std::uint32_t src_local;
  std::uint32_t dst_local;
};

// Added edges in order of addition. Never changes once made. Each row keeps the
// local indices its endpoints had when it was added; a row is live while both are.
// (No per-chunk adjacency: one over every local index would cost a pass over all
// nodes per chunk. compact() groups the chunks' rows by source in one go.)
struct FrozenEdgeChunk {
  EdgeFrame edges;
  std::vector<std::uint32_t> src_local;
  std::vector<std::uint32_t> dst_local;
  // Edge id of row 0 in the compacted adjacency: base edge count + the number of
  // added edges that reached a chunk before this one.
  std::uint32_t first_edge_id = 0;
};

using ChunkList = std::vector<std::shared_ptr<const FrozenEdgeChunk>>;

// Everything behind the chunk lock.
struct ChunkStore {
  ChunkList frozen;     // not yet folded into the adjacency, in order of creation
  ChunkList compacted;  // folded by compact(); rows kept for freeze(), in order
  std::uint64_t added_rows = 0;  // rows of all chunks (frozen and compacted)
};

using PendingList = std::vector<PendingEdgeRow>;

struct DeltaEdges {
  MarkedMutex<PendingList> pending{kPendingPoisoned};
  MarkedSharedMutex<ChunkStore> chunks{kChunksPoisoned};
};

struct State {
  // Nodes. Ids are unique among the snapshot's rows (deleted rows leave at the next
  // addition, which concatenates only the live ones), so the snapshot's own id map
  // with the flags is the id -> live row lookup.
  std::atomic<std::shared_ptr<const NodeFrame>> node_snapshot;
  std::vector<std::uint8_t> node_live;  // per snapshot row
  std::size_t dead_rows = 0;            // cleared flags in node_live

  // The base edge table (never replaced) and each row's own flag.
  std::shared_ptr<const EdgeFrame> edge_snapshot;
  std::vector<std::uint8_t> edge_live;

  // Local node indices: the base table's numbering, then indices given later, whose
  // ids live in `added_local_ids` (a deque: the texts never move, so the map can key
  // on views of them). `local_live[i]` is set while index i stands for a live node.
  std::vector<std::uint8_t> local_live;
  std::deque<std::string> added_local_ids;
  HashMap<std::string_view, std::uint32_t> added_local_index;  // id -> its newest index

  // The outgoing adjacency over local indices (see the class comment for edge ids).
  std::atomic<std::shared_ptr<const CsrIndex>> csr_snapshot;

  DeltaEdges delta;
  std::shared_ptr<const Schema> schema;

  std::size_t base_local_count() const { return edge_snapshot->node_count(); }
};

// Base edge `row` exists, its flag is set and both its endpoints' indices are live.
bool base_row_live(const State& state, std::uint32_t row);

// The live node rows in row order (the snapshot itself when none is deleted).
NodeFrame live_node_frame(const State& state);

// Turns the pending rows into a chunk and empties the list; called with the pending
// lock held. An empty list succeeds at once. Errors of EdgeFrame::concat (list
// unchanged), InvalidConfig for a broken chunk lock or an edge count beyond 32 bits.
void flush_pending_locked(State& state, PendingList& pending);

}  // namespace mutable_detail
}  // namespace vormid
