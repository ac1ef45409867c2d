// The resize step: resolution, target size and method from the settings, the pixel budget on
// the target, the hand-over to super-resolution, failures passed on by the dispatcher; and the
// helpers beside it (mode names, the camera aspect snap, transparent-pixel fill).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "codecs/LComponentStore.h"
#include "codecs/LImageCodec.h"
#include "effects/ResizeStep.h"
#include "image/geometry/ImageResize.h"
#include "options/ConversionOptions.h"
#include "tests/base/SettingsTestSupport.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/image/EffectTestUtil.h"

// The file's names stand apart from those of the files compiled with it.
namespace resize_step_test {

namespace {

using effectstest::RecordingHandler;

QVResizeStepRecord PercentRecord(int percent, int upscale = 1, int downscale = 0) {
  QVResizeStepRecord record;
  record.properties.enabled = true;
  record.properties.resize.scaleOptions = ResizeModePercentage;
  record.properties.resize.percent = percent;
  record.properties.resize.upscale = upscale;
  record.properties.resize.downscale = downscale;
  record.progressStart = 0.0;
  record.progressScale = 0.2;
  return record;
}

using effectstest::SamePixels;

TEST(ResizeStep, MethodFollowsDirectionAndSettings) {
  struct Case {
    int w, h, tw, th, upscale, downscale, method;
  };
  const Case cases[] = {
      {10, 10, 20, 20, 0, 1, 0},                            // growing both ways: upscale decides
      {10, 10, 20, 20, 1, 0, 1}, {10, 10, 5, 5, 1, 0, 0},   // shrinking: downscale decides
      {10, 10, 5, 5, 0, 1, 1},   {10, 10, 20, 5, 0, 0, 1},  // one side each way
      {10, 10, 10, 20, 0, 0, 1}, {10, 10, 10, 10, 0, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.method, ChooseResizeMethod(c.w, c.h, c.tw, c.th, c.upscale, c.downscale))
        << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th;
  }
}

TEST(ResizeStep, ResamplesWithTheChosenMethodInsideItsProgressRange) {
  const LImageBuffer source = effecttest::RandomImage(40, 30, PixelFormatBGRA32, 7);
  for (int downscale : {0, 1}) {
    SCOPED_TRACE(downscale);
    LImageBuffer image;
    ASSERT_TRUE(image.CopyFrom(source));
    QVResizeStepRecord record = PercentRecord(50, 1, downscale);
    RecordingHandler progress;
    ASSERT_EQ(0, ApplyResizeStep(progress, image, record));
    LImageBuffer expected;
    ResizeImageInto(source, expected, 20, 15, false, downscale);
    EXPECT_TRUE(SamePixels(expected, image));
    for (double p : progress.progress) {
      EXPECT_GE(p, 0.0);
      EXPECT_LE(p, 0.2);
    }
  }
}

TEST(ResizeStep, NewResolutionAndPredefinedSizes) {
  // Entry 10 of the predefined sizes is 4 x 6 inches, the longer side matched to the image's.
  for (const auto& [newDpi, expectW, expectH, ppm] :
       {std::tuple{0, 432, 288, 0u}, std::tuple{300, 1800, 1200, 11811u}}) {
    SCOPED_TRACE(newDpi);
    LImageBuffer image = effecttest::Filled(60, 40, 0xFF204080);
    QVResizeStepRecord record;
    record.properties.resize.scaleOptions = ResizeModePredefinedSize;
    record.properties.resize.predefinedFrame = 10;
    record.properties.resize.newDpi = newDpi;
    record.properties.resize.upscale = 1;
    RecordingHandler progress;
    ASSERT_EQ(0, ApplyResizeStep(progress, image, record));
    EXPECT_EQ(expectW, image.GetWidth());
    EXPECT_EQ(expectH, image.GetHeight());
    EXPECT_EQ(ppm, image.GetResolutionX());
    EXPECT_EQ(ppm, image.GetResolutionY());
  }
}

TEST(ResizeStep, TargetOverTheBudgetIsRefusedBeforeAnyWork) {
  struct Case {
    int codec;
    float factor;
    int status;
  };
  // 200 x 150 at 10000 % is 20000 x 15000: 300,000,000 pixels.
  const Case cases[] = {{kImageCodecPNG, 0.5f, 19},
                        {kImageCodecEPS, 0.5f, 8},
                        {kImageCodecEPS, 1.0f, 8},
                        {kImageCodecWEBP, 1.0f, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    LImageBuffer image = effecttest::Filled(200, 150, 0xFF000000);
    const QVImageCodec output = QVImageCodec::OfFormat(c.codec);
    QVResizeStepRecord record = PercentRecord(10000);
    record.output = &output;
    record.budgetFactor = c.factor;
    RecordingHandler progress;
    // The refusal reaches the caller even though the image stays valid.
    EXPECT_EQ(2, ApplyResizeStep(progress, image, record));
    EXPECT_EQ(c.status, record.status);
    EXPECT_EQ(200, image.GetWidth());
  }
}

class ResizeStepWithoutNetwork : public qvtest::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    SetShippedResourcesFolder(dir.file("nothing-shipped").c_str());
  }
  void TearDown() override {
    SetShippedResourcesFolder(nullptr);
    SettingsTest::TearDown();
  }
};

TEST_F(ResizeStepWithoutNetwork, GrowingBothWaysWithUpscaleTwoGoesToSuperResolution) {
  // Without its network the run ends as if the network file were missing: status 14, result 2.
  LImageBuffer image = effecttest::RandomImage(10, 8, PixelFormatBGR24, 3);
  LImageBuffer before;
  ASSERT_TRUE(before.CopyFrom(image));
  QVResizeStepRecord record = PercentRecord(200, kUpscaleSuperResolution);
  RecordingHandler progress;
  EXPECT_EQ(2, ApplyResizeStep(progress, image, record));
  EXPECT_EQ(14, record.status);
  EXPECT_TRUE(SamePixels(before, image));

  // Growing only one way resamples.
  QVResizeStepRecord wide = PercentRecord(100, kUpscaleSuperResolution);
  wide.properties.resize.scaleOptions = ResizeModeCustomSize;
  wide.properties.resize.width = 20;
  wide.properties.resize.height = 8;
  EXPECT_EQ(0, ApplyResizeStep(progress, image, wide));
  EXPECT_EQ(20, image.GetWidth());
}

// Short of the memory super-resolution's estimate asks (a data limit a little above what the
// process maps), the picture is still made as large, by the resampler: a batch of enlargements
// does not stop on a run that could not start. In a child process, whose limit ends with it.
TEST_F(ResizeStepWithoutNetwork, SuperResolutionShortOfMemoryStillEnlarges) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    rlimit limit{};
    if (getrlimit(RLIMIT_DATA, &limit) != 0) _exit(77);
    limit.rlim_cur = pages * uint64_t(sysconf(_SC_PAGESIZE)) + (uint64_t(256) << 20);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) _exit(77);
    if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(77);
    // A 2000 x 1500 target: an estimate of over 300 MB, 12 MB of pixels.
    LImageBuffer image = effecttest::RandomImage(100, 75, PixelFormatBGR24, 3);
    QVResizeStepRecord record = PercentRecord(2000, kUpscaleSuperResolution);
    RecordingHandler progress;
    const int result = ApplyResizeStep(progress, image, record);
    _exit(result == 0 && image.GetWidth() == 2000 && image.GetHeight() == 1500 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no data limit can be set here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ResizeStep, CancellationAndFailureSetTheStatus) {
  LImageBuffer image = effecttest::Filled(20, 20, 0xFF00FF00);
  QVResizeStepRecord record = PercentRecord(50);
  RecordingHandler cancelled(0);
  EXPECT_EQ(1, ApplyResizeStep(cancelled, image, record));
  EXPECT_EQ(14, record.status);
  EXPECT_EQ(20, image.GetWidth());

  // A target the resampler cannot make.
  QVResizeStepRecord negative = PercentRecord(100);
  negative.properties.resize.scaleOptions = ResizeModeCustomSize;
  negative.properties.resize.width = -5;
  negative.properties.resize.height = 10;
  RecordingHandler progress;
  EXPECT_EQ(2, ApplyResizeStep(progress, image, negative));
  EXPECT_EQ(9, negative.status);
  EXPECT_EQ(20, image.GetWidth());
}

TEST(ResizeStep, ModeNames) {
  const std::pair<const char*, int> cases[] = {
      {"Percentage", 0},
      {"Long side", 1},
      {"Original aspect ratio", 2},
      {"Predefined size", 3},
      {"Predefined frame size", 3},
      {"Custom size", 4},
      {"Custom frame size", 4},
      {"Custom Aspect Ratio", 4},
      {"percentage", 5},
      {"", 5},
      {nullptr, 5},
  };
  for (const auto& [name, mode] : cases) {
    EXPECT_EQ(mode, ResizeModeFromName(name)) << (name ? name : "(null)");
  }
}

TEST(ResizeStep, CameraAspectSnap) {
  struct Case {
    int formatId, w, h, expectW, expectH;
  };
  const Case cases[] = {
      {kImageCodecRAW, 1510, 1000, 1497, 998},   {kImageCodecRAW, 1490, 1000, 1490, 1000},
      {kImageCodecDNG, 1000, 1510, 998, 1497},   {kImageCodecRawSigma, 3, 2, 3, 2},
      {kImageCodecJPEG, 1510, 1000, 1510, 1000},
      // The last of the RAW family snaps; CR3 and GPR, developed otherwise, and ids outside the
      // records do not.
      {kImageCodecRawSigma, 1510, 1000, 1497, 998}, {kImageCodecCR3, 1510, 1000, 1510, 1000},
      {kImageCodecGPR, 1000, 1510, 1000, 1510},     {kImageCodecSVG, 1510, 1000, 1510, 1000},
      {-1, 1510, 1000, 1510, 1000},                 {kImageCodecCount, 1510, 1000, 1510, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.formatId << " " << c.w << "x" << c.h);
    LImageBuffer image = effecttest::Filled(c.w, c.h, 0xFF102030, PixelFormatBGR24);
    const uint32_t topLeft = 0xFFA0B0C0;
    LImagePixelWriter(image, 0).SetPixel(&topLeft);
    SnapCameraAspectRatio(image, c.formatId);
    EXPECT_EQ(c.expectW, image.GetWidth());
    EXPECT_EQ(c.expectH, image.GetHeight());
    EXPECT_EQ(topLeft, effecttest::WordAt(image, 0, 0));
  }
}

TEST(ResizeStep, TransparentPixelsTakeTheFillValue) {
  LImageBuffer image = effecttest::Filled(3, 2, 0x00FFFFFF);
  const uint32_t opaque = 0x80123456;
  LImagePixelWriter writer(image, 0);
  writer.SetPixel(&opaque);
  FillTransparentPixels(image, 0xFFABCDEF);
  EXPECT_EQ(opaque, effecttest::WordAt(image, 0, 0));
  for (int i = 1; i < 6; ++i) EXPECT_EQ(0xFFABCDEFu, effecttest::WordAt(image, i % 3, i / 3));

  // Images without an alpha byte are left alone.
  LImageBuffer rgb = effecttest::Filled(2, 2, 0xFF000000, PixelFormatBGR24);
  FillTransparentPixels(rgb, 0xFFFFFFFF);
  EXPECT_EQ(0xFF000000u, effecttest::WordAt(rgb, 1, 1));
}

}  // namespace

}  // namespace resize_step_test
