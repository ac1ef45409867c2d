// Old Photo: the photo-filter grey blend on every format, the follow-up chains, the whole chain
// against its steps run one by one, cancellation, the dust blend's probes and the repair of a
// texture stored without its extension.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "base/files/LFileSystem.h"
#include "codecs/LComponentStore.h"
#include "effects/EffectDispatchers.h"
#include "effects/MonochromeFilters.h"
#include "effects/OldPhotoDust.h"
#include "effects/OldPhotoEffect.h"
#include "effects/Vintage.h"
#include "image/colour/BlendModes.h"
#include "image/filters/OldPhoto.h"
#include "image/support/LoadImageFile.h"
#include "tests/base/SettingsTestSupport.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/KernelPixelsTestUtil.h"
#include "tests/image/EffectTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using effectstest::Narrowed;
using effectstest::RecordingHandler;
using effecttest::WordAt;

// Compares sizes and then pixel words, so row padding is ignored. The storage format is not
// compared either: callers must pass pictures of the same format if that matters.
bool SamePixels(const LImageBuffer& a, const LImageBuffer& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int y = 0; y < a.GetHeight(); ++y) {
    for (int x = 0; x < a.GetWidth(); ++x) {
      if (WordAt(a, x, y) != WordAt(b, x, y)) return false;
    }
  }
  return true;
}

// Each case gives the blue, green and red weights expected of a filter and the opacity its
// strength turns into. Strength 0.5 is 127.5 of 255 and rounds up to 128. An index outside the
// list must behave as filter 0 rather than fail.
TEST(OldPhoto, GreyBlendByFilterWeightsOnEveryFormat) {
  const struct {
    int filter;
    float strength;
    double wb, wg, wr;
    int opacity;
  } cases[] = {
      {0, 1.0f, 0.0722, 0.7152, 0.2126, 255},
      {1, 1.0f, 0, 0, 1, 255},
      {2, 1.0f, 0.3333333333333333, 0.6666666666666666, 0, 255},
      {3, 0.5f, 1, 0, 0, 128},                 // round(127.5)
      {9, 1.0f, 0.0722, 0.7152, 0.2126, 255},  // outside the list: the default filter
      {-1, 1.0f, 0.0722, 0.7152, 0.2126, 255},
  };
  for (int format = 0; format < kEffectFormatCount; ++format) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "format " << format << " filter " << c.filter);
      LImageBuffer image = effecttest::RandomImage(9, 4, format, 11 + format);
      LImageBuffer before;
      ASSERT_TRUE(before.CopyFrom(image));
      QVPhotoFilter filter;
      filter.strength = c.strength;
      filter.SetFilter(c.filter, 9.0f);
      // None of these filters may bring finishing passes, or the comparison below would no longer
      // be with the grey blend alone.
      EXPECT_FALSE(filter.hasFollowUp);
      RecordingHandler progress;
      ASSERT_EQ(0, ApplyPhotoFilterGray(progress, image, filter));
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 9; ++x) {
          const uint32_t p = WordAt(before, x, y);
          // The sum is truncated, not rounded, and the brackets fix the order of the additions. In
          // floating point another order can land just below a whole number and give a grey one
          // lower.
          const uint32_t grey = uint32_t(double(p & 0xFF) * c.wb + (double(p >> 8 & 0xFF) * c.wg +
                                                                    double(p >> 16 & 0xFF) * c.wr));
          uint32_t expected = p & 0xFF000000;
          for (int shift = 0; shift < 24; shift += 8) {
            // The grey is mixed into each colour by the opacity: at 255 it replaces the colour, at
            // 128 about half of the colour remains. Alpha is carried over from the source above.
            expected |= uint32_t(BlendChannel(int(p >> shift & 0xFF), int(grey), c.opacity))
                        << shift;
          }
          ASSERT_EQ(Narrowed(format, expected), WordAt(image, x, y)) << x << "," << y;
        }
      }
    }
  }
  // "Red Filter" at full strength: (R, R, R) with the pixel's own alpha.
  LImageBuffer image = effecttest::Filled(2, 2, 0x40C81E50);
  // The strength is left at its default, which has to be full for this result. Red is 0xC8, so
  // every colour becomes 0xC8 while alpha stays 0x40.
  QVPhotoFilter red;
  red.SetFilter(PhotoFilterRed, 2.0f);
  RecordingHandler progress;
  ASSERT_EQ(0, ApplyPhotoFilterGray(progress, image, red));
  EXPECT_EQ(0x40C8C8C8u, WordAt(image, 1, 1));
}

// Compares the built-in chain of each follow-up filter with the same passes called by hand. The
// order is grey, contrast, exposure, then a blur for Santorini or a vignette for Tornado; Panda,
// Smokestack and Steam end after the exposure curve.
TEST(OldPhoto, FollowUpStepsChainTheFinishingPasses) {
  const LImageBuffer source = effecttest::RandomImage(40, 30, PixelFormatBGRA32, 4);
  for (const int f : {PhotoFilterPanda, PhotoFilterSantorini, PhotoFilterSmokestack,
                      PhotoFilterSteam, PhotoFilterTornado}) {
    SCOPED_TRACE(f);
    QVPhotoFilter filter;
    filter.SetFilter(f, 40.0f);
    ASSERT_TRUE(filter.hasFollowUp);
    LImageBuffer image;
    ASSERT_TRUE(image.CopyFrom(source));
    RecordingHandler progress;
    ASSERT_EQ(0, ApplyPhotoFilterGray(progress, image, filter));

    // The same by hand: the grey blend without follow-ups, then the passes one by one.
    LImageBuffer expected;
    ASSERT_TRUE(expected.CopyFrom(source));
    QVPhotoFilter plain;
    // Santorini starts from the red filter's grey and the other four from the default one. These
    // two plain filters have no follow-ups, so only the first step runs here.
    plain.SetFilter(f == PhotoFilterSantorini ? PhotoFilterRed : PhotoFilterDefault, 40.0f);
    ASSERT_EQ(0, ApplyPhotoFilterGray(progress, expected, plain));
    // The literals are floats widened to double, so 0.8f arrives as about 0.800000012. Writing 0.8
    // would pass a slightly different contrast and could shift pixels in an exact comparison.
    const double contrast = f == PhotoFilterSantorini                             ? 0.8f
                            : f == PhotoFilterSmokestack || f == PhotoFilterSteam ? -0.37f
                                                                                  : 0.9f;
    ASSERT_EQ(0, ApplyContrastCurve(contrast, nullptr, expected));
    LExposureCurve tone;
    // The curve step runs for all five filters; those without an exposure change of their own pass
    // 1.0.
    tone.Compute(f == PhotoFilterSmokestack ? 0.5754399299621582
                 : f == PhotoFilterSteam    ? 1.6982436180114746
                                            : 1.0);
    ASSERT_EQ(0, ApplyExposureCurveOnCopy(tone, nullptr, expected));
    if (f == PhotoFilterSantorini) {
      MaskedBlurParams blur;
      blur.radiusA = 20.0;
      blur.radiusB = 24.0;
      blur.blurScale = 12.0;
      ASSERT_EQ(0, ApplyMaskedBlur(blur, nullptr, expected));
    } else if (f == PhotoFilterTornado) {
      VignetteParams vignette;
      // This is 0.14f written out as a double, for the same reason as the contrast values.
      vignette.innerShrink = 0.14000000059604645;
      vignette.strength = 1.0;
      ASSERT_EQ(0, ApplyVignette(vignette, expected));
    }
    EXPECT_TRUE(SamePixels(expected, image));
  }
}

// Settings with every strength but the dust at its default. Without dust the chain needs no
// texture file, and its result can be rebuilt from the other steps.
QVEffectsOldPhotoProperties NoDust() {
  QVEffectsOldPhotoProperties settings;
  settings.enabled = true;
  settings.dustStrength = 0;
  return settings;
}

// Rebuilds the chain by hand and expects identical pixels. The second round sets the sepia and
// grey strengths to zero, which must have the same result as leaving both steps out.
TEST(OldPhoto, ChainRunsSepiaGreyAndVintageInOrder) {
  const LImageBuffer source = effecttest::RandomImage(31, 17, PixelFormatRGB24, 8);
  for (const bool onlyVintage : {false, true}) {
    QVEffectsOldPhotoProperties settings = NoDust();
    if (onlyVintage) settings.sepiaStrength = settings.grayscaleStrength = 0;
    LImageBuffer image;
    ASSERT_TRUE(image.CopyFrom(source));
    RecordingHandler progress;
    ASSERT_EQ(0, ApplyOldPhotoEffect(progress, image, settings));

    LImageBuffer expected;
    ASSERT_TRUE(expected.CopyFrom(source));
    if (!onlyVintage) {
      // The default settings come down to sepia at 0.75 and the default grey at half strength. A
      // change to those defaults has to be repeated here, whereas the bleach strength below is
      // read from the settings.
      ASSERT_EQ(0, ApplySepiaToImage(progress, expected, 0.75));
      QVPhotoFilter grey;
      grey.strength = 0.5f;
      grey.SetFilter(PhotoFilterDefault, 31.0f);
      ASSERT_EQ(0, ApplyPhotoFilterGray(progress, expected, grey));
    }
    QVVintageFilter vintage;
    vintage.oldPhotoMode = true;
    vintage.properties.bleachStrength = settings.bleachStrength;
    vintage.properties.vignetteSize = 0.25;
    vintage.properties.vignetteStrength = 1.0;
    ASSERT_EQ(0, ApplyVintageEffect(progress, expected, vintage));
    EXPECT_TRUE(SamePixels(expected, image)) << onlyVintage;
  }
}

TEST(OldPhoto, CancelledBeforeSepiaLeavesThePicture) {
  const LImageBuffer source = effecttest::RandomImage(6, 6, PixelFormatBGRA32, 2);
  LImageBuffer image;
  ASSERT_TRUE(image.CopyFrom(source));
  RecordingHandler cancelled;
  cancelled.cancelled = true;
  // The kernel and the dispatcher are both tried on the same picture: each has to return 1, and
  // neither may have written to it by the time it is compared.
  EXPECT_EQ(1, OldPhotoKernel(NoDust(), cancelled, image));
  EXPECT_EQ(1, ApplyOldPhotoEffect(cancelled, image, NoDust()));
  EXPECT_TRUE(SamePixels(source, image));

  // The grey blend asks every million pixels.
  LImageBuffer large = effecttest::Filled(1001, 1000, 0xFF204060);
  QVPhotoFilter filter;
  filter.SetFilter(PhotoFilterDefault, 1001.0f);
  RecordingHandler later(0);
  EXPECT_EQ(1, PhotoFilterGrayKernel(filter, later, large));
  // One poll shows that the blend stopped at the first refusal instead of asking again.
  EXPECT_EQ(1, later.polls);
}

// An amount of 30 is 76.5 of 255, used as 77. For 100 under 200, screening gives 255 - 155 * 55 /
// 255, about 221, and the blend 100 + 121 * 77 / 255, about 136. Under white the screen is 255, so
// 128 moves to 128 + 127 * 77 / 255, about 166.
TEST(OldPhotoDust, ScreenBlendProbes) {
  const struct {
    uint32_t picture, texture, expected;
  } cases[] = {
      {0xFF808080, 0xFFFFFFFF, 0xFFA6A6A6},  // 128 under white: 166
      {0xFF646464, 0xFFC8C8C8, 0xFF888888},  // 100 under 200: 136
      {0xFF808080, 0xFF000000, 0xFF808080},  // black texture: stays 128
      {0x00102030, 0xFFFFFFFF, 0x00102030},  // transparent pixel: untouched
  };
  for (const auto& c : cases) {
    LImageBuffer image = effecttest::Filled(3, 2, c.picture);
    // The texture is in a different format from the picture, so the blend has to read each by its
    // own layout.
    const LImageBuffer texture = effecttest::Filled(3, 2, c.texture, PixelFormatRGB24);
    DustOverlayParameters dust;
    // The cast truncates. 0.3f widened is slightly above 0.3, so the product is about 30.000001
    // and ends at 30, not 29.
    dust.amount = int32_t(double{0.3f} * 100.0);
    ASSERT_EQ(30, dust.amount);
    RecordingHandler progress;
    ASSERT_EQ(0, BlendDustTexture(dust, progress, texture, image));
    EXPECT_EQ(c.expected, WordAt(image, 2, 1)) << std::hex << c.picture;
  }
  // Cancellation is asked once a million pixels are done.
  LImageBuffer large = effecttest::Filled(1000, 1001, 0xFF808080);
  const LImageBuffer texture = effecttest::Filled(1000, 1001, 0xFFFFFFFF);
  RecordingHandler cancelling(0);
  EXPECT_EQ(1, BlendDustTexture(DustOverlayParameters{30, 1}, cancelling, texture, large));
}

// Asking for a path has a side effect: a texture stored under its bare name is renamed to the
// catalogue's file name. The content is plain text here, which shows that the repair does not
// decode the file.
TEST(OldPhotoDust, TextureWithoutExtensionIsMovedIntoPlace) {
  qvtest::TempDir dir;
  ASSERT_EQ(0, mkdir(dir.file("dustscratch_textures").c_str(), 0755));
  std::string path = GetDustTexturePathIn(dir.path(), 1);
  EXPECT_EQ(dir.file("dustscratch_textures/waterdamage.jpg"), path);
  // With neither file present the full path is still returned, so a caller must check for itself
  // that the file exists.
  EXPECT_FALSE(FileExists(path.c_str()));

  ASSERT_TRUE(qvtest::WriteFile(dir.file("dustscratch_textures/waterdamage"), "texture"));
  path = GetDustTexturePathIn(dir.path(), 1);
  EXPECT_EQ("texture", qvtest::ReadFile(path));
  // The bare name must be gone, since a copy would leave the texture stored twice.
  EXPECT_FALSE(FileExists(dir.file("dustscratch_textures/waterdamage").c_str()));

  // Valid indices run from 0 to 8, so -1 and 9 are the nearest values outside and give an empty
  // path.
  for (const int outside : {-1, 9}) EXPECT_EQ("", GetDustTexturePathIn(dir.path(), outside));
  EXPECT_STREQ("hazy.jpg", kDustTextures[8].fileName);
}

}  // namespace

namespace {

// Appends the low bytes of the value, lowest first. At most 4 bytes may be asked for, because a
// fifth would shift a 32-bit value by 32, which is undefined.
void PutLittleEndian(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char(value >> (8 * i)));
}

// The headers of a bottom-up 24-bit BMP; the rows follow.
std::string BmpHeader(int width, int height) {
  // BMP rows are padded to a multiple of 4 bytes: 3 pixels take 9 bytes and are stored in 12.
  const uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
  std::string bmp = "BM";
  // 54 is the 14-byte file header plus the 40-byte info header, and so also the offset of the
  // first row. A 3 x 5 picture makes a file of 54 + 5 * 12 = 114 bytes.
  PutLittleEndian(bmp, 54 + stride * uint32_t(height), 4), PutLittleEndian(bmp, 0, 4);
  PutLittleEndian(bmp, 54, 4);
  PutLittleEndian(bmp, 40, 4), PutLittleEndian(bmp, uint32_t(width), 4);
  PutLittleEndian(bmp, uint32_t(height), 4), PutLittleEndian(bmp, 1, 2);
  PutLittleEndian(bmp, 24, 2);
  // The six closing fields of the info header. Only the second, the size of the pixel data, is
  // filled in; a zero in the first means uncompressed.
  for (int i = 0; i < 6; ++i) PutLittleEndian(bmp, i == 1 ? stride * uint32_t(height) : 0, 4);
  return bmp;
}

std::string WhiteBmp(int width, int height) {
  std::string bmp = BmpHeader(width, height);
  // Must be the same rounding as in BmpHeader, or the rows would not match the sizes the header
  // states.
  const int stride = (width * 3 + 3) & ~3;
  for (int y = 0; y < height; ++y) {
    bmp.append(size_t(width) * 3, char(0xFF));
    bmp.append(size_t(stride - width * 3), '\0');
  }
  return bmp;
}

class OldPhotoDustComponent : public qvtest::SettingsTest {
 protected:
  // The folder holding the texture files of the shared component.
  std::string TextureFolder() {
    std::string shared;
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(GetSharedComponentsFolder(shared));
    // The name appears twice: the outer folder is the component's own, and GetDustTexturePathIn
    // adds the inner one to the folder it is given.
    const std::string folder = shared + "/dustscratch_textures/dustscratch_textures";
    EXPECT_TRUE(CreateFolderRecursive(folder.c_str()));
    return folder;
  }
};

TEST_F(OldPhotoDustComponent, TextureIsStretchedAndScreenedOver) {
  // Stored without its extension, the way some archives hold it, and in the format the shipped
  // textures use (BMP under the catalogue's .jpg name): the content picks the decoder.
  const std::string texture = TextureFolder() + "/waterdamage";
  // The texture is white all over, so stretching 3 x 5 to 40 x 20 cannot change its values and the
  // expected pixel can be worked out by hand.
  ASSERT_TRUE(qvtest::WriteFile(texture, WhiteBmp(3, 5)));
  LImageBuffer image = effecttest::Filled(40, 20, 0xFF808080, PixelFormatRGB565);
  RecordingHandler progress;
  ASSERT_EQ(0, ApplyDustOverlay(progress, image, DustOverlayParameters{30, 1}));
  // The overlay itself has to move the file to its .jpg name; nothing in this test does so.
  ASSERT_TRUE(FileExists((texture + ".jpg").c_str()));
  // 128 quantised to the 5-6-5 fields and screened with white at 77 / 255, everywhere.
  const uint32_t c = WordAt(effecttest::Filled(1, 1, 0xFF808080, PixelFormatRGB565), 0, 0);
  uint32_t expected = 0xFF000000;
  for (int shift = 0; shift < 24; shift += 8) {
    // Screening with white gives 255 whatever the picture holds, so the screen reduces to a plain
    // blend towards 255.
    expected |= uint32_t(BlendChannel(int(c >> shift & 0xFF), 255, 77)) << shift;
  }
  EXPECT_EQ(Narrowed(PixelFormatRGB565, expected), WordAt(image, 39, 19));
  // Opposite corners must agree, which fails if the stretched texture does not reach the last
  // column or row.
  EXPECT_EQ(WordAt(image, 0, 0), WordAt(image, 39, 19));
  EXPECT_EQ((std::vector<double>{0.3, 0.8}), progress.progress);
}

// Textures load through the codecs this test program wired, not through whatever the link
// happened to pull in: a 2 x 1 BMP of a blue and a red pixel.
TEST(OldPhotoTextureLoading, ImageFilesLoadThroughTheWiredCodecs) {
  std::string bmp = BmpHeader(2, 1);
  // The lowest byte is written first and BMP stores blue, green, red, so 0x0000FF becomes FF 00
  // 00, a blue pixel.
  PutLittleEndian(bmp, 0x0000FF, 3), PutLittleEndian(bmp, 0xFF0000, 3);  // stored blue, red
  PutLittleEndian(bmp, 0, 2);                                             // row padding
  qvtest::TempDir dir;
  ASSERT_TRUE(qvtest::WriteFile(dir.file("texture.bmp"), bmp));
  LImageBuffer loaded;
  ASSERT_EQ(24, LoadImageFile(&loaded, dir.file("texture.bmp").c_str(), 0));
  EXPECT_EQ(0xFF0000FFu, WordAt(loaded, 0, 0));
  EXPECT_EQ(0xFFFF0000u, WordAt(loaded, 1, 0));
}

TEST_F(OldPhotoDustComponent, MissingTextureSkipsTheOverlay) {
  // Called only for its side effect: the folder then exists but this test puts no texture in it.
  TextureFolder();
  LImageBuffer image = effecttest::Filled(8, 8, 0xFF808080);
  RecordingHandler progress;
  EXPECT_EQ(0, ApplyDustOverlay(progress, image, DustOverlayParameters{30, 1}));
  EXPECT_EQ(0xFF808080u, WordAt(image, 4, 4));
  // The whole chain still ends with 0.
  QVEffectsOldPhotoProperties settings;
  // The dust strength keeps its default here, unlike in NoDust, and the missing texture must not
  // turn into an error of the chain.
  settings.enabled = true;
  EXPECT_EQ(0, ApplyOldPhotoEffect(progress, image, settings));
}

}  // namespace
