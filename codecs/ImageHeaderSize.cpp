#include "codecs/ImageHeaderSize.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <new>

#include "codecs/LImageSource.h"

namespace {

// Far enough for the metadata segments a camera writes before a JPEG's frame header.
constexpr size_t kHeaderBytes = size_t{1} << 20;

uint32_t ReadLE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t ReadBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

bool ReadBmpHeaderSize(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
  if (size < 26 || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t headerSize = ReadLE32(data + 14);
  if (headerSize == 12) {
    *width = uint32_t(data[18] | data[19] << 8);
    *height = uint32_t(data[20] | data[21] << 8);
    return true;
  }
  if (headerSize < 40) return false;
  const int32_t w = int32_t(ReadLE32(data + 18));
  const int32_t h = int32_t(ReadLE32(data + 22));
  // A negative height stores the rows top down.
  *width = w < 0 ? 0 : uint32_t(w);
  *height = h < 0 ? uint32_t(0) - uint32_t(h) : uint32_t(h);
  return true;
}

bool IsFrameHeaderMarker(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool ReadJpegHeaderSize(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return false;
    const uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    // The scan or the end before any frame header: no size to tell.
    if (marker == 0xDA || marker == 0xD9) return false;
    const size_t length = ReadBE16(data + at + 2);
    if (length < 2) return false;
    if (IsFrameHeaderMarker(marker)) {
      if (at + 9 > size || length < 7) return false;
      *height = ReadBE16(data + at + 5);
      *width = ReadBE16(data + at + 7);
      return true;
    }
    at += 2 + length;
  }
  return false;
}

}  // namespace

bool ReadImageHeaderSize(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
  if (!data || !width || !height) return false;
  return ReadPngHeaderSize(data, size, width, height) ||
         ReadBmpHeaderSize(data, size, width, height) ||
         ReadJpegHeaderSize(data, size, width, height);
}

bool ReadImageFileHeaderSize(const char* path, uint32_t* width, uint32_t* height) {
  const int fd = path ? open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
  if (fd < 0) return false;
  std::unique_ptr<uint8_t[]> head(new (std::nothrow) uint8_t[kHeaderBytes]);
  size_t got = 0;
  while (head && got < kHeaderBytes) {
    const ssize_t n = read(fd, head.get() + got, kHeaderBytes - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  return head && ReadImageHeaderSize(head.get(), got, width, height);
}
