// The single-instance pipe's record as another process sends it: any length, any count, slots
// without terminators. Accepted records give at most 128 arguments of at most 259 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/shell/LCommandLineRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string reason;
  const bool accepted = ReadCommandLineRecord(data, size, &args, &reason);
  if (accepted != (size == kCommandLineRecordSize && !args.empty())) abort();
  if (args.size() > size_t(kCommandLineSlots)) abort();
  for (const std::string& a : args) {
    if (a.size() >= size_t(kCommandLineSlotSize)) abort();
  }
  if (!accepted && reason.empty()) abort();
  return 0;
}
