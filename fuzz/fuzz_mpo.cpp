// Multi-picture files: the index parsed and the first picture decoded from memory and from a
// file (both sides must agree), then the index walked for the other pictures as the image source
// walks it.
#include <cstddef>
#include <cstdint>

#include "codecs/builtin/MpoCodec.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::DecodeBothSides(DecodeMpoImage, kImageCodecMPO, data, size);
  LMemoryReader memory(data, size);
  CodecByteSource source(&memory);
  LMpoIndex index;
  LDefaultProgressHandler progress;
  if (ParseMpoIndex(source, &index, &progress) != 0) return 0;
  const uint32_t pictures = index.count < 4 ? index.count : 4;
  for (uint32_t i = 1; i < pictures; ++i) {
    LImageBuffer image;
    DecodeMpoPicture(source, index, &progress, &image, i, nullptr);
  }
  return 0;
}
