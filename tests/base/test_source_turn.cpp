// Turns at a source file: a second reader of the same file waits for the first to be done, a
// reader of another file does not, and a cancelled wait ends without the turn.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "base/threads/LProgressHandler.h"
#include "base/threads/LSourceTurn.h"

namespace {

struct Cancellable : LDefaultProgressHandler {
  bool IsCancelled() override { return cancelled.load(); }
  std::atomic<bool> cancelled{false};
};

}  // namespace

TEST(SourceTurn, OneReaderOfAFileAtATime) {
  std::atomic<int> stage{0};
  auto first = std::make_unique<LSourceTurn>("/tmp/a.png", nullptr);
  ASSERT_TRUE(first->Held());
  {
    const LSourceTurn other("/tmp/b.png", nullptr);
    EXPECT_TRUE(other.Held());
  }
  std::thread second([&] {
    const LSourceTurn turn("/tmp/a.png", nullptr);
    EXPECT_TRUE(turn.Held());
    // The first turn was given back before this one was taken.
    EXPECT_EQ(stage.load(), 1);
    stage = 2;
  });
  stage = 1;
  first.reset();
  second.join();
  EXPECT_EQ(stage.load(), 2);

  // A wait cancelled from outside ends without the turn, which stays its holder's.
  const LSourceTurn held("/tmp/a.png", nullptr);
  Cancellable progress;
  std::thread waiting([&] {
    const LSourceTurn turn("/tmp/a.png", &progress);
    EXPECT_FALSE(turn.Held());
  });
  progress.cancelled = true;
  waiting.join();
  EXPECT_TRUE(held.Held());
}
