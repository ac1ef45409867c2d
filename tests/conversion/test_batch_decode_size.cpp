// A batch that shrinks JPEGs decodes them at a reduced DCT scale, yet writes what a full decode
// would: the size taken from the full picture, its resolution, and (up to the JPEG re-encoding)
// its pixels. The watermark image it lays over them is decoded once per job, into the space the
// pictures are brought into.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AllocationCount.h"
#include "TestSupport.h"
#include "base/files/LPath.h"
#include "base/settings/LSettings.h"
#include "base/threads/LParallelBands.h"
#include "base/threads/LProgressHandler.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/LImageFileIO.h"
#include "codecs/builtin/BuiltinCodecs.h"
#include "conversion/job/QVConversionJob.h"
#include "effects/EffectsPipeline.h"
#include "effects/ResizeDecodeRule.h"
#include "image/model/LImageBuffer.h"
#include "options/ConversionOptions.h"
#include "tests/base/SettingsTestSupport.h"
#include "tests/codecs/ColourProfileFixtures.h"
#include "tests/conversion/ConversionFixtures.h"

extern char** environ;

namespace {

// Diagonal stripes, soft waves and a fine checker: detail the DCT scale and the resampler both
// have to get right.
LImageBuffer Picture(int width, int height) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(width, height, PixelFormatBGRA32));
  for (int y = 0; y < height; ++y) {
    uint8_t* p = image.GetWritablePixels() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < width; ++x, p += 4) {
      p[0] = uint8_t(128 + 100 * std::sin((x + y) * 0.05));
      p[1] = uint8_t(((x / 3 + y / 3) & 1) ? 180 : 60);
      p[2] = uint8_t(255 * x / width);
      p[3] = 255;
    }
  }
  image.SetResolutionX(11811);  // 300 dpi
  image.SetResolutionY(11811);
  return image;
}

// Over red, green and blue, both images taken as format 0 whatever they were loaded as.
double Psnr(const LImageBuffer& first, const LImageBuffer& second) {
  LImageBuffer a, b;
  if (!first.FlattenAlphaInto(a, 0xFFFFFFFF) || !second.FlattenAlphaInto(b, 0xFFFFFFFF)) return 0;
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return 0;
  double sum = 0;
  for (int y = 0; y < a.GetHeight(); ++y) {
    const uint8_t* p = a.GetPixels() + uint64_t(y) * a.GetStride();
    const uint8_t* q = b.GetPixels() + uint64_t(y) * b.GetStride();
    for (int x = 0; x < 4 * a.GetWidth(); ++x) {
      if (x % 4 == 3) continue;
      sum += (double(p[x]) - q[x]) * (double(p[x]) - q[x]);
    }
  }
  const double mse = sum / (3.0 * a.GetWidth() * a.GetHeight());
  return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// A batch into outDir that shrinks every file to 25 % and writes it as codec.
ConversionOptions QuarterSizeOptions(const std::string& outDir, int32_t codec) {
  ConversionOptions options;
  options.defaultEffects.SetDefaults();
  QVEffectsResizeProperties& resize = options.defaultEffects.resize;
  resize.enabled = true;
  resize.scaleApplyEffects = true;
  resize.resize.scaleOptions = ResizeModePercentage;
  resize.resize.percent = 25;
  resize.resize.downscale = 1;
  options.outputFolder = outDir;
  options.overwrite = 1;
  options.outputFormat = QVImageCodec::OfFormat(codec);
  return options;
}

// The first frame of path decoded through the rule, as the batch's reader hands it the rule.
int DecodeWithRule(const std::string& path, QVResizeDecodeRule& rule, LImageBuffer& decoded) {
  LImageFrameRequest request;
  request.Set(path.c_str(), 3000, 1, &decoded, nullptr);
  request.sizeRule = &rule;
  LDefaultProgressHandler progress;
  return LoadImageFrame(&progress, &request);
}

// The rows of two pictures of one size and pixel format 0 whose bytes differ.
int RowsDiffering(const LImageBuffer& a, const LImageBuffer& b) {
  int differing = 0;
  for (int y = 0; y < a.GetHeight(); ++y) {
    differing +=
        std::memcmp(a.GetPixels() + uint64_t(y) * a.GetStride(),
                    b.GetPixels() + uint64_t(y) * b.GetStride(), size_t(a.GetWidth()) * 4) != 0;
  }
  return differing;
}

class BatchDecodeSize : public qvtest::SettingsTest {};

TEST_F(BatchDecodeSize, ShrunkJpegsMatchAFullDecode) {
  const std::string source = dir.file("photo.jpg"), outDir = dir.file("out");
  ASSERT_EQ(0, mkdir(outDir.c_str(), 0755));
  LImageEncodeSettings encode;
  encode.jpeg.SetQuality(95);
  const LImageBuffer picture = Picture(1600, 1200);
  ASSERT_TRUE(SaveImageFileWithSettings(&picture, source.c_str(), &encode, 3000));

  ConversionOptions options = QuarterSizeOptions(outDir, kImageCodecPNG);
  const std::vector<std::string> files = {source};
  QVConversionJob job(&files, &options, nullptr, 1);
  LDefaultProgressHandler progress;
  ASSERT_EQ(0, RunBatchConversion(progress, job));
  ASSERT_EQ(1u, job.convertedCount);

  // 25 % of the picture, not of the half-size decode, at the picture's resolution.
  const std::string written = outDir + "/photo.png";
  LImageBuffer converted;
  ASSERT_GT(LoadImageFile(&converted, written.c_str(), 3000), 0);
  EXPECT_EQ(400, converted.GetWidth());
  EXPECT_EQ(300, converted.GetHeight());
  if (const std::string identify = qvtest::FindTool("identify"); !identify.empty()) {
    EXPECT_EQ("400x300 300x300",
              qvtest::RunTool({identify, "-units", "PixelsPerInch", "-format", "%wx%h %xx%y",
                               written})
                  .output);
  }

  // The full-decode route of the same file and settings.
  LImageBuffer full;
  ASSERT_GT(LoadImageFile(&full, source.c_str(), 3000), 0);
  ASSERT_EQ(kConversionStatusConverted,
            ApplyEffectsToImage(progress, full, options.defaultEffects, options.outputFormat,
                                LImageBuffer(), 0.5f));
  EXPECT_GE(Psnr(full, converted), 40.0);
}

// ImageMagick's PSNR of a picture file against another (0 when it cannot tell).
double ToolPsnr(const std::string& compare, const std::string& a, const std::string& b) {
  const qvtest::ToolResult run = qvtest::RunTool({compare, "-metric", "PSNR", a, b, "null:"});
  return std::atof(run.errorOutput.c_str());
}

// A PNG shrunk by the batch goes through its rows into the resampler's input at twice the target,
// never held whole: a 1 MB file of 16384 x 16384 pixels decodes to 8192 x 8192 and converts to a
// 25 % JPEG. Interlaced files, whose rows come in passes, keep the whole-picture route.
TEST_F(BatchDecodeSize, ShrunkPngBombDecodesByRowsAtTheSizeTheResizeNeeds) {
  const std::string bomb = dir.file("bomb.png"), outDir = dir.file("out");
  ASSERT_EQ(0, mkdir(outDir.c_str(), 0755));
  ASSERT_TRUE(qvtest::WriteHugePng(bomb, 16384, 16384, true));
  ASSERT_LT(qvtest::ReadFile(bomb).size(), 2u << 20);
  ConversionOptions options = QuarterSizeOptions(outDir, kImageCodecJPG);

  QVResizeDecodeRule rule(options.defaultEffects);
  ASSERT_TRUE(rule.CanReduce());
  LImageBuffer decoded;
  ASSERT_EQ(0, DecodeWithRule(bomb, rule, decoded));
  LDefaultProgressHandler progress;
  EXPECT_EQ(8192, decoded.GetWidth());
  EXPECT_EQ(8192, decoded.GetHeight());
  const uint8_t* last = decoded.GetPixels() + uint64_t(8191) * decoded.GetStride() + 4 * 8191;
  EXPECT_EQ((std::vector<int>{0x90, 0x60, 0x30, 0xFF}),
            (std::vector<int>{last[0], last[1], last[2], last[3]}));
  decoded.Clear();

  const std::vector<std::string> files = {bomb};
  QVConversionJob job(&files, &options, nullptr, 1);
  ASSERT_EQ(0, RunBatchConversion(progress, job));
  ASSERT_EQ(1u, job.convertedCount);
  LImageBuffer converted;
  ASSERT_GT(LoadImageFile(&converted, (outDir + "/bomb.jpg").c_str(), 3000), 0);
  EXPECT_EQ(4096, converted.GetWidth());
  EXPECT_EQ(4096, converted.GetHeight());
}

// A PNG shrunk by point sampling (the resize's "Sharp square pixels", a fresh home's method) is
// read by rows too, keeping only the pixels the resize keeps: the decode has the target's size,
// and the batch writes exactly what the whole-picture route writes, translucent pixels and all,
// for each way of naming the size.
TEST_F(BatchDecodeSize, PngsShrunkBySamplingKeepTheWholePicturesSamples) {
  const std::string source = dir.file("sampled.png"), outDir = dir.file("out");
  ASSERT_EQ(0, mkdir(outDir.c_str(), 0755));
  LImageBuffer picture = Picture(1603, 1201);
  for (int y = 0; y < picture.GetHeight(); ++y) {
    uint8_t* p = picture.GetWritablePixels() + uint64_t(y) * picture.GetStride();
    for (int x = 0; x < picture.GetWidth(); ++x) p[4 * x + 3] = uint8_t((x * 7 + y * 3) % 256);
  }
  ASSERT_TRUE(SaveImageFile(&picture, source.c_str()));
  struct Case {
    int32_t mode, percent, longSide, width, height;
    int expectedWidth, expectedHeight;
  };
  for (const Case& c : {Case{ResizeModePercentage, 25, 0, 0, 0, 400, 300},
                        Case{ResizeModePercentage, 37, 0, 0, 0, 593, 444},
                        Case{ResizeModeLongSide, 0, 500, 0, 0, 500, 374},
                        Case{ResizeModeCustomSize, 0, 0, 311, 97, 311, 97}}) {
    SCOPED_TRACE(c.expectedWidth);
    ConversionOptions options = QuarterSizeOptions(outDir, kImageCodecPNG);
    options.largerOutputRule = 0;
    QVEffectsResizeData& resize = options.defaultEffects.resize.resize;
    resize.downscale = 0;
    resize.scaleOptions = c.mode;
    resize.percent = c.percent;
    resize.longSide = c.longSide;
    resize.width = c.width;
    resize.height = c.height;
    resize.keepAspectRatio = c.mode != ResizeModeCustomSize;

    QVResizeDecodeRule rule(options.defaultEffects);
    ASSERT_TRUE(rule.CanReduce());
    LImageBuffer decoded;
    ASSERT_EQ(0, DecodeWithRule(source, rule, decoded));
    LDefaultProgressHandler progress;
    EXPECT_EQ(c.expectedWidth, decoded.GetWidth());
    EXPECT_EQ(c.expectedHeight, decoded.GetHeight());

    const std::vector<std::string> files = {source};
    QVConversionJob job(&files, &options, nullptr, 1);
    ASSERT_EQ(0, RunBatchConversion(progress, job));
    ASSERT_EQ(1u, job.convertedCount);
    LImageBuffer converted;
    ASSERT_GT(LoadImageFile(&converted, (outDir + "/sampled.png").c_str(), 3000), 0);
    LImageBuffer full;
    ASSERT_GT(LoadImageFile(&full, source.c_str(), 3000), 0);
    ASSERT_EQ(kConversionStatusConverted,
              ApplyEffectsToImage(progress, full, options.defaultEffects, options.outputFormat,
                                  LImageBuffer(), 0.5f));
    ASSERT_EQ(full.GetWidth(), converted.GetWidth());
    ASSERT_EQ(full.GetHeight(), converted.GetHeight());
    EXPECT_EQ(0, RowsDiffering(full, converted));
  }
}

// The batch of the memory check below, run in a child process of this test program: the bomb
// in QV_BOMB_DIR shrunk to 25 % by the downscale method QV_BOMB_DOWNSCALE, as JPEG.
TEST_F(BatchDecodeSize, BombChildConversion) {
  const char* folder = getenv("QV_BOMB_DIR");
  const char* method = getenv("QV_BOMB_DOWNSCALE");
  if (!folder || !method) GTEST_SKIP() << "run by PngBombsStayWithinTheirMemoryWhateverTheMethod";
  ConversionOptions options = QuarterSizeOptions(std::string(folder) + "/out", kImageCodecJPG);
  options.defaultEffects.resize.resize.downscale = std::atoi(method);
  const std::vector<std::string> files = {std::string(folder) + "/bomb.png"};
  QVConversionJob job(&files, &options, nullptr, 1);
  LDefaultProgressHandler progress;
  ASSERT_EQ(0, RunBatchConversion(progress, job));
  ASSERT_EQ(1u, job.convertedCount);
  // The peak of this process's own memory since it started: a child's resource usage would
  // count the forking test's too (Linux keeps the highest across exec).
  ASSERT_TRUE(qvtest::WriteFile(std::string(folder) + "/peak",
                                std::to_string(qvtest::PeakResidentBytes())));
}

// A PNG bomb (16384 x 16384 pixels, a gigabyte decoded, in a 1 MB file) shrunk to 25 % keeps
// the process within 600 MiB whatever the downscale method: point sampling (a fresh home's
// "Sharp square pixels") as well as the smooth one. Measured on a child process of this
// program, which converts it as a batch does.
TEST_F(BatchDecodeSize, PngBombsStayWithinTheirMemoryWhateverTheMethod) {
  const std::string bomb = dir.file("bomb.png"), outDir = dir.file("out");
  ASSERT_EQ(0, mkdir(outDir.c_str(), 0755));
  ASSERT_TRUE(qvtest::WriteHugePng(bomb, 16384, 16384, true));
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = 0;
  for (const char* method : {"0", "1"}) {
    SCOPED_TRACE(method);
    unlink((outDir + "/bomb.jpg").c_str());
    // Made before the fork: the child only calls exec.
    std::vector<std::string> variables = {"QV_BOMB_DIR=" + dir.path(),
                                          std::string("QV_BOMB_DOWNSCALE=") + method};
    for (char** e = environ; *e; ++e) variables.push_back(*e);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=BatchDecodeSize.BombChildConversion";
    char* argv[] = {self, filter.data(), nullptr};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      execve(self, argv, envp.data());
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const uint64_t peak = std::strtoull(qvtest::ReadFile(dir.file("peak")).c_str(), nullptr, 10);
    EXPECT_GT(peak, 0u);
    EXPECT_LE(peak, uint64_t(600) << 20) << peak;
    unlink(dir.file("peak").c_str());
    LImageBuffer converted;
    ASSERT_GT(LoadImageFile(&converted, (outDir + "/bomb.jpg").c_str(), 3000), 0);
    EXPECT_EQ(4096, converted.GetWidth());
    EXPECT_EQ(4096, converted.GetHeight());
  }
}

// Shrunk through the rows, a PNG with soft transparency gives what a full decode gives: the size
// of the full picture's 25 %, its resolution, and colours that transparent pixels do not darken.
TEST_F(BatchDecodeSize, ShrunkTransparentPngsMatchAFullDecode) {
  const std::string source = dir.file("soft.png"), outDir = dir.file("out");
  ASSERT_EQ(0, mkdir(outDir.c_str(), 0755));
  LImageBuffer picture = Picture(1603, 1201);
  for (int y = 0; y < picture.GetHeight(); ++y) {
    uint8_t* p = picture.GetWritablePixels() + uint64_t(y) * picture.GetStride();
    for (int x = 0; x < picture.GetWidth(); ++x)
      p[4 * x + 3] = uint8_t(x < 100 ? 0 : 128 + 127 * std::sin(x * 0.02) * std::cos(y * 0.03));
  }
  ASSERT_TRUE(SaveImageFile(&picture, source.c_str()));
  ConversionOptions options = QuarterSizeOptions(outDir, kImageCodecPNG);
  options.largerOutputRule = 0;  // the output may pack worse than the source did
  QVResizeDecodeRule rule(options.defaultEffects);
  LImageBuffer decoded;
  ASSERT_EQ(0, DecodeWithRule(source, rule, decoded));
  LDefaultProgressHandler progress;
  EXPECT_EQ(802, decoded.GetWidth());  // 1603 / 2, rounded up
  EXPECT_EQ(601, decoded.GetHeight());

  const std::vector<std::string> files = {source};
  QVConversionJob job(&files, &options, nullptr, 1);
  ASSERT_EQ(0, RunBatchConversion(progress, job));
  ASSERT_EQ(1u, job.convertedCount);
  LImageBuffer converted;
  ASSERT_GT(LoadImageFile(&converted, (outDir + "/soft.png").c_str(), 3000), 0);
  EXPECT_EQ(picture.GetResolutionX(), converted.GetResolutionX());
  LImageBuffer full;
  ASSERT_GT(LoadImageFile(&full, source.c_str(), 3000), 0);
  ASSERT_EQ(kConversionStatusConverted,
            ApplyEffectsToImage(progress, full, options.defaultEffects, options.outputFormat,
                                LImageBuffer(), 0.5f));
  EXPECT_EQ(400, full.GetWidth() / 2 * 2);
  EXPECT_EQ(full.GetWidth(), converted.GetWidth());
  EXPECT_EQ(full.GetHeight(), converted.GetHeight());
  // Compared by ImageMagick, alpha and all.
  const std::string compare = qvtest::FindTool("compare"), reference = dir.file("full.png");
  if (compare.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  ASSERT_TRUE(SaveImageFile(&full, reference.c_str()));
  EXPECT_GE(ToolPsnr(compare, reference, outDir + "/soft.png"), 40.0);
}

// Shrunk to lossy WebP or to JPEG, a 4:2:0 or 4:2:2 JPEG goes from the decoder's YCbCr planes
// to the encoder's without RGB between them: a standard file ImageMagick reads, of the size
// asked, as close to a full decode shrunk by Lanczos-3 (ImageMagick's) as the RGB route's from
// the same reduced decode. Chroma is averaged at the decoded size rather than at the output's: on
// these fine stripes that costs up to 0.4 dB, on the batch benchmark's photographs it gains 0.04
// dB on average; a plane out of place or a wrong range would cost several dB.
TEST_F(BatchDecodeSize, ShrunkJpegsToLossyOutputsMatchTheRgbRoute) {
  const std::string convert = qvtest::FindTool("convert"), compare = qvtest::FindTool("compare");
  if (convert.empty() || compare.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string outDir = dir.file("out"), png = dir.file("picture.png");
  ASSERT_EQ(0, mkdir(outDir.c_str(), 0755));
  const LImageBuffer picture = Picture(1001, 757);  // no whole number of blocks either way
  ASSERT_TRUE(SaveImageFile(&picture, png.c_str()));
  for (const int32_t codec : {kImageCodecWEBP, kImageCodecJPG}) {
  for (const char* sampling : {"2x2", "2x1"}) {
    SCOPED_TRACE(std::string(sampling) + (codec == kImageCodecJPG ? " to JPEG" : " to WebP"));
    ConversionOptions options = QuarterSizeOptions(outDir, codec);
    options.encodeSettings.webp.quality = 85;
    options.encodeSettings.jpeg.SetQuality(85);
    const std::string extension = codec == kImageCodecJPG ? ".jpg" : ".webp";
    const std::string source = dir.file(std::string("photo") + sampling + ".jpg");
    ASSERT_EQ(0, qvtest::RunTool({convert, png, "-quality", "92", "-sampling-factor", sampling,
                                  source})
                     .exitCode);
    const std::vector<std::string> files = {source};
    QVConversionJob job(&files, &options, nullptr, 1);
    LDefaultProgressHandler progress;
    ASSERT_EQ(0, RunBatchConversion(progress, job));
    ASSERT_EQ(1u, job.convertedCount);
    const std::string written = outDir + "/" + GetPathFileTitle(source) + extension;
    EXPECT_EQ("250x189", qvtest::RunTool({convert, written, "-format", "%wx%h", "info:"}).output);

    // The RGB route: the same reduced decode as pixel format 0, resized and encoded alike.
    EffectsOptions effects = options.defaultEffects;
    QVResizeDecodeRule rule(effects);
    LImageBuffer decoded;
    LImageLoadRequest load;
    load.SetPath(source.c_str());
    load.out = &decoded;
    load.sizeRule = &rule;
    ASSERT_EQ(0, LoadImageFromRequest(nullptr, &load));
    ASSERT_EQ(PixelFormatBGRA32, decoded.GetPixelFormat());
    rule.PinResize(effects, decoded);
    ASSERT_EQ(kConversionStatusConverted,
              ApplyEffectsToImage(progress, decoded, effects, options.outputFormat,
                                  LImageBuffer(), 0.5f));
    const std::string rgbRoute = dir.file("rgb" + extension);
    ASSERT_TRUE(SaveImageFileWithSettings(&decoded, rgbRoute.c_str(), &options.encodeSettings,
                                          3000));

    const std::string reference = dir.file("reference.png");
    ASSERT_EQ(0, qvtest::RunTool({convert, source, "-filter", "Lanczos", "-resize", "250x189!",
                                  reference})
                     .exitCode);
    const double ours = ToolPsnr(compare, written, reference);
    const double before = ToolPsnr(compare, rgbRoute, reference);
    EXPECT_GE(ours, 30.0);
    EXPECT_GE(ours, before - 0.5) << "RGB route " << before;
  }
  }
}

// The rule's least size alone: the whole-picture route, decoded at the reduced DCT scale and
// then resized.
class LeastSizeOnly final : public LDecodeSizeRule {
 public:
  explicit LeastSizeOnly(QVResizeDecodeRule& rule) : rule_(rule) {}
  void GetLeastSize(int32_t width, int32_t height, int32_t* minWidth, int32_t* minHeight) override {
    rule_.GetLeastSize(width, height, minWidth, minHeight);
  }

 private:
  QVResizeDecodeRule& rule_;
};

// What the whole-picture route makes of source with the batch's settings: decoded at the rule's
// least size (*decodedWidth wide), then resized. Invalid when a step failed.
LImageBuffer WholeRoute(const std::string& source, const ConversionOptions& options,
                        int* decodedWidth) {
  EffectsOptions effects = options.defaultEffects;
  QVResizeDecodeRule wholeRule(effects);
  LeastSizeOnly leastSize(wholeRule);
  LImageBuffer whole;
  LImageFrameRequest request;
  request.Set(source.c_str(), 3000, 1, &whole, nullptr);
  request.sizeRule = &leastSize;
  LDefaultProgressHandler progress;
  if (LoadImageFrame(&progress, &request) != 0) return LImageBuffer();
  *decodedWidth = whole.GetWidth();
  wholeRule.PinResize(effects, whole);
  if (ApplyEffectsToImage(progress, whole, effects, options.outputFormat, LImageBuffer(), 0.5f) !=
      kConversionStatusConverted)
    return LImageBuffer();
  return whole;
}

// A JPEG shrunk smoothly, 4:4:4 or 4:2:0, its sides whole blocks or not, is decoded by rows
// straight to the resize's target, never whole: a PNG output holds exactly what the
// whole-picture route makes of the reduced decode, with the source's colour profile, and a JPEG
// output is as close to ImageMagick's Lanczos-3 shrink of the full picture as that route's.
TEST_F(BatchDecodeSize, SmoothShrinksOfJpegsAreScaledByRows) {
  const std::string convert = qvtest::FindTool("convert"), compare = qvtest::FindTool("compare");
  const std::string exiftool = qvtest::FindTool("exiftool");
  if (convert.empty() || compare.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string outDir = dir.file("out"), png = dir.file("picture.png");
  ASSERT_EQ(0, mkdir(outDir.c_str(), 0755));
  struct Case {
    int width, height;
    const char* sampling;
  };
  for (const Case& c : {Case{1600, 1200, "1x1"}, Case{1603, 1201, "1x1"}, Case{1600, 1200, "2x2"},
                        Case{1603, 1201, "2x2"}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.sampling);
    const LImageBuffer picture = Picture(c.width, c.height);
    ASSERT_TRUE(SaveImageFile(&picture, png.c_str()));
    const std::string source = dir.file("photo.jpg");
    ASSERT_EQ(0, qvtest::RunTool({convert, png, "-quality", "92", "-sampling-factor", c.sampling,
                                  "-profile", qvcolour::IccPath("a98.icc"), source})
                     .exitCode);
    const int targetWidth = c.width / 4, targetHeight = c.height / 4;

    ConversionOptions options = QuarterSizeOptions(outDir, kImageCodecPNG);
    options.largerOutputRule = 0;
    QVResizeDecodeRule rule(options.defaultEffects);
    LImageBuffer decoded;
    ASSERT_EQ(0, DecodeWithRule(source, rule, decoded));
    EXPECT_EQ(targetWidth, decoded.GetWidth());
    EXPECT_EQ(targetHeight, decoded.GetHeight());
    EXPECT_EQ(PixelFormatBGRA32, decoded.GetPixelFormat());
    EXPECT_TRUE(decoded.GetColourProfile());
    decoded.Clear();

    // The whole-picture route of the same settings.
    int decodedWidth = 0;
    LImageBuffer whole = WholeRoute(source, options, &decodedWidth);
    ASSERT_TRUE(whole.IsValid());
    EXPECT_EQ((c.width + 1) / 2, decodedWidth);
    LDefaultProgressHandler progress;

    const std::vector<std::string> files = {source};
    const auto runBatch = [&] {
      QVConversionJob job(&files, &options, nullptr, 1);
      return RunBatchConversion(progress, job) == 0 && job.convertedCount == 1;
    };
    ASSERT_TRUE(runBatch());
    LImageBuffer converted;
    ASSERT_GT(LoadImageFile(&converted, (outDir + "/photo.png").c_str(), 3000), 0);
    ASSERT_EQ(whole.GetWidth(), converted.GetWidth());
    ASSERT_EQ(whole.GetHeight(), converted.GetHeight());
    EXPECT_EQ(0, RowsDiffering(whole, converted));
    if (!exiftool.empty()) {
      EXPECT_EQ(qvcolour::ProfileDescriptionOf(exiftool, source),
                qvcolour::ProfileDescriptionOf(exiftool, outDir + "/photo.png"));
    }

    options.outputFormat = QVImageCodec::OfFormat(kImageCodecJPG);
    options.encodeSettings.jpeg.SetQuality(85);
    ASSERT_TRUE(runBatch());
    const std::string written = outDir + "/photo.jpg", wholeJpeg = dir.file("whole.jpg");
    EXPECT_EQ(std::to_string(targetWidth) + "x" + std::to_string(targetHeight),
              qvtest::RunTool({convert, written, "-format", "%wx%h", "info:"}).output);
    ASSERT_TRUE(
        SaveImageFileWithSettings(&whole, wholeJpeg.c_str(), &options.encodeSettings, 3000));
    const std::string reference = dir.file("reference.png");
    const std::string box = std::to_string(targetWidth) + "x" + std::to_string(targetHeight) + "!";
    ASSERT_EQ(0, qvtest::RunTool({convert, source, "-filter", "Lanczos", "-resize", box, reference})
                     .exitCode);
    const double ours = ToolPsnr(compare, written, reference);
    const double before = ToolPsnr(compare, wholeJpeg, reference);
    EXPECT_GE(ours, 30.0);
    EXPECT_GE(ours, before - 0.1) << "whole-picture route " << before;
    if (!exiftool.empty()) {
      EXPECT_EQ(qvcolour::ProfileDescriptionOf(exiftool, source),
                qvcolour::ProfileDescriptionOf(exiftool, written));
    }
  }
}

// An opaque PNG shrunk smoothly by less than half (a page resized to 99 %) is scaled as its rows
// come: the conversion holds neither the decoded picture nor the scaled one, and writes what the
// whole picture's route writes. A transparent one keeps that route. The page is a Letter page at
// 300 dpi, so that the pictures, not the encoder's bands on every core, decide the peaks.
TEST_F(BatchDecodeSize, SmoothShrinksOfOpaquePngsAreScaledByRows) {
  const std::string outDir = dir.file("out"), source = dir.file("page.png");
  ASSERT_EQ(0, mkdir(outDir.c_str(), 0755));
  const int width = 2550, height = 3301;
  const uint64_t pictureBytes = uint64_t(width) * height * 4;
  uint64_t rowRoutePeak = 0, wholeRoutePeak = 0;
  struct Case {
    int percent;
    bool transparent;
  };
  for (const Case& c : {Case{99, false}, Case{70, false}, Case{99, true}}) {
    SCOPED_TRACE(testing::Message() << c.percent << " %" << (c.transparent ? " transparent" : ""));
    LImageBuffer picture = Picture(width, height);
    for (int y = 0; c.transparent && y < height; y += 7)
      picture.GetWritablePixels()[uint64_t(y) * picture.GetStride() + 3] = 128;
    ASSERT_TRUE(SaveImageFile(&picture, source.c_str()));
    ConversionOptions options = QuarterSizeOptions(outDir, kImageCodecPNG);
    options.defaultEffects.resize.resize.percent = c.percent;
    options.largerOutputRule = 0;

    // The whole-picture route of the same settings.
    int decodedWidth = 0;
    LImageBuffer whole = WholeRoute(source, options, &decodedWidth);
    ASSERT_TRUE(whole.IsValid());
    ASSERT_EQ(width, decodedWidth);
    ASSERT_LT(whole.GetWidth(), width);
    LDefaultProgressHandler progress;

    QVResizeDecodeRule rule(options.defaultEffects);
    LImageBuffer decoded;
    ASSERT_EQ(0, DecodeWithRule(source, rule, decoded));
    EXPECT_EQ(c.transparent ? width : whole.GetWidth(), decoded.GetWidth());
    decoded.Clear();

    const std::vector<std::string> files = {source};
    uint64_t peak = 0;
    {
      // On one thread: the PNG writer's per-thread buffers grow with the cores and would stand
      // for the pictures held on a machine of few cores.
      LParallelBands::SetThreadLimit(1);
      qvtest::AllocationPeak counted;
      QVConversionJob job(&files, &options, nullptr, 1);
      const int status = RunBatchConversion(progress, job);
      peak = counted.PeakBytes();
      LParallelBands::SetThreadLimit(0);
      ASSERT_EQ(0, status);
      EXPECT_EQ(1u, job.convertedCount);
      ASSERT_TRUE(counted.IsComplete());
    }
    uint64_t& routePeak = c.transparent ? wholeRoutePeak : rowRoutePeak;
    routePeak = std::max(routePeak, peak);
    LImageBuffer converted;
    ASSERT_GT(LoadImageFile(&converted, (outDir + "/page.png").c_str(), 3000), 0);
    ASSERT_EQ(whole.GetWidth(), converted.GetWidth());
    ASSERT_EQ(whole.GetHeight(), converted.GetHeight());
    EXPECT_EQ(0, RowsDiffering(whole, converted));
  }
  // The whole picture's route held the decoded picture beside the scaled one; the writer's own
  // buffers come on top of the scaled picture in both.
  EXPECT_LT(rowRoutePeak + pictureBytes / 4, wholeRoutePeak)
      << rowRoutePeak / 1024 << " KiB against " << wholeRoutePeak / 1024 << " KiB, a picture of "
      << pictureBytes / 1024 << " KiB";
}

// A stand-in decoder that counts its calls and whether it was given the size rule; the batch's
// workers call it at once.
struct DecoderCalls {
  std::atomic<int> decodes = 0;
  std::atomic<int> withRule = 0;
  void Reset() {
    decodes = 0;
    withRule = 0;
  }
};
DecoderCalls gCalls;

int CountingDecoder(LProgressHandler*, LImageDecodeRequest* request) {
  ++gCalls.decodes;
  if (request->sizeRule) ++gCalls.withRule;
  request->sourceBitsPerPixel = 24;
  return request->out->Create(64, 48, PixelFormatBGR24) ? 0 : 2;
}

// Every output format, frame-counting ones included, decodes each source once, handing the
// decoder the shrink rule.
TEST_F(BatchDecodeSize, EveryOutputFormatDecodesEachSourceOnceWithTheSizeRule) {
  LImageCodecRoutes routes;
  routes.fileDecoder = CountingDecoder;
  ASSERT_TRUE(RegisterImageCodec(kImageCodecTGA, routes));
  const std::string outDir = dir.file("out");
  ASSERT_EQ(0, mkdir(outDir.c_str(), 0755));
  std::vector<std::string> files;
  for (const char* name : {"a.tga", "b.tga", "c.tga"}) {
    files.push_back(dir.file(name));
    qvtest::WriteFile(files.back(), std::string(64, '\x11'));
  }
  for (int32_t id : {kImageCodecWEBP, kImageCodecGIF, kImageCodecAPNG, kImageCodecTIFF,
                     kImageCodecPNG, kImageCodecJPG}) {
    SCOPED_TRACE(id);
    ConversionOptions options = QuarterSizeOptions(outDir, id);
    gCalls.Reset();
    QVConversionJob job(&files, &options, nullptr, 2);
    LDefaultProgressHandler progress;
    ASSERT_EQ(0, RunBatchConversion(progress, job));
    EXPECT_EQ(3u, job.convertedCount);
    EXPECT_EQ(3, gCalls.decodes);
    EXPECT_EQ(3, gCalls.withRule);
  }
  UnregisterImageCodec(kImageCodecTGA);
  ASSERT_TRUE(RegisterBuiltinCodecs());
}

// The image watermark is decoded once for the whole job; when it cannot be loaded every file
// says so rather than calling its source corrupt.
TEST_F(BatchDecodeSize, TheWatermarkLoadsOncePerJobAndFailsAsItself) {
  LImageCodecRoutes routes;
  routes.fileDecoder = CountingDecoder;
  ASSERT_TRUE(RegisterImageCodec(kImageCodecTGA, routes));
  const std::string outDir = dir.file("out");
  ASSERT_EQ(0, mkdir(outDir.c_str(), 0755));
  std::vector<std::string> files;
  for (const char* name : {"a.tga", "b.tga", "c.tga", "mark.tga"}) {
    files.push_back(dir.file(name));
    qvtest::WriteFile(files.back(), std::string(64, '\x11'));
  }
  const std::string mark = files.back();
  files.pop_back();
  ConversionOptions options;
  options.defaultEffects.SetDefaults();
  options.defaultEffects.showImage = true;
  options.outputFolder = outDir;
  options.overwrite = 1;
  options.outputFormat = QVImageCodec::OfFormat(kImageCodecPNG);
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present);
    options.defaultEffects.watermarkImagePath = present ? mark : dir.file("gone.tga");
    gCalls.Reset();
    QVConversionJob job(&files, &options, nullptr, 2);
    LDefaultProgressHandler progress;
    ASSERT_EQ(0, RunBatchConversion(progress, job));
    EXPECT_EQ(present ? 3u : 0u, job.convertedCount);
    EXPECT_EQ(present ? 0u : 3u, job.failedCount);
    EXPECT_EQ(present ? 4 : 0, gCalls.decodes);
    for (const std::string& file : files) {
      if (present) break;
      QVConversionJobItem item;
      item.sourcePath = file;
      item.outputFolder = outDir;
      item.options = &options;
      item.job = &job;
      EXPECT_EQ(kFileStatusWatermarkFailed, ConvertFile(progress, item));
    }
  }
  EXPECT_STREQ("Watermark image failed to load.", GetFileStatusText(kFileStatusWatermarkFailed));
  UnregisterImageCodec(kImageCodecTGA);
  ASSERT_TRUE(RegisterBuiltinCodecs());
}

// A photograph in one colour space under a watermark in another (or in none) is written in one
// space: each picture shows the colours ImageMagick gives it in sRGB, where only the photograph
// lies and where the watermark covers it.
TEST_F(BatchDecodeSize, AWatermarkOfAnotherColourSpaceKeepsBothPicturesColours) {
  const std::string convert = qvtest::FindTool("convert");
  if (convert.empty() || access(qvcolour::IccPath("a98.icc").c_str(), R_OK) != 0 ||
      access(qvcolour::IccPath("rommrgb.icc").c_str(), R_OK) != 0)
    GTEST_SKIP() << "needs ImageMagick and the system's ICC files";
  const std::string outDir = dir.file("out"), photo = dir.file("photo.png");
  ASSERT_EQ(0, mkdir(outDir.c_str(), 0755));
  ASSERT_EQ(0, qvtest::RunTool({convert, "-size", "64x64", "xc:rgb(200,40,40)", "-profile",
                                qvcolour::IccPath("a98.icc"), photo})
                   .exitCode);
  // The R, G, B ImageMagick reads at (x, y) of a file, converted to sRGB.
  const auto magickAt = [&](const std::string& path, int x, int y) {
    const std::string crop = "1x1+" + std::to_string(x) + "+" + std::to_string(y);
    const std::string rgb = qvtest::RunTool({convert, path + "[0]", "-profile",
                                             qvcolour::IccPath("srgb.icc"), "-crop", crop,
                                             "-depth", "8", "rgb:-"})
                                .output;
    std::vector<int> values;
    for (size_t c = 0; c < 3 && c < rgb.size(); ++c) values.push_back(uint8_t(rgb[c]));
    return values;
  };
  const std::vector<int> photoColour = magickAt(photo, 48, 48);
  ASSERT_EQ(3u, photoColour.size());

  // The batch lays the watermark each file loads itself.
  SetSettingString("Software", "SVar", "QUORVANTAApplyefxchoiceon");
  ConversionOptions options;
  options.defaultEffects.SetDefaults();
  EffectsOptions& effects = options.defaultEffects;
  effects.showImage = true;
  effects.imageAlignment = 0;  // the top left quarter
  effects.imageSize = 50;
  effects.imageOpacity = 100;
  options.outputFolder = outDir;
  options.overwrite = 1;
  const std::vector<std::string> files = {photo};
  for (const char* markProfile : {"rommrgb.icc", ""}) {
    SCOPED_TRACE(markProfile);
    const std::string mark = dir.file(std::string("mark") + markProfile + ".png");
    std::vector<std::string> args = {convert, "-size", "32x32", "xc:rgb(30,180,90)"};
    if (*markProfile) args.insert(args.end(), {"-profile", qvcolour::IccPath(markProfile)});
    args.push_back(mark);
    ASSERT_EQ(0, qvtest::RunTool(args).exitCode);
    const std::vector<int> markColour = magickAt(mark, 16, 16);
    ASSERT_EQ(3u, markColour.size());
    effects.watermarkImagePath = mark;
    for (const int32_t codec : {kImageCodecPNG, kImageCodecJPEG, kImageCodecTIFF, kImageCodecBMP}) {
      SCOPED_TRACE(codec);
      options.outputFormat = QVImageCodec::OfFormat(codec);
      QVConversionJob job(&files, &options, nullptr, 1);
      LDefaultProgressHandler progress;
      ASSERT_EQ(0, RunBatchConversion(progress, job));
      ASSERT_EQ(1u, job.convertedCount);
      const std::vector<std::string> written = job.GetOutputFiles();
      ASSERT_EQ(1u, written.size());
      const std::vector<int> photoSpot = magickAt(written[0], 48, 48);
      const std::vector<int> markSpot = magickAt(written[0], 16, 16);
      EXPECT_LE(qvcolour::LargestDifference(photoColour, photoSpot), 3)
          << ::testing::PrintToString(photoColour) << " " << ::testing::PrintToString(photoSpot);
      EXPECT_LE(qvcolour::LargestDifference(markColour, markSpot), 3)
          << ::testing::PrintToString(markColour) << " " << ::testing::PrintToString(markSpot);
    }
  }
}

}  // namespace
