// Compress PDF on a document with a CCITT Group 4 scan, an ICC-based RGB photograph and a
// lossless JPEG 2000 photograph: both modes pass qpdf's check, pdfimages lists the new JBIG2 and
// JPEG 2000 encodings, lossless mode renders (pdftoppm) exactly as before and lossy mode within
// 35 dB PSNR.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "pdf/core/LPDFObject.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/write/LPDFWriter.h"
#include "tests/codecs/builtin/TiffStripReader.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/PdfIccFixture.h"
#include "tests/support/TestSupport.h"

namespace {

// The PDF dictionaries in the test repeat these sizes as literals, in Width, Height, Columns, Rows
// and the MediaBox entries, so both places must change together.
constexpr int kScanWidth = 400, kScanHeight = 300;
constexpr int kPhotoWidth = 240, kPhotoHeight = 180;

// A scanned page: lines of letter-like rings and stems (1 = ink).
std::string ScanPbm() {
  // Each PBM row is padded to whole bytes: 400 pixels take 50.
  const int rowBytes = (kScanWidth + 7) / 8;
  std::string out = "P4\n" + std::to_string(kScanWidth) + " " + std::to_string(kScanHeight) + "\n";
  for (int y = 0; y < kScanHeight; ++y) {
    std::string row(rowBytes, '\0');
    for (int x = 0; x < kScanWidth; ++x) {
      // The pattern repeats in cells of 17 by 30 pixels. Squared distances from 25 to 49 around
      // column 8, row 10 draw a ring between radius 5 and 7, column 15 holds a stem 20 rows high,
      // and rows 22 to 29 stay blank between the text lines.
      const int cx = x % 17 - 8, cy = y % 30 - 10, r = cx * cx + cy * cy;
      const bool ink = y % 30 < 22 && ((r >= 25 && r <= 49) || (x % 17 == 15 && y % 30 < 20));
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
      if (ink) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
    out += row;
  }
  return out;
}

// Peak signal-to-noise ratio in dB over the bytes of two files. Different sizes or empty input
// give 0, so a failed rendering misses the 35 dB limit. Equal files give 99, which avoids a
// division by zero. A mean squared error of 1 gives about 48 dB.
double Psnr(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]);
    sum += d * d;
  }
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / a.size()));
}

}  // namespace

// Builds a PDF with three pages, one picture on each: the fax scan, a Flate photo with an ICC
// profile and a JPEG 2000 photo. It is compressed in both modes, and each result is judged by
// outside tools before the stored stream lengths are compared.
TEST(PDFCompressImages, JBIG2AndJPEG2000WhereShorter) {
  QV_REQUIRE_TOOL(convert, "convert");
  QV_REQUIRE_TOOL(tiffcp, "tiffcp");
  QV_REQUIRE_TOOL(qpdf, "qpdf");
  QV_REQUIRE_TOOL(pdfimages, "pdfimages");
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  QV_REQUIRE_TOOL(opjCompress, "opj_compress");
  qvtest::TempDir dir;
  const std::string photo = pdftest::SmoothPhoto(kPhotoWidth, kPhotoHeight);
  ASSERT_TRUE(qvtest::WriteFile(dir.file("photo.ppm"), "P6\n" + std::to_string(kPhotoWidth) + " " +
                                                           std::to_string(kPhotoHeight) +
                                                           "\n255\n" + photo));
  ASSERT_EQ(qvtest::RunTool({opjCompress, "-i", dir.file("photo.ppm"), "-o", dir.file("photo.jp2")})
                .exitCode,
            0);
  const std::string jp2 = qvtest::ReadFile(dir.file("photo.jp2"));
  ASSERT_FALSE(jp2.empty());
  ASSERT_TRUE(qvtest::WriteFile(dir.file("scan.pbm"), ScanPbm()));
  ASSERT_EQ(
      qvtest::RunTool({convert, dir.file("scan.pbm"), "-compress", "Group4", dir.file("a.tif")})
          .exitCode,
      0);
  // The 100000 rows per strip exceed the 300 of the scan, so the whole picture lands in one strip.
  // The PDF stream needs the Group 4 data as one continuous block.
  ASSERT_EQ(
      qvtest::RunTool({tiffcp, "-c", "g4", "-r", "100000", dir.file("a.tif"), dir.file("g4.tif")})
          .exitCode,
      0);
  qvtest::TiffStrip strip;
  ASSERT_TRUE(qvtest::ReadTiffStrip(qvtest::ReadFile(dir.file("g4.tif")), &strip));
  const std::string g4 = strip.data;
  ASSERT_FALSE(g4.empty());

  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 10 0 R] /Count 3 >>");
  b.Object(3,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /XObject "
           "<< /Im1 5 0 R >> >> /Contents 6 0 R >>");
  b.Object(4,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 240 180] /Resources << /XObject "
           "<< /Im2 7 0 R >> >> /Contents 8 0 R >>");
  // K -1 selects Group 4 coding. Columns and Rows have to match the scan for the data to decode
  // properly.
  b.Stream(5,
           "/Type /XObject /Subtype /Image /Width 400 /Height 300 /BitsPerComponent 1 "
           "/ColorSpace /DeviceGray /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 400 "
           "/Rows 300 >>",
           g4);
  b.Stream(6, "", "q 400 0 0 300 0 0 cm /Im1 Do Q");
  b.Stream(7,
           "/Type /XObject /Subtype /Image /Width 240 /Height 180 /BitsPerComponent 8 "
           "/ColorSpace [/ICCBased 9 0 R] /Filter /FlateDecode",
           pdftest::Deflate(photo));
  b.Stream(8, "", "q 240 0 0 180 0 0 cm /Im2 Do Q");
  b.Stream(9, "/N 3 /Alternate /DeviceRGB", pdftest::SrgbProfileBytes());
  b.Object(10,
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 240 180] /Resources << /XObject "
           "<< /Im3 11 0 R >> >> /Contents 12 0 R >>");
  // Colour space and bit depth are left out because the JPEG 2000 data carries its own.
  b.Stream(11, "/Type /XObject /Subtype /Image /Width 240 /Height 180 /Filter /JPXDecode", jp2);
  b.Stream(12, "", "q 240 0 0 180 0 0 cm /Im3 Do Q");
  b.ClassicXref("/Root 1 0 R");
  const std::string source = dir.file("source.pdf");
  ASSERT_TRUE(qvtest::WriteFile(source, b.Bytes()));
  qvtest::SaveFuzzSeed("pdf_rewrite", "ccitt_and_icc_images", b.Bytes());

  // At 72 dpi one point is one pixel, so each picture is drawn at its own size. Every call writes
  // to the same file name, which is why the result is read back at once.
  auto render = [&](const std::string& pdf, int page) {
    const std::string prefix = dir.file("render");
    const qvtest::ToolResult r =
        qvtest::RunTool({pdftoppm, "-r", "72", "-f", std::to_string(page), "-l",
                         std::to_string(page), "-singlefile", pdf, prefix});
    EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
    return qvtest::ReadFile(prefix + ".ppm");
  };
  // The image encodings pdfimages lists, page by page ("ccitt", "jbig2", "jpx", "image").
  auto encodings = [&](const std::string& pdf) {
    const qvtest::ToolResult r = qvtest::RunTool({pdfimages, "-list", pdf});
    EXPECT_EQ(r.exitCode, 0);
    std::vector<std::string> out;
    // From here on, at stands on the line break before the next row to read.
    size_t at = r.output.find('\n', r.output.find('\n') + 1);  // past the two header lines
    while (at != std::string::npos && at + 1 < r.output.size()) {
      const size_t end = r.output.find('\n', at + 1);
      char type[32] = "", encoding[32] = "";
      int page = 0, number = 0, width = 0, height = 0;
      char colour[32] = "";
      int comp = 0, bpc = 0;
      // A row counts only when all nine columns are read. The limit of 31 characters leaves room
      // for the final zero in the buffers of 32.
      if (sscanf(r.output.substr(at + 1, end - at - 1).c_str(), "%d %d %31s %d %d %31s %d %d %31s",
                 &page, &number, type, &width, &height, colour, &comp, &bpc, encoding) == 9)
        out.push_back(encoding);
      at = end;
    }
    return out;
  };
  // Confirms the starting point: pdfimages lists the Flate photo as "image", so a later "jpx" in
  // its place shows a real change.
  EXPECT_EQ(encodings(source), (std::vector<std::string>{"ccitt", "image", "jpx"}));

  // The scan becomes JBIG2 in both modes. Only lossy mode turns the Flate photo into JPEG 2000.
  struct Mode {
    bool lossy;
    std::vector<std::string> encodings;
  } modes[] = {{false, {"jbig2", "image", "jpx"}}, {true, {"jbig2", "jpx", "jpx"}}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.lossy ? "lossy" : "lossless");
    const std::string target = dir.file(m.lossy ? "lossy.pdf" : "lossless.pdf");
    LPDFCompressWriter writer(source, target, m.lossy, 75);
    LDefaultProgressHandler progress;
    ASSERT_EQ(writer.Save(&progress), 0);
    const qvtest::ToolResult check = qvtest::RunTool({qpdf, "--check", target});
    EXPECT_EQ(check.exitCode, 0) << check.output << check.errorOutput;
    EXPECT_EQ(encodings(target), m.encodings);
    // The scan is lossless in both modes.
    EXPECT_TRUE(render(target, 1) == render(source, 1));
    // Pages 2 and 3 hold the photos, the only pictures that lossy mode may alter.
    for (int page : {2, 3}) {
      SCOPED_TRACE(page);
      const std::string before = render(source, page), after = render(target, page);
      if (m.lossy)
        EXPECT_GE(Psnr(before, after), 35.0);
      else
        EXPECT_TRUE(after == before);
    }
  }
  // The lossless JPEG 2000 picture shrank in lossy mode and stayed as it was otherwise.
  LPDFDocument lossless, lossy;
  // These are the files the loop above left in the folder, so both modes must have been saved by
  // now.
  ASSERT_EQ(lossless.Open(nullptr, dir.file("lossless.pdf"), 0, nullptr), 0);
  ASSERT_EQ(lossy.Open(nullptr, dir.file("lossy.pdf"), 0, nullptr), 0);
  // Returns the stored, still encoded length of a picture on the third page, or 0 when its stream
  // does not load. The name must exist in the resources of that page.
  auto imageLength = [](LPDFDocument& d, const char* name) {
    auto* page = static_cast<LPDFDictionary*>(d.GetPage(3));
    LPDFHolder<LPDFObject> resources, xobjects, image;
    page->Get(resources.Out(), "Resources");
    static_cast<LPDFDictionary*>(resources.Get())->Get(xobjects.Out(), "XObject");
    // This call returns the reference itself instead of the object behind it, as the cast and
    // LoadStream below require.
    LPDFObject* ref = static_cast<LPDFDictionary*>(xobjects.Get())->GetNoRef(name);
    LPDFHolder<LPDFStream> stream(static_cast<LPDFReference*>(ref)->LoadStream());
    return stream ? stream->GetRawLength() : 0;
  };
  // Page 3 embeds the file from opj_compress as it is, so an unchanged stream has exactly the
  // length of that file.
  EXPECT_EQ(imageLength(lossless, "Im3"), jp2.size());
  EXPECT_LT(imageLength(lossy, "Im3"), jp2.size() / 2);
  EXPECT_LT(qvtest::ReadFile(dir.file("lossy.pdf")).size(),
            qvtest::ReadFile(dir.file("lossless.pdf")).size());
}
