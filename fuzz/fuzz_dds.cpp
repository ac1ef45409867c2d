// DirectDraw surfaces from memory: headers with and without the DX10 extension, block-coded
// and uncompressed surfaces.
#include <cstddef>
#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "codecs/builtin/DdsCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LDefaultProgressHandler progress;
  LMemoryReader source(data, size);
  LImageBuffer image;
  LImageDecodeRequest request;
  request.memorySource = &source;
  request.id = kImageCodecDDS;
  request.out = &image;
  DecodeDDSImage(&progress, &request);
  return 0;
}
