// Exif blocks as JPEG APP1 segments and PNG chunks carry them: the tree read from the block, its
// resolution, and the block rebuilt from the tree that was read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/formats/ExifMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LExifTagList tags;
  ReadExifFromMemory(data, size, tags);
  double x = 0, y = 0;
  ReadExifResolutionFromMemory(data, size, &x, &y);
  PrepareExifForOutput(tags, true, 11811, 11811);
  std::vector<uint8_t> segment;
  if (BuildExifApp1Segment(tags, segment)) {
    // What we write must read back.
    LExifTagList again;
    ReadExifFromMemory(segment.data() + 4, segment.size() - 4, again);
  }
  return 0;
}
