// Where the main thread was while its loop stalled. A watchdog thread sees a loop that has not
// come back for longer than the threshold and signals the main thread (SIGPROF), whose handler
// copies its own stack into a fixed table (no allocation, no lock); afterwards the stacks of the
// longest stalls are printed with their function names (addr2line for the program, the
// dynamic symbols for the libraries). Off-CPU time shows too: a thread waiting to be scheduled
// takes the signal when it next runs, where it stood.
#pragma once

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace qvbench {

class StallStacks {
 public:
  // Call Beat from the main loop's tick, with the tick's number.
  explicit StallStacks(int thresholdMs = 50, int everyMs = 15)
      : threshold_(int64_t(thresholdMs) * 1000), every_(everyMs) {
    void* warm[4];
    backtrace(warm, 4);  // loads the unwinder before a signal handler needs it
    self_ = this;
    main_ = pthread_self();
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPROF, &action, &previous_);
    beatAt_ = Now();
    watchdog_ = std::thread([this] { Watch(); });
  }
  ~StallStacks() {
    Stop();
    sigaction(SIGPROF, &previous_, nullptr);
    self_ = nullptr;
  }
  StallStacks(const StallStacks&) = delete;
  StallStacks& operator=(const StallStacks&) = delete;

  void Beat(int64_t tick) {
    tick_.store(tick, std::memory_order_relaxed);
    beatAt_.store(Now(), std::memory_order_release);
  }
  void Stop() {
    if (!watchdog_.joinable()) return;
    stop_ = true;
    watchdog_.join();
  }

  // The stacks sampled in the stall that ended at the given tick, most frequent first: the
  // innermost frames, then only the program's own ones (who asked for the library's work). Then
  // the program's functions found in most samples: a stall spread over many different stacks
  // still shows what it was inside.
  // everyFrame: the libraries' frames too, deeper, to find who in them waits.
  void Print(int64_t tick, bool everyFrame = false) const {
    const int frames = everyFrame ? 40 : 14;
    std::map<std::string, int> stacks, inside;
    int total = 0;
    const int count = std::min(count_.load(), kSamples);
    for (int i = 0; i < count; ++i) {
      const Sample& s = samples_[i];
      if (s.tick + 1 != tick) continue;
      ++total;
      std::string text;
      std::vector<std::string> seen;
      for (int f = std::min(2, s.depth); f < s.depth; ++f) {
        const std::string name = Name(s.frames[f]);
        if (name.find(".cpp:") == std::string::npos && name.find(".h:") == std::string::npos) continue;
        const std::string function = name.substr(0, name.rfind(" ("));
        if (std::find(seen.begin(), seen.end(), function) != seen.end()) continue;
        seen.push_back(function);
        ++inside[function];
      }
      int shown = 0, leaf = 0;
      // From the third frame: the handler and the signal trampoline come first.
      for (int f = std::min(2, s.depth); f < s.depth && shown < frames; ++f) {
        const std::string name = Name(s.frames[f]);
        if (name.empty()) continue;
        const bool own =
            name.find(".cpp:") != std::string::npos || name.find(".h:") != std::string::npos;
        if (leaf++ >= 3 && !own && !everyFrame) continue;
        // The line within a function differs from sample to sample: the function is enough.
        text += "      " + name.substr(0, own ? name.rfind(" (") : std::string::npos) + "\n";
        ++shown;
      }
      ++stacks[text];
    }
    std::printf("    %d sample(s)\n", total);
    std::vector<std::pair<int, std::string>> order;
    for (const auto& [stack, n] : stacks) order.emplace_back(n, stack);
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t k = 0; k < order.size() && k < 3; ++k) {
      std::printf("    %d of them in:\n%s", order[k].first, order[k].second.c_str());
    }
    if (order.size() <= 3) return;
    std::vector<std::pair<int, std::string>> functions;
    for (const auto& [function, n] : inside) functions.emplace_back(n, function);
    std::sort(functions.begin(), functions.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::printf("    the program's functions in most of them:\n");
    for (size_t k = 0; k < functions.size() && k < 12; ++k) {
      std::printf("      %d  %s\n", functions[k].first, functions[k].second.c_str());
    }
  }

 private:
  static constexpr int kSamples = 4096, kDepth = 64;
  struct Sample {
    int64_t tick;
    int depth;
    void* frames[kDepth];
  };

  static int64_t Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
  }

  void Watch() {
    // Beside busy loops on the same cores the watchdog would wake late itself; where allowed it
    // runs first.
    sched_param param{};
    param.sched_priority = 1;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    while (!stop_) {
      usleep(unsigned(every_) * 1000);
      if (Now() - beatAt_.load(std::memory_order_acquire) <= threshold_) continue;
      if (pending_.exchange(true)) continue;  // the last one not yet taken
      pthread_kill(main_, SIGPROF);
    }
  }

  static void OnSignal(int) {
    StallStacks* self = self_;
    if (!self) return;
    const int i = self->count_.fetch_add(1);
    if (i < kSamples) {
      Sample& s = self->samples_[i];
      s.tick = self->tick_.load(std::memory_order_relaxed);
      s.depth = backtrace(s.frames, kDepth);
    }
    self->pending_ = false;
  }

  // "function (file:line)" for the program's own frames, the exported name or "library+offset"
  // for the rest; empty for frames of no use.
  std::string Name(void* pc) const {
    auto found = names_.find(pc);
    if (found != names_.end()) return found->second;
    Dl_info info{};
    std::string name;
    if (dladdr(pc, &info) && info.dli_fname) {
      const uintptr_t offset = uintptr_t(pc) - uintptr_t(info.dli_fbase) - 1;
      const std::string file = info.dli_fname;
      const bool program = file.find(".so") == std::string::npos;
      if (program) {
        char command[600];
        std::snprintf(command, sizeof command, "addr2line -C -f -s -e /proc/%d/exe 0x%zx",
                      int(getpid()), size_t(offset));
        if (FILE* p = popen(command, "r")) {
          char function[1024] = {}, line[512] = {};
          if (std::fgets(function, sizeof function, p) && std::fgets(line, sizeof line, p)) {
            name = std::string(function, strcspn(function, "\n")) + " (" +
                   std::string(line, strcspn(line, "\n")) + ")";
          }
          pclose(p);
        }
      } else if (info.dli_sname) {
        name = info.dli_sname;
      } else {
        char buffer[300];
        std::snprintf(buffer, sizeof buffer, "%s+0x%zx", file.substr(file.rfind('/') + 1).c_str(),
                      size_t(offset));
        name = buffer;
      }
      if (name.rfind("??", 0) == 0) name.clear();
    }
    names_[pc] = name;
    return name;
  }

  static inline StallStacks* self_ = nullptr;
  int64_t threshold_;
  int every_;
  pthread_t main_{};
  struct sigaction previous_ {};
  std::thread watchdog_;
  std::atomic<bool> stop_{false}, pending_{false};
  std::atomic<int64_t> beatAt_{0}, tick_{-1};
  std::atomic<int> count_{0};
  Sample samples_[kSamples] = {};
  mutable std::map<void*, std::string> names_;
};

}  // namespace qvbench
