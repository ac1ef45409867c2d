// Whole-image pixel conversions of a 24-megapixel image, beside libswscale doing the same
// conversions in the same run, each side at the same thread counts (libswscale through its own
// slice threads). Destinations are written once before timing, so neither side is charged for
// the kernel's first touch of fresh pages. Prints libswscale's time over ours for each pair at
// the end. Run it pinned (taskset -c 4-7 ... --threads=1,4) so that both sides share the cores.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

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
    {"BGRA_to_RGB", PixelFormatBGRA32, PixelFormatRGB24, AV_PIX_FMT_BGRA, AV_PIX_FMT_RGB24},
    {"RGB_to_BGRA", PixelFormatRGB24, PixelFormatBGRA32, AV_PIX_FMT_RGB24, AV_PIX_FMT_BGRA},
    {"YUV420_to_BGRA", PixelFormatYUV420Video, PixelFormatBGRA32, AV_PIX_FMT_YUV420P,
     AV_PIX_FMT_BGRA},
    {"BGRA_to_YUV420", PixelFormatBGRA32, PixelFormatYUV420Video, AV_PIX_FMT_BGRA,
     AV_PIX_FMT_YUV420P},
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

// A destination whose pages are already in memory, as a reused buffer's are.
LImageBuffer PrefaultedDestination(const Pair& pair) {
  LImageBuffer destination(LImageFormat(pair.ourDestination, kWidth, kHeight), true);
  if (destination.HasPixelMemory()) {
    memset(destination.GetWritablePixels(), 0, destination.GetDataSize());
  }
  return destination;
}

void Ours(benchmark::State& state, const Pair& pair, int threads) {
  const LImageBuffer& source = SourceImage(pair.ourSource);
  LImageBuffer destination = PrefaultedDestination(pair);
  LParallelBands::SetThreadLimit(threads);
  for (auto _ : state) {
    if (!destination.ConvertFrom(source)) state.SkipWithError("conversion failed");
    benchmark::ClobberMemory();
  }
  LParallelBands::SetThreadLimit(0);
}

void DoNotFree(void*, uint8_t*) {}

// A frame over an image's planes. The buffer reference only keeps libswscale from copying the
// planes into frames of its own; the image owns the memory.
AVFrame* WrapImage(LImageBuffer& image, AVPixelFormat format) {
  AVFrame* frame = av_frame_alloc();
  if (frame == nullptr) return nullptr;
  frame->format = format;
  frame->width = image.GetWidth();
  frame->height = image.GetHeight();
  frame->data[0] = image.GetWritablePixels();
  frame->linesize[0] = static_cast<int>(image.GetStride());
  if (format == AV_PIX_FMT_YUV420P) {
    frame->data[1] = image.GetPlaneUStart();
    frame->data[2] = image.GetPlaneVStart();
    frame->linesize[1] = static_cast<int>(image.GetStrideU());
    frame->linesize[2] = static_cast<int>(image.GetStrideV());
  }
  frame->buf[0] =
      av_buffer_create(image.GetWritablePixels(), image.GetDataSize(), DoNotFree, nullptr, 0);
  if (frame->buf[0] == nullptr) av_frame_free(&frame);
  return frame;
}

SwsContext* NewContext(const Pair& pair, int threads) {
  SwsContext* context = sws_alloc_context();
  if (context == nullptr) return nullptr;
  const bool set = av_opt_set_int(context, "srcw", kWidth, 0) >= 0 &&
                   av_opt_set_int(context, "srch", kHeight, 0) >= 0 &&
                   av_opt_set_int(context, "src_format", pair.theirSource, 0) >= 0 &&
                   av_opt_set_int(context, "dstw", kWidth, 0) >= 0 &&
                   av_opt_set_int(context, "dsth", kHeight, 0) >= 0 &&
                   av_opt_set_int(context, "dst_format", pair.theirDestination, 0) >= 0 &&
                   av_opt_set_int(context, "sws_flags", SWS_BILINEAR, 0) >= 0 &&
                   av_opt_set_int(context, "threads", threads, 0) >= 0;
  if (!set || sws_init_context(context, nullptr, nullptr) < 0) {
    sws_freeContext(context);
    return nullptr;
  }
  return context;
}

void Theirs(benchmark::State& state, const Pair& pair, int threads) {
  LImageBuffer& source = SourceImage(pair.ourSource);
  LImageBuffer destination = PrefaultedDestination(pair);
  SwsContext* context = NewContext(pair, threads);
  AVFrame* in = WrapImage(source, pair.theirSource);
  AVFrame* out = WrapImage(destination, pair.theirDestination);
  if (context == nullptr || in == nullptr || out == nullptr) {
    state.SkipWithError("libswscale has no context for this pair");
  } else {
    for (auto _ : state) {
      if (sws_scale_frame(context, out, in) < 0) {
        state.SkipWithError("libswscale failed");
        break;
      }
      benchmark::ClobberMemory();
    }
  }
  av_frame_free(&in);
  av_frame_free(&out);
  sws_freeContext(context);
}

std::vector<int> g_threadCounts;

std::string Name(const Pair& pair, const char* side, int threads) {
  return std::string(pair.name) + "/" + side + "/threads:" + std::to_string(threads);
}

void PrintRatios(const TimeKeepingReporter& times) {
  std::printf("\nlibswscale time / our time at equal threads (above 1: ours is faster)\n");
  for (const Pair& pair : kPairs) {
    for (const int threads : g_threadCounts) {
      const std::string label = std::string(pair.name) + ", " + std::to_string(threads) +
                                (threads == 1 ? " thread" : " threads");
      PrintTimeRatio(times, label.c_str(), Name(pair, "libswscale", threads),
                     Name(pair, "ours", threads));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_threadCounts = TakeThreadCounts(argc, argv);
  for (const Pair& pair : kPairs) {
    for (const int threads : g_threadCounts) {
      benchmark::RegisterBenchmark(
          Name(pair, "ours", threads).c_str(),
          [&pair, threads](benchmark::State& s) { Ours(s, pair, threads); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(
          Name(pair, "libswscale", threads).c_str(),
          [&pair, threads](benchmark::State& s) { Theirs(s, pair, threads); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  return RunBenchmarksAndPrintRatios(argc, argv, PrintRatios);
}
