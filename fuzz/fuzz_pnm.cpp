// PNM, PBM, PGM and PPM decoding from memory.
#include <cstddef>
#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "codecs/builtin/PnmCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LMemoryReader source(data, size);
  LImageBuffer image;
  LImageDecodeRequest request;
  request.memorySource = &source;
  request.id = kImageCodecPNM;
  request.out = &image;
  LDefaultProgressHandler progress;
  DecodePnmImage(&progress, &request);
  return 0;
}
