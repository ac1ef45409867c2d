// The decode-size rule of the Resize effect: a JPEG that the effects shrink is decoded at a
// reduced DCT scale, a smooth shrink's rows scaled on to the target as they come, and the
// conversion still ends at the size, resolution and (within 40 dB) the pixels of a full decode
// followed by the same effects; other sources are not touched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "TestSupport.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSource.h"
#include "effects/EffectsPipeline.h"
#include "effects/ResizeDecodeRule.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"
#include "options/EffectsOptions.h"

namespace {

constexpr int kWidth = 1600, kHeight = 1200;

// A photograph-like scene as binary PPM: sky gradient, a textured ground with a horizon, hard
// edged shapes and sensor grain, so that a reduced DCT scale meets real high frequencies.
std::string ScenePpm(int width, int height) {
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  uint32_t noise = 2024;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const double grain = double(int(noise >> 27) - 16) * 0.6;
      const double u = double(x) / width, v = double(y) / height;
      double r, g, b;
      if (v < 0.45 + 0.05 * std::sin(9 * u)) {
        r = 90 + 100 * v, g = 140 + 80 * v, b = 230 - 40 * v;
      } else {
        const double texture = 30 * std::sin(x * 0.37) * std::cos(y * 0.29) +
                               20 * std::sin(x * 0.05 + y * 0.11);
        r = 70 + texture, g = 120 + texture * 1.2, b = 50 + texture * 0.5;
      }
      const double dx = x - width * 0.62, dy = y - height * 0.35;
      if (dx * dx + dy * dy < double(height) * height / 64) r = 250, g = 220, b = 120;
      if ((x / 40 + y / 40) % 7 == 0 && v > 0.6) r = g = b = 30;
      for (double c : {r + grain, g + grain, b + grain}) {
        ppm += char(c < 0 ? 0 : c > 255 ? 255 : int(c));
      }
    }
  }
  return ppm;
}

class ResizeDecodeRuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cjpeg = qvtest::FindTool("cjpeg");
    exiftool = qvtest::FindTool("exiftool");
    if (cjpeg.empty()) return;
    dir = new qvtest::TempDir;
    const std::string ppm = dir->file("scene.ppm");
    ASSERT_TRUE(qvtest::WriteFile(ppm, ScenePpm(kWidth, kHeight)));
    jpeg = dir->file("scene.jpg");
    ASSERT_EQ(0, qvtest::RunTool({cjpeg, "-quality", "92", "-outfile", jpeg, ppm}).exitCode);
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    if (cjpeg.empty()) GTEST_SKIP() << "cjpeg is not installed";
  }

  static std::string cjpeg, exiftool, jpeg;
  static qvtest::TempDir* dir;
};
std::string ResizeDecodeRuleTest::cjpeg, ResizeDecodeRuleTest::exiftool,
    ResizeDecodeRuleTest::jpeg;
qvtest::TempDir* ResizeDecodeRuleTest::dir = nullptr;

EffectsOptions ResizeBy(int mode, int value, int downscale) {
  EffectsOptions options;
  options.resize.enabled = true;
  options.resize.scaleApplyEffects = true;
  QVEffectsResizeData& r = options.resize.resize;
  r.scaleOptions = mode;
  r.downscale = downscale;
  r.upscale = 1;
  if (mode == ResizeModePercentage) r.percent = value;
  if (mode == ResizeModeLongSide) r.longSide = value;
  if (mode == ResizeModeCustomSize) r.width = r.height = value;
  return options;
}

struct Converted {
  int decodedWidth = 0, decodedHeight = 0;
  LImageBuffer image;
};

// The conversion's two first steps: frame 1 decoded (with the rule when asked), then the effects.
Converted Convert(const std::string& path, const EffectsOptions& settings, bool withRule) {
  Converted out;
  EffectsOptions options = settings;
  QVResizeDecodeRule rule(options);
  LDefaultProgressHandler progress;
  LImageFileReader reader;
  if (withRule) reader.SetDecodeSizeRule(&rule);
  EXPECT_EQ(0, reader.Open(&progress, path.c_str(), 3000));
  EXPECT_EQ(0, reader.DecodeFrame(&progress, &out.image, 1));
  reader.Close();
  out.decodedWidth = out.image.GetWidth();
  out.decodedHeight = out.image.GetHeight();
  if (withRule) rule.PinResize(options, out.image);
  const QVImageCodec output = QVImageCodec::OfFormat(kImageCodecJPG);
  EXPECT_EQ(kConversionStatusConverted,
            ApplyEffectsToImage(progress, out.image, options, output, LImageBuffer(), 0.5f));
  return out;
}

double Psnr(const LImageBuffer& a, const LImageBuffer& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return 0;
  const int step = GetPixelFormatStep(a.GetPixelFormat());
  double sum = 0;
  for (int y = 0; y < a.GetHeight(); ++y) {
    const uint8_t* p = a.GetPixels() + uint64_t(y) * a.GetStride();
    const uint8_t* q = b.GetPixels() + uint64_t(y) * b.GetStride();
    for (int x = 0; x < a.GetWidth() * step; ++x) {
      if (step == 4 && x % 4 == 3) continue;
      const double d = double(p[x]) - double(q[x]);
      sum += d * d;
    }
  }
  const double count = double(a.GetWidth()) * a.GetHeight() * (step == 4 ? 3 : step);
  return sum == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / (sum / count));
}

TEST_F(ResizeDecodeRuleTest, ShrinksTheDecodeAndEndsAsAFullDecodeWould) {
  struct Case {
    const char* what;
    int mode, value, downscale;
    int decodedWidth, decodedHeight, width, height;
  };
  const Case cases[] = {
      // A smooth shrink comes from the decoder at its target.
      {"25 %", ResizeModePercentage, 25, 1, 400, 300, 400, 300},
      {"10 %", ResizeModePercentage, 10, 1, 160, 120, 160, 120},
      {"long side 150", ResizeModeLongSide, 150, 1, 150, 112, 150, 112},
      {"custom 300 x 300", ResizeModeCustomSize, 300, 1, 300, 300, 300, 300},
      // The resampler has less than twice the target to work on: the full scale's rows.
      {"60 %", ResizeModePercentage, 60, 1, 960, 720, 960, 720},
      // Point sampling of the full picture is not what a smaller decode gives.
      {"25 %, nearest", ResizeModePercentage, 25, 0, 1600, 1200, 400, 300},
      // Enlarging never reduces.
      {"150 %", ResizeModePercentage, 150, 1, 1600, 1200, 2400, 1800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EffectsOptions options = ResizeBy(c.mode, c.value, c.downscale);
    const Converted full = Convert(jpeg, options, false);
    const Converted reduced = Convert(jpeg, options, true);
    EXPECT_EQ(c.decodedWidth, reduced.decodedWidth);
    EXPECT_EQ(c.decodedHeight, reduced.decodedHeight);
    EXPECT_EQ(c.width, reduced.image.GetWidth());
    EXPECT_EQ(c.height, reduced.image.GetHeight());
    EXPECT_EQ(full.image.GetWidth(), reduced.image.GetWidth());
    EXPECT_EQ(full.image.GetHeight(), reduced.image.GetHeight());
    EXPECT_EQ(full.image.GetResolutionX(), reduced.image.GetResolutionX());
    EXPECT_EQ(full.image.GetResolutionY(), reduced.image.GetResolutionY());
    const double psnr = Psnr(full.image, reduced.image);
    std::printf("[ PSNR     ] %s: %.2f dB\n", c.what, psnr);
    EXPECT_GE(psnr, 40.0);
  }
}

// The rule sees the picture upright: an Orientation 6 file (stored 1600 x 1200) is shrunk as the
// 1200 x 1600 picture it shows, and still comes upright, at its target.
TEST_F(ResizeDecodeRuleTest, HonoursTheExifOrientation) {
  if (exiftool.empty()) GTEST_SKIP() << "exiftool is not installed";
  const std::string turned = dir->file("turned.jpg");
  ASSERT_TRUE(qvtest::WriteFile(turned, qvtest::ReadFile(jpeg)));
  ASSERT_EQ(0, qvtest::RunTool({exiftool, "-q", "-overwrite_original", "-n", "-Orientation=6",
                                turned})
                   .exitCode);
  const EffectsOptions options = ResizeBy(ResizeModeLongSide, 200, 1);
  const Converted full = Convert(turned, options, false);
  const Converted reduced = Convert(turned, options, true);
  EXPECT_EQ(150, reduced.decodedWidth);
  EXPECT_EQ(200, reduced.decodedHeight);
  EXPECT_EQ(150, reduced.image.GetWidth());
  EXPECT_EQ(200, reduced.image.GetHeight());
  const double psnr = Psnr(full.image, reduced.image);
  std::printf("[ PSNR     ] orientation 6: %.2f dB\n", psnr);
  EXPECT_GE(psnr, 40.0);
}

// Formats without a reduced decode (BMP; PNG has one, by rows) ignore the rule, and nothing is
// pinned: the same pixels.
TEST_F(ResizeDecodeRuleTest, LeavesOtherFormatsAlone) {
  const std::string bmp = dir->file("scene.bmp");
  {
    const Converted decoded = Convert(jpeg, EffectsOptions(), false);
    ASSERT_TRUE(SaveImageFile(&decoded.image, bmp.c_str()));
  }
  const EffectsOptions options = ResizeBy(ResizeModePercentage, 25, 1);
  const Converted full = Convert(bmp, options, false);
  const Converted ruled = Convert(bmp, options, true);
  EXPECT_EQ(kWidth, ruled.decodedWidth);
  EXPECT_EQ(kHeight, ruled.decodedHeight);
  EXPECT_EQ(INFINITY, Psnr(full.image, ruled.image));
}

}  // namespace
