// Rich text read from pasted or loaded RTF, written back out again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/appkit/AKRTF.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  AKTextStorage text;
  std::string error;
  if (AKReadRTF(input, &text, &error)) {
    std::string out = AKWriteRTF(text);
    AKTextStorage again;
    AKReadRTF(out, &again, &error);
  }
  return 0;
}
