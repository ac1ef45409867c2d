// PNG through the program's loaders and savers: every colour type and depth that ImageMagick
// writes reads to the samples ImageMagick reads, our files pass pngcheck and keep alpha,
// resolution, the compression choice and the reduced palette, and damaged files fail cleanly.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "AllocationCount.h"
#include "ImageioTestUtil.h"
#include "base/threads/LParallelBands.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/imageio/SystemImageRoute.h"

namespace {

using imageiotest::Load;
using imageiotest::Photo;

TEST(SystemPngDecode, EveryColourTypeAndDepthAsImageMagickReads) {
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  const LImageBuffer photo = Photo(37, 29, true);
  const std::string source = dir.file("source.pam");
  ASSERT_TRUE(qvtest::WriteFile(source, imagetest::EncodeNetpbm(photo, true)));
  struct Case {
    const char* name;
    std::vector<std::string> options;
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
    ASSERT_EQ(theirs.size(), mine.size());
    int worst = 0;
    for (size_t i = 0; i < mine.size(); ++i) worst = std::max(worst, std::abs(int(mine[i]) - theirs[i]));
    EXPECT_LE(worst, c.bits == 16 || (c.bits == 32 && std::string(c.name).find("grey") == 0) ? 1 : 0);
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
    image.SetResolutionX(5906);  // 150 dpi
    image.SetResolutionY(5906);
    const std::string path = dir.file("ours.png");
    ASSERT_TRUE(imageiotest::Save(image, path));
    const qvtest::ToolResult check = qvtest::RunTool({pngcheck, "-v", path});
    EXPECT_EQ(0, check.exitCode) << check.output;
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
  settings.png.lossless = true;
  const std::string packed = dir.file("packed.png");
  ASSERT_TRUE(imageiotest::Save(image, packed, &settings));
  settings.png.lossless = false;
  const std::string stored = dir.file("stored.png");
  ASSERT_TRUE(imageiotest::Save(image, stored, &settings));
  EXPECT_EQ(0, qvtest::RunTool({pngcheck, stored}).exitCode);
  // Stored deflate blocks: at least the raw rows (3 bytes a pixel plus a filter byte a row).
  EXPECT_GE(qvtest::ReadFile(stored).size(), size_t(200 * 3 + 1) * 150);
  EXPECT_LT(qvtest::ReadFile(packed).size() * 2, qvtest::ReadFile(stored).size());
  EXPECT_EQ(99.0, imageiotest::Psnr(image, Load(stored).image));
}

// Photo() with a little grain, as a camera's pictures have: flat rows no longer deflate to
// nothing.
LImageBuffer GrainyPhoto(int width, int height) {
  LImageBuffer image = Photo(width, height);
  uint32_t state = 11;
  for (int y = 0; y < height; ++y) {
    uint8_t* p = imagetest::PixelAt(image, 0, y);
    for (int x = 0; x < width * 4; ++x) {
      if (x % 4 == 3) continue;
      state = state * 1664525u + 1013904223u;
      p[x] = uint8_t(std::clamp(int(p[x]) + int(state >> 28) - 8, 0, 255));
    }
  }
  return image;
}

// A disc of the grainy photo with a hard edge and a soft black shadow round it, on a transparent
// ground.
LImageBuffer Cutout(int width, int height) {
  LImageBuffer image = GrainyPhoto(width, height);
  const double cx = width / 2.0, cy = height / 2.0, r = 0.4 * std::min(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = imagetest::PixelAt(image, 0, y);
    for (int x = 0; x < width; ++x, p += 4) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - r;
      if (d <= 0) continue;
      p[0] = p[1] = p[2] = 0;
      p[3] = d < 12 ? uint8_t(240 - 20 * d) : 0;
    }
  }
  return image;
}

// A few flat colours: the palette needs only 2 bits an index.
LImageBuffer ThreeColours(int width, int height) {
  LImageBuffer image;
  image.Create(width, height, PixelFormatBGRA32);
  const uint32_t colours[3] = {0xFF2060A0, 0xFFE0E0E0, 0xFF801010};
  for (int y = 0; y < height; ++y) {
    uint8_t* p = imagetest::PixelAt(image, 0, y);
    for (int x = 0; x < width; ++x, p += 4) {
      const uint32_t c = colours[(x / 10 + y / 7) % 3];
      for (int k = 0; k < 4; ++k) p[k] = uint8_t(c >> (8 * k));
    }
  }
  return image;
}

TEST(SystemPngEncode, ReducedPaletteWritesAPalettedFileThatLooksTheSame) {
  QV_REQUIRE_TOOL(pngcheck, "pngcheck");
  QV_REQUIRE_TOOL(identify, "identify");
  QV_REQUIRE_TOOL(compare, "compare");
  qvtest::TempDir dir;
  struct Case {
    const char* name;
    LImageBuffer image;
    const char* header;  // pngcheck's words for the paletted file's IHDR
    bool transparent;
  };
  std::vector<Case> cases;
  cases.push_back({"grainy", GrainyPhoto(320, 240), "8-bit palette", false});
  cases.push_back({"cut-out", Cutout(320, 240), "8-bit palette", true});
  cases.push_back({"three colours", ThreeColours(90, 70), "2-bit palette", false});
  const char* kPhoto = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";
  if (access(kPhoto, R_OK) == 0) {
    const imageiotest::Loaded photo = Load(kPhoto);
    ASSERT_EQ(0, photo.result);
    LImageBuffer small;
    photo.image.ResizeInto(small, 640, 640 * photo.image.GetHeight() / photo.image.GetWidth(),
                           false, 1);
    cases.push_back({"photograph", std::move(small), "8-bit palette", false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir.file("source.pam");
    ASSERT_TRUE(qvtest::WriteFile(source, imagetest::EncodeNetpbm(c.image, true)));
    LImageEncodeSettings settings;
    std::string files[2];
    for (uint32_t palette : {0u, 256u}) {
      settings.png.paletteSize = palette;
      const std::string path = dir.file("out" + std::to_string(palette) + ".png");
      ASSERT_TRUE(imageiotest::Save(c.image, path, &settings));
      files[palette ? 1 : 0] = qvtest::ReadFile(path);
      // The projected size is the file's.
      LImageEncodeRequest request;
      request.image = &c.image;
      request.settings = &settings;
      uint64_t projected = 0;
      ASSERT_EQ(0, MeasurePNGImageSize(&request, &projected));
      EXPECT_NEAR(double(projected), double(files[palette ? 1 : 0].size()),
                  0.02 * double(files[palette ? 1 : 0].size()))
          << "palette " << palette;

      const qvtest::ToolResult check = qvtest::RunTool({pngcheck, "-v", path});
      EXPECT_EQ(0, check.exitCode) << check.output;
      if (palette == 0) {
        EXPECT_EQ(std::string::npos, check.output.find("palette")) << check.output;
        continue;
      }
      EXPECT_NE(std::string::npos, check.output.find(c.header)) << check.output;
      EXPECT_EQ(c.transparent, check.output.find("tRNS") != std::string::npos) << check.output;
      const qvtest::ToolResult colours = qvtest::RunTool({identify, "-format", "%k", path});
      ASSERT_EQ(0, colours.exitCode);
      EXPECT_LE(std::atoi(colours.output.c_str()), 256) << colours.output;
      // Both files read by ImageMagick, alpha included.
      const qvtest::ToolResult psnr =
          qvtest::RunTool({compare, "-metric", "PSNR", source, path, "null:"});
      const double db = std::strtod(psnr.errorOutput.c_str(), nullptr);
      EXPECT_GT(db == 0 && psnr.errorOutput.find("inf") == 0 ? 99 : db, 25.0)
          << psnr.errorOutput;
      const imageiotest::Loaded back = Load(path);
      ASSERT_EQ(0, back.result);
      EXPECT_GT(imageiotest::Psnr(c.image, back.image), 25.0);
      // One transparent entry: pixels under half opaque take it, the others are opaque.
      int wrongAlpha = 0;
      for (int y = 0; y < c.image.GetHeight(); ++y) {
        for (int x = 0; x < c.image.GetWidth(); ++x) {
          const uint8_t alpha = c.image.GetPixels()[y * c.image.GetStride() + 4 * x + 3];
          const uint8_t written = back.image.GetPixels()[y * back.image.GetStride() + 4 * x + 3];
          wrongAlpha += written != (alpha < 128 ? 0 : 255);
        }
      }
      EXPECT_EQ(0, wrongAlpha);
    }
    EXPECT_LT(files[1].size(), files[0].size());
  }
}

// A picture of two colours, some pixels transparent when asked: a 1-bit palette.
LImageBuffer TwoColours(int width, int height, bool holes) {
  LImageBuffer image = ThreeColours(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = imagetest::PixelAt(image, 0, y);
    for (int x = 0; x < width; ++x, p += 4) {
      const bool first = (x + y) % 3 == 0;
      p[0] = first ? 0x20 : 0xE0;
      p[1] = first ? 0x60 : 0xE0;
      p[2] = first ? 0xA0 : 0xE0;
      p[3] = holes && x % 5 == 4 ? 0 : 255;
    }
  }
  return image;
}

// Smooth ramps in every channel: rows that deflate to almost nothing.
LImageBuffer Ramps(int width, int height) {
  LImageBuffer image;
  image.Create(width, height, PixelFormatBGRA32);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = imagetest::PixelAt(image, 0, y);
    for (int x = 0; x < width; ++x, p += 4) {
      p[0] = uint8_t(x * 255 / (width - 1));
      p[1] = uint8_t(y * 255 / (height - 1));
      p[2] = uint8_t((x + y) * 127 / (width + height));
      p[3] = 255;
    }
  }
  return image;
}

// Rows made for each of libpng's five filters in turn to win its choice: a row's samples are the
// filter's prediction from the pixel to the left and the row above, plus a little noise (for no
// filter: a few samples of 1 among zeros).
LImageBuffer FilterWinners(int width, int height, bool alpha) {
  const int channels = alpha ? 4 : 3;
  const auto paeth = [](int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  };
  LImageBuffer image;
  image.Create(width, height, PixelFormatBGRA32);
  std::vector<uint8_t> above(size_t(width) * channels, 0), row(above.size());
  uint32_t state = 5;
  for (int y = 0; y < height; ++y) {
    for (size_t i = 0; i < row.size(); ++i) {
      const int a = i >= size_t(channels) ? row[i - channels] : 0, b = above[i];
      const int c = i >= size_t(channels) ? above[i - channels] : 0;
      state = state * 1664525u + 1013904223u;
      const int noise = int(state >> 29) - 3;
      const int predictions[] = {state >> 27 == 0 ? 1 : 0, a + noise, b + noise,
                                 ((a + b) >> 1) + noise, paeth(a, b, c) + noise};
      row[i] = uint8_t(predictions[y % 5]);
    }
    uint8_t* p = imagetest::PixelAt(image, 0, y);
    for (int x = 0; x < width; ++x, p += 4) {
      const uint8_t* sample = &row[size_t(x) * channels];
      p[0] = sample[2], p[1] = sample[1], p[2] = sample[0], p[3] = alpha ? sample[3] : 255;
    }
    std::swap(row, above);
  }
  return image;
}

// The length of the IDAT chunks' content.
size_t ImageDataLength(const std::string& file) {
  size_t total = 0;
  for (size_t at = 8; at + 12 <= file.size();) {
    const auto byte = [&](size_t i) { return uint32_t(uint8_t(file[i])); };
    const uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    if (file.compare(at + 4, 4, "IDAT") == 0) total += length;
    at += 12 + uint64_t(length);
  }
  return total;
}

// The IDAT chunks' stream inflated: each row's filter type and filtered bytes. Empty when the
// file's chunks or stream are damaged or the stream is not of that size.
std::string InflatedImageData(const std::string& file, size_t expectedSize) {
  std::string stream;
  for (size_t at = 8; at + 12 <= file.size();) {
    const auto byte = [&](size_t i) { return uint32_t(uint8_t(file[i])); };
    const uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    if (at + 12 + uint64_t(length) > file.size()) return {};
    if (file.compare(at + 4, 4, "IDAT") == 0) stream += file.substr(at + 8, length);
    at += 12 + uint64_t(length);
  }
  std::string rows(expectedSize + 1, '\0');
  uLongf size = uLongf(rows.size());
  if (uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                 reinterpret_cast<const Bytef*>(stream.data()), uLong(stream.size())) != Z_OK ||
      size != expectedSize)
    return {};
  rows.resize(size);
  return rows;
}

// The rows of a file whose every row is unfiltered: filter type 0, then the samples.
std::string UnfilteredRows(const LImageBuffer& image, bool alpha) {
  std::string rows;
  for (int y = 0; y < image.GetHeight(); ++y) {
    rows += '\0';
    const uint8_t* p = image.GetPixels() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < image.GetWidth(); ++x, p += 4) {
      rows += char(p[2]), rows += char(p[1]), rows += char(p[0]);
      if (alpha) rows += char(p[3]);
    }
  }
  return rows;
}

// How many of our rows are libpng's adaptive rows and how many are unfiltered; -1 when a row is
// neither.
std::pair<int, int> LibpngsOrUnfilteredRows(const std::string& ours, const std::string& libpngs,
                                            const std::string& unfiltered, int height) {
  if (ours.size() != libpngs.size() || ours.size() != unfiltered.size() || height <= 0)
    return {-1, -1};
  const size_t rowBytes = ours.size() / size_t(height);
  int adaptive = 0, plain = 0;
  for (size_t at = 0; at < ours.size(); at += rowBytes) {
    if (ours.compare(at, rowBytes, libpngs, at, rowBytes) == 0) {
      ++adaptive;
    } else if (ours.compare(at, rowBytes, unfiltered, at, rowBytes) == 0) {
      ++plain;
    } else {
      return {-1, -1};
    }
  }
  return {adaptive, plain};
}

// Every kind of file the encoder writes, from one pixel up, odd widths, alpha and palettes of 1 to
// 8 bits: pngcheck passes it, ImageMagick reads the input's pixels from it, and the truecolour
// rows carry the filters libpng's adaptive choice gives them (ImageMagick's file of the same
// pixels, filtered by libpng), whichever deflate wrote them, or no filter where the rows deflate
// to almost nothing and deflate smaller unfiltered.
TEST(SystemPngEncode, EveryKindOfFileReadsBackExactlyWithLibpngsFilters) {
  QV_REQUIRE_TOOL(pngcheck, "pngcheck");
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  struct Case {
    const char* name;
    LImageBuffer image;
    uint32_t palette;  // settings.png.paletteSize
    bool packed;       // settings.png.lossless: deflated, else stored
    const char* header;  // pngcheck's words for the IHDR
    bool everyFilter = false;  // rows of all five filter types
  };
  std::vector<Case> cases;
  cases.push_back({"1 px", Photo(1, 1), 0, true, "24-bit RGB"});
  cases.push_back({"1 px transparent", Photo(1, 1, true), 0, true, "32-bit RGB+alpha"});
  cases.push_back({"one column", GrainyPhoto(1, 23), 0, true, "24-bit RGB"});
  cases.push_back({"one row, odd width", GrainyPhoto(33, 1), 0, true, "24-bit RGB"});
  cases.push_back({"odd width", GrainyPhoto(37, 29), 0, true, "24-bit RGB"});
  cases.push_back({"odd width with alpha", Photo(101, 31, true), 0, true, "32-bit RGB+alpha"});
  cases.push_back({"wide", GrainyPhoto(1025, 9), 0, true, "24-bit RGB"});
  cases.push_back({"grainy photograph", GrainyPhoto(300, 200), 0, true, "24-bit RGB"});
  cases.push_back({"stored rows", GrainyPhoto(37, 29), 0, false, "24-bit RGB"});
  cases.push_back({"smooth ramps", Ramps(640, 480), 0, true, "24-bit RGB"});
  cases.push_back(
      {"rows for every filter", FilterWinners(37, 40, false), 0, true, "24-bit RGB", true});
  cases.push_back({"rows for every filter, with alpha", FilterWinners(61, 40, true), 0, true,
                   "32-bit RGB+alpha", true});
  cases.push_back({"palette, 1 bit", TwoColours(19, 7, false), 256, true, "1-bit palette"});
  cases.push_back({"palette, 2 bits, odd width", ThreeColours(91, 70), 256, true, "2-bit palette"});
  cases.push_back({"palette with a transparent entry", TwoColours(23, 5, true), 256, true,
                   "2-bit palette"});
  cases.push_back({"palette, 1 px", TwoColours(1, 1, false), 256, true, "1-bit palette"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int width = c.image.GetWidth(), height = c.image.GetHeight();
    LImageEncodeSettings settings;
    settings.png.paletteSize = c.palette;
    settings.png.lossless = c.packed;
    const std::string path = dir.file("ours.png");
    ASSERT_TRUE(imageiotest::Save(c.image, path, &settings));
    const qvtest::ToolResult check = qvtest::RunTool({pngcheck, "-v", path});
    EXPECT_EQ(0, check.exitCode) << check.output;
    EXPECT_NE(std::string::npos, check.output.find(c.header)) << check.output;

    // Fully transparent pixels keep only their alpha.
    std::vector<uint8_t> expected = rastertest::Rgba(c.image);
    std::vector<uint8_t> read = rastertest::ReadWithConvert(convert, path, width, height);
    ASSERT_EQ(expected.size(), read.size());
    for (size_t i = 0; i < read.size(); i += 4) {
      if (expected[i + 3] == 0 && read[i + 3] == 0) std::copy_n(&expected[i], 3, &read[i]);
    }
    EXPECT_EQ(expected, read);
    if (c.palette || !c.packed) continue;

    const bool alpha = std::string(c.header).find("alpha") != std::string::npos;
    const std::string theirs = dir.file("theirs.png");
    ASSERT_TRUE(rastertest::WriteWithConvert(
        convert, c.image,
        {"-define", "png:compression-filter=5", "-define", "png:compression-level=6", "-define",
         "png:compression-strategy=1"},
        (alpha ? "PNG32:" : "PNG24:") + theirs, alpha));
    const size_t rowsSize = size_t(height) * (1 + size_t(width) * (alpha ? 4 : 3));
    const std::string ourRows = InflatedImageData(qvtest::ReadFile(path), rowsSize);
    ASSERT_EQ(rowsSize, ourRows.size());
    const std::pair<int, int> kinds =
        LibpngsOrUnfilteredRows(ourRows, InflatedImageData(qvtest::ReadFile(theirs), rowsSize),
                                UnfilteredRows(c.image, alpha), height);
    EXPECT_EQ(height, kinds.first + kinds.second);
    if (c.everyFilter) {
      std::string types;
      for (size_t at = 0; at < rowsSize; at += rowsSize / size_t(height)) {
        if (types.find(ourRows[at]) == std::string::npos) types += ourRows[at];
      }
      EXPECT_EQ(5u, types.size());
    }
    // Rows that deflate to almost nothing are never packed worse than libpng packs them.
    const size_t ours = ImageDataLength(qvtest::ReadFile(path));
    if (ours * 16 < rowsSize) {
      EXPECT_LE(ours, ImageDataLength(qvtest::ReadFile(theirs)));
    }
  }
}

// A camera's picture: soft light over a few shapes with edges, and grain of about the given
// strength (a sum of four uniform draws, near a bell curve) in every sample.
LImageBuffer CameraPhoto(int width, int height, int grain, uint32_t seed) {
  LImageBuffer image;
  image.Create(width, height, PixelFormatBGRA32);
  uint32_t state = seed;
  const auto draw = [&] {
    state = state * 1664525u + 1013904223u;
    return int(state >> 24);
  };
  for (int y = 0; y < height; ++y) {
    uint8_t* p = imagetest::PixelAt(image, 0, y);
    for (int x = 0; x < width; ++x, p += 4) {
      const double u = double(x) / width, v = double(y) / height;
      const double light = 0.6 + 0.4 * std::sin(3.0 * u + 2.0 * v + seed);
      const bool inside = std::hypot(u - 0.4, v - 0.5) < 0.25 || (u > 0.7 && v > 0.3 && v < 0.8);
      const double base[3] = {inside ? 60.0 : 170.0, inside ? 140.0 : 120.0, inside ? 200.0 : 90.0};
      for (int k = 0; k < 3; ++k) {
        const int noise = (draw() + draw() + draw() + draw() - 510) * grain / 256;
        p[k] = uint8_t(std::clamp(int(base[k] * light) + noise, 0, 255));
      }
      p[3] = 255;
    }
  }
  return image;
}

// The filtered rows deflated by zlib at level 6 with libpng's strategy for filtered rows: what a
// libpng writer at its default level makes of the same filters.
size_t ZlibLevel6Length(const std::string& rows) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_FILTERED) != Z_OK) return 0;
  std::string stream(deflateBound(&z, uLong(rows.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rows.data()));
  z.avail_in = uInt(rows.size());
  z.next_out = reinterpret_cast<Bytef*>(stream.data());
  z.avail_out = uInt(stream.size());
  const bool ended = deflate(&z, Z_FINISH) == Z_STREAM_END;
  deflateEnd(&z);
  return ended ? size_t(z.total_out) : 0;
}

// The truecolour image data is never larger than zlib's level 6 makes of the same filtered rows:
// file by file on grainy photographs (where string matches of a few bytes cost more than they
// save), noise-free ones, ramps and drawings (where matches pay); a grainy cut-out on a flat
// ground, where each way wins on part of the picture, in the total of all.
TEST(SystemPngEncode, ImageDataNoLargerThanZlibLevel6OfTheSameRows) {
  qvtest::TempDir dir;
  struct Case {
    const char* name;
    LImageBuffer image;
    bool alpha;
    bool inTotalOnly = false;
  };
  std::vector<Case> cases;
  for (int grain : {0, 3, 6, 12}) {
    cases.push_back({"camera photograph", CameraPhoto(480, 320, grain, uint32_t(grain)), false});
  }
  cases.push_back({"wide camera photograph", CameraPhoto(1000, 120, 4, 9), false});
  cases.push_back({"grainy photograph", GrainyPhoto(300, 200), false});
  cases.push_back({"cut-out", Cutout(320, 240), true, true});
  cases.push_back({"smooth ramps", Ramps(640, 480), false});
  cases.push_back({"flat colours", ThreeColours(200, 150), false});
  cases.push_back({"rows for every filter", FilterWinners(61, 40, true), true});
  size_t oursInAll = 0, zlibInAll = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("ours.png");
    ASSERT_TRUE(imageiotest::Save(c.image, path));
    const std::string file = qvtest::ReadFile(path);
    const size_t rowsSize =
        size_t(c.image.GetHeight()) * (1 + size_t(c.image.GetWidth()) * (c.alpha ? 4 : 3));
    const std::string rows = InflatedImageData(file, rowsSize);
    ASSERT_EQ(rowsSize, rows.size());
    const size_t zlib = ZlibLevel6Length(rows), ours = ImageDataLength(file);
    ASSERT_GT(zlib, 0u);
    if (!c.inTotalOnly) {
      EXPECT_LE(ours, zlib);
    }
    oursInAll += ours;
    zlibInAll += zlib;
  }
  EXPECT_LE(oursInAll, zlibInAll);
}

// A printed page: white paper, lines of dark glyph-like strokes and a grey box.
LImageBuffer Page(int width, int height) {
  LImageBuffer image;
  image.Create(width, height, PixelFormatBGRA32);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = imagetest::PixelAt(image, 0, y);
    for (int x = 0; x < width; ++x, p += 4) {
      const bool line = y % 40 >= 8 && y % 40 < 28 && x > width / 10 && x < width * 9 / 10;
      const bool ink = line && ((x * 7 + y * 3) % 23 < 4 || (x / 11 + y / 5) % 7 == 0);
      const bool box = y > height * 3 / 4 && x > width / 2 && x < width * 4 / 5;
      const uint8_t v = ink ? 20 : box ? 200 : 255;
      p[0] = v, p[1] = v, p[2] = uint8_t(box ? 180 : v), p[3] = 255;
    }
  }
  return image;
}

// Grain above, flat colours and ramps below, some pixels half transparent: bands that take
// Huffman-only coding and bands that take matches, in one stream.
LImageBuffer HalfPhotoHalfDrawing(int width, int height) {
  LImageBuffer image = CameraPhoto(width, height, 8, 3);
  const LImageBuffer lower = Ramps(width, height);
  for (int y = height / 2; y < height; ++y) {
    uint8_t* p = imagetest::PixelAt(image, 0, y);
    const uint8_t* q = lower.GetPixels() + uint64_t(y) * lower.GetStride();
    for (int x = 0; x < width; ++x, p += 4, q += 4) {
      std::copy_n(q, 4, p);
      if (x % 97 < 3) p[3] = 128;
    }
  }
  return image;
}

// Pictures whose filtered rows span many of the encoder's bands of about a mebibyte (each band
// deflated on its own, with the rows before it as its dictionary, and joined into one stream):
// pngcheck passes the file, its rows inflate to the very rows libpng filters (the stream and its
// check sum whole across the joins), ImageMagick reads the input's pixels from it, and the image
// data is no larger than libpng's own at level 6 where matches pay. Sizes that divide by nothing,
// and rows longer than a band (wider than ImageMagick takes: read back through libpng).
TEST(SystemPngEncode, LargePicturesStreamInBandsAsOneValidStream) {
  QV_REQUIRE_TOOL(pngcheck, "pngcheck");
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  struct Case {
    const char* name;
    LImageBuffer image;
    bool alpha;
    bool drawing;      // no larger than libpng's data
    bool peer = true;  // ImageMagick writes and reads the picture
  };
  std::vector<Case> cases;
  cases.push_back({"page", Page(1700, 1401), false, true});
  cases.push_back({"half photograph, half drawing", HalfPhotoHalfDrawing(901, 1303), true, false});
  cases.push_back({"grainy photograph of odd size", GrainyPhoto(1031, 1021), false, false});
  // Where string matches pay without deflating to almost nothing: libdeflate's bands, joined.
  for (int grain : {1, 3}) {
    cases.push_back({"camera photograph", CameraPhoto(1201, 1001, grain, uint32_t(grain)), false,
                     false});
  }
  cases.push_back({"rows longer than a band", Ramps(400003, 3), false, false, false});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int width = c.image.GetWidth(), height = c.image.GetHeight();
    const std::string path = dir.file("ours.png");
    ASSERT_TRUE(imageiotest::Save(c.image, path));
    const qvtest::ToolResult check = qvtest::RunTool({pngcheck, "-v", path});
    EXPECT_EQ(0, check.exitCode) << check.output.substr(0, 2000);
    const size_t rowsSize = size_t(height) * (1 + size_t(width) * (c.alpha ? 4 : 3));
    const std::string ourRows = InflatedImageData(qvtest::ReadFile(path), rowsSize);
    ASSERT_EQ(rowsSize, ourRows.size());
    if (!c.peer) {
      imageiotest::Loaded back = Load(path);
      ASSERT_EQ(0, back.result);
      EXPECT_EQ(rastertest::Rgba(c.image), rastertest::Rgba(back.image));
      continue;
    }
    const std::string theirs = dir.file("theirs.png");
    ASSERT_TRUE(rastertest::WriteWithConvert(
        convert, c.image,
        {"-define", "png:compression-filter=5", "-define", "png:compression-level=6", "-define",
         "png:compression-strategy=1"},
        (c.alpha ? "PNG32:" : "PNG24:") + theirs, c.alpha));
    const std::pair<int, int> kinds =
        LibpngsOrUnfilteredRows(ourRows, InflatedImageData(qvtest::ReadFile(theirs), rowsSize),
                                UnfilteredRows(c.image, c.alpha), height);
    EXPECT_EQ(height, kinds.first + kinds.second);
    EXPECT_EQ(rastertest::Rgba(c.image), rastertest::ReadWithConvert(convert, path, width, height));
    const size_t ours = ImageDataLength(qvtest::ReadFile(path));
    const size_t libpng = ImageDataLength(qvtest::ReadFile(theirs));
    if (c.drawing) {
      EXPECT_LE(ours, libpng);
    }
  }
}

TEST(SystemPngDecode, DamagedFilesFailCleanly) {
  qvtest::TempDir dir;
  const std::string path = dir.file("good.png");
  ASSERT_TRUE(imageiotest::Save(Photo(80, 60, true), path));
  imageiotest::ExpectDamageHandled(qvtest::ReadFile(path), "png");
  // A header that claims 2^31-1 x 2^31-1 over a few hundred bytes: refused, not allocated.
  std::string file = qvtest::ReadFile(path);
  for (int i = 16; i < 24; ++i) file[i] = char(i % 4 == 0 ? 0x7F : 0xFF);
  ASSERT_TRUE(qvtest::WriteFile(path, file));
  EXPECT_EQ(2, Load(path).result);
}

// The file with a chunk after its header: the length it declares, then the data given and their
// checksum.
std::string WithChunkAfterHeader(const std::string& file, const char* type, uint32_t declared,
                                 const std::string& data) {
  std::string chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk += char(declared >> shift);
  chunk += std::string(type, 4) + data;
  const uint32_t crc =
      uint32_t(crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), uInt(chunk.size() - 4)));
  for (int shift = 24; shift >= 0; shift -= 8) chunk += char(crc >> shift);
  return file.substr(0, 33) + chunk + file.substr(33);
}

TEST(SystemPngDecode, ChunksClaimingHundredsOfMegabytesAreNotAllocated) {
  qvtest::TempDir dir;
  const std::string path = dir.file("chunk.png");
  ASSERT_TRUE(imageiotest::Save(Photo(64, 16), path));
  const std::string good = qvtest::ReadFile(path);
  imageiotest::Loaded plain = Load(path);
  ASSERT_EQ(0, plain.result);
  // Text, EXIF and the others libpng would read whole, each claiming 768 MiB over a file of a
  // few hundred bytes: the decode fails on the missing bytes without holding the claim.
  const std::string keyword("Comment\0x", 9);
  for (const char* type : {"tEXt", "zTXt", "iTXt", "eXIf", "sPLT", "pCAL", "sCAL", "iCCP"}) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(qvtest::WriteFile(path, WithChunkAfterHeader(good, type, 768u << 20, keyword)));
    uint64_t peak = 0;
    int result = 0;
    {
      qvtest::AllocationPeak counted;
      result = Load(path).result;
      peak = counted.PeakBytes();
      ASSERT_TRUE(counted.IsComplete());
    }
    EXPECT_EQ(2, result);
    EXPECT_LT(peak, 1u << 20) << peak / 1024 << " KiB";
  }
  // A whole text chunk is passed over: the picture is the same as without it.
  const std::string text = keyword + std::string(100000, 'y');
  ASSERT_TRUE(
      qvtest::WriteFile(path, WithChunkAfterHeader(good, "tEXt", uint32_t(text.size()), text)));
  imageiotest::Loaded withText = Load(path);
  ASSERT_EQ(0, withText.result);
  EXPECT_EQ(rastertest::Rgba(plain.image), rastertest::Rgba(withText.image));
}

}  // namespace
// Printed text: lines of words on white paper, the words made of a small alphabet of soft-edged
// glyphs (as a page drawn with anti-aliasing repeats its letters), with a heading in larger ones.
LImageBuffer TextPage(int width, int height) {
  constexpr int kGlyphs = 40, kGlyphWidth = 14, kGlyphHeight = 22;
  uint32_t state = 11;
  const auto draw = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  // Each glyph: a few strokes, their edges grey.
  std::vector<uint8_t> glyphs(size_t(kGlyphs) * kGlyphWidth * kGlyphHeight, 255);
  for (int g = 0; g < kGlyphs; ++g) {
    uint8_t* glyph = &glyphs[size_t(g) * kGlyphWidth * kGlyphHeight];
    const int strokes = 2 + int(draw() % 3);
    for (int k = 0; k < strokes; ++k) {
      const double x0 = 2 + draw() % 10, y0 = 3 + draw() % 16, x1 = 2 + draw() % 10,
                   y1 = 3 + draw() % 16;
      for (int y = 0; y < kGlyphHeight; ++y) {
        for (int x = 0; x < kGlyphWidth; ++x) {
          const double dx = x1 - x0, dy = y1 - y0, len = std::max(1e-6, dx * dx + dy * dy);
          const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / len, 0.0, 1.0);
          const double d = std::hypot(x - x0 - t * dx, y - y0 - t * dy);
          const int ink = int(std::clamp((2.2 - d) * 180.0, 0.0, 255.0));
          uint8_t& v = glyph[y * kGlyphWidth + x];
          v = uint8_t(std::min<int>(v, 255 - ink));
        }
      }
    }
  }
  LImageBuffer image;
  image.Create(width, height, PixelFormatBGRA32);
  for (int y = 0; y < height; ++y) std::fill_n(imagetest::PixelAt(image, 0, y), width * 4, 255);
  const auto put = [&](int g, int left, int top, int scale) {
    const uint8_t* glyph = &glyphs[size_t(g) * kGlyphWidth * kGlyphHeight];
    for (int y = 0; y < kGlyphHeight * scale && top + y < height; ++y) {
      uint8_t* p = imagetest::PixelAt(image, 0, top + y);
      for (int x = 0; x < kGlyphWidth * scale && left + x < width; ++x) {
        const uint8_t v = glyph[(y / scale) * kGlyphWidth + x / scale];
        uint8_t* px = p + uint64_t(left + x) * 4;
        px[0] = px[1] = px[2] = v;
      }
    }
  };
  const int margin = width / 10;
  for (int top = margin, line = 0; top + 2 * kGlyphHeight < height - margin; ++line) {
    const int scale = line == 0 ? 2 : 1;
    for (int left = margin; left + kGlyphWidth * scale < width - margin;) {
      const int letters = 2 + int(draw() % 8);
      for (int k = 0; k < letters && left + kGlyphWidth * scale < width - margin; ++k) {
        put(int(draw() % kGlyphs), left, top, scale);
        left += (kGlyphWidth - 2) * scale;
      }
      left += kGlyphWidth * scale;
    }
    top += (kGlyphHeight + 10) * scale;
  }
  return image;
}

// On printed pages the image data is no larger than libpng's at level 6, with its
// adaptive filters or with none (what a writer that leaves rows unfiltered makes), and rows of
// text go out unfiltered, where they repeat their letters.
TEST(SystemPngEncode, PagesAreNoLargerThanLibpngsFilteredOrUnfiltered) {
  QV_REQUIRE_TOOL(pngcheck, "pngcheck");
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  struct Case {
    const char* name;
    LImageBuffer image;
    bool unfilteredRows;  // most rows go out unfiltered
  };
  std::vector<Case> cases;
  cases.push_back({"page of text", TextPage(2550, 1650), true});
  cases.push_back({"page of strokes and a box", Page(1700, 1401), false});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int width = c.image.GetWidth(), height = c.image.GetHeight();
    const std::string path = dir.file("ours.png");
    ASSERT_TRUE(imageiotest::Save(c.image, path));
    EXPECT_EQ(0, qvtest::RunTool({pngcheck, "-q", path}).exitCode);
    EXPECT_EQ(rastertest::Rgba(c.image), rastertest::ReadWithConvert(convert, path, width, height));
    const size_t rowsSize = size_t(height) * (1 + size_t(width) * 3);
    size_t smallest = SIZE_MAX;
    for (const char* filter : {"0", "5"}) {
      const std::string theirs = dir.file(std::string("theirs") + filter + ".png");
      ASSERT_TRUE(rastertest::WriteWithConvert(
          convert, c.image,
          {"-define", std::string("png:compression-filter=") + filter, "-define",
           "png:compression-level=6", "-define",
           std::string("png:compression-strategy=") + (filter[0] == '0' ? "0" : "1")},
          "PNG24:" + theirs, false));
      ASSERT_EQ(rowsSize, InflatedImageData(qvtest::ReadFile(theirs), rowsSize).size());
      smallest = std::min(smallest, ImageDataLength(qvtest::ReadFile(theirs)));
    }
    EXPECT_LE(ImageDataLength(qvtest::ReadFile(path)), smallest);
    const std::string ourRows = InflatedImageData(qvtest::ReadFile(path), rowsSize);
    int unfiltered = 0;
    for (size_t at = 0; at < ourRows.size(); at += rowsSize / size_t(height))
      unfiltered += ourRows[at] == 0 ? 1 : 0;
    if (c.unfilteredRows) {
      EXPECT_GT(unfiltered, height / 2);
    }
  }
}

namespace {

// Pictures stacked top to bottom (all of one width).
template <class... Parts>
LImageBuffer Stacked(const Parts&... parts) {
  LImageBuffer image;
  image.Create(std::get<0>(std::tie(parts...)).GetWidth(), (parts.GetHeight() + ...),
               PixelFormatBGRA32);
  int y = 0;
  const auto add = [&](const LImageBuffer& part) {
    for (int row = 0; row < part.GetHeight(); ++row, ++y) {
      std::copy_n(part.GetPixels() + uint64_t(row) * part.GetStride(), part.GetWidth() * 4,
                  imagetest::PixelAt(image, 0, y));
    }
  };
  (add(parts), ...);
  return image;
}

LImageBuffer Plain(int width, int height, uint8_t grey, uint8_t alpha) {
  LImageBuffer image;
  image.Create(width, height, PixelFormatBGRA32);
  for (int y = 0; y < height; ++y) {
    uint8_t* p = imagetest::PixelAt(image, 0, y);
    for (int x = 0; x < width; ++x, p += 4) p[0] = p[1] = p[2] = grey, p[3] = alpha;
  }
  return image;
}

}  // namespace

// Stretches of blank paper several bands long, after rows of text (which go out unfiltered) and
// after strokes (which keep their filters), white and grey, opaque and transparent: the file is
// the same written on one thread (where each blank band after the first of its like takes that
// one's blocks) as on every core (where the bands of a round are each deflated), passes pngcheck
// and holds the picture's pixels.
TEST(SystemPngEncode, BlankBandsWriteTheSameFileOnOneThreadAsOnEveryCore) {
  QV_REQUIRE_TOOL(pngcheck, "pngcheck");
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  constexpr int kWidth = 800, kBlank = 1400;
  struct Case {
    const char* name;
    LImageBuffer image;
  };
  std::vector<Case> cases;
  cases.push_back({"opaque", Stacked(TextPage(kWidth, 300), Plain(kWidth, kBlank, 255, 255),
                                     Page(kWidth, 300), Plain(kWidth, kBlank, 255, 255),
                                     Plain(kWidth, kBlank, 200, 255), TextPage(kWidth, 200))});
  cases.push_back({"transparent", Stacked(Page(kWidth, 300), Plain(kWidth, kBlank, 0, 0),
                                          TextPage(kWidth, 300), Plain(kWidth, kBlank, 0, 0))});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string files[2];
    for (int threads : {1, 0}) {
      const std::string path = dir.file(threads ? "one.png" : "every.png");
      LParallelBands::SetThreadLimit(threads);
      const bool saved = imageiotest::Save(c.image, path);
      LParallelBands::SetThreadLimit(0);
      ASSERT_TRUE(saved);
      files[threads] = qvtest::ReadFile(path);
    }
    EXPECT_TRUE(files[0] == files[1]);
    const std::string path = dir.file("every.png");
    EXPECT_EQ(0, qvtest::RunTool({pngcheck, "-q", path}).exitCode);
    EXPECT_EQ(rastertest::Rgba(c.image),
              rastertest::ReadWithConvert(convert, path, kWidth, c.image.GetHeight()));
  }
}
