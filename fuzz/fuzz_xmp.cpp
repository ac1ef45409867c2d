// XMP packets as JPEG, PNG, TIFF and WebP files carry them: the container chosen by the first
// bytes, its segments, chunks or first directory walked to the packet.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/files/LPositionedBytes.h"
#include "codecs/formats/ExifMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string packet = ReadXmpPacket(LPositionedBytes(data, size));
  (void)packet;
  return 0;
}
