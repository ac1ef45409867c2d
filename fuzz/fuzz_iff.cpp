// Maya IFF and ILBM decoding from memory.
#include <cstddef>
#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "codecs/builtin/IffCodec.h"

// Wraps the input in a reader for one decode and checks nothing afterwards, so refused input
// simply ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LDefaultProgressHandler progress;
  LMemoryReader source(data, size);
  LImageBuffer image;
  LImageDecodeRequest request;
  // The request only points at the reader and image, so both must outlive the decode.
  request.memorySource = &source;
  request.id = kImageCodecMayaIFF;
  request.out = &image;
  DecodeMayaIffImage(&progress, &request);
  return 0;
}
