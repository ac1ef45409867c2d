#include "base/threads/LProcessorCount.h"

#include <sched.h>

#include <algorithm>
#include <thread>

int LUsableProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int count = 0;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) count = CPU_COUNT(&set);
  if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(1, count);
}
