// Files as other producers write them, damaged, updated and hand-edited: each opens with the
// pages it means, and Compress PDF turns each into a file that qpdf accepts and that renders like
// the document it was meant to be (the same document written cleanly).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFFile.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/document/LPDFSecurityHandler.h"
#include "pdf/write/LPDFWriter.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/PdfWriteHelpers.h"
#include "tests/support/TestSupport.h"

namespace {

using pdftest::PdfBuilder;

const char kBlue[] = "0 0 1 rg 5 5 20 20 re f";
const char kRed[] = "1 0 0 rg 30 10 20 20 re f";
const char kCatalog[] = "<< /Type /Catalog /Pages 2 0 R >>";
const char kOnePage[] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";

std::string Page(const std::string& entries) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 60 40] " + entries + " >>";
}

// Catalog 1, pages 2, page 3 with the given entries, content 4.
PdfBuilder OnePageBuilder(const std::string& pageEntries, const std::string& content) {
  PdfBuilder b;
  b.Object(1, kCatalog);
  b.Object(2, kOnePage);
  b.Object(3, Page("/Contents 4 0 R " + pageEntries));
  b.Stream(4, "", content);
  return b;
}

std::string OnePage(const std::string& pageEntries, const std::string& content) {
  PdfBuilder b = OnePageBuilder(pageEntries, content);
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

std::string WithStartxref(std::string bytes, long long value) {
  const size_t at = bytes.rfind("startxref\n");
  const size_t end = bytes.find('\n', at + 10);
  bytes.replace(at + 10, end - at - 10, std::to_string(value));
  return bytes;
}

// Two pages: the blue square, then the given content.
std::string TwoPages(const std::string& second) {
  PdfBuilder b;
  b.Object(1, kCatalog);
  b.Object(2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>");
  b.Object(3, Page("/Contents 4 0 R"));
  b.Stream(4, "", kBlue);
  b.Stream(5, "", second);
  b.Object(6, Page("/Contents 5 0 R"));
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

const std::string kHalfBlue = "/G gs " + std::string(kBlue);
const char kHalfResources[] = "<< /ExtGState << /G << /ca 0.5 >> >> >>";

// One fault of a real file: the bytes, the document they mean written cleanly, and its pages.
struct Fixture {
  const char* name;
  std::string bytes;
  std::string clean;
  uint64_t pages;
};

std::vector<Fixture> OpeningFixtures() {
  std::vector<Fixture> fixtures;
  const std::string plain = OnePage("", kBlue);

  // "startxref" that points into an object, or at a word that starts no section.
  {
    PdfBuilder b = OnePageBuilder("", kBlue);
    b.ClassicXref("/Root 1 0 R");
    fixtures.push_back({"startxref into an object",
                        WithStartxref(b.Bytes(), static_cast<long long>(b.OffsetOf(3) + 5)), plain,
                        1});
    const long long word = static_cast<long long>(b.Bytes().find("endobj", b.OffsetOf(2)));
    fixtures.push_back({"startxref at a word", WithStartxref(b.Bytes(), word), plain, 1});
  }
  // An update written as a cross-reference stream whose Prev is a classic table.
  {
    PdfBuilder b = OnePageBuilder("", kBlue);
    const size_t table = b.ClassicXref("/Root 1 0 R");
    b.Stream(4, "", kRed);
    b.XrefStream(5, {{4, 1, static_cast<long long>(b.OffsetOf(4)), 0}},
                 "/Root 1 0 R /Prev " + std::to_string(table));
    fixtures.push_back({"stream section over a table", b.Bytes(), OnePage("", kRed), 1});
  }
  // A hybrid file: the table gives the object-stream member as free, its XRefStm lists it.
  {
    PdfBuilder b = OnePageBuilder("/Resources 5 0 R", kHalfBlue);
    b.ObjectStream(6, {{5, kHalfResources}});
    std::string rows;
    rows += '\x02';
    rows += std::string("\x00\x00\x00\x06\x00\x00", 6);
    const size_t stream = b.Stream(
        7, "/Type /XRef /Size 8 /W [1 4 2] /Index [5 1] /Filter /FlateDecode",
        pdftest::Deflate(rows));
    const size_t table = b.Bytes().size();
    std::string text = "xref\n0 8\n0000000000 65535 f \n";
    for (int n = 1; n <= 7; ++n) {
      text += n == 5 ? "0000000000 00001 f \n"
                     : pdftest::Format("%010lld %05lld n \n",
                                       static_cast<long long>(b.OffsetOf(n)), 0);
    }
    text += "trailer\n<< /Size 8 /Root 1 0 R /XRefStm " + std::to_string(stream) +
            " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
    b.Raw(text);
    PdfBuilder clean = OnePageBuilder("/Resources 5 0 R", kHalfBlue);
    clean.Object(5, kHalfResources);
    clean.ClassicXref("/Root 1 0 R");
    fixtures.push_back({"hybrid XRefStm", b.Bytes(), clean.Bytes(), 1});
  }
  // Compressed objects whose index fields are swapped: the stream's own table decides.
  {
    PdfBuilder b;
    b.Object(1, kCatalog);
    b.ObjectStream(10, {{2, kOnePage}, {3, Page("/Contents 4 0 R")}});
    b.Stream(4, "", kBlue);
    b.XrefStream(11,
                 {{1, 1, static_cast<long long>(b.OffsetOf(1)), 0},
                  {2, 2, 10, 1},
                  {3, 2, 10, 0},
                  {4, 1, static_cast<long long>(b.OffsetOf(4)), 0},
                  {10, 1, static_cast<long long>(b.OffsetOf(10)), 0}},
                 "/Root 1 0 R");
    fixtures.push_back({"object-stream indices swapped", b.Bytes(), plain, 1});
  }
  // Two bytes added after the header line, the offsets of the table left as they were.
  {
    std::string bytes = plain;
    const size_t body = bytes.find("1 0 obj");
    bytes.insert(body, "\n\n");
    const size_t xref = bytes.rfind("xref\n");
    fixtures.push_back(
        {"offsets two bytes short", WithStartxref(bytes, static_cast<long long>(xref)), plain, 1});
  }
  // An update that frees the page's resources: a free entry is free, the old object gone.
  {
    PdfBuilder b = OnePageBuilder("/Resources 5 0 R", kHalfBlue);
    b.Object(5, kHalfResources);
    const size_t table = b.ClassicXref("/Root 1 0 R");
    const size_t update = b.Bytes().size();
    b.Raw("xref\n5 1\n0000000000 00001 f \ntrailer\n<< /Size 6 /Root 1 0 R /Prev " +
          std::to_string(table) + " >>\nstartxref\n" + std::to_string(update) + "\n%%EOF\n");
    fixtures.push_back({"freed by an update", b.Bytes(), OnePage("", kHalfBlue), 1});
  }
  // A Length too short, and one beyond the end of the data.
  for (const char* length : {"/Length 7", "/Length 900"}) {
    PdfBuilder b;
    b.Object(1, kCatalog);
    b.Object(2, kOnePage);
    b.Object(3, Page("/Contents 4 0 R"));
    b.Stream(4, "", std::string(kBlue) + " " + kRed, length);
    b.ClassicXref("/Root 1 0 R");
    fixtures.push_back({length[8] == '7' ? "Length too short" : "Length too long", b.Bytes(),
                        OnePage("", std::string(kBlue) + " " + kRed), 1});
  }
  // A page dictionary with a font name written with a space in it.
  {
    PdfBuilder b;
    b.Object(1, kCatalog);
    b.Object(2, kOnePage);
    b.Object(3, "<< /Type /Page /Parent 2 0 R /BaseFont /Arial Bold /MediaBox [0 0 60 40] "
                "/Contents 4 0 R >>");
    b.Stream(4, "", kBlue);
    b.ClassicXref("/Root 1 0 R");
    fixtures.push_back({"stray keyword in a dictionary", b.Bytes(), plain, 1});
  }
  // Empty streams: an empty part of a content array, and a page whose content is empty.
  {
    PdfBuilder b;
    b.Object(1, kCatalog);
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>");
    b.Object(3, Page("/Contents [4 0 R 5 0 R]"));
    b.Object(4, "<< /Length 0 >>\nstream\nendstream");
    b.Stream(5, "", kBlue);
    b.Object(6, Page("/Contents 7 0 R"));
    b.Object(7, "<< >>\nstream\r\nendstream");
    b.ClassicXref("/Root 1 0 R");
    fixtures.push_back({"empty streams", b.Bytes(), b.Bytes(), 2});
  }
  // Objects the index does not know: the content only the recovery scan finds.
  {
    PdfBuilder b;
    b.Object(1, kCatalog);
    b.Object(2, kOnePage);
    b.Object(3, Page("/Contents 9 0 R"));
    b.ClassicXref("/Root 1 0 R");
    std::string bytes = b.Bytes();
    const std::string content = "9 0 obj\n<< /Length " + std::to_string(strlen(kBlue)) +
                                " >>\nstream\n" + kBlue + "\nendstream\nendobj\n";
    bytes.insert(bytes.find("xref\n"), content);
    const size_t xref = bytes.rfind("xref\n");
    fixtures.push_back({"content beyond the index", WithStartxref(bytes, static_cast<long long>(xref)),
                        plain, 1});
  }
  // A Count above the pages there are.
  {
    PdfBuilder b;
    b.Object(1, kCatalog);
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 5 >>");
    b.Object(3, Page("/Contents 4 0 R"));
    b.Stream(4, "", kBlue);
    b.Object(5, Page("/Contents 6 0 R"));
    b.Stream(6, "", kRed);
    b.ClassicXref("/Root 1 0 R");
    std::string clean = b.Bytes();
    clean.replace(clean.find("/Count 5"), 8, "/Count 2");
    fixtures.push_back({"Count above the pages", b.Bytes(), clean, 2});
  }
  // One page listed twice.
  {
    PdfBuilder b;
    b.Object(1, kCatalog);
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>");
    b.Object(3, Page("/Contents 4 0 R"));
    b.Stream(4, "", kBlue);
    b.ClassicXref("/Root 1 0 R");
    fixtures.push_back({"page listed twice", b.Bytes(), TwoPages(kBlue), 2});
  }
  // Pages written straight into Kids, without Parent.
  {
    PdfBuilder b;
    b.Object(1, kCatalog);
    b.Object(2, "<< /Type /Pages /Kids [<< /Type /Page /MediaBox [0 0 60 40] /Contents 4 0 R >> "
                "<< /Type /Page /MediaBox [0 0 60 40] /Contents 5 0 R >>] /Count 2 >>");
    b.Stream(4, "", kBlue);
    b.Stream(5, "", kRed);
    b.ClassicXref("/Root 1 0 R");
    fixtures.push_back({"pages written into Kids", b.Bytes(), TwoPages(kRed), 2});
  }
  // The content stream numbered 2^31 - 1, the highest number there is.
  {
    PdfBuilder b;
    b.Object(1, kCatalog);
    b.Object(2, kOnePage);
    b.Object(3, Page("/Contents 2147483647 0 R"));
    b.Stream(2147483647, "", kBlue);
    const size_t table = b.Bytes().size();
    std::string text = "xref\n0 4\n0000000000 65535 f \n";
    for (int n = 1; n <= 3; ++n)
      text += pdftest::Format("%010lld %05lld n \n", static_cast<long long>(b.OffsetOf(n)), 0);
    text += pdftest::Format("2147483647 1\n%010lld %05lld n \n",
                            static_cast<long long>(b.OffsetOf(2147483647)), 0);
    text += "trailer\n<< /Size 2147483648 /Root 1 0 R >>\nstartxref\n" + std::to_string(table) +
            "\n%%EOF\n";
    b.Raw(text);
    fixtures.push_back({"object number 2^31 - 1", b.Bytes(), plain, 1});
  }
  // Two generations of one number, both in use (a repaired file has no table to say otherwise).
  {
    PdfBuilder b;
    b.Object(1, kCatalog);
    b.Object(2, kOnePage);
    b.Object(3, Page("/Contents 5 1 R /Resources << /ExtGState << /G 5 0 R >> >>"));
    b.Object(5, "<< /ca 0.5 >>");
    b.Stream(5, "", kHalfBlue, "", 1);
    b.Raw("trailer\n<< /Root 1 0 R >>\n%%EOF\n");
    fixtures.push_back({"two generations of one number", b.Bytes(),
                        OnePage("/Resources " + std::string(kHalfResources), kHalfBlue), 1});
  }
  return fixtures;
}

// Every page (fewer than ten) as a PPM at a small resolution; empty when pdftoppm failed.
std::vector<std::string> RenderPages(const std::string& pdftoppm, const std::string& path,
                                     const std::string& base, uint64_t pages) {
  std::vector<std::string> images;
  if (qvtest::RunTool({pdftoppm, "-r", "36", path, base}).exitCode != 0) return images;
  for (uint64_t p = 1; p <= pages; ++p)
    images.push_back(qvtest::ReadFile(base + "-" + std::to_string(p) + ".ppm"));
  return images;
}

// A zlib stream of 1 + 258 * copies zero bytes, made without compressing them: one block of
// fixed codes, a literal 0 and then copies of 258 bytes at distance 1.
std::string ZerosAsZlib(uint64_t copies) {
  std::string out = "\x78\x01";
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](uint32_t value, int n) {  // least significant bit first
    for (int i = 0; i < n; ++i) {
      bits |= ((value >> i) & 1u) << count;
      if (++count == 8) {
        out += static_cast<char>(bits);
        bits = 0;
        count = 0;
      }
    }
  };
  auto code = [&](uint32_t value, int n) {  // Huffman codes go most significant bit first
    for (int i = n - 1; i >= 0; --i) put((value >> i) & 1u, 1);
  };
  put(1, 1);            // the last block
  put(1, 2);            // fixed codes
  code(0x30, 8);        // literal 0
  for (uint64_t i = 0; i < copies; ++i) {
    code(0xC5, 8);      // length 258
    code(0, 5);         // distance 1
  }
  code(0, 7);           // end of block
  if (count) out += static_cast<char>(bits);
  const uint64_t total = 1 + 258 * copies;
  const uint32_t adler = static_cast<uint32_t>((total % 65521) << 16) | 1u;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(adler >> shift);
  return out;
}

// Compresses the bytes losslessly; the output bytes, "" on failure (message in error).
std::string Compress(const qvtest::TempDir& dir, const std::string& bytes, std::string* error) {
  const std::string source = dir.file("source.pdf");
  const std::string target = dir.file("target.pdf");
  qvtest::WriteFile(source, bytes);
  LPDFCompressWriter writer(source, target, false, 100);
  LDefaultProgressHandler quiet;
  if (writer.Save(&quiet) != 0) {
    *error = writer.errorText;
    return "";
  }
  return qvtest::ReadFile(target);
}

}  // namespace

TEST(PDFRealWorld, OpensWhatOtherReadersOpen) {
  for (const Fixture& f : OpeningFixtures()) {
    SCOPED_TRACE(f.name);
    LPDFDocument document;
    LDefaultProgressHandler quiet;
    ASSERT_EQ(document.OpenMemory(&quiet, f.bytes.data(), f.bytes.size(), kPDFAccessCopy, nullptr),
              0)
        << document.GetErrorText();
    // Every page there is is a dictionary whose content decodes to something (a Count above
    // the pages leaves the places of the pages that are not there empty).
    uint64_t content = 0, pages = 0;
    for (uint64_t p = 1; p <= document.GetPageCount(); ++p) {
      LPDFObject* page = document.GetPage(p);
      if (!page) continue;
      ++pages;
      ASSERT_EQ(page->GetKind(), kPDFKindDictionary) << p;
      LPDFObject* contents = static_cast<LPDFDictionary*>(page)->GetNoRef("Contents");
      ASSERT_NE(contents, nullptr) << p;
      std::vector<LPDFObject*> parts;
      LPDFHolder<LPDFArray> array;
      if (contents->GetKind() == kPDFKindArray) {
        for (uint64_t i = 0; i < static_cast<LPDFArray*>(contents)->GetCount(); ++i)
          parts.push_back(static_cast<LPDFArray*>(contents)->GetAtNoRef(static_cast<int64_t>(i)));
      } else {
        parts.push_back(contents);
      }
      for (LPDFObject* part : parts) {
        ASSERT_EQ(part->GetKind(), kPDFKindReference);
        LPDFHolder<LPDFStream> stream(static_cast<LPDFReference*>(part)->LoadStream());
        ASSERT_TRUE(stream) << p;
        content += stream->GetDecodedLength();
      }
    }
    EXPECT_EQ(pages, f.pages);
    EXPECT_GT(content, 0u);
  }
}

TEST(PDFRealWorld, CompressedFilesPassQpdfAndRenderAsMeant) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  qvtest::TempDir dir;
  int index = 0;
  for (const Fixture& f : OpeningFixtures()) {
    SCOPED_TRACE(f.name);
    const std::string tag = std::to_string(++index);
    std::string error;
    const std::string output = Compress(dir, f.bytes, &error);
    ASSERT_FALSE(output.empty()) << error;
    EXPECT_EQ(pdfwrite::QpdfCheck(qpdf, output), "");
    const std::string written = dir.file("written.pdf");
    const std::string meant = dir.file("meant.pdf");
    qvtest::WriteFile(written, output);
    qvtest::WriteFile(meant, f.clean);
    const std::vector<std::string> expected =
        RenderPages(pdftoppm, meant, dir.file("m" + tag), f.pages);
    const std::vector<std::string> got = RenderPages(pdftoppm, written, dir.file("w" + tag), f.pages);
    ASSERT_FALSE(expected.empty() || expected[0].empty());
    ASSERT_EQ(expected.size(), f.pages);
    ASSERT_EQ(got.size(), f.pages);
    // No page more than meant.
    EXPECT_EQ(qvtest::ReadFile(dir.file("w" + tag + "-" + std::to_string(f.pages + 1) + ".ppm")),
              "");
    for (uint64_t p = 0; p < f.pages; ++p) EXPECT_TRUE(expected[p] == got[p]) << "page " << p + 1;
  }
}

// What Compress PDF used to lose from valid files: a form written into the catalog (fields,
// values, widget parents), optional content with a hidden layer, the XMP metadata and the
// structure tree.
TEST(PDFRealWorld, CompressKeepsFormsLayersMetadataAndStructure) {
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  PdfBuilder b;
  b.Object(1,
           "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) >>"
           " /OCProperties << /OCGs [8 0 R] /D << /OFF [8 0 R] /Order [8 0 R] >> >>"
           " /Metadata 9 0 R /StructTreeRoot 10 0 R /MarkInfo << /Marked true >> >>");
  b.Object(2, kOnePage);
  b.Object(3, Page("/Contents 4 0 R /Annots [6 0 R] /StructParents 0"
                   " /Resources << /Properties << /oc1 8 0 R >> >>"));
  b.Stream(4, "", "/OC /oc1 BDC 1 0 0 rg 0 0 60 40 re f EMC " + std::string(kBlue));
  b.Object(5, "<< /FT /Tx /T (name) /V (hello) /Kids [6 0 R] >>");
  b.Object(6, "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [30 5 55 20] /P 3 0 R"
              " /AP << /N 7 0 R >> >>");
  b.Stream(7, "/Type /XObject /Subtype /Form /BBox [0 0 25 15]", "0 1 0 rg 0 0 25 15 re f");
  b.Object(8, "<< /Type /OCG /Name (Hidden) >>");
  b.Stream(9, "/Type /Metadata /Subtype /XML", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
  b.Object(10, "<< /Type /StructTreeRoot /K [11 0 R] /ParentTree 12 0 R >>");
  b.Object(11, "<< /Type /StructElem /S /Figure /P 10 0 R /Pg 3 0 R /K 0 >>");
  b.Object(12, "<< /Nums [0 [11 0 R]] >>");
  b.ClassicXref("/Root 1 0 R");
  qvtest::TempDir dir;
  std::string error;
  const std::string output = Compress(dir, b.Bytes(), &error);
  ASSERT_FALSE(output.empty()) << error;
  EXPECT_EQ(pdfwrite::QpdfCheck(qpdf, output), "");
  EXPECT_EQ(output.find(" 0 0 R"), std::string::npos);
  const std::string source = dir.file("in.pdf");
  const std::string written = dir.file("out.pdf");
  qvtest::WriteFile(source, b.Bytes());
  qvtest::WriteFile(written, output);
  // The hidden layer stays hidden, the widget shows its appearance.
  const std::vector<std::string> before = RenderPages(pdftoppm, source, dir.file("i"), 1);
  const std::vector<std::string> after = RenderPages(pdftoppm, written, dir.file("o"), 1);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(before[0] == after[0]);

  pdfwrite::OpenedFile file(output);
  ASSERT_EQ(file.xref, 0);
  LPDFDictionary* catalogDict = nullptr;
  ASSERT_TRUE(file.file.LoadCatalog(&catalogDict));
  LPDFHolder<LPDFDictionary> catalog(catalogDict);
  auto follow = [&](LPDFObject* value) {
    return value && value->GetKind() == kPDFKindReference
               ? file.Load(value->objectNumber, value->generation)
               : LPDFHolder<LPDFObject>();
  };
  // The form: its field with its value, the widget's parent a written field.
  LPDFHolder<LPDFObject> form = follow(catalog->GetNoRef("AcroForm"));
  ASSERT_TRUE(form && form->GetKind() == kPDFKindDictionary);
  LPDFArray* fields = static_cast<LPDFDictionary*>(form.Get())->GetArrayNoRef("Fields");
  ASSERT_TRUE(fields && fields->GetCount() == 1);
  LPDFHolder<LPDFObject> field = follow(fields->GetAtNoRef(0));
  ASSERT_TRUE(field && field->GetKind() == kPDFKindDictionary);
  auto* fieldDict = static_cast<LPDFDictionary*>(field.Get());
  EXPECT_EQ(pdfwrite::Bytes(static_cast<LPDFString*>(fieldDict->GetNoRef("V"))), "hello");
  LPDFHolder<LPDFObject> widget = follow(fieldDict->GetArrayNoRef("Kids")->GetAtNoRef(0));
  ASSERT_TRUE(widget && widget->GetKind() == kPDFKindDictionary);
  LPDFObject* parent = static_cast<LPDFDictionary*>(widget.Get())->GetNoRef("Parent");
  ASSERT_TRUE(parent && parent->GetKind() == kPDFKindReference);
  EXPECT_EQ(parent->objectNumber, fields->GetAtNoRef(0)->objectNumber);
  // Optional content, metadata, structure: present and leading to written objects.
  LPDFObject* properties = catalog->GetNoRef("OCProperties");
  ASSERT_TRUE(properties && properties->GetKind() == kPDFKindDictionary);
  LPDFHolder<LPDFObject> ocg = follow(
      static_cast<LPDFDictionary*>(properties)->GetArrayNoRef("OCGs")->GetAtNoRef(0));
  ASSERT_TRUE(ocg && ocg->GetKind() == kPDFKindDictionary);
  LPDFHolder<LPDFObject> metadata = follow(catalog->GetNoRef("Metadata"));
  ASSERT_TRUE(metadata && metadata->GetKind() == kPDFKindStream);
  LPDFHolder<LPDFObject> tree = follow(catalog->GetNoRef("StructTreeRoot"));
  ASSERT_TRUE(tree && tree->GetKind() == kPDFKindDictionary);
  LPDFHolder<LPDFObject> element =
      follow(static_cast<LPDFDictionary*>(tree.Get())->GetArrayNoRef("K")->GetAtNoRef(0));
  ASSERT_TRUE(element && element->GetKind() == kPDFKindDictionary);
  EXPECT_EQ(static_cast<LPDFDictionary*>(element.Get())->GetNoRef("Pg")->GetKind(),
            kPDFKindReference);
  EXPECT_TRUE(catalog->HasKey("MarkInfo"));
}

// Failures that remain say why.
TEST(PDFRealWorld, RefusedFilesCarryAMessage) {
  qvtest::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
  };
  PdfBuilder noPages;
  noPages.Object(1, kCatalog);
  noPages.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  noPages.Object(3, "42");
  noPages.ClassicXref("/Root 1 0 R");
  for (const Case& c : {Case{"no page resolves", noPages.Bytes()},
                        Case{"nothing at all", std::string("%PDF-1.4\nnothing\n")}}) {
    std::string error;
    EXPECT_EQ(Compress(dir, c.bytes, &error), "") << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

// A file of a few hundred bytes whose streams decode to hundreds of megabytes each: the
// document's decode budget ends them after a few tens of megabytes all told, while a stream that
// decoded within the budget once decodes again at every use. Decodes whose reader is stopped end
// at once, draw next to nothing on the budget and are not taken for streams that failed.
TEST(PDFRealWorld, DecodeBudgetEndsStreamsThatExplode) {
  // 96 MiB of zeros through Flate twice: a few hundred bytes.
  const std::string inner = ZerosAsZlib((uint64_t{96} << 20) / 258);
  const std::string bomb = pdftest::Deflate(inner);
  ASSERT_LT(bomb.size(), 2000u);
  PdfBuilder b;
  b.Object(1, kCatalog);
  b.Object(2, kOnePage);
  b.Object(3, Page("/Contents 4 0 R"));
  b.Stream(4, "/Filter /FlateDecode", pdftest::Deflate(kBlue));
  for (int n = 5; n <= 7; ++n)
    b.Stream(n, "/Filter [/FlateDecode /FlateDecode]", bomb);
  b.ClassicXref("/Root 1 0 R");
  LPDFDocument document;
  LDefaultProgressHandler quiet;
  ASSERT_EQ(document.OpenMemory(&quiet, b.Bytes().data(), b.Bytes().size(), 0, nullptr), 0)
      << document.GetErrorText();
  LPDFFile* file = document.GetFile();
  const uint64_t budget = file->GetDecodeBudget();
  EXPECT_LT(budget, uint64_t{96} << 20);
  struct Stopped : LDefaultProgressHandler {
    bool IsCancelled() override { return true; }
  } stopped;
  {
    const LPDFDecodeCancelScope scope(file, &stopped);
    for (int n = 4; n <= 5; ++n)
      EXPECT_FALSE(LPDFHolder<LPDFStream>(LPDFReference(file, n, 0).LoadStream())) << n;
  }
  EXPECT_EQ(file->decodeCancel.load(), nullptr);
  EXPECT_GT(file->GetDecodeBudget() + (uint64_t{2} << 20), budget);
  LPDFHolder<LPDFStream> content(LPDFReference(file, 4, 0).LoadStream());
  ASSERT_TRUE(content);
  for (int round = 0; round < 5; ++round) {
    for (int n = 5; n <= 7; ++n) EXPECT_FALSE(LPDFReference(file, n, 0).LoadStream()) << n;
  }
  EXPECT_EQ(file->GetDecodeBudget(), 0u);
  // The content decoded within the budget: it decodes again, as often as it is used.
  LPDFHolder<LPDFStream> again(LPDFReference(file, 4, 0).LoadStream());
  ASSERT_TRUE(again);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(again->GetDecodedData()),
                        again->GetDecodedLength()),
            kBlue);
}
