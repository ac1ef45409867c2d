// Resizing a 24-megapixel image (6000 x 4000, 32-bit) to 10 % and 50 %, beside libvips doing the
// same in the same run (`vips resize`, the Debian command-line tool). Prints the ratios at the
// end. The vips times include its process start and writing its output file; the line "vips
// start" times the same command on a tiny image, and the adjusted ratio leaves that out.
// Also: the two-tap kernel, nearest neighbour and planar 4:2:0 scaling of the same image.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/threads/LParallelBands.h"
#include "bench/BenchTimes.h"
#include "image/geometry/ImageResize.h"
#include "image/model/LImageBuffer.h"

extern char** environ;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr const char* kVips = "/usr/bin/vips";
// A format-0 image whose alpha is not all opaque.
constexpr int kHalfTransparent = 100;

// Smooth shading with fine detail and noise, so that no kernel meets only flat runs.
const LImageBuffer& SourceImage(int format) {
  static std::map<int, LImageBuffer> images;
  LImageBuffer& image = images[format];
  if (image.IsValid()) return image;
  LImageBuffer bgra;
  bgra.Create(kWidth, kHeight, PixelFormatBGRA32);
  uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* p = bgra.GetWritablePixels() + y * bgra.GetStride();
    for (int x = 0; x < kWidth; ++x, p += 4) {
      noise = noise * 1664525u + 1013904223u;
      const int n = static_cast<int>(noise >> 28) - 8;
      p[0] = static_cast<uint8_t>((x * 255 / kWidth + n) & 0xFF);
      p[1] = static_cast<uint8_t>(((x ^ y) & 0x3F) * 3 + n + 40);
      p[2] = static_cast<uint8_t>((y * 255 / kHeight + n) & 0xFF);
      p[3] = 255;
    }
  }
  if (format == kHalfTransparent) {
    // Every other row half transparent: the alpha-weighted path on most rows.
    for (int y = 0; y < kHeight; y += 2) {
      uint8_t* p = bgra.GetWritablePixels() + y * bgra.GetStride();
      for (int x = 0; x < kWidth; ++x) p[4 * x + 3] = 128;
    }
    image.MoveFrom(bgra);
  } else if (format == PixelFormatBGRA32) {
    image.MoveFrom(bgra);
  } else {
    image.SetFormat(LImageFormat(format, kWidth, kHeight));
    image.ConvertFrom(bgra);
  }
  return image;
}

struct Case {
  const char* name;
  int percent;
};
constexpr Case kCases[] = {{"to10", 10}, {"to50", 50}};

void Ours(benchmark::State& state, int percent, int threads, int method, int format) {
  const LImageBuffer& source = SourceImage(format);
  if (!source.IsValid()) {
    state.SkipWithError("no source image");
    return;
  }
  LParallelBands::SetThreadLimit(threads);
  LImageBuffer out;
  for (auto _ : state) {
    ResizeImageInto(source, out, kWidth * percent / 100, kHeight * percent / 100, false, method);
    benchmark::DoNotOptimize(out.GetPixels());
  }
  LParallelBands::SetThreadLimit(0);
  if (!out.IsValid()) state.SkipWithError("resize failed");
}

// Runs a command with its output thrown away; true when it exits with 0.
bool RunQuiet(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  for (const std::string& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The source as a vips file in a scratch folder, made once.
class VipsFiles {
 public:
  VipsFiles() {
    char pattern[] = "/tmp/qv_bench_resize_XXXXXX";
    if (!mkdtemp(pattern) || access(kVips, X_OK) != 0) return;
    folder = pattern;
    const LImageBuffer& image = SourceImage(PixelFormatBGRA32);
    const std::string raw = folder + "/in.raw";
    FILE* f = fopen(raw.c_str(), "wb");
    if (!f) return;
    for (int y = 0; y < kHeight; ++y) {
      fwrite(image.GetPixels() + y * image.GetStride(), 4, kWidth, f);
    }
    fclose(f);
    ready = RunQuiet({kVips, "rawload", raw, Input(), std::to_string(kWidth),
                      std::to_string(kHeight), "4"},
                     {}) &&
            RunQuiet({kVips, "black", Tiny(), "8", "8", "--bands", "4"}, {});
    unlink(raw.c_str());
  }
  ~VipsFiles() {
    if (folder.empty()) return;
    for (const char* name : {"/in.v", "/tiny.v", "/out.v"}) unlink((folder + name).c_str());
    rmdir(folder.c_str());
  }
  std::string Input() const { return folder + "/in.v"; }
  std::string Tiny() const { return folder + "/tiny.v"; }
  std::string Output() const { return folder + "/out.v"; }

  bool ready = false;

 private:
  std::string folder;
};

VipsFiles& Vips() {
  static VipsFiles files;
  return files;
}

void Theirs(benchmark::State& state, const std::string& input, int percent, int threads) {
  VipsFiles& vips = Vips();
  if (!vips.ready) {
    state.SkipWithError("vips is not installed");
    return;
  }
  std::vector<std::string> env;
  if (threads > 0) env.push_back("VIPS_CONCURRENCY=" + std::to_string(threads));
  char scale[32];
  std::snprintf(scale, sizeof scale, "%.2f", percent / 100.0);
  for (auto _ : state) {
    if (!RunQuiet({kVips, "resize", input, vips.Output(), scale}, env)) {
      state.SkipWithError("vips resize failed");
      return;
    }
  }
}

// The ratios of the times kept, printed after the runs.
void PrintRatios(const TimeKeepingReporter& times) {
  std::printf("\nvips time / our time (above 1: ours is faster)\n");
  for (const char* threads : {"all_cores", "two_threads"}) {
    const double start = times.Find(std::string("vips_start/") + threads);
    for (const Case& c : kCases) {
      const double ours = times.Find(std::string("smooth_") + c.name + "/ours_" + threads);
      const double theirs = times.Find(std::string("smooth_") + c.name + "/vips_" + threads);
      if (ours <= 0 || theirs <= 0) continue;
      std::printf("  %-6s %-12s %6.2f   without vips start: %6.2f\n", c.name, threads,
                  theirs / ours, start > 0 ? (theirs - start) / ours : 0.0);
    }
  }
}

void Register(const std::string& name, std::function<void(benchmark::State&)> f) {
  benchmark::RegisterBenchmark(name.c_str(), std::move(f))
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  for (const auto& [label, threads] : {std::pair{"all_cores", 0}, std::pair{"two_threads", 2}}) {
    const std::string suffix = label;
    for (const Case& c : kCases) {
      const int percent = c.percent;
      Register(std::string("smooth_") + c.name + "/ours_" + suffix,
               [=](benchmark::State& s) { Ours(s, percent, threads, 1, PixelFormatBGRA32); });
      Register(std::string("smooth_") + c.name + "/vips_" + suffix,
               [=](benchmark::State& s) { Theirs(s, Vips().Input(), percent, threads); });
    }
    Register(std::string("vips_start/") + suffix,
             [=](benchmark::State& s) { Theirs(s, Vips().Tiny(), 50, threads); });
  }
  // The other routes, all cores.
  for (const Case& c : kCases) {
    const int percent = c.percent;
    Register(std::string("two_tap_rgb24_") + c.name,
             [=](benchmark::State& s) { Ours(s, percent, 0, 1, PixelFormatBGR24); });
    Register(std::string("nearest_bgra_") + c.name,
             [=](benchmark::State& s) { Ours(s, percent, 0, 0, PixelFormatBGRA32); });
    Register(std::string("smooth_alpha_") + c.name,
             [=](benchmark::State& s) { Ours(s, percent, 0, 1, kHalfTransparent); });
    Register(std::string("planar420_") + c.name,
             [=](benchmark::State& s) { Ours(s, percent, 0, 1, PixelFormatYUV420Video); });
  }
  Register("smooth_up250/ours_all_cores", [](benchmark::State& s) {
    // 2.5 times a 2400 x 1600 crop's size: the enlarging side of the filter.
    static LImageBuffer crop;
    if (!crop.IsValid()) {
      ResizeImageRect(SourceImage(PixelFormatBGRA32), crop, 0, 0, 2400, 1600, 2400, 1600, false, 0);
    }
    LImageBuffer out;
    for (auto _ : s) {
      ResizeImageInto(crop, out, 6000, 4000, false, 1);
      benchmark::DoNotOptimize(out.GetPixels());
    }
  });
  return RunBenchmarksAndPrintRatios(argc, argv, PrintRatios);
}
