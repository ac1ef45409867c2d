/*
 * Runs a row function over an image from top to bottom while reporting progress and watching for
 * cancellation. RunStandardKernelEntry checks the image and the handler, then hands over to
 * RunEffectRowWalk, which changes the pixels in place. EffectDispatchResult takes no part in the
 * walk and lets cancellation outrank an invalid image.
 */
#include "effects/EffectKernelFrame.h"

#include <time.h>

#include "image/model/LImageRowIterator.h"

int EffectDispatchResult(LProgressHandler& progress, const LImageBuffer& image) {
  if (progress.IsCancelled()) return EffectCancelled;
  return image.IsValid() ? EffectDone : EffectFailed;
}

uint32_t EffectClockMs() {
  // A monotonic clock: a wall-clock step must neither stall nor hasten the polls.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

int RunEffectRowWalk(LProgressHandler& progress, LImageBuffer& image, EffectRowFunction row,
                     void* context, EffectClock clock) {
  if (!image.IsValid()) return EffectFailed;
  progress.SetProgress(0.0);
  const int height = image.GetHeight();
  if (height == 0) return EffectFailed;
  // With 100 rows the step is 10, so reports come after rows 11, 22, 33 and so on; under ten rows
  // it is 0 and each row reports.
  const int step = height / 10;
  LImageRowIterator rows(image);
  if (!rows.IsValid()) return EffectFailed;
  if (progress.IsCancelled()) return EffectCancelled;
  const int width = image.GetWidth();
  uint32_t last = clock();
  int done = 0;
  int mark = step;
  for (int y = 0; y < height && rows.IsValid(); ++y) {
    const uint32_t now = clock();
    // Unsigned subtraction survives the counter's wrap: from 0xFFFFFFF0 to 0x30 it gives 64, which
    // is over 50 and polls.
    if (uint32_t(now - last) > kEffectPollIntervalMs) {
      if (progress.IsCancelled()) return EffectCancelled;
      last = now;
    }
    row(context, rows.GetRow(), width);
    rows.Next();
    if (++done > mark) {
      mark = done + step;
      progress.SetProgress(double(done) / double(height));
    }
  }
  return EffectDone;
}

int RunStandardKernelEntry(LProgressHandler& progress, LImageBuffer& image, EffectRowFunction row,
                           void* context, EffectClock clock) {
  if (!image.IsValid()) {
    progress.ShowMessage("Out of memory");
    return EffectFailed;
  }
  if (progress.IsCancelled()) return EffectCancelled;
  return RunEffectRowWalk(progress, image, row, context, clock);
}
