// A picture made ready on a thread and handed to the main loop: handed over once, through the
// loop only; a job its owner drops first hands nothing over (and frees what it made); a job
// stopped but kept hands over nothing made, so that its owner learns the thread is free.
#include <cairo.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "gui/framework/LSurfaceThread.h"
#include "platform/LRunLoop.h"

namespace {

// Waits without running the loop.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 20000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

TEST(SurfaceThread, HandsOverOnceThroughTheLoopUnlessDroppedOrStopped) {
  enum class Owner { kKeeps, kDrops, kStopsAndKeeps };
  for (const Owner owner : {Owner::kKeeps, Owner::kDrops, Owner::kStopsAndKeeps}) {
    SCOPED_TRACE(int(owner));
    std::atomic<bool> mayFinish{false};
    int handed = 0;
    cairo_surface_t* got = nullptr;
    std::shared_ptr<LSurfaceThread> job = LSurfaceThread::Start(
        [&] {
          while (!mayFinish) std::this_thread::yield();  // the owner decides first
          return cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 3);
        },
        [&](LSurfaceThread* from, cairo_surface_t* surface) {
          EXPECT_EQ(from, job.get());
          ++handed;
          got = surface;
        });
    ASSERT_TRUE(job);
    if (owner == Owner::kStopsAndKeeps) job->RequestStop();
    mayFinish = true;
    if (owner == Owner::kDrops) {
      job.reset();  // waits for the thread; what it made is freed with the job
    } else {
      ASSERT_TRUE(WaitUntil([&] { return job->exitedSignal.IsSet(); }));
      EXPECT_EQ(handed, 0) << "handed over outside the main loop's dispatch";
    }
    for (int i = 0; i < 20; ++i) LRunLoop::RunOnce(5);
    EXPECT_EQ(handed, owner == Owner::kDrops ? 0 : 1);
    if (owner == Owner::kKeeps) {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(cairo_image_surface_get_width(got), 4);
      cairo_surface_destroy(got);
    } else {
      EXPECT_EQ(got, nullptr);
    }
  }
}

}  // namespace
