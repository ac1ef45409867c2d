// PGF decoding from memory: the header check and the component over libpgf.
#include <cstddef>
#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "codecs/builtin/PgfCodec.h"
#include "image/support/LMemoryReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LMemoryReader source(data, size);
  LImageBuffer image;
  LImageDecodeRequest request;
  request.memorySource = &source;
  request.id = kImageCodecPGF;
  request.out = &image;
  LDefaultProgressHandler progress;
  DecodePgfMemory(&progress, &request);
  return 0;
}
