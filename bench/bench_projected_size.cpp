// Time to show a projected file size for a 12-megapixel photograph per format, and outline
// tracing of an A4 page at 300 dpi in process against the potrace program on the same bitmap
// (process against process: each run goes from the picture to a written SVG file).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/settings/QVProjectedSize.h"
#include "base/files/LFolderTree.h"
#include "base/threads/LProgressHandler.h"
#include "bench/BenchProcess.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LMemoryOutput.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"
#include "pdf/pages/LPdfImagePages.h"
#include "vector/writers/QVTracing.h"

namespace {

// Measures how long a projected file size takes per format, how close the PNG projection comes to
// a written file, and how in-process outline tracing compares with the potrace program. Inputs are
// a photograph scaled to 12 megapixels and pictures drawn in code. The photograph and the page are
// built once on first use and shared; a temporary folder, also made on first use, registers the
// codecs and receives the output files. Benchmarks that need the photograph report an error and
// stop when it could not be loaded.
constexpr const char* kPhoto = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";

struct BenchFolder {
  BenchFolder() {
    char name[] = "/tmp/qvbench-projectedXXXXXX";
    if (mkdtemp(name)) path = name;
    // Set before the codecs are registered, replacing any value already there, so that caches
    // placed under this variable land in the folder and are deleted with it at exit.
    setenv("XDG_CACHE_HOME", path.c_str(), 1);
    if (!RegisterBuiltinCodecs() || !RegisterPdfImagePages()) std::abort();
  }
  ~BenchFolder() { DeleteFolderRecursive(path.c_str()); }
  std::string path;
};

const std::string& Folder() {
  static const BenchFolder folder;
  return folder.path;
}

// The photograph at 4000 x 3000.
const LImageBuffer& Photo() {
  static const LImageBuffer image = [] {
    // Called for its side effect: the codecs have to be registered before the load below.
    Folder();
    LImageBuffer full, out;
    LDefaultProgressHandler nobody;
    // Nonzero means loaded here, unlike the encoding calls below, where 0 is success. On failure
    // the result stays empty, which callers detect with IsValid().
    if (LoadImageFileThroughCodecs(&nobody, &full, kPhoto, 5000) != 0) {
      full.ResizeInto(out, 4000, 3000, false, 1);
    }
    return out;
  }();
  return image;
}

void MeasureFormat(benchmark::State& state, int32_t format) {
  // Besides the check, this first call loads and scales the photograph outside the timed loop.
  if (!Photo().IsValid()) {
    state.SkipWithError("photograph missing (mate-backgrounds)");
    return;
  }
  LImageEncodeSettings settings;
  // Set whatever the format; the other fields keep their defaults.
  settings.jpeg.quality = 90;
  LDefaultProgressHandler nobody;
  uint64_t bytes = 0;
  for (auto _ : state) {
    if (MeasureEncodedSize(&nobody, format, Photo(), settings, &bytes) != 0) {
      state.SkipWithError("encode failed");
      break;
    }
  }
  state.counters["bytes"] = double(bytes);
}

// The PNG the conversion writes, encoded whole on one core: what the banded measure replaces.
void BM_PngWholeFileOneCore(benchmark::State& state) {
  if (!Photo().IsValid()) {
    state.SkipWithError("photograph missing (mate-backgrounds)");
    return;
  }
  LImageEncodeSettings settings;
  LDefaultProgressHandler nobody;
  uint64_t bytes = 0;
  for (auto _ : state) {
    LMemoryBlock block;
    LMemoryOutput output(&block);
    LImageEncodeRequest request;
    request.image = &Photo();
    request.id = LImageCodec(kImageCodecPNG);
    request.settings = &settings;
    request.memoryOutput = &output;
    if (DispatchMemoryEncoder(&nobody, &request) != 0) {
      state.SkipWithError("encode failed");
      break;
    }
    // Closed before the size is read, and inside the timed loop, so finishing the output counts
    // towards the result.
    output.writer.Close();
    bytes = block.GetSize();
  }
  state.counters["bytes"] = double(bytes);
}
// Exactly two iterations, in place of the library's own search for a count.
BENCHMARK(BM_PngWholeFileOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_ProjectedSizeJpeg(benchmark::State& s) { MeasureFormat(s, kImageCodecJPEG); }
void BM_ProjectedSizePng(benchmark::State& s) { MeasureFormat(s, kImageCodecPNG); }
void BM_ProjectedSizeWebP(benchmark::State& s) { MeasureFormat(s, kImageCodecWEBP); }
void BM_ProjectedSizeAvif(benchmark::State& s) { MeasureFormat(s, kImageCodecAVIF); }
void BM_ProjectedSizeJpeg2000(benchmark::State& s) { MeasureFormat(s, kImageCodecJPEG2000); }
void BM_ProjectedSizePdf(benchmark::State& s) { MeasureFormat(s, kImageCodecPDF); }
BENCHMARK(BM_ProjectedSizeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProjectedSizePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProjectedSizeWebP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProjectedSizeAvif)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ProjectedSizeJpeg2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ProjectedSizePdf)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 12-MP pictures of the PNG projection: the photograph, a smooth gradient and a flat graphic.
LImageBuffer MakeTestPicture(int kind) {
  // The shared photograph is const, so the caller gets its own copy; a missing photograph gives an
  // empty image.
  if (kind == 0) return Photo().IsValid() ? [] { LImageBuffer copy; copy.CopyFrom(Photo()); return copy; }() : LImageBuffer();
  LImageBuffer image;
  image.Create(4000, 3000, PixelFormatBGRA32);
  for (int y = 0; y < 3000; ++y) {
    uint8_t* row = image.GetWritablePixels() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < 4000; ++x) {
      uint8_t* p = row + 4 * x;
      if (kind == 1) {
        // Dividing by the largest coordinate keeps each ramp within a byte: x = 2000 gives 2000 *
        // 255 / 3999 = 127, and the far corner, where x + y = 6998, gives 255 in all three
        // channels.
        p[0] = uint8_t(x * 255 / 3999), p[1] = uint8_t(y * 255 / 2999), p[2] = uint8_t((x + y) * 255 / 6998);
      } else {
        // Discs of radius 200 centred in tiles of 800 x 600, crossed by bars 150 rows high that
        // repeat every 600 rows. The two flags together yield just four colours, far fewer than a
        // 256-entry palette holds.
        const bool disc = (x % 800 - 400) * (x % 800 - 400) + (y % 600 - 300) * (y % 600 - 300) < 200 * 200;
        const bool bar = (y / 150) % 4 == 0;
        p[0] = disc ? 40 : 230, p[1] = bar ? 30 : 200, p[2] = disc != bar ? 220 : 90;
      }
      p[3] = 255;
    }
  }
  return image;
}

// The PNG window's projected size for a 12-MP picture (measured at preview resolution and scaled
// to the output's pixel count), against the file the conversion writes. Counters: the bytes of
// both, the error in percent, and the CPU seconds of all threads per projection.
void BM_ProjectedSizePngFromPreview(benchmark::State& state) {
  const LImageBuffer picture = MakeTestPicture(int(state.range(0)));
  if (!picture.IsValid()) {
    state.SkipWithError("photograph missing (mate-backgrounds)");
    return;
  }
  LImageEncodeSettings settings;
  settings.png.paletteSize = state.range(1) ? 256 : 0;
  settings.png.lossless = true;
  LDefaultProgressHandler nobody;
  uint64_t projected = 0, written = 0;
  // Read after the picture is made, so that drawing or copying it is not charged to the
  // projection.
  const double cpuBefore = qvbench::ProcessorSeconds();
  for (auto _ : state) {
    // The output size equals the picture's own, so the projection is for the same pixel count as
    // the file written below.
    if (ProjectEncodedSize(&nobody, kImageCodecPNG, picture, picture.GetWidth(), picture.GetHeight(),
                           settings, &projected) != 0) {
      state.SkipWithError("encode failed");
      return;
    }
  }
  // Taken before the file is written; otherwise the conversion's processor time would be added to
  // the projection's.
  state.counters["cpu_s"] = (qvbench::ProcessorSeconds() - cpuBefore) / double(state.iterations());
  const std::string path = Folder() + "/projected.png";
  LImageFileWriter writer;
  // Same settings as the projection, and untimed. The short-circuit order matters: a frame is
  // added only after a successful create, and the commit comes last.
  if (writer.Create(&nobody, path.c_str(), kImageCodecPNG, &settings) != 0 || writer.AddFrame(&nobody, &picture) != 0 ||
      !writer.Commit()) {
    state.SkipWithError("write failed");
    return;
  }
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fseek(f, 0, SEEK_END);
    written = uint64_t(std::ftell(f));
    std::fclose(f);
  }
  state.counters["projected"] = double(projected);
  state.counters["written"] = double(written);
  // Positive when the projection is too large: 1,050,000 projected against 1,000,000 written gives
  // 5.
  state.counters["error_pct"] = 100.0 * (double(projected) - double(written)) / double(written);
}
// Three pictures (0 photograph, 1 gradient, 2 flat graphic), each with and without a palette: six
// runs.
BENCHMARK(BM_ProjectedSizePngFromPreview)
    ->ArgNames({"picture", "palette"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// An A4 page at 300 dpi of rings and lines in black on white.
const LImageBuffer& Page() {
  static const LImageBuffer page = [] {
    LImageBuffer image;
    image.Create(2480, 3508, PixelFormatBGRA32);
    uint8_t* base = image.GetWritablePixels();
    for (int y = 0; y < 3508; ++y) {
      uint8_t* row = base + uint64_t(y) * image.GetStride();
      for (int x = 0; x < 2480; ++x) {
        const int cx = x % 400 - 200, cy = y % 400 - 200;
        const int r2 = cx * cx + cy * cy;
        const bool ink = (r2 > 120 * 120 && r2 < 130 * 130) || (x + y) % 300 < 6 || (y % 97) < 2;
        const uint8_t v = ink ? 0 : 255;
        row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
        row[4 * x + 3] = 255;
      }
    }
    return image;
  }();
  return page;
}

void BM_TraceOutlineInProcess(benchmark::State& state) {
  const std::string svg = Folder() + "/page.svg";
  LDefaultProgressHandler nobody;
  // Draws the page now, so the first iteration does not pay for it.
  Page();
  for (auto _ : state) {
    if (TraceImageWithPotrace(&nobody, Page(), svg.c_str()) != 0) state.SkipWithError("trace failed");
  }
}
BENCHMARK(BM_TraceOutlineInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bitmap as a PBM file for the program.
void BM_TraceOutlinePotraceProgram(benchmark::State& state) {
  const std::string pbm = Folder() + "/page.pbm", svg = Folder() + "/page-program.svg";
  if (FILE* f = std::fopen(pbm.c_str(), "wb")) {
    std::fprintf(f, "P4\n2480 3508\n");
    // PBM packs eight pixels to a byte, each row padded to a whole byte; 2480 pixels fill exactly
    // 310.
    std::string row((2480 + 7) / 8, '\0');
    for (int y = 0; y < 3508; ++y) {
      const uint8_t* src = Page().GetPixels() + uint64_t(y) * Page().GetStride();
      // The loop below only sets bits, so the previous row's ink has to be cleared first.
      std::fill(row.begin(), row.end(), '\0');
      for (int x = 0; x < 2480; ++x) {
        // In PBM a set bit is black and the leftmost pixel is the highest bit: x = 10 sets 0x20 in
        // byte 1. One channel is enough to test, as the page has equal blue, green and red.
        if (src[4 * x] < 128) row[size_t(x / 8)] |= char(0x80 >> (x % 8));
      }
      std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
  }
  for (auto _ : state) {
    // Each run includes starting the program and reading the bitmap; only the PBM file's creation
    // is left out of the time. A negative time signals failure.
    if (qvbench::RunProcess({"/usr/bin/potrace", "-s", "-o", svg, pbm}).seconds < 0) {
      state.SkipWithError("potrace missing or failed");
      break;
    }
  }
}
BENCHMARK(BM_TraceOutlinePotraceProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
