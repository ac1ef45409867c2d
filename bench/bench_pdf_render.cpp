// Rendering every page of PDFs from several producers at 150 dpi into PPM files: cairo's 20-page
// mixed document (text in embedded fonts, vector art, gradients, images), a Ghostscript document
// (text in the standard fonts, rules, a scanned-like picture), when the office suite is
// installed its export of a long text document, pages tiled with small image cells, pages of
// camera-sized JPEG photographs, and
// the manuals in PDF that installed packages ship. Our interpreter and raster device (a one-document
// mode of this executable) against pdftoppm and mutool draw, process against process, all
// pinned to one core, so every side uses one thread; the same output format (binary colour
// PPM, no PNG encoder timed; mutool is told to write colour, as it writes grey pages as grey
// PGM otherwise). Each figure is the median of interleaved runs, in elapsed time and in
// processor time (user and system: on a shared machine the elapsed time counts other
// programs' work too); the peak memory is each side's largest resident set. Our pages are
// checked against pdftoppm's (PSNR).
//
// QV_BENCH_PDF_FOLDER names a folder of real documents (bench/make_real_pdf_set.sh gathers some),
// measured first (every *.pdf in it, by name), with a closing table of each file's ratios;
// QV_BENCH_REAL_ONLY stops after them.
// Then generated documents: a tree of forms (QV_BENCH_FORMS_ONLY stops after it), CalRGB swatches (QV_BENCH_CALRGB_ONLY stops after them), tiling
// patterns, cairo's, Ghostscript's, the office suite's and camera photographs.
// QV_BENCH_SMALL_PAGES measures only one-page documents at 72 dpi, where a process spends most of
// its time starting and ending (text in two standard fonts, text in an embedded TrueType subset
// when pango-view is installed, a small picture), in QV_BENCH_ROUNDS interleaved rounds (60), with
// the libraries each side loads; nothing else runs in the rounds, as GNU time's own start would
// count on both sides.
// QV_BENCH_BASELINE names another build of this benchmark, run as one more side in the same
// interleaved rounds (before against after). Each page is drawn into new pixels, as a conversion
// does, and freed memory stays with the process as in a batch; QV_BENCH_PDF_REUSE draws each page
// into the last one's pixels when they fit.
#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/threads/LMemory.h"
#include "base/threads/LProgressHandler.h"
#include "bench/BenchPdfDocument.h"
#include "bench/BenchProcess.h"
#include "pdf/content/LPDFDocumentFonts.h"
#include "pdf/content/LPDFPageRenderer.h"
#include "pdf/document/LPDFDocument.h"
#include "tests/app/PdfFixtures.h"

namespace {

constexpr int kRounds = 5;

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The one-document mode: every page of the file as folder/page-N.ppm.
int RenderDocument(const char* pdf, const char* folder, double dpi) {
  // Freed memory stays with the process for the next page, as in a batch conversion.
  KeepFreedBlocksForReuse();
  LPDFDocument document;
  LDefaultProgressHandler quiet;
  if (document.Open(&quiet, pdf, 0, nullptr) != 0) return 2;
  LPDFDocumentFonts fonts(document.GetFile());
  LPDFRenderOptions options;
  options.dpi = dpi;
  // Rows go out in blocks of about 64 KB (mutool writes 8 KB at a time), into a buffer that is
  // never cleared first: every byte that goes out was written, and a small page's start should
  // not pay for zeroing and faulting in a quarter megabyte it writes over at once.
  std::unique_ptr<char[]> block;
  size_t blockSize = 0;
  const bool reuse = getenv("QV_BENCH_PDF_REUSE") != nullptr;
  LImageBuffer image;
  for (uint64_t page = 1; page <= document.GetPageCount(); ++page) {
    if (!reuse) image.Clear();
    if (RenderPDFPage(&quiet, document, page, options, image, &fonts) != 0) return 2;
    const int w = image.GetWidth(), h = image.GetHeight();
    std::ofstream file(std::string(folder) + "/page-" + std::to_string(page) + ".ppm", std::ios::binary);
    file << "P6\n" << w << " " << h << "\n255\n";
    const int rowsPerBlock = std::max(1, (64 << 10) / (w * 3));
    const size_t needed = static_cast<size_t>(w) * 3 * rowsPerBlock + 1;  // + 1: the last 4-byte store
    if (needed > blockSize) {
      block = std::make_unique_for_overwrite<char[]>(needed);
      blockSize = needed;
    }
    for (int first = 0; first < h; first += rowsPerBlock) {
      const int rows = std::min(rowsPerBlock, h - first);
      char* out = block.get();
      for (int y = first; y < first + rows; ++y) {
        const uint8_t* in = image.GetPixels() + image.GetStride() * y;
        for (int x = 0; x < w; ++x, in += 4, out += 3) {
          // B G R A in, R G B out: one byte-swapped word, its fourth byte overwritten next.
          uint32_t pixel;
          memcpy(&pixel, in, 4);
          pixel = __builtin_bswap32(pixel) >> 8;
          memcpy(out, &pixel, 4);
        }
      }
      file.write(block.get(), out - block.get());
    }
    if (!file) return 2;
  }
  return 0;
}

struct Picture {
  int width = 0, height = 0;
  std::string rgb;
};

Picture ReadPpm(const std::string& path) {
  Picture p;
  const std::string bytes = ReadAll(path);
  int max = 0, used = 0;
  if (sscanf(bytes.c_str(), "P6 %d %d %d%n", &p.width, &p.height, &max, &used) != 3 || max != 255)
    return Picture();
  const size_t size = static_cast<size_t>(p.width) * p.height * 3;
  if (bytes.size() < static_cast<size_t>(used) + 1 + size) return Picture();
  p.rgb = bytes.substr(static_cast<size_t>(used) + 1, size);
  return p;
}

// PSNR over the common area (sizes may differ by a pixel of rounding); -1 when they differ more.
double Psnr(const Picture& a, const Picture& b) {
  if (a.rgb.empty() || b.rgb.empty() || std::abs(a.width - b.width) > 1 || std::abs(a.height - b.height) > 1)
    return -1;
  const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) {
      const double d = static_cast<uint8_t>(a.rgb[static_cast<size_t>(y) * a.width * 3 + x]) -
                       static_cast<uint8_t>(b.rgb[static_cast<size_t>(y) * b.width * 3 + x]);
      sum += d * d;
    }
  const double mse = sum / (static_cast<double>(w) * h * 3);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A Ghostscript document: pages of text in the standard fonts with rules and a grey picture.
bool MakeGhostscriptPdf(const std::string& folder, const std::string& pdf) {
  if (access("/usr/bin/ps2pdf", X_OK) != 0) return false;
  std::string ps = "%!PS-Adobe-3.0\n";
  for (int page = 0; page < 8; ++page) {
    ps += "/Times-Roman findfont 10 scalefont setfont\n";
    for (int line = 0; line < 64; ++line)
      ps += "50 " + std::to_string(780 - line * 11) +
            " moveto (Pack my box with five dozen liquor jugs; sphinx of black quartz, judge my vow " +
            std::to_string(page * 64 + line) + ".) show\n";
    ps += "/Helvetica-Bold findfont 14 scalefont setfont 50 800 moveto (Section " + std::to_string(page + 1) +
          ") show 0.5 setlinewidth 50 795 moveto 545 795 lineto stroke\n";
    if (page % 2 == 1)
      ps += "gsave 300 60 translate 240 160 scale 64 48 8 [64 0 0 -48 0 48] {<" +
            [] {
              std::string hex;
              char b[3];
              for (int i = 0; i < 64 * 48; ++i) snprintf(b, sizeof b, "%02x", (i * 37 + i / 64 * 11) & 0xFF), hex += b;
              return hex;
            }() +
            ">} image grestore\n";
    ps += "showpage\n";
  }
  const std::string in = folder + "/gs.ps";
  if (!WriteText(in, ps)) return false;
  return qvbench::TimeProcess({"/usr/bin/ps2pdf", in, pdf}) > 0;
}

// The office suite's export of a text document with headings, paragraphs and a table.
bool MakeOfficePdf(const std::string& folder, const std::string& pdf) {
  const char* soffice = "/usr/bin/soffice";
  if (access(soffice, X_OK) != 0) return false;
  std::string html = "<html><body>";
  for (int section = 0; section < 24; ++section) {
    html += "<h1>Chapter " + std::to_string(section + 1) + "</h1>";
    for (int p = 0; p < 8; ++p)
      html += "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
              "incididunt ut labore et dolore magna aliqua. <b>Ut enim</b> ad minim veniam, quis "
              "nostrud <i>exercitation</i> ullamco laboris nisi ut aliquip ex ea commodo.</p>";
    html += "<table border=1>";
    for (int r = 0; r < 6; ++r) html += "<tr><td>Row " + std::to_string(r) + "</td><td>12.50</td><td>Total</td></tr>";
    html += "</table>";
  }
  html += "</body></html>";
  const std::string in = folder + "/office.html";
  if (!WriteText(in, html)) return false;
  const std::string profile = "-env:UserInstallation=file://" + folder + "/office-profile";
  if (qvbench::TimeProcess({soffice, profile, "--headless", "--convert-to", "pdf:writer_pdf_Export",
                            "--outdir", folder, in}) < 0)
    return false;
  return rename((folder + "/office.pdf").c_str(), pdf.c_str()) == 0;
}

// Pages each filled by one camera-sized JPEG photograph (DCT data as the file holds it), for the
// memory an image-heavy page takes.
bool MakePhotoPdf(const std::string& folder, const std::string& pdf) {
  if (access("/usr/bin/convert", X_OK) != 0) return false;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int page = 0; page < 4; ++page) {
    const std::string jpeg = folder + "/photo" + std::to_string(page) + ".jpg";
    if (qvbench::TimeProcess({"/usr/bin/convert", "-seed", std::to_string(page + 1), "-size", "3000x2000",
                              "plasma:fractal", "-quality", "85", jpeg}) < 0)
      return false;
    const std::string data = ReadAll(jpeg);
    const size_t first = objects.size() + 1;
    kids += std::to_string(first) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                      std::to_string(first + 1) + " 0 R /Resources << /XObject << /Im0 " +
                      std::to_string(first + 2) + " 0 R >> >> >>");
    const std::string content = "q 580 0 0 387 16 200 cm /Im0 Do Q";
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    objects.push_back("<< /Type /XObject /Subtype /Image /Width 3000 /Height 2000 /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8 /Filter /DCTDecode /Length " + std::to_string(data.size()) +
                      " >>\nstream\n" + data + "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 4 >>";
  return WriteText(pdf, qvtest::ClassicPdf(objects));
}

// Pages filled with tiling patterns of small cells: a 4 pt cell holding a 4 x 4 image, a 12 pt
// cell holding an image and text, the same under a turned, flipped pattern matrix, and 500
// small squares that each select the pattern again before their fill.
bool MakeTilingPdf(const std::string& pdf) {
  std::string samples;
  for (int i = 0; i < 16 * 16; ++i)
    samples += {static_cast<char>(i % 16 * 16), static_cast<char>(255 - i / 16 * 16), static_cast<char>(128)};
  const std::string image = "<< /Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceRGB "
                            "/BitsPerComponent 8 /Length " + std::to_string(samples.size()) + " >>\nstream\n" +
                            samples + "\nendstream";
  std::string squares;
  for (int i = 0; i < 500; ++i)
    squares += "/Pattern cs /P1 scn " + std::to_string(30 * (i % 20) + 5) + " " + std::to_string(30 * (i / 20) + 5) + " 20 20 re f ";
  const std::string fill = "/Pattern cs /P1 scn 0 0 612 792 re f";
  const std::string cells[4][3] = {
      {"/BBox [0 0 4 4] /XStep 4 /YStep 4", "q 4 0 0 4 0 0 cm /Im Do Q", fill},
      {"/BBox [0 0 12 12] /XStep 12 /YStep 12", "q 8 0 0 8 0 0 cm /Im Do Q BT /F1 6 Tf 7 8 Td (A) Tj ET", fill},
      {"/BBox [0 0 12 12] /XStep 12 /YStep 12 /Matrix [0.7 0.7 0.7 -0.7 0 792]",
       "q 8 0 0 8 0 0 cm /Im Do Q BT /F1 6 Tf 7 8 Td (A) Tj ET", fill},
      {"/BBox [0 0 12 12] /XStep 12 /YStep 12", "q 12 0 0 12 0 0 cm /Big Do Q", squares}};
  // A photo-sized cell picture, for the page that selects its pattern again and again.
  std::string photo;
  for (int i = 0; i < 256 * 256; ++i)
    photo += {static_cast<char>(i % 256), static_cast<char>(i / 256), static_cast<char>(128)};
  const std::string big = "<< /Type /XObject /Subtype /Image /Width 256 /Height 256 /ColorSpace /DeviceRGB "
                          "/BitsPerComponent 8 /Length " + std::to_string(photo.size()) + " >>\nstream\n" + photo +
                          "\nendstream";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "", image, big};
  std::string kids;
  for (const auto& cell : cells) {
    const size_t first = objects.size() + 1;
    kids += std::to_string(first) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(first + 1) +
                      " 0 R /Resources << /Pattern << /P1 " + std::to_string(first + 2) + " 0 R >> >> >>");
    const std::string& content = cell[2];
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    const std::string& cellContent = cell[1];
    objects.push_back("<< /PatternType 1 /PaintType 1 /TilingType 1 " + cell[0] +
                      " /Resources << /XObject << /Im 3 0 R /Big 4 0 R >> /Font << /F1 << /Type /Font /Subtype /Type1 "
                      "/BaseFont /Helvetica >> >> >> /Length " + std::to_string(cellContent.size()) +
                      " >>\nstream\n" + cellContent + "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 4 >>";
  return WriteText(pdf, qvtest::ClassicPdf(objects));
}

// A page drawn by a tree of forms six levels deep, each form drawing the next four times a
// quarter the size in four colours, naming it by four names: 4096 draws of the last form, whose
// resources name a missing object, as documents that place one symbol over and over do.
bool MakeFormTreePdf(const std::string& pdf) {
  constexpr int kLevels = 6;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                                      "/Resources << /XObject << /A 5 0 R >> >> >>"};
  const std::string page = "0.5 g q 6 0 0 6 6 96 cm /A Do Q";
  objects.push_back("<< /Length " + std::to_string(page.size()) + " >>\nstream\n" + page + "\nendstream");
  for (int i = 0; i <= kLevels; ++i) {
    const std::string next = std::to_string(6 + i) + " 0 R";
    const std::string resources = i == kLevels ? "<< /XObject << /M 999 0 R >> >>"
                                               : "<< /XObject << /A " + next + " /B " + next + " /C " + next +
                                                     " /D " + next + " >> >>";
    const std::string content =
        i == kLevels ? "0 0 100 100 re f 1 g 10 10 80 80 re f /M Do"
                     : "q 0.5 0 0 0.5 0 0 cm 0.9 0.2 0.1 rg /A Do Q q 0.5 0 0 0.5 50 0 cm 0.1 0.7 0.2 rg /B Do Q "
                       "q 0.5 0 0 0.5 0 50 cm 0.2 0.3 0.9 rg /C Do Q q 0.5 0 0 0.5 50 50 cm /D Do Q";
    objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources " + resources +
                      " /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  return WriteText(pdf, qvtest::ClassicPdf(objects));
}

// Pages of calibrated colour swatches, shaped like a CalRGB test document: each page its own
// CalRGB space (white point, gamma and matrix vary from page to page), 80 squares of 100 pt that
// each select the space again ("cs") before their colour ("sc"), and a label in the unembedded
// Times-Roman on every square.
bool MakeCalRgbPdf(const std::string& pdf) {
  constexpr int kPages = 17;
  const char* const levels[20] = {"0.00", "0.01", "0.05", "0.10", "0.15", "0.20", "0.25", "0.30", "0.35", "0.40",
                                  "0.45", "0.50", "0.55", "0.60", "0.65", "0.70", "0.75", "0.80", "0.90", "1.00"};
  const char* const whites[3] = {"1 1 1", "0.9505 1 1.089", "0.2 1 0.2"};
  const char* const gammas[3] = {"1 1 1", "1.8 1.8 1.8", "5 5 5"};
  const char* const matrices[2] = {"1 0 0 0 1 0 0 0 1", "0.4497 0.2446 0.0252 0.3163 0.672 0.1412 0.1845 0.0833 0.9227"};
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"};
  std::string kids;
  for (int page = 0; page < kPages; ++page) {
    const size_t first = objects.size() + 1;  // page, space, contents
    kids += std::to_string(first) + " 0 R ";
    const std::string space = "/Cs" + std::to_string(first + 1);
    std::string content, labels = "BT /F1 8 Tf ";
    for (int group = 0; group < 4; ++group)
      for (int i = 0; i < 20; ++i) {
        const int x = 25 + 400 * (group % 2) + 100 * (i % 4), y = 525 - 500 * (group / 2) + 100 * (i / 4);
        std::string abc[3] = {"0.00", "0.00", "0.00"};
        for (int c = 0; c < 3; ++c)
          if (group == 3 || group == c) abc[c] = levels[i];
        const std::string colour = abc[0] + " " + abc[1] + " " + abc[2];
        content += space + " cs " + colour + " sc " + std::to_string(x) + " " + std::to_string(y) + " 100 100 re f\n";
        labels += "1 0 0 1 " + std::to_string(x + 10) + " " + std::to_string(y + 25) + " Tm " + (i < 16 ? "1" : "0") +
                  " g (A, B, C = " + colour + ") Tj\n";
      }
    labels += "/F1 12 Tf 1 0 0 1 25 1080 Tm 0 g (WhitePoint [ " + std::string(whites[page % 3]) + " ]) Tj ET";
    content += labels;
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 850 1100] /Contents " + std::to_string(first + 2) +
                      " 0 R /Resources << /ColorSpace << " + space + " " + std::to_string(first + 1) +
                      " 0 R >> /Font << /F1 3 0 R >> >> >>");
    objects.push_back(std::string("[/CalRGB << /WhitePoint [") + whites[page % 3] + "] /Gamma [" + gammas[page / 3 % 3] +
                      "] /Matrix [" + matrices[page / 9] + "] >>]");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
  return WriteText(pdf, qvtest::ClassicPdf(objects));
}

// A small page of text in two standard fonts (not embedded), a rule and a filled rectangle.
std::string SmallTextPdf() {
  const std::string content =
      "BT /F1 14 Tf 40 380 Td (A small page of text in a standard font) Tj 0 -20 Td "
      "(with a second line and a rule below it.) Tj ET 2 w 40 340 m 258 340 l S "
      "BT /F2 12 Tf 40 320 Td (Times for the body: 0123456789 abcdefghijklmnopqrstuvwxyz) Tj ET "
      "0.2 0.4 0.8 rg 40 200 200 100 re f";
  return qvtest::ClassicPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 298 420] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"});
}

// A small page holding a 200 x 140 picture of smooth colour (Flate-compressed) under a band.
std::string SmallPicturePdf() {
  std::string samples;
  for (int y = 0; y < 140; ++y)
    for (int x = 0; x < 200; ++x)
      samples += {static_cast<char>(128 + 120 * std::sin(x * 0.05 + y * 0.02)),
                  static_cast<char>(128 + 120 * std::cos(y * 0.07)), static_cast<char>((x * y) >> 6)};
  uLongf size = compressBound(samples.size());
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(samples.data()),
                samples.size(), 6) != Z_OK)
    return std::string();
  packed.resize(size);
  const std::string content = "0.2 0.4 0.6 rg 20 370 258 30 re f q 200 0 0 140 49 180 cm /Im0 Do Q";
  return qvtest::ClassicPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 298 420] /Contents 4 0 R "
       "/Resources << /XObject << /Im0 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /XObject /Subtype /Image /Width 200 /Height 140 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
       "/Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream"});
}

// A small page of text in an embedded TrueType subset, as pango-view writes it through cairo.
bool MakeSmallTrueTypePdf(const std::string& pdf) {
  const char* pangoView = "/usr/bin/pango-view";
  if (access(pangoView, X_OK) != 0) return false;
  return qvbench::TimeProcess({pangoView, "--no-display", "--font=DejaVu Sans 11", "--width=260", "--margin=20",
                               "--text=An embedded TrueType font on a small page. The quick brown fox jumps over "
                               "the lazy dog; 0123456789, text set by pango through cairo.",
                               "--output=" + pdf}) > 0;
}

// The shared objects a program maps at its start, the dynamic loader's own list (the loader
// counted, the kernel's vDSO not); -1 when it cannot be listed.
int LoadedLibraries(const std::string& program) {
  if (program.find('\'') != std::string::npos) return -1;
  FILE* list = popen(("LD_TRACE_LOADED_OBJECTS=1 '" + program + "'").c_str(), "r");
  if (!list) return -1;
  int count = 0;
  char line[4096];
  while (fgets(line, sizeof line, list))
    if (strstr(line, ".so") && !strstr(line, "linux-vdso")) ++count;
  return pclose(list) == 0 ? count : -1;
}

int PageCount(const std::string& pdf) {
  LPDFDocument document;
  LDefaultProgressHandler quiet;
  return document.Open(&quiet, pdf.c_str(), 0, nullptr) == 0 ? static_cast<int>(document.GetPageCount()) : 0;
}

struct Side {
  const char* name;
  std::string folder;  // the side's pages, and nothing else
  std::vector<std::string> args;
  std::vector<double> seconds = {}, cpuSeconds = {};
  long peakKiB = 0;
};

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Every side writes new files: writing over the last round's pages costs a truncation that a
// side which deletes first (mutool) never pays, and ext4 then flushes the data on close.
void EmptyFolder(const std::string& folder) {
  mkdir(folder.c_str(), 0700);
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') unlink((folder + "/" + entry->d_name).c_str());
    closedir(dir);
  }
}

// Every page of our render against another side's (the path of its page by number): the lowest
// PSNR.
template <typename TheirPage>
double WorstPsnr(const std::string& folder, int pages, TheirPage theirs) {
  double worst = 99;
  for (int page = 1; page <= pages; ++page)
    worst = std::min(worst, Psnr(ReadPpm(folder + "/ours/page-" + std::to_string(page) + ".ppm"),
                                 ReadPpm(theirs(page))));
  return worst;
}

// One document's figures for the closing table.
struct Summary {
  std::string label;
  int pages = 0;
  double cpuToMutool = -1, memoryToPdftoppm = -1, beforeCpuToMutool = -1, afterToBefore = -1, psnr = -1;
};
std::vector<Summary> g_summaries;

// How a document is measured: its resolution, its interleaved rounds, and whether each side runs
// under GNU time for its peak memory.
struct BenchPlan {
  int dpi = 150;
  int rounds = kRounds;
  bool peakMemory = true;
};

void Bench(const std::string& self, const std::string& folder, const char* label, const std::string& pdf,
           const BenchPlan& plan = BenchPlan()) {
  const int pages = PageCount(pdf);
  if (pages < 1) {
    std::printf("%s: cannot be opened\n", label);
    return;
  }
  const std::string dpi = std::to_string(plan.dpi);
  std::vector<Side> sides = {
      {"ours", folder + "/ours", {self, "--render", pdf, folder + "/ours", dpi}},
      {"pdftoppm", folder + "/pdftoppm", {"/usr/bin/pdftoppm", "-r", dpi, pdf, folder + "/pdftoppm/ppm"}},
      {"mutool", folder + "/mutool",
       {"/usr/bin/mutool", "draw", "-q", "-c", "rgb", "-r", dpi, "-F", "pnm", "-o", folder + "/mutool/mu-%d.pnm", pdf}},
  };
  if (const char* baseline = getenv("QV_BENCH_BASELINE"))
    sides.push_back({"before", folder + "/before", {baseline, "--render", pdf, folder + "/before", dpi}});
  // A process started from this one inherits its peak memory until it outgrows it (the
  // figure survives exec): GNU time's small process starts each side instead and reports it.
  const std::string timer = "/usr/bin/time", memory = folder + "/peak.txt";
  const bool timed = plan.peakMemory && access(timer.c_str(), X_OK) == 0;
  for (int round = 0; round < plan.rounds; ++round)
    for (Side& side : sides) {
      if (access(side.args[0].c_str(), X_OK) != 0) continue;
      std::vector<std::string> args = side.args;
      if (timed) args.insert(args.begin(), {timer, "-f", "%M", "-o", memory});
      EmptyFolder(side.folder);
      const qvbench::ProcessRun run = qvbench::RunProcess(args);
      if (run.seconds < 0) continue;
      side.seconds.push_back(run.seconds);
      side.cpuSeconds.push_back(run.cpuSeconds);
      const long peak = timed ? atol(ReadAll(memory).c_str()) : run.peakKiB;
      side.peakKiB = std::max(side.peakKiB, peak);
    }
  const double ours = Median(sides[0].seconds), oursCpu = Median(sides[0].cpuSeconds);
  std::printf("\n%s: %d pages at %d dpi to PPM, one core each, median of %d interleaved runs\n",
              label, pages, plan.dpi, plan.rounds);
  std::printf("%-10s %9s %9s %9s %9s %10s %9s\n", "renderer", "seconds", "time", "cpu s", "cpu",
              "peak MiB", "memory");
  for (const Side& side : sides) {
    const double t = Median(side.seconds), cpu = Median(side.cpuSeconds);
    if (t < 0) continue;
    std::printf("%-10s %9.4f %8.2fx %9.4f %8.2fx %10.1f %8.2fx\n", side.name, t, ours / t, cpu,
                oursCpu / std::max(cpu, 1e-6), side.peakKiB / 1024.0,
                static_cast<double>(sides[0].peakKiB) / std::max(side.peakKiB, 1L));
  }
  Summary summary{label, pages};
  // pdftoppm numbers its pages with as many digits as the last page's number has.
  const int digits = static_cast<int>(std::to_string(pages).size());
  summary.psnr = WorstPsnr(folder, pages, [&](int page) {
    char name[64];
    snprintf(name, sizeof name, "/pdftoppm/ppm-%0*d.ppm", digits, page);
    return folder + name;
  });
  const double againstMutool =
      WorstPsnr(folder, pages, [&](int page) { return folder + "/mutool/mu-" + std::to_string(page) + ".pnm"; });
  std::printf("output check: worst page against pdftoppm %.2f dB, against mutool %.2f dB\n", summary.psnr,
              againstMutool);
  const auto cpu = [&](size_t i) { return i < sides.size() ? Median(sides[i].cpuSeconds) : -1; };
  if (cpu(0) > 0 && cpu(2) > 0) summary.cpuToMutool = cpu(0) / cpu(2);
  if (sides[0].peakKiB > 0 && sides[1].peakKiB > 0)
    summary.memoryToPdftoppm = static_cast<double>(sides[0].peakKiB) / static_cast<double>(sides[1].peakKiB);
  if (cpu(3) > 0 && cpu(2) > 0) summary.beforeCpuToMutool = cpu(3) / cpu(2);
  if (cpu(3) > 0 && cpu(0) > 0) summary.afterToBefore = cpu(0) / cpu(3);
  g_summaries.push_back(summary);
}

void PrintSummaries() {
  if (g_summaries.empty()) return;
  std::printf("\n%-34s %5s %11s %11s %13s %12s %8s\n", "document", "pages", "cpu/mutool",
              "mem/pdftoppm", "before/mutool", "after/before", "PSNR dB");
  for (const Summary& s : g_summaries)
    std::printf("%-34s %5d %10.2fx %11.2fx %12.2fx %11.2fx %8.2f\n", s.label.c_str(), s.pages,
                s.cpuToMutool, s.memoryToPdftoppm, s.beforeCpuToMutool, s.afterToBefore, s.psnr);
}

// Every *.pdf of a folder, by name.
std::vector<std::string> PdfsIn(const std::string& folder) {
  std::vector<std::string> files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdf") == 0) files.push_back(folder + "/" + name);
    }
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// One-page documents at 72 dpi: a process that starts for one of them spends most of its time
// starting and ending.
void BenchSmallPages(const std::string& self, const std::string& dir) {
  BenchPlan plan;
  plan.dpi = 72;
  plan.rounds = getenv("QV_BENCH_ROUNDS") ? std::max(1, atoi(getenv("QV_BENCH_ROUNDS"))) : 60;
  plan.peakMemory = false;
  std::printf("shared objects mapped at start: ours %d, mutool %d\n", LoadedLibraries(self),
              LoadedLibraries("/usr/bin/mutool"));
  const std::string text = dir + "/small-text.pdf", truetype = dir + "/small-truetype.pdf",
                    picture = dir + "/small-picture.pdf";
  if (WriteText(text, SmallTextPdf())) Bench(self, dir, "small page, standard fonts", text, plan);
  if (MakeSmallTrueTypePdf(truetype)) Bench(self, dir, "small page, embedded TrueType", truetype, plan);
  const std::string pictureBytes = SmallPicturePdf();
  if (!pictureBytes.empty() && WriteText(picture, pictureBytes)) Bench(self, dir, "small page, picture", picture, plan);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "--render") == 0) return RenderDocument(argv[2], argv[3], atof(argv[4]));
  // One core for the benchmark and every process it starts: each side draws on one thread.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
        break;
      }
  }
  char folder[] = "/tmp/qv_bench_pdf_render_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string dir = folder;
  const std::string self = qvbench::SelfExecutable();
  if (self.empty()) return 1;
  const std::string cairoPdf = dir + "/cairo.pdf", gsPdf = dir + "/gs.pdf", officePdf = dir + "/office.pdf";
  if (const char* real = getenv("QV_BENCH_PDF_FOLDER"))
    for (const std::string& pdf : PdfsIn(real)) Bench(self, dir, strrchr(pdf.c_str(), '/') + 1, pdf);
  const auto finish = [&] {
    PrintSummaries();
    qvbench::TimeProcess({"/bin/rm", "-rf", dir});
    return 0;
  };
  if (getenv("QV_BENCH_SMALL_PAGES")) {
    BenchSmallPages(self, dir);
    return finish();
  }
  if (getenv("QV_BENCH_REAL_ONLY")) return finish();
  // QV_BENCH_FORMS_ONLY stops after the page of a tree of forms.
  const std::string formsPdf = dir + "/forms.pdf";
  if (MakeFormTreePdf(formsPdf)) Bench(self, dir, "a tree of forms drawn 4096 times", formsPdf);
  if (getenv("QV_BENCH_FORMS_ONLY")) return finish();
  const std::string calRgbPdf = dir + "/calrgb.pdf";
  if (MakeCalRgbPdf(calRgbPdf)) Bench(self, dir, "CalRGB swatches with Times-Roman labels", calRgbPdf);
  if (getenv("QV_BENCH_CALRGB_ONLY")) return finish();
  const std::string tilingPdf = dir + "/tiling.pdf";
  if (MakeTilingPdf(tilingPdf)) Bench(self, dir, "tiling patterns of small image cells", tilingPdf);
  // QV_BENCH_TILING_ONLY stops after the tiling pages (the figure for pattern work alone).
  if (!getenv("QV_BENCH_TILING_ONLY")) {
    qvbench::MakeMixedPdfDocument(cairoPdf);
    Bench(self, dir, "cairo mixed document", cairoPdf);
    if (MakeGhostscriptPdf(dir, gsPdf)) Bench(self, dir, "Ghostscript text document", gsPdf);
    if (MakeOfficePdf(dir, officePdf)) Bench(self, dir, "office suite export", officePdf);
    const std::string photoPdf = dir + "/photos.pdf";
    if (MakePhotoPdf(dir, photoPdf)) Bench(self, dir, "camera-sized JPEG photographs", photoPdf);
    // Real text-heavy manuals that installed packages ship (TeX and a word processor's export).
    for (const char* manual : {"/usr/share/doc/libtasn1-doc/libtasn1.pdf",
                               "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
                               "/usr/share/doc/libimage-exiftool-perl/html/MIE1.1-20070121.pdf"})
      if (access(manual, R_OK) == 0) Bench(self, dir, strrchr(manual, '/') + 1, manual);
  }
  PrintSummaries();
  // QV_BENCH_KEEP leaves the documents and pages in place for profiling and comparisons.
  if (getenv("QV_BENCH_KEEP")) {
    std::printf("documents kept in %s\n", dir.c_str());
    return 0;
  }
  const std::string cleanup = "/bin/rm";
  qvbench::TimeProcess({cleanup, "-rf", dir});
  return 0;
}
