#include "codecs/imageio/JpegCoefficientMemory.h"

#include <sys/mman.h>

#include <cstdint>

#include <jerror.h>

#include "base/threads/LMemory.h"

// What libjpeg holds as a jvirt_barray_ptr: the control block is its to keep in the image pool,
// the blocks live in the image's one mapping.
struct LJpegCoefficientArray {
  JBLOCKARRAY rows;  // set when realized
  JDIMENSION blocksPerRow;
  JDIMENSION rowCount;
  JDIMENSION maxAccess;
  LJpegCoefficientArray* next;
};

namespace {

constexpr size_t kHugePageBytes = size_t{2} << 20;
// Each array starts on a cache line of its own.
constexpr uint64_t kArrayAlignment = 64;

LJpegCoefficientMemory& MemoryOf(j_common_ptr info) {
  return *static_cast<LJpegCoefficientMemory*>(info->client_data);
}

void ReleaseArrays(LJpegCoefficientMemory& memory) {
  for (LJpegCoefficientArray* array = memory.arrays; array; array = array->next)
    array->rows = nullptr;
  memory.arrays = nullptr;
  if (memory.mapping) munmap(memory.mapping, memory.mappedBytes);
  memory.mapping = nullptr;
  memory.mappedBytes = 0;
}

// The mapping starts as zeros, so both pre-zeroed and plain arrays are served alike.
jvirt_barray_ptr RequestArray(j_common_ptr info, int pool, boolean, JDIMENSION blocksPerRow,
                              JDIMENSION rowCount, JDIMENSION maxAccess) {
  if (pool != JPOOL_IMAGE) ERREXIT1(info, JERR_BAD_POOL_ID, pool);
  auto* array = static_cast<LJpegCoefficientArray*>(
      info->mem->alloc_small(info, JPOOL_IMAGE, sizeof(LJpegCoefficientArray)));
  LJpegCoefficientMemory& memory = MemoryOf(info);
  *array = {nullptr, blocksPerRow, rowCount, maxAccess, memory.arrays};
  memory.arrays = array;
  return reinterpret_cast<jvirt_barray_ptr>(array);
}

// The bytes of one array, rounded up to the alignment; 0 when it cannot be addressed.
uint64_t ArrayBytes(const LJpegCoefficientArray& array) {
  const uint64_t rowBytes = uint64_t{array.blocksPerRow} * sizeof(JBLOCK);
  if (array.rowCount == 0 || rowBytes == 0 || rowBytes > (SIZE_MAX >> 1) / array.rowCount) return 0;
  return (rowBytes * array.rowCount + kArrayAlignment - 1) / kArrayAlignment * kArrayAlignment;
}

// All arrays of the image share one mapping, huge-page aligned when it spans one: the kernel
// faults whole huge pages in, where an unaligned mapping's head and tail fault 4 KiB at a time.
void RealizeArrays(j_common_ptr info) {
  LJpegCoefficientMemory& memory = MemoryOf(info);
  memory.realize(info);  // libjpeg's sample arrays
  if (!memory.arrays) return;
  if (memory.mapping) ERREXIT(info, JERR_VIRTUAL_BUG);  // libjpeg realizes once per image
  uint64_t total = 0;
  for (LJpegCoefficientArray* array = memory.arrays; array; array = array->next) {
    const uint64_t bytes = ArrayBytes(*array);
    if (bytes == 0 || bytes > (SIZE_MAX >> 2) - total) ERREXIT1(info, JERR_OUT_OF_MEMORY, 11);
    total += bytes;
  }
  const uint64_t length = total >= kHugePageBytes
                              ? (total + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes
                              : (total + 4095) / 4096 * 4096;
  unsigned char* mapping = MapHugePageAligned(length);
  if (!mapping) ERREXIT1(info, JERR_OUT_OF_MEMORY, 4);
  // Recorded before the next allocation, which may leave by the error handler.
  memory.mapping = mapping;
  memory.mappedBytes = length;
  uint64_t offset = 0;
  for (LJpegCoefficientArray* array = memory.arrays; array; array = array->next) {
    auto* rows = static_cast<JBLOCKARRAY>(
        info->mem->alloc_small(info, JPOOL_IMAGE, array->rowCount * sizeof(JBLOCKROW)));
    auto* blocks = reinterpret_cast<JBLOCK*>(mapping + offset);
    for (JDIMENSION row = 0; row < array->rowCount; ++row)
      rows[row] = blocks + uint64_t{row} * array->blocksPerRow;
    array->rows = rows;
    offset += ArrayBytes(*array);
  }
}

// The checks of libjpeg's own manager: within the array and the access height asked for.
JBLOCKARRAY AccessArray(j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION startRow,
                        JDIMENSION rowCount, boolean) {
  auto* array = reinterpret_cast<LJpegCoefficientArray*>(handle);
  if (!array->rows || uint64_t{startRow} + rowCount > array->rowCount ||
      rowCount > array->maxAccess)
    ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
  return array->rows + startRow;
}

void FreePool(j_common_ptr info, int pool) {
  LJpegCoefficientMemory& memory = MemoryOf(info);
  if (pool == JPOOL_IMAGE) ReleaseArrays(memory);
  memory.freePool(info, pool);
}

void SelfDestruct(j_common_ptr info) {
  LJpegCoefficientMemory& memory = MemoryOf(info);
  ReleaseArrays(memory);
  memory.selfDestruct(info);
}

}  // namespace

void UseFreshCoefficientMemory(j_common_ptr info, LJpegCoefficientMemory& memory) {
  jpeg_memory_mgr& methods = *info->mem;
  memory = LJpegCoefficientMemory{methods.realize_virt_arrays, methods.free_pool,
                                  methods.self_destruct};
  info->client_data = &memory;
  methods.request_virt_barray = RequestArray;
  methods.realize_virt_arrays = RealizeArrays;
  methods.access_virt_barray = AccessArray;
  methods.free_pool = FreePool;
  methods.self_destruct = SelfDestruct;
}
