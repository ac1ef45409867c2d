// The single-instance pipe's message as another process sends it: any length, any count, slots
// without terminators, lists whose byte count lies. A message is accepted with at least one
// argument, and what it gives goes over the pipe again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/shell/LCommandLineRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string reason;
  const bool accepted = ReadCommandLineMessage(data, size, &args, &reason);
  if (!accepted) {
    if (reason.empty() || !args.empty()) abort();
    return 0;
  }
  if (args.empty() || size > kCommandLineMessageMaxSize) abort();
  std::vector<char> again;
  std::vector<std::string> back;
  if (!EncodeCommandLineMessage(args, &again, &reason) ||
      !ReadCommandLineMessage(again.data(), again.size(), &back, &reason) || back != args)
    abort();
  return 0;
}
