// What the batch-conversion benchmark and its helper executables share: the clock, one file per
// worker over a fixed number of threads, and the line an in-process child reports its run with.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace qvbatchbench {

inline double NowSeconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Runs convert(i) for i in [0, count) on `threads` threads, each taking the next file when done
// with its own; answers how many calls failed (convert answers false).
template <class F>
int RunOneFilePerWorker(int threads, size_t count, const F& convert) {
  std::atomic<size_t> next{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (size_t i = next++; i < count; i = next++) {
        if (!convert(i)) ++failed;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  return failed.load();
}

// The in-process children's report, read back by the driver: the time of the conversions alone
// (set-up of the library before, none of it after) and the files that failed.
inline void ReportRun(double seconds, int failed) {
  std::printf("elapsed %.6f failed %d\n", seconds, failed);
  std::fflush(stdout);
}

// The sources and targets an in-process child is given: argv = <dir> <outdir> <threads>
// [<extension>] with sources <dir>/src-NNN.jpg, whose output sizes <dir>/sizes.txt lists, one
// "W H" line per source; targets go to <outdir> under the same titles with the extension (".jpg"
// when none is given).
struct ChildJob {
  std::vector<std::string> sources, targets;
  std::vector<int> targetWidths, targetHeights;
  int threads = 1;
};

inline bool ReadChildJob(int argc, char** argv, int first, ChildJob& job) {
  if (argc < first + 3) return false;
  const std::string dir = argv[first], outDir = argv[first + 1];
  job.threads = std::atoi(argv[first + 2]);
  const std::string extension = argc > first + 3 ? argv[first + 3] : ".jpg";
  FILE* sizes = std::fopen((dir + "/sizes.txt").c_str(), "r");
  if (!sizes) return false;
  for (int i = 0;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/src-%03d.jpg", i);
    int width = 0, height = 0;
    if (std::fscanf(sizes, "%d %d", &width, &height) != 2 || width <= 0 || height <= 0) break;
    job.sources.push_back(dir + name);
    job.targets.push_back(outDir + std::string(name, std::strlen(name) - 4) + extension);
    job.targetWidths.push_back(width);
    job.targetHeights.push_back(height);
  }
  std::fclose(sizes);
  return job.threads > 0 && !job.sources.empty();
}

}  // namespace qvbatchbench
