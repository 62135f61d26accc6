// Box<T>: an owned child of a tree node with value semantics.
//
// The query trees (expressions, aggregations, literal lists, plans) are immutable once
// built, so a Box shares its node behind a reference count instead of copying it:
// copying a tree of any size costs one increment, and no caller can observe the
// sharing because nobody can change a node through a Box. `take` hands the node out by
// value (moved when this Box is its only owner, copied otherwise), which is how the
// optimizer rebuilds a tree without touching trees that other plans still hold.
//
// Destruction never recurses deeper than a small fixed budget: trees built by user code
// can be arbitrarily deep (a left-deep And chain of 100 000 predicates), and the
// default destructor of a node chain would release one level per stack frame. Beyond
// the budget, the releasing thread drains the rest of the chain from a work list.
//
// Thread-safety: the reference count is atomic; a Box may be copied and destroyed on
// any thread while other threads read the tree. A single Box object is not to be
// written by two threads at once (like any value).
#pragma once

#include <cassert>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vormid {

namespace box_detail {

// Levels released by plain recursion before a thread switches to its work list.
inline constexpr int kRecursiveReleaseBudget = 64;

template <class T>
struct ReleaseState {
  // Non-null while this thread drains a work list of T nodes: releases that happen
  // inside it are queued instead of recursing.
  static inline thread_local std::vector<std::shared_ptr<T>>* queue = nullptr;
  static inline thread_local int depth = 0;
};

// Drops `p`. When it is the last reference, the node is destroyed: by recursion while
// the thread is shallow in nested releases, from a work list beyond that.
template <class T>
void release(std::shared_ptr<T>& p) noexcept {
  if (!p) return;
  if (p.use_count() != 1) {
    // Another owner keeps the node alive. (Should that owner let go between the test
    // and the reset, the node dies here through its own destructor, whose child Boxes
    // come back through this function: still bounded.)
    p.reset();
    return;
  }
  using State = ReleaseState<T>;
  if (State::queue != nullptr) {
    State::queue->push_back(std::move(p));
    return;
  }
  if (State::depth < kRecursiveReleaseBudget) {
    ++State::depth;
    p.reset();
    --State::depth;
    return;
  }
  std::vector<std::shared_ptr<T>> pending;
  pending.push_back(std::move(p));
  State::queue = &pending;
  while (!pending.empty()) {
    std::shared_ptr<T> node = std::move(pending.back());
    pending.pop_back();
    node.reset();  // its own child Boxes land in `pending`
  }
  State::queue = nullptr;
}

template <class T, class V>
struct is_alternative : std::false_type {};
template <class T, class... Ts>
struct is_alternative<T, std::variant<Ts...>>
    : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

}  // namespace box_detail

// Satisfied by exactly the alternatives of the variant V (after removing cv and
// reference): tree types convert implicitly from their own node kinds and nothing else.
template <class T, class V>
concept AlternativeOf = box_detail::is_alternative<std::remove_cvref_t<T>, V>::value;

template <class T>
class Box {
 public:
  // Implicit, so that nodes read naturally: Expr::And{col("a"), col("b")}.
  Box(T value) : p_(std::make_shared<T>(std::move(value))) {}  // NOLINT

  Box(const Box& other) = default;
  Box(Box&& other) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) {
      std::shared_ptr<T> keep = other.p_;
      box_detail::release(p_);
      p_ = std::move(keep);
    }
    return *this;
  }
  Box& operator=(Box&& other) noexcept {
    if (this != &other) {
      box_detail::release(p_);
      p_ = std::move(other.p_);
    }
    return *this;
  }
  ~Box() { box_detail::release(p_); }

  const T& operator*() const {
    assert(p_ && "use of a moved-from Box");
    return *p_;
  }
  const T* operator->() const { return &**this; }
  const T& get() const { return **this; }

  // The node by value; the Box is left empty (only assignment and destruction are
  // valid afterwards). Moves the node out when this Box is its only owner, so a
  // rewrite that consumes its input never copies more than the nodes it changes.
  T take() && {
    assert(p_ && "take from a moved-from Box");
    std::shared_ptr<T> p = std::move(p_);
    if (p.use_count() == 1) {
      T value = std::move(*p);
      box_detail::release(p);
      return value;
    }
    T value = *p;
    box_detail::release(p);
    return value;
  }

  // True when both Boxes hold the same node (a cheap identity test, not equality).
  bool same_node(const Box& other) const { return p_ == other.p_; }

 private:
  std::shared_ptr<T> p_;
};

}  // namespace vormid
