// The writer's handle on zlib compression (level 9) for object streams and cross-reference
// streams; a writer that has one writes them, one without writes a classic file.
#pragma once

#include <cstdint>

#include "codecs/LMemoryOutput.h"

class LProgressHandler;

class LPDFDeflater {
 public:
  // Compresses length bytes into out (replacing what it held), honouring cancellation.
  // 0 done, 1 cancelled, 2 failed.
  int Deflate(LProgressHandler* progress, const uint8_t* data, uint64_t length,
              LMemoryBlock* out) const;
};
