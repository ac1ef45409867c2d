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
  // Large canvases and frames are legal (and bounded by the decoder) but only slow the search.
  constexpr uint64_t kLargest = 1u << 18;
  if (uint64_t(decoder.GetCanvasWidth()) * uint64_t(decoder.GetCanvasHeight()) > kLargest) return 0;
  const uint64_t frames = decoder.GetFrameCount() < 8 ? decoder.GetFrameCount() : 8;
  for (uint64_t i = 0; i < frames; ++i) {
    int width = 0, height = 0;
    decoder.GetFrameInfo(i, nullptr, nullptr, &width, &height, nullptr);
    if (uint64_t(width) * uint64_t(height) > kLargest) return 0;
  }
  LImageBuffer canvas;
  int32_t bits = 0;
  for (uint64_t i = 0; i < frames; ++i) decoder.ComposeFrame(&progress, &canvas, &bits, i);
  if (frames > 1) decoder.ComposeFrame(&progress, &canvas, &bits, 0);
  return 0;
}
