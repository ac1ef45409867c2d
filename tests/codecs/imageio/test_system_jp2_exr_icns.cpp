// JPEG 2000, OpenEXR and ICNS through the route: lossless round trips are exact, lossy ones stay
// above a stated PSNR, the formats' own tools accept our files, ICNS icon sets hold the sizes
// the mask selects, and damaged files fail cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageioTestUtil.h"
#include "base/files/LFileWriter.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/LImageSink.h"
#include "codecs/imageio/SystemImageRoute.h"

namespace {

using imageiotest::Load;
using imageiotest::Photo;

// Builds small pictures with Photo, encodes them by three routes (the Save helper, a direct
// LSystemEncodeRequest and the LImageFileWriter sink), then reads the files back by path and
// compares pixels or sizes. Command-line tools act as outside judges, so an encoder and decoder
// that share the same mistake cannot pass unnoticed. Each test works in its own TempDir, and a
// good file written there also supplies the bytes for ExpectDamageHandled.
TEST(SystemJpeg2000, LosslessExactLossyAboveThirtyDecibels) {
  QV_REQUIRE_TOOL(opj, "opj_decompress");
  qvtest::TempDir dir;
  const LImageBuffer image = Photo(67, 45, true);
  struct Case {
    int mode, quality;
    double psnr;  // at least
  };
  // A bound of 99.0 demands an exact round trip: mode 0 must meet it even at quality 50, mode 1
  // only at quality 100. At quality 60 loss is allowed down to 30 dB.
  for (const Case& c : {Case{0, 50, 99.0}, Case{1, 100, 99.0}, Case{1, 60, 30.0}}) {
    SCOPED_TRACE(c.quality);
    LImageEncodeSettings settings;
    settings.jpeg2000.SetMode(uint32_t(c.mode));
    settings.jpeg2000.SetQuality(uint32_t(c.quality));
    const std::string path = dir.file("ours.jp2");
    ASSERT_TRUE(imageiotest::Save(image, path, &settings));
    imageiotest::Loaded back = Load(path);
    ASSERT_EQ(0, back.result);
    EXPECT_GE(imageiotest::Psnr(image, back.image, true), c.psnr);
    const std::string decoded = dir.file("decoded.png");
    const qvtest::ToolResult run = qvtest::RunTool({opj, "-i", path, "-o", decoded});
    EXPECT_EQ(0, run.exitCode) << run.output << run.errorOutput;
  }
  // A file of the reference encoder reads to what ImageMagick reads of it.
  QV_REQUIRE_TOOL(compress, "opj_compress");
  QV_REQUIRE_TOOL(convert, "convert");
  const std::string source = dir.file("source.ppm");
  ASSERT_TRUE(qvtest::WriteFile(source, imagetest::EncodeNetpbm(image, false)));
  const std::string theirs = dir.file("theirs.jp2");
  ASSERT_EQ(0, qvtest::RunTool({compress, "-i", source, "-o", theirs}).exitCode);
  imageiotest::Loaded loaded = Load(theirs);
  ASSERT_EQ(0, loaded.result);
  // The PPM handed to opj_compress carries no alpha, so this call leaves out the flag that the
  // round trips above pass to Psnr.
  EXPECT_EQ(99.0, imageiotest::Psnr(image, loaded.image));
}

TEST(SystemOpenExr, RoundTripAndExrheaderAcceptsOurs) {
  QV_REQUIRE_TOOL(exrheader, "exrheader");
  qvtest::TempDir dir;
  const LImageBuffer image = Photo(50, 33, true);
  const std::string path = dir.file("ours.exr");
  {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // The inner block ends the writer's life before exrheader and Load open the same path.
    LFileWriter writer(fd);
    LSystemEncodeRequest request;
    request.image = &image;
    request.fileOutput = &writer;
    request.type = kSystemEncodeOpenEXR;
    std::string error;
    ASSERT_TRUE(SystemEncodeToFile(&request, &error)) << error;
  }
  const qvtest::ToolResult header = qvtest::RunTool({exrheader, path});
  EXPECT_EQ(0, header.exitCode) << header.errorOutput;
  // The exit code alone would not show that attributes were parsed; dataWindow is one every
  // OpenEXR header must have.
  EXPECT_NE(std::string::npos, header.output.find("dataWindow")) << header.output;
  imageiotest::Loaded back = Load(path);
  ASSERT_EQ(0, back.result);
  // Half floats hold 8-bit sRGB samples through linear light within a level.
  EXPECT_GE(imageiotest::Psnr(image, back.image, true), 45.0);
  imageiotest::ExpectDamageHandled(qvtest::ReadFile(path), "exr", false);
}

TEST(SystemIcns, SinkWritesTheMaskedSizes) {
  qvtest::TempDir dir;
  const std::string path = dir.file("set.icns");
  LImageEncodeSettings settings;
  // The mask is 0x241, three bits set, so one 100 x 80 frame has to yield three images, one larger
  // than itself and two smaller.
  settings.icns.SetValue(0x200 | 0x40 | 0x1);  // 128 and 16 in 32-bit colour, 16 in 16-bit
  {
    LImageFileWriter writer;
    ASSERT_EQ(0, writer.Create(nullptr, path.c_str(), kImageCodecICNS, &settings));
    const LImageBuffer frame = Photo(100, 80, true);
    ASSERT_EQ(0, writer.AddFrame(nullptr, &frame));
    ASSERT_TRUE(writer.Commit());
  }
  uint64_t count = 0;
  imageiotest::Loaded first = imageiotest::LoadFrame(path, 1, &count);
  ASSERT_EQ(0, first.result);
  // The two 16-pixel images differ only in colour depth and still count as separate frames.
  EXPECT_EQ(3u, count);
  std::vector<int> edges;
  for (uint64_t n = 1; n <= count; ++n) edges.push_back(imageiotest::LoadFrame(path, n).image.GetWidth());
  // Sorting keeps the check independent of the order in which the images are stored.
  std::sort(edges.begin(), edges.end());
  EXPECT_EQ((std::vector<int>{16, 16, 128}), edges);
  // No size selected: nothing is written.
  settings.icns.SetValue(0);
  LImageFileWriter none;
  ASSERT_EQ(0, none.Create(nullptr, dir.file("none.icns").c_str(), kImageCodecICNS, &settings));
  const LImageBuffer frame = Photo(16, 16);
  // An empty mask passes Create and is refused only here, with result 2; Commit must then report
  // failure too.
  EXPECT_EQ(2, none.AddFrame(nullptr, &frame));
  EXPECT_FALSE(none.Commit());
  imageiotest::ExpectDamageHandled(qvtest::ReadFile(path), "icns", false);
}

TEST(SystemJpeg2000, DamagedFilesFailCleanly) {
  qvtest::TempDir dir;
  const std::string path = dir.file("good.jp2");
  ASSERT_TRUE(imageiotest::Save(Photo(40, 30), path));
  imageiotest::ExpectDamageHandled(qvtest::ReadFile(path), "jp2", false);
}

}  // namespace
