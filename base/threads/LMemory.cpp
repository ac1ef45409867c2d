#include "base/threads/LMemory.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Reads a whole small /proc file into buffer; false when it cannot be read.
bool ReadProcFile(const char* path, char* buffer, size_t size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t used = 0;
  while (used + 1 < size) {
    const ssize_t n = read(fd, buffer + used, size - 1 - used);
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  close(fd);
  buffer[used] = 0;
  return used > 0;
}

// The value of one "Name:  123 kB" line of /proc/meminfo in bytes; false when it is missing.
bool ReadMemInfoField(const char* name, uint64_t& bytes) {
  char text[8192];
  if (!ReadProcFile("/proc/meminfo", text, sizeof text)) return false;
  const size_t nameLength = strlen(name);
  for (const char* line = text; *line;) {
    if (strncmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
      char* end = nullptr;
      const unsigned long long kib = strtoull(line + nameLength + 1, &end, 10);
      if (end == line + nameLength + 1) return false;
      bytes = static_cast<uint64_t>(kib) * 1024;
      return true;
    }
    const char* next = strchr(line, '\n');
    if (!next) break;
    line = next + 1;
  }
  return false;
}

uint64_t MemInfoOrZero(const char* name) {
  uint64_t bytes = 0;
  return ReadMemInfoField(name, bytes) ? bytes : 0;
}

// The task's virtual size in bytes (0 when unknown), from the first field of /proc/self/statm.
uint64_t TaskVirtualSize() {
  char text[256];
  if (!ReadProcFile("/proc/self/statm", text, sizeof text)) return 0;
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? strtoull(text, nullptr, 10) * static_cast<uint64_t>(page) : 0;
}

// The soft data-size limit; "no limit" reads as the largest signed value, so that the headroom
// below it stays a large positive number.
bool SoftDataLimit(uint64_t& limit) {
  struct rlimit rl;
  if (getrlimit(RLIMIT_DATA, &rl) != 0) return false;
  limit = rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > static_cast<rlim_t>(INT64_MAX)
              ? static_cast<uint64_t>(INT64_MAX)
              : static_cast<uint64_t>(rl.rlim_cur);
  return true;
}

}  // namespace

uint64_t GetFreeAndInactiveMemory() { return MemInfoOrZero("MemAvailable"); }

uint64_t GetAvailableMemory() {
  uint64_t limit;
  if (!SoftDataLimit(limit)) return UINT64_MAX;
  const int64_t headroom = static_cast<int64_t>(limit) - static_cast<int64_t>(TaskVirtualSize());
  const int64_t free = static_cast<int64_t>(GetFreeAndInactiveMemory());
  return static_cast<uint64_t>(free < headroom ? free : headroom);
}

uint64_t GetTotalVMMemory() { return MemInfoOrZero("MemTotal"); }

uint64_t GetFreeMemory() { return MemInfoOrZero("MemFree"); }

uint64_t GetUsableMemory() {
  uint64_t limit;
  if (!SoftDataLimit(limit)) return UINT64_MAX;
  const uint64_t total = GetTotalVMMemory();
  return limit < total ? limit : total;
}

uint64_t GetPhysicalMemorySize() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

bool IsCheckedAllocationAllowed(uint64_t bytes) {
  return bytes <= 1000000 || IsCheckedAllocationAllowed(bytes, GetAvailableMemory());
}

uint32_t* NewArrayChecked32(uint64_t count) { return NewArrayChecked<uint32_t>(count); }

uint64_t* NewArrayChecked64(uint64_t count) { return NewArrayChecked<uint64_t>(count); }

uint32_t* ReallocArrayChecked32(uint32_t*& slot, uint64_t count) {
  delete[] slot;
  slot = NewArrayChecked<uint32_t>(count);
  return slot;
}

unsigned char* AllocatePixelMemory(uint64_t bytes) { return NewArrayChecked<unsigned char>(bytes); }

void FreePixelMemory(unsigned char* block) { delete[] block; }

void* CodecMalloc(uint64_t size, uint64_t /*alignment*/) { return malloc(size); }

void CodecFree(void* block) { free(block); }

void KeepFreedBlocksForReuse() {
  static const bool done = [] {
    // Blocks up to glibc's largest mapping threshold come from the heaps (a 12-megapixel
    // picture's working buffers do), and up to this much freed memory stays at a heap's top.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    return true;
  }();
  (void)done;
}
