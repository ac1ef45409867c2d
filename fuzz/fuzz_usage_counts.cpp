// The usage counts a previous run left in the caches folder, as any bytes: at most 256 values are
// read, and each one read is the file's value at its place.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/shell/LMainWindowServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("fuzz-usage-counts", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size && write(fd, data, size) != ssize_t(size)) {
    close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::vector<uint64_t> table;
  LoadUsageCounts(path.c_str(), table);
  close(fd);
  if (table.size() > 256) abort();
  for (size_t i = 0; i < table.size() && 4 + 8 * (i + 1) <= size; ++i) {
    uint64_t v;
    std::memcpy(&v, data + 4 + 8 * i, sizeof v);
    if (table[i] != v) abort();
  }
  return 0;
}
