// One frame of an animated or multi-page image: its pixels and how long it is shown (as its
// writer counts time), for the multi-frame sources and sinks.
#pragma once

#include <cstdint>

#include "image/model/LImageBuffer.h"

class LImageFrame : public LImageBuffer {
 public:
  LImageFrame() = default;

  // The buffer holds pixels for a valid format.
  bool IsValid() const { return LImageBuffer::IsValid() && HasPixelMemory(); }
  LImageBuffer& GetBuffer() { return *this; }
  const LImageBuffer& GetBuffer() const { return *this; }
  int64_t GetDuration() const { return duration; }
  void SetDuration(int64_t value) { duration = value; }

  // With allocate, new pixels for the format with default strides; without, the format alone,
  // keeping the current pixels only when they are laid out the same and large enough.
  bool Create(const LImageFormat& format, int64_t frameDuration, bool allocate);
  // Takes the format and the pixel store (owned from now on), then the duration.
  void Assign(const LImageFormat& format, LImageBufferStore* store, int64_t frameDuration);

  int64_t duration = 0;
  uint64_t spare = 0;
};
