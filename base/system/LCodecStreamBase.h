// The base of the codec framework's frame streams (frame compositors, decoder bindings): two
// 64-bit values whose meaning belongs to the concrete stream, one operation every stream must
// give, and two it may.
#pragma once

#include <cstdint>

class LCodecStreamBase {
 public:
  LCodecStreamBase() = default;
  virtual ~LCodecStreamBase() = default;
  LCodecStreamBase(const LCodecStreamBase&) = delete;
  LCodecStreamBase& operator=(const LCodecStreamBase&) = delete;

  // The stream's own step (reading or composing the next frame): 0 done, 1 cancelled, 2 failed.
  virtual int Process() = 0;
  // Nothing unless a stream needs them.
  virtual void Reset() {}
  virtual void Flush() {}

  int64_t first = -1;
  int64_t second = -1;
};
