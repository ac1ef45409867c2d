// Animated PNG and WebP: decoding (every frame composed on the full canvas) and encoding of 100
// frames of 640 x 480, at the same thread counts on both sides where the peer can use threads
// (`--threads=1,4`; run it pinned, taskset -c 4-7). Our sinks encode waiting frames side by side;
// decoding goes frame after frame.
//
// Peers doing the same work:
// - WebP in the same process through ImageMagick's MagickWand (which drives the same libwebp):
//   the same animated file in memory read and coalesced there, the same frames written lossy at
//   quality 90. ImageMagick's writer goes through libwebp's animation encoder, which also looks
//   for the changed rectangle of every frame; ours encodes whole frames, as the format's sink
//   does. The byte counters show what each side wrote.
// - APNG process against process, since ImageMagick has no APNG coder of its own (it hands APNG
//   to ffmpeg): apngasm (zlib, -z0) assembling the 100 frame PNGs into one file, against this
//   program started as `--assemble-apng out frames...` doing the same (frames read through the
//   PNG route, the file written by the APNG sink); apngdis taking the file apart into 100 PNGs,
//   against `--extract-apng in prefix`. apngasm also searches for changed rectangles and smaller
//   colour types; ours writes whole RGBA frames. Both programs run single-threaded there (apngasm
//   has no threads; ours is told --threads=1), and ours again at the larger thread count.
#include <cstdlib>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(QV_BENCH_WITH_MAGICK)
#include <wand/MagickWand.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files/LFileWriter.h"
#include "base/threads/LParallelBands.h"
#include "bench/BenchImages.h"
#include "bench/BenchProcess.h"
#include "bench/BenchTimes.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"
#include "codecs/LImageSource.h"
#include "codecs/builtin/ApngCodec.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "codecs/formats/WebPCodec.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 100;
constexpr int kDelayMs = 40;

const std::vector<LImageBuffer>& Frames() {
  static std::vector<LImageBuffer> frames = [] {
    std::vector<LImageBuffer> made;
    for (int f = 0; f < kFrames; ++f) made.push_back(qvbench::MakeAnimationFrame(f, kWidth, kHeight));
    return made;
  }();
  return frames;
}

// A scratch folder for the files both sides read and write, removed at exit.
const std::string& Scratch() {
  static const std::string folder = [] {
    char name[] = "/tmp/qv-bench-anim-XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

void RemoveScratch() {
  std::error_code ignored;
  if (Scratch() != "/tmp") std::filesystem::remove_all(Scratch(), ignored);
}

uint64_t FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
}

// Writes the frames through the format's sink into path; false on any failure.
bool WriteAnimation(const char* path, int32_t format, const std::vector<LImageBuffer>& frames,
                    const LImageEncodeSettings& settings) {
  LImageFileWriter writer;
  if (writer.Create(nullptr, path, format, &settings) != 0) return false;
  for (const LImageBuffer& frame : frames)
    if (writer.AddFrameWithDelay(nullptr, &frame, kDelayMs, kFrameDisposeNone) != 0) return false;
  return writer.Commit();
}

// Opens path and composes every frame in order; false on any failure.
bool ReadAnimation(const char* path, LImageBuffer* last) {
  LImageFileReader reader;
  if (reader.Open(nullptr, path, 1000) != 0 || reader.GetFrameCount() != kFrames) return false;
  for (uint64_t n = 1; n <= kFrames; ++n)
    if (reader.DecodeFrame(nullptr, last, n) != 0) return false;
  return true;
}

LImageEncodeSettings WebPLossy90() {
  LImageEncodeSettings settings;
  settings.webp.compressionMode = 0;
  settings.webp.quality = 90;
  return settings;
}

// The benchmark's two cases, named by their extensions.
int32_t AnimationFormat(const char* extension) {
  return extension[0] == 'a' ? kImageCodecAPNG : kImageCodecWEBP;
}

const std::string& AnimationFile(const char* extension) {
  static std::string apng, webp;
  std::string& path = extension[0] == 'a' ? apng : webp;
  if (path.empty()) {
    path = Scratch() + "/input." + extension;
    WriteAnimation(path.c_str(), AnimationFormat(extension), Frames(), WebPLossy90());
  }
  return path;
}

// ---- In process

void EncodeOurs(benchmark::State& state, const char* extension, int threads) {
  LParallelBands::SetThreadLimit(threads);
  const std::string target = Scratch() + "/ours-out." + extension;
  const LImageEncodeSettings settings = WebPLossy90();
  for (auto _ : state) {
    if (!WriteAnimation(target.c_str(), AnimationFormat(extension), Frames(), settings)) {
      state.SkipWithError("encode failed");
      return;
    }
  }
  state.counters["bytes"] = double(FileSize(target));
}

void DecodeOurs(benchmark::State& state, const char* extension, int threads) {
  LParallelBands::SetThreadLimit(threads);
  const std::string& input = AnimationFile(extension);
  LImageBuffer last;
  for (auto _ : state) {
    if (!ReadAnimation(input.c_str(), &last)) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(last.GetPixels());
  }
}

#if defined(QV_BENCH_WITH_MAGICK)
void DecodeWebPTheirs(benchmark::State& state, int threads) {
  MagickSetResourceLimit(ThreadResource, static_cast<MagickSizeType>(threads));
  const std::string bytes = [] {
    std::string b;
    FILE* f = std::fopen(AnimationFile("webp").c_str(), "rb");
    if (!f) return b;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) b.append(buffer, n);
    std::fclose(f);
    return b;
  }();
  for (auto _ : state) {
    MagickWand* wand = NewMagickWand();
    if (!MagickReadImageBlob(wand, bytes.data(), bytes.size()) ||
        MagickGetNumberImages(wand) != kFrames) {
      state.SkipWithError("read failed");
      DestroyMagickWand(wand);
      return;
    }
    MagickWand* full = MagickCoalesceImages(wand);
    benchmark::DoNotOptimize(full);
    DestroyMagickWand(full);
    DestroyMagickWand(wand);
  }
}

void EncodeWebPTheirs(benchmark::State& state, int threads) {
  MagickSetResourceLimit(ThreadResource, static_cast<MagickSizeType>(threads));
  MagickWand* wand = NewMagickWand();
  for (const LImageBuffer& frame : Frames()) {
    MagickConstituteImage(wand, kWidth, kHeight, "BGRA", CharPixel, frame.GetPixels());
    MagickSetImageDelay(wand, kDelayMs / 10);
    MagickSetImageCompressionQuality(wand, 90);
  }
  MagickSetFormat(wand, "WEBP");
  for (auto _ : state) {
    size_t length = 0;
    unsigned char* blob = MagickGetImagesBlob(wand, &length);
    if (!blob) {
      state.SkipWithError("write failed");
      break;
    }
    state.counters["bytes"] = static_cast<double>(length);
    MagickRelinquishMemory(blob);
  }
  DestroyMagickWand(wand);
}
#endif

// ---- Process against process

using qvbench::TimeProcess;

std::string g_self;

const std::vector<std::string>& FramePngs() {
  static std::vector<std::string> paths = [] {
    std::vector<std::string> made;
    for (int f = 0; f < kFrames; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame%03d.png", f);
      made.push_back(Scratch() + name);
      SaveImageFile(&Frames()[f], made.back().c_str());
    }
    return made;
  }();
  return paths;
}

void CopyFile(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  FILE* out = std::fopen(to.c_str(), "wb");
  char buffer[65536];
  size_t n;
  while (in && out && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
  if (in) std::fclose(in);
  if (out) std::fclose(out);
}

void TimeProcessRuns(benchmark::State& state, const std::vector<std::string>& args,
                     const std::string& output) {
  if (args.empty() || access(args[0].c_str(), X_OK) != 0) {
    state.SkipWithError("the program is not installed");
    return;
  }
  for (auto _ : state) {
    const double seconds = TimeProcess(args);
    if (seconds < 0) {
      state.SkipWithError("the program failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  if (!output.empty()) state.counters["bytes"] = double(FileSize(output));
}

void AssembleProcess(benchmark::State& state, bool ours, int threads) {
  const std::string out = Scratch() + (ours ? "/assembled-ours.apng" : "/assembled-theirs.png");
  std::vector<std::string> args;
  if (ours) {
    args = {g_self, "--threads=" + std::to_string(threads), "--assemble-apng", out};
  } else {
    args = {"/usr/bin/apngasm", out};
  }
  for (const std::string& frame : FramePngs()) args.push_back(frame);
  if (!ours) args.insert(args.end(), {"1", "25", "-z0"});  // 40 ms, zlib
  TimeProcessRuns(state, args, out);
}

void ExtractProcess(benchmark::State& state, bool ours, int threads) {
  const std::string& input = AnimationFile("apng");
  // apngdis names its frames after the prefix, beside the input.
  const std::string copy = Scratch() + (ours ? "/extract-ours.png" : "/extract-theirs.png");
  if (FileSize(copy) == 0) CopyFile(input, copy);
  const std::vector<std::string> args =
      ours ? std::vector<std::string>{g_self, "--threads=" + std::to_string(threads), "--extract-apng",
                                      copy, Scratch() + "/ours-frame"}
           : std::vector<std::string>{"/usr/bin/apngdis", copy, "theirs-frame"};
  TimeProcessRuns(state, args, "");
}

// The child's side of the process comparisons.
int AssembleApng(int count, char** paths) {
  if (count < 2) return 2;
  LImageEncodeSettings settings;
  LImageFileWriter writer;
  if (writer.Create(nullptr, paths[0], kImageCodecAPNG, &settings) != 0) return 2;
  for (int i = 1; i < count; ++i) {
    LImageBuffer frame;
    if (LoadImageFile(&frame, paths[i], 3000) <= 0 ||
        writer.AddFrameWithDelay(nullptr, &frame, kDelayMs, kFrameDisposeNone) != 0)
      return 2;
  }
  return writer.Commit() ? 0 : 2;
}

int ExtractApng(const char* input, const char* prefix) {
  LImageFileReader reader;
  if (reader.Open(nullptr, input, 1000) != 0) return 2;
  LImageBuffer frame;
  for (uint64_t n = 1; n <= reader.GetFrameCount(); ++n) {
    const std::string path = std::string(prefix) + std::to_string(n) + ".png";
    if (reader.DecodeFrame(nullptr, &frame, n) != 0 || !SaveImageFile(&frame, path.c_str()))
      return 2;
  }
  return 0;
}

std::vector<int> g_threadCounts;

std::string Name(const char* work, const char* side, int threads) {
  return std::string(work) + "/" + side + "/threads:" + std::to_string(threads);
}

void PrintRatios(const TimeKeepingReporter& times) {
  std::printf("\nPeer time / our time (above 1: ours is faster)\n");
  for (const int threads : g_threadCounts) {
    for (const char* work : {"webp/decode_100_frames", "webp/encode_100_frames"}) {
      const std::string label = std::string(work) + " (ImageMagick) threads:" + std::to_string(threads);
      PrintTimeRatio(times, label.c_str(), Name(work, "imagemagick", threads),
                     Name(work, "ours", threads));
    }
    // The peers have one thread whatever is asked.
    PrintTimeRatio(times,
                   ("apng/assemble_100_pngs (apngasm) ours at threads:" + std::to_string(threads)).c_str(),
                   Name("apng/assemble_100_pngs/process", "apngasm", 1),
                   Name("apng/assemble_100_pngs/process", "ours", threads));
    PrintTimeRatio(times,
                   ("apng/extract_100_pngs (apngdis) ours at threads:" + std::to_string(threads)).c_str(),
                   Name("apng/extract_100_pngs/process", "apngdis", 1),
                   Name("apng/extract_100_pngs/process", "ours", threads));
  }
}

template <typename Run>
void Register(const std::string& name, Run run, bool manualTime = false) {
  auto* b = benchmark::RegisterBenchmark(name.c_str(), run)->Unit(benchmark::kMillisecond);
  if (manualTime) {
    b->UseManualTime()->Iterations(3);
  } else {
    b->UseRealTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_threadCounts = TakeThreadCounts(argc, argv);
  if (!RegisterBuiltinCodecs()) std::abort();
  // The child's side of the process comparisons, told its thread count.
  if (argc >= 3 && std::strcmp(argv[1], "--assemble-apng") == 0) {
    LParallelBands::SetThreadLimit(g_threadCounts[0]);
    return AssembleApng(argc - 2, argv + 2);
  }
  if (argc == 4 && std::strcmp(argv[1], "--extract-apng") == 0) {
    LParallelBands::SetThreadLimit(g_threadCounts[0]);
    return ExtractApng(argv[2], argv[3]);
  }
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  g_self = length > 0 ? std::string(self, size_t(length)) : std::string(argv[0]);
#if defined(QV_BENCH_WITH_MAGICK)
  MagickWandGenesis();
#endif
  for (const int threads : g_threadCounts) {
    for (const char* format : {"apng", "webp"}) {
      const std::string decode = std::string(format) + "/decode_100_frames";
      const std::string encode = std::string(format) + "/encode_100_frames";
      Register(Name(decode.c_str(), "ours", threads),
               [=](benchmark::State& s) { DecodeOurs(s, format, threads); });
#if defined(QV_BENCH_WITH_MAGICK)
      if (format[0] == 'w')
        Register(Name(decode.c_str(), "imagemagick", threads),
                 [=](benchmark::State& s) { DecodeWebPTheirs(s, threads); });
#endif
      Register(Name(encode.c_str(), "ours", threads),
               [=](benchmark::State& s) { EncodeOurs(s, format, threads); });
#if defined(QV_BENCH_WITH_MAGICK)
      if (format[0] == 'w')
        Register(Name(encode.c_str(), "imagemagick", threads),
                 [=](benchmark::State& s) { EncodeWebPTheirs(s, threads); });
#endif
    }
    Register(Name("apng/assemble_100_pngs/process", "ours", threads),
             [=](benchmark::State& s) { AssembleProcess(s, true, threads); }, true);
    Register(Name("apng/extract_100_pngs/process", "ours", threads),
             [=](benchmark::State& s) { ExtractProcess(s, true, threads); }, true);
  }
  Register(Name("apng/assemble_100_pngs/process", "apngasm", 1),
           [](benchmark::State& s) { AssembleProcess(s, false, 1); }, true);
  Register(Name("apng/extract_100_pngs/process", "apngdis", 1),
           [](benchmark::State& s) { ExtractProcess(s, false, 1); }, true);
  const int result = RunBenchmarksAndPrintRatios(argc, argv, PrintRatios);
#if defined(QV_BENCH_WITH_MAGICK)
  MagickWandTerminus();
#endif
  RemoveScratch();
  return result;
}
