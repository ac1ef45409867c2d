// The effects pipeline: stage order and progress, the pixel budget, flip, crop and rotation
// (checked against ImageMagick), the pixel effects in their fixed order with their records and
// cancellation points, watermarks last, and every outcome turned into a conversion status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings/LSettings.h"
#include "codecs/LImageCodec.h"
#include "effects/EffectDispatchers.h"
#include "effects/EffectsPipeline.h"
#include "effects/PixelBudget.h"
#include "image/geometry/CopyImageRect.h"
#include "options/ConversionOptions.h"
#include "options/EffectsOptions.h"
#include "tests/base/SettingsTestSupport.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/image/EffectTestUtil.h"
#include "tests/image/ImageTestUtil.h"

namespace {

using effectstest::RecordingHandler;
using effecttest::Filled;
using effecttest::RandomImage;
using effecttest::WordAt;

// The output most tests convert to. PNG has a budget that depends on the factor, and at factor 1
// it accepts 20000 x 15000, so the small test images never come near it.
const QVImageCodec kPNG = QVImageCodec::OfFormat(kImageCodecPNG);

// Every test gets its own settings store: the crop reads "Show Crop Widget" from it.
using Pipeline = qvtest::SettingsTest;

// Runs the whole pipeline on the image in place and returns the conversion status. The kernels
// come before the watermark here, so a test that only wants another factor or output must also
// pass GetEffectKernels() and an empty LImageBuffer().
int32_t RunPipeline(LImageBuffer& image, const EffectsOptions& options, LProgressHandler& progress,
                    const QVEffectKernelTable& kernels = GetEffectKernels(),
                    const LImageBuffer& watermark = LImageBuffer(), float factor = 1.0f,
                    const QVImageCodec& output = kPNG) {
  return ApplyEffectsToImageWithKernels(progress, image, options, output, watermark, factor,
                                        kernels);
}

// Flattens an image row by row into R, G, B bytes, the order in which RunConvert returns its
// pixels. Alpha is dropped: the word 0xFF405060 gives 0x40, 0x50, 0x60.
std::vector<uint8_t> RGBSamples(const LImageBuffer& image) {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const uint32_t c = WordAt(image, x, y);
      rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
  }
  return rgb;
}

// Compares pixels as 32-bit words, so two images in different pixel formats can still be equal. A
// test that cares about the format has to compare it separately.
bool SameWords(const LImageBuffer& a, const LImageBuffer& b) {
  // The sizes must agree first, because the loops read b within the bounds of a.
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int y = 0; y < a.GetHeight(); ++y) {
    for (int x = 0; x < a.GetWidth(); ++x) {
      if (WordAt(a, x, y) != WordAt(b, x, y)) return false;
    }
  }
  return true;
}

// An opaque format-0 image (ImageMagick gets it as PAM).
LImageBuffer OpaqueRandom(int w, int h, unsigned seed) {
  LImageBuffer image = RandomImage(w, h, PixelFormatBGRA32, seed);
  for (int y = 0; y < h; ++y) {
    // Byte 3 of a BGRA32 pixel is its alpha. With 255 everywhere, transparency cannot influence
    // ImageMagick's result, and RGBSamples loses nothing by leaving alpha out.
    for (int x = 0; x < w; ++x) imagetest::PixelAt(image, x, y)[3] = 255;
  }
  return image;
}

TEST_F(Pipeline, NothingEnabledReportsEveryStageAndKeepsTheImage) {
  LImageBuffer image = RandomImage(16, 9, PixelFormatBGR24, 1);
  LImageBuffer before;
  // The pipeline works in place, so the comparison needs a copy taken before the run.
  ASSERT_TRUE(before.CopyFrom(image));
  RecordingHandler progress;
  EXPECT_EQ(kConversionStatusConverted, RunPipeline(image, EffectsOptions(), progress));
  // Five stages of equal weight give the six bounds. The values are compared as doubles without a
  // tolerance.
  EXPECT_EQ((std::vector<double>{0.0, 0.2, 0.4, 0.6, 0.8, 1.0}), progress.DistinctProgress());
  EXPECT_TRUE(SameWords(before, image));
  EXPECT_EQ(PixelFormatBGR24, image.GetPixelFormat());
}

// The status depends on the size, the output and the factor. 19 is the refusal that goes away at a
// higher factor, 8 the one that does not: PNG at 20000 x 15000 gives 19 at 0.5 and 0 at 1.0, while
// EPS gives 8 at both.
TEST(PixelBudget, LimitsByOutputAndFactor) {
  struct Case {
    // Codec and output are separate because the limits follow the output: a WEBP codec with the
    // kHtml5 output may be 10001 wide, although the WEBP format itself may not.
    int w, h, codec;
    QVOutput output;
    float factor;
    int32_t status;
  };
  // 20000 x 15000 is 300 million pixels and 30000 x 20000 is 600 million, so the PNG limit at
  // factor 1 lies between them. EPS is limited by area: 7000 x 7000 = 49,000,000 passes and 7001 x
  // 7000 = 49,007,000 does not. WEBP and AVIF are limited by side length, with 10000 still
  // allowed.
  const Case cases[] = {
      {20000, 15000, kImageCodecPNG, QVOutput::Format(kImageCodecPNG), 0.5f, 19},
      {20000, 15000, kImageCodecPNG, QVOutput::Format(kImageCodecPNG), 1.0f, 0},
      {20000, 15000, kImageCodecEPS, QVOutput::Format(kImageCodecEPS), 0.5f, 8},
      {20000, 15000, kImageCodecEPS, QVOutput::Format(kImageCodecEPS), 1.0f, 8},
      {7000, 7000, kImageCodecEPS, QVOutput::Format(kImageCodecEPS), 1.0f, 0},
      {7001, 7000, kImageCodecEPS, QVOutput::Format(kImageCodecEPS), 1.0f, 8},
      {10001, 10, kImageCodecWEBP, QVOutput::Format(kImageCodecWEBP), 0.5f, 8},
      {10001, 10, kImageCodecWEBP, QVOutput::Format(kImageCodecWEBP), 1.0f, 8},
      {10, 10001, kImageCodecAVIF, QVOutput::Format(kImageCodecAVIF), 1.0f, 8},
      {10000, 10000, kImageCodecWEBP, QVOutput::Format(kImageCodecWEBP), 1.0f, 0},
      {10001, 10, kImageCodecWEBP, QVOutputKind::kHtml5, 1.0f, 0},   // outputs beyond the registry
      {20000, 15000, kImageCodecEPS, QVOutputKind::kDocx, 1.0f, 0},  // the document output: as PNG
      {30000, 20000, kImageCodecPNG, QVOutput::Format(kImageCodecPNG), 1.0f, 8},
  };
  for (const Case& c : cases) {
    // Filled in by hand, since OfFormat takes a single codec and could not pair EPS with the kDocx
    // output.
    const QVImageCodec output{c.codec, c.output};
    EXPECT_EQ(c.status, PixelBudgetStatus(c.w, c.h, &output, c.factor))
        << c.w << "x" << c.h << " codec " << c.codec << " output " << c.output.EntryValue() << " factor "
        << c.factor;
  }
}

// At 4 bytes a pixel this image would need 1.2 GB. Both runs can share the one description because
// a refusal leaves it as it was.
TEST_F(Pipeline, OversizedImageIsRefusedBeforeItsPixelsAreTouched) {
  // Described only: no pixel memory is ever made for it.
  LImageBuffer image(LImageFormat(PixelFormatBGRA32, 20000, 15000), false);
  RecordingHandler progress;
  EXPECT_EQ(
      kConversionStatusTooLargeForFactor,
      RunPipeline(image, EffectsOptions(), progress, GetEffectKernels(), LImageBuffer(), 0.5f));
  // At factor 1 this size is within the PNG budget, so the second refusal needs EPS, whose limit
  // does not move with the factor.
  const QVImageCodec eps = QVImageCodec::OfFormat(kImageCodecEPS);
  EXPECT_EQ(kConversionStatusTooLarge, RunPipeline(image, EffectsOptions(), progress,
                                                   GetEffectKernels(), LImageBuffer(), 1.0f, eps));
  EXPECT_FALSE(image.HasPixelMemory());
}

// Anchors 0 to 8 form a 3 x 3 grid: anchor % 3 picks the column and anchor / 3 the row, each step
// being half of the free space. Anchor 5 is column 2, row 1, which gives x = 60 and y = 25. Anchor
// 9 takes x1 and y1, held between 0 and the free space. Values outside 0 to 9, here 10 and -1, end
// at the bottom left.
TEST(CropOrigin, AnchorsAndCustomOrigin) {
  struct Case {
    int anchor, x1, y1, cropW, x, y;
  };
  // 100 x 80 image, 40 x 30 crop (or cropW x 30): free space 60 x 50.
  const Case cases[] = {
      {0, 0, 0, 40, 0, 0},   {1, 0, 0, 40, 30, 0},    {2, 0, 0, 40, 60, 0},
      {3, 0, 0, 40, 0, 25},  {4, 0, 0, 40, 30, 25},   {5, 0, 0, 40, 60, 25},
      {6, 0, 0, 40, 0, 50},  {7, 0, 0, 40, 30, 50},   {8, 0, 0, 40, 60, 50},
      {9, 7, 9, 40, 7, 9},   {9, 75, 70, 40, 60, 50},  // past the free space: right edge
      {9, -5, 0, 40, 0, 0},  {10, 7, 9, 40, 0, 50},   {-1, 7, 9, 40, 0, 50},
      {9, 50, 0, 100, 0, 0},  // the crop spans the whole width: it cannot move right
  };
  for (const Case& c : cases) {
    EffectsOptions options;
    options.cropWidth = c.cropW;
    options.cropHeight = 30;
    options.cropAnchorPoint = c.anchor;
    options.cropX1 = c.x1;
    options.cropY1 = c.y1;
    // None of the cases expects -1, so an origin that was not written shows up as a failure.
    int x = -1, y = -1;
    GetCropOrigin(options, 100, 80, &x, &y);
    EXPECT_EQ(c.x, x) << "anchor " << c.anchor << " x1 " << c.x1;
    EXPECT_EQ(c.y, y) << "anchor " << c.anchor << " y1 " << c.y1;
  }
}

// Options for a crop that is switched on: a ratio of 0 lets it run, whereas -1 turns it off. The
// origin x1, y1 matters with anchor 9.
EffectsOptions CropOptions(int w, int h, int anchor, int x1 = 0, int y1 = 0) {
  EffectsOptions options;
  options.cropWidth = w;
  options.cropHeight = h;
  options.cropAnchorPoint = anchor;
  options.cropX1 = x1;
  options.cropY1 = y1;
  options.cropAspectRatio = 0.0f;
  return options;
}

TEST_F(Pipeline, CropMatchesImageMagick) {
  QV_REQUIRE_TOOL(convert, "convert");
  // Random pixels make a crop that is off by one column or row visible, which a plain fill would
  // hide.
  const LImageBuffer source = OpaqueRandom(30, 20, 11);
  LImageBuffer image;
  ASSERT_TRUE(image.CopyFrom(source));
  RecordingHandler progress;
  // The crop lies inside the image (5 + 12 = 17 of 30 columns, 4 + 9 = 13 of 20 rows), so no
  // clamping of the origin takes part in the comparison.
  ASSERT_EQ(kConversionStatusConverted, RunPipeline(image, CropOptions(12, 9, 9, 5, 4), progress));
  int w = 0, h = 0;
  // ImageMagick keeps the old canvas and offset after -crop; +repage drops them, so that the
  // result is a plain 12 x 9 picture.
  const std::vector<uint8_t> expected = imagetest::RunConvert(
      convert, imagetest::EncodeNetpbm(source, true), {"-crop", "12x9+5+4", "+repage"}, &w, &h);
  // The sample vector does not carry a shape, so the size of the reference is settled before the
  // samples are compared.
  ASSERT_EQ(12, w);
  ASSERT_EQ(9, h);
  EXPECT_EQ(expected, RGBSamples(image));
}

TEST_F(Pipeline, CropIsSkippedWhenNotAskedForOrWhileTheTrackerShows) {
  struct Case {
    EffectsOptions options;
    const char* what;
  };
  // The 10 x 10 rectangle would fit, so the ratio is the one thing that prevents this crop.
  EffectsOptions noRatio = CropOptions(10, 10, 0);
  noRatio.cropAspectRatio = -1.0f;
  const Case cases[] = {
      {noRatio, "aspect ratio -1"},
      {CropOptions(30, 20, 0), "the whole image"},
      {CropOptions(31, 10, 0), "wider than the image"},
      {CropOptions(0, 10, 0), "no width"},
  };
  for (const Case& c : cases) {
    // A fresh image for each case, so that a crop made by mistake in one case cannot change the
    // next.
    LImageBuffer image = Filled(30, 20, 0xFF000000);
    RecordingHandler progress;
    EXPECT_EQ(kConversionStatusConverted, RunPipeline(image, c.options, progress)) << c.what;
    EXPECT_EQ(30, image.GetWidth()) << c.what;
  }
  // The same crop runs twice on one image. With the setting at "1" the width stays 30, and with
  // "0" it becomes 10, so the setting is read again on each run and not remembered from the first.
  ASSERT_TRUE(SetSettingString("Effects", "Show Crop Widget", "1"));
  LImageBuffer image = Filled(30, 20, 0xFF000000);
  RecordingHandler progress;
  EXPECT_EQ(kConversionStatusConverted, RunPipeline(image, CropOptions(10, 10, 4), progress));
  EXPECT_EQ(30, image.GetWidth());
  ASSERT_TRUE(SetSettingString("Effects", "Show Crop Widget", "0"));
  EXPECT_EQ(kConversionStatusConverted, RunPipeline(image, CropOptions(10, 10, 4), progress));
  EXPECT_EQ(10, image.GetWidth());
}

// Rotation counts clockwise eighths of a turn, so 2 is 90 degrees and 8 is a full turn that
// changes nothing. Flip is a pair of bits: 1 mirrors left to right (-flop), 2 top to bottom
// (-flip), 3 does both, and 4 has neither bit set.
TEST_F(Pipeline, QuarterTurnsAndFlipsMatchImageMagick) {
  QV_REQUIRE_TOOL(convert, "convert");
  struct Case {
    int rotation, flip;
    std::vector<std::string> operations;
  };
  // The last case fixes the order of the two steps: the flip comes before the rotation. Turning
  // first and mirroring afterwards would give a different picture.
  const Case cases[] = {
      {2, 0, {"-rotate", "90"}},
      {4, 0, {"-rotate", "180"}},
      {6, 0, {"-rotate", "270"}},
      {8, 0, {}},
      {0, 1, {"-flop"}},
      {0, 2, {"-flip"}},
      {0, 3, {"-flip", "-flop"}},
      {0, 4, {}},
      {2, 1, {"-flop", "-rotate", "90"}},
  };
  // Unequal sides and random pixels, so that swapped axes or a turn the wrong way cannot match by
  // accident.
  const LImageBuffer source = OpaqueRandom(7, 5, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " flip " << c.flip);
    int w = 0, h = 0;
    const std::vector<uint8_t> expected =
        imagetest::RunConvert(convert, imagetest::EncodeNetpbm(source, true), c.operations, &w, &h);
    // Stops here when ImageMagick delivered no pixels, instead of reporting a mismatch for each
    // format.
    ASSERT_FALSE(expected.empty());
    // The 3-byte layouts go the same way, the flip of format 6 included.
    for (int format : {PixelFormatBGRA32, PixelFormatBGR24, PixelFormatRGB24}) {
      LImageBuffer image;
      ASSERT_TRUE(image.Create(7, 5, format));
      // Converts the one source into the format under test, so the same reference serves the three
      // layouts. No colour is lost, as each has 8 bits a channel.
      ASSERT_EQ(0, CopyImageRect(source, image, 0, 0, 0, 0, 7, 5));
      EffectsOptions options;
      options.rotation = c.rotation;
      options.flip = c.flip;
      RecordingHandler progress;
      ASSERT_EQ(kConversionStatusConverted, RunPipeline(image, options, progress)) << format;
      EXPECT_EQ(w, image.GetWidth());
      EXPECT_EQ(h, image.GetHeight());
      EXPECT_EQ(expected, RGBSamples(image)) << format;
    }
  }
}

// A 3 x 2 image becomes 2 x 3, and the old top left pixel lands in the last column of the first
// row, x = 1. The resolutions belong to the axes and must change places with them; two different
// values make that visible.
TEST_F(Pipeline, QuarterTurnMovesTopLeftToTopRightAndSwapsResolution) {
  LImageBuffer image = RandomImage(3, 2, PixelFormatBGRA32, 9);
  image.SetResolutionX(1000);
  image.SetResolutionY(2000);
  const uint32_t topLeft = WordAt(image, 0, 0);
  EffectsOptions options;
  options.rotation = 2;
  RecordingHandler progress;
  ASSERT_EQ(kConversionStatusConverted, RunPipeline(image, options, progress));
  EXPECT_EQ(2, image.GetWidth());
  EXPECT_EQ(3, image.GetHeight());
  EXPECT_EQ(topLeft, WordAt(image, 1, 0));
  EXPECT_EQ(2000u, image.GetResolutionX());
  EXPECT_EQ(1000u, image.GetResolutionY());
}

// Rotation 1 is 45 degrees. The corners left free by the turned picture need alpha, so the result
// is BGRA32 even when the input format has none.
TEST_F(Pipeline, EighthTurnsGiveTransparentCornersInAnyFormat) {
  for (int format : {PixelFormatBGRA32, PixelFormatBGR24, PixelFormatRGB565}) {
    SCOPED_TRACE(format);
    // Pure red is a full-scale value that RGB565 can hold too, so the centre can be compared
    // exactly in the three formats.
    LImageBuffer image = Filled(40, 20, 0xFFFF0000, format);
    EffectsOptions options;
    options.rotation = 1;
    RecordingHandler progress;
    ASSERT_EQ(kConversionStatusConverted, RunPipeline(image, options, progress));
    EXPECT_EQ(PixelFormatBGRA32, image.GetPixelFormat());
    // The exact extent is 60 / 1.414 = 42.4 in both directions. The test asks for at least 42 and
    // leaves the rounding open.
    EXPECT_GE(image.GetWidth(), 42);  // (40 + 20) / sqrt(2)
    EXPECT_GE(image.GetHeight(), 42);
    EXPECT_EQ(0u, WordAt(image, 0, 0) >> 24);
    // The middle is far from the slanted edges, so resampling there mixes red with red and gives
    // the same word back.
    EXPECT_EQ(0xFFFF0000u, WordAt(image, image.GetWidth() / 2, image.GetHeight() / 2));
  }
}

// Recording kernels: each notes its effect and the image size it was handed.
struct Call {
  std::string effect;
  int width, height;
  // Needed to compare the recorded vector with the expected one in a single EXPECT_EQ.
  bool operator==(const Call&) const = default;
};
// Kernels are plain functions without a context argument, so what they see has to go into globals.
// These outlive a test, hence the clear() at the start of each test that reads them.
std::vector<Call> gCalls;
double gAutoLevelsStrength = 0;
// Starts as true so that the false expected later can only come from a recorded call.
bool gAutoLevelsEnabled = true;

// The name is a template argument, which makes a separate function for each effect. A plain
// function pointer can then tell which effect it stands for. Returning 0 lets the effects stage go
// on.
template <class Record, const char* Name>
int RecordCall(const Record&, LProgressHandler&, LImageBuffer& image) {
  gCalls.push_back({Name, image.GetWidth(), image.GetHeight()});
  return 0;
}
// Deblurring gets its record by non-const reference because a kernel may leave a network in it, so
// the signature of RecordCall does not fit.
template <const char* Name>
int RecordUnblur(QVUnblurFilter&, LProgressHandler&, LImageBuffer& image) {
  gCalls.push_back({Name, image.GetWidth(), image.GetHeight()});
  return 0;
}
int RecordAutoLevels(const QVEffectsAutoLevelsProperties& settings, LProgressHandler&,
                     LImageBuffer& image) {
  // Keeps the record as the kernel receives it, which may differ from what the options asked for.
  gAutoLevelsStrength = settings.strength;
  gAutoLevelsEnabled = settings.enabled;
  gCalls.push_back({"Auto Levels", image.GetWidth(), image.GetHeight()});
  return 0;
}
// Oil Paint reads one image and writes another. Copying the source hands the next effects a
// picture of the same size and content.
int RecordOilPaint(const QVOilPaintSettings&, LProgressHandler&, LImageBuffer& destination,
                   const LImageBuffer& source) {
  gCalls.push_back({"Oil Paint", source.GetWidth(), source.GetHeight()});
  return destination.CopyFrom(source) ? 0 : 2;
}
// The vignette kernel takes no progress handler, so it needs a recorder of its own.
int RecordVignette(const VignetteParams&, LImageBuffer& image) {
  gCalls.push_back({"Vignette", image.GetWidth(), image.GetHeight()});
  return 0;
}
// The last effect paints the image white, so a watermark seen afterwards came later.
int PaintWhite(const QVEffectsNoiseReductionProperties&, LProgressHandler&, LImageBuffer& image) {
  gCalls.push_back({"Noise Reduction", image.GetWidth(), image.GetHeight()});
  const uint32_t white = 0xFFFFFFFF;
  image.Fill(&white);
  return 0;
}

// A string literal cannot be a template argument, but a named array with static storage can, so
// each effect name gets one.
#define QV_NAME(var, text) constexpr char var[] = text
QV_NAME(kBW, "Black and White");
QV_NAME(kSepia, "Sepia");
QV_NAME(kNegative, "Negative");
QV_NAME(kVintage, "Vintage");
QV_NAME(kSunglow, "Sunglow");
QV_NAME(kRedwood, "Redwood");
QV_NAME(kElectric, "Electric");
QV_NAME(kAqua, "Aqua");
QV_NAME(kOrchid, "Orchid Light");
QV_NAME(kColorBoost, "Color Boost");
QV_NAME(kAmber, "Amber");
QV_NAME(kNocturnal, "Nocturnal");
QV_NAME(kOldPhoto, "Old Photo");
QV_NAME(kPastel, "Pastel");
QV_NAME(kAutoFix, "Auto Fix");
QV_NAME(kBrick, "Brick");
QV_NAME(kBorder, "Border");
QV_NAME(kCartoon, "Cartoon");
QV_NAME(kSharpen, "Sharpen");
QV_NAME(kTemperature, "Temperature");
QV_NAME(kBrightness, "Brightness");
QV_NAME(kContrast, "Contrast");
QV_NAME(kExposure, "Exposure");
QV_NAME(kSaturation, "Saturation");
QV_NAME(kColorCurves, "Color Curves");
QV_NAME(kPixelate, "Pixelate");
QV_NAME(kUnblur, "Unblur");
#undef QV_NAME

// Enters the same recorder for each pixel format, so the log does not depend on the format of the
// image at that point.
template <class Record, const char* Name>
LEffectKernel<Record> Recorder() {
  return SameKernelForEveryFormat<EffectKernelEntry<Record>>(&RecordCall<Record, Name>);
}

// A kernel table in which each effect that EveryEffect() switches on has a recorder. An effect
// added there needs an entry here as well, or its call will not appear in the log.
QVEffectKernelTable RecordingKernels() {
  QVEffectKernelTable t;
  t.blackAndWhite = Recorder<QVEffectsBlackAndWhiteProperties, kBW>();
  t.sepia = Recorder<QVEffectsSepiaProperties, kSepia>();
  t.negative = Recorder<QVEffectsNegativeProperties, kNegative>();
  t.autoLevels =
      SameKernelForEveryFormat<EffectKernelEntry<QVEffectsAutoLevelsProperties>>(&RecordAutoLevels);
  t.vintage = Recorder<QVEffectsVintageProperties, kVintage>();
  t.sunglow = Recorder<QVEffectsSunglowProperties, kSunglow>();
  t.redwood = Recorder<QVEffectsRedwoodProperties, kRedwood>();
  t.electric = Recorder<QVEffectsBlueifyProperties, kElectric>();
  t.aqua = Recorder<QVEffectsAquaProperties, kAqua>();
  t.orchidLight = Recorder<QVEffectsOrchidProperties, kOrchid>();
  t.colorBoost = Recorder<QVEffectsColorBoostProperties, kColorBoost>();
  t.amber = Recorder<QVEffectsAmberProperties, kAmber>();
  t.nocturnal = Recorder<QVEffectsNocturnalProperties, kNocturnal>();
  t.oldPhoto = Recorder<QVEffectsOldPhotoProperties, kOldPhoto>();
  // Pastel shares its record type with Oil Paint but works in place, so the general recorder fits
  // here and not on the next line.
  t.oilPaintPastel = Recorder<QVOilPaintSettings, kPastel>();
  t.oilPaint = SameKernelForEveryFormat<OilPaintKernelEntry>(&RecordOilPaint);
  t.vignette = SameKernelForEveryFormat<VignetteKernelEntry>(&RecordVignette);
  t.autoFix = Recorder<float, kAutoFix>();
  t.brick = Recorder<BrickSettings, kBrick>();
  t.border = Recorder<QVBorderSettings, kBorder>();
  t.cartoon = Recorder<QVCartoonSettings, kCartoon>();
  t.sharpen = Recorder<QVSharpenSettings, kSharpen>();
  t.temperature = Recorder<QVEffectsTemperatureProperties, kTemperature>();
  t.brightness = Recorder<QVEffectsBrightnessProperties, kBrightness>();
  t.contrast = Recorder<QVEffectsContrastProperties, kContrast>();
  t.exposure = Recorder<QVEffectsExposureProperties, kExposure>();
  t.saturation = Recorder<QVEffectsSaturationProperties, kSaturation>();
  t.colorCurves = Recorder<QVEffectsColorCurvesProperties, kColorCurves>();
  t.pixelate = Recorder<QVEffectsPixelateProperties, kPixelate>();
  t.unblur = SameKernelForEveryFormat<UnblurKernelEntry>(&RecordUnblur<kUnblur>);
  t.noiseReduction =
      SameKernelForEveryFormat<EffectKernelEntry<QVEffectsNoiseReductionProperties>>(&PaintWhite);
  return t;
}

// Switches on all the effects the order test expects. For Oil Paint, Vignette and Auto Fix the
// flag is not enough: their brush, strength or amount must also be above zero, or they are passed
// over.
EffectsOptions EveryEffect() {
  EffectsOptions o;
  o.blackAndWhite.enabled = o.sepia.enabled = o.negative.enabled = true;
  o.autoLevels.enabled = true;
  o.autoLevels.strength = 3.0;  // not used: Auto Levels always runs at 100
  o.vintage.enabled = true;
  o.sunglow.enabled = o.redwood.enabled = o.electric.enabled = o.aqua.enabled = true;
  o.orchidLight.enabled = o.colorBoost.enabled = o.amber.enabled = o.nocturnal.enabled = true;
  o.oldPhoto.enabled = true;
  o.oilPaintEnabled = true;
  o.oilPaintBrush = 5;
  // Adds the Pastel pass ahead of Oil Paint rather than replacing it, so both names are expected.
  o.oilPaintPastel = true;
  o.vignetteEnabled = true;
  o.vignetteStrength = 50;
  o.autoFixEnabled = true;
  o.autoFixAmount = 100;
  o.brickEnabled = o.borderEnabled = o.cartoonEnabled = o.sharpenEnabled = true;
  o.temperature.enabled = o.brightness.enabled = o.contrast.enabled = true;
  o.exposure.enabled = o.saturation.enabled = o.colorCurves.enabled = true;
  o.pixelate.enabled = o.unblur.enabled = o.noiseReduction.enabled = true;
  return o;
}

TEST_F(Pipeline, StagesRunInTheirFixedOrder) {
  gCalls.clear();
  EffectsOptions options = EveryEffect();
  // The sizes prove the order: crop then turn gives 30 x 40, while turning the square 50 x 50
  // image first would leave a 40 x 30 crop.
  options.cropWidth = 40;
  options.cropHeight = 30;
  options.cropAspectRatio = 0;
  options.rotation = 2;
  options.showImage = true;
  options.imageSize = 20;
  options.imageOpacity = 100;
  options.imageAlignment = 4;
  LImageBuffer image = Filled(50, 50, 0xFF000000);
  RecordingHandler progress;
  ASSERT_EQ(kConversionStatusConverted,
            RunPipeline(image, options, progress, RecordingKernels(), Filled(4, 4, 0xFF0000FF)));
  // Cropped to 40 x 30 and turned to 30 x 40 before every pixel effect.
  std::vector<Call> expected;
  for (const char* name :
       {"Black and White", "Sepia",     "Negative",   "Auto Levels",  "Vintage",     "Sunglow",
        "Redwood",         "Electric",  "Aqua",       "Orchid Light", "Color Boost", "Amber",
        "Nocturnal",       "Old Photo", "Pastel",     "Oil Paint",    "Vignette",    "Auto Fix",
        "Brick",           "Border",    "Cartoon",    "Sharpen",      "Temperature", "Brightness",
        "Contrast",        "Exposure",  "Saturation", "Color Curves", "Pixelate",    "Unblur",
        "Noise Reduction"}) {
    expected.push_back({name, 30, 40});
  }
  EXPECT_EQ(expected, gCalls);
  // The watermark came after the last effect painted everything white.
  EXPECT_EQ(0xFF0000FFu, WordAt(image, 15, 20));
  // The corner lies outside the centred mark and still shows the white of the last effect.
  EXPECT_EQ(0xFFFFFFFFu, WordAt(image, 0, 0));
  // The options held strength 3 and enabled true, so the kernel was given a record made by the
  // pipeline and not the one in the options.
  EXPECT_EQ(100.0, gAutoLevelsStrength);
  EXPECT_FALSE(gAutoLevelsEnabled);
}

// Each effect here is enabled, yet the values that would give it something to do are zero or off.
// Vintage is passed over with bleach and vignette both off, and Amber with strength and brightness
// both 0. Nocturnal has a brightness and is the only call recorded.
TEST_F(Pipeline, EffectsRunOnlyWhenTheirTestHolds) {
  gCalls.clear();
  EffectsOptions options;
  options.vintage.enabled = true;
  options.vintage.bleachEnabled = options.vintage.vignetteEnabled = false;
  options.sepia.enabled = true;
  options.sepia.strength = 0;
  options.amber.enabled = true;
  options.amber.strength = options.amber.brightness = 0;
  options.oilPaintEnabled = true;
  options.oilPaintBrush = 0;
  options.vignetteEnabled = true;
  options.vignetteStrength = 0;
  options.autoFixEnabled = true;
  options.autoFixAmount = 0;
  options.nocturnal.enabled = true;
  options.nocturnal.strength = 0;
  options.nocturnal.brightness = 0.1;  // either value suffices
  LImageBuffer image = Filled(8, 8, 0xFF000000);
  RecordingHandler progress;
  ASSERT_EQ(kConversionStatusConverted, RunPipeline(image, options, progress, RecordingKernels()));
  EXPECT_EQ((std::vector<Call>{{"Nocturnal", 8, 8}}), gCalls);
}

// It is the cleared image that makes the stage fail, not the 2 by itself: RefuseOilPaint returns 2
// as well, and that run still ends as converted.
int InvalidateImage(const QVEffectsSepiaProperties&, LProgressHandler&, LImageBuffer& image) {
  image.Clear();
  return 2;
}
// Kernels see the pipeline's sub-range, so they cancel through the outermost handler.
RecordingHandler* gCancelTarget = nullptr;
int CancelDuringKernel(const QVEffectsSepiaProperties&, LProgressHandler&, LImageBuffer&) {
  // The target must point to the handler of the current run before the kernel is called, and that
  // handler must still be alive.
  gCancelTarget->cancelled = true;
  return 1;
}
// Spoils the destination before refusing, so the test notices if the pipeline takes over the
// output of a kernel that did not succeed.
int RefuseOilPaint(const QVOilPaintSettings&, LProgressHandler&, LImageBuffer& destination,
                   const LImageBuffer&) {
  const uint32_t garbage = 0xFF00FF00;
  destination.Fill(&garbage);
  return 2;
}
int CancelPastel(const QVOilPaintSettings&, LProgressHandler&, LImageBuffer&) {
  gCancelTarget->cancelled = true;
  return 1;
}

TEST_F(Pipeline, OutcomesBecomeConversionStatuses) {
  // Cancellation at each of the five checks of a run without effects.
  for (int poll = 0; poll < 5; ++poll) {
    LImageBuffer image = Filled(4, 4, 0xFF000000);
    RecordingHandler progress(poll);
    EXPECT_EQ(kConversionStatusCancelled, RunPipeline(image, EffectsOptions(), progress)) << poll;
  }
  {
    LImageBuffer image = Filled(4, 4, 0xFF000000);
    RecordingHandler progress(5);
    EXPECT_EQ(kConversionStatusConverted, RunPipeline(image, EffectsOptions(), progress));
  }
  EffectsOptions sepia;
  sepia.sepia.enabled = true;
  {
    // A pixel effect that leaves no valid image: the stage failed.
    QVEffectKernelTable kernels;
    kernels.sepia =
        SameKernelForEveryFormat<EffectKernelEntry<QVEffectsSepiaProperties>>(&InvalidateImage);
    LImageBuffer image = Filled(4, 4, 0xFF000000);
    RecordingHandler progress;
    EXPECT_EQ(kConversionStatusSaveFailed, RunPipeline(image, sepia, progress, kernels));
  }
  {
    // Cancelled inside Sepia with no later cancellation point: the effects stage still ends
    // well, and the next check of the pipeline stops it.
    QVEffectKernelTable kernels;
    kernels.sepia =
        SameKernelForEveryFormat<EffectKernelEntry<QVEffectsSepiaProperties>>(&CancelDuringKernel);
    LImageBuffer image = Filled(4, 4, 0xFF000000);
    RecordingHandler progress;
    gCancelTarget = &progress;
    // The kernel returned 1, yet the stage reports 0. The cancellation stays in the handler, where
    // the pipeline finds it later.
    EXPECT_EQ(0, ApplyPixelEffectsWithKernels(progress, image, sepia, kernels));
    // A new handler is needed: the first one is already cancelled and would stop the pipeline
    // before Sepia was reached.
    RecordingHandler pipelineProgress;
    gCancelTarget = &pipelineProgress;
    EXPECT_EQ(kConversionStatusCancelled, RunPipeline(image, sepia, pipelineProgress, kernels));
  }
  EffectsOptions oil;
  oil.oilPaintEnabled = true;
  oil.oilPaintBrush = 4;
  for (bool haveKernel : {false, true}) {
    // A refusing or missing Oil Paint kernel leaves the picture as it was.
    QVEffectKernelTable kernels;
    if (haveKernel)
      kernels.oilPaint = SameKernelForEveryFormat<OilPaintKernelEntry>(&RefuseOilPaint);
    // Random content, so that any pixel taken from the spoiled destination would differ from the
    // copy.
    LImageBuffer image = RandomImage(6, 5, PixelFormatBGR24, 2);
    LImageBuffer before;
    ASSERT_TRUE(before.CopyFrom(image));
    RecordingHandler progress;
    EXPECT_EQ(kConversionStatusConverted, RunPipeline(image, oil, progress, kernels)) << haveKernel;
    EXPECT_TRUE(SameWords(before, image)) << haveKernel;
  }
  {
    // The brush of 4 is still set, so Pastel gets past the test for a zero brush and its kernel is
    // reached.
    oil.oilPaintPastel = true;
    QVEffectKernelTable kernels;
    kernels.oilPaintPastel =
        SameKernelForEveryFormat<EffectKernelEntry<QVOilPaintSettings>>(&CancelPastel);
    LImageBuffer image = Filled(4, 4, 0xFF000000);
    RecordingHandler progress;
    gCancelTarget = &progress;
    EXPECT_EQ(kConversionStatusCancelled, RunPipeline(image, oil, progress, kernels));
  }
  {
    // A watermark the pipeline cannot use fails the last stage.
    EffectsOptions mark;
    mark.showImage = true;
    mark.imageSize = 50;
    mark.imageOpacity = 100;
    LImageBuffer planar;
    // The buffer is properly created and has a size, so it counts as a watermark that was given,
    // in a format the stage cannot draw, and not as an absent one.
    ASSERT_TRUE(planar.Create(4, 4, PixelFormatYUV420Video));
    planar.ZeroPixels();
    LImageBuffer image = Filled(8, 8, 0xFF000000);
    RecordingHandler progress;
    EXPECT_EQ(kConversionStatusSaveFailed,
              RunPipeline(image, mark, progress, GetEffectKernels(), planar));
  }
}

// A resize by percentage through the main settings. With scaleApplyEffects off these are ignored,
// and effectsResize decides instead.
EffectsOptions ResizeOptions(int percent, int upscale) {
  EffectsOptions options;
  options.resize.enabled = true;
  options.resize.scaleApplyEffects = true;
  options.resize.resize.scaleOptions = ResizeModePercentage;
  options.resize.resize.percent = percent;
  options.resize.resize.upscale = upscale;
  return options;
}

TEST_F(Pipeline, ResizeOutcomes) {
  struct Case {
    EffectsOptions options;
    float factor;
    int32_t status;
    int width;
  };
  EffectsOptions notApplied = ResizeOptions(50, 1);
  notApplied.resize.scaleApplyEffects = false;  // and no override size: no resize
  EffectsOptions overridden = ResizeOptions(50, 1);
  overridden.resize.scaleApplyEffects = false;
  overridden.resize.effectsResize.scaleOptions = ResizeModeCustomSize;
  overridden.resize.effectsResize.width = 30;
  overridden.resize.effectsResize.height = 10;
  // From 200 x 150, 10000 percent means 20000 x 15000, the 300 million pixels that are refused at
  // factor 0.5. 20000 percent means 40000 x 30000, or 1.2 billion, too many even at factor 1. A
  // refused resize leaves the width at 200.
  const Case cases[] = {
      {ResizeOptions(50, 1), 1.0f, kConversionStatusConverted, 100},
      {notApplied, 1.0f, kConversionStatusConverted, 200},
      {overridden, 1.0f, kConversionStatusConverted, 30},
      {ResizeOptions(10000, 1), 0.5f, kConversionStatusTooLargeForFactor, 200},
      {ResizeOptions(20000, 1), 1.0f, kConversionStatusTooLarge, 200},
      // Super-resolution with the network shipped with the program.
      {ResizeOptions(200, 2), 1.0f, kConversionStatusConverted, 400},
  };
  for (const Case& c : cases) {
    LImageBuffer image = Filled(200, 150, 0xFF405060);
    RecordingHandler progress;
    EXPECT_EQ(c.status, RunPipeline(image, c.options, progress, GetEffectKernels(), LImageBuffer(),
                                    c.factor));
    EXPECT_EQ(c.width, image.GetWidth());
  }
}

TEST_F(Pipeline, BuiltInVignetteAndBrickRun) {
  // Size 0, strength 1 on 100 x 100: weight 163 at the top left, 150 at the bottom right.
  EffectsOptions vignette;
  vignette.vignetteEnabled = true;
  vignette.vignetteSize = 0;
  vignette.vignetteStrength = 100;
  vignette.vignetteColor = 0x000000;
  LImageBuffer image = Filled(100, 100, 0xFFFFFFFF);
  RecordingHandler progress;
  ASSERT_EQ(kConversionStatusConverted, RunPipeline(image, vignette, progress));
  // White is blended towards black by the weight: 255 - 163 = 92 = 0x5C here, and 255 - 150 = 105
  // = 0x69 in the opposite corner. The middle keeps its white.
  EXPECT_EQ(0xFF5C5C5Cu, WordAt(image, 0, 0));
  EXPECT_EQ(0xFF696969u, WordAt(image, 99, 99));
  EXPECT_EQ(0xFFFFFFFFu, WordAt(image, 50, 50));

  EffectsOptions brick;
  brick.brickEnabled = true;
  brick.brickCount = 8;
  brick.brickPadding = 0.1f;
  LImageBuffer wall = RandomImage(64, 48, PixelFormatBGR24, 4);
  ASSERT_EQ(kConversionStatusConverted, RunPipeline(wall, brick, progress));
  int mortar = 0;
  for (int y = 0; y < 48; ++y) {
    // The comparison binds tighter than +=, so each pixel adds 0 or 1. Exact mid-grey hardly ever
    // occurs in random pixels, so the count stands for the mortar between the bricks.
    for (int x = 0; x < 64; ++x) mortar += WordAt(wall, x, y) == 0xFF808080u;
  }
  EXPECT_GT(mortar, 0);
}

int gReleased = 0;
// Only counts. The pointer it receives is not a real network and must not be deleted or read.
void CountRelease(LNeuralNetwork*) { ++gReleased; }
// Leaves a network and its release function in the record, as a kernel may do. Whoever holds the
// record then has to release it. The static token merely supplies an address that is not null.
int LeaveNetwork(QVUnblurFilter& filter, LProgressHandler&, LImageBuffer&) {
  static int token;
  filter.network = reinterpret_cast<LNeuralNetwork*>(&token);
  filter.releaseNetwork = &CountRelease;
  return 0;
}

TEST_F(Pipeline, DeblurNetworkLeftInTheRecordIsReleased) {
  EffectsOptions options;
  options.unblur.enabled = true;
  QVEffectKernelTable kernels;
  kernels.unblur = SameKernelForEveryFormat<UnblurKernelEntry>(&LeaveNetwork);
  gReleased = 0;
  LImageBuffer image = Filled(4, 4, 0xFF000000);
  RecordingHandler progress;
  EXPECT_EQ(kConversionStatusConverted, RunPipeline(image, options, progress, kernels));
  // Exactly one release: 0 would be a leak, 2 a double free with a real network.
  EXPECT_EQ(1, gReleased);
}

TEST(EffectRecords, BuiltFromTheSettings) {
  struct Palette {
    const char* name;
    int index;
  };
  // Names are matched with their case, so "colorful" is not "Colorful" and gets 10, the index for
  // a name that is not in the list.
  for (const Palette& p : {Palette{"Colorful", 0}, Palette{"Warm And Cool", 4},
                           Palette{"Summer", 9}, Palette{"colorful", 10}, Palette{"", 10}}) {
    EXPECT_EQ(p.index, CartoonPaletteIndex(p.name)) << p.name;
  }
  EffectsOptions options;
  options.cartoonPosterEnabled = false;
  options.cartoonPalette.Assign("Icy");
  EXPECT_EQ(7, MakeCartoonSettings(options).paletteIndex);
  // With the poster effect off the record still carries 2 colours; once it is on, the count comes
  // from the options and the palette is no longer used.
  EXPECT_EQ(2, MakeCartoonSettings(options).posterColours);
  options.cartoonPosterEnabled = true;
  options.cartoonPosterColors = 12;
  EXPECT_FALSE(MakeCartoonSettings(options).usePalette);
  EXPECT_EQ(12, MakeCartoonSettings(options).posterColours);

  options.roundedCorners = false;
  options.innerBorderEnabled = false;
  options.borderWidth = 75;
  options.borderColor = 0x12FF34;
  const QVBorderSettings border = MakeBorderSettings(options);
  // Rounded corners and the inner border are off, yet the record still holds 25, 0.04 and a red
  // inner colour instead of zeros.
  EXPECT_FLOAT_EQ(25.0f, border.cornerSize);
  // The width option counts in thousandths, so 75 becomes 0.075.
  EXPECT_FLOAT_EQ(0.075f, border.width);
  EXPECT_FLOAT_EQ(0.04f, border.innerWidth);
  EXPECT_EQ(0xFF00, border.innerColour.red);
  // Channels are 16 bits wide with the colour byte in the upper half: 0x12 becomes 0x1200, not
  // 0x1212.
  EXPECT_EQ(0x1200, border.colour.red);
  EXPECT_EQ(0xFF00, border.colour.green);
  EXPECT_EQ(0x3400, border.colour.blue);

  // The brush is rounded to the nearest whole radius, halves upwards, and kept within limits: 7.49
  // gives 7 and 7.5 gives 8, while 0.4 is raised to 3 and 99 is cut to 21.
  for (const auto& [brush, radius] :
       {std::pair{0.4, 3}, std::pair{7.5, 8}, std::pair{7.49, 7}, std::pair{99.0, 21}}) {
    options.oilPaintBrush = brush;
    EXPECT_EQ(radius, MakeOilPaintSettings(options).brushRadius) << brush;
  }
}

}  // namespace
