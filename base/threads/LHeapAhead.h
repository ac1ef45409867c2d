// Making a start's small allocations present at once.
#pragma once

#include <cstdint>

// Grows the heap by at least bytes and makes that present in one call, keeping that much at the
// heap's top from then on: a start that makes about this much in small allocations (a library's
// tables, the program's model) otherwise faults it in a page at a time, tens of microseconds
// apiece in a virtual machine. Process-wide and lasting; nothing under the sanitizers, whose
// allocators have no such heap.
void PopulateHeapAhead(uint64_t bytes);
