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
// thread that ran a search, kept until the thread exits.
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

// Room for n values of T in `slot` of the calling thread.
template <class T>
T* scratch_array(ScratchSlot slot, std::size_t n) {
  struct Block {
    std::unique_ptr<std::byte[]> bytes;
    std::size_t size = 0;
  };
  thread_local Block blocks[static_cast<std::size_t>(ScratchSlot::Count)];
  Block& b = blocks[static_cast<std::size_t>(slot)];
  const std::size_t need = n * sizeof(T);
  if (b.size < need) {
    b.bytes.reset(new std::byte[need]);  // aligned for any fundamental type
    b.size = need;
  }
  return reinterpret_cast<T*>(b.bytes.get());
}

}  // namespace vormid::algo
