// Timing another program, for the benchmarks that compare process against process.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace qvbench {

// One run of a program: its seconds and its peak resident memory; seconds -1 when it could not
// start or failed.
struct ProcessRun {
  double seconds = -1;
  double cpuSeconds = -1;  // user and system time of the process and the children it waited for
  long peakKiB = 0;
};

// Starts the program (argument vector, no shell) with its output dropped; -1 when it could not
// start.
inline pid_t SpawnQuiet(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  return spawned == 0 ? pid : -1;
}

inline ProcessRun RunProcess(const std::vector<std::string>& args) {
  ProcessRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = SpawnQuiet(args);
  if (pid < 0) return run;
  int status = 0;
  struct rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKiB = usage.ru_maxrss;
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}

// Processor time of this process, all its threads.
inline double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Seconds of one run of the program (argument vector, no shell, its output dropped); -1 when it
// could not start or failed.
inline double TimeProcess(const std::vector<std::string>& args) { return RunProcess(args).seconds; }

// The path of the running executable (empty when it cannot be read): benchmarks run their own
// one-document modes as processes of it.
inline std::string SelfExecutable() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
}

// The median of three runs; -1 when one failed.
inline double MedianOf3Runs(const std::vector<std::string>& args) {
  double t[3];
  for (double& v : t) {
    v = TimeProcess(args);
    if (v < 0) return -1;
  }
  if (t[0] > t[1]) std::swap(t[0], t[1]);
  if (t[1] > t[2]) std::swap(t[1], t[2]);
  if (t[0] > t[1]) std::swap(t[0], t[1]);
  return t[1];
}

}  // namespace qvbench
