// The page-drawing helper: started by the converter for a PDF document whose pages it draws, by
// the platform renderer or by our own, with the converter's process id and the document's limits as
// its arguments (each page then bounds itself further) and its channel as descriptor 3. A program
// of its own rather than a copy of the converter: nothing of the converter's memory is shared with
// it.
#include <unistd.h>

#include <cstdlib>

#include "base/threads/LBoundedChild.h"
#include "base/threads/LHeapAhead.h"
#include "pdf/pages/LPdfPageDrawing.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const pid_t parent = static_cast<pid_t>(strtol(argv[1], nullptr, 10));
  const uint32_t cpuSeconds = static_cast<uint32_t>(strtoul(argv[2], nullptr, 10));
  const uint64_t memoryBytes = strtoull(argv[3], nullptr, 10);
  // The renderer's start makes about a megabyte of small allocations; made present at once, and
  // counted with what the process maps before its bounds.
  PopulateHeapAhead(1 << 20);
  if (!EnterBoundedChild(parent, 3, cpuSeconds, BoundedChildAddressSpace(memoryBytes))) _exit(127);
  // Ends without freeing (and without the leak check of the sanitizer build): the process goes.
  _exit(RunPdfPageHelper(3));
}
