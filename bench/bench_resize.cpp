// Resizing a 24-megapixel image (6000 x 4000, 32-bit) to 10 % and 50 %, beside libvips doing the
// same in the same process through its C API: the same image in memory, a Lanczos-3 kernel on
// both sides, the same thread counts (`--threads=1,4`; run it pinned, taskset -c 4-7, so that
// both sides share the cores). libvips runs once with its default reducing gap (a box shrink
// before the Lanczos-3 pass at 10 %) and once with gap 0 (Lanczos-3 all the way). Each side's
// PSNR against a double-precision Lanczos-3 reference, computed once, is shown as a counter and
// with the ratios at the end.
// Also: the two-tap kernel, nearest neighbour and planar 4:2:0 scaling of the same image.
#include <benchmark/benchmark.h>
#include <malloc.h>

#if defined(QV_BENCH_WITH_VIPS)
#include <vips/vips.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "base/threads/LParallelBands.h"
#include "bench/BenchTimes.h"
#include "image/geometry/ImageResize.h"
#include "image/model/LImageBuffer.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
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

// The opaque source resized to percent with Lanczos-3 in doubles: output pixel i is centred on
// source position (i + 0.5) * ratio - 0.5, the kernel is stretched by the ratio, and the weights
// of taps that fall outside the image are left out and the rest renormalised. Three colour
// channels, row-major.
const std::vector<double>& Reference(int percent) {
  static std::map<int, std::vector<double>> references;
  std::vector<double>& reference = references[percent];
  if (!reference.empty()) return reference;
  const int width = kWidth * percent / 100, height = kHeight * percent / 100;
  struct Taps {
    int first = 0;
    std::vector<double> weights;
  };
  auto plan = [](int from, int to) {
    const double ratio = static_cast<double>(from) / to, support = 3 * ratio;
    auto lanczos = [](double x) {
      if (x == 0) return 1.0;
      if (std::fabs(x) >= 3) return 0.0;
      const double px = std::numbers::pi * x;
      return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
    };
    std::vector<Taps> taps(static_cast<size_t>(to));
    for (int i = 0; i < to; ++i) {
      const double centre = (i + 0.5) * ratio - 0.5;
      const int first = std::max(0, static_cast<int>(std::ceil(centre - support)));
      const int last = std::min(from - 1, static_cast<int>(std::floor(centre + support)));
      double sum = 0;
      taps[i].first = first;
      for (int k = first; k <= last; ++k) {
        taps[i].weights.push_back(lanczos((k - centre) / ratio));
        sum += taps[i].weights.back();
      }
      for (double& w : taps[i].weights) w /= sum;
    }
    return taps;
  };
  const std::vector<Taps> columns = plan(kWidth, width), rows = plan(kHeight, height);
  const LImageBuffer& source = SourceImage(PixelFormatBGRA32);
  reference.assign(static_cast<size_t>(width) * height * 3, 0.0);
  LParallelBands::Run(height, 1, 1, [&](int firstRow, int endRow) {
    std::vector<double> row(static_cast<size_t>(kWidth) * 3);
    for (int y = firstRow; y < endRow; ++y) {
      std::fill(row.begin(), row.end(), 0.0);
      const Taps& t = rows[y];
      for (size_t k = 0; k < t.weights.size(); ++k) {
        const uint8_t* p = source.GetPixels() + (t.first + k) * source.GetStride();
        for (int x = 0; x < kWidth; ++x) {
          for (int c = 0; c < 3; ++c) row[3 * x + c] += t.weights[k] * p[4 * x + c];
        }
      }
      double* out = reference.data() + static_cast<size_t>(y) * width * 3;
      for (int x = 0; x < width; ++x) {
        const Taps& h = columns[x];
        for (size_t k = 0; k < h.weights.size(); ++k) {
          for (int c = 0; c < 3; ++c) out[3 * x + c] += h.weights[k] * row[3 * (h.first + k) + c];
        }
      }
    }
  });
  return reference;
}

// PSNR in dB of the colour channels of a 32-bit result against the reference, leaving out a
// margin of 4 pixels where the sides extend the image in their own ways and the reference in
// neither.
double PsnrAgainstReference(const uint8_t* pixels, uint64_t stride, int percent) {
  const int width = kWidth * percent / 100, height = kHeight * percent / 100, margin = 4;
  const std::vector<double>& reference = Reference(percent);
  double squares = 0;
  uint64_t count = 0;
  for (int y = margin; y < height - margin; ++y) {
    const uint8_t* p = pixels + y * stride;
    const double* r = reference.data() + static_cast<size_t>(y) * width * 3;
    for (int x = margin; x < width - margin; ++x) {
      for (int c = 0; c < 3; ++c) {
        const double d = p[4 * x + c] - std::clamp(r[3 * x + c], 0.0, 255.0);
        squares += d * d;
      }
      count += 3;
    }
  }
  return squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * count / squares);
}

void Ours(benchmark::State& state, int percent, int threads, int method, int format) {
  const LImageBuffer& source = SourceImage(format);
  if (!source.IsValid()) {
    state.SkipWithError("no source image");
    return;
  }
  LParallelBands::SetThreadLimit(threads);
  // One untimed run first, as on the libvips side: its output pages are then in memory.
  LImageBuffer out;
  ResizeImageInto(source, out, kWidth * percent / 100, kHeight * percent / 100, false, method);
  for (auto _ : state) {
    ResizeImageInto(source, out, kWidth * percent / 100, kHeight * percent / 100, false, method);
    benchmark::DoNotOptimize(out.GetPixels());
  }
  LParallelBands::SetThreadLimit(0);
  if (!out.IsValid()) {
    state.SkipWithError("resize failed");
  } else if (format == PixelFormatBGRA32 && method == ResampleMethodSmooth) {
    state.counters["PSNR_dB"] = PsnrAgainstReference(out.GetPixels(), out.GetStride(), percent);
  }
}

#if defined(QV_BENCH_WITH_VIPS)
struct VipsImageDeleter {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using VipsImagePtr = std::unique_ptr<VipsImage, VipsImageDeleter>;

// gap: libvips's reducing gap, negative for its default.
void Theirs(benchmark::State& state, int percent, int threads, double gap) {
  const LImageBuffer& source = SourceImage(PixelFormatBGRA32);
  // The pixels are only read; the source rows have no padding.
  VipsImagePtr in(vips_image_new_from_memory(source.GetPixels(), source.GetDataSize(), kWidth,
                                             kHeight, 4, VIPS_FORMAT_UCHAR));
  if (!in || source.GetStride() != 4u * kWidth) {
    state.SkipWithError("libvips cannot wrap the source");
    return;
  }
  vips_concurrency_set(threads);
  const double scale = percent / 100.0;
  void* pixels = nullptr;
  size_t size = 0;
  VipsImagePtr resized;
  // A whole resize into memory, the result in pixels; false on failure.
  auto resize = [&] {
    g_free(pixels);
    VipsImage* out = nullptr;
    const int result =
        gap < 0 ? vips_resize(in.get(), &out, scale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr)
                : vips_resize(in.get(), &out, scale, "kernel", VIPS_KERNEL_LANCZOS3, "gap", gap,
                              nullptr);
    resized.reset(out);
    pixels = result == 0 ? vips_image_write_to_memory(out, &size) : nullptr;
    return pixels != nullptr;
  };
  // One untimed run first: libvips sets up its workers and buffers, and the output pages it
  // frees stay with the process for the next calls.
  if (!resize()) {
    state.SkipWithError(vips_error_buffer());
    vips_error_clear();
    return;
  }
  for (auto _ : state) {
    if (!resize()) {
      state.SkipWithError(vips_error_buffer());
      vips_error_clear();
      break;
    }
    benchmark::DoNotOptimize(pixels);
  }
  if (pixels == nullptr) return;
  const int width = kWidth * percent / 100, height = kHeight * percent / 100;
  if (vips_image_get_width(resized.get()) != width ||
      vips_image_get_height(resized.get()) != height || size != 4u * width * height) {
    state.SkipWithError("libvips gave another size");
  } else {
    state.counters["PSNR_dB"] =
        PsnrAgainstReference(static_cast<const uint8_t*>(pixels), 4u * width, percent);
  }
  g_free(pixels);
}
#endif

std::vector<int> g_threadCounts;

std::string Name(const Case& c, const char* side, int threads) {
  return std::string("lanczos3_") + c.name + "/" + side + "/threads:" + std::to_string(threads);
}

// The ratios of the times kept, printed after the runs, with each side's PSNR.
void PrintRatios(const TimeKeepingReporter& times) {
  std::printf(
      "\nlibvips time / our time at equal threads (above 1: ours is faster), PSNR in dB "
      "against a double-precision Lanczos-3 reference\n");
  for (const int threads : g_threadCounts) {
    for (const Case& c : kCases) {
      const std::string ours = Name(c, "ours", threads);
      const double ourTime = times.Find(ours);
      if (ourTime <= 0) continue;
      for (const char* side : {"libvips", "libvips_gap0"}) {
        const std::string theirs = Name(c, side, threads);
        const double theirTime = times.Find(theirs);
        if (theirTime <= 0) continue;
        std::printf("  %-5s %-13s %2d thread%s %7.2f   PSNR ours %5.2f, theirs %5.2f\n", c.name,
                    side, threads, threads == 1 ? " " : "s", theirTime / ourTime,
                    times.FindCounter(ours, "PSNR_dB"), times.FindCounter(theirs, "PSNR_dB"));
      }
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
  g_threadCounts = TakeThreadCounts(argc, argv);
  // Freed buffers up to 32 MB stay with the process, so that libvips's output image, allocated
  // anew by each call, reuses pages as our reused output buffer does: neither side is timed
  // faulting fresh pages in.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#if defined(QV_BENCH_WITH_VIPS)
  if (VIPS_INIT(argv[0]) != 0) return 1;
  // Every iteration must resize again, not return the operation it cached.
  vips_cache_set_max(0);
#else
  std::printf("built without libvips (libvips-dev): our side only\n");
#endif
  for (const int threads : g_threadCounts) {
    for (const Case& c : kCases) {
      const int percent = c.percent;
      Register(Name(c, "ours", threads), [=](benchmark::State& s) {
        Ours(s, percent, threads, ResampleMethodSmooth, PixelFormatBGRA32);
      });
#if defined(QV_BENCH_WITH_VIPS)
      Register(Name(c, "libvips", threads),
               [=](benchmark::State& s) { Theirs(s, percent, threads, -1); });
      Register(Name(c, "libvips_gap0", threads),
               [=](benchmark::State& s) { Theirs(s, percent, threads, 0); });
#endif
    }
  }
  // The other routes, all cores.
  for (const Case& c : kCases) {
    const int percent = c.percent;
    Register(std::string("two_tap_rgb24_") + c.name, [=](benchmark::State& s) {
      Ours(s, percent, 0, ResampleMethodSmooth, PixelFormatBGR24);
    });
    Register(std::string("nearest_bgra_") + c.name, [=](benchmark::State& s) {
      Ours(s, percent, 0, ResampleMethodNearest, PixelFormatBGRA32);
    });
    Register(std::string("smooth_alpha_") + c.name, [=](benchmark::State& s) {
      Ours(s, percent, 0, ResampleMethodSmooth, kHalfTransparent);
    });
    Register(std::string("planar420_") + c.name, [=](benchmark::State& s) {
      Ours(s, percent, 0, ResampleMethodSmooth, PixelFormatYUV420Video);
    });
  }
  Register("smooth_up250/ours_all_cores", [](benchmark::State& s) {
    // 2.5 times a 2400 x 1600 crop's size: the enlarging side of the filter.
    static LImageBuffer crop;
    if (!crop.IsValid()) {
      ResizeImageRect(SourceImage(PixelFormatBGRA32), crop, 0, 0, 2400, 1600, 2400, 1600, false, 0);
    }
    LImageBuffer out;
    ResizeImageInto(crop, out, 6000, 4000, false, 1);
    for (auto _ : s) {
      ResizeImageInto(crop, out, 6000, 4000, false, 1);
      benchmark::DoNotOptimize(out.GetPixels());
    }
  });
  const int result = RunBenchmarksAndPrintRatios(argc, argv, PrintRatios);
#if defined(QV_BENCH_WITH_VIPS)
  vips_shutdown();
#endif
  return result;
}
