// SVG size reduction on any text, and path data on its own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/threads/LProgressHandler.h"
#include "vector/writers/LSvgReducer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  LDefaultProgressHandler progress;
  std::string reduced;
  ReduceSvgText(&progress, text, &reduced);
  std::string path = text.substr(0, 4096);
  MinifySVGPathData(path);
  return 0;
}
