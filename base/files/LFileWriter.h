// The output file of the file-side encoders and writers: one descriptor, written and positioned
// directly (no buffering), closed by the destructor.
#pragma once

#include <cstdint>

class LFileWriter {
 public:
  LFileWriter() = default;
  // Takes ownership of the descriptor (-1 for none).
  explicit LFileWriter(int descriptor) : fd(descriptor) {}
  virtual ~LFileWriter();
  LFileWriter(const LFileWriter&) = delete;
  LFileWriter& operator=(const LFileWriter&) = delete;

  int GetDescriptor() const { return fd; }
  bool IsOpen() const { return fd != -1; }

  // Writes all size bytes, continuing after partial writes. Returns the bytes written: size on
  // success, fewer when a write failed, 0 without a descriptor.
  uint64_t Write(const void* data, uint64_t size);
  // lseek on the descriptor; -1 on failure or without a descriptor.
  int64_t Seek(int64_t offset, int whence);
  int64_t Tell();

  // Closes the descriptor now (true when there was none or close succeeded).
  bool Close();
  // Gives the descriptor back to the caller without closing it.
  int Release();

  int fd = -1;
};
