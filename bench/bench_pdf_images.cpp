// Image XObject decoding: 8-bit RGB and CMYK, 4-bit Indexed and a soft-masked image unpacked
// through the colour map into image buffers, and a 4000 x 3000 image shrunk to a 1,000,000-pixel
// budget while unpacking.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "pdf/colour/LPDFImage.h"
#include "pdf/core/LPDFFile.h"

namespace {

// A file whose objects are the given image streams (object 1 first), found by the recovery
// scan.
struct ImageFile {
  // Declared before the file so that it is destroyed after it: the file is opened on a pointer
  // into these bytes.
  std::string bytes;
  LPDFFile file;
  ImageFile(const std::string& dict, const std::string& data, const std::string& more = "") {
    // The length entry is worked out from the data, so callers leave it out of their dictionary
    // text. Further objects come ready-made in the last argument and must carry their own lengths.
    bytes = "%PDF-1.7\n1 0 obj\n<< " + dict + " /Length " + std::to_string(data.size()) +
            " >>\nstream\n" + data + "\nendstream\nendobj\n" + more;
    file.OpenMemory(bytes.data(), bytes.size());
    LDefaultProgressHandler progress;
    file.ReadCrossReference(&progress);
  }
};

// Gives repeatable, scattered bytes by multiplying the index and keeping bits 11 to 18 of the
// product. Index 0 gives 0 and index 1 gives 0xEF, so runs get no shortcut and every run of the
// program sees the same samples.
std::string Samples(size_t count) {
  std::string s(count, '\0');
  for (size_t i = 0; i < count; ++i) s[i] = static_cast<char>((i * 2654435761u) >> 11);
  return s;
}

// Loads the stream once, then builds a new image object in each pass so that its set-up is timed
// with the decoding. The budget is set before Decode, which works under it. The pixel count only
// feeds the reported rate.
void Decode(benchmark::State& state, ImageFile& f, uint32_t budget, int64_t pixels) {
  LPDFReference ref(&f.file, 1, 0);
  LPDFHolder<LPDFStream> stream(ref.LoadStream());
  for (auto _ : state) {
    LPDFImage image(&f.file);
    image.LoadFromStream(stream.Get());
    image.SetPixelBudget(budget);
    LImageBuffer out;
    LDefaultProgressHandler progress;
    if (image.Decode(&progress, out) != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.GetPixels());
  }
  state.SetItemsProcessed(state.iterations() * pixels);
}

void BM_ImageRGB8(benchmark::State& state) {
  ImageFile f("/Subtype /Image /Width 2000 /Height 1500 /ColorSpace /DeviceRGB /BitsPerComponent 8",
              Samples(2000u * 1500 * 3));
  Decode(state, f, 0, 2000 * 1500);
}
BENCHMARK(BM_ImageRGB8)->Unit(benchmark::kMillisecond);

void BM_ImageCMYK8(benchmark::State& state) {
  ImageFile f(
      "/Subtype /Image /Width 2000 /Height 1500 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
      Samples(2000u * 1500 * 4));
  Decode(state, f, 0, 2000 * 1500);
}
BENCHMARK(BM_ImageCMYK8)->Unit(benchmark::kMillisecond);

void BM_ImageIndexed4(benchmark::State& state) {
  std::string palette;
  // Makes 48 hex digits, which are 24 bytes or eight RGB entries, as the highest index 7 requires.
  // Entry 0 is 01 23 45. Four-bit samples reach 15, so the data also holds indexes beyond the
  // palette.
  for (int i = 0; i < 16 * 3; ++i) palette += "0123456789ABCDEF"[i % 16];
  ImageFile f("/Subtype /Image /Width 2000 /Height 1500 /ColorSpace [/Indexed /DeviceRGB 7 <" +
                  palette + ">] /BitsPerComponent 4",
              Samples(1000u * 1500));
  Decode(state, f, 0, 2000 * 1500);
}
BENCHMARK(BM_ImageIndexed4)->Unit(benchmark::kMillisecond);

void BM_ImageSoftMask(benchmark::State& state) {
  // The mask becomes object 2, the number that the SMask entry names, and has the same 2000 x 1500
  // size as the image, one byte a pixel.
  const std::string mask = Samples(2000u * 1500);
  ImageFile f(
      "/Subtype /Image /Width 2000 /Height 1500 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/SMask 2 0 R",
      Samples(2000u * 1500 * 3),
      "2 0 obj\n<< /Subtype /Image /Width 2000 /Height 1500 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /Length " +
          std::to_string(mask.size()) + " >>\nstream\n" + mask + "\nendstream\nendobj\n");
  Decode(state, f, 0, 2000 * 1500);
}
BENCHMARK(BM_ImageSoftMask)->Unit(benchmark::kMillisecond);

void BM_ImageBudget(benchmark::State& state) {
  ImageFile f("/Subtype /Image /Width 4000 /Height 3000 /ColorSpace /DeviceRGB /BitsPerComponent 8",
              Samples(4000u * 3000 * 3));
  // The rate counts the 12,000,000 source pixels, not the at most 1,000,000 kept, so it can be
  // compared with the full-size cases.
  Decode(state, f, 1000000, 4000 * 3000);
}
BENCHMARK(BM_ImageBudget)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
