// TGA decoding, from memory and from a file: both sides must agree.
#include <cstddef>
#include <cstdint>

#include "codecs/builtin/TgaCodec.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::DecodeBothSides(DecodeTgaImage, kImageCodecTGA, data, size);
  return 0;
}
