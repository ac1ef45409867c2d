// What the fuzz targets share: the input as a file for the parsers that read descriptors or
// paths, and the check that a decoder gives the same answer from memory and from a file.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/files/LBufferedFileReader.h"
#include "base/strings/LString.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/ImageCodecDispatch.h"

namespace qvfuzz {

// The input in an anonymous memory file: nothing touches the disk, and `path` names it for the
// parsers that open paths themselves.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) {
    fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd < 0) return;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = write(fd, data + done, size - done);
      if (n <= 0) {
        close(fd);
        fd = -1;
        return;
      }
      done += static_cast<size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  }
  ~MemoryFile() {
    if (fd >= 0) close(fd);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  bool IsOpen() const { return fd >= 0; }

  int fd = -1;
  char path[64] = {};
};

// A difference between two routes that must agree is a finding like a crash.
[[noreturn]] inline void Disagree(const char* what) {
  fprintf(stderr, "fuzz: %s\n", what);
  abort();
}

// Same format, size and pixel bytes (only the bytes of each row that hold pixels).
inline bool SameImage(const LImageBuffer& a, const LImageBuffer& b) {
  if (a.GetPixelFormat() != b.GetPixelFormat() || a.GetWidth() != b.GetWidth() ||
      a.GetHeight() != b.GetHeight())
    return false;
  if (!a.GetPixels() || !b.GetPixels()) return a.GetPixels() == b.GetPixels();
  const uint64_t rowBytes =
      (uint64_t(a.GetWidth()) * GetPixelFormatBits(a.GetPixelFormat()) + 7) / 8;
  for (int y = 0; y < a.GetHeight(); ++y) {
    if (memcmp(a.GetPixels() + uint64_t(y) * a.GetStride(),
               b.GetPixels() + uint64_t(y) * b.GetStride(), rowBytes) != 0)
      return false;
  }
  return true;
}

// Decodes from memory and from a file through the one decoder that serves both sides; the two
// must give the same result, and on success the same image.
inline void DecodeBothSides(LImageDecoderFunc decoder, int32_t id, const uint8_t* data,
                            size_t size) {
  MemoryFile file(data, size);
  if (!file.IsOpen()) return;
  LMemoryReader source(data, size);
  LBufferedFileReader reader(file.fd);
  LImageDecodeRequest requests[2];  // memory, file
  requests[0].memorySource = &source;
  requests[1].fileSource = &reader;
  LImageBuffer images[2];
  int results[2];
  LDefaultProgressHandler progress;
  for (int side = 0; side < 2; ++side) {
    requests[side].id = id;
    requests[side].out = &images[side];
    results[side] = decoder(&progress, &requests[side]);
  }
  if (results[0] != results[1]) Disagree("memory and file decodes give different results");
  if (results[0] == 0 && (!SameImage(images[0], images[1]) ||
                          requests[0].sourceBitsPerPixel != requests[1].sourceBitsPerPixel))
    Disagree("memory and file decodes give different images");
}

// Texts: the readers take C strings, so the input ends at its first NUL or at its end.
inline std::string InputText(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

inline bool SameText(const LStringLongTemplate<char>& a, const LStringLongTemplate<char>& b) {
  return a.Length() == b.Length() && memcmp(a.CStr(), b.CStr(), a.Length()) == 0;
}

}  // namespace qvfuzz
