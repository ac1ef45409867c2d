// The buffered reader of the file-side codecs and loaders, over a descriptor that its owner
// opened and closes.
#pragma once

#include <cstdint>

class LBufferedFileReader {
 public:
  static constexpr uint64_t kBufferSize = 8192;

  LBufferedFileReader() = default;
  explicit LBufferedFileReader(int descriptor) : fd(descriptor) {}

  // Copies up to size bytes, refilling the buffer as needed; a request of more than 256 bytes at
  // an empty buffer is read straight into the caller's memory. Returns the bytes delivered.
  uint64_t Read(void* out, uint64_t size);
  // A line ends at LF, CR or CR LF (an LF CR pair is two ends). Keeps at most size - 1 bytes and
  // drops the rest of a longer line. True at a line end, else true only when a byte was kept.
  bool ReadLine(char* buffer, uint64_t size);
  // The logical position: the descriptor's position less the bytes still buffered.
  uint64_t Tell() const;
  // Moves to an absolute offset (ignored when negative); empties the buffer.
  void Seek(int64_t offset);
  // Moves count bytes on from the logical position (back when negative); empties the buffer.
  void Skip(int64_t count);

  int fd = -1;
  uint8_t buffer[kBufferSize];
  uint64_t pos = 0;
  uint64_t len = 0;

 private:
  bool Refill();
  // The next byte, or -1 at the end of the file.
  int NextByte() { return (pos < len || Refill()) ? buffer[pos++] : -1; }
};
