// PSD and PSB documents through the layered decoders (the merged image, or the layers blended
// when it is blank), from memory and from a file: both sides must agree.
#include <cstddef>
#include <cstdint>

#include "codecs/builtin/PsdDecoder.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LDefaultProgressHandler progress;
  LMemoryReader source(data, size);
  LImageBuffer fromMemory;
  LLayeredDecodeRequest memoryRequest;
  memoryRequest.memorySource = &source;
  memoryRequest.out = &fromMemory;
  const int memoryResult = DecodePsdFromMemory(&progress, &memoryRequest);

  qvfuzz::MemoryFile file(data, size);
  if (!file.IsOpen()) return 0;
  LBufferedFileReader reader(file.fd);
  LImageBuffer fromFile;
  LLayeredDecodeRequest fileRequest;
  fileRequest.fileSource = &reader;
  fileRequest.out = &fromFile;
  const int fileResult = DecodePsdFromFile(&progress, &fileRequest);

  if (memoryResult != fileResult)
    qvfuzz::Disagree("memory and file decodes give different results");
  if (memoryResult == 0 && (!qvfuzz::SameImage(fromMemory, fromFile) ||
                            memoryRequest.sourceBitsPerPixel != fileRequest.sourceBitsPerPixel ||
                            memoryRequest.layerCount != fileRequest.layerCount))
    qvfuzz::Disagree("memory and file decodes give different images");
  return 0;
}
