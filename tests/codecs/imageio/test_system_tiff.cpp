// TIFF through the program's loaders and the multi-page writer, checked against libtiff's tools
// and ImageMagick: every page is a frame, each turned upright by its own orientation, CIELab and
// 16-bit associated alpha read to the colours ImageMagick gives, damaged files fail cleanly.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ImageioTestUtil.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/LImageSink.h"
#include "codecs/imageio/SystemFrameReader.h"
#include "codecs/imageio/SystemImageRoute.h"
#include "image/support/ExifOrientation.h"

namespace {

using imageiotest::Load;
using imageiotest::LoadFrame;
using imageiotest::Photo;

// Page k of a document: the photo with a different blue level, so pages can be told apart.
LImageBuffer Page(int k, int width = 40, int height = 24) {
  LImageBuffer page = Photo(width, height, k == 1);
  imagetest::PixelAt(page, 0, 0)[0] = uint8_t(10 + 60 * k);
  return page;
}

// The pages written through the program's file writer (the multi-page sink).
::testing::AssertionResult WritePages(const std::string& path, int count) {
  LImageEncodeSettings settings;
  LImageFileWriter writer;
  if (writer.Create(nullptr, path.c_str(), kImageCodecTIFF, &settings) != 0)
    return ::testing::AssertionFailure() << "not created";
  if (!writer.IsMultiFrame()) return ::testing::AssertionFailure() << "not multi-frame";
  for (int k = 0; k < count; ++k) {
    const LImageBuffer page = Page(k, 40 + k, 24);
    if (writer.AddFrame(nullptr, &page) != 0)
      return ::testing::AssertionFailure() << "page " << k << " refused";
  }
  if (!writer.Commit()) return ::testing::AssertionFailure() << "not committed";
  return ::testing::AssertionSuccess();
}

TEST(SystemTiffPages, ThreePagesWrittenAndReadAsFrames) {
  QV_REQUIRE_TOOL(tiffinfo, "tiffinfo");
  qvtest::TempDir dir;
  const std::string path = dir.file("doc.tif");
  ASSERT_TRUE(WritePages(path, 3));
  const qvtest::ToolResult info = qvtest::RunTool({tiffinfo, path});
  EXPECT_EQ(0, info.exitCode) << info.errorOutput;
  size_t directories = 0;
  for (size_t at = 0; (at = info.output.find("TIFF Directory at offset", at)) != std::string::npos; ++at)
    ++directories;
  EXPECT_EQ(3u, directories) << info.output;
  for (uint64_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    uint64_t count = 0;
    imageiotest::Loaded frame = LoadFrame(path, n, &count);
    ASSERT_EQ(0, frame.result);
    EXPECT_EQ(3u, count);
    const LImageBuffer expected = Page(int(n - 1), 40 + int(n - 1), 24);
    EXPECT_EQ(99.0, imageiotest::Psnr(expected, frame.image, true));
  }
  // A single picture through the normal loader is the first page.
  imageiotest::Loaded first = Load(path);
  ASSERT_EQ(0, first.result);
  EXPECT_EQ(40, first.image.GetWidth());
  // The target appears only when the document is complete.
  {
    LImageEncodeSettings settings;
    LImageFileWriter writer;
    const std::string abandoned = dir.file("abandoned.tif");
    ASSERT_EQ(0, writer.Create(nullptr, abandoned.c_str(), kImageCodecTIFF, &settings));
    const LImageBuffer page = Page(0);
    ASSERT_EQ(0, writer.AddFrame(nullptr, &page));
    writer.Close();
    EXPECT_TRUE(qvtest::ReadFile(abandoned).empty());
  }
}

// Each page keeps its own orientation: page 2 turned a quarter, page 3 mirrored, page 1 as is.
TEST(SystemTiffPages, EachPageUprightByItsOwnOrientation) {
  QV_REQUIRE_TOOL(tiffset, "tiffset");
  qvtest::TempDir dir;
  const std::string path = dir.file("turned.tif");
  ASSERT_TRUE(WritePages(path, 3));
  ASSERT_EQ(0, qvtest::RunTool({tiffset, "-d", "1", "-s", "274", "6", path}).exitCode);
  ASSERT_EQ(0, qvtest::RunTool({tiffset, "-d", "2", "-s", "274", "2", path}).exitCode);
  imageiotest::Loaded one = LoadFrame(path, 1), two = LoadFrame(path, 2), three = LoadFrame(path, 3);
  ASSERT_EQ(0, one.result);
  ASSERT_EQ(0, two.result);
  ASSERT_EQ(0, three.result);
  EXPECT_EQ(40, one.image.GetWidth());
  // Orientation 6: the stored 41 x 24 page is shown 24 x 41, its top left corner at the top right.
  EXPECT_EQ(24, two.image.GetWidth());
  EXPECT_EQ(41, two.image.GetHeight());
  EXPECT_EQ(uint8_t(70), imagetest::PixelAt(two.image, 23, 0)[0]);
  // Orientation 2: mirrored left to right.
  EXPECT_EQ(42, three.image.GetWidth());
  EXPECT_EQ(uint8_t(130), imagetest::PixelAt(three.image, 41, 0)[0]);
}

TEST(SystemTiffDecode, OrientationsFiveToEightSwapTheSides) {
  QV_REQUIRE_TOOL(tiffset, "tiffset");
  qvtest::TempDir dir;
  const std::string path = dir.file("o.tif");
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    ASSERT_TRUE(imageiotest::Save(Page(0, 30, 20), path));
    ASSERT_EQ(0, qvtest::RunTool({tiffset, "-s", "274", std::to_string(orientation), path}).exitCode);
    imageiotest::Loaded loaded = Load(path);
    ASSERT_EQ(0, loaded.result);
    EXPECT_EQ(orientation >= 5 ? 20 : 30, loaded.image.GetWidth());
    EXPECT_EQ(orientation >= 5 ? 30 : 20, loaded.image.GetHeight());
  }
}

// Kinds of page that ImageMagick writes read to the colours ImageMagick reads from them.
TEST(SystemTiffDecode, KindsAsImageMagickReads) {
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  const LImageBuffer photo = Photo(45, 31, true);
  const std::string source = dir.file("source.pam");
  ASSERT_TRUE(qvtest::WriteFile(source, imagetest::EncodeNetpbm(photo, true)));
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int tolerance;
  };
  const Case cases[] = {
      {"rgb lzw", {"-alpha", "off", "-compress", "lzw"}, 0},
      {"rgba zip planar", {"-compress", "zip", "-interlace", "plane"}, 0},
      {"grey 16 tiled",
       {"-alpha", "off", "-colorspace", "Gray", "-depth", "16", "-define",
        "tiff:tile-geometry=16x16"},
       1},
      // Colour maps are 16-bit: rounding them to 8 bits may differ by one.
      {"palette", {"-alpha", "off", "-colors", "50", "-type", "Palette"}, 1},
      {"bilevel g4",
       {"-alpha", "off", "-threshold", "50%", "-type", "Bilevel", "-compress", "group4"},
       0},
      {"bilevel min-is-black",
       {"-alpha", "off", "-threshold", "50%", "-type", "Bilevel", "-define",
        "tiff:photometric=min-is-black", "-compress", "none"},
       0},
      {"two-colour palette",
       {"-alpha", "off", "-colors", "2", "-type", "Palette", "-depth", "1"},
       1},
      {"cmyk", {"-alpha", "off", "-colorspace", "CMYK"}, 2},
      {"rgba 16 associated", {"-depth", "16", "-define", "tiff:alpha=associated"}, 1},
      {"rgb jpeg", {"-alpha", "off", "-compress", "jpeg", "-quality", "90"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("kind.tif");
    std::vector<std::string> argv = {convert, source};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(path);
    ASSERT_EQ(0, qvtest::RunTool(argv).exitCode);
    imageiotest::Loaded ours = Load(path);
    ASSERT_EQ(0, ours.result);
    const std::vector<uint8_t> theirs = rastertest::ReadWithConvert(
        convert, path, photo.GetWidth(), photo.GetHeight(), {"-colorspace", "sRGB"});
    ASSERT_FALSE(theirs.empty());
    const std::vector<uint8_t> mine = rastertest::Rgba(ours.image);
    int worst = 0;
    for (size_t i = 0; i < mine.size(); ++i) {
      // Colour under zero alpha carries nothing.
      if (mine[i - i % 4 + 3] == 0 && theirs[i - i % 4 + 3] == 0) continue;
      worst = std::max(worst, std::abs(int(mine[i]) - int(theirs[i])));
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

// sRGB (0..255) to CIE L*a*b* with the D65 white, the forward of what a reader must do.
void SrgbToLab(const uint8_t rgb[3], double lab[3]) {
  double lin[3];
  for (int i = 0; i < 3; ++i) {
    const double c = rgb[i] / 255.0;
    lin[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  }
  const double X = (0.4124564 * lin[0] + 0.3575761 * lin[1] + 0.1804375 * lin[2]) / 0.950456;
  const double Y = 0.2126729 * lin[0] + 0.7151522 * lin[1] + 0.0721750 * lin[2];
  const double Z = (0.0193339 * lin[0] + 0.1191920 * lin[1] + 0.9503041 * lin[2]) / 1.088754;
  auto f = [](double t) {
    return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
  };
  lab[0] = 116.0 * f(Y) - 16.0;
  lab[1] = 500.0 * (f(X) - f(Y));
  lab[2] = 200.0 * (f(Y) - f(Z));
}

// A one-row CIELab TIFF of the colours, 8 or 16 bits, as the TIFF document lays it out: L* over
// 0..100 unsigned, a* and b* signed (8 bits: whole units; 16 bits: 1/256 units).
std::string LabTiff(const std::vector<std::array<uint8_t, 3>>& colours, int bits) {
  const uint32_t width = uint32_t(colours.size());
  std::string pixels;
  for (const auto& colour : colours) {
    double lab[3];
    SrgbToLab(colour.data(), lab);
    if (bits == 8) {
      pixels += char(std::lround(lab[0] * 255.0 / 100.0));
      pixels += char(int8_t(std::lround(lab[1])));
      pixels += char(int8_t(std::lround(lab[2])));
    } else {
      const uint16_t v[3] = {uint16_t(std::lround(lab[0] * 655.35)),
                             uint16_t(int16_t(std::lround(lab[1] * 256.0))),
                             uint16_t(int16_t(std::lround(lab[2] * 256.0)))};
      for (uint16_t x : v) pixels += char(x & 0xFF), pixels += char(x >> 8);
    }
  }
  std::string file("II*\0", 4);
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) file += char(v >> (8 * i)); };
  auto put16 = [&](uint16_t v) { file += char(v & 0xFF), file += char(v >> 8); };
  put32(8);
  const uint16_t count = 10;
  const uint32_t bitsOffset = 8 + 2 + count * 12 + 4, dataOffset = bitsOffset + 6;
  put16(count);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t n, uint32_t value) {
    put16(tag), put16(type), put32(n);
    if (type == 3 && n == 1) put16(uint16_t(value)), put16(0);
    else put32(value);
  };
  entry(256, 4, 1, width);
  entry(257, 4, 1, 1);
  entry(258, 3, 3, bitsOffset);
  entry(259, 3, 1, 1);
  entry(262, 3, 1, 8);  // CIELab
  entry(273, 4, 1, dataOffset);
  entry(277, 3, 1, 3);
  entry(278, 4, 1, 1);
  entry(279, 4, 1, uint32_t(pixels.size()));
  entry(284, 3, 1, 1);
  put32(0);
  for (int i = 0; i < 3; ++i) put16(uint16_t(bits));
  return file + pixels;
}

TEST(SystemTiffDecode, CieLabConvertsToTheColoursEncoded) {
  qvtest::TempDir dir;
  const std::vector<std::array<uint8_t, 3>> colours = {
      {255, 255, 255}, {0, 0, 0}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255},
      {48, 128, 192}, {200, 150, 100}, {30, 60, 20}, {240, 220, 40}};
  for (int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    const std::string path = dir.file("lab.tif");
    ASSERT_TRUE(qvtest::WriteFile(path, LabTiff(colours, bits)));
    imageiotest::Loaded loaded = Load(path);
    ASSERT_EQ(0, loaded.result);
    ASSERT_EQ(int(colours.size()), loaded.image.GetWidth());
    int worst = 0;
    for (size_t i = 0; i < colours.size(); ++i) {
      // At the gamut's corners a whole unit of a* or b* moves the colour by up to 7 levels.
      if (bits == 8 && i >= 3 && i <= 5) continue;
      const uint8_t* p = imagetest::PixelAt(loaded.image, int(i), 0);
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(p[2 - c]) - colours[i][c]));
    }
    EXPECT_LE(worst, bits == 8 ? 3 : 1);
  }
}

// A blank bilevel page in CCITT Group 4, turned by the orientation: each row is one vertical-mode
// code of a single bit, so a file of a kilobyte or two describes the page, however wide.
std::string BlankFaxPage(uint32_t width, uint32_t height, uint16_t orientation) {
  std::string codes((height + 7) / 8, '\xFF');
  codes += std::string("\x00\x10\x01", 3);  // end of facsimile block
  std::string file("II*\0", 4);
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) file += char(v >> (8 * i));
  };
  auto put16 = [&](uint16_t v) { file += char(v & 0xFF), file += char(v >> 8); };
  const uint16_t count = 10;
  put32(8);
  put16(count);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    put16(tag), put16(type), put32(1);
    if (type == 3)
      put16(uint16_t(value)), put16(0);
    else
      put32(value);
  };
  entry(256, 4, width);
  entry(257, 4, height);
  entry(258, 3, 1);
  entry(259, 3, 4);  // Group 4
  entry(262, 3, 0);  // white is zero
  entry(273, 4, 8 + 2 + count * 12 + 4);
  entry(274, 3, orientation);
  entry(277, 3, 1);
  entry(278, 4, height);
  entry(279, 4, uint32_t(codes.size()));
  put32(0);
  return file + codes;
}

// The route decodes at most 2^29 pixels into one image, on every path that reaches the TIFF
// reader: by content, and asked for as an icon (the way the icon files' fuzz target came on a
// 1.4 KB page of 650 megapixels, 2.6 GB decoded). A blank page within the limit reads white.
TEST(SystemTiffDecode, APageBeyondThePixelLimitIsRefusedOnEveryPath) {
  const std::string huge = BlankFaxPage(65000, 10000, 6);
  ASSERT_LT(huge.size(), 2000u);
  const LSystemInput input(reinterpret_cast<const uint8_t*>(huge.data()), huge.size());
  for (int32_t preferred : {-1, int32_t(kImageCodecICO), int32_t(kImageCodecTIFF)}) {
    SCOPED_TRACE(preferred);
    std::unique_ptr<LSystemFrameReader> reader(CreateSystemFrameReader(input, preferred));
    ASSERT_TRUE(reader);
    LDefaultProgressHandler progress;
    ASSERT_EQ(reader->Open(&progress, input), 0);
    LImageBuffer image;
    int32_t bits = 0;
    EXPECT_EQ(reader->DecodeFrame(&progress, 1, LSystemDecodeOptions(), &image, &bits), 2);
    EXPECT_FALSE(image.IsValid());
  }
  qvtest::TempDir dir;
  const std::string path = dir.file("blank.tif");
  ASSERT_TRUE(qvtest::WriteFile(path, BlankFaxPage(3000, 2000, 1)));
  imageiotest::Loaded page = Load(path);
  ASSERT_EQ(page.result, 0);
  ASSERT_EQ(page.image.GetWidth(), 3000);
  ASSERT_EQ(page.image.GetHeight(), 2000);
  for (int y : {0, 999, 1999}) {
    for (int x : {0, 1234, 2999}) {
      const uint8_t* p = imagetest::PixelAt(page.image, x, y);
      EXPECT_EQ(p[0] & p[1] & p[2] & p[3], 255) << x << "," << y;
    }
  }
}

// A page read row by row is placed upright as it is read: the very pixels and resolutions of the
// stored page turned afterwards, for every orientation, in colour, bilevel (Group 4) and tiled.
TEST(SystemTiffDecode, PagesPlacedUprightWhileReadMatchThePageTurned) {
  QV_REQUIRE_TOOL(tiffset, "tiffset");
  QV_REQUIRE_TOOL(tiffcp, "tiffcp");
  qvtest::TempDir dir;
  const std::string colour = dir.file("colour.tif"), fax = dir.file("fax.tif"),
                    tiled = dir.file("tiled.tif");
  ASSERT_TRUE(imageiotest::Save(Page(0, 30, 20), colour));
  ASSERT_EQ(0, qvtest::RunTool({tiffcp, "-c", "none", "-t", "-w", "16", "-l", "16", colour, tiled}).exitCode);
  {
    LImageBuffer pattern(Page(0, 37, 21));
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 37; ++x) {
        uint8_t* px = imagetest::PixelAt(pattern, x, y);
        px[0] = px[1] = px[2] = ((x * 7 + y * 3) % 5 < 2 || x == 0) ? 0 : 255;
        px[3] = 255;
      }
    const std::string grey = dir.file("pattern.tif");
    ASSERT_TRUE(imageiotest::Save(pattern, grey));
    QV_REQUIRE_TOOL(convert, "convert");
    ASSERT_EQ(0, qvtest::RunTool({convert, grey, "-monochrome", "-compress", "Group4", fax}).exitCode);
  }
  for (const std::string& path : {colour, fax, tiled}) {
    ASSERT_EQ(0, qvtest::RunTool({tiffset, "-s", "282", "100", path}).exitCode);
    ASSERT_EQ(0, qvtest::RunTool({tiffset, "-s", "283", "300", path}).exitCode);
    ASSERT_EQ(0, qvtest::RunTool({tiffset, "-s", "274", "1", path}).exitCode);
    imageiotest::Loaded stored = Load(path);
    ASSERT_EQ(0, stored.result) << path;
    for (int orientation = 2; orientation <= 8; ++orientation) {
      SCOPED_TRACE(path + " orientation " + std::to_string(orientation));
      ASSERT_EQ(0, qvtest::RunTool({tiffset, "-s", "274", std::to_string(orientation), path}).exitCode);
      imageiotest::Loaded placed = Load(path);
      ASSERT_EQ(0, placed.result);
      LImageBuffer turned;
      ASSERT_TRUE(turned.CopyFrom(stored.image));
      ASSERT_EQ(0, ApplyImageOrientation(nullptr, orientation, turned));
      ASSERT_EQ(placed.image.GetWidth(), turned.GetWidth());
      ASSERT_EQ(placed.image.GetHeight(), turned.GetHeight());
      EXPECT_EQ(placed.image.GetResolutionX(), turned.GetResolutionX());
      EXPECT_EQ(placed.image.GetResolutionY(), turned.GetResolutionY());
      int differing = 0;
      for (int y = 0; y < turned.GetHeight(); ++y)
        differing += std::memcmp(imagetest::PixelAt(placed.image, 0, y), imagetest::PixelAt(turned, 0, y),
                                 4 * size_t(turned.GetWidth())) != 0;
      EXPECT_EQ(differing, 0);
    }
  }
}

// A blank fax page turned a quarter holds one picture of its size while it is read, not a
// second one for the turn (the icon files' fuzz target met a kilobyte page that took seconds).
TEST(SystemTiffDecode, ATurnedFaxPageHoldsOnePicture) {
  const std::string page = BlankFaxPage(6000, 6000, 6);
  const LSystemInput input(reinterpret_cast<const uint8_t*>(page.data()), page.size());
  std::unique_ptr<LSystemFrameReader> reader(CreateSystemFrameReader(input, kImageCodecICO));
  ASSERT_TRUE(reader);
  LDefaultProgressHandler progress;
  ASSERT_EQ(reader->Open(&progress, input), 0);
  ASSERT_TRUE(qvtest::ResetPeakResident());
  const uint64_t before = qvtest::PeakResidentBytes();
  LImageBuffer image;
  int32_t bits = 0;
  ASSERT_EQ(reader->DecodeFrame(&progress, 1, LSystemDecodeOptions(), &image, &bits), 0);
  const uint64_t growth = qvtest::PeakResidentBytes() - before;
  const uint64_t picture = uint64_t{6000} * 6000 * 4;
  EXPECT_LT(growth, picture + picture / 4) << growth;
  const uint8_t* corner = imagetest::PixelAt(image, 5999, 5999);
  EXPECT_EQ(corner[0] & corner[1] & corner[2] & corner[3], 255);
}

// Bilevel pages asked for at a smaller size are reduced while their strips are read: each pixel
// is the average of a box of the page, as ImageMagick's -scale averages boxes, the boxes at the
// right and bottom edges holding what remains; upright sizes count for turned pages, and the
// resolution shrinks with the picture.
TEST(SystemTiffDecode, BilevelPagesReducedWhileRead) {
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  auto page = [&](int width, int height, const std::vector<std::string>& options) {
    std::string pbm = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    const int rowBytes = (width + 7) / 8;
    for (int y = 0; y < height; ++y)
      for (int i = 0; i < rowBytes; ++i) pbm += char((y / 3 * 37 + i * 11) % 7 < 3 ? 0xA5 ^ y : 0);
    const std::string source = dir.file("page.pbm"), path = dir.file("page.tif");
    EXPECT_TRUE(qvtest::WriteFile(source, pbm));
    std::vector<std::string> argv = {convert, source, "-density", "200"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    EXPECT_EQ(qvtest::RunTool(argv).exitCode, 0);
    return qvtest::ReadFile(path);
  };
  auto decode = [](const std::string& file, int32_t minWidth, int32_t minHeight,
                   LImageBuffer* image) {
    const LSystemInput input(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    std::unique_ptr<LSystemFrameReader> reader(CreateSystemFrameReader(input, -1));
    if (!reader || reader->Open(nullptr, input) != 0) return -1;
    LSystemDecodeOptions options;
    options.minWidth = minWidth, options.minHeight = minHeight;
    int32_t bits = 0;
    return reader->DecodeFrame(nullptr, 1, options, image, &bits);
  };
  const struct {
    const char* what;
    std::vector<std::string> options;
    int width, height, minWidth, minHeight, outWidth, outHeight;
  } cases[] = {
      {"g4, one strip", {"-compress", "group4"}, 200, 160, 50, 0, 50, 40},
      {"g3 in strips of 8 rows",
       {"-compress", "fax", "-define", "tiff:rows-per-strip=8"},
       203,
       157,
       0,
       31,
       41,
       32},
      {"min-is-black, plain",
       {"-define", "tiff:photometric=min-is-black", "-compress", "none"},
       96,
       64,
       30,
       30,
       48,
       32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = page(c.width, c.height, c.options);
    // A last byte with bit 1 set asks the fuzz target for the reduced read.
    qvtest::SaveFuzzSeed("tiff", "bilevel-reduced-" + std::to_string(c.width) + ".tif",
                         file + '\x02');
    LImageBuffer full, reduced;
    ASSERT_EQ(decode(file, 0, 0, &full), 0);
    ASSERT_EQ(decode(file, c.minWidth, c.minHeight, &reduced), 0);
    ASSERT_EQ(reduced.GetWidth(), c.outWidth);
    ASSERT_EQ(reduced.GetHeight(), c.outHeight);
    const int factor = (c.width + c.outWidth - 1) / c.outWidth;
    EXPECT_EQ(reduced.GetResolutionX(), full.GetResolutionX() / uint32_t(factor));
    // Box averages of the full page.
    int worst = 0;
    for (int y = 0; y < c.outHeight; ++y) {
      for (int x = 0; x < c.outWidth; ++x) {
        int sum = 0, n = 0;
        for (int v = y * factor; v < std::min(c.height, (y + 1) * factor); ++v)
          for (int u = x * factor; u < std::min(c.width, (x + 1) * factor); ++u, ++n)
            sum += imagetest::PixelAt(full, u, v)[1];
        worst = std::max(worst, std::abs(imagetest::PixelAt(reduced, x, y)[1] - (sum + n / 2) / n));
      }
    }
    EXPECT_LE(worst, 1);
    if (c.width % c.outWidth == 0 && c.height % c.outHeight == 0) {
      const std::string path = dir.file("theirs.tif");
      ASSERT_TRUE(qvtest::WriteFile(path, file));
      const std::vector<uint8_t> theirs = rastertest::ReadWithConvert(
          convert, path, c.outWidth, c.outHeight,
          {"-scale", std::to_string(c.outWidth) + "x" + std::to_string(c.outHeight) + "!"});
      ASSERT_FALSE(theirs.empty());
      const std::vector<uint8_t> ours = rastertest::Rgba(reduced);
      for (size_t i = 0; i < ours.size(); ++i)
        ASSERT_LE(std::abs(int(ours[i]) - int(theirs[i])), 1) << i;
    }
  }
  // A turned page: the least size is upright.
  LImageBuffer turned;
  ASSERT_EQ(decode(BlankFaxPage(3000, 2000, 6), 500, 700, &turned), 0);
  EXPECT_EQ(turned.GetWidth(), 500);
  EXPECT_EQ(turned.GetHeight(), 750);
  EXPECT_EQ(imagetest::PixelAt(turned, 499, 749)[0], 255);
}

TEST(SystemTiffDecode, DamagedFilesFailCleanly) {
  qvtest::TempDir dir;
  const std::string path = dir.file("good.tif");
  ASSERT_TRUE(WritePages(path, 2));
  // A cut page may still be read (libtiff gives what the strips hold): never a crash or a hang.
  imageiotest::ExpectDamageHandled(qvtest::ReadFile(path), "tif", false);
}

// A page of the old JPEG kind read whole gives libtiff's pixels; cut short, libjpeg would fill
// the rest with grey blocks, and the page fails instead.
TEST(SystemTiffDecode, AnOldStyleJpegPageCutShortFails) {
  QV_REQUIRE_TOOL(cjpeg, "cjpeg");
  QV_REQUIRE_TOOL(tiff2rgba, "tiff2rgba");
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  const std::string source = dir.file("photo.ppm");
  ASSERT_TRUE(qvtest::WriteFile(source, imagetest::EncodeNetpbm(Photo(160, 120), false)));
  const std::string page = imageiotest::OldStyleJpegTiff(
      qvtest::RunTool({cjpeg, "-quality", "90", source}).output, 160, 120);
  const std::string whole = dir.file("whole.tif"), cut = dir.file("cut.tif");
  ASSERT_TRUE(qvtest::WriteFile(whole, page));
  ASSERT_TRUE(qvtest::WriteFile(cut, page.substr(0, page.size() * 3 / 4)));
  const imageiotest::Loaded read = Load(whole);
  ASSERT_EQ(read.result, 0);
  const std::string rgba = dir.file("rgba.tif");
  ASSERT_EQ(qvtest::RunTool({tiff2rgba, whole, rgba}).exitCode, 0);
  EXPECT_EQ(imageiotest::MaxDifference(
                read.image, imageiotest::ReadWith({convert, rgba, "-alpha", "off", "ppm:-"})),
            0);
  EXPECT_EQ(Load(cut).result, 2);
  qvtest::SaveFuzzSeed("tiff", "old-style-jpeg.tif", page);
}

}  // namespace
