// Runs every file of the folders given on the command line once through the named fuzz target,
// so that the seeds and the minimised crashers stay checked in every test build:
//   fuzz_replay <target> <folder>...
// Under the sanitizers a finding aborts the run. An input that takes more than 60 s of processor
// time (all its threads) or 120 s on the clock, or (under the sanitizer build's defaults) a single allocation
// beyond 2 GiB, is a finding too.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/ReplayRegistry.h"

namespace {

// Well beyond the fuzzers' limit: the crashers include inputs that decode the most a document
// may (a few seconds under the sanitizers, on several threads). Processor time rather than the
// clock, which a test machine busy with other builds stretches several times over; the clock's
// limit catches a run that waits. A hang still ends the test.
constexpr unsigned kSecondsPerInput = 60;
constexpr unsigned kClockSecondsPerInput = 120;

std::vector<std::pair<std::string, qvfuzz::ReplayEntry>>& Targets() {
  static std::vector<std::pair<std::string, qvfuzz::ReplayEntry>> targets;
  return targets;
}

char g_current[4096];

void OnTimeout(int) {
  static const char kMessage[] = "fuzz: timeout on ";
  (void)!write(2, kMessage, sizeof kMessage - 1);
  (void)!write(2, g_current, strlen(g_current));
  (void)!write(2, "\n", 1);
  _exit(1);
}

// 0 clears the limit.
void SetProcessorTimeLimit(unsigned seconds) {
  itimerval limit{};
  limit.it_value.tv_sec = seconds;
  setitimer(ITIMER_PROF, &limit, nullptr);
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = fopen(path.c_str(), "rbe");
  if (!f) return false;
  out.clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

}  // namespace

qvfuzz::ReplayTarget::ReplayTarget(const char* name, ReplayEntry entry) {
  Targets().emplace_back(name, entry);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <target> <folder>...\n", argv[0]);
    return 2;
  }
  qvfuzz::ReplayEntry entry = nullptr;
  for (const auto& [name, function] : Targets())
    if (name == argv[1]) entry = function;
  if (!entry) {
    fprintf(stderr, "no fuzz target %s\n", argv[1]);
    return 2;
  }
  signal(SIGALRM, OnTimeout);
  signal(SIGPROF, OnTimeout);
  int replayed = 0;
  std::vector<uint8_t> bytes;
  for (int i = 2; i < argc; ++i) {
    DIR* dir = opendir(argv[i]);
    if (!dir) continue;  // a target may have no crashers yet
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string path = std::string(argv[i]) + "/" + name;
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (!ReadWhole(path, bytes)) {
        fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
      }
      // Named before the run, so that a sanitizer report can be traced to its input.
      fprintf(stderr, "fuzz: %s\n", path.c_str());
      snprintf(g_current, sizeof g_current, "%s", path.c_str());
      SetProcessorTimeLimit(kSecondsPerInput);
      alarm(kClockSecondsPerInput);
      entry(bytes.data(), bytes.size());
      alarm(0);
      SetProcessorTimeLimit(0);
      ++replayed;
    }
  }
  printf("replayed %d inputs\n", replayed);
  return replayed > 0 ? 0 : 1;
}
