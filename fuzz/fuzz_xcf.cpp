// Layered XCF documents decoded from memory.
#include <cstddef>
#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "codecs/builtin/XcfDecoder.h"

// Runs one decode per input and ignores its result, so refused bytes end the run as normally as a
// decoded picture.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LDefaultProgressHandler progress;
  LMemoryReader source(data, size);
  LImageBuffer image;
  LLayeredDecodeRequest request;
  // Source and image are passed by address, so both must outlive the decode call.
  request.memorySource = &source;
  request.out = &image;
  DecodeXcfImage(&progress, &request);
  return 0;
}
