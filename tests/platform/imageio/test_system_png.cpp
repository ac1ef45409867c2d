// PNG through the program's loaders and savers: every colour type and depth that ImageMagick
// writes reads to the samples ImageMagick reads, our files pass pngcheck and keep alpha,
// resolution and the compression choice, and damaged files fail cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageioTestUtil.h"
#include "codecs/LImageEncodeSettings.h"

namespace {

using imageiotest::Load;
using imageiotest::Photo;

// One source image with alpha is converted by ImageMagick into each PNG kind, and both readers
// then decode that same file. The expected samples therefore already include whatever the
// conversion changed, such as thresholding or fewer colours.
TEST(SystemPngDecode, EveryColourTypeAndDepthAsImageMagickReads) {
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  // A width of 37 makes packed rows end inside a byte: at 1 bit a row takes 37 bits, so 5 bytes
  // with 3 bits of padding, and at 4 bits it takes 18 and a half bytes. The alpha channel feeds
  // the cases that do not pass "-alpha off".
  const LImageBuffer photo = Photo(37, 29, true);
  const std::string source = dir.file("source.pam");
  ASSERT_TRUE(qvtest::WriteFile(source, imagetest::EncodeNetpbm(photo, true)));
  struct Case {
    const char* name;
    std::vector<std::string> options;
    // Bits of a whole pixel, not of one sample: grey with alpha at 8 bits counts 16, and rgba at
    // 16 bits counts 64.
    int bits;  // as stored
  };
  const Case cases[] = {
      {"grey 1", {"-alpha", "off", "-colorspace", "Gray", "-threshold", "50%", "-define", "png:bit-depth=1", "-define", "png:color-type=0", "PNG00:"}, 1},
      {"grey 2", {"-alpha", "off", "-colorspace", "Gray", "-depth", "2", "PNG00:"}, 2},
      {"grey 4", {"-alpha", "off", "-colorspace", "Gray", "-depth", "4", "PNG00:"}, 4},
      {"grey 8", {"-alpha", "off", "-colorspace", "Gray", "-depth", "8", "PNG00:"}, 8},
      {"grey 16", {"-alpha", "off", "-colorspace", "Gray", "-depth", "16", "PNG00:"}, 16},
      {"grey alpha 8", {"-colorspace", "Gray", "-depth", "8", "-define", "png:color-type=4", "PNG00:"}, 16},
      {"grey alpha 16", {"-colorspace", "Gray", "-depth", "16", "-define", "png:color-type=4", "PNG00:"}, 32},
      {"rgb 8", {"-alpha", "off", "PNG24:"}, 24},
      {"rgb 16", {"-alpha", "off", "-depth", "16", "PNG48:"}, 48},
      {"rgba 8", {"PNG32:"}, 32},
      {"rgba 16", {"-depth", "16", "PNG64:"}, 64},
      {"palette 8 with tRNS", {"-colors", "200", "PNG8:"}, 8},
      {"palette 4", {"-alpha", "off", "-colors", "12", "-define", "png:bit-depth=4", "-define", "png:color-type=3", "PNG00:"}, 4},
      {"interlaced rgba", {"-interlace", "PNG", "PNG32:"}, 32},
      {"interlaced grey 16", {"-interlace", "PNG", "-alpha", "off", "-colorspace", "Gray", "-depth", "16", "PNG00:"}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("kind.png");
    std::vector<std::string> argv = {convert, source};
    // The last option is a format prefix that must be joined to the output path, so it is held
    // back here and added below. For "rgb 8" the command becomes convert, source, -alpha, off,
    // PNG24:path.
    argv.insert(argv.end(), c.options.begin(), c.options.end() - 1);
    argv.push_back(c.options.back() + path);
    ASSERT_EQ(0, qvtest::RunTool(argv).exitCode);
    imageiotest::Loaded ours = Load(path);
    ASSERT_EQ(0, ours.result);
    EXPECT_EQ(c.bits, ours.bitsPerPixel);
    const std::vector<uint8_t> theirs =
        rastertest::ReadWithConvert(convert, path, photo.GetWidth(), photo.GetHeight());
    ASSERT_FALSE(theirs.empty());
    // 16-bit samples are rounded to the nearest 8-bit value (ImageMagick rounds grey ones down
    // at times, so those may differ by one).
    const std::vector<uint8_t> mine = rastertest::Rgba(ours.image);
    // The loop below indexes both buffers by the size of mine, so the sizes must agree first.
    ASSERT_EQ(theirs.size(), mine.size());
    int worst = 0;
    for (size_t i = 0; i < mine.size(); ++i) worst = std::max(worst, std::abs(int(mine[i]) - theirs[i]));
    // && binds before ||, so a difference of 1 is allowed for every 16-bit pixel, and for 32-bit
    // pixels only when the name starts with "grey". "rgba 8", "rgb 16" and "rgba 16" must match
    // exactly.
    EXPECT_LE(worst, c.bits == 16 || c.bits == 32 && std::string(c.name).find("grey") == 0 ? 1 : 0);
  }
}

TEST(SystemPngEncode, PassesPngcheckAndRoundTrips) {
  QV_REQUIRE_TOOL(pngcheck, "pngcheck");
  qvtest::TempDir dir;
  struct Case {
    bool alpha;
    int bits;
  };
  for (const Case& c : {Case{false, 24}, Case{true, 32}}) {
    SCOPED_TRACE(c.alpha);
    LImageBuffer image = Photo(64, 40, c.alpha);
    // Resolution is in pixels per metre: 150 / 0.0254 = 5905.5, rounded up.
    image.SetResolutionX(5906);  // 150 dpi
    image.SetResolutionY(5906);
    const std::string path = dir.file("ours.png");
    ASSERT_TRUE(imageiotest::Save(image, path));
    const qvtest::ToolResult check = qvtest::RunTool({pngcheck, "-v", path});
    EXPECT_EQ(0, check.exitCode) << check.output;
    // pngcheck reports the resolution from the file itself, so a mistake shared by our saver and
    // loader would still show.
    EXPECT_NE(std::string::npos, check.output.find("5906x5906 pixels/meter")) << check.output;
    const imageiotest::Loaded back = Load(path);
    ASSERT_EQ(0, back.result);
    EXPECT_EQ(c.bits, back.bitsPerPixel);
    EXPECT_EQ(99.0, imageiotest::Psnr(image, back.image, true));
    EXPECT_EQ(5906u, back.image.GetResolutionX());
  }
}

TEST(SystemPngEncode, CompressionChoiceOfTheSettings) {
  QV_REQUIRE_TOOL(pngcheck, "pngcheck");
  qvtest::TempDir dir;
  const LImageBuffer image = Photo(200, 150);
  LImageEncodeSettings settings;
  // The flag picks how hard the data is packed, not whether pixels survive: the file saved with
  // false must still read back exactly.
  settings.png.lossless = true;
  const std::string packed = dir.file("packed.png");
  ASSERT_TRUE(imageiotest::Save(image, packed, &settings));
  settings.png.lossless = false;
  const std::string stored = dir.file("stored.png");
  ASSERT_TRUE(imageiotest::Save(image, stored, &settings));
  EXPECT_EQ(0, qvtest::RunTool({pngcheck, stored}).exitCode);
  // Stored deflate blocks: at least the raw rows (3 bytes a pixel plus a filter byte a row).
  EXPECT_GE(qvtest::ReadFile(stored).size(), size_t(200 * 3 + 1) * 150);
  // The raw rows come to 601 * 150 = 90150 bytes, and packing must at least halve the stored file.
  EXPECT_LT(qvtest::ReadFile(packed).size() * 2, qvtest::ReadFile(stored).size());
  EXPECT_EQ(99.0, imageiotest::Psnr(image, Load(stored).image));
}

TEST(SystemPngDecode, DamagedFilesFailCleanly) {
  qvtest::TempDir dir;
  const std::string path = dir.file("good.png");
  ASSERT_TRUE(imageiotest::Save(Photo(80, 60, true), path));
  imageiotest::ExpectDamageHandled(qvtest::ReadFile(path), "png");
  // A header that claims 2^31-1 x 2^31-1 over a few hundred bytes: refused, not allocated.
  std::string file = qvtest::ReadFile(path);
  // Width and height start at byte 16, after the 8-byte signature and the chunk's 4-byte length
  // and 4-byte type. Both are big-endian, so bytes 16 and 20 get 0x7F and the rest 0xFF, which
  // makes each 2147483647.
  for (int i = 16; i < 24; ++i) file[i] = char(i % 4 == 0 ? 0x7F : 0xFF);
  ASSERT_TRUE(qvtest::WriteFile(path, file));
  EXPECT_EQ(2, Load(path).result);
}

}  // namespace
