// A camera's sRGB picture into sRGB: a 12-megapixel JPEG carrying a copy of sRGB (the system's
// ghostscript srgb.icc; not the colour library's own bytes), decoded through the system image
// route, then converted to sRGB as every output without a profile converts it. Beside it, what
// the colour library's full transform of those pixels costs (the conversion before it knew such
// a copy for sRGB), and a real conversion from another space (a98.icc) of the same size. Timed
// as processor time per megapixel over all threads; before timing, the skipped conversion is
// checked to leave the pixels within a level of the full transform's.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchSystemImage.h"
#include "BenchTimes.h"
#include "base/threads/LParallelBands.h"
#include "codecs/ColourConversion.h"
#include "codecs/LittleCmsComponent.h"
#include "codecs/builtin/BuiltinCodecs.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr double kMegapixels = kWidth * double(kHeight) / 1e6;

LColourProfileRef SystemProfile(const char* name) {
  std::ifstream file(std::string("/usr/share/color/icc/ghostscript/") + name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return LColourProfile::FromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Processor time of all threads per megapixel of the timed loop, in milliseconds.
class CpuPerMegapixel {
 public:
  explicit CpuPerMegapixel(benchmark::State& state) : state_(state), start_(ProcessCpuSeconds()) {}
  ~CpuPerMegapixel() {
    if (state_.iterations() > 0)
      state_.counters["cpu_ms_per_MP"] =
          (ProcessCpuSeconds() - start_) * 1e3 / double(state_.iterations()) / kMegapixels;
  }

 private:
  benchmark::State& state_;
  double start_;
};

const LMemoryBlock& Source() {
  static LMemoryBlock file;
  if (file.GetSize() == 0) {
    LImageBuffer photo = qvbench::MakePhoto(kWidth, kHeight, false);
    photo.SetColourProfile(SystemProfile("srgb.icc"));
    qvbench::EncodeThroughRoute(photo, kSystemEncodeJPEG, 90, 6, file);
  }
  return file;
}

const LImageBuffer& Decoded() {
  static LImageBuffer image;
  if (!image.IsValid()) qvbench::DecodeThroughRoute(Source(), image);
  return image;
}

void Decode(benchmark::State& state) {
  LImageBuffer image;
  CpuPerMegapixel cpu(state);
  for (auto _ : state) {
    if (qvbench::DecodeThroughRoute(Source(), image) != 0) {
      state.SkipWithError("the route failed");
      return;
    }
    benchmark::DoNotOptimize(image.GetPixels());
  }
}

// ConvertToSRGB of the decoded picture with its own profile, or with `profile` in its place.
void Convert(benchmark::State& state, const LColourProfileRef& profile) {
  LImageBuffer image;
  if (!image.CopyFrom(Decoded())) return state.SkipWithError("no picture");
  const LColourProfileRef carried = profile ? profile : Decoded().GetColourProfile();
  CpuPerMegapixel cpu(state);
  for (auto _ : state) {
    image.SetColourProfile(carried);
    benchmark::DoNotOptimize(ConvertToSRGB(image));
  }
}

// The colour library's transform from the picture's profile into its own sRGB over every row,
// in bands on all cores as the conversion ran it.
bool FullTransform(const LImageBuffer& source, LImageBuffer& image) {
  const LLittleCmsComponent* cms = LLittleCmsComponent::Shared();
  const LColourProfileRef profile = source.GetColourProfile();
  if (!cms || !profile || !image.CopyFrom(source)) return false;
  const uint32_t format = image.GetPixelFormat() == PixelFormatBGR24 ? kCmsFormatBGR8 : kCmsFormatBGRA8;
  void* input = cms->OpenProfileFromMemory(profile->Data(), profile->Size());
  void* output = cms->CreateSRGBProfile();
  void* transform = cms->CreateTransform(input, format, output, format, kCmsIntentPerceptual);
  cms->CloseProfile(input);
  cms->CloseProfile(output);
  if (!transform) return false;
  uint8_t* pixels = image.GetWritablePixels();
  LParallelBands::Run(image.GetHeight(), LParallelBands::MinRowsForBytes(image.GetStride()), 1,
                      [&](int first, int end) {
                        for (int y = first; y < end; ++y) {
                          uint8_t* row = pixels + uint64_t(y) * image.GetStride();
                          cms->DoTransform(transform, row, row, uint32_t(image.GetWidth()));
                        }
                      });
  cms->DeleteTransform(transform);
  return true;
}

void Transform(benchmark::State& state) {
  LImageBuffer image;
  CpuPerMegapixel cpu(state);
  for (auto _ : state) {
    if (!FullTransform(Decoded(), image)) return state.SkipWithError("the library refused");
    benchmark::DoNotOptimize(image.GetPixels());
  }
}

// The skip leaves the decoded pixels; the full transform changes none by more than a level.
bool CheckOutputs() {
  const LImageBuffer& decoded = Decoded();
  if (!decoded.IsValid() || !decoded.GetColourProfile()) {
    std::fprintf(stderr, "check: the JPEG lost its profile\n");
    return false;
  }
  LImageBuffer skipped, full;
  if (!skipped.CopyFrom(decoded) || ConvertToSRGB(skipped) != LColourConversion::Unchanged ||
      !FullTransform(decoded, full)) {
    std::fprintf(stderr, "check: the sRGB copy was not recognised\n");
    return false;
  }
  const int bytes = decoded.GetPixelFormat() == PixelFormatBGR24 ? 3 : 4;
  int largest = 0;
  double sum = 0;
  for (int y = 0; y < decoded.GetHeight(); ++y) {
    const uint8_t* a = skipped.GetPixels() + uint64_t(y) * skipped.GetStride();
    const uint8_t* b = full.GetPixels() + uint64_t(y) * full.GetStride();
    for (int x = 0; x < decoded.GetWidth(); ++x) {
      for (int c = 0; c < 3; ++c) {
        const int d = int(a[x * bytes + c]) - int(b[x * bytes + c]);
        largest = std::max(largest, std::abs(d));
        sum += double(d) * d;
      }
    }
  }
  const double mse = sum / (3.0 * decoded.GetWidth() * decoded.GetHeight());
  std::printf("check: skipped against the full transform: largest difference %d, %.1f dB\n",
              largest, mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse));
  return largest <= 1;
}

void PrintRatios(const TimeKeepingReporter& times) {
  std::printf("\nprocessor time of the conversion / the decode's (12 MP, all threads)\n");
  const double decode = times.FindCounter("colour/decode_jpeg", "cpu_ms_per_MP");
  std::printf("  %-34s %6.2f ms/MP\n", "colour/decode_jpeg", decode);
  for (const char* name : {"colour/srgb_copy_to_srgb", "colour/srgb_copy_full_transform",
                           "colour/a98_to_srgb"}) {
    const double t = times.FindCounter(name, "cpu_ms_per_MP");
    if (decode > 0) std::printf("  %-34s %6.2f ms/MP %7.3f\n", name, t, t / decode);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!RegisterBuiltinCodecs()) std::abort();
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
  const LColourProfileRef a98 = SystemProfile("a98.icc");
  if (Source().GetSize() == 0 || !a98 || !CheckOutputs()) return 1;  // before any timing
  const auto cpu = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); };
  cpu(benchmark::RegisterBenchmark("colour/decode_jpeg", Decode));
  cpu(benchmark::RegisterBenchmark("colour/srgb_copy_to_srgb", Convert, LColourProfileRef()));
  cpu(benchmark::RegisterBenchmark("colour/srgb_copy_full_transform", Transform));
  cpu(benchmark::RegisterBenchmark("colour/a98_to_srgb", Convert, a98));
  std::vector<char*> args = InterleavedArguments(argc, argv);
  return RunBenchmarksAndPrintRatios(int(args.size()) - 1, args.data(), PrintRatios);
}
