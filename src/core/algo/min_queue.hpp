// The priority queue of the weighted searches (betweenness, shortest paths): an
// indexed binary heap of (distance, local index) that yields the smallest distance
// first and, among equal distances, the smaller index. Distances that are not
// ordered (NaN, which validated weights never produce) count as equal and fall to
// the index.
//
// Each node is queued at most once; pushing a queued node again moves it to its new,
// smaller distance. A search that pushes a node only when its distance improves (by
// more than its tolerance) would otherwise leave the old entry behind as a stale one
// and skip it when popped: the entries it does not skip come out in the same
// (distance, index) order as here. Keeping one entry per node bounds the heap by the
// node count instead of the number of improvements.
#pragma once

#include <cstdint>
#include <vector>

namespace vormid::algo {

struct QueueEntry {
  double dist;
  std::uint32_t node;
};

// The queue's order as a "comes later" test, for searches that keep their entries in
// a plain binary heap (std::push_heap / std::pop_heap) and skip stale ones when popped:
// smaller distance first, then (equal or unordered distances) the smaller index.
struct LaterEntry {
  bool operator()(const QueueEntry& a, const QueueEntry& b) const {
    if (a.dist < b.dist) return false;
    if (a.dist > b.dist) return true;
    return a.node > b.node;
  }
};

class MinQueue {
 public:
  // A queue for nodes 0 .. nodes-1.
  explicit MinQueue(std::uint32_t nodes = 0) : pos_(nodes, kAbsent) {}

  bool empty() const { return heap_.empty(); }

  // Queues v at `dist`, or moves it there when it is queued already (at a distance
  // no smaller than `dist`).
  void push(double dist, std::uint32_t v) {
    std::uint32_t i = pos_[v];
    if (i == kAbsent) {
      i = static_cast<std::uint32_t>(heap_.size());
      heap_.push_back({dist, v});
    } else {
      heap_[i].dist = dist;
    }
    sift_up(i);
  }

  QueueEntry pop() {
    const QueueEntry top = heap_.front();
    pos_[top.node] = kAbsent;
    const QueueEntry last = heap_.back();
    heap_.pop_back();
    if (!heap_.empty()) {
      heap_.front() = last;
      sift_down(0);
    }
    return top;
  }

  // Empties the queue, keeping its memory for the next search.
  void clear() {
    for (const QueueEntry& e : heap_) pos_[e.node] = kAbsent;
    heap_.clear();
  }

 private:
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

  // Whether a leaves the queue before b: smaller distance, or equal (or unordered)
  // distance and smaller index. A strict total order on the queued entries.
  static bool before(const QueueEntry& a, const QueueEntry& b) {
    if (a.dist < b.dist) return true;
    if (a.dist > b.dist) return false;
    return a.node < b.node;
  }

  void place(std::uint32_t i, const QueueEntry& e) {
    heap_[i] = e;
    pos_[e.node] = i;
  }

  void sift_up(std::uint32_t i) {
    const QueueEntry e = heap_[i];
    while (i > 0) {
      const std::uint32_t parent = (i - 1) / 2;
      if (!before(e, heap_[parent])) break;
      place(i, heap_[parent]);
      i = parent;
    }
    place(i, e);
  }

  void sift_down(std::uint32_t i) {
    const QueueEntry e = heap_[i];
    const std::size_t n = heap_.size();
    while (true) {
      std::size_t child = 2 * static_cast<std::size_t>(i) + 1;
      if (child >= n) break;
      if (child + 1 < n && before(heap_[child + 1], heap_[child])) ++child;
      if (!before(heap_[child], e)) break;
      place(i, heap_[child]);
      i = static_cast<std::uint32_t>(child);
    }
    place(i, e);
  }

  std::vector<QueueEntry> heap_;
  std::vector<std::uint32_t> pos_;  // heap position of each queued node
};

}  // namespace vormid::algo
