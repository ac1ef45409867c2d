// PDF pages turned into drawing documents: the page loop (ranges, rotation, cancellation), paths,
// colours, clips, images, text, shadings and widgets as items, and the whole road PDF -> drawing
// model -> SVG rendered by rsvg-convert (and the drawing rendered by our own renderer) against
// pdftoppm for the producer and hand-made fixtures.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "pdf/colour/LPDFColorSpace.h"
#include "pdf/core/LPDFTokenReader.h"
#include "pdf/document/LPDFDocument.h"
#include "pdf/content/LPDFDocumentFonts.h"
#include "pdf/content/LPDFPage.h"
#include "pdf/drawing/LPDFDrawingBuilder.h"
#include "pdf/drawing/LPDFDrawingPages.h"
#include "vector/LDrawingItems.h"
#include "vector/LDrawingPage.h"
#include "vector/render/LDrawingPicture.h"
#include "vector/render/LDrawingRenderer.h"
#include "vector/writers/LSvgWriter.h"
#include "tests/pdf/PdfDrawingCompare.h"
#include "tests/pdf/PdfFixtures.h"
#include "tests/pdf/PdfProducerFixtures.h"
#include "tests/pdf/PdfRenderCompare.h"
#include "tests/support/TestSupport.h"

namespace {

using pdfproducers::HandMadePage;
using pdfproducers::StreamBody;
using pdfdrawing::RoutePsnr;
using pdfdrawing::WorstRoutePsnr;

// A PDF of count pages of the given size, each filling a rectangle.
std::string PagesPdf(int count, const std::string& pageExtras = "") {
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < count; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  b.Object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
  for (int i = 0; i < count; ++i) {
    b.Object(3 + 2 * i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 160] /Contents " +
                            std::to_string(4 + 2 * i) + " 0 R " + pageExtras + " >>");
    b.Stream(4 + 2 * i, "", "0 0 1 rg 10 10 " + std::to_string(10 + i) + " 20 re f");
  }
  b.ClassicXref("/Root 1 0 R");
  return b.Bytes();
}

struct Converted {
  explicit Converted(const std::string& bytes, int first = 1, int last = -1,
                     LProgressHandler* progress = nullptr)
      : pdf(bytes) {
    opened = document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr);
    if (opened != 0) return;
    LPDFDrawingRequest request;
    request.document = &document;
    request.firstPage = first;
    request.lastPage = last;
    request.output = &drawing;
    result = ConvertPdfPagesToDrawing(progress, request);
  }
  // The items of the first page.
  std::vector<const LDrawingItem*> Items(uint64_t page = 0) const {
    std::vector<const LDrawingItem*> out;
    if (const LDrawingPage* p = drawing.GetPage(page))
      for (const LDrawingItem* i = p->items.First(); i; i = i->next) out.push_back(i);
    return out;
  }
  std::string pdf;
  LPDFDocument document;
  LDrawingDocument drawing;
  int opened = 2;
  int result = -1;
};

std::string Letters(const LDrawingPath& path) {
  std::string out;
  for (const LDrawingPathCommand* c = path.commands.First(); c; c = c->next)
    out += LDrawingPathCommand::kLetters[c->type];
  return out;
}

}  // namespace

TEST(PdfDrawingRoute, ProducerAndHandMadePagesAsSvgAndRenderedMatchPdftoppm) {
  QV_REQUIRE_TOOL(pdftoppm, "pdftoppm");
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  qvtest::TempDir dir;
  // Lowest figures measured, less a margin. Text is drawn by two rasterisers (pdftoppm snaps
  // glyphs to the pixel grid, rsvg does not); pdftoppm resamples ImageMagick's picture, which
  // sits on the page 1:1, with a one-pixel box filter that rsvg does not apply; tiled cells and
  // enlarged pictures meet the pixel grid at other phases. The drawing model has no blend
  // modes: an isolated group's circles in Soft Light come out in Normal, over the page, and so
  // do the circles that groups not isolated mix with what lies under them.
  const struct {
    const char* name;
    double minPsnr;
  } kFloors[] = {{"cairo", 26},  {"qpdf", 26},    {"ghostscript", 29}, {"imagemagick", 16},
                 {"tiling", 20}, {"form", 40},    {"images", 20},      {"axial", 32},
                 {"soft", 45},   {"rotated", 31}, {"hairlines", 36},   {"isolated", 17},
                 {"non-isolated group of multiplied", 21},
                 {"non-isolated group of differences", 10},
                 {"non-isolated group of exclusions", 9}};
  auto floor = [&](const std::string& name) {
    for (const auto& f : kFloors)
      if (name.rfind(f.name, 0) == 0) return f.minPsnr;
    return 30.0;
  };
  for (const pdfproducers::ProducerPdf& c : pdfproducers::MakeProducerPdfs(dir)) {
    int pages = 0;
    const RoutePsnr psnr = WorstRoutePsnr(rsvg, pdftoppm, dir, c.pdf, &pages);
    EXPECT_GE(pages, 1) << c.name;
    EXPECT_GE(psnr.svg, floor(c.name)) << c.name;
    EXPECT_GE(psnr.model, floor(c.name)) << c.name;
    printf("[ psnr ] %s: %d pages, worst %.2f dB (SVG), %.2f dB (drawing renderer)\n",
           c.name.c_str(), pages, psnr.svg, psnr.model);
  }
  for (const pdfproducers::HandMadeCase& c : pdfproducers::MakeHandMadeCases()) {
    const std::string path = dir.file("hand.pdf");
    qvtest::WriteFile(path, c.pdf);
    int pages = 0;
    const RoutePsnr psnr = WorstRoutePsnr(rsvg, pdftoppm, dir, path, &pages, c.allowShift);
    EXPECT_EQ(pages, 1) << c.name;
    EXPECT_GE(psnr.svg, floor(c.name)) << c.name;
    EXPECT_GE(psnr.model, floor(c.name)) << c.name;
    printf("[ psnr ] %s: %.2f dB (SVG), %.2f dB (drawing renderer)\n", c.name, psnr.svg,
           psnr.model);
  }
}

namespace {

// A one-page PDF (200 x 160) around a content stream and the page's resources.
std::string Page(const std::string& content, const std::string& resources = "<< >>",
                 const std::vector<std::pair<int, std::string>>& objects = {},
                 const std::string& pageExtras = "") {
  return HandMadePage(content, resources, objects, pageExtras);
}

uint32_t Rgb(const LDrawingPaint& p) {
  return uint32_t(p.colour.red >> 8) << 16 | uint32_t(p.colour.green >> 8) << 8 | uint32_t(p.colour.blue >> 8);
}

const LDrawingPath* AsPath(const LDrawingItem* item) {
  return item && item->kind == LDrawingItem::kPath ? static_cast<const LDrawingPath*>(item) : nullptr;
}

// Cancels once the status names the given page.
class CancelAtPage : public LDefaultProgressHandler {
 public:
  explicit CancelAtPage(const char* text) : wanted(text) {}
  bool IsCancelled() override { return cancelled; }
  void SetStatusText(const char* text, int) override {
    if (text && strstr(text, wanted)) cancelled = true;
  }
  const char* wanted;
  bool cancelled = false;
};

}  // namespace

TEST(PdfDrawingPages, RangesClampToTheDocument) {
  const std::string pdf = PagesPdf(5);
  const struct {
    int first, last, result;
    uint64_t pages;
    float firstWidth;  // of the first page's rectangle: 10 + its page index
  } cases[] = {{1, -1, 0, 5, 10}, {0, -1, 0, 5, 10}, {2, 9, 0, 4, 11}, {-3, 3, 0, 3, 10},
               {2, -1, 0, 4, 11}, {5, 5, 0, 1, 14},  {4, 2, 2, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    Converted converted(pdf, c.first, c.last);
    ASSERT_EQ(converted.opened, 0);
    EXPECT_EQ(converted.result, c.result);
    ASSERT_EQ(converted.drawing.GetPageCount(), c.pages);
    if (c.pages == 0) continue;
    const LDrawingPath* rect = AsPath(converted.Items().at(0));
    ASSERT_TRUE(rect);
    const LDrawingPathCommand* second = rect->commands.First()->next;
    EXPECT_FLOAT_EQ(second->coordinates.Get()[0], 10 + c.firstWidth);
  }
}

TEST(PdfDrawingPages, PageCountFromTheTreeRootInEveryForm) {
  // Before the tree is flattened the root's Count answers: an integer, or digits as a string or
  // a name.
  const struct {
    const char* count;
    uint64_t pages;
  } cases[] = {{"3", 3}, {"(3)", 3}, {"/3", 3}, {"-2", 0}, {"/none", 0}, {"[3]", 0}};
  const std::string pdf = PagesPdf(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    LPDFDocument document;
    ASSERT_EQ(document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr), 0);
    EXPECT_EQ(document.GetPageCount(), 3u);
    LPDFObject* value = nullptr;
    {
      const std::string text = std::string(c.count) + " ";
      LPDFTokenReader reader;
      reader.InitReader(reinterpret_cast<const uint8_t*>(text.data()), text.size());
      LPDFToken* token = reader.NextToken();
      ASSERT_TRUE(token);
      if (token->IsKeyword("[")) {
        value = ParseArray(reader, nullptr, true);
      } else {
        value = token->TakeObject();
      }
    }
    ASSERT_TRUE(value);
    document.pageTreeRoot->SetValue("Count", value);
    const uint64_t flattened = document.pageCount;
    document.pageCount = 0;  // as before the tree is flattened
    EXPECT_EQ(document.GetPageCount(), c.pages);
    document.pageCount = flattened;
  }
}

TEST(PdfDrawingPages, GeometryFollowsCropBoxRotationAndUserUnit) {
  const struct {
    const char* extras;
    float width, height;
  } cases[] = {{"", 200, 160},
               {"/Rotate 90", 160, 200},
               {"/Rotate -90", 160, 200},
               {"/CropBox [20 10 120 110]", 100, 100},
               {"/UserUnit 2", 400, 320}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extras);
    Converted converted(Page("0 0 1 rg 30 20 10 10 re f", "<< >>", {}, c.extras));
    ASSERT_EQ(converted.result, 0);
    const LDrawingPage* page = converted.drawing.GetPage(0);
    ASSERT_TRUE(page);
    EXPECT_FLOAT_EQ(page->width, c.width);
    EXPECT_FLOAT_EQ(page->height, c.height);
    EXPECT_FLOAT_EQ(page->mmPerUnitX, float(25.4 / 72));
  }
  // The page matrix turns user space into the page with y downwards: (30, 20) of a 160-high
  // page lands at (30, 140).
  Converted plain(Page("0 0 1 rg 30 20 10 10 re f"));
  const LDrawingPath* rect = AsPath(plain.Items().at(0));
  ASSERT_TRUE(rect);
  const float* m = rect->transform;
  const float* p = rect->commands.First()->coordinates.Get();
  EXPECT_FLOAT_EQ(p[0] * m[0] + p[1] * m[4] + m[12], 30);
  EXPECT_FLOAT_EQ(p[0] * m[1] + p[1] * m[5] + m[13], 140);
}

TEST(PdfDrawingPages, PathsKeepCommandsRulesAndLineStyles) {
  const struct {
    const char* content;
    const char* letters;
    bool fill, stroke;
    int fillRule, cap, join;
    float width;
  } cases[] = {
      {"10 10 50 40 re f", "MLLLZ", true, false, 0, 0, 0, 1},
      {"10 10 50 40 re f*", "MLLLZ", true, false, 1, 0, 0, 1},
      {"3 w 1 J 2 j 10 10 m 50 50 l 90 10 l S", "MLL", false, true, 0, 2, 1, 3},
      {"2 J 1 j 10 10 m 50 50 l S", "ML", false, true, 0, 1, 2, 1},
      {"0 J 0 j 10 10 m 50 50 l s", "MLZ", false, true, 0, 0, 0, 1},
      {"10 10 m 20 40 30 40 40 10 c h B*", "MCZ", true, true, 1, 0, 0, 1},
      {"0 w 10 10 m 50 50 l S", "ML", false, true, 0, 0, 0, 1},  // hairline: one page unit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    Converted converted(Page(c.content));
    ASSERT_EQ(converted.result, 0);
    ASSERT_EQ(converted.Items().size(), 1u);
    const LDrawingPath* path = AsPath(converted.Items()[0]);
    ASSERT_TRUE(path);
    EXPECT_EQ(Letters(*path), c.letters);
    EXPECT_EQ(path->fill.kind, c.fill ? LDrawingPaint::kSolid : LDrawingPaint::kNone);
    EXPECT_EQ(path->stroke.kind, c.stroke ? LDrawingPaint::kSolid : LDrawingPaint::kNone);
    if (c.fill) {
      EXPECT_EQ(path->fillRule, c.fillRule);
    }
    if (c.stroke) {
      EXPECT_EQ(path->lineCap, c.cap);
      EXPECT_EQ(path->lineJoin, c.join);
      EXPECT_FLOAT_EQ(path->strokeWidth, c.width);
    }
  }
  Converted dashed(Page("[6 2] 0 d 10 10 m 90 10 l S"));
  const LDrawingPath* path = AsPath(dashed.Items().at(0));
  ASSERT_TRUE(path);
  EXPECT_EQ(path->dashStyle, LDrawingShape::kCustomDashes);
  ASSERT_EQ(path->dashCount, 2u);
  EXPECT_FLOAT_EQ(path->dashes.Get()[0], 6);
  // A path of moves only paints nothing.
  EXPECT_TRUE(Converted(Page("10 10 m 20 20 m f")).Items().empty());
}

TEST(PdfDrawingPages, ColoursFromEverySpaceAndOpacity) {
  auto cmyk = [](double c, double m, double y, double k) {
    double rgb[3];
    LPDFDeviceCMYKColorSpace::ConvertUnit(c, m, y, k, rgb);
    uint32_t out = 0;
    for (double v : rgb) out = out << 8 | PDFChannelFromUnit(v) >> 8;
    return out;
  };
  const struct {
    const char* content;
    std::vector<uint32_t> fills;
    int alpha;
  } cases[] = {
      // One CMYK change and two fills: the pending paint, then the state's colour.
      {"0 1 1 0 k 0 0 10 10 re f 20 0 10 10 re f", {cmyk(0, 1, 1, 0), cmyk(0, 1, 1, 0)}, 255},
      // A colour set after the space: the pending paint takes it.
      {"/DeviceCMYK cs 1 0 1 0 sc 0 0 10 10 re f", {cmyk(1, 0, 1, 0)}, 255},
      {"0.5 g 0 0 10 10 re f", {0x808080}, 255},
      {"/G1 gs 0 0 1 rg 0 0 10 10 re f", {0x0000FF}, 127},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    Converted converted(Page(c.content, "<< /ExtGState << /G1 << /ca 0.5 >> >> >>"));
    ASSERT_EQ(converted.result, 0);
    const auto items = converted.Items();
    ASSERT_EQ(items.size(), c.fills.size());
    for (size_t i = 0; i < items.size(); ++i) {
      const LDrawingPath* path = AsPath(items[i]);
      ASSERT_TRUE(path);
      EXPECT_EQ(Rgb(path->fill), c.fills[i]);
      EXPECT_EQ(path->fill.colour.alpha, c.alpha);
    }
  }
}

TEST(PdfDrawingPages, ItemsCarryTheClipInForce) {
  // An upright clip: kept as a rectangle, in the item's own space.
  Converted boxed(Page("20 20 100 80 re W n 0 0 1 rg 0 0 200 160 re f"));
  ASSERT_EQ(boxed.Items().size(), 1u);
  const LDrawingItem* item = boxed.Items()[0];
  LBoundingBox2T<float> box = item->clip.GetBounds();
  EXPECT_FLOAT_EQ(box.left, 20);
  EXPECT_FLOAT_EQ(box.top, 20);
  EXPECT_FLOAT_EQ(box.right, 120);
  EXPECT_FLOAT_EQ(box.bottom, 100);
  EXPECT_EQ(item->clipRule, 0);
  // A clip to the page or around the whole item changes nothing; nothing of an item outside
  // the clip shows, so it is left out.
  Converted page(Page("0 0 200 160 re W n 10 10 20 20 re f 5 5 150 150 re W n 10 10 20 20 re f"));
  ASSERT_EQ(page.Items().size(), 2u);
  EXPECT_TRUE(page.Items()[0]->clip.IsEmpty());
  EXPECT_TRUE(page.Items()[1]->clip.IsEmpty());
  EXPECT_TRUE(Converted(Page("10 10 20 20 re W n 100 100 20 20 re f")).Items().empty());
  // A curved clip cut by a rectangle, with its rule; restoring the state lifts it.
  Converted curved(Page("q 0 0 150 160 re W n 100 80 m 100 140 200 140 200 80 c h W* n "
                        "0 0 200 160 re f Q 0 0 200 160 re f"));
  ASSERT_EQ(curved.Items().size(), 2u);
  const LDrawingItem* cut = curved.Items()[0];
  ASSERT_FALSE(cut->clip.IsEmpty());
  EXPECT_EQ(cut->clipRule, 1);
  box = cut->clip.GetBounds();
  EXPECT_NEAR(box.right, 150, 1e-3);
  EXPECT_NEAR(box.left, 100, 1e-3);
  EXPECT_TRUE(curved.Items()[1]->clip.IsEmpty());
}

TEST(PdfDrawingPages, ImagesBecomePngItemsPlacedByTheMatrix) {
  std::string rgb;
  for (int i = 0; i < 6 * 4; ++i) rgb += std::string{static_cast<char>(i * 10), 0, static_cast<char>(255 - i * 10)};
  const std::string image = StreamBody(
      "/Type /XObject /Subtype /Image /Width 6 /Height 4 /BitsPerComponent 8 /ColorSpace "
      "/DeviceRGB",
      rgb);
  const std::string smooth = StreamBody(
      "/Type /XObject /Subtype /Image /Width 6 /Height 4 /BitsPerComponent 8 /ColorSpace "
      "/DeviceRGB /Interpolate true",
      rgb);
  Converted converted(Page("q 60 0 0 40 10 20 cm /Im1 Do Q q 60 0 0 40 100 20 cm /Im2 Do Q",
                           "<< /XObject << /Im1 5 0 R /Im2 6 0 R >> >>", {{5, image}, {6, smooth}}));
  ASSERT_EQ(converted.result, 0);
  const auto items = converted.Items();
  ASSERT_EQ(items.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(items[i]->kind, LDrawingItem::kImage);
    const auto* picture = static_cast<const LDrawingImage*>(items[i]);
    int w = 0, h = 0;
    ASSERT_TRUE(GetPngSize(picture->data.GetData(), picture->data.GetSize(), &w, &h));
    EXPECT_FLOAT_EQ(picture->width.value, w);
    EXPECT_FLOAT_EQ(picture->height.value, h);
    // Enlarged tenfold: sharp pixels are kept as blocks, smoothed ones as they are.
    EXPECT_EQ(w, i == 0 ? 120 : 6);
    // The picture's corners land on the image's place on the page (y downwards).
    const float* m = picture->transform;
    EXPECT_NEAR(m[12], i == 0 ? 10 : 100, 1e-4);
    EXPECT_NEAR(m[13], 160 - 60, 1e-4);
    EXPECT_NEAR(w * m[0] + h * m[4] + m[12], i == 0 ? 70 : 160, 1e-3);
    EXPECT_NEAR(w * m[1] + h * m[5] + m[13], 160 - 20, 1e-3);
  }
}

TEST(PdfDrawingPages, WidgetsDrawTheirChosenAppearance) {
  auto appearance = [](const char* colour) {
    return StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 20 20]",
                      std::string(colour) + " rg 0 0 20 20 re f");
  };
  pdftest::PdfBuilder b;
  b.Object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 11 0 R 12 0 R] >> >>");
  b.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
              "/Annots [10 0 R 11 0 R 12 0 R] >>");
  b.Stream(4, "", "q 0 0 50 50 re W n");  // content that leaves its clip and state behind
  b.Object(10, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (c) /Rect [10 10 30 30] /V /Off /AS "
               "/Off /AP << /N << /Yes 20 0 R /Off 21 0 R >> >> >>");
  b.Object(11, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (p) /Rect [100 10 140 30] "
               "/AP << /N 22 0 R >> >>");
  b.Object(12, "<< /Type /Annot /Subtype /Widget /FT /Tx /F 2 /T (h) /Rect [10 50 30 70] "
               "/AP << /N 22 0 R >> >>");
  b.Object(20, appearance("0 1 0"));
  b.Object(21, appearance("1 0 0"));
  b.Object(22, appearance("0 0 1"));
  b.ClassicXref("/Root 1 0 R");
  qvtest::SaveFuzzSeed("pdf_drawing", "widgets.pdf", b.Bytes());
  Converted converted(b.Bytes());
  ASSERT_EQ(converted.result, 0);
  const auto items = converted.Items();
  // The check box that is off shows "Off"; the push button its appearance, stretched to its
  // rectangle; the hidden field nothing.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(Rgb(AsPath(items[0])->fill), 0xFF0000u);
  EXPECT_EQ(Rgb(AsPath(items[1])->fill), 0x0000FFu);
  EXPECT_TRUE(items[1]->clip.IsEmpty() || items[1]->clip.GetBounds().right >= 40);
  const float* m = items[1]->transform;
  EXPECT_NEAR(20 * m[0] + m[12], 140, 1e-3);
}

TEST(PdfDrawingPages, CancellationAndFailuresLeaveEmptySlots) {
  CancelAtPage cancel("Converting page 3/5");
  Converted cancelled(PagesPdf(5), 1, -1, &cancel);
  EXPECT_EQ(cancelled.result, 1);
  ASSERT_EQ(cancelled.drawing.GetPageCount(), 3u);
  for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(cancelled.drawing.GetPage(i), nullptr);

  // A page whose only content stream cannot be decoded fails; the page before stays. An image
  // that cannot be decoded is only left out of its page.
  for (const bool brokenContent : {true, false}) {
    pdftest::PdfBuilder b;
    b.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
    b.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
    b.Stream(4, "", "0 0 10 10 re f");
    b.Object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 6 0 R "
                "/Resources << /XObject << /Im 7 0 R >> >> >>");
    if (brokenContent)
      b.Stream(6, "/Filter /FlateDecode", "this is not deflate data");
    else
      b.Stream(6, "", "q 50 0 0 50 0 0 cm /Im Do Q 0 0 10 10 re f");
    b.Stream(7, "/Type /XObject /Subtype /Image /Width 8 /Height 8 /BitsPerComponent 8 "
                "/ColorSpace /DeviceRGB /Filter /FlateDecode",
             "this is not deflate data");
    b.ClassicXref("/Root 1 0 R");
    Converted converted(b.Bytes());
    ASSERT_EQ(converted.drawing.GetPageCount(), 2u);
    EXPECT_NE(converted.drawing.GetPage(0), nullptr);
    if (!brokenContent) {
      EXPECT_EQ(converted.result, 0) << converted.document.GetErrorText();
      EXPECT_NE(converted.drawing.GetPage(1), nullptr);
      continue;
    }
    EXPECT_EQ(converted.result, 2);
    EXPECT_EQ(converted.drawing.GetPage(1), nullptr);
    EXPECT_STRNE(converted.document.GetErrorText(), "");
  }
}

namespace {

std::string InstalledFontFile(const char* family) {
  const std::string fcMatch = qvtest::FindTool("fc-match");
  if (fcMatch.empty()) return {};
  const qvtest::ToolResult r = qvtest::RunTool({fcMatch, "-f", "%{file}", family});
  return r.exitCode == 0 ? r.output : std::string();
}

// Fonts of the text pages: F1 standard Helvetica, F2 standard Symbol, F3 an embedded TrueType
// program (the installed Liberation Sans) when one is found.
std::string TextPage(const std::string& content, const std::string& program) {
  std::vector<std::pair<int, std::string>> objects = {
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"},
      {7, "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /Encoding "
          "/WinAnsiEncoding /FontDescriptor 8 0 R >>"},
      {8, "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontFile2 9 0 R >>"},
      {9, StreamBody("/Length1 " + std::to_string(program.size()), program)}};
  return Page(content, "<< /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R >> >>", objects);
}

std::string SpanTexts(const LDrawingText& text) {
  std::string out;
  for (const LDrawingTextSpan* s = text.spans.First(); s; s = s->next) out += std::string(s->text) + "|";
  return out;
}

}  // namespace

TEST(PdfDrawingText, SpansForInstalledFacesOutlinesForEmbeddedPrograms) {
  const std::string program = qvtest::ReadFile(InstalledFontFile("Liberation Sans"));
  if (program.empty()) GTEST_SKIP() << "no Liberation Sans installed";
  const struct {
    const char* content;
    const char* spans;  // of the one text item; null: no text item
    int paths;          // path items
    bool fill, stroke;  // of the paths
  } cases[] = {
      {"BT /F1 12 Tf 10 20 Td (Hi!) Tj ET", "H|i|!|", 0, false, false},
      // Symbol's code 0x61 is alpha: the span holds its Unicode text.
      {"BT /F2 12 Tf 10 20 Td (a) Tj ET", "\xCE\xB1|", 0, false, false},
      {"BT 3 Tr /F1 12 Tf 10 20 Td (Hi) Tj ET", nullptr, 0, false, false},
      {"BT /F3 24 Tf 10 20 Td (AB) Tj ET", nullptr, 1, true, false},
      {"BT 1 Tr /F3 24 Tf 10 20 Td (AB) Tj ET", nullptr, 1, false, true},
      {"BT 2 Tr /F3 24 Tf 10 20 Td (AB) Tj ET", nullptr, 1, true, true},
      {"BT 3 Tr /F3 24 Tf 10 20 Td (AB) Tj ET", nullptr, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    Converted converted(TextPage(c.content, program));
    ASSERT_EQ(converted.result, 0) << converted.document.GetErrorText();
    int paths = 0, texts = 0;
    for (const LDrawingItem* item : converted.Items()) {
      if (const LDrawingPath* path = AsPath(item)) {
        ++paths;
        EXPECT_EQ(path->fill.kind != LDrawingPaint::kNone, c.fill);
        EXPECT_EQ(path->stroke.kind != LDrawingPaint::kNone, c.stroke);
      } else if (item->kind == LDrawingItem::kText) {
        ++texts;
        EXPECT_EQ(SpanTexts(*static_cast<const LDrawingText*>(item)), c.spans);
      }
    }
    EXPECT_EQ(paths, c.paths);
    EXPECT_EQ(texts, c.spans ? 1 : 0);
  }
  // Spans sit at their glyph origins in page space (y downwards), one per glyph, advanced by
  // the font's widths (Helvetica "H" is 722 units).
  Converted spans(TextPage("BT /F1 12 Tf 0.2 0.4 0.6 rg 10 20 Td (Hi) Tj ET", program));
  ASSERT_EQ(spans.Items().size(), 1u);
  const auto* text = static_cast<const LDrawingText*>(spans.Items()[0]);
  EXPECT_FLOAT_EQ(text->font.size, 12);
  EXPECT_STRNE(text->font.faceName, "");
  EXPECT_EQ(Rgb(text->fill), 0x336699u);
  const LDrawingTextSpan* first = text->spans.First();
  EXPECT_FLOAT_EQ(first->x, 10);
  EXPECT_FLOAT_EQ(first->y, 140);
  EXPECT_NEAR(first->next->x, 10 + 12 * 0.722, 1e-4);
  EXPECT_FLOAT_EQ(first->rotate, 0);
  // Text turned a quarter anticlockwise on the page turns the spans the same way (y down).
  Converted turned(TextPage("BT /F1 12 Tf 0 1 -1 0 50 50 Tm (A) Tj ET", program));
  ASSERT_EQ(turned.Items().size(), 1u);
  EXPECT_FLOAT_EQ(static_cast<const LDrawingText*>(turned.Items()[0])->spans.First()->rotate, -90);
  // Clipping text (mode 7) draws nothing itself and clips what follows to its glyphs.
  const std::string clipText = "BT 7 Tr /F1 48 Tf 10 20 Td (Hi) Tj ET /F2 9 Tf 0 0 200 160 re f";
  qvtest::SaveFuzzSeed("pdf_drawing", "text_clip.pdf", TextPage(clipText, ""));
  Converted clipping(TextPage(clipText, program));
  ASSERT_EQ(clipping.Items().size(), 1u);
  EXPECT_FALSE(clipping.Items()[0]->clip.IsEmpty());
}

TEST(PdfDrawingShadings, StopsFromSampledAndStitchedFunctions) {
  std::string samples;
  for (int i = 0; i < 4; ++i) samples += std::string{static_cast<char>(i * 85), 0, static_cast<char>(255 - i * 85)};
  std::string stitched = "<< /FunctionType 3 /Domain [0 1] /Functions [";
  std::string bounds, encode;
  for (int i = 0; i < 25; ++i) {
    stitched += "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> ";
    if (i > 0) bounds += std::to_string(i / 25.0) + " ";
    encode += "0 1 ";
  }
  stitched += "] /Bounds [" + bounds + "] /Encode [" + encode + "] >>";
  const struct {
    const char* name;
    std::string function;
    std::vector<float> positions;  // empty: only the count is checked
    uint64_t count;
  } cases[] = {
      {"sampled, 4 samples",
       StreamBody("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [4] /BitsPerSample 8",
                  samples),
       {0, 0.25f, 0.5f, 0.75f, 1}, 5},
      {"stitched, 25 pieces", stitched, {}, 20},
      {"exponential", "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>", {0, 1}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf =
        Page("q 20 30 100 50 re W n /Sh sh Q", "<< /Shading << /Sh 5 0 R >> >>",
             {{5, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [20 0 120 0] "
                  "/Extend [true true] /Function 6 0 R >>"},
              {6, c.function}});
    qvtest::SaveFuzzSeed("pdf_drawing", std::string("shading_") + c.name, pdf);
    Converted converted(pdf);
    ASSERT_EQ(converted.result, 0);
    ASSERT_EQ(converted.Items().size(), 1u);
    const LDrawingPath* path = AsPath(converted.Items()[0]);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->fill.kind, LDrawingPaint::kLinearGradient);
    EXPECT_EQ(path->spreadMethod, LDrawingShape::kSpreadPad);
    EXPECT_EQ(path->fill.stops.stopCount, c.count);
    for (size_t i = 0; i < c.positions.size() && i < path->fill.stops.stopCount; ++i)
      EXPECT_FLOAT_EQ(path->fill.stops.positions[i], c.positions[i]);
    // The shading fills the clip, not the page.
    const LBoundingBox2T<float> box = [&] {
      LGuiPath area;
      BuildPathFromCommands(path, &area);
      return area.GetBounds();
    }();
    EXPECT_FLOAT_EQ(box.left, 20);
    EXPECT_FLOAT_EQ(box.right, 120);
    EXPECT_FLOAT_EQ(box.top, 160 - 80);
    EXPECT_FLOAT_EQ(box.bottom, 160 - 30);
  }
  // A function-based shading, which no gradient of the model shows, becomes a picture.
  Converted picture(Page("q 20 30 100 50 re W n /Sh sh Q", "<< /Shading << /Sh 5 0 R >> >>",
                         {{5, "<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 200 0 160] "
                              "/Function << /FunctionType 2 /Domain [0 200] /C0 [0] /C1 [1] /N 1 >> >>"}}));
  ASSERT_EQ(picture.Items().size(), 1u);
  EXPECT_EQ(picture.Items()[0]->kind, LDrawingItem::kImage);
}

TEST(PdfDrawingPages, SoftMaskedDrawingBecomesOnePictureBelowWhatFollows) {
  const std::string mask = StreamBody(
      "/Type /XObject /Subtype /Form /BBox [0 0 200 160] /Group << /S /Transparency >>",
      "0 g 20 20 60 60 re f");
  Converted converted(Page("q /M gs 1 0 0 rg 10 10 100 100 re f 0 0 1 rg 50 50 100 100 re f Q "
                           "0 1 0 rg 150 10 20 20 re f",
                           "<< /ExtGState << /M << /SMask << /S /Alpha /G 5 0 R >> >> >> >>",
                           {{5, mask}}));
  ASSERT_EQ(converted.result, 0);
  const auto items = converted.Items();
  ASSERT_EQ(items.size(), 2u);
  ASSERT_EQ(items[0]->kind, LDrawingItem::kImage);
  // The picture covers what the mask lets through: (20, 20)-(80, 80) of user space, y down.
  const auto* picture = static_cast<const LDrawingImage*>(items[0]);
  const float* m = picture->transform;
  EXPECT_NEAR(m[12], 20, 0.5);
  EXPECT_NEAR(m[13], 160 - 80, 0.5);
  EXPECT_NEAR(picture->width.value * m[0], 60, 0.5);
  EXPECT_EQ(Rgb(AsPath(items[1])->fill), 0x00FF00u);
}

TEST(PdfDrawingPages, PicturesOfOnePageStayWithinTheirBudget) {
  // Content that draws one picture and one tiled pattern again and again.
  std::string grey(100 * 100, '\x80');
  const std::string pdf = Page(
      "q 50 0 0 50 0 0 cm /Im Do /Im Do /Im Do /Im Do /Im Do Q "
      "/Pattern cs /P scn 0 60 10 10 re f 20 60 10 10 re f 40 60 10 10 re f 60 60 10 10 re f",
      "<< /XObject << /Im 5 0 R >> /Pattern << /P 6 0 R >> >>",
      {{5, StreamBody("/Type /XObject /Subtype /Image /Width 100 /Height 100 /BitsPerComponent 8 "
                      "/ColorSpace /DeviceGray",
                      grey)},
       {6, StreamBody("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                      "/YStep 10 /Resources << >>",
                      "1 0 0 rg 0 0 5 5 re f")}});
  LPDFDocument document;
  ASSERT_EQ(document.OpenMemory(nullptr, pdf.data(), pdf.size(), 0, nullptr), 0);
  LPDFDocumentFonts fonts(document.GetFile());
  LPDFPage source(&document, &fonts);
  ASSERT_EQ(source.Load(nullptr, 1), 0);
  LDrawingPage page;
  page.width = 200, page.height = 160;
  {
    LPDFDrawingBuilder builder(&page, &fonts);
    builder.SetPageMatrix(LPDFMatrix(1, 0, 0, -1, 0, 160));
    // Two pictures of 100 x 100 and two tiles of 40 x 40 fit.
    builder.SetPicturePixelBudget(2 * 100 * 100 + 2 * 40 * 40);
    ASSERT_EQ(source.Interpret(nullptr, &builder), 0);
  }
  int images = 0, tiled = 0, plain = 0;
  for (const LDrawingItem* item = page.items.First(); item; item = item->next) {
    if (item->kind == LDrawingItem::kImage) ++images;
    if (const LDrawingPath* path = AsPath(item)) {
      (path->fill.kind == LDrawingPaint::kImagePattern ? tiled : plain)++;
      // Beyond the budget the tile's mean stands in: a red quarter, not a black square.
      if (path->fill.kind == LDrawingPaint::kSolid) {
        EXPECT_EQ(Rgb(path->fill), 0xFF0000u);
        EXPECT_NEAR(path->fill.colour.alpha, 64, 2);
      }
    }
  }
  EXPECT_EQ(images, 2);
  EXPECT_EQ(tiled, 2);
  EXPECT_EQ(plain, 2);
}
