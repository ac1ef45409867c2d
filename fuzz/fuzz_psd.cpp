// Photoshop documents from memory: the merged image, the layer section and the image resources,
// and the composite of the layers when the merged image is blank.
#include <cstddef>
#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "codecs/builtin/PsdDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LDefaultProgressHandler progress;
  LMemoryReader source(data, size);
  LImageBuffer image;
  LLayeredDecodeRequest request;
  request.memorySource = &source;
  request.out = &image;
  DecodePsdFromMemory(&progress, &request);
  return 0;
}
