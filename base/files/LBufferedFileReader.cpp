/*
 * Serves reads, lines and seeks from one buffer over a file descriptor. The bytes from pos up to
 * len are read but not yet delivered, so the descriptor stands len - pos bytes ahead of the
 * logical position. Tell and Skip correct for that gap, and anything else that moves the
 * descriptor would break it.
 */
#include "base/files/LBufferedFileReader.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr uint64_t kDirectReadThreshold = 256;

ssize_t ReadOnce(int fd, void* out, uint64_t size) {
  ssize_t got;
  do {
    got = read(fd, out, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace

bool LBufferedFileReader::Refill() {
  // Emptied before the read, so a failed refill leaves no stale bytes to deliver.
  pos = 0;
  len = 0;
  if (fd == -1) return false;
  ssize_t got = ReadOnce(fd, buffer, kBufferSize);
  if (got <= 0) return false;
  len = static_cast<uint64_t>(got);
  return true;
}

uint64_t LBufferedFileReader::Read(void* out, uint64_t size) {
  uint8_t* target = static_cast<uint8_t*>(out);
  uint64_t delivered = 0;
  while (delivered < size) {
    uint64_t wanted = size - delivered;
    if (pos >= len) {
      // With 100 bytes buffered, a request for 1000 copies those 100 and then reads 900 directly.
      // That single read ends the call even when it comes back short.
      if (wanted > kDirectReadThreshold) {
        if (fd == -1) return delivered;
        ssize_t got = ReadOnce(fd, target + delivered, wanted);
        return delivered + (got > 0 ? static_cast<uint64_t>(got) : 0);
      }
      if (!Refill()) return delivered;
    }
    uint64_t available = len - pos;
    uint64_t count = wanted < available ? wanted : available;
    memcpy(target + delivered, buffer + pos, count);
    pos += count;
    delivered += count;
  }
  return delivered;
}

bool LBufferedFileReader::ReadLine(char* out, uint64_t size) {
  if (size > 0) out[0] = 0;
  uint64_t kept = 0;
  bool atLineEnd = false;
  for (int c; (c = NextByte()) >= 0;) {
    if (c == '\n') {
      atLineEnd = true;
      break;
    }
    if (c == '\r') {
      atLineEnd = true;
      // The LF of a CR LF pair may lie in the next refill.
      if ((pos < len || Refill()) && buffer[pos] == '\n') ++pos;
      break;
    }
    if (kept + 1 < size) out[kept++] = static_cast<char>(c);
  }
  if (size > 0) out[kept] = 0;
  return atLineEnd || kept > 0;
}

uint64_t LBufferedFileReader::Tell() const {
  off_t position = fd == -1 ? -1 : lseek(fd, 0, SEEK_CUR);
  uint64_t end = position < 0 ? 0 : static_cast<uint64_t>(position);
  // With 8192 bytes read and pos at 100, this gives 8192 + 100 - 8192 = 100.
  return end + pos >= len ? end + pos - len : 0;
}

void LBufferedFileReader::Seek(int64_t offset) {
  if (offset >= 0 && fd != -1) lseek(fd, offset, SEEK_SET);
  pos = len = 0;
}

void LBufferedFileReader::Skip(int64_t count) {
  // Skip(10) at pos 100 of 8192 buffered bytes seeks by 10 + 100 - 8192 = -8082, which lands on
  // offset 110.
  if (fd != -1) lseek(fd, count + static_cast<int64_t>(pos) - static_cast<int64_t>(len), SEEK_CUR);
  pos = len = 0;
}
