// A picture made ready for drawing (a cairo surface) on a thread of its own and handed to the
// main loop: scaling a large picture takes tens of milliseconds, more on a busy machine, which
// the main loop's paints cannot spare. The owner holds the job; dropping it stops the thread and
// waits for it, and a job dropped before its hand-over hands nothing over.
#pragma once

#include <functional>
#include <memory>

#include "base/threads/LThread.h"

typedef struct _cairo_surface cairo_surface_t;

class LSurfaceThread final : public LThread {
 public:
  // Runs on the thread: the surface, or null when none could be made.
  using Make = std::function<cairo_surface_t*()>;
  // Runs on the main loop once the thread has ended, with the surface made (null when none was,
  // or when the job was stopped first), which it takes over.
  using Take = std::function<void(LSurfaceThread* job, cairo_surface_t* made)>;

  // Null when no thread could be started: the caller then makes the surface itself.
  static std::shared_ptr<LSurfaceThread> Start(Make make, Take take);
  ~LSurfaceThread() override;
  void Run() override;

 private:
  LSurfaceThread(Make make, Take take);
  void HandOver();

  Make make_;
  Take take_;
  std::weak_ptr<LSurfaceThread> self_;
  cairo_surface_t* made_ = nullptr;  // written by the thread, read after it has ended
};
