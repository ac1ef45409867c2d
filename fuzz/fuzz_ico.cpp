// Icon files: the entry choice and the decoding of the chosen entry (a bitmap with its AND mask,
// or an embedded PNG) from memory and from a file (both sides must agree), then every entry as
// a frame of the system image route's icon reader.
#include <cstddef>
#include <cstdint>

#include "codecs/builtin/IcoCodec.h"
#include "codecs/imageio/SystemImageRoute.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::DecodeBothSides(DecodeIcoImage, kImageCodecICO, data, size);
  const LSystemInput input(data, size);
  LSystemFrameReader* reader = CreateSystemFrameReader(input, kImageCodecICO);
  LDefaultProgressHandler progress;
  if (reader && reader->Open(&progress, input) == 0) {
    const uint64_t frames = reader->GetFrameCount() < 8 ? reader->GetFrameCount() : 8;
    for (uint64_t n = 1; n <= frames; ++n) {
      LImageBuffer image;
      int32_t bits = 0;
      reader->DecodeFrame(&progress, n, LSystemDecodeOptions(), &image, &bits);
    }
  }
  delete reader;
  return 0;
}
