/*
 * Owns one file descriptor and does unbuffered line and text input and output on it. Both line
 * readers go through ReadLineByte, which takes one byte per system call so that the descriptor
 * always stands just behind the line consumed. Reads and writes can therefore be mixed with direct
 * use of fd, and no buffered state has to be kept in step.
 */
#include "base/files/LFile.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

#include "base/files/LFileSystem.h"
#include "base/strings/LString.h"

namespace {

// Lines longer than this are cut in a growable string (its sink stops at 2 GiB as well).
constexpr uint64_t kLongestLine = uint64_t{1} << 31;

}  // namespace

bool LFile::OpenForReading(const char* path, uint32_t lockTimeoutMs) {
  // The file held before is given up even when the new one then fails to open.
  Close();
  fd = OpenFileForReading(path, lockTimeoutMs);
  return fd != -1;
}

bool LFile::OpenForWriting(const char* path, uint32_t lockTimeoutMs, unsigned mode) {
  Close();
  fd = OpenFileForWriting(path, lockTimeoutMs, mode);
  return fd != -1;
}

void LFile::Close() {
  if (fd != -1) close(fd);
  fd = -1;
}

// Ownership passes to the caller, who must close the descriptor; the destructor then finds nothing
// to close.
int LFile::Release() {
  int descriptor = fd;
  fd = -1;
  return descriptor;
}

int LFile::ReadLineByte(bool& atLineEnd) {
  unsigned char c;
  ssize_t got;
  do {
    got = read(fd, &c, 1);
  } while (got < 0 && errno == EINTR);
  // A return of -1 with atLineEnd still false means the end of the file or an error, and the
  // callers rely on that difference to report an unterminated last line.
  if (got != 1) return -1;
  if (c != '\r' && c != '\n') return c;
  atLineEnd = true;
  unsigned char next;
  do {
    got = read(fd, &next, 1);
  } while (got < 0 && errno == EINTR);
  // CR LF and LF CR make one end; anything else belongs to the next line.
  if (got == 1 && (next == c || (next != '\r' && next != '\n'))) lseek(fd, -1, SEEK_CUR);
  return -1;
}

bool LFile::ReadLine(char* buffer, uint64_t size) {
  if (size > 0) buffer[0] = 0;
  if (fd == -1) return false;
  uint64_t kept = 0;
  bool atLineEnd = false;
  for (int c; (c = ReadLineByte(atLineEnd)) >= 0;) {
    if (kept + 1 < size) buffer[kept++] = static_cast<char>(c);
  }
  if (size > 0) buffer[kept] = 0;
  return atLineEnd || kept > 0;
}

bool LFile::ReadLineString(LStringLongTemplate<char>& line) {
  line.Reserve(kShortStringSize);
  line.Clear();
  if (fd == -1) return false;
  bool atLineEnd = false;
  for (int c; (c = ReadLineByte(atLineEnd)) >= 0;) {
    char byte = static_cast<char>(c);
    // Bytes beyond the limit are still read, so the next call starts at the next line.
    if (line.Length() < kLongestLine) AppendToLongStringSink(line, &byte, 1);
  }
  return atLineEnd || !line.IsEmpty();
}

uint64_t LFile::ReadText(char* buffer, uint64_t size) {
  buffer[0] = 0;
  if (fd == -1) return 0;
  ssize_t got;
  do {
    got = read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return 0;
  buffer[got] = 0;
  return static_cast<uint64_t>(got);
}

bool LFile::WriteString(const char* text) {
  if (fd == -1 || !text) return false;
  uint64_t length = strlen(text);
  return WriteFully(fd, text, length) == length;
}

// The line feed is a second write, attempted only when the whole text went out.
bool LFile::WriteLine(const char* text) { return WriteString(text) && WriteString("\n"); }

uint64_t LFile::PrintFormatted(const char* format, ...) {
  LStringLongTemplate<char> text;
  text.Reserve(kShortStringSize);
  va_list args;
  va_start(args, format);
  uint64_t length = FormatIntoLongStringV(text, format, args);
  va_end(args);
  if (fd != -1) WriteFully(fd, text.CStr(), length);
  // This is the formatted length, whether or not a descriptor took the bytes.
  return length;
}

uint64_t LFile::GetSize() const {
  struct stat info;
  if (fd == -1 || fstat(fd, &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}
