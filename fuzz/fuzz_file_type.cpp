// Content detection from memory: fixed signatures and the headers checked field by field
// (netpbm, PCX, TGA), with the extension list it fills.
#include <cstddef>
#include <cstdint>

#include "base/strings/LFormat.h"
#include "codecs/FileTypeDetection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t flags = 0;
  char extensions[kShortStringSize];
  DetectFileTypeOfMemory(data, size, &flags, extensions);
  return 0;
}
