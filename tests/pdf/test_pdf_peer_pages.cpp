// Pages that other readers draw and ours once refused or drew wrongly, each made in code (images
// by OpenJPEG's encoder and our JBIG2 encoder, whose output jbig2dec reads back in its own
// tests) and compared with pdftoppm: an Indexed space over Lab, an image or a content stream that
// cannot be decoded beside drawn content, references to deleted objects, a scan made of a JPEG
// 2000 picture under a JBIG2 mask, a simple font with its own encoding, and a tiling pattern whose
// cell holds an image and text.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "codecs/LMemoryOutput.h"
#include "pdf/filters/LPDFJBIG2Encoder.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/PdfProducerFixtures.h"
#include "tests/pdf/PdfRenderCompare.h"
#include "tests/support/TestSupport.h"

using pdfproducers::HandMadePage;
using pdfproducers::StreamBody;

namespace {

// A w x h binary PPM of soft colour ramps.
std::string RampPpm(int w, int h, int light) {
  std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ppm += {static_cast<char>(light + x * (255 - light) / w), static_cast<char>(light + y * (255 - light) / h),
              static_cast<char>(255 - x * (255 - light) / w)};
  return ppm;
}

// The JPEG 2000 codestream of the picture (opj_compress), or empty without the tool.
std::string Jpx(const qvtest::TempDir& dir, const std::string& ppm, const std::string& name) {
  const std::string opj = qvtest::FindTool("opj_compress");
  if (opj.empty()) return "";
  EXPECT_TRUE(qvtest::WriteFile(dir.file(name + ".ppm"), ppm));
  const qvtest::ToolResult r = qvtest::RunTool({opj, "-i", dir.file(name + ".ppm"), "-o", dir.file(name + ".jp2"), "-n", "3"});
  EXPECT_EQ(r.exitCode, 0) << r.errorOutput << r.output;
  return qvtest::ReadFile(dir.file(name + ".jp2"));
}

// The baseline JPEG of the picture (cjpeg), or empty without the tool.
std::string Jpeg(const qvtest::TempDir& dir, const std::string& ppm, const std::string& name) {
  const std::string cjpeg = qvtest::FindTool("cjpeg");
  if (cjpeg.empty()) return "";
  EXPECT_TRUE(qvtest::WriteFile(dir.file(name + ".ppm"), ppm));
  const qvtest::ToolResult r =
      qvtest::RunTool({cjpeg, "-quality", "95", "-outfile", dir.file(name + ".jpg"), dir.file(name + ".ppm")});
  EXPECT_EQ(r.exitCode, 0) << r.errorOutput << r.output;
  return qvtest::ReadFile(dir.file(name + ".jpg"));
}

// Text-like strokes as PDF 1-bit samples (0 black) coded by our JBIG2 encoder.
std::string Jbig2Strokes(int w, int h, int firstRow = 0) {
  const uint64_t rowBytes = (static_cast<uint64_t>(w) + 7) / 8;
  std::vector<uint8_t> rows(rowBytes * h, 0xFF);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int row = firstRow + y;
      const bool ink =
          (row % 20 >= 4 && row % 20 < 16) && (x % 12 < 3 || (row % 20 == 9 && x % 12 < 9));
      if (ink) rows[rowBytes * y + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    }
  LPDFJBIG2Encoder encoder(w, h);
  LMemoryBlock out;
  if (encoder.Encode(nullptr, &out, rows.data(), rows.size()) != 0) return "";
  return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
}

struct PeerCase {
  std::string name;
  std::string pdf;
  double minPsnr = 30.0;
  // pdftoppm leaves out the whole content of a page with a stream it cannot inflate, where
  // mutool and Ghostscript draw the rest: mutool is the reference there.
  bool againstMutool = false;
  // Stencil masks drawn 1:1 land a pixel apart in the two renderers.
  bool allowShift = false;
  int pages = 1;
};

// A page tree of the given nodes (objects 2 on, 2 the root) over pages that draw a red and a
// blue square; page objects name their parents as written.
std::string PageTree(const std::vector<std::pair<int, std::string>>& nodes) {
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  for (const auto& n : nodes) b.Object(n.first, n.second);
  b.Stream(20, "", "1 0 0 rg 10 10 100 100 re f");
  b.Stream(21, "", "0 0 1 rg 50 50 100 100 re f");
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

std::string TreePage(int parent, int contents) {
  return "<< /Type /Page /Parent " + std::to_string(parent) +
         " 0 R /MediaBox [0 0 200 160] /Contents " + std::to_string(contents) +
         " 0 R /Resources << >> >>";
}

// A page with the given font dictionary entries (the font file is object 6) showing "ABC" in
// it, each code moved to another glyph by the encoding.
std::string EmbeddedFontPage(const std::string& fontEntries, const std::string& fileEntries,
                             const std::string& program) {
  return HandMadePage("BT /F1 48 Tf 10 60 Td (ABC) Tj ET", "<< /Font << /F1 5 0 R >> >>",
                      {{5, "<< /Type /Font " + fontEntries + " /FirstChar 65 /LastChar 67 /Widths [722 278 278] "
                           "/Encoding << /Type /Encoding /Differences [65 /H /i 67 /exclam] >> /FontDescriptor 7 0 R >>"},
                       {6, StreamBody(fileEntries, program)},
                       {7, "<< /Type /FontDescriptor /FontName /Embedded /Flags 32 /FontBBox [-200 -300 1200 1000] "
                           "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 " +
                           std::string(fontEntries.find("TrueType") != std::string::npos ? "/FontFile2" : "/FontFile3") +
                           " 6 0 R >>"}});
}

std::vector<PeerCase> PeerCases(const qvtest::TempDir& dir) {
  std::vector<PeerCase> cases;
  // Lab grey (50, 0, 0) is 128 128 128 in the table's bytes; then a red and a blue.
  const std::string lab = "[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>]";
  cases.push_back(
      {"an Indexed space over Lab, for an image and for a fill",
       HandMadePage("q 120 0 0 60 10 90 cm /Im Do Q /CsL cs 2 sc 10 10 180 60 re f",
                    "<< /XObject << /Im 5 0 R >> /ColorSpace << /CsL [/Indexed " + lab +
                        " 2 <808080 80C0A0 4080 20>] >> >>",
                    {{5, StreamBody("/Type /XObject /Subtype /Image /Width 3 /Height 1 /BitsPerComponent 8 "
                                    "/ColorSpace [/Indexed " + lab + " 2 <808080 80C0A0 408020>]",
                                    std::string("\x00\x01\x02", 3))}})});
  // Saturated colours outside sRGB are clipped there, as the peers show them: a red, a green
  // and a blue beyond sRGB's gamut, and a cyan.
  const std::string saturated = "<4D6C58 99D0BC CC30C6 4CA826>";
  cases.push_back(
      {"an Indexed space over Lab with colours outside sRGB",
       HandMadePage(
           "/CsL cs 0 sc 10 10 40 70 re f 1 sc 55 10 40 70 re f 2 sc 100 10 40 70 re f 3 sc 145 10 "
           "40 70 re f "
           "q 180 0 0 60 10 90 cm /Im Do Q",
           "<< /XObject << /Im 5 0 R >> /ColorSpace << /CsL [/Indexed " + lab + " 3 " + saturated +
               "] >> >>",
           {{5, StreamBody("/Type /XObject /Subtype /Image /Width 4 /Height 1 /BitsPerComponent 8 "
                           "/ColorSpace [/Indexed " +
                               lab + " 3 " + saturated + "]",
                           std::string("\x03\x02\x01\x00", 4))}}),
       40.0});
  // A content stream under a filter no reader has: left out, and the rest of the page drawn.
  {
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(
        3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 160] /Contents 4 0 R /Resources << >> >>");
    b.Stream(4, "/Filter /NoSuchDecode", "1 0 0 rg 10 10 100 100 re f");
    b.ClassicXref("/Root 1 0 R");
    cases.push_back({"a content stream under a filter no reader knows", b.Bytes()});
  }
  // Images drawn in each blend mode over two colours, in the separable and non-separable modes
  // (not Hue: pdftoppm and mutool draw it apart, and ours is mutool's).
  std::string picture;
  for (int i = 0; i < 16 * 16; ++i)
    picture +=
        {static_cast<char>(i % 16 * 16), static_cast<char>(i / 16 * 16), static_cast<char>(200)};
  for (const char* mode : {"Multiply", "Screen", "Overlay", "Darken", "ColorBurn", "Difference",
                           "Exclusion", "Luminosity"})
    cases.push_back(
        {std::string("an image in blend mode ") + mode,
         HandMadePage(
             "0.9 0.5 0.1 rg 0 0 200 160 re f 0 0 1 rg 50 40 100 80 re f /G gs q 160 0 0 120 20 20 "
             "cm /Im Do Q",
             "<< /ExtGState << /G << /BM [/NoSuchMode /" + std::string(mode) +
                 "] >> >> "
                 "/XObject << /Im 5 0 R >> >>",
             {{5,
               StreamBody("/Type /XObject /Subtype /Image /Width 16 /Height 16 /BitsPerComponent 8 "
                          "/ColorSpace /DeviceRGB",
                          picture)}}),
         40.0});
  // Page trees with a node met twice: by two parents (as a node or as a shared Kids array)
  // both show its page; in a cycle deeper than one level the cycle is left out.
  cases.push_back({"a page tree whose second kid repeats the first node",
                   PageTree({{2, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>"},
                             {3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>"},
                             {4, TreePage(3, 20)}}),
                   30.0, false, false, 2});
  cases.push_back({"a page tree whose two nodes share one Kids array",
                   PageTree({{2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
                             {3, "<< /Type /Pages /Parent 2 0 R /Kids 9 0 R /Count 1 >>"},
                             {5, "<< /Type /Pages /Parent 2 0 R /Kids 9 0 R /Count 1 >>"},
                             {9, "[4 0 R]"},
                             {4, TreePage(3, 21)}}),
                   30.0, false, false, 2});
  cases.push_back({"a page tree with a cycle two levels down",
                   PageTree({{2, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>"},
                             {3, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 4 0 R] /Count 2 >>"},
                             {4, "<< /Type /Pages /Parent 3 0 R /Kids [3 0 R 7 0 R] /Count 1 >>"},
                             {5, TreePage(3, 20)},
                             {7, TreePage(4, 21)}}),
                   30.0, false, false, 2});
  cases.push_back(
      {"a page tree with a cycle back to the root, its page inheriting the root's box",
       PageTree(
           {{2,
             "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 160] /Resources << >> >>"},
            {3, "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R] /Count 1 >>"},
            {6, "<< /Type /Pages /Parent 3 0 R /Kids [2 0 R 4 0 R] /Count 1 >>"},
            {4, "<< /Type /Page /Parent 6 0 R /Contents 20 0 R >>"}})});
  // A kid without a Type whose Kids name only the root is a page with a stray entry (pdftoppm
  // shows no page at all, mutool this one).
  cases.push_back({"a page tree looping back to its root through an untyped page",
                   PageTree({{2, "<< /Type /Pages /Kids [5 0 R] /Count 1 >>"},
                             {5, "<< /Parent 2 0 R /MediaBox [0 0 200 160] /Contents 20 0 R /Kids [2 0 R] >>"}}),
                   30.0, true});
  // Type 3 text whose space glyph draws nothing (a procedure of d0 alone, an empty one, one the
  // CharProcs leave out, one whose d0 says 0): the Widths move the pen, as the peers move it.
  for (const auto& [what, space] :
       {std::pair<std::string, std::string>{"a d0 alone", "/space 9 0 R"}, {"an empty procedure", "/space 10 0 R"},
        {"no procedure", ""}, {"a d0 of width 0", "/space 11 0 R"}}) {
    std::string widths = "[";
    for (int code = 32; code <= 117; ++code) widths += code == 32 ? "250 " : "500 ";
    cases.push_back(
        {"a Type 3 font whose space glyph draws nothing, " + what,
         HandMadePage("BT /F1 36 Tf 10 60 Td (Issue 503) Tj 0 -40 Td 30 Tw (I s u) Tj ET",
                      "<< /Font << /F1 5 0 R >> >>",
                      {{5, "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                           "/CharProcs << /I 6 0 R /s 7 0 R /u 6 0 R /e 7 0 R /five 8 0 R /zero 6 0 R /three 8 0 R " +
                               space + " >> /Encoding << /Differences [32 /space 48 /zero 51 /three 53 /five 73 /I 101 /e "
                                       "115 /s 117 /u] >> /FirstChar 32 /LastChar 117 /Widths " + widths + "] >>"},
                       {6, StreamBody("", "500 0 0 0 400 700 d1 50 0 150 700 re f")},
                       {7, StreamBody("", "500 0 0 0 400 700 d1 50 0 350 400 re f")},
                       {8, StreamBody("", "500 0 0 0 400 700 d1 50 0 250 600 re f")},
                       {9, StreamBody("", "250 0 d0")},
                       {10, StreamBody("", "")},
                       {11, StreamBody("", "0 0 d0")}}),
         30.0});
  }
  cases.push_back(
      {"an image that cannot be decoded between drawn shapes",
       HandMadePage("0 0 1 rg 10 10 80 60 re f q 50 0 0 50 100 50 cm /Bad Do Q 1 0 0 rg 120 10 60 30 re f",
                    "<< /XObject << /Bad 5 0 R >> >>",
                    {{5, StreamBody("/Type /XObject /Subtype /Image /Width 8 /Height 8 /BitsPerComponent 8 "
                                    "/ColorSpace /DeviceRGB /Filter /DCTDecode",
                                    "this is no JPEG at all")}})});
  {
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // Object 8 is deleted (free in the table): an annotation and a content stream name it.
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 160] /Contents [4 0 R 5 0 R 8 0 R] "
                "/Annots [8 0 R 9 0 R] /Resources << >> >>");
    b.Stream(4, "", "0 0.5 0 rg 10 10 100 100 re f");
    b.Stream(5, "/Filter /FlateDecode", "these bytes do not inflate");
    b.Object(9, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>");
    b.Stream(10, "", "1 0 0 rg 150 100 40 40 re f");
    b.ClassicXref("/Root 1 0 R");
    cases.push_back({"a content stream that does not inflate and references to a deleted object", b.Bytes(),
                     30.0, true});
  }
  {
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 160] /Contents 8 0 R /Resources << >> >>");
    b.Object(9, "<< >>");
    b.ClassicXref("/Root 1 0 R");
    cases.push_back({"contents that name a deleted object", b.Bytes()});
  }
  // Inline JPEG data after "ID" and a line break of two bytes (or more): the data begins at its
  // marker, as the peers read it.
  const std::string inlineJpeg = Jpeg(dir, RampPpm(160, 120, 0), "inline");
  EXPECT_FALSE(inlineJpeg.empty());
  for (const auto& [what, gap] : {std::pair<std::string, std::string>{"a CR LF", "\r\n"},
                                  {"two line feeds", "\n\n"}}) {
    if (inlineJpeg.empty()) break;
    cases.push_back({"an inline JPEG after ID and " + what,
                     HandMadePage("q 160 0 0 120 20 20 cm BI /W 160 /H 120 /CS /RGB /BPC 8 /F /DCT ID" + gap +
                                      inlineJpeg + "\nEI Q",
                                  "<< >>", {}),
                     30.0});
  }
  const std::string background = Jpx(dir, RampPpm(50, 40, 160), "bg");
  const std::string foreground = Jpx(dir, RampPpm(25, 20, 0), "fg");
  const std::string strokes = Jbig2Strokes(200, 160);
  EXPECT_FALSE(strokes.empty());
  if (!background.empty() && !foreground.empty() && !strokes.empty()) {
    cases.push_back(
        {"a scan: a JPEG 2000 picture, and a second one under a JBIG2 soft mask",
         HandMadePage("q 200 0 0 160 0 0 cm /Bg Do Q q 200 0 0 160 0 0 cm /Fg Do Q",
                      "<< /XObject << /Bg 5 0 R /Fg 6 0 R >> >>",
                      {{5, StreamBody("/Type /XObject /Subtype /Image /Width 50 /Height 40 /BitsPerComponent 8 "
                                      "/ColorSpace /DeviceRGB /Filter /JPXDecode", background)},
                       {6, StreamBody("/Type /XObject /Subtype /Image /Width 25 /Height 20 /BitsPerComponent 8 "
                                      "/ColorSpace /DeviceRGB /Filter /JPXDecode /SMask 7 0 R", foreground)},
                       {7, StreamBody("/Type /XObject /Subtype /Image /Width 200 /Height 160 /BitsPerComponent 1 "
                                      "/ColorSpace /DeviceGray /Filter /JBIG2Decode", strokes)}}),
         25.0});
    cases.push_back(
        {"a scan: a JPEG 2000 picture and JBIG2 text as a stencil mask",
         HandMadePage("q 200 0 0 160 0 0 cm /Bg Do Q 0.1 0.1 0.4 rg q 200 0 0 160 0 0 cm /Tx Do Q",
                      "<< /XObject << /Bg 5 0 R /Tx 6 0 R >> >>",
                      {{5, StreamBody("/Type /XObject /Subtype /Image /Width 50 /Height 40 /BitsPerComponent 8 "
                                      "/ColorSpace /DeviceRGB /Filter /JPXDecode", background)},
                       {6, StreamBody("/Type /XObject /Subtype /Image /Width 200 /Height 160 /ImageMask true "
                                      "/Decode [1 0] /Filter /JBIG2Decode", strokes)}}),
         // The mask keeps sharp edges, as pdftoppm draws it.
         40.0, false, true});
  }
  if (!strokes.empty()) {
    // The same strokes on a page of unknown height in stripes of at most 0x7FFF rows, its end
    // given by an end-of-stripe segment at row 159, then an end-of-page segment.
    std::string striped = strokes;
    striped.replace(15, 4, "\xFF\xFF\xFF\xFF");
    striped.replace(28, 2, "\xFF\xFF");
    striped += std::string("\x00\x00\x00\x02\x32\x00\x01\x00\x00\x00\x04\x00\x00\x00\x9F", 15);
    striped += std::string("\x00\x00\x00\x03\x31\x00\x01\x00\x00\x00\x00", 11);
    // A striped scan as encoders write it: each stripe its own region, placed by its row and
    // ended by an end-of-stripe segment, on a page of unknown height; with and without the
    // end-of-page segment, and a single stripe without one.
    const std::string top = Jbig2Strokes(200, 80), bottom = Jbig2Strokes(200, 80, 80);
    auto endOfStripe = [](char number, char row) {
      return std::string("\x00\x00\x00", 3) + number +
             std::string("\x32\x00\x01\x00\x00\x00\x04\x00\x00\x00", 10) + row;
    };
    std::string twoStripes = top.substr(0, 30);
    twoStripes.replace(15, 4, "\xFF\xFF\xFF\xFF");
    twoStripes.replace(28, 2, "\xFF\xFF");
    twoStripes += top.substr(30) + endOfStripe('\x02', '\x4F');
    std::string second = bottom.substr(30);
    second[3] = '\x03';
    second.replace(23, 4, std::string("\x00\x00\x00\x50", 4));  // the region's row: 80
    twoStripes += second + endOfStripe('\x04', '\x9F');
    const std::string endOfPage("\x00\x00\x00\x05\x31\x00\x01\x00\x00\x00\x00", 11);
    for (const auto& [what, stream] :
         {std::pair<std::string, std::string>{"two stripes and the page's end",
                                              twoStripes + endOfPage},
          {"two stripes without the page's end", twoStripes},
          {"one stripe without the page's end", striped.substr(0, striped.size() - 11)}})
      cases.push_back(
          {"JBIG2 text on a page of unknown height in " + what,
           HandMadePage(
               "0.1 0.1 0.4 rg q 200 0 0 160 0 0 cm /Tx Do Q", "<< /XObject << /Tx 5 0 R >> >>",
               {{5,
                 StreamBody("/Type /XObject /Subtype /Image /Width 200 /Height 160 /ImageMask true "
                            "/Decode [1 0] /Filter /JBIG2Decode",
                            stream)}}),
           40.0, false, true});
    cases.push_back({"JBIG2 text on a page of unknown height ended by its last stripe",
                     HandMadePage("0.1 0.1 0.4 rg q 200 0 0 160 0 0 cm /Tx Do Q", "<< /XObject << /Tx 5 0 R >> >>",
                                  {{5, StreamBody("/Type /XObject /Subtype /Image /Width 200 /Height 160 /ImageMask true "
                                                  "/Decode [1 0] /Filter /JBIG2Decode",
                                                  striped)}}),
                     40.0, false, true});
  }
  cases.push_back(
      {"a standard font whose own encoding moves its glyphs",
       HandMadePage("BT /F1 40 Tf 10 100 Td (ABC) Tj /F2 40 Tf 0 -60 Td (ab\\200) Tj ET",
                    "<< /Font << /F1 5 0 R /F2 6 0 R >> >>",
                    {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
                         "<< /Type /Encoding /Differences [65 /H /i 67 /exclam] >> >>"},
                     {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding "
                         "<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [97 /Z /Y 128 /eacute] >> >>"}}),
       22.0});
  // Code 32 named .notdef in a standard font without Widths: the words keep their spaces.
  cases.push_back(
      {"a standard font whose Differences name the space .notdef",
       HandMadePage("BT /F1 24 Tf 10 100 Td (I I I I I I I I) Tj 0 -50 Td (W o r d s) Tj ET",
                    "<< /Font << /F1 5 0 R >> >>",
                    {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
                         "<< /Type /Encoding /Differences [32 /.notdef] >> >>"}}),
       22.0});
  const std::string ttf = qvtest::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (!ttf.empty())
    cases.push_back({"an embedded TrueType font whose own encoding moves its glyphs",
                     EmbeddedFontPage("/Subtype /TrueType /BaseFont /DejaVuSans",
                                      "/Length1 " + std::to_string(ttf.size()), ttf),
                     25.0});
  // Word spacing falls on code 32 read as one byte, in a composite font too when its CMap has
  // one-byte codes; a two-byte code 0x0020 is no word space.
  if (!ttf.empty()) {
    const std::string oneByte =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /OneByte def "
        "/CMapType 1 def\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n"
        "3 begincidchar <20> 3 <41> 36 <42> 37 endcidchar endcmap CMapName currentdict /CMap "
        "defineresource pop end end";
    for (const auto& [encoding, text] : {std::pair<std::string, std::string>{"6 0 R", "(A B  A)"},
                                         {"/Identity-H", "<0024000300250020000300030024>"}})
      cases.push_back(
          {"a composite font spacing words, " + encoding,
           HandMadePage(
               "BT /F1 24 Tf 20 Tw 10 40 Td " + text + " Tj ET", "<< /Font << /F1 5 0 R >> >>",
               {{5, "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding " + encoding +
                        " /DescendantFonts [7 0 R] >>"},
                {6, StreamBody("/Type /CMap /CMapName /OneByte", oneByte)},
                {7,
                 "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << "
                 "/Registry "
                 "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /CIDToGIDMap "
                 "/Identity /W [3 [318] 32 [500] 36 [684 686]] >>"},
                {8,
                 "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 "
                 "1793 "
                 "1232] /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 700 /StemV 80 "
                 "/FontFile2 9 0 R >>"},
                {9, StreamBody("/Length1 " + std::to_string(ttf.size()), ttf)}}),
           40.0});
  }
  // Widths written as references, in a simple font's Widths and inside a CID font's W: the
  // spaces between the words come from them.
  if (!ttf.empty()) {
    const std::string descriptor =
        "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
        "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 700 /StemV 80 /FontFile2 9 0 R >>";
    std::string widths = "[10 0 R";
    for (int code = 33; code < 65; ++code) widths += " 0";
    widths += " 684 11 0 R]";
    cases.push_back(
        {"widths written as references",
         HandMadePage(
             "BT /F1 24 Tf 10 110 Td (A B  A B) Tj /F2 24 Tf 0 -60 Td "
             "<0024000300250003000300240025> Tj ET",
             "<< /Font << /F1 5 0 R /F2 6 0 R >> >>",
             {{5,
               "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 66 "
               "/Widths " +
                   widths + " /Encoding /WinAnsiEncoding /FontDescriptor 8 0 R >>"},
              {6,
               "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H "
               "/DescendantFonts [7 0 R] >>"},
              {7,
               "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << "
               "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R "
               "/CIDToGIDMap /Identity /W [3 [10 0 R] 36 [684 11 0 R]] >>"},
              {8, descriptor},
              {9, StreamBody("/Length1 " + std::to_string(ttf.size()), ttf)},
              {10, "900"},
              {11, "686"}}),
         40.0});
  }
  const std::string otf = qvtest::ReadFile("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
  if (!otf.empty())
    cases.push_back({"an embedded OpenType font whose own encoding moves its glyphs",
                     EmbeddedFontPage("/Subtype /Type1 /BaseFont /NimbusSans-Regular", "/Subtype /OpenType", otf),
                     25.0});
  std::string cellImage;
  for (int i = 0; i < 16; ++i)
    cellImage += {static_cast<char>(i * 16), static_cast<char>(255 - i * 16), static_cast<char>(i % 4 * 60)};
  cases.push_back(
      {"a tiling pattern whose cell holds an image and text",
       HandMadePage("/Pattern cs /P1 scn 0 0 200 160 re f", "<< /Pattern << /P1 5 0 R >> >>",
                    {{5, StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 80 80] /XStep 80 "
                                    "/YStep 80 /Resources << /XObject << /Im 6 0 R >> /Font << /F1 << /Type /Font "
                                    "/Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                                    "q 40 0 0 40 0 0 cm /Im Do Q BT /F1 30 Tf 42 48 Td (Ab) Tj ET")},
                     {6, StreamBody("/Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 "
                                    "/ColorSpace /DeviceRGB", cellImage)}}),
       20.0});
  // The same cell under a pattern matrix that turns y over, as some producers write it, and an
  // image with a soft mask.
  cases.push_back(
      {"a flipped tiling pattern whose cell holds a masked image and text",
       HandMadePage("/Pattern cs /P1 scn 0 0 200 160 re f", "<< /Pattern << /P1 5 0 R >> >>",
                    {{5, StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 80 80] /XStep 80 "
                                    "/YStep 80 /Matrix [1 0 0 -1 0 160] /Resources << /XObject << /Im 6 0 R >> /Font << /F1 << /Type /Font "
                                    "/Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                                    "q 40 0 0 40 0 0 cm /Im Do Q BT /F1 30 Tf 42 48 Td (Ab) Tj ET")},
                     {6, StreamBody("/Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 "
                                    "/ColorSpace /DeviceRGB /SMask 7 0 R", cellImage)},
                     {7, StreamBody("/Type /XObject /Subtype /Image /Width 4 /Height 4 /BitsPerComponent 8 "
                                    "/ColorSpace /DeviceGray", std::string("\xff\xff\x80\x00\xff\xff\x80\x00\xff\xff\x80\x00\xff\xff\x80\x00", 16))}}),
       20.0});
  // Soft masks whose group covers part of the page (moved by its matrix, under a clip): past the
  // box a luminosity mask over black and an alpha mask hide everything, one over white shows it.
  // Paths, a turned image and an upright one are drawn under them.
  const std::string maskGroup =
      "/Type /XObject /Subtype /Form /BBox [0 0 80 50] /Matrix [1 0 0 1 30 40] "
      "/Group << /S /Transparency /CS /DeviceGray >>";
  const std::string maskArt = "0.9 g 0 0 80 50 re f 0.3 g 10 10 30 30 re f 0.6 g 40 5 m 75 45 l 75 5 l f";
  for (const char* mask : {"/S /Luminosity", "/S /Luminosity /BC [1]", "/S /Alpha"})
    cases.push_back(
        {std::string("a soft mask ") + mask + " over part of the page",
         HandMadePage("0 0 1 rg 0 0 200 160 re f q 5 5 170 140 re W n /M gs 1 0 0 rg 0 0 200 160 re f "
                      "0 0.6 0 rg 20 30 m 180 60 l 90 150 l f q 40 20 -10 30 70 60 cm /Im Do Q "
                      "q 30 0 0 20 90 45 cm /Im Do Q Q",
                      "<< /ExtGState << /M << /SMask << " + std::string(mask) + " /G 5 0 R >> >> >> "
                      "/XObject << /Im 6 0 R >> >>",
                      {{5, StreamBody(maskGroup, maskArt)},
                       {6, StreamBody("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
                                      "/ColorSpace /DeviceRGB", std::string("\xff\xff\x00\x00\xff\xff\xff\x00\xff\x40\x40\x40", 12))}}),
         // The renderers smooth the enlarged two-pixel pictures apart (30-33 dB); a mask out of
         // place costs far more.
         26.0});
  // A turned image and one enlarged a little: both drawn through cairo from the decoded pixels.
  std::string pixels;
  for (int i = 0; i < 40 * 30; ++i)
    pixels += {static_cast<char>(i * 7), static_cast<char>(i / 40 * 8), static_cast<char>(255 - i % 40 * 6)};
  cases.push_back(
      {"an image turned and one enlarged",
       HandMadePage("q 80 40 -20 60 90 10 cm /Im Do Q q 60 0 0 45 5 100 cm /Im Do Q",
                    "<< /XObject << /Im 5 0 R >> >>",
                    {{5, StreamBody("/Type /XObject /Subtype /Image /Width 40 /Height 30 /BitsPerComponent 8 "
                                    "/ColorSpace /DeviceRGB", pixels)}}),
       // Forty pixels drawn eighty points wide: the two renderers smooth them differently.
       25.0});
  return cases;
}

TEST(PdfPeerPages, PagesOtherReadersDrawMatchPdftoppm) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  for (const PeerCase& c : PeerCases(dir)) {
    const std::string path = dir.file("peer.pdf");
    ASSERT_TRUE(qvtest::WriteFile(path, c.pdf));
    qvtest::SaveFuzzSeed("pdf_content", "peer_" + c.name.substr(0, 20), c.pdf);
    int pages = 0;
    double psnr;
    if (c.againstMutool) {
      const std::string mutool = qvtest::FindTool("mutool");
      if (mutool.empty()) continue;
      LPDFDocument document;
      ASSERT_EQ(document.Open(nullptr, path, 0, nullptr), 0) << c.name;
      pages = static_cast<int>(document.GetPageCount());
      LImageBuffer ours;
      LPDFRenderOptions options;
      options.dpi = 72;
      EXPECT_EQ(RenderPDFPage(nullptr, document, 1, options, ours), 0) << c.name;
      const auto r = qvtest::RunTool({mutool, "draw", "-q", "-r", "72", "-c", "rgb", "-F", "pnm", "-o", dir.file("mu.pnm"), path, "1"});
      EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
      psnr = pdfrender::Psnr(pdfrender::FromBuffer(ours), pdfrender::ReadPpm(qvtest::ReadFile(dir.file("mu.pnm"))));
    } else {
      psnr = pdfrender::WorstPagePsnr(pdftoppm, dir, path, &pages, c.allowShift);
    }
    EXPECT_EQ(pages, c.pages) << c.name;
    EXPECT_GE(psnr, c.minPsnr) << c.name;
    printf("[ psnr ] %s: %.2f dB\n", c.name.c_str(), psnr);
  }
}

// The cross-reference rows of a classic table ("0000012345 00000 n") with each offset moved.
std::string MoveOffsets(std::string pdf, long long by) {
  for (size_t at = 0; (at = pdf.find(" 00000 n", at)) != std::string::npos; at += 8) {
    if (at < 10) continue;
    const long long offset = std::stoll(pdf.substr(at - 10, 10));
    char digits[16];
    snprintf(digits, sizeof digits, "%010lld", by == 0 ? 0 : offset + by);
    pdf.replace(at - 10, 10, digits);
  }
  return pdf;
}

// Files whose cross-reference sections are damaged open by the object scan, to the page the
// intact file shows: wrong offsets, a missing trailer or startxref, a table cut short or
// miscounted, a cross-reference stream whose data is cut or garbled, an update whose section is
// not where startxref says. Where qpdf repairs the file, its rewrite draws the same page.
TEST(PdfPeerPages, DamagedCrossReferencesOpenToTheirPage) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  qvtest::TempDir dir;
  const std::string plain =
      HandMadePage("1 0 0 rg 10 10 100 100 re f BT /F1 24 Tf 20 130 Td (Hello) Tj ET",
                   "<< /Font << /F1 5 0 R >> >>",
                   {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
  ASSERT_TRUE(qvtest::WriteFile(dir.file("plain.pdf"), plain));
  ASSERT_EQ(qvtest::RunTool({qpdf, "--object-streams=generate", dir.file("plain.pdf"), dir.file("streams.pdf")})
                .exitCode,
            0);
  const std::string streams = qvtest::ReadFile(dir.file("streams.pdf"));
  const pdfrender::Rgb reference = pdfrender::RenderWithPdftoppm(pdftoppm, dir.file("plain.pdf"), 1, 72, dir.file("ref"));
  const size_t table = plain.rfind("\nxref\n") + 1, trailer = plain.find("trailer", table);
  const size_t start = plain.rfind("startxref");
  const size_t xrefStream = streams.find("stream\n", streams.rfind("/XRef")) + 7;
  ASSERT_NE(table, std::string::npos);
  ASSERT_NE(xrefStream, std::string::npos + 7);
  const std::string update = "6 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n";
  const std::string updated =
      plain + update + "xref\n0 1\n0000000000 65535 f \n6 1\n" +
      MoveOffsets("0000000000 00000 n \n", static_cast<long long>(plain.size())) +
      "trailer\n<< /Size 7 /Root 1 0 R /Prev " + plain.substr(start + 10, plain.find('\n', start + 10) - start - 10) +
      " >>\nstartxref\n" + std::to_string(plain.size() + update.size() + 3) + "\n%%EOF\n";
  const struct {
    const char* name;
    std::string pdf;
  } cases[] = {
      {"offsets moved by 7 bytes", MoveOffsets(plain, 7)},
      {"offsets all 0", MoveOffsets(plain, 0)},
      {"no trailer", plain.substr(0, trailer) + plain.substr(plain.find("startxref", trailer))},
      {"startxref at the header", plain.substr(0, start) + "startxref\n12\n%%EOF\n"},
      {"no startxref", plain.substr(0, start)},
      {"cut inside the table", plain.substr(0, table + 40)},
      {"a table that counts too few rows", plain.substr(0, table) + "xref\n0 3" + plain.substr(table + 8)},
      {"junk before the header", std::string(200, 'J') + "\n" + plain},
      {"an update whose section is not at startxref", updated},
      {"a cross-reference stream with bytes cut out",
       streams.substr(0, xrefStream + 10) + streams.substr(xrefStream + 30)},
      {"a cross-reference stream of zeros",
       streams.substr(0, xrefStream) + std::string(40, '\0') + streams.substr(xrefStream + 40)},
      {"cut inside the cross-reference stream", streams.substr(0, xrefStream + 15)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("damaged.pdf");
    ASSERT_TRUE(qvtest::WriteFile(path, c.pdf));
    qvtest::SaveFuzzSeed("pdf_document", std::string("xref_") + c.name, c.pdf);
    LPDFDocument document;
    ASSERT_EQ(document.Open(nullptr, path, 0, nullptr), 0) << document.GetErrorText();
    EXPECT_EQ(document.GetPageCount(), 1u);
    const pdfrender::Rgb ours = pdfrender::RenderFirstPage(path);
    const double psnr = pdfrender::Psnr(ours, reference);
    EXPECT_GE(psnr, 40);
    // qpdf exits 0 or 3 (warnings) when it could read the file.
    const int repaired = qvtest::RunTool({qpdf, path, dir.file("repaired.pdf")}).exitCode;
    double vsRepair = -1;
    if (repaired == 0 || repaired == 3) {
      vsRepair = pdfrender::Psnr(ours, pdfrender::RenderWithPdftoppm(pdftoppm, dir.file("repaired.pdf"), 1, 72, dir.file("rep")));
      EXPECT_GE(vsRepair, 40);
    }
    printf("[ xref ] %-48s ours/intact %5.1f  ours/qpdf's repair %5.1f dB\n", c.name, psnr, vsRepair);
  }
}

}  // namespace

namespace {

// One-page files of a CMYK photo under a soft mask of another size, as producers write them:
// the image ICCBased over a CMYK profile (the path given), JPEG (an Adobe CMYK JPEG by PIL) or
// Flate data, a Decode array inverting the samples, the mask Flate or JPEG, with a Decode array
// or without, drawn on the page or inside a form of a CMYK transparency group; the image in
// DeviceN or Indexed over the profile, 16 bits a sample, a profile without N, colours
// premultiplied over a Matte (read through the mask's Decode array), the mask given by the
// graphics state around the image; the samples behind PNG or TIFF predictors, a mask of 1 or 16
// bits, of a size given by indirect objects, or larger than the image. Each file is written to
// the folder as <name>.pdf; the names go to standard output, one a line.
constexpr const char* kCmykPhotoMaker = R"PY(
import io, sys, zlib
from PIL import Image
folder, profile = sys.argv[1], open(sys.argv[2], 'rb').read()
def pictures(W, H, MW, MH):
    img = Image.new('CMYK', (W, H))
    img.putdata([(x * 240 // W, y * 224 // H, 255 - x * 240 // W, 40 if (x * 6 // W + y * 4 // H) % 2 else 0)
                 for y in range(H) for x in range(W)])
    b = io.BytesIO(); img.save(b, 'JPEG', quality=95)
    mask = bytes(x * 255 // (MW - 1) if y * 16 > 2 * MH else 0 for y in range(MH) for x in range(MW))
    m = io.BytesIO(); Image.frombytes('L', (MW, MH), mask).save(m, 'JPEG', quality=95)
    return img.tobytes(), b.getvalue(), mask, m.getvalue()
def stream(d, data): return b'<< ' + d + b' /Length %d >>stream\n' % len(data) + data + b'\nendstream'
def write(name, objs):
    out = b'%PDF-1.6\n'; offs = []
    for i, o in enumerate(objs):
        offs.append(len(out)); out += b'%d 0 obj\n' % (i + 1) + o + b'\nendobj\n'
    x = len(out); out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objs) + 1)
    for o in offs: out += b'%010d 00000 n \n' % o
    out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objs) + 1, x)
    open(folder + '/' + name + '.pdf', 'wb').write(out); print(name)
def make(name, dct=False, decode=False, form=False, alt=False, matte=False, maskDct=False,
         inverted=False, interpolate=False, deflatedProfile=False, noMask=False, maskDecode=False,
         size=(48, 32, 24, 16), space=b'[/ICCBased 7 0 R]', bits16=False, noN=False, indexed=False,
         gsMask=False, jpx=None, predictor=False, maskBits=8, indirectSize=False, tiff=False):
    W, H, MW, MH = size
    raw, jpeg, mask, maskJpeg = pictures(W, H, MW, MH)
    if matte and (W, H) == (MW, MH):
        # Colours premultiplied by the mask (as its Decode array reads it) over the Matte, white
        # paper (no ink).
        raw = bytes(v * (255 - mask[i // 4] if maskDecode else mask[i // 4]) // 255
                    for i, v in enumerate(raw))
    if inverted: raw = bytes(255 - v for v in raw)
    bpc = 8
    if bits16: raw, bpc = b''.join(bytes((v, v ^ 0x5A)) for v in raw), 16
    if indexed:
        # The picture's colours, fewer of them, as indices into a table of CMYK entries.
        raw = bytes(v // 64 * 85 for v in raw)
        table = sorted(set(raw[i:i + 4] for i in range(0, len(raw), 4)))
        index = {c: i for i, c in enumerate(table)}
        raw = bytes(index[raw[i:i + 4]] for i in range(0, len(raw), 4))
        space = b'[/Indexed ' + space + b' %d <' % (len(table) - 1) + b''.join(table).hex().encode() + b'>]'
    def up(samples, columns):
        # Each row after a PNG "Up" filter byte, as the difference from the row above.
        rows, prev, out = len(samples) // columns, bytes(columns), b''
        for r in range(rows):
            row = samples[r * columns:(r + 1) * columns]
            out += b'\x02' + bytes((a - b) & 255 for a, b in zip(row, prev)); prev = row
        return out
    def left(samples, columns, colours):
        # The TIFF predictor: each sample as the difference from the pixel's left neighbour.
        return bytes((v - (samples[i - colours] if i % columns >= colours else 0)) & 255
                     for i, v in enumerate(samples))
    data = jpeg if dct else zlib.compress(up(raw, W * 4) if predictor else left(raw, W * 4, 4) if tiff else raw)
    if tiff and not dct: d_tiff = b' /DecodeParms << /Predictor 2 /Colors 4 /Columns %d >>' % W
    d = (b'/Type /XObject /Subtype /Image /Width %d /Height %d /BitsPerComponent %d '
         b'/ColorSpace ' % (W, H, bpc) + space + b' /Filter ' +
         (b'/DCTDecode' if dct else b'/FlateDecode'))
    if decode: d += b' /Decode [1 0 1 0 1 0 1 0]'
    if interpolate: d += b' /Interpolate true /Intent /Perceptual'
    if not noMask and not gsMask: d += b' /SMask 6 0 R'
    if predictor and not dct: d += b' /DecodeParms << /Predictor 15 /Colors 4 /Columns %d >>' % W
    if tiff and not dct: d += d_tiff
    md = (b'/Type /XObject /Subtype /Image /Width %s /Height %s /BitsPerComponent %d /ColorSpace /DeviceGray'
          % (b'10 0 R' if indirectSize else b'%d' % MW, b'11 0 R' if indirectSize else b'%d' % MH, maskBits))
    if maskBits == 1:
        mask = b''.join(bytes(sum(128 >> b for b in range(8) if x + b < MW and mask[y * MW + x + b] >= 128)
                              for x in range(0, MW, 8)) for y in range(MH))
    elif maskBits == 16:
        mask = bytes(v for m in mask for v in (m, m))
    if predictor and not maskDct:
        mask = up(mask, len(mask) // MH)
        md += b' /DecodeParms << /Predictor 15 /Colors 1 /BitsPerComponent %d /Columns %d >>' % (maskBits, MW)
    if matte: md += b' /Matte [0 0 0 0]'
    if maskDecode: md += b' /Decode [1 0]'
    md += b' /Filter ' + (b'/DCTDecode' if maskDct else b'/FlateDecode')
    icc = (b'' if noN else b'/N 4') + (b' /Alternate /DeviceCMYK' if alt else b'')
    iccData = zlib.compress(profile) if deflatedProfile else profile
    if deflatedProfile: icc += b' /Filter /FlateDecode'
    if gsMask:
        # The mask given by the graphics state: a luminosity group that paints the mask picture
        # over the image's place.
        content = (b'0 0 1 rg 0 0 200 150 re f q /Gm gs q 160 0 0 110 20 20 cm /Im Do Q Q')
        res = (b'<< /XObject << /Im 5 0 R >> /ExtGState << /Gm << /SMask << /S /Luminosity /G 8 0 R >> '
               b'>> >> >>')
        fm = stream(b'/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Group << /S /Transparency '
                    b'/CS /DeviceGray >> /Resources << /XObject << /M 6 0 R >> >>',
                    b'0 g 0 0 200 150 re f q 160 0 0 110 20 20 cm /M Do Q')
    elif form:
        content = b'0 0 1 rg 0 0 200 150 re f q 1 0 0 1 10 10 cm /Fm Do Q'
        res = b'<< /XObject << /Fm 8 0 R >> >>'
        fm = stream(b'/Type /XObject /Subtype /Form /BBox [0 0 180 130] /Group << /S /Transparency '
                    b'/CS /DeviceCMYK /I true >> /Resources << /XObject << /Im 5 0 R >> >>',
                    b'q 160 0 0 110 10 10 cm /Im Do Q')
    else:
        content = b'0 0 1 rg 0 0 200 150 re f q 160 0 0 110 20 20 cm /Im Do Q'
        res = b'<< /XObject << /Im 5 0 R >> >>'
        fm = b'null'
    write(name, [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
                 b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Resources ' + res + b' /Contents 4 0 R >>',
                 stream(b'', content), stream(d, data),
                 stream(md, maskJpeg if maskDct else zlib.compress(mask)), stream(icc, iccData), fm,
                 stream(b'/FunctionType 4 /Domain [0 1 0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]', b'{}'),
                 b'%d' % MW, b'%d' % MH])
make('flate')
make('jpeg', dct=True)
make('jpeg_decode', dct=True, decode=True)
make('jpeg_form', dct=True, form=True)
make('flate_form_alternate_deflated_profile', form=True, alt=True, deflatedProfile=True)
make('jpeg_decode_form', dct=True, decode=True, form=True)
make('jpeg_mask_jpeg', dct=True, maskDct=True)
make('flate_inverted_decode', inverted=True, decode=True)
make('jpeg_interpolate_form', dct=True, interpolate=True, form=True)
make('jpeg_form_unmasked', dct=True, form=True, noMask=True)
make('flate_mask_decode', maskDecode=True)
make('flate_finer_mask', size=(48, 32, 96, 64))
make('jpeg_large_decode', dct=True, decode=True, size=(1600, 1000, 400, 250))
make('jpeg_large_finer_mask_form', dct=True, decode=True, form=True, size=(800, 500, 1600, 1000))
deviceN = b'[/DeviceN [/Cyan /Magenta /Yellow /Black] /DeviceCMYK 9 0 R]'
make('flate_devicen', space=deviceN)
make('flate_devicen_inverted_decode', space=deviceN, inverted=True, decode=True)
make('flate_device_cmyk_matte', space=b'/DeviceCMYK', matte=True, size=(48, 32, 48, 32))
make('flate_matte', matte=True, size=(48, 32, 48, 32))
make('flate_16_bits', bits16=True)
make('flate_profile_without_n', noN=True, alt=True)
make('flate_profile_without_n_form', noN=True, alt=True, form=True)
make('flate_intent_form', interpolate=True, form=True)
make('flate_indexed', indexed=True, size=(48, 32, 24, 16))
make('flate_mask_in_graphics_state', gsMask=True)
make('jpeg_decode_mask_in_graphics_state', dct=True, decode=True, gsMask=True)
make('flate_mask_in_graphics_state_matte', gsMask=True, matte=True)
make('flate_predictor', predictor=True)
make('flate_predictor_form_alternate', predictor=True, form=True, alt=True)
make('flate_mask_1_bit', maskBits=1)
make('flate_mask_16_bits', maskBits=16)
make('flate_predictor_mask_16_bits', predictor=True, maskBits=16)
make('flate_matte_mask_decode', matte=True, maskDecode=True, size=(48, 32, 48, 32))
make('jpeg_decode_mask_of_indirect_size', dct=True, decode=True, indirectSize=True)
make('flate_mask_larger', size=(24, 16, 480, 320))
make('flate_tiff_predictor_matte', tiff=True, matte=True, size=(48, 32, 48, 32))
)PY";

}  // namespace

// A CMYK photo with an ICC profile under a soft mask of another size (smaller, finer, one the
// pixel budget shrinks) is drawn as pdftoppm draws it, in every shape producers write.
TEST(PdfPeerPages, CmykPhotosUnderSoftMasksMatchPeers) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  QV_REQUIRE_TOOL(mutool, "mutool");
  QV_REQUIRE_TOOL(python, "python3");
  const std::string profile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  if (qvtest::ReadFile(profile).empty()) GTEST_SKIP() << "no CMYK profile installed";
  if (qvtest::RunTool({python, "-c", "import PIL"}).exitCode != 0)
    GTEST_SKIP() << "PIL is not installed";
  qvtest::TempDir dir;
  const qvtest::ToolResult made =
      qvtest::RunTool({python, "-c", kCmykPhotoMaker, dir.path(), profile});
  ASSERT_EQ(made.exitCode, 0) << made.errorOutput;
  std::vector<std::string> names;
  for (size_t at = 0, end; (end = made.output.find('\n', at)) != std::string::npos; at = end + 1)
    names.push_back(made.output.substr(at, end - at));
  ASSERT_EQ(names.size(), 35u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name + ".pdf");
    qvtest::SaveFuzzSeed("pdf_content", "cmyk_photo_" + name, qvtest::ReadFile(path));
    const pdfrender::Rgb ours = pdfrender::RenderFirstPage(path);
    const pdfrender::Rgb poppler =
        pdfrender::RenderWithPdftoppm(pdftoppm, path, 1, 72, dir.file("p"));
    const pdfrender::Rgb mupdf = pdfrender::RenderWithMutool(mutool, path, dir.file("m.pnm"));
    const double vsPoppler = pdfrender::Psnr(ours, poppler), vsMupdf = pdfrender::Psnr(ours, mupdf);
    printf("[ cmyk ] %-40s ours/pdftoppm %5.1f  ours/mutool %5.1f  peers %5.1f dB\n", name.c_str(),
           vsPoppler, vsMupdf, pdfrender::Psnr(poppler, mupdf));
    if (const char* dump = getenv("QV_PDF_RENDER_DUMP")) {
      pdfrender::WritePpm(std::string(dump) + "/" + name + "_ours.ppm", ours);
      pdfrender::WritePpm(std::string(dump) + "/" + name + "_poppler.ppm", poppler);
      pdfrender::WritePpm(std::string(dump) + "/" + name + "_mupdf.ppm", mupdf);
    }
    // mutool converts CMYK without the profile (24 dB from pdftoppm): pdftoppm is the measure.
    // An Adobe JPEG without a Decode array keeps inverted samples that each peer reads its own
    // way: such a photo need only be drawn (a page without it is far below 18 dB).
    const bool undecided = name.rfind("jpeg", 0) == 0 && name.find("decode") == std::string::npos;
    // pdftoppm draws no photo whose profile leaves out N, mutool draws it by the profile's
    // colour space, as ours does (24 dB: without the profile).
    if (name.find("without_n") != std::string::npos)
      EXPECT_GE(vsMupdf, 22.0);
    else
      EXPECT_GE(undecided ? std::max(vsPoppler, vsMupdf) : vsPoppler, undecided ? 18.0 : 30.0);
  }
}
