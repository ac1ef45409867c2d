#include "base/threads/LHeapAhead.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>

#include "base/threads/LMemory.h"
#include "base/threads/LSanitizerShadow.h"

void PopulateHeapAhead(uint64_t bytes) {
#if defined(QV_SHADOW_MAPPED)
  (void)bytes;
  return;
#endif
  if (bytes == 0 || bytes > (1u << 30)) return;
  // A heap that grows takes the pad beyond what it needs, and one that shrinks keeps it.
  mallopt(M_TOP_PAD, int(bytes));
  char* const before = static_cast<char*>(sbrk(0));
  // Blocks below glibc's mapping threshold come from the heap: taken until it grows once.
  constexpr size_t kStep = 96 * 1024;
  void* taken[32] = {};
  int count = 0;
  while (count < 32 && static_cast<char*>(sbrk(0)) == before) taken[count++] = malloc(kStep);
  char* const after = static_cast<char*>(sbrk(0));
  for (int i = 0; i < count; ++i) free(taken[i]);
  if (after > before) PopulatePages(before, uint64_t(after - before));
}
