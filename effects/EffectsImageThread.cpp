#include "effects/EffectsImageThread.h"

#include "base/threads/LQueuedNotifyDataHandler.h"
#include "effects/EffectsPipeline.h"
#include "image/model/LImageRowIterator.h"

QVEffectsImageThread::QVEffectsImageThread(const EffectsOptions& options,
                                           const QVImageCodec* output, const LImageBuffer* source,
                                           const LImageBuffer* watermark, bool flag1, bool flag2)
    : LThread("Effects image"),
      options(options),
      output(output),
      source(source),
      watermark(watermark),
      flag1(flag1),
      flag2(flag2) {}

QVEffectsImageThread::~QVEffectsImageThread() {
  // Run reads this object's members: the body must have ended before they go.
  StopAndWait();
}

void QVEffectsImageThread::Post(uint32_t code) {
  LQueuedNotifyDataHandler* const handler = notifyHandler.load();
  if (handler == nullptr) return;
  const uint64_t self = uint64_t(reinterpret_cast<uintptr_t>(this));
  PostBytes(handler, code, &self, sizeof self);
}

void QVEffectsImageThread::SetProgress(double value) {
  // Steps of a hundredth count even when the subtraction lands a hair below it (0.21 - 0.2).
  if (value - lastProgress.load() >= 0.01 - 1e-9) {
    lastProgress.store(value);
    Post(kEffectsImageProgress);
  }
}

void QVEffectsImageThread::Run() {
  LImageBuffer working;
  const bool made = source != nullptr &&
                    working.Create(source->GetWidth(), source->GetHeight(), source->GetPixelFormat());
  if (IsCancelled()) return Post(kEffectsImageCancelled);
  if (!made || !working.IsValid()) return Post(kEffectsImageFailed);
  // The rows are copied on the band workers: a fresh buffer's first touch (its page faults)
  // costs more than the copy itself and is spread over the cores with it.
  if (!working.CopyPixelsFrom(*source) && !working.CopyFrom(*source)) {
    return Post(kEffectsImageFailed);
  }
  working.SetResolutionX(source->GetResolutionX());
  working.SetResolutionY(source->GetResolutionY());
  if (IsCancelled()) return Post(kEffectsImageCancelled);
  LProgressRange range(this, 0.2, 0.8);
  static const QVImageCodec kDefaultOutput{};
  static const LImageBuffer kNoWatermark;
  const int32_t status =
      ApplyEffectsToImage(range, working, options, output ? *output : kDefaultOutput,
                          watermark ? *watermark : kNoWatermark, 1.0f);
  switch (status) {
    case 10:
    case 11:
    case 12:
    case 21:
      result.MoveFrom(working);
      return Post(kEffectsImageDone);
    case 8:
      return Post(kEffectsImageTooLarge);
    case 14:
      return Post(kEffectsImageCancelled);
    default:
      return Post(kEffectsImageFailed);
  }
}
