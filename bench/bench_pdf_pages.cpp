// PDF pages to pixels at 150 dpi: a 10-page document of shapes, gradients and text rendered
// through our PDF source (our reader measures, poppler draws through cairo), in process, and
// process against process beside pdftoppm: this program run as a worker (`--render <pdf> <dpi>
// <prefix>`) and `pdftoppm -r 150`, each starting up, rendering every page and writing one PPM
// file per page, one thread each.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/threads/LShellCommand.h"
#include "bench/BenchTimes.h"
#include "codecs/LImageSource.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "image/model/LImageBuffer.h"
#include "pdf/pages/LPdfImagePages.h"

namespace {

// Compares rendering a generated PDF through the image reader with rendering it through pdftoppm.
// Document draws the file once into the temporary folder and every benchmark reads that same file.
// For the process comparison the program starts itself with --render, which main sends to
// RenderPages before any benchmark set-up. After the run main prints the time ratio and removes
// the folder.
constexpr int kPages = 10;
// Pages are 612 x 792 points, so at 150 dpi each comes to 1275 x 1650 pixels.
constexpr int kDpi = 150;

// Path of this executable, filled in by main before the benchmarks run, because the worker's
// argument list points into it.
std::string g_self;

// Creates the folder on the first call and returns the same one afterwards. If that fails it falls
// back to /tmp itself, a case main must recognise before deleting anything.
const std::string& Folder() {
  static std::string folder = [] {
    char name[] = "/tmp/qvbench-pdfXXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

// Draws the document on the first call and returns its path from then on. Benchmarks call it ahead
// of their loops, so drawing is never timed.
const std::string& Document() {
  static std::string path = [] {
    const std::string file = Folder() + "/pages.pdf";
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    for (int page = 0; page < kPages; ++page) {
      cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 612, 792);
      cairo_pattern_add_color_stop_rgb(gradient, 0, 0.9, 0.9, 1.0);
      cairo_pattern_add_color_stop_rgb(gradient, 1, 1.0, 0.95, 0.8);
      cairo_set_source(cr, gradient);
      cairo_paint(cr);
      cairo_pattern_destroy(gradient);
      for (int i = 0; i < 40; ++i) {
        // The products taken modulo 100 spread the colours over 0 to 0.99 without random numbers,
        // so each run draws the same pages. The alpha of 0.7 makes overlapping discs blend.
        cairo_set_source_rgba(cr, (i * 37 % 100) / 100.0, (i * 53 % 100) / 100.0,
                              (page * 17 % 100) / 100.0, 0.7);
        // Centres fall within 40 to 569 across and 60 to 739 down, with radii of 10 to 39. The end
        // angle 6.3 is just over a full turn, so each disc closes.
        cairo_arc(cr, 40 + (i * 71 + page * 13) % 530, 60 + (i * 113) % 680, 10 + i % 30, 0, 6.3);
        cairo_fill(cr);
      }
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, 11);
      for (int line = 0; line < 50; ++line) {
        // Fifty baselines, 14 points apart, run from 60 to 746 and stay within the page height of
        // 792.
        cairo_move_to(cr, 50, 60 + line * 14);
        cairo_show_text(cr, "The quick brown fox jumps over the lazy dog, page and line numbers.");
      }
      cairo_show_page(cr);
    }
    // The context holds a reference to the surface, so it goes first; destroying the surface then
    // finishes the PDF, which must be complete before its path is returned.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return file;
  }();
  return path;
}

// Every page through our source, kept in memory.
void BM_PdfPagesOursInProcess(benchmark::State& state) {
  const std::string& pdf = Document();
  uint64_t pixels = 0;
  for (auto _ : state) {
    LImageFileReader reader;
    // The resolution is set ahead of Open, here and in the worker.
    reader.SetResolution(kDpi, kDpi);
    if (reader.Open(nullptr, pdf.c_str(), 1000) != 0 || reader.GetFrameCount() != kPages) {
      state.SkipWithError("open failed");
      return;
    }
    for (uint64_t n = 1; n <= kPages; ++n) {
      LImageBuffer page;
      if (reader.DecodeFrame(nullptr, &page, n) != 0) {
        state.SkipWithError("decode failed");
        return;
      }
      pixels += uint64_t(page.GetWidth()) * page.GetHeight();
    }
  }
  // A rate counter is divided by the elapsed time, so this reports pages, not whole documents, per
  // second.
  state.counters["pages/s"] = benchmark::Counter(double(kPages) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
  benchmark::DoNotOptimize(pixels);
}
BENCHMARK(BM_PdfPagesOursInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// True only if the child started, was waited for and exited with 0. Its output and errors are
// discarded, so console writing doesn't affect the times.
bool RunToEnd(const char* const* argv) {
  LSpawnRequest request;
  request.argv = argv;
  request.output = LSpawnStream::kNull;
  request.errors = LSpawnStream::kNull;
  int code = -1;
  return SpawnProcess(request) && WaitForProcess(request.pid, &code) && code == 0;
}

void BM_PdfPagesOursProcess(benchmark::State& state) {
  const std::string& pdf = Document();
  const std::string prefix = Folder() + "/ours";
  const std::string dpi = std::to_string(kDpi);
  // The order must match what main expects: --render, then the PDF, the resolution and the prefix,
  // five arguments with the program name. The strings are locals declared above, so the pointers
  // stay valid throughout the loop.
  const char* argv[] = {g_self.c_str(), "--render", pdf.c_str(), dpi.c_str(), prefix.c_str(),
                        nullptr};
  for (auto _ : state) {
    if (!RunToEnd(argv)) state.SkipWithError("worker failed");
  }
}
// Wall-clock time is needed because the work happens in a child process, whose processor time is
// not this process's own.
BENCHMARK(BM_PdfPagesOursProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdfPagesPdftoppmProcess(benchmark::State& state) {
  const std::string& pdf = Document();
  // A prefix of its own keeps these pages from overwriting the ones our worker writes.
  const std::string prefix = Folder() + "/theirs";
  const std::string dpi = std::to_string(kDpi);
  const char* argv[] = {"pdftoppm", "-r", dpi.c_str(), pdf.c_str(), prefix.c_str(), nullptr};
  for (auto _ : state) {
    if (!RunToEnd(argv)) state.SkipWithError("pdftoppm failed (poppler-utils installed?)");
  }
}
BENCHMARK(BM_PdfPagesPdftoppmProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// The worker: every page to <prefix>-<n>.ppm, as pdftoppm writes them.
int RenderPages(const char* pdf, double dpi, const char* prefix) {
  // The worker has to register codecs and PDF pages itself, since main returns into it before
  // reaching its own registration.
  if (!RegisterBuiltinCodecs()) std::abort();
  RegisterPdfImagePages();
  LImageFileReader reader;
  reader.SetResolution(dpi, dpi);
  if (reader.Open(nullptr, pdf, 1000) != 0) return 1;
  for (uint64_t n = 1; n <= reader.GetFrameCount(); ++n) {
    LImageBuffer page;
    if (reader.DecodeFrame(nullptr, &page, n) != 0) return 1;
    const std::string path = std::string(prefix) + "-" + std::to_string(n) + ".ppm";
    FILE* out = fopen(path.c_str(), "wbe");
    if (!out) return 1;
    fprintf(out, "P6\n%d %d\n255\n", page.GetWidth(), page.GetHeight());
    std::string row(size_t(page.GetWidth()) * 3, '\0');
    for (int y = 0; y < page.GetHeight(); ++y) {
      // Rows are found through the stride, which may be larger than four bytes times the width.
      // The offset is computed in 64 bits so that large pages don't overflow it.
      const uint8_t* p = page.GetPixels() + uint64_t(y) * page.GetStride();
      for (int x = 0; x < page.GetWidth(); ++x, p += 4) {
        // Pixels lie in memory as blue, green, red and a fourth byte. PPM wants red first and has
        // no fourth channel, so the order is turned round and that byte dropped.
        row[3 * size_t(x)] = char(p[2]);
        row[3 * size_t(x) + 1] = char(p[1]);
        row[3 * size_t(x) + 2] = char(p[0]);
      }
      fwrite(row.data(), 1, row.size(), out);
    }
    // Buffered data may only reach the disk here, so a full disk can first show up as a failed
    // close.
    if (fclose(out) != 0) return 1;
  }
  return 0;
}

void PrintRatios(const TimeKeepingReporter& times) {
  std::printf("\npdftoppm / ours, %d pages at %d dpi, process against process (above 1: ours "
              "faster)\n",
              kPages, kDpi);
  PrintTimeRatio(times, "render to PPM files", "BM_PdfPagesPdftoppmProcess",
                 "BM_PdfPagesOursProcess");
}

}  // namespace

int main(int argc, char** argv) {
  // Checked first, so that a worker process never starts the benchmarks or creates a temporary
  // folder.
  if (argc == 5 && std::strcmp(argv[1], "--render") == 0)
    return RenderPages(argv[2], std::atof(argv[3]), argv[4]);
  char self[4096];
  // readlink adds no terminating zero, so the string is built from the returned length. If the
  // link can't be read, argv[0] is used instead.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  g_self = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
  if (!RegisterBuiltinCodecs()) std::abort();
  RegisterPdfImagePages();
  const int result = RunBenchmarksAndPrintRatios(argc, argv, PrintRatios);
  std::error_code ignored;
  // The test protects /tmp itself when Folder fell back to it. Errors during removal are ignored
  // and don't change the exit code.
  if (Folder() != "/tmp") std::filesystem::remove_all(Folder(), ignored);
  return result;
}
