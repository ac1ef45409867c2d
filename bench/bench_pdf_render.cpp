// Rendering every page of a 20-page mixed document (text in embedded fonts, vector art,
// gradients, images) to PNG at 150 dpi: our interpreter and raster device against pdftoppm and
// mutool, process against process (ours runs in a one-document mode of this executable), each
// the median of three runs, start-up counted on every side.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "bench/BenchPdfDocument.h"
#include "bench/BenchProcess.h"
#include "codecs/LImageFileIO.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "pdf/content/LPDFDocumentFonts.h"
#include "pdf/content/LPDFPageRenderer.h"
#include "pdf/document/LPDFDocument.h"


namespace {

// The one-document mode: every page of the file to PNG files in the folder.
int RenderDocument(const char* pdf, const char* folder, double dpi) {
  if (!RegisterBuiltinCodecs()) std::abort();
  LPDFDocument document;
  LDefaultProgressHandler quiet;
  if (document.Open(&quiet, pdf, 0, nullptr) != 0) return 2;
  LPDFDocumentFonts fonts(document.GetFile());
  LPDFRenderOptions options;
  options.dpi = dpi;
  for (uint64_t page = 1; page <= document.GetPageCount(); ++page) {
    LImageBuffer image;
    if (RenderPDFPage(&quiet, document, page, options, image, &fonts) != 0) return 2;
    LImageBuffer rgb;
    if (!rgb.Create(image.GetWidth(), image.GetHeight(), PixelFormatBGR24) || !rgb.ConvertFrom(image))
      return 2;
    const std::string out = std::string(folder) + "/page-" + std::to_string(page) + ".png";
    if (!SaveImageFile(&rgb, out.c_str())) return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "--render") == 0) return RenderDocument(argv[2], argv[3], atof(argv[4]));
  char folder[] = "/tmp/qv_bench_pdf_render_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string pdf = std::string(folder) + "/mixed.pdf";
  qvbench::MakeMixedPdfDocument(pdf);
  const std::string self = qvbench::SelfExecutable();
  if (self.empty()) return 1;
  const double ours = qvbench::MedianOf3Runs({self, "--render", pdf, folder, "150"});
  const double poppler = qvbench::MedianOf3Runs({"/usr/bin/pdftoppm", "-r", "150", "-png", pdf, std::string(folder) + "/ppm"});
  const double mupdf = qvbench::MedianOf3Runs({"/usr/bin/mutool", "draw", "-q", "-r", "150", "-o", std::string(folder) + "/mu-%d.png", pdf});
  std::printf("20-page mixed document (text, vector art, images) to PNG at 150 dpi, process "
              "against process, median of 3\n");
  std::printf("%-10s %10s %8s\n", "renderer", "seconds", "ratio");
  std::printf("%-10s %10.3f %8s\n", "ours", ours, "");
  if (poppler > 0) std::printf("%-10s %10.3f %8.2f\n", "pdftoppm", poppler, ours / poppler);
  if (mupdf > 0) std::printf("%-10s %10.3f %8.2f\n", "mutool", mupdf, ours / mupdf);
  std::string cleanup;
  for (const char* f : {"mixed.pdf"}) unlink((std::string(folder) + "/" + f).c_str());
  for (int i = 1; i <= 20; ++i) {
    unlink((std::string(folder) + "/page-" + std::to_string(i) + ".png").c_str());
    char name[64];
    snprintf(name, sizeof name, "/ppm-%02d.png", i);
    unlink((std::string(folder) + name).c_str());
    unlink((std::string(folder) + "/mu-" + std::to_string(i) + ".png").c_str());
  }
  rmdir(folder);
  return ours > 0 ? 0 : 1;
}
