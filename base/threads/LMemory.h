// Memory figures and checked allocation. A request above 1,000,000 bytes that exceeds half of the
// memory still available is refused with a null result; every other request is made without
// throwing (null when the allocator refuses).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// Memory figures in bytes, measured on each call. GetAvailableMemory and GetUsableMemory return
// all bits set when the data-size limit cannot be read.
uint64_t GetFreeAndInactiveMemory();  // MemAvailable of /proc/meminfo; 0 when unreadable
uint64_t GetAvailableMemory();        // min(free and inactive, data limit - virtual size), signed
uint64_t GetTotalVMMemory();          // MemTotal; 0 when unreadable
uint64_t GetFreeMemory();             // MemFree; 0 when unreadable
uint64_t GetUsableMemory();           // min(data limit, GetTotalVMMemory), unsigned
uint64_t GetPhysicalMemorySize();     // physical pages x page size; 0 when unknown
inline uint64_t GetFreeMemoryBytes() { return GetFreeMemory(); }
inline uint64_t GetPhysicalMemoryBytes() { return GetPhysicalMemorySize(); }

// Reads a whole small /proc file into buffer, ended by a zero; false when it cannot be read or
// is empty.
bool ReadProcFile(const char* path, char* buffer, size_t size);

// The byte count of count elements of size bytes; all bits set when the product overflows.
inline uint64_t CheckedByteCount(uint64_t count, uint64_t size) {
  uint64_t bytes;
  return __builtin_mul_overflow(count, size, &bytes) ? UINT64_MAX : bytes;
}
// The checked rule for a request of bytes, given the available memory.
inline bool IsCheckedAllocationAllowed(uint64_t bytes, uint64_t available) {
  return bytes <= 1000000 || (available >> 1) >= bytes;
}
// The same, measuring the available memory only when the request is large.
bool IsCheckedAllocationAllowed(uint64_t bytes);

// A new array of count elements under the checked rule, or null. Elements are default-initialised
// (plain numbers stay uninitialised). Free with delete[].
template <typename T = unsigned char>
T* NewArrayChecked(uint64_t count) {
  const uint64_t bytes = CheckedByteCount(count, sizeof(T));
  if (bytes == UINT64_MAX || !IsCheckedAllocationAllowed(bytes)) return nullptr;
  return new (std::nothrow) T[count];
}
uint32_t* NewArrayChecked32(uint64_t count);
uint64_t* NewArrayChecked64(uint64_t count);
// Frees the array in the slot and stores a new checked array of count 4-byte elements (null when
// refused). The old contents are not kept. Returns the new array.
uint32_t* ReallocArrayChecked32(uint32_t*& slot, uint64_t count);

// The image store's pixel blocks (checked rule) and the codec bindings' plain blocks.
// Large blocks freed by one picture stay with the process for the next one instead of going back
// to the system: a batch that returns and faults in tens of megabytes per file spends a quarter
// of its time in page faults and, with several workers, in TLB shootdowns on every core. Process-
// wide and lasting; later calls do nothing.
void KeepFreedBlocksForReuse();

unsigned char* AllocatePixelMemory(uint64_t bytes);
// A private mapping of length bytes (a multiple of 4096) starting on a huge-page boundary, the
// unaligned head and tail given back and its whole huge pages asked for as such (a partly used
// last one would count in full); null when the system refuses. munmap(block, length) frees it.
unsigned char* MapHugePageAligned(uint64_t length);
// A block of at least bytes for a picture's pixels, mapped as MapHugePageAligned maps it; its
// length in *length. A block whose last huge page it would mostly fill takes that page whole:
// one fault instead of hundreds for the 4 KiB pages of its tail (Letter at 72 dpi: 1.85 MiB), for
// less memory than the tail holds and an eighth more at most. Null when the checked rule or the
// system refuses. munmap(block, *length) frees it.
unsigned char* MapPixelBlock(uint64_t bytes, uint64_t* length);
void FreePixelMemory(unsigned char* block);
// Makes the pages inside a block that is about to be written whole present in one call: each
// page's first write otherwise faults on its own, tens of microseconds apiece in a virtual
// machine (a Letter page at 72 dpi: 475 faults).
void PopulatePages(void* block, uint64_t bytes);
void* CodecMalloc(uint64_t size, uint64_t alignment);
void CodecFree(void* block);
