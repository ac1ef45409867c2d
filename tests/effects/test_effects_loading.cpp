// Loading with effects outside a batch, the effects dialog's source loading, the preview size,
// the output-format check, and colour curves read from a store without curve keys.
#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/settings/LSettings.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "conversion/job/DrawingDocuments.h"
#include "effects/DrawingPageEffects.h"
#include "effects/EffectsLoading.h"
#include "options/ConversionOptions.h"
#include "options/EffectsOptions.h"
#include "pdf/pages/LPdfImagePages.h"
#include "tests/base/SettingsTestSupport.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/image/EffectTestUtil.h"
#include "tests/support/ToolImages.h"
#include "vector/LDrawingPage.h"

namespace {

using effectstest::RecordingHandler;

class EffectsLoading : public qvtest::SettingsTest {
 protected:
  void TearDown() override {
    RegisterEffectsDrawingRoutes(QVEffectsDrawingRoutes{});
    SettingsTest::TearDown();
  }
};

// A vector loader that makes one 200 x 100 page and a renderer that paints it one colour.
int gLoads = 0;
std::string gPassword;
int LoadOnePage(LProgressHandler*, const char*, LDrawingDocument* document,
                const EffectsOptions*, const char* password) {
  ++gLoads;
  gPassword = password ? password : "";
  auto* page = new LDrawingPage;
  page->width = 200;
  page->height = 100;
  return document->AppendPage(page) ? 0 : 2;
}
int LoadNoPage(LProgressHandler*, const char*, LDrawingDocument*, const EffectsOptions*,
               const char*) {
  return 0;
}
int gDpi = 0;
int RenderFlat(LProgressHandler*, LImageBuffer* out, const LDrawingPage* page, int dpi) {
  gDpi = dpi;
  out->Create(int(page->width), int(page->height), PixelFormatBGRA32);
  const uint32_t colour = 0xFF336699;
  out->Fill(&colour);
  return 0;
}

TEST_F(EffectsLoading, SvgGoesThroughTheDrawingModel) {
  const std::string path = dir.file("picture.svg");
  QVSourceLoadRequest request;
  LImageBuffer out;
  request.out = &out;
  request.path = path.c_str();
  request.password = "secret";
  RecordingHandler progress;
  // Without the vector routes there is no way to read it.
  EXPECT_EQ(2, LoadEffectsSourceImage(progress, request));

  QVEffectsDrawingRoutes routes;
  routes.loadDocument = &LoadOnePage;
  routes.renderPage = &RenderFlat;
  RegisterEffectsDrawingRoutes(routes);
  gLoads = 0;
  EXPECT_EQ(0, LoadEffectsSourceImage(progress, request));
  EXPECT_EQ(1, gLoads);
  EXPECT_EQ("secret", gPassword);
  EXPECT_EQ(96, gDpi);
  EXPECT_EQ(200, out.GetWidth());
  EXPECT_EQ(0xFF336699u, effecttest::WordAt(out, 10, 10));

  // The same road for previews and printing, which pass the file's own settings and no password.
  ConversionOptions options;
  LImageBuffer loaded;
  EXPECT_EQ(0, LoadImageWithEffects(progress, path.c_str(), loaded, options, false));
  EXPECT_EQ(100, loaded.GetHeight());
  EXPECT_EQ("", gPassword);

  // A document without pages is a failure, not an empty success.
  routes.loadDocument = &LoadNoPage;
  RegisterEffectsDrawingRoutes(routes);
  LImageBuffer none;
  EXPECT_EQ(2, LoadImageForEffects(progress, path.c_str(), none, options));
  EXPECT_FALSE(none.IsValid());
  request.out = &none;
  EXPECT_EQ(2, LoadEffectsSourceImage(progress, request));
}

// Hairlines off the pixel grid, a diagonal and a ring on a 160 x 120 page (pixels at 96 dpi for
// the SVG, points for the PDF): what resampling a small drawing blurs.
void DrawHairlines(cairo_t* cr) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_line_width(cr, 0.6);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (double y : {10.3, 30.7, 51.1, 71.5, 91.9, 112.3})
    cairo_move_to(cr, 8, y), cairo_line_to(cr, 152, y);
  for (double x : {10.4, 40.8, 71.2, 101.6, 132.0})
    cairo_move_to(cr, x, 6), cairo_line_to(cr, x, 114);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.75, 0, 0);
  cairo_move_to(cr, 12, 108);
  cairo_line_to(cr, 148, 14);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0, 0, 0.75);
  cairo_arc(cr, 80, 60, 33.3, 0, 2 * M_PI);
  cairo_stroke(cr);
}


// A drawing asked a size is drawn at it, as sharp as the drawing: an SVG against rsvg-convert's
// drawing and a PDF page against pdftocairo's, each at that size; without a size, at its own.
TEST_F(EffectsLoading, ADrawingAskedASizeIsDrawnAtIt) {
  QV_REQUIRE_TOOL(rsvg, "rsvg-convert");
  QV_REQUIRE_TOOL(pdftocairo, "pdftocairo");
  RegisterConversionDrawingRoutes();
  ASSERT_TRUE(RegisterPdfImagePages());
  struct Routes {
    ~Routes() { EXPECT_TRUE(RegisterBuiltinCodecs()); }
  } setBack;
  const std::string svg = dir.file("lines.svg"), pdf = dir.file("lines.pdf");
  ASSERT_TRUE(qvtest::WriteFile(svg, effectstest::HairlinesSvg()));
  cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), 160, 120);
  cairo_t* cr = cairo_create(surface);
  DrawHairlines(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  struct Case {
    std::string path;
    std::vector<std::string> reference;  // the reference tool's command, the output last
    int ownWidth;
  } cases[] = {
      {svg, {rsvg, "-w", "400", "-h", "300", svg, "-o", dir.file("svg-ref.png")}, 160},
      // pdftocairo adds ".png" to the name it is given.
      {pdf,
       {pdftocairo, "-png", "-singlefile", "-scale-to-x", "400", "-scale-to-y", "300", pdf,
        dir.file("pdf-ref")},
       160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RecordingHandler progress;
    LImageBuffer own, asked;
    QVSourceLoadRequest request;
    request.path = c.path.c_str();
    request.out = &own;
    ASSERT_EQ(0, LoadEffectsSourceImage(progress, request));
    EXPECT_EQ(own.GetWidth(), c.ownWidth);
    request.out = &asked;
    request.width = 400;
    request.height = 300;
    ASSERT_EQ(0, LoadEffectsSourceImage(progress, request));
    ASSERT_EQ(asked.GetWidth(), 400);
    ASSERT_EQ(asked.GetHeight(), 300);
    const std::string ours = c.path + ".ours.png";
    ASSERT_TRUE(SaveImageFile(&asked, ours.c_str()));
    ASSERT_EQ(qvtest::RunTool(c.reference).exitCode, 0);
    std::string theirs = c.reference.back();
    if (c.path == pdf) theirs += ".png";
    const double rmse = qvtest::RmseOnWhite(ours, theirs);
    ASSERT_GE(rmse, 0);
    const double db = -20 * std::log10(std::max(rmse, 1e-6));
    RecordProperty(c.path == pdf ? "pdf_db" : "svg_db", std::to_string(db));
    EXPECT_GE(db, 30);
  }
}

TEST_F(EffectsLoading, FilesThatCannotBeReadAndFilesWithoutEffects) {
  ConversionOptions options;
  RecordingHandler progress;
  LImageBuffer out;
  EXPECT_EQ(2, LoadImageWithEffects(progress, dir.file("missing.png").c_str(), out, options, true));
  // No effect to apply: 2, and the image stays.
  LImageBuffer image = effecttest::Filled(10, 10, 0xFF123456);
  EXPECT_EQ(2, ApplyFileEffects(progress, "any.png", image, options));
  EXPECT_EQ(0xFF123456u, effecttest::WordAt(image, 5, 5));
  // The file's own settings win over the default ones.
  EffectsOptions negative;
  negative.negative.enabled = true;
  negative.negative.strength = 1;
  options.SetFileEffects("mine.png", negative);
  EXPECT_EQ(2, ApplyFileEffects(progress, "any.png", image, options));
  EXPECT_EQ(0, ApplyFileEffects(progress, "mine.png", image, options));
  EXPECT_EQ(0xFFEDCBA9u, effecttest::WordAt(image, 5, 5));
  EXPECT_TRUE(options.fileEffects.Contains("mine.png"));
  EXPECT_FALSE(options.fileEffects.Contains("Mine.png"));
  // Cancelled before it starts.
  RecordingHandler cancelled(0);
  EXPECT_EQ(1, LoadImageForEffects(cancelled, "any.png", out, options));
}

TEST_F(EffectsLoading, PreviewSizeShrinksTheSettingsToTheScreen) {
  const QVImageCodec png = QVImageCodec::OfFormat(kImageCodecPNG);
  for (const auto& [target, scaled] : {std::pair{4000, true}, std::pair{3000, false}}) {
    EffectsOptions options;
    options.resize.enabled = true;
    options.resize.resize.scaleOptions = ResizeModeCustomSize;
    options.resize.resize.width = target;
    options.resize.resize.height = 1000;
    options.resize.resize.keepAspectRatio = false;
    int w = 800, h = 600;
    bool exact = false;
    ComputeEffectsPreviewSize(&w, &h, options, png, &exact, 1920, 1200);
    EXPECT_EQ(target, w);
    EXPECT_EQ(1000, h);
    // Scaled settings no longer give the first target: the preview is not exact.
    EXPECT_EQ(!scaled, exact);
    // 1920 x 100 / 4000 = 48 percent: the settings shrink; 64 percent leaves them.
    EXPECT_EQ(scaled ? 4000 * 48 / 100 : 3000, options.resize.resize.width) << target;
  }
}

TEST_F(EffectsLoading, OutputFormatsThatMayBeChosen) {
  EXPECT_FALSE(IsOutputCodecAllowed(QVImageCodec{kImageCodecBMP, QVOutput()}, 3));
  EXPECT_TRUE(IsOutputCodecAllowed(QVImageCodec{-1, QVOutput::Format(kImageCodecSVG)}, 3));
  EXPECT_TRUE(IsOutputCodecAllowed(QVImageCodec::OfFormat(kImageCodecBMP), 3));
  // A kind is judged by the format its pictures are written in, whatever id it kept: DOCX's
  // PNG pictures; HTML5, HEIC and RAW are written by no encoder.
  EXPECT_TRUE(IsOutputCodecAllowed(QVImageCodec{kImageCodecBMP, QVOutputKind::kDocx}, 3));
  for (QVOutputKind kind : {QVOutputKind::kHtml5, QVOutputKind::kHeic, QVOutputKind::kRaw})
    EXPECT_FALSE(IsOutputCodecAllowed(QVImageCodec{kImageCodecBMP, kind}, 3));
}

TEST_F(EffectsLoading, ColourCurvesWithoutStoredKeysStayTheIdentity) {
  QVEffectsColorCurvesProperties curves;
  curves.Load("Options");
  for (int channel = 0; channel < 4; ++channel) {
    const LCurveSettings& c = curves.Channel(channel);
    EXPECT_TRUE(c.IsIdentity()) << channel;
    EXPECT_EQ(2u, c.points.Count());
  }
  EXPECT_TRUE(curves.IsIdentity());
  // A stored curve still loads.
  SetSettingString("Options", "ColorCurve_Setting_Red_Size", "3");
  SetSettingString("Options", "ColorCurve_Setting_Red_Points_X_0", "0");
  SetSettingString("Options", "ColorCurve_Setting_Red_Points_Y_0", "0");
  SetSettingString("Options", "ColorCurve_Setting_Red_Points_X_1", "128");
  SetSettingString("Options", "ColorCurve_Setting_Red_Points_Y_1", "200");
  SetSettingString("Options", "ColorCurve_Setting_Red_Points_X_2", "255");
  SetSettingString("Options", "ColorCurve_Setting_Red_Points_Y_2", "255");
  curves.Load("Options");
  EXPECT_EQ(3u, curves.red.points.Count());
  EXPECT_EQ(200, curves.red.table[128]);
  EXPECT_TRUE(curves.rgb.IsIdentity());
}

}  // namespace
