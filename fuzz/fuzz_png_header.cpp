// A picture's size from its header's first bytes (PNG alone, and PNG, BMP or JPEG by signature):
// any bytes give an answer or a refusal, never a read past them.
#include <cstddef>
#include <cstdint>

#include "codecs/ImageHeaderSize.h"
#include "codecs/LImageSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t width = 0, height = 0;
  ReadPngHeaderSize(data, size, &width, &height);
  ReadImageHeaderSize(data, size, &width, &height);
  return 0;
}
