#include "gui/framework/LSurfaceThread.h"

#include <cairo.h>

#include <utility>

#include "platform/LRunLoop.h"

LSurfaceThread::LSurfaceThread(Make make, Take take)
    : LThread("LSurfaceThread"), make_(std::move(make)), take_(std::move(take)) {}

std::shared_ptr<LSurfaceThread> LSurfaceThread::Start(Make make, Take take) {
  std::shared_ptr<LSurfaceThread> job(new LSurfaceThread(std::move(make), std::move(take)));
  job->self_ = job;
  // Below the interface's own threads: a picture for the screen is not worth a stutter.
  if (!job->LThread::Start(4)) return nullptr;
  return job;
}

LSurfaceThread::~LSurfaceThread() {
  StopAndWait();
  if (made_) cairo_surface_destroy(made_);
}

void LSurfaceThread::Run() {
  cairo_surface_t* made = IsCancelled() ? nullptr : make_();
  if (made && IsCancelled()) {
    cairo_surface_destroy(made);
    made = nullptr;
  }
  made_ = made;
  // Handed over even when stopped: an owner that asked for a stop without waiting learns here
  // that the thread is free for the next job.
  LRunLoop::Post([job = self_] {
    if (std::shared_ptr<LSurfaceThread> held = job.lock()) held->HandOver();
  });
}

void LSurfaceThread::HandOver() {
  StopAndWait();  // the body has returned: this only joins the thread
  take_(this, std::exchange(made_, nullptr));
}
