// Crash-report headers as any file in the reports folder may hold them: the checks and the time
// are read line by line, whatever the lines' length, bytes or dates.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "services/crash/CrashReporting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!in) return 0;
  const LCrashReportFacts facts = ParseCrashReportHeader(in, "12.49", "/usr/bin/quorvanta");
  fclose(in);
  if (facts.time < 0) abort();
  return 0;
}
