// A PNG file's size from its first bytes: any bytes give an answer or a refusal, never a read
// past them.
#include <cstddef>
#include <cstdint>

#include "codecs/LImageSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t width = 0, height = 0;
  ReadPngHeaderSize(data, size, &width, &height);
  return 0;
}
