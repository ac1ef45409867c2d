// PNG encoding of a 12-megapixel RGBA picture through the system image route at zlib's default
// level 6, beside libvips's pngsave at the same level (its default row filter, and every filter
// as libpng's default chooses them), both in this process on one thread; the sizes are printed
// with the times. Decoding our file back is timed too.
#include <cstdlib>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <string>

#include "BenchSystemImage.h"
#include "BenchTimes.h"
#include "codecs/builtin/BuiltinCodecs.h"

#if defined(QV_BENCH_WITH_VIPS)
#include <vips/vips.h>
#endif

namespace {

constexpr int kWidth = 4000, kHeight = 3000, kLevel = 6;

const LImageBuffer& Photo() {
  static const LImageBuffer photo = qvbench::MakePhoto(kWidth, kHeight, true);
  return photo;
}

void OursEncode(benchmark::State& state) {
  LMemoryBlock out;
  for (auto _ : state) {
    if (!qvbench::EncodeThroughRoute(Photo(), kSystemEncodePNG, -1, kLevel, out)) {
      state.SkipWithError("the route failed");
      return;
    }
    benchmark::DoNotOptimize(out.GetData());
  }
  state.counters["bytes_out"] = double(out.GetSize());
}

void OursDecode(benchmark::State& state) {
  LMemoryBlock file;
  qvbench::EncodeThroughRoute(Photo(), kSystemEncodePNG, -1, kLevel, file);
  LImageBuffer image;
  for (auto _ : state) {
    if (qvbench::DecodeThroughRoute(file, image) != 0) {
      state.SkipWithError("the route failed");
      return;
    }
    benchmark::DoNotOptimize(image.GetPixels());
  }
}

#if defined(QV_BENCH_WITH_VIPS)
// libvips gets the same pixels as R, G, B, A (its own layout), made outside the timing.
void VipsEncode(benchmark::State& state, bool allFilters) {
  static std::string rgba;
  if (rgba.empty()) {
    rgba.resize(size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* p = Photo().GetPixels() + uint64_t(y) * Photo().GetStride();
      char* q = &rgba[size_t(y) * kWidth * 4];
      for (int x = 0; x < kWidth; ++x, p += 4, q += 4) q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
    }
  }
  vips_concurrency_set(1);
  VipsImage* in = vips_image_new_from_memory(rgba.data(), rgba.size(), kWidth, kHeight, 4,
                                             VIPS_FORMAT_UCHAR);
  size_t size = 0;
  for (auto _ : state) {
    void* bytes = nullptr;
    const int result =
        allFilters ? vips_pngsave_buffer(in, &bytes, &size, "compression", kLevel, "filter",
                                         VIPS_FOREIGN_PNG_FILTER_ALL, nullptr)
                   : vips_pngsave_buffer(in, &bytes, &size, "compression", kLevel, nullptr);
    if (result != 0) {
      state.SkipWithError(vips_error_buffer());
      vips_error_clear();
      break;
    }
    benchmark::DoNotOptimize(bytes);
    g_free(bytes);
  }
  g_object_unref(in);
  state.counters["bytes_out"] = double(size);
}
#endif

void PrintRatios(const TimeKeepingReporter& times) {
  std::printf("\nour time / libvips's, PNG encode at level %d, one thread each (at most 1.0 "
              "wanted); sizes our / theirs\n", kLevel);
  for (const char* peer : {"png_encode/libvips", "png_encode/libvips_all_filters"}) {
    const double o = times.Find("png_encode/ours"), t = times.Find(peer);
    if (o > 0 && t > 0)
      std::printf("  %-32s time %6.2f   size %6.2f\n", peer, o / t,
                  times.FindCounter("png_encode/ours", "bytes_out") /
                      times.FindCounter(peer, "bytes_out"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!RegisterBuiltinCodecs()) std::abort();
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
  Photo();
  benchmark::RegisterBenchmark("png_encode/ours", OursEncode)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("png_decode/ours", OursDecode)->Unit(benchmark::kMillisecond);
#if defined(QV_BENCH_WITH_VIPS)
  if (VIPS_INIT(argv[0]) != 0) return 1;
  benchmark::RegisterBenchmark("png_encode/libvips", VipsEncode, false)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("png_encode/libvips_all_filters", VipsEncode, true)
      ->Unit(benchmark::kMillisecond);
#endif
  return RunBenchmarksAndPrintRatios(argc, argv, PrintRatios);
}
