// A file descriptor with line and text input and output. Every operation on a holder without a
// descriptor does nothing and reports nothing read; the holder closes its descriptor.
#pragma once

#include <cstdint>

#include "base/strings/LFormat.h"

template <typename T>
class LStringLongTemplate;
template <>
class LStringLongTemplate<char>;

class LFile {
 public:
  LFile() = default;
  explicit LFile(int descriptor) : fd(descriptor) {}
  ~LFile() { Close(); }
  LFile(const LFile&) = delete;
  LFile& operator=(const LFile&) = delete;

  // The system's two ways of opening (see OpenFileForReading/OpenFileForWriting); any file held
  // before is closed. False when the file counts as not opened.
  bool OpenForReading(const char* path, uint32_t lockTimeoutMs);
  bool OpenForWriting(const char* path, uint32_t lockTimeoutMs, unsigned mode = 0666);
  void Close();
  int Release();
  bool IsOpen() const { return fd != -1; }

  // Reads up to a line end (CR, LF, CR LF or LF CR; two equal ones are two ends) and keeps at
  // most size - 1 bytes, dropping the rest of a longer line. True at a line end, else true only
  // when a byte was kept.
  bool ReadLine(char* buffer, uint64_t size);
  bool ReadLineString(LStringLongTemplate<char>& line);
  // One read of up to size bytes and a NUL after them (buffer holds size + 1 bytes). Returns the
  // bytes read, 0 at the end, on an error or without a descriptor.
  uint64_t ReadText(char* buffer, uint64_t size);

  // Write the text's bytes (no terminator); true when all were written.
  bool WriteString(const char* text);
  bool Print(const char* text) { return WriteString(text); }
  bool WriteLine(const char* text);
  // Formats with the system's formatter and writes the text; returns its length.
  uint64_t PrintFormatted(const char* format, ...) QV_PRINTF_FORMAT(2, 3);

  // st_size, 0 on failure or without a descriptor.
  uint64_t GetSize() const;

  int fd = -1;

 private:
  // Next byte of the line, or -1 at the end or on an error; line ends are consumed.
  int ReadLineByte(bool& atLineEnd);
};
