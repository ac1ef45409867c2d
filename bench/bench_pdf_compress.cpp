// The Compress PDF rewrite from file to file: opening, collecting, recompressing each page's
// uncompressed content stream and writing object streams and the cross-reference stream; the
// image paths: a scanned A4 page at 300 dpi to JBIG2 (lossless), an ICC-based photograph to
// JPEG 2000 (lossy); and the JBIG2 encoder alone on that page.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "base/threads/LProgressHandler.h"
#include "codecs/LMemoryOutput.h"
#include "pdf/filters/LPDFJBIG2Encoder.h"
#include "pdf/write/LPDFWriter.h"
#include "tests/pdf/PdfFixtures.h"

namespace {

// pages pages, each with a content stream of a few kilobytes that compresses well.
std::string Document(int pages) {
  pdftest::PdfBuilder b;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(10 + 2 * i) + " 0 R ";
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                  " /MediaBox [0 0 612 792] >>");
  for (int i = 0; i < pages; ++i) {
    const int page = 10 + 2 * i;
    std::string content;
    for (int r = 0; r < 200; ++r)
      content += std::to_string(r) + " " + std::to_string(i) + " 10 10 re f\n";
    b.Object(page,
             "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(page + 1) + " 0 R >>");
    b.Stream(page + 1, "", content);
  }
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

void SaveOnce(benchmark::State& state, const std::string& bytes, bool lossy) {
  char folder[] = "/tmp/qv_bench_pdf_compress_XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string source = std::string(folder) + "/source.pdf";
  const std::string target = std::string(folder) + "/target.pdf";
  FILE* f = fopen(source.c_str(), "wbe");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) state.SkipWithError("write");
  if (f) fclose(f);
  LDefaultProgressHandler quiet;
  for (auto _ : state) {
    LPDFCompressWriter writer(source.c_str(), target.c_str(), lossy, 75);
    if (writer.Save(&quiet) != 0) {
      state.SkipWithError(writer.errorText);
      break;
    }
  }
  FILE* out = fopen(target.c_str(), "rbe");
  if (out) {
    fseek(out, 0, SEEK_END);
    state.counters["bytes_in"] = static_cast<double>(bytes.size());
    state.counters["bytes_out"] = static_cast<double>(ftell(out));
    fclose(out);
  }
  unlink(source.c_str());
  unlink(target.c_str());
  rmdir(folder);
}

void BM_CompressPDFSave(benchmark::State& state) {
  SaveOnce(state, Document(static_cast<int>(state.range(0))), false);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CompressPDFSave)->Arg(10)->Arg(500)->Unit(benchmark::kMillisecond);

constexpr int kScanWidth = 2480, kScanHeight = 3508;

// PDF samples of a scanned text page (0 black): lines of letter-like rings and stems.
std::string ScanSamples() {
  const int rowBytes = (kScanWidth + 7) / 8;
  std::string rows(static_cast<size_t>(rowBytes) * kScanHeight, '\xFF');
  for (int y = 0; y < kScanHeight; ++y) {
    if (y < 150 || y >= kScanHeight - 150) continue;
    for (int x = 150; x < kScanWidth - 150; ++x) {
      // Each letter cell draws its own mix of ring and stem, as text does (Flate finds no
      // repeats to lean on).
      const uint32_t cell = (x / 29) * 2654435761u ^ (y / 50) * 40503u;
      const int cx = x % 29 - 14, cy = y % 50 - 17, r = cx * cx + cy * cy;
      const int radius = 8 + (cell >> 5) % 5;
      const bool ring =
          (cell >> 9 & 3) != 0 && r >= radius * radius && r <= (radius + 3) * (radius + 3);
      const bool stem = (cell >> 11 & 1) && x % 29 == 20 + int((cell >> 12) % 6) && y % 50 < 34;
      const bool ink = y % 50 < 38 && (cell >> 3 & 7) != 0 && (ring || stem);
      if (ink)
        rows[static_cast<size_t>(y) * rowBytes + x / 8] &= static_cast<char>(~(0x80 >> (x % 8)));
    }
  }
  return rows;
}

// One page showing one image XObject (object 5); extra objects from 6 on.
std::string ImageDocument(int width, int height, const std::string& imageEntries,
                          const std::string& data, const std::string& extra = "") {
  pdftest::PdfBuilder b;
  const std::string size = std::to_string(width) + " " + std::to_string(height);
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size +
                  "] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>");
  b.Stream(4, "",
           "q " + std::to_string(width) + " 0 0 " + std::to_string(height) + " 0 0 cm /Im Do Q");
  b.Stream(5,
           "/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
               std::to_string(height) + " " + imageEntries + " /Filter /FlateDecode",
           pdftest::Deflate(data));
  if (!extra.empty()) b.Stream(6, "/N 3 /Alternate /DeviceRGB", extra);
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

void BM_CompressPDFScanToJBIG2(benchmark::State& state) {
  SaveOnce(state,
           ImageDocument(kScanWidth, kScanHeight, "/BitsPerComponent 1 /ColorSpace /DeviceGray",
                         ScanSamples()),
           false);
}
BENCHMARK(BM_CompressPDFScanToJBIG2)->Unit(benchmark::kMillisecond);

// A profile is only read as the "ICCBased" family here; its bytes do not matter to the path.
void BM_CompressPDFPhotoToJPX(benchmark::State& state) {
  SaveOnce(state,
           ImageDocument(1200, 900, "/BitsPerComponent 8 /ColorSpace [/ICCBased 6 0 R]",
                         pdftest::SmoothPhoto(1200, 900), "not a profile: the alternate serves"),
           true);
}
BENCHMARK(BM_CompressPDFPhotoToJPX)->Unit(benchmark::kMillisecond);

void BM_JBIG2EncodeA4Scan(benchmark::State& state) {
  const std::string rows = ScanSamples();
  uint64_t size = 0;
  for (auto _ : state) {
    LPDFJBIG2Encoder encoder(kScanWidth, kScanHeight);
    LMemoryBlock out;
    if (encoder.Encode(nullptr, &out, reinterpret_cast<const uint8_t*>(rows.data()), rows.size()) !=
        0) {
      state.SkipWithError("encode failed");
      break;
    }
    size = out.GetSize();
  }
  state.counters["bytes_out"] = static_cast<double>(size);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
}
BENCHMARK(BM_JBIG2EncodeA4Scan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
