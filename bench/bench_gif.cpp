// GIF animations: decoding (parsing and composing every frame onto the full canvas) and encoding
// (a 256-colour palette per frame, error diffusion, LZW) of 100 frames of 640 x 480, beside
// ImageMagick doing the same in the same process through its MagickWand C API: the same GIF in
// memory for decoding (read and coalesced there), the same frames for encoding, the same thread
// counts (`--threads=1,4`; run it pinned, taskset -c 4-7).
#include <benchmark/benchmark.h>

#if defined(QV_BENCH_WITH_MAGICK)
#include <wand/MagickWand.h>
#endif

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/threads/LParallelBands.h"
#include "bench/BenchImages.h"
#include "bench/BenchTimes.h"
#include "codecs/builtin/GifDecoder.h"
#include "codecs/builtin/GifEncoder.h"
#include "image/model/LImageBuffer.h"

namespace {

// Times our GIF codec and ImageMagick's on one generated animation, at each thread count given on
// the command line. main registers a decode and an encode benchmark per count and side, runs them,
// and prints ratios for pairs matched by name. The frames and the encoded file are built on first
// use and then shared, so both decoders read identical bytes. ImageMagick's half is compiled only
// when QV_BENCH_WITH_MAGICK is defined.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 100;

// Filled by main before registration and read again by PrintRatios, which is handed nothing but
// the times.
std::vector<int> g_threadCounts;

// A moving shaded background with a disc crossing it: many colours, so palettes and error
// diffusion have work on every frame.
const std::vector<LImageBuffer>& Frames() {
  // Kept for the whole process: at four bytes a pixel, 100 frames of 640 x 480 take about 123 MB.
  static std::vector<LImageBuffer> frames = [] {
    std::vector<LImageBuffer> made;
    for (int f = 0; f < kFrames; ++f) made.push_back(qvbench::MakeAnimationFrame(f, kWidth, kHeight));
    return made;
  }();
  return frames;
}

const LMemoryBlock& EncodedAnimation() {
  // Both decode benchmarks ask for this block before their loops, so the encoding done on the
  // first call is not timed.
  static LMemoryBlock block = [] {
    LMemoryBlock out;
    LMemoryOutput output(&out);
    CodecByteSink sink(&output, nullptr);
    LGifEncoder encoder(&sink, 0, 0, 0);
    for (const LImageBuffer& frame : Frames()) encoder.AddFrame(nullptr, frame, 0, 0, 40, 256, 0);
    encoder.Finish();
    return out;
  }();
  return block;
}

void DecodeOurs(benchmark::State& state, int threads) {
  // Set on each entry, because benchmarks with different thread counts run one after another in
  // the same process.
  LParallelBands::SetThreadLimit(threads);
  const LMemoryBlock& gif = EncodedAnimation();
  for (auto _ : state) {
    // The reader, source and decoder are new in each pass, so parsing is timed along with
    // composing.
    LMemoryReader memory(gif.GetData(), gif.GetSize());
    CodecByteSource source(&memory);
    LGifDecoder decoder(&source);
    // The frame count is checked too, since a shorter animation would pass as a faster decode.
    if (decoder.Parse(nullptr) != 0 || decoder.GetFrameCount() != kFrames) {
      state.SkipWithError("parse failed");
      return;
    }
    // One canvas serves all frames and they are composed in order from 0, because a GIF frame may
    // cover only part of the picture and rely on what earlier frames left there.
    LImageBuffer canvas;
    int32_t bits = 0;
    for (uint64_t i = 0; i < kFrames; ++i) {
      if (decoder.ComposeFrame(nullptr, &canvas, &bits, i) != 0) {
        state.SkipWithError("compose failed");
        return;
      }
    }
    benchmark::DoNotOptimize(canvas.GetPixels());
  }
}

void EncodeOurs(benchmark::State& state, int threads) {
  LParallelBands::SetThreadLimit(threads);
  const std::vector<LImageBuffer>& frames = Frames();
  for (auto _ : state) {
    LMemoryBlock out;
    LMemoryOutput output(&out);
    CodecByteSink sink(&output, nullptr);
    LGifEncoder encoder(&sink, 0, 0, 0);
    for (const LImageBuffer& frame : frames) encoder.AddFrame(nullptr, frame, 0, 0, 40, 256, 0);
    if (!encoder.Finish()) state.SkipWithError("encode failed");
    // Overwritten in each pass, not added up, so the report shows the size of one file; read it
    // beside the time, as a faster encoder may write more bytes.
    state.counters["bytes"] = static_cast<double>(out.GetSize());
  }
}

#if defined(QV_BENCH_WITH_MAGICK)
void DecodeTheirs(benchmark::State& state, int threads) {
  MagickSetResourceLimit(ThreadResource, static_cast<MagickSizeType>(threads));
  const LMemoryBlock& gif = EncodedAnimation();
  for (auto _ : state) {
    MagickWand* wand = NewMagickWand();
    if (!MagickReadImageBlob(wand, gif.GetData(), gif.GetSize())) {
      state.SkipWithError("read failed");
      DestroyMagickWand(wand);
      return;
    }
    // Coalescing turns each frame into a full picture, the counterpart of ComposeFrame. It returns
    // a new wand, so both have to be destroyed.
    MagickWand* full = MagickCoalesceImages(wand);
    benchmark::DoNotOptimize(full);
    DestroyMagickWand(full);
    DestroyMagickWand(wand);
  }
}

void EncodeTheirs(benchmark::State& state, int threads) {
  MagickSetResourceLimit(ThreadResource, static_cast<MagickSizeType>(threads));
  // The wand is filled once before the loop, so importing the pixels is not timed.
  MagickWand* wand = NewMagickWand();
  for (const LImageBuffer& frame : Frames()) {
    // The call takes no row stride and reads rows packed at 640 * 4 = 2560 bytes, so the frames
    // must have no padding.
    MagickConstituteImage(wand, kWidth, kHeight, "BGRA", CharPixel, frame.GetPixels());
    // GIF delays count hundredths of a second, so 4 means 40 ms a frame.
    MagickSetImageDelay(wand, 4);
  }
  MagickSetFormat(wand, "GIF");
  for (auto _ : state) {
    size_t length = 0;
    unsigned char* blob = MagickGetImagesBlob(wand, &length);
    state.counters["bytes"] = static_cast<double>(length);
    // The blob comes from ImageMagick's own allocator and has to go back through it.
    MagickRelinquishMemory(blob);
  }
  DestroyMagickWand(wand);
}
#endif

// Registration and PrintRatios both build names here, for example
// "decode_100_frames/ours/threads:4", so the two cannot drift apart.
std::string Name(const char* work, const char* side, int threads) {
  return std::string(work) + "/" + side + "/threads:" + std::to_string(threads);
}

void PrintRatios(const TimeKeepingReporter& times) {
  std::printf("\nImageMagick time / our time at equal threads (above 1: ours is faster)\n");
  for (const int threads : g_threadCounts) {
    for (const char* work : {"decode_100_frames", "encode_100_frames"}) {
      const std::string label = std::string(work) + " threads:" + std::to_string(threads);
      // ImageMagick's name goes first to match the heading: 900 ms against our 300 ms is a ratio
      // of 3.
      PrintTimeRatio(times, label.c_str(), Name(work, "imagemagick", threads),
                     Name(work, "ours", threads));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  g_threadCounts = TakeThreadCounts(argc, argv);
#if defined(QV_BENCH_WITH_MAGICK)
  // Has to come before the first wand call. The matching terminus waits until the benchmarks have
  // run, since the wands are made inside them.
  MagickWandGenesis();
#endif
  for (const int threads : g_threadCounts) {
    // The lambda captures threads by value because it runs later, when this loop is over.
    benchmark::RegisterBenchmark(Name("decode_100_frames", "ours", threads).c_str(),
                                 [=](benchmark::State& s) { DecodeOurs(s, threads); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#if defined(QV_BENCH_WITH_MAGICK)
    benchmark::RegisterBenchmark(Name("decode_100_frames", "imagemagick", threads).c_str(),
                                 [=](benchmark::State& s) { DecodeTheirs(s, threads); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#endif
    benchmark::RegisterBenchmark(Name("encode_100_frames", "ours", threads).c_str(),
                                 [=](benchmark::State& s) { EncodeOurs(s, threads); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#if defined(QV_BENCH_WITH_MAGICK)
    benchmark::RegisterBenchmark(Name("encode_100_frames", "imagemagick", threads).c_str(),
                                 [=](benchmark::State& s) { EncodeTheirs(s, threads); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#endif
  }
  const int result = RunBenchmarksAndPrintRatios(argc, argv, PrintRatios);
#if defined(QV_BENCH_WITH_MAGICK)
  MagickWandTerminus();
#endif
  return result;
}
