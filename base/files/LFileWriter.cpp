/*
 * Passes writes and seeks straight to one descriptor; -1 marks the closed state that Write, Seek
 * and Close test first, so the destructor does nothing after Close or Release.
 */
#include "base/files/LFileWriter.h"

#include <errno.h>
#include <unistd.h>

#include "base/files/LFileSystem.h"

LFileWriter::~LFileWriter() { Close(); }

uint64_t LFileWriter::Write(const void* data, uint64_t size) {
  if (fd == -1) return 0;
  return WriteFully(fd, data, size);
}

int64_t LFileWriter::Seek(int64_t offset, int whence) {
  if (fd == -1) return -1;
  return lseek(fd, offset, whence);
}

int64_t LFileWriter::Tell() { return Seek(0, SEEK_CUR); }

bool LFileWriter::Close() {
  if (fd == -1) return true;
  int result = close(fd);
  // Cleared even when close fails, because the number may already belong to another file.
  fd = -1;
  return result == 0;
}

int LFileWriter::Release() {
  int descriptor = fd;
  fd = -1;
  return descriptor;
}
