// Tasks run side by side report the failure a serial loop would: the lowest failing
// index (or the caller's slot), whatever the worker count and the timing, with every
// task run and Interrupted ahead of any other failure.
#include "core/util/run_each.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/pool.hpp"

namespace vormid {
namespace {

// The text of what `fn` throws ("" when it returns).
template <class F>
std::string failure_of(F&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(RunEach, LowestFailingIndexWhateverTheWorkersAndEveryTaskRuns) {
  struct Case {
    std::size_t count;
    std::set<std::size_t> failing;
  };
  const Case cases[] = {
      {1, {0}},
      {2, {1}},
      {64, {0, 63}},
      {1000, {999}},
      {1000, {17, 18, 500, 998}},
      {1000, {}},
      {0, {}},
  };
  for (const bool single : {false, true}) {
    std::optional<pool::SingleWorkerScope> scope;
    if (single) scope.emplace();
    for (const Case& c : cases) {
      const std::size_t lowest = c.failing.empty() ? c.count : *c.failing.begin();
      std::vector<std::atomic<int>> ran(c.count);
      const std::string got = failure_of([&] {
        run_each(c.count, [&](std::size_t i) {
          ++ran[i];
          // The lowest failure comes last: later failures, met first, must not mask it.
          if (i == lowest && !single) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          if (c.failing.contains(i)) throw std::runtime_error("task " + std::to_string(i));
        });
      });
      const std::string want = c.failing.empty() ? "" : "task " + std::to_string(lowest);
      EXPECT_EQ(got, want) << c.count << (single ? " single" : " pool");
      for (std::size_t i = 0; i < c.count; ++i) {
        EXPECT_EQ(ran[i].load(), 1) << "task " << i << " of " << c.count;
      }
    }
  }
}

TEST(RunEach, FailuresKeepTheirType) {
  EXPECT_THROW(run_each(8, [](std::size_t i) { if (i == 5) throw std::bad_alloc(); }),
               std::bad_alloc);
  try {
    run_each(8, [](std::size_t i) {
      if (i >= 3) throw GFError::invalid_config("task " + std::to_string(i));
    });
    FAIL() << "no failure";
  } catch (const GFError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::InvalidConfig);
    EXPECT_EQ(e.text(), "invalid config: task 3");
  }
}

TEST(RunEach, InterruptedComesFirst) {
  // An interruption of a later task wins over an earlier failure; the tasks not yet
  // begun once it is met are skipped (on one worker, every task after it), so the
  // step ends soon after a Ctrl-C.
  for (const bool single : {false, true}) {
    std::optional<pool::SingleWorkerScope> scope;
    if (single) scope.emplace();
    std::atomic<int> ran{0};
    EXPECT_THROW(run_each(100, [&](std::size_t i) {
                   ++ran;
                   if (i == 2) throw std::runtime_error("earlier");
                   if (i == 60) throw Interrupted();
                 }),
                 Interrupted);
    if (single) {
      EXPECT_EQ(ran.load(), 61);
    } else {
      EXPECT_LE(ran.load(), 100);
    }
  }
}

TEST(TaskFailures, RethrownSlotBySlotInTheCallersOrder) {
  // Three tasks of two stages each, slots 0-2 the first stages, 3-5 the second: a
  // second stage runs only after its first succeeded.
  TaskFailures failed(6);
  std::atomic<int> second_stages{0};
  run_each(3, [&](std::size_t t) {
    if (failed.capture(t, [&] { if (t == 1) throw std::runtime_error("first stage 1"); })) {
      failed.capture(3 + t, [&] {
        ++second_stages;
        if (t != 1) throw std::runtime_error("second stage " + std::to_string(t));
      });
    }
  });
  EXPECT_EQ(second_stages.load(), 2);
  // Each slot alone, in any order; an empty slot throws nothing.
  EXPECT_EQ(failure_of([&] { failed.rethrow(5); }), "second stage 2");
  EXPECT_EQ(failure_of([&] { failed.rethrow(0); }), "");
  EXPECT_EQ(failure_of([&] { failed.rethrow(4); }), "");
  EXPECT_EQ(failure_of([&] { failed.rethrow(3); }), "second stage 0");
  EXPECT_EQ(failure_of([&] { failed.rethrow(1); }), "first stage 1");
  EXPECT_EQ(failure_of([&] { failed.rethrow_first(); }), "first stage 1");

  TaskFailures none(2);
  EXPECT_TRUE(none.capture(0, [] {}));
  EXPECT_NO_THROW(none.rethrow(0));
  EXPECT_NO_THROW(none.rethrow_first());
}

TEST(TaskFailures, InterruptedFromAnySlotIsEveryRethrow) {
  TaskFailures failed(3);
  EXPECT_FALSE(failed.capture(0, [] { throw GFError::invalid_config("first"); }));
  EXPECT_FALSE(failed.capture(2, [] { throw Interrupted(); }));
  EXPECT_THROW(failed.rethrow(0), Interrupted);
  EXPECT_THROW(failed.rethrow(1), Interrupted);
  EXPECT_THROW(failed.rethrow_first(), Interrupted);
}

}  // namespace
}  // namespace vormid
