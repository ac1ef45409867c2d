// Every page of the 20-page mixed document turned into the drawing model and written as SVG:
// ours (a one-document mode of this executable: one SVG file per page) against pdftocairo -svg
// (one SVG file holding every page), process against process, each the median of three runs,
// start-up counted on both sides.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "bench/BenchPdfDocument.h"
#include "bench/BenchProcess.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/drawing/LPDFDrawingPages.h"
#include "vector/LDrawingPage.h"
#include "vector/writers/LSvgWriter.h"

namespace {

// The one-document mode: every page of the file as an SVG file in the folder.
int ConvertDocument(const char* pdf, const char* folder) {
  if (!RegisterBuiltinCodecs()) std::abort();
  LPDFDocument document;
  LDefaultProgressHandler quiet;
  if (document.Open(&quiet, pdf, 0, nullptr) != 0) return 2;
  LDrawingDocument drawing;
  LPDFDrawingRequest request;
  request.document = &document;
  request.output = &drawing;
  if (ConvertPdfPagesToDrawing(&quiet, request) != 0) return 2;
  for (uint64_t i = 0; i < drawing.GetPageCount(); ++i) {
    const std::string out = std::string(folder) + "/page-" + std::to_string(i + 1) + ".svg";
    if (SaveDrawingPageAsSVG(&quiet, out.c_str(), drawing.GetPage(i)) != 0) return 2;
  }
  return 0;
}

uint64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "--svg") == 0) return ConvertDocument(argv[2], argv[3]);
  char folder[] = "/tmp/qv_bench_pdf_drawing_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string pdf = std::string(folder) + "/mixed.pdf";
  qvbench::MakeMixedPdfDocument(pdf);
  const std::string self = qvbench::SelfExecutable();
  if (self.empty()) return 1;
  const double ours = qvbench::MedianOf3Runs({self, "--svg", pdf, folder});
  const std::string theirsFile = std::string(folder) + "/cairo.svg";
  const double theirs = qvbench::MedianOf3Runs({"/usr/bin/pdftocairo", "-svg", pdf, theirsFile});
  uint64_t ourBytes = 0;
  for (int i = 1; i <= 20; ++i) ourBytes += FileSize(std::string(folder) + "/page-" + std::to_string(i) + ".svg");
  std::printf("20-page mixed document (text, vector art, images) to SVG, process against process, "
              "median of 3\n");
  std::printf("%-12s %10s %8s %12s\n", "converter", "seconds", "ratio", "bytes");
  std::printf("%-12s %10.3f %8s %12llu\n", "ours", ours, "", static_cast<unsigned long long>(ourBytes));
  if (theirs > 0)
    std::printf("%-12s %10.3f %8.2f %12llu\n", "pdftocairo", theirs, ours / theirs,
                static_cast<unsigned long long>(FileSize(theirsFile)));
  // QV_BENCH_KEEP keeps the files for a look.
  if (getenv("QV_BENCH_KEEP")) {
    std::printf("files kept in %s\n", folder);
    return ours > 0 ? 0 : 1;
  }
  unlink(pdf.c_str());
  unlink(theirsFile.c_str());
  for (int i = 1; i <= 20; ++i) unlink((std::string(folder) + "/page-" + std::to_string(i) + ".svg").c_str());
  rmdir(folder);
  return ours > 0 ? 0 : 1;
}
