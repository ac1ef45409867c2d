// The worker that applies a file's effects for a preview: it copies the source image, runs the
// whole effects pipeline on the copy, keeps the result and tells its owner through queued
// notifications what happened. Every payload is the thread object's address (8 bytes), so an
// owner with several threads knows which one spoke.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/threads/LThread.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"
#include "options/EffectsOptions.h"

class LQueuedNotifyDataHandler;

enum : uint32_t {
  kEffectsImageDone = 10001,       // the result holds the finished image
  kEffectsImageCancelled = 10002,  // also a pipeline status 14 (a missing network file among them)
  kEffectsImageFailed = 10003,     // no working copy, or the pipeline failed
  kEffectsImageTooLarge = 10004,   // the image would become too large for the output (status 8)
  kEffectsImageProgress = 10005,   // lastProgress holds the new value
};

class QVEffectsImageThread : public LThread {
 public:
  // The source, the watermark and the output stay the owner's; they must outlive the thread's
  // final notification unchanged. The two flags are kept for the owner and not read here.
  QVEffectsImageThread(const EffectsOptions& options, const QVImageCodec* output,
                       const LImageBuffer* source, const LImageBuffer* watermark, bool flag1,
                       bool flag2);
  ~QVEffectsImageThread() override;

  // Posts exactly one of 10001 to 10004 at its end.
  void Run() override;
  // Posts 10005 when the value is at least 0.01 above the last one posted.
  void SetProgress(double value) override;

  // Set by the owner before Start and cleared when it takes the final notification.
  std::atomic<LQueuedNotifyDataHandler*> notifyHandler{nullptr};
  QVEffectsImageThread* nextThread = nullptr;
  EffectsOptions options;
  const QVImageCodec* output = nullptr;
  const LImageBuffer* source = nullptr;
  const LImageBuffer* watermark = nullptr;
  bool flag1 = false;
  bool flag2 = false;
  LImageBuffer result;
  std::atomic<double> lastProgress{0.0};

 protected:
  // Posts the code with this thread's address; tests watch the posts here.
  virtual void Post(uint32_t code);
};
