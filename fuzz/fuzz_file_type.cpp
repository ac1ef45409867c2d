// Naming a file's type by its content, from memory, from an open file and from a path: all
// three look at the same first and last bytes and must agree on the code, the flags and the
// extensions.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/FileTypeDetection.h"
#include "codecs/LImageCodec.h"
#include "fuzz/FuzzSupport.h"

namespace {

struct Verdict {
  int code = kFileTypeUnknown;
  uint8_t flags = 0;
  char extensions[260] = {};
  bool operator==(const Verdict& other) const {
    return code == other.code && flags == other.flags &&
           memcmp(extensions, other.extensions, sizeof extensions) == 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Verdict memory;
  memory.code = DetectFileTypeOfMemory(data, size, &memory.flags, memory.extensions);
  ImageCodecFromFileType(memory.code);

  qvfuzz::MemoryFile file(data, size);
  if (!file.IsOpen()) return 0;
  Verdict open;
  {
    LBufferedFileReader reader(file.fd);
    open.code = DetectFileType(&reader, &open.flags, open.extensions);
  }
  Verdict byPath;
  byPath.code = DetectFileTypeOfPath(file.path, &byPath.flags, byPath.extensions);
  if (!(memory == open) || !(memory == byPath))
    qvfuzz::Disagree("memory, file and path detections differ");
  return 0;
}
