// Per-thread arrays the single-pair searches reuse from one call to the next.
//
// A pair search writes a per-node value only where it reaches a node and tells reached
// nodes apart with a bit set, so its arrays need no initialising; but a fresh array of
// n values costs its page faults (the kernel zeroes every page the search touches, and
// a search touches pages all over the array), which on a large graph costs more than a
// short search itself. Each thread keeps its arrays, grown as needed, and hands them
// out by slot; their content is whatever the previous user left.
//
// Ownership: an array stays valid until the next request for the same slot on the same
// thread. Each search names its slots, so searches nested in one call use distinct
// ones. Memory: the largest n requested, times the slot's element size, per slot and
// thread that ran a search. A call that uses scratch holds a ScratchScope; when the
// outermost scope of a thread closes, arrays above kScratchKeptBytes are released, so
// what stays between calls is bounded (the arrays of graphs up to about two million
// nodes) and a search over a huge graph does not pin its memory for the life of the
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vormid::algo {

enum class ScratchSlot : std::uint8_t {
  ForwardDist,   // distances or levels from the source side
  BackwardDist,  // distances or levels from the target side
  Bounds,        // lower bounds kept after a bidirectional search
  SearchDist,    // the pruned search's distances
  SearchPred,    // the pruned search's predecessors
  Count
};

// Bytes of one slot's array that a thread keeps between calls.
inline constexpr std::size_t kScratchKeptBytes = std::size_t{16} << 20;

namespace scratch_detail {

struct Block {
  std::unique_ptr<std::byte[]> bytes;
  std::size_t size = 0;
};

inline Block* blocks() {
  thread_local Block b[static_cast<std::size_t>(ScratchSlot::Count)];
  return b;
}

inline int& depth() {
  thread_local int d = 0;
  return d;
}

}  // namespace scratch_detail

// Held by every call that uses scratch arrays (nested scopes are fine).
class ScratchScope {
 public:
  ScratchScope() { ++scratch_detail::depth(); }
  ~ScratchScope() {
    if (--scratch_detail::depth() > 0) return;
    scratch_detail::Block* b = scratch_detail::blocks();
    for (std::size_t i = 0; i < static_cast<std::size_t>(ScratchSlot::Count); ++i) {
      if (b[i].size > kScratchKeptBytes) {
        b[i].bytes.reset();
        b[i].size = 0;
      }
    }
  }
  ScratchScope(const ScratchScope&) = delete;
  ScratchScope& operator=(const ScratchScope&) = delete;
};

// Room for n values of T in `slot` of the calling thread.
template <class T>
T* scratch_array(ScratchSlot slot, std::size_t n) {
  scratch_detail::Block& b = scratch_detail::blocks()[static_cast<std::size_t>(slot)];
  const std::size_t need = n * sizeof(T);
  if (b.size < need) {
    b.bytes.reset(new std::byte[need]);  // aligned for any fundamental type
    b.size = need;
  }
  return reinterpret_cast<T*>(b.bytes.get());
}

}  // namespace vormid::algo
