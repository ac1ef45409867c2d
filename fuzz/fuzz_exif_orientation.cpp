// The orientation of a JPEG's EXIF block, a TIFF's first directory or a bare EXIF block, read
// from memory and from a file: both must give the same code, and only 0 to 8.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "image/support/ExifOrientation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fromMemory = ReadExifOrientationFromMemory(data, size);
  if (fromMemory < 0 || fromMemory > 8) qvfuzz::Disagree("orientation outside 0..8");
  qvfuzz::MemoryFile file(data, size);
  if (!file.IsOpen()) return 0;
  if (ReadExifOrientation(file.path) != fromMemory)
    qvfuzz::Disagree("memory and file give different orientations");
  return 0;
}
