// The ordered pool hands pieces back in the order they were added, however
// its helpers finish, does again on the owner's thread a piece a helper failed
// on, and passes on a failure of the owner's own thread in its place.
#include "rtl/PiecePool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace rtl {
namespace {

struct Number {
  int in = 0;
  int out = 0;
  bool on_owner = false;
};

// Squares each number; the helpers sleep on early pieces so that later ones
// are done first.
struct PoolRun {
  std::vector<int> outs;
  int done_on_owner = 0;
};

PoolRun RunPool(int helpers, const std::function<void(const Number&, int helper)>& fail) {
  using Pool = OrderedPiecePool<Number>;
  PoolRun run;
  Pool pool(helpers, 2, [&](Number& n, int helper) {
    fail(n, helper);
    if (helper != Pool::kOwner && n.in % 3 == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    n.out = n.in * n.in;
    n.on_owner = helper == Pool::kOwner;
  });
  auto take = [&] {
    std::unique_ptr<Number> n = pool.TakeOldest();
    run.outs.push_back(n->out);
    if (n->on_owner) ++run.done_on_owner;
    pool.GiveBack(std::move(n));
  };
  for (int i = 1; i <= 20; ++i) {
    std::unique_ptr<Number> n = pool.Spare();
    n->in = i;
    pool.Add(std::move(n));
    while (pool.Full()) take();
  }
  while (pool.Queued() > 0) take();
  return run;
}

std::vector<int> Squares() {
  std::vector<int> squares;
  for (int i = 1; i <= 20; ++i) squares.push_back(i * i);
  return squares;
}

TEST(PiecePoolTest, HandsPiecesBackInOrderAndRedoesFailedOnes) {
  const auto never = [](const Number&, int) {};
  // A helper runs out of memory on every fifth piece.
  const auto helpers_fail = [](const Number& n, int helper) {
    if (helper != OrderedPiecePool<Number>::kOwner && n.in % 5 == 0) throw std::bad_alloc();
  };
  const struct {
    const char* name;
    int helpers;
    std::function<void(const Number&, int)> fail;
    int min_on_owner;
  } cases[] = {
      {"no helpers: all on the owner's thread", 0, never, 20},
      {"helpers, none failing", 3, never, 0},
      {"failed pieces are done again on the owner's thread", 3, helpers_fail, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PoolRun run = RunPool(c.helpers, c.fail);
    EXPECT_EQ(run.outs, Squares());
    EXPECT_GE(run.done_on_owner, c.min_on_owner);
  }
}

TEST(PiecePoolTest, AFailureOnTheOwnersThreadIsPassedOnInItsPlace) {
  for (int helpers : {0, 3}) {
    SCOPED_TRACE(helpers);
    // The seventh piece fails wherever it is done.
    const auto seventh_fails = [](const Number& n, int) {
      if (n.in == 7) throw std::runtime_error("piece 7");
    };
    std::vector<int> before;
    try {
      OrderedPiecePool<Number> pool(helpers, 2, [&](Number& n, int helper) {
        seventh_fails(n, helper);
        n.out = n.in;
      });
      for (int i = 1; i <= 10; ++i) {
        std::unique_ptr<Number> n = pool.Spare();
        n->in = i;
        pool.Add(std::move(n));
        while (pool.Full()) before.push_back(pool.TakeOldest()->out);
      }
      while (pool.Queued() > 0) before.push_back(pool.TakeOldest()->out);
      ADD_FAILURE() << "no failure passed on";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "piece 7");
    }
    EXPECT_EQ(before, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  }
}

}  // namespace
}  // namespace rtl
