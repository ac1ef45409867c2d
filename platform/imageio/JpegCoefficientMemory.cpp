#include "platform/imageio/JpegCoefficientMemory.h"

#include <sys/mman.h>

#include <cstdint>

#include <jerror.h>

// What libjpeg holds as a jvirt_barray_ptr: the control block is its to keep in the image pool,
// the blocks live in a mapping of their own.
struct LJpegCoefficientArray {
  JBLOCKARRAY rows;  // set when realized
  void* mapping;
  size_t mappedBytes;
  JDIMENSION blocksPerRow;
  JDIMENSION rowCount;
  JDIMENSION maxAccess;
  LJpegCoefficientArray* next;
};

namespace {

// At and above this the mapping is advised as huge pages (the size of one on x86-64).
constexpr size_t kHugePageBytes = size_t{2} << 20;

LJpegCoefficientMemory& MemoryOf(j_common_ptr info) {
  return *static_cast<LJpegCoefficientMemory*>(info->client_data);
}

void ReleaseArrays(LJpegCoefficientMemory& memory) {
  for (LJpegCoefficientArray* array = memory.arrays; array; array = array->next) {
    if (array->mapping) munmap(array->mapping, array->mappedBytes);
    array->mapping = nullptr;
    array->rows = nullptr;
  }
  memory.arrays = nullptr;
}

// Every mapping starts as zeros, so both pre-zeroed and plain arrays are served alike.
jvirt_barray_ptr RequestArray(j_common_ptr info, int pool, boolean, JDIMENSION blocksPerRow,
                              JDIMENSION rowCount, JDIMENSION maxAccess) {
  if (pool != JPOOL_IMAGE) ERREXIT1(info, JERR_BAD_POOL_ID, pool);
  auto* array = static_cast<LJpegCoefficientArray*>(
      info->mem->alloc_small(info, JPOOL_IMAGE, sizeof(LJpegCoefficientArray)));
  LJpegCoefficientMemory& memory = MemoryOf(info);
  *array = {nullptr, nullptr, 0, blocksPerRow, rowCount, maxAccess, memory.arrays};
  memory.arrays = array;
  return reinterpret_cast<jvirt_barray_ptr>(array);
}

void RealizeArrays(j_common_ptr info) {
  LJpegCoefficientMemory& memory = MemoryOf(info);
  memory.realize(info);  // libjpeg's sample arrays
  for (LJpegCoefficientArray* array = memory.arrays; array; array = array->next) {
    if (array->mapping) continue;
    const uint64_t rowBytes = uint64_t{array->blocksPerRow} * sizeof(JBLOCK);
    if (array->rowCount == 0 || rowBytes == 0 || rowBytes > SIZE_MAX / array->rowCount)
      ERREXIT1(info, JERR_OUT_OF_MEMORY, 11);
    const size_t bytes = size_t(rowBytes * array->rowCount);
    void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) ERREXIT1(info, JERR_OUT_OF_MEMORY, 4);
    // Recorded before the next allocation, which may leave by the error handler.
    array->mapping = mapping;
    array->mappedBytes = bytes;
    if (bytes >= kHugePageBytes) madvise(mapping, bytes, MADV_HUGEPAGE);  // a hint only
    auto* rows = static_cast<JBLOCKARRAY>(
        info->mem->alloc_small(info, JPOOL_IMAGE, array->rowCount * sizeof(JBLOCKROW)));
    auto* blocks = static_cast<JBLOCK*>(mapping);
    for (JDIMENSION row = 0; row < array->rowCount; ++row)
      rows[row] = blocks + uint64_t{row} * array->blocksPerRow;
    array->rows = rows;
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
                                  methods.self_destruct, nullptr};
  info->client_data = &memory;
  methods.request_virt_barray = RequestArray;
  methods.realize_virt_arrays = RealizeArrays;
  methods.access_virt_barray = AccessArray;
  methods.free_pool = FreePool;
  methods.self_destruct = SelfDestruct;
}
