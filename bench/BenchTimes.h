// A console reporter that also keeps each benchmark's real time per iteration, so that a
// benchmark comparing us with another implementation can print the ratios at the end, and the
// thread counts such a benchmark runs both sides at.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

class TimeKeepingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      Kept& kept = kept_[run.run_name.function_name];
      if (run.run_type == Run::RT_Iteration) {
        kept.times.push_back(run.GetAdjustedRealTime());
        for (const auto& [name, counter] : run.counters) kept.counters[name].push_back(counter);
      } else if (run.aggregate_name == "median") {
        // Only the median: with repetitions the aggregates also arrive as mean, standard
        // deviation and coefficient of variation under the same name, and the last of those is
        // a fraction, not a time.
        kept.median = run.GetAdjustedRealTime();
        for (const auto& [name, counter] : run.counters) kept.medianCounters[name] = counter;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median real time per iteration of the named benchmark over its repetitions (the one
  // time without repetitions), 0 when it did not run.
  double Find(const std::string& name) const {
    auto it = kept_.find(name);
    if (it == kept_.end()) return 0;
    if (it->second.median > 0) return it->second.median;
    return Median(it->second.times);
  }

  // A user counter of the named benchmark in the same way, 0 when it has none.
  double FindCounter(const std::string& name, const std::string& counter) const {
    auto it = kept_.find(name);
    if (it == kept_.end()) return 0;
    auto median = it->second.medianCounters.find(counter);
    if (median != it->second.medianCounters.end()) return median->second;
    auto values = it->second.counters.find(counter);
    return values == it->second.counters.end() ? 0 : Median(values->second);
  }

 private:
  struct Kept {
    std::vector<double> times;
    std::map<std::string, std::vector<double>> counters;
    double median = 0;
    std::map<std::string, double> medianCounters;
  };

  static double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
  }

  std::map<std::string, Kept> kept_;
};

// Prints "their time / our time" for one pair, or nothing when either did not run.
inline void PrintTimeRatio(const TimeKeepingReporter& times, const char* label,
                           const std::string& theirs, const std::string& ours) {
  const double their = times.Find(theirs), our = times.Find(ours);
  if (their <= 0 || our <= 0) return;
  std::printf("  %-40s %7.2f\n", label, their / our);
}

// The thread counts both sides of a comparing benchmark run at: `--threads=1,4` on the command
// line (taken out before the benchmark library sees the arguments), else 1 and 4. Pin the
// process to as many cores (taskset -c 4-7) so that both sides share the same ones.
inline std::vector<int> TakeThreadCounts(int& argc, char** argv) {
  std::vector<int> counts;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--threads=", 10) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    for (const char* p = argv[i] + 10; *p;) {
      char* end = nullptr;
      const long n = std::strtol(p, &end, 10);
      if (end == p) break;
      if (n >= 1 && n <= 256) counts.push_back(static_cast<int>(n));
      p = *end == ',' ? end + 1 : end;
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  if (counts.empty()) counts = {1, 4};
  return counts;
}

// The arguments with five repetitions in random interleaved order added unless repetitions are
// given: the medians then come from runs that alternate between the sides, so that a change of
// the machine's load falls on every side alike. The list ends with a null.
inline std::vector<char*> InterleavedArguments(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  bool given = false;
  for (int i = 1; i < argc; ++i)
    given = given || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  if (!given) args.insert(args.end(), {repetitions, interleave, aggregates});
  args.push_back(nullptr);
  return args;
}

// The body of a comparing benchmark's main: runs what is registered, then prints the ratios
// from the times kept.
inline int RunBenchmarksAndPrintRatios(int argc, char** argv,
                                       void (*printRatios)(const TimeKeepingReporter& times)) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TimeKeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
