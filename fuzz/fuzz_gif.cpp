// GIF parsing and frame composition from memory: every frame of the first few is composed in
// order, then the first again, so that the kept canvas and the restart from the start both run.
#include <cstddef>
#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "codecs/builtin/GifDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LMemoryReader memory(data, size);
  CodecByteSource source(&memory);
  LGifDecoder decoder(&source);
  LDefaultProgressHandler progress;
  if (decoder.Parse(&progress) != 0) return 0;
  const uint64_t frames = decoder.GetFrameCount() < 8 ? decoder.GetFrameCount() : 8;
  LImageBuffer canvas;
  int32_t bits = 0;
  for (uint64_t i = 0; i < frames; ++i) decoder.ComposeFrame(&progress, &canvas, &bits, i);
  if (frames > 1) decoder.ComposeFrame(&progress, &canvas, &bits, 0);
  return 0;
}
