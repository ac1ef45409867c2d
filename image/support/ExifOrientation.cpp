#include "image/support/ExifOrientation.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "base/files/LByteOrder.h"
#include "base/files/LFile.h"
#include "base/files/LPositionedBytes.h"
#include "base/threads/LProgressHandler.h"
#include "image/geometry/ImageFlip.h"
#include "image/geometry/ImageRotate.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3, kTypeLong = 4;
// A first directory may not list more entries than this; larger counts are corrupt.
constexpr uint32_t kMaxEntries = 4096;

using ByteSource = LPositionedBytes;

// The orientation entry of the first directory of a TIFF structure at base, whose offsets count
// from base and must stay within `limit` bytes of it.
int OrientationOfTiff(const ByteSource& source, uint64_t base, uint64_t limit) {
  uint8_t header[8];
  if (limit < 8 || !source.Read(base, header, 8)) return 0;
  const bool little = header[0] == 'I' && header[1] == 'I';
  if (!little && !(header[0] == 'M' && header[1] == 'M')) return 0;
  if (Load16(header + 2, little) != 42) return 0;
  const uint64_t directory = Load32(header + 4, little);
  uint8_t countBytes[2];
  if (directory > limit - 2 || !source.Read(base + directory, countBytes, 2)) return 0;
  const uint32_t count = Load16(countBytes, little);
  // An empty directory records nothing (and its empty entry table has no storage to read into).
  if (count == 0 || count > kMaxEntries || (limit - directory - 2) / 12 < count) return 0;
  std::vector<uint8_t> entries(12 * count);
  if (!source.Read(base + directory + 2, entries.data(), entries.size())) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = &entries[12 * i];
    if (Load16(e, little) != kOrientationTag) continue;
    const uint32_t type = Load16(e + 2, little);
    const uint32_t value = type == kTypeShort  ? Load16(e + 8, little)
                           : type == kTypeLong ? Load32(e + 8, little)
                                               : 0;
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
  }
  return 0;
}

// The EXIF block of a JPEG lies in an APP1 segment before the first scan.
int OrientationOfJpeg(const ByteSource& source) {
  static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
  uint64_t offset = 2;
  uint8_t marker[4];
  while (source.Read(offset, marker, 4)) {
    if (marker[0] != 0xFF) return 0;
    const uint8_t code = marker[1];
    if (code == 0xFF) {  // fill byte
      offset += 1;
      continue;
    }
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {  // markers without a length
      offset += 2;
      continue;
    }
    if (code == 0xD9 || code == 0xDA) return 0;  // end of image, start of scan
    const uint32_t length = Load16(marker + 2, false);
    if (length < 2) return 0;
    uint8_t id[6];
    if (code == 0xE1 && length >= 2 + 6 + 8 && source.Read(offset + 4, id, 6) &&
        memcmp(id, kExif, 6) == 0) {
      return OrientationOfTiff(source, offset + 10, length - 8);
    }
    offset += 2 + uint64_t{length};
  }
  return 0;
}

int OrientationOf(const ByteSource& source) {
  uint8_t start[6];
  if (!source.Read(0, start, 4)) return 0;
  if (start[0] == 0xFF && start[1] == 0xD8) return OrientationOfJpeg(source);
  if ((start[0] == 'I' && start[1] == 'I') || (start[0] == 'M' && start[1] == 'M')) {
    return OrientationOfTiff(source, 0, source.Size());
  }
  if (source.Read(0, start, 6) && memcmp(start, "Exif\0\0", 6) == 0) {
    return OrientationOfTiff(source, 6, source.Size() - 6);
  }
  return 0;
}

}  // namespace

int ReadExifOrientation(const char* path, uint32_t lockTimeoutMs) {
  LFile file;
  if (!path || !file.OpenForReading(path, lockTimeoutMs)) return 0;
  return OrientationOf(LPositionedBytes(file.fd, file.GetSize()));
}

int ReadExifOrientationFromMemory(const uint8_t* data, uint64_t size) {
  return OrientationOf(LPositionedBytes(data, size));
}

int ApplyImageOrientation(LProgressHandler* progress, int orientation, LImageBuffer& image) {
  if (orientation < 2 || orientation > 8) return 0;
  if (progress && progress->IsCancelled()) return 1;
  // Mirrors and the half turn need no second image where a flip kernel exists.
  static constexpr FlipMode kFlips[5] = {FlipNone, FlipNone, FlipHorizontal, FlipBoth,
                                         FlipVertical};
  if (orientation <= 4 && ImageFlip(kFlips[orientation]).ApplyInPlace(image) == 0) return 0;
  LImageBuffer upright;
  if (OrientImageBuffer(image, upright, orientation) != 0 || !image.MoveFrom(upright)) return 2;
  return 0;
}

int ApplyExifOrientation(LProgressHandler* progress, const char* path, LImageBuffer& image) {
  return ApplyImageOrientation(progress, ReadExifOrientation(path), image);
}
