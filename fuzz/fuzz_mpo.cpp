// Multi-picture files: the index parsed and the first picture decoded from memory and from a
// file (both sides must agree), then the index walked for the other pictures as the image source
// walks it.
#include <cstddef>
#include <cstdint>

#include "codecs/builtin/MpoCodec.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Pictures are decoded by the JPEG route, which accepts large frames from small inputs (rows it
// lacks come out grey); they are legal but only slow the search for faults of the index.
bool DeclaresLargeFrame(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 9 <= size; ++i) {
    if (data[i] == 0xFF && data[i + 1] >= 0xC0 && data[i + 1] <= 0xCF && data[i + 1] != 0xC4 &&
        data[i + 1] != 0xC8 && data[i + 1] != 0xCC) {
      const uint64_t height = uint64_t(data[i + 5]) << 8 | data[i + 6];
      const uint64_t width = uint64_t(data[i + 7]) << 8 | data[i + 8];
      if (width * height > (1u << 20)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (DeclaresLargeFrame(data, size)) return 0;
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
