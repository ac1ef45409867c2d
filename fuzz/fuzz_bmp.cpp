// BMP and DIB decoding from memory: every input goes through both, the DIB decoder reading it
// as a bare info header, palette and rows.
#include <cstddef>
#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "codecs/builtin/BmpCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LDefaultProgressHandler progress;
  {
    LMemoryReader source(data, size);
    LImageBuffer image;
    LImageDecodeRequest request;
    request.memorySource = &source;
    request.id = kImageCodecBMP;
    request.out = &image;
    DecodeBmpImage(&progress, &request);
  }
  {
    LMemoryReader source(data, size);
    LImageBuffer image;
    DibDecodeRequest request;
    request.memorySource = &source;
    request.out = &image;
    DecodeDibImage(&progress, &request);
  }
  return 0;
}
