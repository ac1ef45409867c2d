// Animated PNG and WebP: decoding (every frame composed on the full canvas) and encoding of 100
// frames of 640 x 480, one thread on every side (frames of one file are coded in order; a batch
// runs one file per core).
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
//   colour types; ours writes whole RGBA frames.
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
#include "bench/BenchImages.h"
#include "bench/BenchProcess.h"
#include "bench/BenchTimes.h"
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
bool WriteAnimation(const char* path, const std::vector<LImageBuffer>& frames,
                    const LImageEncodeSettings& settings) {
  LImageFileWriter writer;
  if (writer.Create(nullptr, path, &settings) != 0) return false;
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

const std::string& AnimationFile(const char* extension) {
  static std::string apng, webp;
  std::string& path = extension[0] == 'a' ? apng : webp;
  if (path.empty()) {
    path = Scratch() + "/input." + extension;
    WriteAnimation(path.c_str(), Frames(), WebPLossy90());
  }
  return path;
}

// ---- In process

void EncodeOurs(benchmark::State& state, const char* extension) {
  const std::string target = Scratch() + "/ours-out." + extension;
  const LImageEncodeSettings settings = WebPLossy90();
  for (auto _ : state) {
    if (!WriteAnimation(target.c_str(), Frames(), settings)) {
      state.SkipWithError("encode failed");
      return;
    }
  }
  state.counters["bytes"] = double(FileSize(target));
}

void DecodeOurs(benchmark::State& state, const char* extension) {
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
void DecodeWebPTheirs(benchmark::State& state) {
  MagickSetResourceLimit(ThreadResource, 1);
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

void EncodeWebPTheirs(benchmark::State& state) {
  MagickSetResourceLimit(ThreadResource, 1);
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

void AssembleProcess(benchmark::State& state, bool ours) {
  const std::string out = Scratch() + (ours ? "/assembled-ours.apng" : "/assembled-theirs.png");
  std::vector<std::string> args;
  if (ours) {
    args = {g_self, "--assemble-apng", out};
  } else {
    args = {"/usr/bin/apngasm", out};
  }
  for (const std::string& frame : FramePngs()) args.push_back(frame);
  if (!ours) args.insert(args.end(), {"1", "25", "-z0"});  // 40 ms, zlib
  TimeProcessRuns(state, args, out);
}

void ExtractProcess(benchmark::State& state, bool ours) {
  const std::string& input = AnimationFile("apng");
  // apngdis names its frames after the prefix, beside the input.
  const std::string copy = Scratch() + (ours ? "/extract-ours.png" : "/extract-theirs.png");
  if (FileSize(copy) == 0) CopyFile(input, copy);
  const std::vector<std::string> args =
      ours ? std::vector<std::string>{g_self, "--extract-apng", copy, Scratch() + "/ours-frame"}
           : std::vector<std::string>{"/usr/bin/apngdis", copy, "theirs-frame"};
  TimeProcessRuns(state, args, "");
}

// The child's side of the process comparisons.
int AssembleApng(int count, char** paths) {
  if (count < 2) return 2;
  LImageEncodeSettings settings;
  LImageFileWriter writer;
  if (writer.Create(nullptr, paths[0], &settings) != 0) return 2;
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

void PrintRatios(const TimeKeepingReporter& times) {
  std::printf("\nPeer time / our time (above 1: ours is faster)\n");
  PrintTimeRatio(times, "webp decode_100_frames (ImageMagick)", "webp/decode_100_frames/imagemagick",
                 "webp/decode_100_frames/ours");
  PrintTimeRatio(times, "webp encode_100_frames (ImageMagick)", "webp/encode_100_frames/imagemagick",
                 "webp/encode_100_frames/ours");
  PrintTimeRatio(times, "apng assemble_100_pngs (apngasm -z0)",
                 "apng/assemble_100_pngs/process/apngasm",
                 "apng/assemble_100_pngs/process/ours");
  PrintTimeRatio(times, "apng extract_100_pngs (apngdis)",
                 "apng/extract_100_pngs/process/apngdis",
                 "apng/extract_100_pngs/process/ours");
}

void Register(const char* name, void (*run)(benchmark::State&, const char*), const char* extension) {
  benchmark::RegisterBenchmark(name, [=](benchmark::State& s) { run(s, extension); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  RegisterBuiltinCodecs();
  if (argc >= 3 && std::strcmp(argv[1], "--assemble-apng") == 0)
    return AssembleApng(argc - 2, argv + 2);
  if (argc == 4 && std::strcmp(argv[1], "--extract-apng") == 0) return ExtractApng(argv[2], argv[3]);
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  g_self = length > 0 ? std::string(self, size_t(length)) : std::string(argv[0]);
  TakeThreadCounts(argc, argv);  // one thread on every side whatever is asked
#if defined(QV_BENCH_WITH_MAGICK)
  MagickWandGenesis();
#endif
  Register("apng/decode_100_frames/ours", DecodeOurs, "apng");
  Register("apng/encode_100_frames/ours", EncodeOurs, "apng");
  Register("webp/decode_100_frames/ours", DecodeOurs, "webp");
#if defined(QV_BENCH_WITH_MAGICK)
  benchmark::RegisterBenchmark("webp/decode_100_frames/imagemagick", DecodeWebPTheirs)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
#endif
  Register("webp/encode_100_frames/ours", EncodeOurs, "webp");
#if defined(QV_BENCH_WITH_MAGICK)
  benchmark::RegisterBenchmark("webp/encode_100_frames/imagemagick", EncodeWebPTheirs)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
#endif
  for (const bool ours : {true, false}) {
    benchmark::RegisterBenchmark(
        ours ? "apng/assemble_100_pngs/process/ours" : "apng/assemble_100_pngs/process/apngasm",
        [=](benchmark::State& s) { AssembleProcess(s, ours); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark(
        ours ? "apng/extract_100_pngs/process/ours" : "apng/extract_100_pngs/process/apngdis",
        [=](benchmark::State& s) { ExtractProcess(s, ours); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(3);
  }
  const int result = RunBenchmarksAndPrintRatios(argc, argv, PrintRatios);
#if defined(QV_BENCH_WITH_MAGICK)
  MagickWandTerminus();
#endif
  RemoveScratch();
  return result;
}
