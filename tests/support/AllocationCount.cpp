#include "AllocationCount.h"

#include <errno.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_SANITIZER_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_SANITIZER_MALLOC 1
#endif
#endif

#ifdef QV_SANITIZER_MALLOC
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// Every block made while counting, by address (open addressing; a freed one leaves a marker),
// and the anonymous mappings made while counting. Fixed in size: the hooks must not allocate.
// The 16 MiB of slots are a mapping made by the first count, not a global: the leak checker
// reads every global of a test program at its end (a global table cost every start of such a
// program most of a tenth of a second of faults and scanning) and took the addresses kept there
// for references to the blocks, hiding their leaks.
constexpr size_t kSlots = size_t(1) << 20;
constexpr size_t kProbes = 512;
constexpr uintptr_t kEmpty = 0, kFreed = 1;
struct Slot {
  uintptr_t address;
  uint64_t size;
};
Slot* gSlots = nullptr;
struct Range {
  uintptr_t begin, end;
};
constexpr int kRanges = 64;
Range gRanges[kRanges];

std::atomic<bool> gCounting{false};
std::atomic_flag gLock = ATOMIC_FLAG_INIT;
int64_t gLive = 0, gPeak = 0;
bool gLost = false;

class SpinGuard {
 public:
  SpinGuard() {
    while (gLock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~SpinGuard() { gLock.clear(std::memory_order_release); }
};

size_t SlotOf(uintptr_t address) { return (address >> 4) * 0x9E3779B97F4A7C15ull >> 44; }

void Grow(int64_t bytes) {
  gLive += bytes;
  if (gLive > gPeak) gPeak = gLive;
}

void CountBlock(const volatile void* block, uint64_t size) {
  if (!block || !gCounting.load(std::memory_order_relaxed)) return;
  const auto address = reinterpret_cast<uintptr_t>(block);
  SpinGuard guard;
  for (size_t i = 0, s = SlotOf(address); i < kProbes; ++i, s = (s + 1) & (kSlots - 1)) {
    if (gSlots[s].address == kEmpty || gSlots[s].address == kFreed) {
      gSlots[s] = {address, size};
      Grow(int64_t(size));
      return;
    }
  }
  gLost = true;
}

void UncountBlock(const volatile void* block) {
  if (!block || !gCounting.load(std::memory_order_relaxed)) return;
  const auto address = reinterpret_cast<uintptr_t>(block);
  SpinGuard guard;
  for (size_t i = 0, s = SlotOf(address); i < kProbes; ++i, s = (s + 1) & (kSlots - 1)) {
    if (gSlots[s].address == kEmpty) return;  // made before counting began
    if (gSlots[s].address == address) {
      gSlots[s].address = kFreed;
      gLive -= int64_t(gSlots[s].size);
      return;
    }
  }
}

void CountMapping(void* begin, size_t length, int flags) {
  if (begin == MAP_FAILED || !(flags & MAP_ANONYMOUS) || !gCounting.load(std::memory_order_relaxed))
    return;
  const auto b = reinterpret_cast<uintptr_t>(begin);
  SpinGuard guard;
  for (Range& r : gRanges) {
    if (r.begin == r.end) {
      r = {b, b + length};
      Grow(int64_t(length));
      return;
    }
  }
  gLost = true;
}

// Parts of counted mappings that go; a hole in the middle splits one in two.
void UncountMapping(void* begin, size_t length) {
  if (!gCounting.load(std::memory_order_relaxed)) return;
  const auto b = reinterpret_cast<uintptr_t>(begin), e = b + length;
  SpinGuard guard;
  for (Range& r : gRanges) {
    if (r.begin == r.end || e <= r.begin || b >= r.end) continue;
    const uintptr_t cutBegin = b > r.begin ? b : r.begin, cutEnd = e < r.end ? e : r.end;
    gLive -= int64_t(cutEnd - cutBegin);
    const Range head = {r.begin, cutBegin}, tail = {cutEnd, r.end};
    r = head.begin != head.end ? head : tail;
    if (head.begin != head.end && tail.begin != tail.end) {
      bool placed = false;
      for (Range& free : gRanges)
        if (free.begin == free.end && !placed) free = tail, placed = true;
      if (!placed) gLost = true;
    }
  }
}

#ifdef QV_SANITIZER_MALLOC
void OnMalloc(const volatile void* block, size_t size) { CountBlock(block, size); }
void OnFree(const volatile void* block) { UncountBlock(block); }
#endif

}  // namespace

#ifndef QV_SANITIZER_MALLOC
// The C library's own allocator, under the names it keeps for those who stand in for it.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);

void* malloc(size_t size) {
  void* block = __libc_malloc(size);
  CountBlock(block, size);
  return block;
}
void* calloc(size_t count, size_t size) {
  void* block = __libc_calloc(count, size);
  CountBlock(block, uint64_t(count) * size);
  return block;
}
void* realloc(void* old, size_t size) {
  void* block = __libc_realloc(old, size);
  if (block || size == 0) UncountBlock(old);
  CountBlock(block, size);
  return block;
}
void* reallocarray(void* old, size_t count, size_t size) {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(old, bytes);
}
void free(void* block) {
  UncountBlock(block);
  __libc_free(block);
}
void* memalign(size_t alignment, size_t size) {
  void* block = __libc_memalign(alignment, size);
  CountBlock(block, size);
  return block;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = memalign(alignment, size);
  if (!block) return ENOMEM;
  *out = block;
  return 0;
}
void* valloc(size_t size) { return memalign(size_t(sysconf(_SC_PAGESIZE)), size); }
void* pvalloc(size_t size) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  return memalign(page, (size + page - 1) / page * page);
}
}
#endif

extern "C" {
void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  void* begin =
      reinterpret_cast<void*>(syscall(SYS_mmap, address, length, protection, flags, fd, offset));
  CountMapping(begin, length, flags);
  return begin;
}
void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return mmap(address, length, protection, flags, fd, offset);
}
int munmap(void* address, size_t length) {
  const int result = int(syscall(SYS_munmap, address, length));
  if (result == 0) UncountMapping(address, length);
  return result;
}
}

namespace qvtest {

AllocationPeak::AllocationPeak() {
#ifdef QV_SANITIZER_MALLOC
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  (void)hooked;
#endif
  SpinGuard guard;
  // Straight to the kernel, past the stand-in for mmap above.
  constexpr size_t kBytes = kSlots * sizeof(Slot);
  if (!gSlots) {
    const long made = syscall(SYS_mmap, nullptr, kBytes, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (made == -1) abort();
    gSlots = reinterpret_cast<Slot*>(made);
  } else if (syscall(SYS_madvise, gSlots, kBytes, MADV_DONTNEED) != 0) {
    std::memset(gSlots, 0, kBytes);  // pages given back read as zeros; else cleared here
  }
  std::memset(gRanges, 0, sizeof gRanges);
  gLive = gPeak = 0;
  gLost = false;
  gCounting.store(true);
}

AllocationPeak::~AllocationPeak() { gCounting.store(false); }

uint64_t AllocationPeak::PeakBytes() const {
  SpinGuard guard;
  return uint64_t(gPeak);
}

bool AllocationPeak::IsComplete() const {
  SpinGuard guard;
  return !gLost;
}

}  // namespace qvtest
