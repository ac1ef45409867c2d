// The photographic formats of the system image route from memory: the reader chosen by content
// (JPEG, PNG, TIFF, JPEG 2000, OpenEXR, ICO, ICNS), every frame up to a few, upright and at a
// reduced scale too.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"
#include "platform/imageio/SystemFrameReader.h"
#include "platform/imageio/SystemImageRoute.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = RegisterSystemImageRoute();
  (void)registered;
  LDefaultProgressHandler progress;
  const LSystemInput input(data, size);
  std::unique_ptr<LSystemFrameReader> reader(CreateSystemFrameReader(input, -1));
  if (!reader || reader->Open(&progress, input) != 0) return 0;
  const uint64_t frames = reader->GetFrameCount();
  for (uint64_t n = 1; n <= frames && n <= 3; ++n) {
    LSystemDecodeOptions options;
    if (n == 2) options.minWidth = 8;  // a reduced decode where the format has one
    LImageBuffer image;
    int32_t bits = 0;
    reader->DecodeFrame(&progress, n, options, &image, &bits);
  }
  return 0;
}
