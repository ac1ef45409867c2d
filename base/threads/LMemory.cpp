#include "base/threads/LMemory.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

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

namespace {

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

namespace {

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;
#endif

// Each pixel block starts with its capacity and the length of its own mapping (0: a heap block);
// the caller's bytes follow, 16-byte aligned.
constexpr uint64_t kBlockHeader = 16;
// While freed blocks are not kept, a block from this size on is mapped by itself in transparent
// huge pages: a page-sized picture then faults in a few times instead of thousands, and goes back
// whole when freed (from the heap, a block freed under newer small allocations stays, and the
// next picture's block goes above it).
constexpr uint64_t kMappedBlockLeast = 4ull << 20;
constexpr uint64_t kHugePage = 2ull << 20;
// glibc maps blocks from this size on by themselves and unmaps them when freed, so a batch
// would fault every page of them in again for each file; kept blocks skip that.
constexpr uint64_t kKeptBlockLeast = 32ull << 20;
// At most this much is kept, and a kept block serves a request that uses three quarters of it.
constexpr uint64_t kKeptBytesMost = 1ull << 30;

struct KeptBlocks {
  std::mutex lock;
  std::atomic<bool> enabled{false};
  uint64_t bytes = 0;
  std::vector<unsigned char*> blocks;  // raw blocks, header included
};

KeptBlocks& Kept() {
  static KeptBlocks* kept = new KeptBlocks;  // never destroyed: freed blocks may come late
  return *kept;
}

uint64_t CapacityOf(const unsigned char* raw) {
  uint64_t capacity;
  std::memcpy(&capacity, raw, sizeof capacity);
  return capacity;
}

uint64_t MappedLengthOf(const unsigned char* raw) {
  uint64_t length;
  std::memcpy(&length, raw + sizeof length, sizeof length);
  return length;
}

// A block in a mapping of its own (see MapHugePageAligned), its header filled in; null when the
// system refuses.
unsigned char* MapBlock(uint64_t bytes) {
  const uint64_t total = bytes + kBlockHeader;
  const uint64_t length = (total + 4095) / 4096 * 4096;
  unsigned char* raw = MapHugePageAligned(length);
  if (!raw) return nullptr;
  std::memcpy(raw, &bytes, sizeof bytes);
  std::memcpy(raw + sizeof bytes, &length, sizeof length);
  return raw;
}

// Asks for the whole huge pages inside a heap block as such: its pages the heap has not used
// before then fault in 2 MiB at once instead of 4 KiB, a few hundred times fewer faults for a
// picture (each one costs microseconds, many more in a virtual machine).
void AdviseHugePages(unsigned char* block, uint64_t bytes) {
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHugePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// Below the mapped blocks, a block of this size or more has its pages made present at once.
constexpr uint64_t kPopulatedBlockLeast = 256ull << 10;

// A kept block for bytes, taken from the list, or null.
unsigned char* TakeKeptBlock(uint64_t bytes) {
  KeptBlocks& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.lock);
  size_t best = kept.blocks.size();
  for (size_t i = 0; i < kept.blocks.size(); ++i) {
    const uint64_t capacity = CapacityOf(kept.blocks[i]);
    if (capacity < bytes || capacity / 4 * 3 > bytes) continue;
    if (best == kept.blocks.size() || capacity < CapacityOf(kept.blocks[best])) best = i;
  }
  if (best == kept.blocks.size()) return nullptr;
  unsigned char* raw = kept.blocks[best];
  kept.blocks.erase(kept.blocks.begin() + std::ptrdiff_t(best));
  kept.bytes -= CapacityOf(raw);
  return raw;
}

// True when the block joined the kept ones.
bool KeepBlock(unsigned char* raw) {
  const uint64_t capacity = CapacityOf(raw);
  if (capacity < kKeptBlockLeast) return false;
  KeptBlocks& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.lock);
  if (!kept.enabled || kept.bytes + capacity > kKeptBytesMost) return false;
  kept.blocks.push_back(raw);
  kept.bytes += capacity;
  return true;
}

}  // namespace

unsigned char* AllocatePixelMemory(uint64_t bytes) {
  unsigned char* raw = nullptr;
  if (bytes >= kKeptBlockLeast && (raw = TakeKeptBlock(bytes))) {
    // As zeroed as the fresh mapping it stands for: nothing of an earlier picture shows through.
    std::memset(raw + kBlockHeader, 0, bytes);
    return raw + kBlockHeader;
  }
  if (bytes > UINT64_MAX - 2 * kHugePage || !IsCheckedAllocationAllowed(bytes)) return nullptr;
  if (bytes >= kMappedBlockLeast && !Kept().enabled.load(std::memory_order_relaxed) &&
      (raw = MapBlock(bytes)))
    return raw + kBlockHeader;
  raw = new (std::nothrow) unsigned char[bytes + kBlockHeader];
  if (!raw) return nullptr;
  if (bytes >= kMappedBlockLeast) {
    AdviseHugePages(raw, bytes + kBlockHeader);
  } else if (bytes >= kPopulatedBlockLeast) {
    PopulatePages(raw, bytes + kBlockHeader);
  }
  const uint64_t heap = 0;
  std::memcpy(raw, &bytes, sizeof bytes);
  std::memcpy(raw + sizeof bytes, &heap, sizeof heap);
  return raw + kBlockHeader;
}

unsigned char* MapHugePageAligned(uint64_t length) {
  if (length > UINT64_MAX - kHugePage) return nullptr;
  void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto* start = static_cast<unsigned char*>(mapped);
  const uint64_t head = (kHugePage - (reinterpret_cast<uintptr_t>(start) & (kHugePage - 1))) & (kHugePage - 1);
  if (head > 0) munmap(start, head);
  munmap(start + head + length, kHugePage - head);
  if (length >= kHugePage) madvise(start + head, length / kHugePage * kHugePage, MADV_HUGEPAGE);
  return start + head;
}

unsigned char* MapPixelBlock(uint64_t bytes, uint64_t* length) {
  *length = 0;
  if (bytes == 0 || !IsCheckedAllocationAllowed(bytes)) return nullptr;  // also bounds the rounding
  const uint64_t pages = (bytes + 4095) / 4096 * 4096;
  const uint64_t whole = (pages + kHugePage - 1) / kHugePage * kHugePage;
  const uint64_t tail = pages % kHugePage, added = whole - pages;
  const uint64_t mapped = tail != 0 && added < tail && added <= pages / 8 ? whole : pages;
  unsigned char* block = MapHugePageAligned(mapped);
  if (block) *length = mapped;
  return block;
}

void PopulatePages(void* block, uint64_t bytes) {
  const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + 4095) & ~uintptr_t{4095};
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~uintptr_t{4095};
  // Older kernels refuse the advice: the pages then fault in as they are written.
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, kPopulateWrite);
}

void FreePixelMemory(unsigned char* block) {
  if (!block) return;
  unsigned char* raw = block - kBlockHeader;
  if (KeepBlock(raw)) return;
  if (const uint64_t length = MappedLengthOf(raw)) {
    munmap(raw, length);
  } else {
    delete[] raw;
  }
}

void* CodecMalloc(uint64_t size, uint64_t /*alignment*/) { return malloc(size); }

void CodecFree(void* block) { free(block); }

void KeepFreedBlocksForReuse() {
  static const bool done = [] {
    // Blocks up to glibc's largest mapping threshold come from the heaps (a 12-megapixel
    // picture's working buffers do), and up to this much freed memory stays at a heap's top.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    // Larger pixel blocks are kept by AllocatePixelMemory's own list.
    KeptBlocks& kept = Kept();
    std::lock_guard<std::mutex> guard(kept.lock);
    kept.enabled = true;
    return true;
  }();
  (void)done;
}
