// Vector files loaded into drawing documents by their extension: SVG (also compressed) as one
// page, PDF page ranges, encrypted PDFs with their permission answers, and Illustrator files by
// their preview pictures or their pages.
#include <cairo.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "base/settings/LBase64.h"
#include "pdf/document/LPDFSecurityHandler.h"
#include "pdf/drawing/LDrawingLoaders.h"
#include "vector/LDrawingItems.h"
#include "vector/LDrawingPage.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

// One red rectangle on a 120 x 80 canvas: the SVG test expects exactly one item and a width of
// 120, so a change to the drawing has to be carried over there.
const char kSvg[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='80'>"
    "<rect x='10' y='10' width='50' height='30' fill='red'/></svg>";

// Adding 16 to the window bits of 15 makes zlib write a gzip wrapper instead of its own, which is
// the form an .svgz file has. Everything is compressed by a single call with Z_FINISH, so the
// output buffer must hold the whole result from the start: the 128 spare bytes leave room for the
// header and trailer when short input hardly shrinks.
std::string Gzip(const std::string& data) {
  z_stream z = {};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(data.size() + 128, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // The buffer was sized by estimate, so it is cut to the bytes zlib really wrote; otherwise zero
  // padding would follow the gzip trailer.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// count pages, each with its own content; catalogExtras go into the catalog, extra objects
// follow from 100.
std::string Pdf(int count, const std::string& catalogExtras = "",
                const std::vector<std::pair<int, std::string>>& extra = {}) {
  // Page i is object 3 + 2i and its content is object 4 + 2i, so five pages take the numbers 3 to
  // 12. Extra objects numbered from 100 stay clear of them up to 48 pages; a 49th page would put
  // its content at 100.
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtras + " >>");
  std::string kids;
  for (int i = 0; i < count; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
  for (int i = 0; i < count; ++i) {
    b.Object(3 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 80] /Contents " +
                            std::to_string(4 + 2 * i) + " 0 R >>");
    b.Stream(4 + 2 * i, "", "1 0 0 rg 10 10 50 30 re f");
  }
  for (const auto& o : extra) b.Object(o.first, o.second);
  // The cross-reference table records where each object starts, so it is written after the last of
  // them, the extras included.
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

// A 3 x 2 PNG made by cairo.
std::string TinyPng(const qvtest::TempDir& dir) {
  // The picture is written to thumb.png in the caller's directory and read back as bytes. The file
  // stays there, so a test must not use that name for a file of its own.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 3, 2);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 0.5, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  const std::string path = dir.file("thumb.png");
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
  return qvtest::ReadFile(path);
}

// An XMP packet naming the format, with a PNG thumbnail when one is given.
std::string Packet(const std::string& format, const std::string& png) {
  LStringLongTemplate<char> base64;
  Base64EncodeToString(png.data(), png.size(), base64, kBase64NoLineBreaks);
  std::string thumbnails;
  // The width and height written here are those of TinyPng's picture and have to change with it.
  // With an empty png the packet keeps its format but has no thumbnail element at all, which is
  // the case that makes the loader convert the pages.
  if (!png.empty())
    thumbnails =
        "<xmp:Thumbnails><rdf:Alt><rdf:li rdf:parseType=\"Resource\"><xmpGImg:width>3"
        "</xmpGImg:width><xmpGImg:height>2</xmpGImg:height><xmpGImg:format>PNG</xmpGImg:format>"
        "<xmpGImg:image>" + std::string(base64.CStr()) + "</xmpGImg:image></rdf:li></rdf:Alt>"
        "</xmp:Thumbnails>";
  const std::string body =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:format>" + format + "</dc:format></rdf:Description>"
      "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
      "xmlns:xmpGImg=\"http://ns.adobe.com/xap/1.0/g/img/\">" + thumbnails +
      "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
  // The length counts the body alone, not the line breaks that set it off from the stream
  // keywords. The text returned is a complete stream object, so it can be passed to Pdf as an
  // extra.
  return "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(body.size()) +
         " >>\nstream\n" + body + "\nendstream";
}

}  // namespace

TEST(DrawingLoaders, SvgFilesGiveOnePage) {
  qvtest::TempDir dir;
  for (const char* name : {"a.svg", "a.svgz"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    // Only a.svgz ends in z, so only that file is compressed; both must give the same page.
    qvtest::WriteFile(path, std::string(name).back() == 'z' ? Gzip(kSvg) : std::string(kSvg));
    LDrawingDocument document;
    LDrawingLoadOptions options;
    ASSERT_EQ(LoadDrawingDocument(nullptr, path.c_str(), &document, &options), 0);
    ASSERT_EQ(document.GetPageCount(), 1u);
    EXPECT_FLOAT_EQ(document.GetPage(0)->width, 120);
    EXPECT_EQ(document.GetPage(0)->items.Count(), 1u);
    EXPECT_EQ(options.loadedAsPdf, 0);
    LDrawingPage page;
    EXPECT_EQ(LoadSvgPage(nullptr, path.c_str(), &page), 0);
    EXPECT_EQ(page.items.Count(), 1u);
  }
  // Other extensions are no vector files: the document keeps what it held.
  const std::string png = dir.file("a.png");
  // The bytes are a real, readable PNG, so the refusal with 2 does not come from damaged data.
  qvtest::WriteFile(png, TinyPng(dir));
  LDrawingDocument document;
  ASSERT_TRUE(document.AppendPage(new LDrawingPage));
  EXPECT_EQ(LoadDrawingDocument(nullptr, png.c_str(), &document, nullptr), 2);
  EXPECT_EQ(document.GetPageCount(), 1u);
  LDrawingPage page;
  EXPECT_EQ(LoadSvgPage(nullptr, png.c_str(), &page), 2);
}

TEST(DrawingLoaders, PdfPageRangesAndProtection) {
  qvtest::TempDir dir;
  const std::string path = dir.file("five.pdf");
  qvtest::WriteFile(path, Pdf(5));
  LDrawingDocument document;
  LDrawingLoadOptions options;
  // Only the first page is set, so the range runs to the end of the file: pages 2 to 5 of five
  // make the 4 pages expected below.
  options.firstPage = 2;
  ASSERT_EQ(LoadDrawingDocument(nullptr, path.c_str(), &document, &options), 0);
  EXPECT_EQ(document.GetPageCount(), 4u);
  EXPECT_EQ(options.loadedAsPdf, 1);
  EXPECT_FALSE(options.encrypted);
  const LDrawingPage* page = document.GetPage(0);
  ASSERT_TRUE(page);
  EXPECT_FLOAT_EQ(page->width, 100);
  // A PDF unit is 1/72 inch, and an inch has 25.4 mm, so one unit is about 0.3528 mm.
  EXPECT_FLOAT_EQ(page->mmPerUnitX, float(25.4 / 72));

  // The range checks above have already run by this point, so a machine without qpdf still reports
  // their failures.
  const std::string qpdf = qvtest::FindTool("qpdf");
  if (qpdf.empty()) GTEST_SKIP() << "qpdf is not installed";
  const std::string locked = dir.file("locked.pdf");
  // The user password opens the file but may not copy text from it, because of the extract option;
  // the owner password is not bound by that. The lone double dash ends the encryption options
  // before the file names.
  const auto r = qvtest::RunTool(
      {qpdf, "--encrypt", "user", "owner", "128", "--use-aes=y", "--extract=n", "--", path,
       locked});
  ASSERT_EQ(r.exitCode, 0) << r.errorOutput;
  const struct {
    const char* password;
    int result;
    bool permitted;
  } cases[] = {{nullptr, 2, false}, {"user", 2, false}, {"owner", 0, true}};
  // Copy permission is requested each time. Without a password the file cannot be opened, with the
  // user's it opens but withholds copying, and both end in 2 with no page added; the owner's gives
  // all 5 pages.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password ? c.password : "no password");
    LDrawingDocument out;
    LDrawingLoadOptions request;
    request.requestedPermissions = kPDFAccessCopy;
    request.password = c.password;
    EXPECT_EQ(LoadDrawingDocument(nullptr, locked.c_str(), &out, &request), c.result);
    // The flag is expected after failures too, so a caller can tell a locked file from other
    // errors.
    EXPECT_TRUE(request.encrypted);
    if (c.result == 2) {
      EXPECT_FALSE(request.permitted);
      EXPECT_FALSE(request.errorText.IsEmpty());
      EXPECT_EQ(out.GetPageCount(), 0u);
    } else {
      EXPECT_EQ(out.GetPageCount(), 5u);
    }
  }
}

TEST(DrawingLoaders, IllustratorFilesByPreviewOrPages) {
  qvtest::TempDir dir;
  const std::string png = TinyPng(dir);
  const struct {
    const char* name;
    std::string bytes;
    int pictureWidth;  // 0: the pages were converted
  } cases[] = {
      {"illustrator with an XMP thumbnail",
       Pdf(2, "/Metadata 100 0 R", {{100, Packet("application/vnd.adobe.illustrator", png)}}), 3},
      {"illustrator without a thumbnail",
       Pdf(2, "/Metadata 100 0 R", {{100, Packet("application/vnd.adobe.illustrator", "")}}), 0},
      {"another producer's PDF", Pdf(2, "/Metadata 100 0 R", {{100, Packet("application/pdf", png)}}),
       0},
      {"PostScript with a thumbnail comment",
       "%!PS-Adobe-3.0\n%%Creator: test\n%AI7_Thumbnail: 4 2 24\n%%BeginData: 50 Hex Bytes\n"
       "%000000111111222222333333444444555555666666777777\n%%EndData\n%%EndComments\nshowpage\n",
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is stored under the same .ai name, so the choice between picture and pages can
    // come only from the contents.
    const std::string path = dir.file("art.ai");
    qvtest::WriteFile(path, c.bytes);
    LDrawingDocument document;
    LDrawingLoadOptions options;
    ASSERT_EQ(LoadDrawingDocument(nullptr, path.c_str(), &document, &options), 0);
    // This stays 0 even when the pages of a PDF inside an .ai file were converted, while the .pdf
    // file in the test above reports 1.
    EXPECT_EQ(options.loadedAsPdf, 0);
    if (c.pictureWidth == 0) {
      EXPECT_EQ(document.GetPageCount(), 2u);
      continue;
    }
    ASSERT_EQ(document.GetPageCount(), 1u);
    const LDrawingPage* page = document.GetPage(0);
    // The page takes the picture's size in pixels as its units: 3 x 2 for the PNG and 4 x 2 for
    // the PostScript comment, hence one height for both. Each unit is again 1/72 inch.
    EXPECT_FLOAT_EQ(page->width, c.pictureWidth);
    EXPECT_FLOAT_EQ(page->height, 2);
    EXPECT_FLOAT_EQ(page->mmPerUnitX, 0.3527778f);
    ASSERT_EQ(page->items.Count(), 1u);
    const LDrawingItem* item = page->items.First();
    // The kind is asserted, not just expected, because the cast on the next line is valid only for
    // an image item.
    ASSERT_EQ(item->kind, LDrawingItem::kImage);
    EXPECT_FLOAT_EQ(static_cast<const LDrawingImage*>(item)->width.value, c.pictureWidth);
  }
  // A PostScript file without a preview fails; so does a damaged PDF, with the reader's words.
  const std::string path = dir.file("bad.ai");
  qvtest::WriteFile(path, "%!PS-Adobe-3.0\n%%EndComments\nshowpage\n");
  LDrawingDocument document;
  EXPECT_EQ(LoadDrawingDocument(nullptr, path.c_str(), &document, nullptr), 2);
  qvtest::WriteFile(path, "%PDF-1.4\nnothing here\n");
  LDrawingLoadOptions options;
  // The same file now begins with a PDF header but has no objects, and the failure must leave a
  // text in the options. The call before it passed no options, which the loader has to accept as
  // well.
  EXPECT_EQ(LoadDrawingDocument(nullptr, path.c_str(), &document, &options), 2);
  EXPECT_FALSE(options.errorText.IsEmpty());
}
