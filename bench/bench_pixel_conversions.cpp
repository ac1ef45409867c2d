// Whole-image pixel conversions of a 24-megapixel image, beside libswscale doing the same
// conversions in the same run. Prints libswscale's time over ours for each pair at the end.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "base/threads/LParallelBands.h"
#include "bench/BenchTimes.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

struct Pair {
  const char* name;
  int ourSource, ourDestination;
  AVPixelFormat theirSource, theirDestination;
};
const Pair kPairs[] = {
    {"BGRA_to_RGB", 0, 6, AV_PIX_FMT_BGRA, AV_PIX_FMT_RGB24},
    {"RGB_to_BGRA", 6, 0, AV_PIX_FMT_RGB24, AV_PIX_FMT_BGRA},
    {"YUV420_to_BGRA", 8, 0, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA},
    {"BGRA_to_YUV420", 0, 8, AV_PIX_FMT_BGRA, AV_PIX_FMT_YUV420P},
};

// Random samples in every plane, made once per format.
LImageBuffer& SourceImage(int format) {
  static std::map<int, LImageBuffer> images;
  LImageBuffer& image = images[format];
  if (!image.HasPixelMemory()) {
    image.Create(kWidth, kHeight, format);
    std::mt19937 random(format);
    uint8_t* bytes = image.GetWritablePixels();
    for (uint64_t i = 0; i < image.GetDataSize(); ++i) bytes[i] = static_cast<uint8_t>(random());
  }
  return image;
}

void Planes(LImageBuffer& image, uint8_t* planes[4], int strides[4]) {
  planes[0] = image.GetWritablePixels();
  planes[1] = image.GetPlaneUStart();
  planes[2] = image.GetPlaneVStart();
  planes[3] = nullptr;
  strides[0] = static_cast<int>(image.GetStride());
  strides[1] = static_cast<int>(image.GetStrideU());
  strides[2] = static_cast<int>(image.GetStrideV());
  strides[3] = 0;
  if (image.GetPixelFormat() < 7) planes[1] = planes[2] = nullptr;
}

void Ours(benchmark::State& state, const Pair& pair, int threads) {
  LParallelBands::SetThreadLimit(threads);
  const LImageBuffer& source = SourceImage(pair.ourSource);
  LImageBuffer destination(LImageFormat(pair.ourDestination, kWidth, kHeight), true);
  for (auto _ : state) {
    if (!destination.ConvertFrom(source)) state.SkipWithError("conversion failed");
    benchmark::ClobberMemory();
  }
  LParallelBands::SetThreadLimit(0);
}

void Theirs(benchmark::State& state, const Pair& pair) {
  LImageBuffer& source = SourceImage(pair.ourSource);
  LImageBuffer destination(LImageFormat(pair.ourDestination, kWidth, kHeight), true);
  SwsContext* context =
      sws_getContext(kWidth, kHeight, pair.theirSource, kWidth, kHeight, pair.theirDestination,
                     SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (context == nullptr) {
    state.SkipWithError("libswscale has no context for this pair");
    return;
  }
  uint8_t* in[4];
  uint8_t* out[4];
  int inStrides[4], outStrides[4];
  Planes(source, in, inStrides);
  Planes(destination, out, outStrides);
  for (auto _ : state) {
    sws_scale(context, in, inStrides, 0, kHeight, out, outStrides);
    benchmark::ClobberMemory();
  }
  sws_freeContext(context);
}

void PrintRatios(const TimeKeepingReporter& times) {
  std::printf("\nlibswscale time / our time (above 1: ours is faster)\n");
  for (const Pair& pair : kPairs) {
    const std::string base = pair.name;
    const double theirs = times.Find(base + "/libswscale");
    if (theirs <= 0) continue;
    for (const char* ours : {"/ours_all_cores", "/ours_one_thread"}) {
      const double time = times.Find(base + ours);
      if (time <= 0) continue;
      std::printf("  %-16s %-16s %6.2f\n", pair.name, ours + 1, theirs / time);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const Pair& pair : kPairs) {
    const std::string base = pair.name;
    benchmark::RegisterBenchmark((base + "/ours_all_cores").c_str(),
                                 [&pair](benchmark::State& s) { Ours(s, pair, 0); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((base + "/ours_one_thread").c_str(),
                                 [&pair](benchmark::State& s) { Ours(s, pair, 1); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((base + "/libswscale").c_str(),
                                 [&pair](benchmark::State& s) { Theirs(s, pair); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return RunBenchmarksAndPrintRatios(argc, argv, PrintRatios);
}
