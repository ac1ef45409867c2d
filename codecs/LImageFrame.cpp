/*
 * Sets a frame's format and pixels through its base buffer, then its duration, which Create stores
 * even when the buffer step fails.
 */
#include "codecs/LImageFrame.h"

bool LImageFrame::Create(const LImageFormat& format, int64_t frameDuration, bool allocate) {
  bool ok = allocate ? CreateFromFormat(format) : SetFormat(format);
  duration = frameDuration;
  return ok;
}

void LImageFrame::Assign(const LImageFormat& format, LImageBufferStore* store,
                         int64_t frameDuration) {
  AttachStore(format, store);
  duration = frameDuration;
}
