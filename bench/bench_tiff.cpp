// TIFF reading through the system image route's reader, which reads strips straight into the
// target rows, beside libvips.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSystemImage.h"
#include "BenchTimes.h"
#include "codecs/ComponentBindings.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "image/model/LImageBuffer.h"

#if defined(QV_BENCH_WITH_VIPS)
#include <vips/vips.h>
#endif

namespace {

std::string ReadWholeFile(const std::string& path) {
  std::string bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  char chunk[1 << 16];
  size_t got;
  while (f && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
  if (f) std::fclose(f);
  return bytes;
}

// "our time / their time" (below 1: ours is faster), or nothing when either did not run.
void PrintTimeRatioInverse(const TimeKeepingReporter& times, const char* label,
                           const std::string& ours, const std::string& theirs) {
  const double our = times.Find(ours), their = times.Find(theirs);
  if (their > 0 && our > 0) std::printf("  %-40s %7.2f\n", label, our / their);
}

// An uncompressed RGBA file with unassociated alpha, so that every pixel takes the full path.
std::string WriteRgbaTiff(const char* name, uint32_t width, uint32_t height) {
  std::string out = "II*";
  out += '\0';
  auto put16 = [&](uint32_t v) { out += char(v & 255), out += char(v >> 8); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  const uint32_t entries = 10, bpsAt = 8 + 2 + entries * 12 + 4, pixelsAt = bpsAt + 8;
  put32(8);
  put16(entries);
  const uint32_t table[entries][4] = {
      {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 4, bpsAt},
      {259, 3, 1, 1},     {262, 3, 1, 2},      {273, 4, 1, pixelsAt},
      {277, 3, 1, 4},     {278, 4, 1, height}, {279, 4, 1, width * height * 4},
      {338, 3, 1, 2}};
  for (const auto& e : table) {
    put16(e[0]), put16(e[1]), put32(e[2]);
    if (e[1] == 3 && e[2] == 1)
      put16(e[3]), put16(0);
    else
      put32(e[3]);
  }
  put32(0);
  for (int i = 0; i < 4; ++i) put16(8);
  out.reserve(out.size() + uint64_t{width} * height * 4);
  for (uint64_t i = 0; i < uint64_t{width} * height * 4; ++i)
    out += char((i & 3) == 3 ? 96 + (i >> 2) % 160 : i * 131 >> 3);
  const std::string path = std::string(P_tmpdir) + "/" + name + std::to_string(getpid()) + ".tif";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file) {
    std::fwrite(out.data(), 1, out.size(), file);
    std::fclose(file);
  }
  return path;
}

// ---- The system image route against libvips, both from memory on one thread: a 24-megapixel
// page uncompressed (RGBA) and LZW-compressed with the horizontal predictor (RGB, as our writer
// makes it), read whole into pixels.

constexpr int kLargeWidth = 6000, kLargeHeight = 4000;

const LMemoryBlock& LargeTiff(bool lzw) {
  static LMemoryBlock files[2];
  LMemoryBlock& file = files[lzw];
  if (file.GetSize() == 0) {
    if (lzw) {
      const LImageBuffer photo = qvbench::MakePhoto(kLargeWidth, kLargeHeight, false);
      qvbench::EncodeThroughRoute(photo, kSystemEncodeTIFF, -1, 6, file);
    } else {
      const std::string path = WriteRgbaTiff("bench_tiff_24mp", kLargeWidth, kLargeHeight);
      LMemoryOutput output(&file);
      const std::string bytes = ReadWholeFile(path);
      output.Write(bytes.data(), bytes.size());
      unlink(path.c_str());
    }
  }
  return file;
}

void RouteDecode(benchmark::State& state, bool lzw) {
  LImageBuffer image;
  for (auto _ : state) {
    if (qvbench::DecodeThroughRoute(LargeTiff(lzw), image) != 0) {
      state.SkipWithError("the route failed");
      return;
    }
    benchmark::DoNotOptimize(image.GetPixels());
  }
}

#if defined(QV_BENCH_WITH_VIPS)
void VipsDecode(benchmark::State& state, bool lzw) {
  const LMemoryBlock& file = LargeTiff(lzw);
  vips_concurrency_set(1);
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_buffer(file.GetData(), file.GetSize(), "", nullptr);
    size_t size = 0;
    void* pixels = in ? vips_image_write_to_memory(in, &size) : nullptr;
    if (in) g_object_unref(in);
    if (!pixels) {
      state.SkipWithError(vips_error_buffer());
      vips_error_clear();
      return;
    }
    benchmark::DoNotOptimize(pixels);
    g_free(pixels);
  }
}
#endif

// ---- A letter page of text scanned at 300 dpi (2550 x 3300), bilevel, CCITT Group 4 in one
// strip, as fax and scanner software write it; beside Pillow's reading of the same file.

constexpr uint32_t kLetterWidth = 2550, kLetterHeight = 3300;

// Lines of "words": black strokes of a few pixels in bands of 25 rows, 40 rows apart, inside
// one-inch margins (bits 1 = black, as MINISWHITE stores them).
std::string LetterPageBits() {
  const uint32_t rowBytes = (kLetterWidth + 7) / 8;
  std::string bits(uint64_t{rowBytes} * kLetterHeight, '\0');
  uint32_t noise = 2024;
  auto next = [&] { return noise = noise * 1664525u + 1013904223u; };
  for (uint32_t top = 300; top + 25 < kLetterHeight - 300; top += 40) {
    for (uint32_t x = 300; x < kLetterWidth - 300;) {
      const uint32_t word = 40 + next() % 160;
      for (uint32_t y = top; y < top + 25; ++y) {
        for (uint32_t c = x; c < x + word && c < kLetterWidth - 300; ++c) {
          // Letter-like strokes: vertical stems and some bars.
          if ((c - x) % 14 < 3 || (y - top) % 12 < 2 || next() % 9 == 0)
            bits[uint64_t{y} * rowBytes + c / 8] |= char(0x80 >> (c % 8));
        }
      }
      x += word + 25;
    }
  }
  return bits;
}

// The page as a G4 TIFF file (written by libtiff), its path.
const std::string& LetterPagePath() {
  static const std::string path = [] {
    const std::string file =
        std::string(P_tmpdir) + "/bench_tiff_g4_" + std::to_string(getpid()) + ".tif";
    const LTiffComponent* lib = GetSharedTiffComponent();
    TIFF* tif = lib && lib->TIFFOpen ? lib->TIFFOpen(file.c_str(), "w") : nullptr;
    if (!tif) return std::string();
    std::string bits = LetterPageBits();
    lib->TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kLetterWidth);
    lib->TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kLetterHeight);
    lib->TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    lib->TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    lib->TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    lib->TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    lib->TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kLetterHeight);
    lib->TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    lib->TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    lib->TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const bool written = lib->TIFFWriteEncodedStrip(tif, 0, bits.data(), tmsize_t(bits.size())) > 0;
    lib->TIFFClose(tif);
    return written ? file : std::string();
  }();
  return path;
}

const LMemoryBlock& LetterPage() {
  static LMemoryBlock file;
  if (file.GetSize() == 0 && !LetterPagePath().empty()) {
    LMemoryOutput output(&file);
    const std::string bytes = ReadWholeFile(LetterPagePath());
    output.Write(bytes.data(), bytes.size());
  }
  return file;
}

void RouteDecodeLetterPage(benchmark::State& state) {
  if (LetterPage().GetSize() == 0) return state.SkipWithError("no G4 page could be written");
  LImageBuffer image;
  for (auto _ : state) {
    if (qvbench::DecodeThroughRoute(LetterPage(), image) != 0) {
      state.SkipWithError("the route failed");
      return;
    }
    benchmark::DoNotOptimize(image.GetPixels());
  }
  state.counters["kB"] = double(LetterPage().GetSize()) / 1024;
}

// Pillow's median time of reading the page into pixels (its own timer, in the same process as
// its decoding), in milliseconds; 0 when python3 with Pillow (python3-pil) is not there.
double PillowLetterPageMilliseconds() {
  if (LetterPagePath().empty()) return 0;
  // Debian's python3, where Pillow is packaged.
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  const std::string command =
      python +
      " -c 'import io,sys,timeit,statistics\nfrom PIL import Image\n"
      "f=sys.stdin.buffer.read()\n"
      "t=timeit.repeat(lambda: Image.open(io.BytesIO(f)).load(),number=1,repeat=15)\n"
      "print(statistics.median(t)*1000)' < " +
      LetterPagePath() + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return 0;
  double ms = 0;
  if (std::fscanf(pipe, "%lf", &ms) != 1) ms = 0;
  pclose(pipe);
  return ms;
}

// ---- A blank fax page of 112 megapixels (11200 x 10000) in CCITT Group 4, 1.4 KB, shrunk as a
// batch that resizes it to an eighth asks for it: at least a quarter of its size. Read whole
// into pixels, and reduced while its strips are read; beside libvips's thumbnail of it.

constexpr uint32_t kFaxWidth = 11200, kFaxHeight = 10000;

const LMemoryBlock& FaxPage() {
  static LMemoryBlock file;
  if (file.GetSize() == 0) {
    // Each row one vertical-mode code of a single bit, then the end of the facsimile block.
    std::string codes((kFaxHeight + 7) / 8, '\xFF');
    codes += std::string("\x00\x10\x01", 3);
    std::string out("II*\0", 4);
    auto put16 = [&](uint32_t v) { out += char(v & 255), out += char(v >> 8); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    const uint32_t entries = 8;
    put32(8);
    put16(entries);
    const uint32_t table[entries][3] = {{256, 4, kFaxWidth},  {257, 4, kFaxHeight},
                                        {258, 3, 1},          {259, 3, 4},
                                        {262, 3, 0},          {273, 4, 8 + 2 + entries * 12 + 4},
                                        {278, 4, kFaxHeight}, {279, 4, uint32_t(codes.size())}};
    for (const auto& e : table) {
      put16(e[0]), put16(e[1]), put32(1);
      if (e[1] == 3)
        put16(e[2]), put16(0);
      else
        put32(e[2]);
    }
    put32(0);
    out += codes;
    LMemoryOutput output(&file);
    output.Write(out.data(), out.size());
  }
  return file;
}

void RouteShrinkFaxPage(benchmark::State& state, bool reduced) {
  LImageBuffer image;
  for (auto _ : state) {
    const int32_t least = reduced ? int32_t(kFaxWidth / 4) : 0;
    if (qvbench::DecodeThroughRoute(FaxPage(), image, least, 0) != 0) {
      state.SkipWithError("the route failed");
      return;
    }
    benchmark::DoNotOptimize(image.GetPixels());
  }
  state.counters["kB"] = double(FaxPage().GetSize()) / 1024;
  state.counters["MB_pixels"] = double(image.GetStride()) * image.GetHeight() / (1 << 20);
}

#if defined(QV_BENCH_WITH_VIPS)
void VipsShrinkFaxPage(benchmark::State& state) {
  vips_concurrency_set(1);
  for (auto _ : state) {
    VipsImage* thumbnail = nullptr;
    if (vips_thumbnail_buffer(const_cast<uint8_t*>(FaxPage().GetData()), FaxPage().GetSize(),
                              &thumbnail, int(kFaxWidth / 8), nullptr) != 0) {
      state.SkipWithError(vips_error_buffer());
      vips_error_clear();
      return;
    }
    size_t size = 0;
    void* pixels = vips_image_write_to_memory(thumbnail, &size);
    g_object_unref(thumbnail);
    benchmark::DoNotOptimize(pixels);
    g_free(pixels);
  }
}
#endif

void PrintRatios(const TimeKeepingReporter& times) {
  std::printf("\nour time / libvips's, 24 MP TIFF decode from memory, one thread each (at most "
              "1.0 wanted)\n");
  PrintTimeRatioInverse(times, "uncompressed RGBA", "tiff_decode_24mp/ours/uncompressed",
                        "tiff_decode_24mp/libvips/uncompressed");
  PrintTimeRatioInverse(times, "LZW RGB with predictor", "tiff_decode_24mp/ours/lzw",
                        "tiff_decode_24mp/libvips/lzw");
  const double ours = times.Find("tiff_decode_letter_g4/ours");
  const double pillow = PillowLetterPageMilliseconds();
  if (ours > 0 && pillow > 0) {
    std::printf(
        "\nletter page, G4 at 300 dpi: ours %.1f ms (into BGRA), Pillow %.1f ms (into its "
        "1-bit image), ratio %.2f\n",
        ours, pillow, ours / pillow);
  }
  PrintTimeRatioInverse(times, "112 MP fax page shrunk, reduced while read",
                        "tiff_shrink_fax_112mp/ours/reduced",
                        "tiff_shrink_fax_112mp/libvips/thumbnail");
  if (!LetterPagePath().empty()) unlink(LetterPagePath().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (!RegisterBuiltinCodecs()) std::abort();
  mallopt(M_MMAP_THRESHOLD, 128 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
  LargeTiff(false);
  LargeTiff(true);
  benchmark::RegisterBenchmark("tiff_decode_24mp/ours/uncompressed", RouteDecode, false)
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("tiff_decode_24mp/ours/lzw", RouteDecode, true)
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("tiff_decode_letter_g4/ours", RouteDecodeLetterPage)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("tiff_shrink_fax_112mp/ours/whole", RouteShrinkFaxPage, false)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("tiff_shrink_fax_112mp/ours/reduced", RouteShrinkFaxPage, true)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
#if defined(QV_BENCH_WITH_VIPS)
  if (VIPS_INIT(argv[0]) != 0) return 1;
  benchmark::RegisterBenchmark("tiff_decode_24mp/libvips/uncompressed", VipsDecode, false)
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("tiff_decode_24mp/libvips/lzw", VipsDecode, true)
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("tiff_shrink_fax_112mp/libvips/thumbnail", VipsShrinkFaxPage)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
#endif
  const int result = RunBenchmarksAndPrintRatios(argc, argv, PrintRatios);
  return result;
}
