// Comparing our pages with poppler's tools: reading pdftoppm's PPM output, the PSNR of two RGB
// images, the worst page of a file, and the Unicode text of the glyph records.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "image/model/LImageBuffer.h"
#include "pdf/content/LPDFContentInterpreter.h"
#include "pdf/content/LPDFDocumentFonts.h"
#include "pdf/content/LPDFPage.h"
#include "pdf/content/LPDFPageRenderer.h"
#include "pdf/document/LPDFDocument.h"
#include "tests/support/TestSupport.h"

namespace pdfrender {

struct Rgb {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // R, G, B
};

// A w x h RGB picture of three crossing ramps, as a cairo image surface (the caller destroys it).
inline cairo_surface_t* RampSurface(int w, int h) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  uint8_t* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < h && data; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = data + y * stride + 4 * x;
      p[0] = static_cast<uint8_t>(x * 8), p[1] = static_cast<uint8_t>(y * 10),
      p[2] = static_cast<uint8_t>(255 - x * 8), p[3] = 255;
    }
  cairo_surface_mark_dirty(image);
  return image;
}

// A binary PPM (P6, maxval 255); an empty image for anything else.
inline Rgb ReadPpm(const std::string& bytes) {
  Rgb out;
  size_t at = 0;
  auto word = [&]() {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (isspace(static_cast<unsigned char>(bytes[at]))) {
        ++at;
      } else {
        break;
      }
    }
    std::string w;
    while (at < bytes.size() && !isspace(static_cast<unsigned char>(bytes[at]))) w += bytes[at++];
    return w;
  };
  if (word() != "P6") return out;
  const int w = std::stoi(word()), h = std::stoi(word()), max = std::stoi(word());
  ++at;
  if (max != 255 || bytes.size() < at + static_cast<size_t>(w) * h * 3) return out;
  out.width = w;
  out.height = h;
  out.pixels.assign(bytes.begin() + at, bytes.begin() + at + static_cast<size_t>(w) * h * 3);
  return out;
}

// Our format-0 (BGRA, opaque) page as RGB.
inline Rgb FromBuffer(const LImageBuffer& image) {
  Rgb out;
  out.width = image.GetWidth();
  out.height = image.GetHeight();
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y) {
    const uint8_t* row = image.GetPixels() + image.GetStride() * y;
    for (int x = 0; x < out.width; ++x) {
      uint8_t* p = &out.pixels[(static_cast<size_t>(y) * out.width + x) * 3];
      p[0] = row[4 * x + 2], p[1] = row[4 * x + 1], p[2] = row[4 * x];
    }
  }
  return out;
}

// PSNR in dB over the common area (sizes may differ by a pixel from rounding); 99 for equal
// images, -1 when the sizes differ by more.
inline double Psnr(const Rgb& a, const Rgb& b) {
  if (std::abs(a.width - b.width) > 1 || std::abs(a.height - b.height) > 1) return -1;
  const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) {
      const double d = a.pixels[static_cast<size_t>(y) * a.width * 3 + x] -
                       b.pixels[static_cast<size_t>(y) * b.width * 3 + x];
      sum += d * d;
    }
  const double mse = sum / (static_cast<double>(w) * h * 3);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The best PSNR with b moved by up to one pixel each way: renderers round the phase of tiled
// patterns differently, which moves every cell edge by a pixel.
inline double PsnrAllowingShift(const Rgb& a, const Rgb& b) {
  double best = -1;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      Rgb moved = b;
      for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
          const int sx = std::clamp(x + dx, 0, b.width - 1), sy = std::clamp(y + dy, 0, b.height - 1);
          for (int c = 0; c < 3; ++c)
            moved.pixels[(static_cast<size_t>(y) * b.width + x) * 3 + c] =
                b.pixels[(static_cast<size_t>(sy) * b.width + sx) * 3 + c];
        }
      best = std::max(best, Psnr(a, moved));
    }
  return best;
}

// pdftoppm's render of one page at a resolution; empty when it failed.
inline Rgb RenderWithPdftoppm(const std::string& pdftoppm, const std::string& pdf, int page,
                              int dpi, const std::string& prefix) {
  const std::string p = std::to_string(page);
  const auto result = qvtest::RunTool({pdftoppm, "-r", std::to_string(dpi), "-f", p, "-l", p,
                                       "-singlefile", pdf, prefix});
  if (result.exitCode != 0) return Rgb();
  return ReadPpm(qvtest::ReadFile(prefix + ".ppm"));
}

// The picture as a binary PPM file (renders kept for a look).
inline void WritePpm(const std::string& path, const Rgb& image) {
  std::string ppm = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  ppm.append(image.pixels.begin(), image.pixels.end());
  qvtest::WriteFile(path, ppm);
}

// mutool's render of a file's first page at 72 dpi, in colour; empty when it failed.
inline Rgb RenderWithMutool(const std::string& mutool, const std::string& pdf, const std::string& out) {
  const auto r = qvtest::RunTool({mutool, "draw", "-q", "-r", "72", "-c", "rgb", "-F", "pnm", "-o", out, pdf, "1"});
  EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
  if (r.exitCode != 0) return Rgb();
  return ReadPpm(qvtest::ReadFile(out));
}

// Ghostscript's render of a file's first page at 72 dpi: drawn at 288 dpi without its own
// smoothing (which leaves groups not isolated unknocked-out) and averaged over 4 x 4 pixels.
inline Rgb RenderWithGhostscript(const std::string& gs, const std::string& pdf, const std::string& out) {
  const auto r = qvtest::RunTool({gs, "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw", "-r288",
                                  "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=" + out, pdf});
  EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
  const Rgb big = ReadPpm(qvtest::ReadFile(out));
  Rgb small;
  small.width = big.width / 4, small.height = big.height / 4;
  small.pixels.resize(static_cast<size_t>(small.width) * small.height * 3);
  for (int y = 0; y < small.height; ++y)
    for (int x = 0; x < small.width; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < 4; ++dy)
          for (int dx = 0; dx < 4; ++dx)
            sum += big.pixels[(static_cast<size_t>(4 * y + dy) * big.width + 4 * x + dx) * 3 + c];
        small.pixels[(static_cast<size_t>(y) * small.width + x) * 3 + c] = static_cast<uint8_t>((sum + 8) / 16);
      }
  return small;
}

// Our render of a file's first page at 72 dpi.
inline Rgb RenderFirstPage(const std::string& pdf) {
  LPDFDocument document;
  EXPECT_EQ(document.Open(nullptr, pdf, 0, nullptr), 0) << document.GetErrorText();
  LImageBuffer ours;
  LPDFRenderOptions options;
  options.dpi = 72;
  EXPECT_EQ(RenderPDFPage(nullptr, document, 1, options, ours), 0) << document.GetErrorText();
  return FromBuffer(ours);
}

// PSNR of every page of the file against pdftoppm at 72 dpi; the lowest. QV_PDF_RENDER_DUMP
// names a folder that receives both renders of every page and the file.
inline double WorstPagePsnr(const std::string& pdftoppm, const qvtest::TempDir& dir,
                            const std::string& pdf, int* pages, bool allowShift = false) {
  LPDFDocument document;
  EXPECT_EQ(document.Open(nullptr, pdf, 0, nullptr), 0) << document.GetErrorText();
  *pages = static_cast<int>(document.GetPageCount());
  double worst = 99;
  for (int page = 1; page <= *pages; ++page) {
    LImageBuffer ours;
    LPDFRenderOptions options;
    options.dpi = 72;
    EXPECT_EQ(RenderPDFPage(nullptr, document, page, options, ours), 0)
        << "page " << page << ": " << document.GetErrorText();
    const Rgb theirs = RenderWithPdftoppm(pdftoppm, pdf, page, 72, dir.file("ref"));
    const double psnr = allowShift ? PsnrAllowingShift(FromBuffer(ours), theirs)
                                   : Psnr(FromBuffer(ours), theirs);
    if (const char* dump = getenv("QV_PDF_RENDER_DUMP")) {
      static int dumped = 0;
      const std::string base = std::string(dump) + "/" + std::to_string(++dumped) + "_" + std::to_string(page);
      WritePpm(base + "_ours.ppm", FromBuffer(ours));
      qvtest::WriteFile(base + "_ref.ppm", qvtest::ReadFile(dir.file("ref") + ".ppm"));
      qvtest::WriteFile(base + ".pdf", qvtest::ReadFile(pdf));
    }
    ::testing::Test::RecordProperty("psnr_page_" + std::to_string(page), std::to_string(psnr));
    worst = std::fmin(worst, psnr);
  }
  return worst;
}

class TextCollector : public LPDFGraphicsDevice {
 public:
  bool ShowText(const LPDFGlyphRecord* records, uint64_t count) override {
    for (uint64_t i = 0; i < count; ++i) {
      text += records[i].text;
      widths.push_back(records[i].width);
    }
    return true;
  }
  std::string text;
  std::vector<double> widths;
};

inline std::string WithoutSpace(const std::string& s) {
  std::string out;
  for (char c : s)
    if (!isspace(static_cast<unsigned char>(c))) out += c;
  return out;
}

// The Unicode text of every page's glyph records, in content order; the widths are the last
// page's.
inline std::string GlyphText(const std::string& path, std::vector<double>* widths = nullptr) {
  LPDFDocument document;
  if (document.Open(nullptr, path, 0, nullptr) != 0) return "<open failed>";
  LPDFDocumentFonts fonts(document.GetFile());
  std::string all;
  for (uint64_t p = 1; p <= document.GetPageCount(); ++p) {
    LPDFPage page(&document, &fonts);
    if (page.Load(nullptr, p) != 0) return "<load failed>";
    TextCollector collector;
    if (page.Interpret(nullptr, &collector) != 0) return "<run failed>";
    all += collector.text;
    if (widths) *widths = collector.widths;
  }
  return all;
}

}  // namespace pdfrender
