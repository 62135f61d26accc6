// Per-thread arrays the single-pair searches reuse from one call to the next.
//
// A pair search writes a per-node value only where it reaches a node and tells reached
// nodes apart with a bit set, so its arrays need no initialising; but a fresh array of
// n values costs its page faults (the kernel zeroes every page the search touches, and
// a search touches pages all over the array), which on a large graph costs more than a
// short search itself. Each thread keeps its arrays, grown as needed, one per slot;
// their content is whatever the previous user left.
//
// Ownership: scratch_array hands out a ScratchLease, a move-only handle that keeps its
// slot busy while it lives and frees the slot when it goes. Whatever points into an
// array (a search's state, the bounds a search returns) holds its lease, so the array
// stays valid exactly as long as its holder. A request for a slot that is busy on this
// thread (a second search while the first one's result is kept) gets a fresh array of
// its own, freed with its lease: it never shares the busy one. Each search names its
// slots, so that the searches of one call, which keep no result of another alive, reuse
// the same arrays. A lease belongs to the thread that took it: it must be destroyed
// there.
//
// Memory: the largest n requested, times the slot's element size, per slot and thread
// that ran a search. A call that uses scratch holds a ScratchScope; when the outermost
// scope of a thread closes, free arrays above kScratchKeptBytes are released (a busy
// one when its lease goes, outside every scope), so what stays between calls is
// bounded (the arrays of graphs up to about two million nodes) and a search over a huge
// graph does not pin its memory for the life of the thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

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
  bool busy = false;  // a lease holds the array
};

inline Block* blocks() {
  thread_local Block b[static_cast<std::size_t>(ScratchSlot::Count)];
  return b;
}

inline int& depth() {
  thread_local int d = 0;
  return d;
}

// Drops a free array above the kept size.
inline void trim(Block& b) {
  if (!b.busy && b.size > kScratchKeptBytes) {
    b.bytes.reset();
    b.size = 0;
  }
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
      scratch_detail::trim(b[i]);
    }
  }
  ScratchScope(const ScratchScope&) = delete;
  ScratchScope& operator=(const ScratchScope&) = delete;
};

// Room for the values of T asked for, borrowed from a slot of the calling thread (or
// owned, when the slot was busy). Empty when default-constructed or moved from.
template <class T>
class ScratchLease {
 public:
  ScratchLease() = default;
  ScratchLease(ScratchLease&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        block_(std::exchange(other.block_, nullptr)),
        own_(std::move(other.own_)) {}
  ScratchLease& operator=(ScratchLease&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      block_ = std::exchange(other.block_, nullptr);
      own_ = std::move(other.own_);
    }
    return *this;
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  ~ScratchLease() { release(); }

  // Valid while this lease lives.
  T* get() const { return data_; }
  T& operator[](std::size_t i) const { return data_[i]; }

 private:
  template <class U>
  friend ScratchLease<U> scratch_array(ScratchSlot slot, std::size_t n);

  void release() noexcept {
    if (block_ != nullptr) {
      block_->busy = false;
      if (scratch_detail::depth() == 0) scratch_detail::trim(*block_);
      block_ = nullptr;
    }
    own_.reset();
    data_ = nullptr;
  }

  T* data_ = nullptr;
  scratch_detail::Block* block_ = nullptr;  // the slot's block, kept busy
  std::unique_ptr<std::byte[]> own_;        // an array of its own, when the slot was busy
};

// Room for n values of T from `slot` of the calling thread: the slot's array when it is
// free (marked busy until the lease goes), else a fresh array owned by the lease.
template <class T>
ScratchLease<T> scratch_array(ScratchSlot slot, std::size_t n) {
  scratch_detail::Block& b = scratch_detail::blocks()[static_cast<std::size_t>(slot)];
  const std::size_t need = n * sizeof(T);  // new std::byte[] is aligned for any fundamental type
  ScratchLease<T> lease;
  if (b.busy) {
    lease.own_.reset(new std::byte[need]);
    lease.data_ = reinterpret_cast<T*>(lease.own_.get());
    return lease;
  }
  if (b.size < need) {
    b.bytes.reset(new std::byte[need]);
    b.size = need;
  }
  b.busy = true;
  lease.block_ = &b;
  lease.data_ = reinterpret_cast<T*>(b.bytes.get());
  return lease;
}

}  // namespace vormid::algo
