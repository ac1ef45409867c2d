// PNG encoding of a 12-megapixel RGBA picture through the system image route at zlib's default
// level 6, beside libpng's own simplified writer (its defaults: level 6, filters of its choice)
// and libvips's pngsave at the same level (its default row filter, and every filter as libpng's
// default chooses them), all in this process on one thread; the sizes are printed with the
// times. Decoding the same file is timed on every side too (ours, libpng's simplified reader,
// libvips's pngload made to produce its pixels). Medians of repetitions run in random interleaved
// order; before timing every side's file is decoded and checked to hold the picture exactly.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSystemImage.h"
#include "BenchTimes.h"
#include "codecs/LMemoryOutput.h"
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

// The photo as R, G, B, A rows (libpng's and libvips's layout), made outside the timing.
const std::vector<uint8_t>& PhotoRgba() {
  static std::vector<uint8_t> rgba;
  if (rgba.empty()) {
    rgba.resize(size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* p = Photo().GetPixels() + uint64_t(y) * Photo().GetStride();
      uint8_t* q = &rgba[size_t(y) * kWidth * 4];
      for (int x = 0; x < kWidth; ++x, p += 4, q += 4) q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
    }
  }
  return rgba;
}

// One PNG file for every decoder: ours.
const LMemoryBlock& OurFile() {
  static LMemoryBlock file;
  if (file.GetSize() == 0) qvbench::EncodeThroughRoute(Photo(), kSystemEncodePNG, -1, kLevel, file);
  return file;
}

bool LibpngEncode(std::vector<uint8_t>& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, PhotoRgba().data(), 0, nullptr))
    return false;
  out.resize(size);
  return png_image_write_to_memory(&image, out.data(), &size, 0, PhotoRgba().data(), 0, nullptr) !=
         0 && (out.resize(size), true);
}

bool LibpngDecode(const uint8_t* data, size_t size, std::vector<uint8_t>& rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  image.format = PNG_FORMAT_RGBA;
  rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
}

void LibpngEncodeBench(benchmark::State& state) {
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (!LibpngEncode(out)) {
      state.SkipWithError("libpng failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_out"] = double(out.size());
}

void LibpngDecodeBench(benchmark::State& state) {
  std::vector<uint8_t> rgba;
  for (auto _ : state) {
    if (!LibpngDecode(OurFile().GetData(), OurFile().GetSize(), rgba)) {
      state.SkipWithError("libpng failed");
      return;
    }
    benchmark::DoNotOptimize(rgba.data());
  }
}

// Every side's file holds the photo exactly: ours read by libpng, libpng's read by us.
bool CheckFiles() {
  std::vector<uint8_t> rgba, theirs;
  if (!LibpngDecode(OurFile().GetData(), OurFile().GetSize(), rgba) || rgba != PhotoRgba()) {
    std::fprintf(stderr, "check: our PNG does not read back as the photo\n");
    return false;
  }
  LImageBuffer back;
  LMemoryBlock block;
  if (!LibpngEncode(theirs)) return false;
  {
    LMemoryWriter writer;
    writer.Open(&block);
    writer.Write(theirs.data(), theirs.size());
    writer.Close();
  }
  if (qvbench::DecodeThroughRoute(block, back) != 0 || back.GetWidth() != kWidth ||
      back.GetHeight() != kHeight) {
    return false;
  }
  for (int y = 0; y < kHeight; ++y) {
    if (std::memcmp(back.GetPixels() + uint64_t(y) * back.GetStride(),
                    Photo().GetPixels() + uint64_t(y) * Photo().GetStride(), size_t(kWidth) * 4) != 0) {
      std::fprintf(stderr, "check: libpng's PNG does not read back as the photo through us\n");
      return false;
    }
  }
  std::printf("check: both files hold the photo exactly (ours %.0f KiB, libpng's %.0f KiB)\n",
              OurFile().GetSize() / 1024.0, theirs.size() / 1024.0);
  return true;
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
  LImageBuffer image;
  for (auto _ : state) {
    if (qvbench::DecodeThroughRoute(OurFile(), image) != 0) {
      state.SkipWithError("the route failed");
      return;
    }
    benchmark::DoNotOptimize(image.GetPixels());
  }
}

#if defined(QV_BENCH_WITH_VIPS)
// libvips gets the same pixels as R, G, B, A (its own layout), made outside the timing.
void VipsEncode(benchmark::State& state, bool allFilters) {
  const std::vector<uint8_t>& rgba = PhotoRgba();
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

// pngload is lazy: writing the image to memory makes it decode every row.
void VipsDecode(benchmark::State& state) {
  vips_concurrency_set(1);
  for (auto _ : state) {
    VipsImage* image = vips_image_new_from_buffer(OurFile().GetData(), OurFile().GetSize(), "",
                                                  "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    size_t size = 0;
    void* pixels = image ? vips_image_write_to_memory(image, &size) : nullptr;
    if (!pixels) {
      state.SkipWithError(vips_error_buffer());
      vips_error_clear();
      if (image) g_object_unref(image);
      break;
    }
    benchmark::DoNotOptimize(pixels);
    g_free(pixels);
    g_object_unref(image);
  }
}
#endif

void PrintRatios(const TimeKeepingReporter& times) {
  std::printf("\nour time / libvips's, PNG encode at level %d, one thread each (at most 1.0 "
              "wanted); sizes our / theirs\n", kLevel);
  for (const char* peer : {"png_encode/libpng", "png_encode/libvips", "png_encode/libvips_all_filters"}) {
    const double o = times.Find("png_encode/ours"), t = times.Find(peer);
    if (o > 0 && t > 0)
      std::printf("  %-32s time %6.2f   size %6.2f\n", peer, o / t,
                  times.FindCounter("png_encode/ours", "bytes_out") /
                      times.FindCounter(peer, "bytes_out"));
  }
  std::printf("our time / theirs, PNG decode of the same file, one thread each\n");
  for (const char* peer : {"png_decode/libpng", "png_decode/libvips"}) {
    const double o = times.Find("png_decode/ours"), t = times.Find(peer);
    if (o > 0 && t > 0) std::printf("  %-32s time %6.2f\n", peer, o / t);
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterBuiltinCodecs();
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
  if (!CheckFiles()) return 1;  // before any timing
  benchmark::RegisterBenchmark("png_encode/ours", OursEncode)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("png_encode/libpng", LibpngEncodeBench)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("png_decode/ours", OursDecode)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("png_decode/libpng", LibpngDecodeBench)->Unit(benchmark::kMillisecond);
#if defined(QV_BENCH_WITH_VIPS)
  if (VIPS_INIT(argv[0]) != 0) return 1;
  benchmark::RegisterBenchmark("png_encode/libvips", VipsEncode, false)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("png_encode/libvips_all_filters", VipsEncode, true)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("png_decode/libvips", VipsDecode)->Unit(benchmark::kMillisecond);
#endif
  std::vector<char*> args = InterleavedArguments(argc, argv);
  return RunBenchmarksAndPrintRatios(int(args.size()) - 1, args.data(), PrintRatios);
}
