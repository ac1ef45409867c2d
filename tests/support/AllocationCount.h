// What a piece of work allocates for itself: the bytes of the blocks (the malloc family, and
// operator new through it) and anonymous mappings made on any thread from one point on and not
// yet freed, and their peak. Memory the work reuses, or frees beside it, is not in it, as it is
// in the process's resident size. Linked only into the test programs that use it: there it
// stands in for malloc and mmap (the sanitizer builds keep their own malloc and report to it).
#pragma once

#include <cstdint>

namespace qvtest {

class AllocationPeak {
 public:
  AllocationPeak();  // counts from here on; one at a time
  ~AllocationPeak();
  AllocationPeak(const AllocationPeak&) = delete;
  AllocationPeak& operator=(const AllocationPeak&) = delete;

  // The most bytes allocated since the start and not yet freed at one time.
  uint64_t PeakBytes() const;
  // False when the count lost track (more blocks alive at once than it can follow).
  bool IsComplete() const;
};

}  // namespace qvtest
