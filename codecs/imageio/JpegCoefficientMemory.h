// libjpeg's whole-picture coefficient arrays (progressive and multi-scan files) taken from fresh
// anonymous mappings. The kernel hands such pages out zeroed, where libjpeg's own manager clears
// every row again on first access: on a large progressive photograph that second clearing of
// tens of megabytes cost more than a fifth of the decode. All arrays of a picture share one
// mapping on huge-page boundaries, asked for as huge pages, which the kernel fills and clears in
// fewer, larger steps (an unaligned mapping's head and tail fault 4 KiB at a time).
#pragma once

// jpeglib.h needs size_t and FILE declared first.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

struct LJpegCoefficientArray;

// The state of one libjpeg object's arrays: plain data, kept by the caller for as long as the
// object lives (a libjpeg error leaves by longjmp, skipping destructors).
struct LJpegCoefficientMemory {
  // libjpeg's own methods, which keep serving everything else.
  decltype(jpeg_memory_mgr::realize_virt_arrays) realize = nullptr;
  decltype(jpeg_memory_mgr::free_pool) freePool = nullptr;
  decltype(jpeg_memory_mgr::self_destruct) selfDestruct = nullptr;
  LJpegCoefficientArray* arrays = nullptr;
  // Of every array of the image.
  unsigned char* mapping = nullptr;
  size_t mappedBytes = 0;
};

// Takes over the coefficient arrays of info, right after it is created; memory becomes its
// client_data. The mapping is released when libjpeg frees the image's pool or the object.
void UseFreshCoefficientMemory(j_common_ptr info, LJpegCoefficientMemory& memory);
