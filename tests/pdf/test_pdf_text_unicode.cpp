// The Unicode text of glyph records against pdftotext -raw, for a simple font with WinAnsi and
// Differences, a Type 0 font with a ToUnicode map, standard-14 text and cairo's embedded fonts.
// White space is left out of the comparison: where a reader puts spaces and line breaks is its
// own layout choice.
#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/PdfRenderCompare.h"
#include "tests/support/TestSupport.h"

namespace {

// Builds a one-page file around a font. The page names /F1 as object 5, so fontObjects must define
// that object in full, from "obj" to "endobj"; objects it refers to, such as 6 and 7, go into the
// same string.
std::string TextPdf(const std::string& fontObjects, const std::string& content) {
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Contents 4 0 R "
              "/Resources << /Font << /F1 5 0 R >> >> >>");
  b.Stream(4, "", content);
  b.Raw(fontObjects);
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

TEST(PdfTextUnicode, GlyphRecordsCarryWhatPdftotextReads) {
  QV_REQUIRE_TOOL(pdftotext, "pdftotext");
  qvtest::TempDir dir;
  // Codes 1, 2 and 3 map singly to H, é and 中, and the range 0010 to 0012 runs on from 0061 to
  // give a, b and c. The string shown in the Type 0 case therefore reads "Hé中abca".
  const std::string toUnicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /U def "
      "1 begincodespacerange <0000> <FFFF> endcodespacerange 3 beginbfchar "
      "<0001> <0048> <0002> <00E9> <0003> <4E2D> endbfchar 1 beginbfrange <0010> <0012> <0061> "
      "endbfrange endcmap CMapName currentdict /CMap defineresource pop end end";
  struct Case {
    const char* name;
    std::string pdf;
  };
  // In the first case /Differences puts Z and Y at codes 65 and 66 and eacute at 200, so "ABC"
  // reads as "ZYC". Octal 310 is 200 and takes the changed entry, while 351 and 200 octal still
  // come from WinAnsi as é and the euro sign.
  std::vector<Case> cases = {
      {"standard 14 with WinAnsi and Differences",
       TextPdf("5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
               "/BaseEncoding /WinAnsiEncoding /Differences [65 /Z /Y 200 /eacute] >> >>\nendobj\n",
               "BT /F1 14 Tf 20 100 Td (ABCabc \\310t\\351 \\200) Tj 0 -20 Td [(Wo) 120 (rld)] TJ ET")},
      {"standard 14 Times with its built-in encoding",
       TextPdf("5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>\nendobj\n",
               "BT /F1 12 Tf 20 100 Td (Plain text, 42!) Tj ET")},
      {"Type 0 with ToUnicode",
       TextPdf("5 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /Sample /Encoding /Identity-H "
               "/DescendantFonts [6 0 R] /ToUnicode 7 0 R >>\nendobj\n"
               "6 0 obj\n<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sample /CIDSystemInfo "
               "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 >>\nendobj\n"
               "7 0 obj\n<< /Length " + std::to_string(toUnicode.size()) + " >>\nstream\n" + toUnicode +
               "\nendstream\nendobj\n",
               "BT /F1 12 Tf 20 100 Td <0001000200030010001100120010> Tj ET")},
  };
  {
    const std::string path = dir.file("cairo.pdf");
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 300, 200);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    cairo_move_to(cr, 10, 50);
    cairo_show_text(cr, "Grüße aus Köln – 3½ €");
    cairo_destroy(cr);
    // The PDF is complete only once the surface is finished, so this has to come before the file
    // is read.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    cases.push_back({"cairo embedded subset", qvtest::ReadFile(path)});
  }
  for (const Case& c : cases) {
    const std::string path = dir.file("text.pdf");
    qvtest::WriteFile(path, c.pdf);
    // The last argument sends the text to standard output, where it is picked up as the tool's
    // output.
    const auto theirs = qvtest::RunTool({pdftotext, "-raw", "-enc", "UTF-8", path, "-"});
    ASSERT_EQ(theirs.exitCode, 0) << c.name;
    EXPECT_EQ(pdfrender::WithoutSpace(pdfrender::GlyphText(path)), pdfrender::WithoutSpace(theirs.output)) << c.name;
    // Two empty strings would pass the comparison above, so the tool must have found some text.
    EXPECT_FALSE(pdfrender::WithoutSpace(theirs.output).empty()) << c.name;
  }
}

TEST(PdfTextUnicode, StandardFontWidthsReachTheRecords) {
  qvtest::TempDir dir;
  const std::string path = dir.file("a.pdf");
  qvtest::WriteFile(path, TextPdf("5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n",
                                  "BT /F1 10 Tf (A) Tj ET"));
  std::vector<double> widths;
  EXPECT_EQ(pdfrender::GlyphText(path, &widths), "A");
  ASSERT_EQ(widths.size(), 1u);
  // The standard width of "A" in Helvetica is 667 thousandths of the font size. At size 10 that
  // would be 6.67 on the page, so the record holds the width before scaling by the size.
  EXPECT_DOUBLE_EQ(widths[0], 0.667);
}

}  // namespace
