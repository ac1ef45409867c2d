// Widgets and form fields: which appearance a widget shows (check boxes by their value, other
// widgets by their state), how field records are built, and a form page against pdftoppm.
#include <gtest/gtest.h>

#include <string>

#include "pdf/content/LPDFAnnotation.h"
#include "pdf/content/LPDFFormFields.h"
#include "pdf/content/LPDFPage.h"
#include "pdf/content/LPDFPageRenderer.h"
#include "pdf/document/LPDFDocument.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/PdfRenderCompare.h"
#include "tests/support/TestSupport.h"

namespace {

std::string Appearance(const char* colour, int w = 20, int h = 20) {
  const std::string data = std::string(colour) + " rg 0 0 " + std::to_string(w) + " " + std::to_string(h) + " re f";
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 " + std::to_string(w) + " " + std::to_string(h) +
         "] /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A page with a check box (10), a text field (11), a radio group (12) of two kids (13, 14), a
// hidden widget (15) and a link (16).
std::string FormPdf(const std::string& checkValue, const std::string& checkState) {
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 11 0 R 12 0 R 15 0 R] >> >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
              "/Annots [10 0 R 11 0 R 13 0 R 14 0 R 15 0 R 16 0 R] >>");
  b.Stream(4, "", "0.9 g 0 0 200 100 re f");
  b.Object(10, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (c) /Rect [10 10 30 30] /V /" + checkValue +
                   " /AS /" + checkState + " /AP << /N << /Yes 20 0 R /Off 21 0 R >> >> >>");
  b.Object(11, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /Rect [40 10 100 30] /AP << /N 22 0 R >> >>");
  b.Object(12, "<< /FT /Btn /Ff 32768 /T (r) /V /B /Kids [13 0 R 14 0 R] >>");
  b.Object(13, "<< /Type /Annot /Subtype /Widget /Parent 12 0 R /Rect [110 10 130 30] /AS /Off "
               "/AP << /N << /A 23 0 R /Off 21 0 R >> >> >>");
  b.Object(14, "<< /Type /Annot /Subtype /Widget /Parent 12 0 R /Rect [140 10 160 30] /AS /B "
               "/AP << /N << /B 23 0 R /Off 21 0 R >> >> >>");
  b.Object(15, "<< /Type /Annot /Subtype /Widget /FT /Tx /F 2 /Rect [10 50 190 90] /AP << /N 22 0 R >> >>");
  b.Object(16, "<< /Type /Annot /Subtype /Link /Rect [10 50 190 90] /Border [0 0 0] >>");
  b.Object(20, Appearance("0 0.6 0"));
  b.Object(21, Appearance("0.6 0 0"));
  b.Object(22, Appearance("0 0 1", 60, 20));
  b.Object(23, Appearance("1 0.8 0"));
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

uint32_t PixelAt(const LImageBuffer& page, int x, int y) {  // PDF point, page height 100
  const uint8_t* p = page.GetPixels() + page.GetStride() * (100 - y) + 4 * x;
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

TEST(PdfFormFields, WidgetsShowTheAppearanceTheirFieldChooses) {
  const struct {
    const char* value;
    const char* state;
    uint32_t checkBox;
  } cases[] = {{"Yes", "Yes", 0x009900}, {"Off", "Off", 0x990000},
               // The value decides for check boxes, whatever "AS" says.
               {"Yes", "Off", 0x009900}};
  for (const auto& c : cases) {
    const std::string pdf = FormPdf(c.value, c.state);
    LPDFDocument document;
    ASSERT_EQ(document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr), 0);
    LImageBuffer page;
    LPDFRenderOptions options;
    ASSERT_EQ(RenderPDFPage(nullptr, document, 1, options, page), 0) << document.GetErrorText();
    EXPECT_EQ(PixelAt(page, 20, 20), c.checkBox) << c.value;
    EXPECT_EQ(PixelAt(page, 70, 20), 0x0000FFu);   // text field
    EXPECT_EQ(PixelAt(page, 120, 20), 0x990000u);  // radio kid in state Off
    EXPECT_EQ(PixelAt(page, 150, 20), 0xFFCC00u);  // radio kid in state B
    EXPECT_EQ(PixelAt(page, 100, 70), 0xE6E6E6u);  // hidden widget and link: page only
  }
}

TEST(PdfFormFields, RecordsKindsAndInheritance) {
  const std::string pdf = FormPdf("Yes", "Yes");
  LPDFDocument document;
  ASSERT_EQ(document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr), 0);
  LPDFFormFieldList fields;
  fields.Load(document);
  ASSERT_EQ(fields.GetFields().size, 4u);
  EXPECT_EQ(fields.GetFields()[0]->GetButtonKind(), CheckBoxButtonKind);
  EXPECT_EQ(fields.GetFields()[1]->GetKind(), LPDFFormField::Text);
  const LPDFFormField* radio = fields.GetFields()[2];
  EXPECT_EQ(radio->GetButtonKind(), LPDFFormField::RadioButton);
  ASSERT_EQ(radio->kids.size, 2u);
  // Kids without "FT" take their parent's type; the kid in state "Off" is not checked although
  // the group's value is another kid's state.
  EXPECT_EQ(radio->kids[0]->GetKind(), LPDFFormField::Button);
  EXPECT_FALSE(radio->kids[0]->IsChecked());
  EXPECT_TRUE(radio->kids[1]->IsChecked());
  EXPECT_EQ(fields.FindForObject(14, 0), radio->kids[1]);
  EXPECT_EQ(fields.FindForObject(99, 0), nullptr);
  char on[128];
  fields.GetFields()[0]->GetOnStateName(on);
  EXPECT_STREQ(on, "Yes");
}

TEST(PdfFormFields, FormPageMatchesPdftoppm) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  const std::string path = dir.file("form.pdf");
  const std::string pdf = FormPdf("Yes", "Yes");
  qvtest::WriteFile(path, pdf);
  qvtest::SaveFuzzSeed("pdf_content", "form.pdf", pdf);
  LPDFDocument document;
  ASSERT_EQ(document.Open(nullptr, path, 0, nullptr), 0);
  LImageBuffer ours;
  LPDFRenderOptions options;
  ASSERT_EQ(RenderPDFPage(nullptr, document, 1, options, ours), 0);
  const double psnr = pdfrender::Psnr(pdfrender::FromBuffer(ours),
                                      pdfrender::RenderWithPdftoppm(pdftoppm, path, 1, 72, dir.file("ref")));
  EXPECT_GE(psnr, 30.0);
}

}  // namespace

namespace {

TEST(PdfFormFields, KidsCyclesAndSharedKidsAreBuiltOnce) {
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  // Each node lists itself, its sibling and the root among its kids.
  b.Object(10, "<< /FT /Tx /Kids [11 0 R 12 0 R 10 0 R] >>");
  b.Object(11, "<< /Kids [10 0 R 11 0 R 12 0 R] >>");
  b.Object(12, "<< /Kids [11 0 R 12 0 R 10 0 R] >>");
  b.ClassicXref("/Root 1 0 R");
  LPDFDocument document;
  ASSERT_EQ(document.OpenMemory(nullptr, b.Bytes().data(), b.Bytes().size(), 0, nullptr), 0);
  LPDFFormFieldList fields;
  fields.Load(document);
  // 10 holds 11, which holds 12; every later mention is skipped.
  ASSERT_EQ(fields.GetFields().size, 1u);
  ASSERT_EQ(fields.GetFields()[0]->kids.size, 1u);
  EXPECT_EQ(fields.GetFields()[0]->kids[0]->kids.size, 1u);
  EXPECT_EQ(fields.GetFields()[0]->kids[0]->GetKind(), LPDFFormField::Text);
  qvtest::SaveFuzzSeed("pdf_content", "field_cycle.pdf", b.Bytes());
}

}  // namespace
