// Glyph outlines and text of PDF fonts against independent readers: one large glyph per page,
// drawn from our outline with cairo and compared with pdftoppm's rendering of the same page, for
// embedded TrueType, Type 1, CFF and CID programs and for the installed fonts that stand in for
// the standard ones; and the Unicode text of codes compared with pdftotext.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pdf/content/LPDFPath.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/fonts/LPDFFont.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

// The page is square and rendered at 72 dpi, where one point becomes one pixel, so both masks are
// 400 by 400 and can be compared by index.
constexpr int kPage = 400;
// The text size and the baseline origin in points, measured from the lower left corner. MakePage
// writes them into the content stream and RasterisePath applies them to the outline, so both
// drawings land on the same pixels. An ascent of 0.9 em reaches 80 + 270 = 350 and a descent of
// 0.2 em reaches 80 - 60 = 20, both inside the page.
constexpr double kSize = 300, kOriginX = 50, kOriginY = 80;

// Returns the path that fc-match prints for a fontconfig pattern, which may carry properties after
// the family, as in "Nimbus Sans:fontformat=CFF". A missing tool or a failing run gives an empty
// string.
std::string FontFileOf(const char* family) {
  const std::string fcMatch = qvtest::FindTool("fc-match");
  if (fcMatch.empty()) return {};
  const qvtest::ToolResult r = qvtest::RunTool({fcMatch, "-f", "%{file}", family});
  return r.exitCode == 0 ? r.output : std::string();
}

// A one-page PDF whose content shows the codes (hex) in font F1 = object 4 and the objects that
// follow it (numbered from 5).
std::string MakePage(const std::string& fontDictionary, const std::vector<std::string>& extra,
                     const std::string& hexCodes, double size = kSize) {
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // The content stream takes the number after the last extra object: 5 with no extras, 8 with
  // three. Font dictionaries can therefore name 5 0 R, 6 0 R and 7 0 R literally, in the order of
  // the extras.
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(kPage) + " " +
                  std::to_string(kPage) +
                  "] /Resources << /Font << /F1 4 0 R >> >> "
                  "/Contents " +
                  std::to_string(5 + extra.size()) + " 0 R >>");
  b.Object(4, fontDictionary);
  pdftest::AddObjects(b, 5, extra);
  const int number = 5 + static_cast<int>(extra.size());
  // snprintf cuts the content at 255 characters, which would lose the closing Tj and ET, so
  // hexCodes has to stay short.
  char content[256];
  snprintf(content, sizeof content, "BT /F1 %g Tf %g %g Td <%s> Tj ET", size, kOriginX, kOriginY,
           hexCodes.c_str());
  b.Stream(number, "", content);
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

// Dark pixels (below 128) of a grey image, row by row.
std::vector<bool> ReadPgmMask(const std::string& bytes, int* width, int* height) {
  int w = 0, h = 0, maxval = 0, consumed = 0;
  // %n stores how many characters were read and isn't counted in the result, so a full header
  // gives 3. On failure width and height keep the caller's values.
  if (sscanf(bytes.c_str(), "P5 %d %d %d%n", &w, &h, &maxval, &consumed) != 3) return {};
  // Exactly one whitespace byte separates the maximum value from the samples. For "P5\n400
  // 400\n255\n", consumed is 14 and the samples start at 15.
  const size_t start = static_cast<size_t>(consumed) + 1;
  // A file cut short gives an empty mask instead of a read past its end.
  if (bytes.size() < start + static_cast<size_t>(w) * h) return {};
  std::vector<bool> mask(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>(bytes[start + i]) < 128;
  *width = w;
  *height = h;
  return mask;
}

// The outline filled black on white at the page's scale, as a mask of the same layout.
std::vector<bool> RasterisePath(const LPDFPath& path) {
  // An A8 surface starts out fully transparent and cairo's default source is opaque black, so the
  // fill leaves each pixel's coverage, 0 to 255, as its only byte.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kPage, kPage);
  cairo_t* cr = cairo_create(surface);
  // PDF fills glyphs by the nonzero winding rule, so a counter stays open only if its contour runs
  // against the outer one.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  // Outline coordinates are fractions of the em with y upwards, while cairo's y runs down from the
  // top. The point (0.5, 0.7) maps to x = 50 + 150 = 200 and y = 400 - (80 + 210) = 110.
  auto map = [](const LPDFPoint& p, double* x, double* y) {
    *x = kOriginX + kSize * p.x;
    *y = kPage - (kOriginY + kSize * p.y);
  };
  for (const LPDFPathSegment& s : path.segments) {
    double x[3], y[3];
    // All three points are mapped whatever the kind, though Move and Line use only the first one
    // and a curve takes two control points and its end.
    for (int i = 0; i < 3; ++i) map(s.points[i], &x[i], &y[i]);
    if (s.kind == LPDFPathSegment::Move) {
      // Ends the contour before this one. On the first Move there is no current point, and the
      // call does nothing.
      cairo_close_path(cr);
      cairo_move_to(cr, x[0], y[0]);
    } else if (s.kind == LPDFPathSegment::Line) {
      cairo_line_to(cr, x[0], y[0]);
    } else {
      cairo_curve_to(cr, x[0], y[0], x[1], y[1], x[2], y[2]);
    }
  }
  // The last contour has no Move after it to close it.
  cairo_close_path(cr);
  cairo_fill(cr);
  // Cairo requires a flush before the pixels are read directly, since drawing may still be
  // pending.
  cairo_surface_flush(surface);
  std::vector<bool> mask(static_cast<size_t>(kPage) * kPage);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Rows may be padded, so the source is indexed by stride and the mask by kPage.
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kPage; ++y)
    for (int x = 0; x < kPage; ++x)
      mask[static_cast<size_t>(y) * kPage + x] = data[y * stride + x] >= 128;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return mask;
}

// Intersection over union of the two masks: 9500 shared pixels out of 10000 inked in either give
// 0.95. Pixels white in both are left out, so the large empty background can't raise the score.
// The union goes to inked, and two blank masks score 0 instead of dividing by zero.
double Overlap(const std::vector<bool>& a, const std::vector<bool>& b, int* inked) {
  size_t both = 0, either = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    both += a[i] && b[i];
    either += a[i] || b[i];
  }
  *inked = static_cast<int>(either);
  return either ? static_cast<double>(both) / either : 0;
}

// FirstChar 32 to LastChar 255.
std::string Widths600() {
  // Yields 224 entries, one for each code from 32 to 255, which must agree with the FirstChar and
  // LastChar of the dictionaries that refer to it.
  std::string widths = "[";
  for (int i = 32; i <= 255; ++i) widths += "600 ";
  return widths + "]";
}

// One glyph to compare. The dictionary refers to its companions by fixed object numbers: 5 for the
// descriptor and 7 for the widths or the CID descendant.
struct GlyphCase {
  const char* label;
  const char* family;  // the installed font embedded, or null for none
  std::string fontDictionary;
  std::string programEntries;  // the font-file stream's dictionary entries
  // The descriptor key that holds the program, which depends on its format. It is null, and not
  // read, when family is null.
  const char* fontFileKey;
  // The same character as code below, written as the bytes shown on the page. The two must agree,
  // since pdftoppm draws this one and LoadGlyphPath gets the other.
  std::string hexCode;
  uint32_t code;
};

}  // namespace

TEST(PDFFontGlyphOutlines, MatchPdftoppm) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  // Left without its closing brackets, because each embedded case appends its own font-file key
  // and then ends the dictionary.
  const std::string descriptor =
      "<< /Type /FontDescriptor /FontName /X /Flags 32 /FontBBox "
      "[-200 -300 1200 1000] /ItalicAngle 0 /Ascent 900 /Descent -200 "
      "/CapHeight 700 /StemV 80 ";
  // The cases vary how a code reaches a glyph: through a named encoding, Differences, the
  // program's own encoding or a CID. In the Identity-H case, code 0x24 is CID 0x24, and the
  // identity CIDToGIDMap makes that glyph index 0x24.
  const std::vector<GlyphCase> cases = {
      {"TrueType, WinAnsi", "Liberation Sans",
       "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans /FirstChar 32 "
       "/LastChar 255 /Widths 7 0 R /Encoding /WinAnsiEncoding /FontDescriptor 5 0 R >>",
       "", "FontFile2", "67", 'g'},
      {"TrueType, Differences", "Liberation Serif",
       "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSerif /FirstChar 1 /LastChar 1 "
       "/Widths [700] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [1 /ampersand] >> "
       "/FontDescriptor 5 0 R >>",
       "", "FontFile2", "01", 1},
      {"Type 1 program, Differences", "Nimbus Sans:fontformat=Type 1",
       "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FirstChar 2 /LastChar 2 "
       "/Widths [600] /Encoding << /Differences [2 /R] >> /FontDescriptor 5 0 R >>",
       "", "FontFile", "02", 2},
      {"Type 1 program, its own encoding", "Nimbus Roman:fontformat=Type 1",
       "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusRoman-Regular /FirstChar 32 "
       "/LastChar 255 /Widths 7 0 R /FontDescriptor 5 0 R >>",
       "", "FontFile", "51", 'Q'},
      {"CFF in OpenType", "Nimbus Sans:fontformat=CFF",
       "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans /FirstChar 32 /LastChar 255 "
       "/Widths 7 0 R /Encoding /WinAnsiEncoding /FontDescriptor 5 0 R >>",
       "/Subtype /OpenType", "FontFile3", "E9", 0xE9},
      {"CID TrueType, Identity-H", "Liberation Sans",
       "<< /Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding /Identity-H "
       "/DescendantFonts [7 0 R] >>",
       "", "FontFile2", "0024", 0x24},
      {"Helvetica, not embedded", nullptr, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "", nullptr, "52", 'R'},
      {"Times-Bold, not embedded", nullptr,
       "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >>", "",
       nullptr, "67", 'g'},
      {"Symbol, not embedded", nullptr, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>", "",
       nullptr, "61", 'a'},
  };
  // Shared by all cases, each of which overwrites the files of the one before.
  qvtest::TempDir dir;
  for (const GlyphCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> extra;
    // Cases without a family add no objects, so their dictionaries must not refer to 5 or above.
    if (c.family) {
      const std::string path = FontFileOf(c.family);
      const std::string program = qvtest::ReadFile(path);
      if (program.empty()) GTEST_SKIP() << "no installed font for " << c.family;
      // 5: descriptor, 6: program, 7: widths or the CID descendant.
      extra.push_back(descriptor + "/" + c.fontFileKey + " 6 0 R >>");
      // The rest of the first line holds the stream's dictionary entries, and the compressed
      // program follows the newline.
      extra.push_back("stream:/Filter /FlateDecode " + c.programEntries + "\n" +
                      pdftest::Deflate(program));
      if (c.fontDictionary.find("Type0") != std::string::npos)
        extra.push_back(
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans "
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
            "/DW 600 /CIDToGIDMap /Identity /FontDescriptor 5 0 R >>");
      else
        extra.push_back(Widths600());
    }
    const std::string pdf = MakePage(c.fontDictionary, extra, c.hexCode);
    const std::string pdfPath = dir.path() + "/glyph.pdf";
    ASSERT_TRUE(qvtest::WriteFile(pdfPath, pdf));
    // -gray writes a PGM, and -singlefile leaves the page number out of the name, so the result is
    // out.pgm.
    const qvtest::ToolResult render = qvtest::RunTool(
        {pdftoppm, "-r", "72", "-gray", "-singlefile", pdfPath, dir.path() + "/out"});
    ASSERT_EQ(render.exitCode, 0) << render.errorOutput;
    int w = 0, h = 0;
    const std::vector<bool> theirs = ReadPgmMask(qvtest::ReadFile(dir.path() + "/out.pgm"), &w, &h);
    // An unreadable image leaves w and h at 0 and stops here. Overlap compares by flat index, so
    // it is meaningful only for masks of equal width.
    ASSERT_EQ(w, kPage);
    ASSERT_EQ(h, kPage);

    LPDFDocument document;
    ASSERT_EQ(document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr), 0);
    LPDFReference ref(document.GetFile(), 4, 0);
    LPDFFont* font = document.GetFontList()->FindOrLoadFont("F1", &ref);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->IsEmbedded(), c.family != nullptr);
    // Expected of the fonts that aren't embedded too, where an installed font has to supply the
    // face.
    ASSERT_TRUE(font->HasGlyphFace());
    LPDFPath path;
    ASSERT_TRUE(font->LoadGlyphPath(c.code, &path));
    ASSERT_FALSE(path.IsEmpty());
    int inked = 0;
    const double overlap = Overlap(RasterisePath(path), theirs, &inked);
    // Overlap is a ratio and says nothing about size, so this also demands a large glyph: more
    // than 2000 of the 160000 pixels. The 0.95 below leaves room for the two rasterisers to differ
    // along the edges.
    EXPECT_GT(inked, 2000);
    EXPECT_GE(overlap, 0.95);
  }
}

TEST(PDFFontGlyphOutlines, MissingFacesAndGlyphsFailCleanly) {
  const std::string pdf =
      MakePage("<< /Type /Font /Subtype /TrueType /BaseFont /Broken /FontDescriptor 5 0 R >>",
               {"<< /Type /FontDescriptor /FontFile2 6 0 R >>",
                "stream:\n\x00\x01\x00\x00\x00\x09garbage that is no table directory"},
               "41");
  LPDFDocument document;
  ASSERT_EQ(document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr), 0);
  LPDFReference ref(document.GetFile(), 4, 0);
  LPDFFont* font = document.GetFontList()->FindOrLoadFont("F1", &ref);
  ASSERT_NE(font, nullptr);
  LPDFPath path;
  // The broken program gives no face; the installed font of its name may stand in, which must
  // then give a real outline or nothing.
  if (font->HasGlyphFace() && font->LoadGlyphPath('A', &path)) {
    EXPECT_FALSE(path.IsEmpty());
  }
  // The code is one past the two-byte range. Refusing it and giving an outline are both accepted,
  // but not success with an empty path.
  EXPECT_FALSE(font->LoadGlyphPath(0x10000, &path) && path.IsEmpty());

  // Type 3 fonts have no outlines of their own.
  const std::string type3 = MakePage(
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1 1] "
      "/CharProcs << /A 5 0 R >> /Encoding << /Differences [65 /A] >> >>",
      {"stream:\n0 0 m 1 1 l f"}, "41");
  LPDFDocument document3;
  ASSERT_EQ(document3.OpenMemory(nullptr, type3.data(), type3.size(), 0, nullptr), 0);
  LPDFReference ref3(document3.GetFile(), 4, 0);
  LPDFFont* t3 = document3.GetFontList()->FindOrLoadFont("F1", &ref3);
  // This fails even though code 65 has a glyph: a Type 3 glyph is a content stream, which
  // GetCharProc hands out as an object instead.
  EXPECT_FALSE(t3->LoadGlyphPath('A', &path));
  LPDFHolder<LPDFObject> proc;
  t3->GetCharProc(proc.Out(), 'A');
  ASSERT_TRUE(proc);
  EXPECT_EQ(proc->GetKind(), kPDFKindStream);
  // A holder of its own, so that the result for 'A' can't be mistaken for one for 'B', which has
  // no entry in Differences or CharProcs.
  LPDFHolder<LPDFObject> none;
  t3->GetCharProc(none.Out(), 'B');
  EXPECT_FALSE(none);
}

TEST(PDFFontText, UnicodeMatchesPdftotext) {
  QV_REQUIRE_TOOL(pdftotext, "pdftotext");
  // A font, its companion objects from number 5 on, and the codes to show. In the ToUnicode case
  // the codes 0001, 0002, 0010 and 0011 stand for U+0048, U+00EF, U+03B1 and U+03B2, the last
  // being the second value of the bfrange.
  struct Case {
    const char* label;
    std::string font;
    std::vector<std::string> extra;
    std::string hex;
  } cases[] = {
      {"WinAnsi with Differences",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding "
       "/WinAnsiEncoding /Differences [1 /Euro /germandbls 3 /uni0416] >> >>",
       {},
       "436166E90102 03"},
      {"Differences by glyph-list names",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [1 /alpha "
       "/afii10017 /uni2022 /Omega] >> >>",
       {},
       "01020304"},
      {"standard font, Differences over its built-in encoding",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [1 /bullet] "
       ">> >>",
       {},
       "01276041E9"},
      {"standard font, built-in encoding",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
       {},
       "41602762"},
      {"Type 0 with ToUnicode",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H "
       "/DescendantFonts [5 0 R] /ToUnicode 6 0 R >>",
       {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /CIDSystemInfo << /Registry "
        "(Adobe) /Ordering (Identity) /Supplement 0 >> >>",
        "stream:\n/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "2 beginbfchar <0001> <0048> <0002> <00EF> endbfchar\n"
        "1 beginbfrange <0010> <0012> <03B1> endbfrange\nendcmap end end\n"},
       "0001000200100011"},
  };
  qvtest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Size 12 instead of the default 300, at which several characters in a row would run off the
    // 400-point page.
    const std::string pdf = MakePage(c.font, c.extra, c.hex, 12);
    const std::string pdfPath = dir.path() + "/text.pdf";
    ASSERT_TRUE(qvtest::WriteFile(pdfPath, pdf));
    // -raw keeps the order of the content stream, and the final dash sends the text to standard
    // output.
    const qvtest::ToolResult r =
        qvtest::RunTool({pdftotext, "-raw", "-enc", "UTF-8", pdfPath, "-"});
    ASSERT_EQ(r.exitCode, 0);
    std::string expected = r.output;
    // pdftotext ends lines and pages with characters that no code on the page stands for, so they
    // are trimmed before the comparison.
    while (!expected.empty() &&
           (expected.back() == '\n' || expected.back() == '\f' || expected.back() == ' '))
      expected.pop_back();

    LPDFDocument document;
    ASSERT_EQ(document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr), 0);
    LPDFReference ref(document.GetFile(), 4, 0);
    LPDFFont* font = document.GetFontList()->FindOrLoadFont("F1", &ref);
    std::string bytes;
    // Turns the hex digits into the bytes that the page's string holds. PDF allows spaces inside a
    // hex string, so they are skipped here: "0102 03" gives the bytes 1, 2 and 3.
    for (size_t i = 0; i + 1 < c.hex.size();) {
      if (c.hex[i] == ' ') {
        ++i;
        continue;
      }
      bytes += static_cast<char>(std::stoi(c.hex.substr(i, 2), nullptr, 16));
      i += 2;
    }
    std::string ours;
    const auto* text = reinterpret_cast<const uint8_t*>(bytes.data());
    uint64_t left = bytes.size();
    // The font decides how many bytes make a code. Under Identity-H it takes two at a time, so the
    // eight bytes of the last case are four codes.
    while (left > 0) {
      uint32_t code = 0;
      const int used = font->NextCode(text, left, &code);
      // A result of 0 would leave the position unchanged and the loop would not end.
      ASSERT_GT(used, 0);
      char unicode[260];
      // A code without text adds nothing, so a character that only pdftotext knows shows up as a
      // difference below.
      if (font->GetUnicodeText(code, unicode)) ours += unicode;
      text += used;
      left -= static_cast<uint64_t>(used);
    }
    EXPECT_EQ(ours, expected);
  }
}

// A font that embeds its program but states no widths at all takes the program's advances, not
// a width of 0 that would stack every glyph on one spot. Liberation Sans keeps Helvetica's
// metrics, so its "g" is Helvetica's 556.
TEST(PDFFontGlyphOutlines, ProgramAdvancesStandInForMissingWidths) {
  const std::string program = qvtest::ReadFile(FontFileOf("Liberation Sans"));
  if (program.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
  const std::string pdf = MakePage(
      "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Foo /Encoding /WinAnsiEncoding "
      "/FontDescriptor 5 0 R >>",
      {"<< /Type /FontDescriptor /FontName /Foo /Flags 32 /FontFile2 6 0 R >>",
       "stream:/Filter /FlateDecode\n" + pdftest::Deflate(program)},
      "67");
  LPDFDocument document;
  ASSERT_EQ(document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr), 0);
  LPDFReference ref(document.GetFile(), 4, 0);
  LPDFFont* font = document.GetFontList()->FindOrLoadFont("F1", &ref);
  // If the font passed for a standard one, its widths could come from the standard metrics and the
  // checks below would prove nothing about the program.
  ASSERT_EQ(font->GetStandardFont(), nullptr);
  // Widths are in thousandths of the em, while the program counts in its own units. The "g" is
  // 1139 of 2048 units, or 556.15, hence the tolerance of 1.
  EXPECT_NEAR(font->GetWidth('g'), 556, 1);
  EXPECT_NEAR(font->GetWidth('A'), 667, 1);
  // A simple font's codes are single bytes, so 300 lies outside them and gets no advance from the
  // program.
  EXPECT_EQ(font->GetWidth(300), 0);
}
