// Wireless bitmap decoding, from memory and from a file: both sides must agree.
#include <cstddef>
#include <cstdint>

#include "codecs/builtin/WbmpCodec.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::DecodeBothSides(DecodeWbmpImage, kImageCodecWBMP, data, size);
  return 0;
}
