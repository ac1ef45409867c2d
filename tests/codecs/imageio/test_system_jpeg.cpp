// JPEG through the program's loaders and savers, checked against libjpeg's own tools and
// ImageMagick: the sample pixels of every kind of file, upright orientation, resolution, the
// reduced-scale decode, the file's own 4:2:0 planes for a caller that takes them, the size of
// what we write, damaged files, and the memory progressive files hold while they decode and how
// it is mapped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ImageioTestUtil.h"
#include "codecs/ComponentBindings.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/imageio/JpegCoefficientMemory.h"
#include "image/support/LoadImageFile.h"

namespace {

using imageiotest::Load;
using imageiotest::Photo;

// Writes the picture as a PPM for the tools and returns its path.
std::string WritePpm(const qvtest::TempDir& dir, const LImageBuffer& image,
                     const std::string& name = "source.ppm") {
  const std::string path = dir.file(name);
  EXPECT_TRUE(qvtest::WriteFile(path, imagetest::EncodeNetpbm(image, false)));
  return path;
}

// cjpeg's file of the picture with the given options.
std::string Cjpeg(const std::string& cjpeg, const qvtest::TempDir& dir, const LImageBuffer& image,
                  const std::vector<std::string>& options, const std::string& name) {
  std::vector<std::string> argv = {cjpeg};
  argv.insert(argv.end(), options.begin(), options.end());
  const std::string out = dir.file(name);
  argv.insert(argv.end(), {"-outfile", out, WritePpm(dir, image)});
  EXPECT_EQ(0, qvtest::RunTool(argv).exitCode);
  return out;
}

TEST(SystemJpegDecode, KindsMatchDjpeg) {
  QV_REQUIRE_TOOL(cjpeg, "cjpeg");
  QV_REQUIRE_TOOL(djpeg, "djpeg");
  qvtest::TempDir dir;
  const LImageBuffer image = Photo(77, 53);  // sizes that are not whole blocks
  // A progressive file whose scans never send the colour's AC coefficients nor the brightness's
  // past the ninth: those must read as zeros.
  const std::string partialScans = dir.file("partial.scans");
  ASSERT_TRUE(qvtest::WriteFile(partialScans, "0,1,2: 0-0, 0, 1;\n0: 1-9, 0, 0;\n0,1,2: 0-0, 1, 0;\n"));
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int bits;
  };
  const Case cases[] = {
      {"baseline", {"-quality", "90"}, 24},
      {"progressive", {"-progressive", "-quality", "80"}, 24},
      {"progressive arithmetic", {"-progressive", "-arithmetic"}, 24},
      {"progressive with bands left out", {"-scans", partialScans}, 24},
      {"grey", {"-grayscale"}, 8},
      {"optimised 4:4:4", {"-optimize", "-sample", "1x1"}, 24},
      {"arithmetic", {"-arithmetic"}, 24},
      {"restart markers", {"-restart", "1"}, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Cjpeg(cjpeg, dir, image, c.options, "kind.jpg");
    const imageiotest::Loaded ours = Load(path);
    ASSERT_EQ(0, ours.result);
    EXPECT_EQ(c.bits, ours.bitsPerPixel);
    const imageiotest::Pnm theirs = imageiotest::ReadWith({djpeg, "-pnm", path});
    ASSERT_FALSE(theirs.rgb.empty());
    // The same library with the same default decode settings: the same samples.
    EXPECT_EQ(0, imageiotest::MaxDifference(ours.image, theirs));
    // Through the frame loader as well, as the conversion job reads.
    uint64_t count = 0;
    const imageiotest::Loaded frame = imageiotest::LoadFrame(path, 1, &count);
    ASSERT_EQ(0, frame.result);
    EXPECT_EQ(1u, count);
    EXPECT_EQ(0, imageiotest::MaxDifference(frame.image, theirs));
  }
}

TEST(SystemJpegDecode, CmykAndYcckAsImageMagickConverts) {
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  const std::string source = WritePpm(dir, Photo(64, 48));
  for (const char* kind : {"cmyk", "ycck"}) {
    SCOPED_TRACE(kind);
    const std::string path = dir.file(std::string(kind) + ".jpg");
    std::vector<std::string> argv = {convert, source, "-colorspace", "CMYK", "-quality", "95"};
    // ImageMagick writes CMYK as YCCK when asked for YCbCr sampling of the four channels.
    if (std::string(kind) == "ycck") argv.insert(argv.end(), {"-sampling-factor", "2x2,1x1,1x1,2x2"});
    argv.push_back(path);
    ASSERT_EQ(0, qvtest::RunTool(argv).exitCode);
    const imageiotest::Loaded ours = Load(path);
    ASSERT_EQ(0, ours.result);
    EXPECT_EQ(32, ours.bitsPerPixel);
    const imageiotest::Pnm theirs =
        imageiotest::ReadWith({convert, path, "-colorspace", "sRGB", "-depth", "8", "ppm:-"});
    ASSERT_FALSE(theirs.rgb.empty());
    EXPECT_LE(imageiotest::MaxDifference(ours.image, theirs), 2);
  }
}

// Orientation k applied to a picture with a marked corner: the loaded picture is the original.
TEST(SystemJpegDecode, ExifOrientationsLoadUpright) {
  QV_REQUIRE_TOOL(cjpeg, "cjpeg");
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  QV_REQUIRE_TOOL(djpeg, "djpeg");
  qvtest::TempDir dir;
  const LImageBuffer upright = Photo(48, 32);
  const std::string base = Cjpeg(cjpeg, dir, upright, {"-quality", "95"}, "base.jpg");
  imageiotest::Loaded plain = Load(base);
  ASSERT_EQ(0, plain.result);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    // The stored pixels stay; only the tag says how to turn them. The upright picture of the
    // stored one is what ImageMagick's auto-orient makes of the stored one.
    const std::string path = dir.file("o" + std::to_string(orientation) + ".jpg");
    ASSERT_TRUE(qvtest::WriteFile(path, qvtest::ReadFile(base)));
    ASSERT_EQ(0, qvtest::RunTool({exiftool, "-q", "-overwrite_original", "-n",
                                  "-Orientation=" + std::to_string(orientation), path})
                     .exitCode);
    imageiotest::Loaded ours = Load(path);
    ASSERT_EQ(0, ours.result);
    const bool swapped = orientation >= 5;
    EXPECT_EQ(swapped ? 32 : 48, ours.image.GetWidth());
    EXPECT_EQ(swapped ? 48 : 32, ours.image.GetHeight());
    // Stored pixel (sx, sy) lands where the orientation's transform puts it.
    const int w = 48, h = 32;
    int worst = 0;
    for (int sy = 0; sy < h; ++sy) {
      for (int sx = 0; sx < w; ++sx) {
        int x = sx, y = sy;
        switch (orientation) {
          case 2: x = w - 1 - sx; break;
          case 3: x = w - 1 - sx, y = h - 1 - sy; break;
          case 4: y = h - 1 - sy; break;
          case 5: x = sy, y = sx; break;
          case 6: x = h - 1 - sy, y = sx; break;
          case 7: x = h - 1 - sy, y = w - 1 - sx; break;
          case 8: x = sy, y = w - 1 - sx; break;
        }
        const uint8_t* a = imagetest::PixelAt(plain.image, sx, sy);
        const uint8_t* b = imagetest::PixelAt(ours.image, x, y);
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a[c]) - int(b[c])));
      }
    }
    EXPECT_EQ(0, worst);
  }
}

// A caller that needs at least width x height (0: the full picture) and may take 4:2:0 planes.
class PlanesRule final : public LDecodeSizeRule {
 public:
  PlanesRule(int32_t width, int32_t height, bool planes)
      : width(width), height(height), planes(planes) {}
  void GetLeastSize(int32_t, int32_t, int32_t* minWidth, int32_t* minHeight) override {
    *minWidth = width;
    *minHeight = height;
  }
  bool TakesYCbCr420() const override { return planes; }

 private:
  int32_t width, height;
  bool planes;
};

imageiotest::Loaded LoadWithRule(const std::string& path, PlanesRule& rule) {
  imageiotest::Loaded loaded;
  LImageLoadRequest request;
  request.SetPath(path.c_str());
  request.out = &loaded.image;
  request.sizeRule = &rule;
  loaded.result = LoadImageFromRequest(nullptr, &request);
  loaded.bitsPerPixel = request.sourceBitsPerPixel;
  return loaded;
}

// The chroma planes a 4:2:0 picture of this RGB picture has: each pixel's Cb and Cr (as JPEG
// defines them) averaged over the 2 x 2 pixels a sample covers, the last row or column repeated
// where the size is odd.
std::vector<double> ChromaOf(const imageiotest::Pnm& rgb, int plane) {
  const int width = (rgb.width + 1) / 2, height = (rgb.height + 1) / 2;
  std::vector<double> out(size_t(width) * height);
  for (int cy = 0; cy < height; ++cy) {
    for (int cx = 0; cx < width; ++cx) {
      double sum = 0;
      for (const int y : {2 * cy, std::min(2 * cy + 1, rgb.height - 1)}) {
        for (const int x : {2 * cx, std::min(2 * cx + 1, rgb.width - 1)}) {
          const uint8_t* p = &rgb.rgb[3 * (size_t(y) * rgb.width + x)];
          sum += plane == 1 ? 128 - 0.168736 * p[0] - 0.331264 * p[1] + 0.5 * p[2]
                            : 128 + 0.5 * p[0] - 0.418688 * p[1] - 0.081312 * p[2];
        }
      }
      out[size_t(cy) * width + cx] = sum / 4;
    }
  }
  return out;
}

// 4:2:0 and 4:2:2, baseline and progressive, sizes that are not whole blocks, at full and
// reduced DCT scales (luma rows go straight into the plane, the last iMCU row's spare rows
// elsewhere): the luma plane is the file's luma exactly as libjpeg decodes it (djpeg
// -grayscale), and each chroma plane is libjpeg's chroma for every pixel (djpeg -nosmooth, which repeats stored samples
// rather than interpolating them) averaged to 4:2:0, but for the rounding of the RGB round trip.
TEST(SystemJpegDecode, YCbCrPlanesForACallerThatTakesThem) {
  QV_REQUIRE_TOOL(cjpeg, "cjpeg");
  QV_REQUIRE_TOOL(djpeg, "djpeg");
  qvtest::TempDir dir;
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{1, 1}, Size{3, 5}, Size{77, 53}, Size{203, 158}}) {
    for (const char* sampling : {"2x2", "2x1", "2x2 progressive"}) {
      const bool progressive = std::string(sampling).find("progressive") != std::string::npos;
      std::vector<std::string> options = {"-quality", "92", "-sample",
                                          std::string(sampling).substr(0, 3)};
      if (progressive) options.push_back("-progressive");
      const std::string path =
          Cjpeg(cjpeg, dir, Photo(size.width, size.height), options, "planes.jpg");
      for (const int denominator : {1, 2, 8}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                     sampling + " 1/" + std::to_string(denominator));
        const int32_t leastWidth = (size.width + denominator - 1) / denominator;
        const int32_t leastHeight = (size.height + denominator - 1) / denominator;
        PlanesRule planesRule(leastWidth, leastHeight, true);
        PlanesRule rgbRule(leastWidth, leastHeight, false);
        const imageiotest::Loaded planes = LoadWithRule(path, planesRule);
        const imageiotest::Loaded rgb = LoadWithRule(path, rgbRule);
        ASSERT_EQ(0, planes.result);
        ASSERT_EQ(0, rgb.result);
        EXPECT_EQ(24, planes.bitsPerPixel);
        ASSERT_EQ(PixelFormatYUV420Full, planes.image.GetPixelFormat());
        ASSERT_EQ(PixelFormatBGRA32, rgb.image.GetPixelFormat());
        const int width = planes.image.GetWidth(), height = planes.image.GetHeight();
        ASSERT_EQ(rgb.image.GetWidth(), width);
        ASSERT_EQ(rgb.image.GetHeight(), height);

        const std::string scale = "1/" + std::to_string(denominator);
        const imageiotest::Pnm luma =
            imageiotest::ReadWith({djpeg, "-grayscale", "-scale", scale, "-pnm", path});
        ASSERT_EQ(width, luma.width);
        ASSERT_EQ(height, luma.height);
        int worst = 0;
        for (int y = 0; y < height; ++y) {
          const uint8_t* row = planes.image.GetPixels() + uint64_t(y) * planes.image.GetStride();
          for (int x = 0; x < width; ++x)
            worst = std::max(worst, std::abs(row[x] - luma.rgb[3 * (size_t(y) * width + x)]));
        }
        EXPECT_EQ(0, worst);

        const imageiotest::Pnm colour =
            imageiotest::ReadWith({djpeg, "-nosmooth", "-scale", scale, "-pnm", path});
        ASSERT_EQ(width, colour.width);
        for (const int plane : {1, 2}) {
          const std::vector<double> expected = ChromaOf(colour, plane);
          const uint8_t* first =
              plane == 1 ? planes.image.GetPlaneUStart() : planes.image.GetPlaneVStart();
          const uint64_t stride =
              plane == 1 ? planes.image.GetStrideU() : planes.image.GetStrideV();
          const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
          double squares = 0;
          for (int y = 0; y < chromaHeight; ++y) {
            for (int x = 0; x < chromaWidth; ++x) {
              const double d = first[uint64_t(y) * stride + x] - expected[size_t(y) * chromaWidth + x];
              squares += d * d;
            }
          }
          const double mse = squares / (chromaWidth * chromaHeight);
          // Rounding and clipping of the round trip stay within a few levels on the smallest
          // pictures; a sample out of place costs hundreds.
          EXPECT_LE(mse, 4.0) << "plane " << plane;
        }
      }
    }
  }
  // Cut short, baseline or progressive, the planar decode fails as the RGB one does.
  for (const char* kind : {"-baseline", "-progressive"}) {
    SCOPED_TRACE(kind);
    const std::string path =
        Cjpeg(cjpeg, dir, Photo(203, 158), {kind, "-sample", "2x2"}, "whole.jpg");
    const std::string file = qvtest::ReadFile(path);
    const std::string cut = dir.file("cut.jpg");
    ASSERT_TRUE(qvtest::WriteFile(cut, file.substr(0, file.size() / 2)));
    PlanesRule rule(102, 79, true);
    const imageiotest::Loaded loaded = LoadWithRule(cut, rule);
    EXPECT_EQ(2, loaded.result);
    EXPECT_FALSE(loaded.image.IsValid());
  }
}

// Files the planes do not serve as they are decode to RGB as before for the same caller: turned
// by their orientation, 4:4:4 (whose full chroma the RGB route keeps up to the output), grey,
// CMYK.
TEST(SystemJpegDecode, OtherFilesKeepTheRgbDecodeForACallerThatTakesPlanes) {
  QV_REQUIRE_TOOL(cjpeg, "cjpeg");
  QV_REQUIRE_TOOL(djpeg, "djpeg");
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  const LImageBuffer picture = Photo(77, 53);
  const std::string turned = Cjpeg(cjpeg, dir, picture, {"-quality", "95"}, "turned.jpg");
  ASSERT_EQ(0, qvtest::RunTool({exiftool, "-q", "-overwrite_original", "-n", "-Orientation=6",
                                turned})
                   .exitCode);
  const std::string full = Cjpeg(cjpeg, dir, picture, {"-sample", "1x1"}, "full.jpg");
  const std::string grey = Cjpeg(cjpeg, dir, picture, {"-grayscale"}, "grey.jpg");
  const std::string cmyk = dir.file("cmyk.jpg");
  ASSERT_EQ(0, qvtest::RunTool({convert, WritePpm(dir, picture), "-colorspace", "CMYK",
                                "-quality", "95", cmyk})
                   .exitCode);
  struct Case {
    std::string path;
    std::vector<std::string> reader;
    int maxDifference;
  };
  const Case cases[] = {
      {turned, {convert, turned, "-auto-orient", "-depth", "8", "ppm:-"}, 1},
      {full, {djpeg, "-pnm", full}, 0},
      {grey, {djpeg, "-pnm", grey}, 0},
      {cmyk, {convert, cmyk, "-colorspace", "sRGB", "-depth", "8", "ppm:-"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PlanesRule rule(0, 0, true);
    const imageiotest::Loaded ours = LoadWithRule(c.path, rule);
    ASSERT_EQ(0, ours.result);
    ASSERT_EQ(PixelFormatBGRA32, ours.image.GetPixelFormat());
    const imageiotest::Pnm theirs = imageiotest::ReadWith(c.reader);
    ASSERT_FALSE(theirs.rgb.empty());
    EXPECT_LE(imageiotest::MaxDifference(ours.image, theirs), c.maxDifference);
  }
}

TEST(SystemJpegResolution, ReadAndWrittenBack) {
  QV_REQUIRE_TOOL(cjpeg, "cjpeg");
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  qvtest::TempDir dir;
  const LImageBuffer image = Photo(40, 30);
  struct Case {
    std::vector<std::string> tags;
    uint32_t pixelsPerMetre;
  };
  const Case cases[] = {
      {{"-JFIF:XResolution=300", "-JFIF:YResolution=300", "-JFIF:ResolutionUnit=inches"}, 11811},
      {{"-JFIF:XResolution=72", "-JFIF:YResolution=72", "-JFIF:ResolutionUnit=inches"}, 2835},
      {{"-JFIF:XResolution=118", "-JFIF:YResolution=118", "-JFIF:ResolutionUnit=cm"}, 11800},
  };
  for (const Case& c : cases) {
    const std::string path = Cjpeg(cjpeg, dir, image, {}, "dpi.jpg");
    std::vector<std::string> argv = {exiftool, "-q", "-overwrite_original"};
    argv.insert(argv.end(), c.tags.begin(), c.tags.end());
    argv.push_back(path);
    ASSERT_EQ(0, qvtest::RunTool(argv).exitCode);
    const imageiotest::Loaded ours = Load(path);
    ASSERT_EQ(0, ours.result);
    EXPECT_NEAR(c.pixelsPerMetre, ours.image.GetResolutionX(), 1);
    EXPECT_NEAR(c.pixelsPerMetre, ours.image.GetResolutionY(), 1);
  }
  LImageBuffer marked = Photo(40, 30);
  marked.SetResolutionX(11811);
  marked.SetResolutionY(11811);
  const std::string out = dir.file("ours.jpg");
  ASSERT_TRUE(imageiotest::Save(marked, out));
  const qvtest::ToolResult tags =
      qvtest::RunTool({exiftool, "-s3", "-n", "-XResolution", "-YResolution", "-ResolutionUnit", out});
  EXPECT_EQ("300\n300\n1\n", tags.output);
  EXPECT_EQ(11811u, Load(out).image.GetResolutionX());
}

TEST(SystemJpegEncode, QualityAndSizeAgainstCjpeg) {
  QV_REQUIRE_TOOL(cjpeg, "cjpeg");
  QV_REQUIRE_TOOL(djpeg, "djpeg");
  qvtest::TempDir dir;
  const LImageBuffer image = Photo(320, 240);
  LImageEncodeSettings settings;
  settings.jpeg.SetQuality(85);
  const std::string ours = dir.file("ours.jpg");
  ASSERT_TRUE(imageiotest::Save(image, ours, &settings));
  const imageiotest::Pnm decoded = imageiotest::ReadWith({djpeg, "-pnm", ours});
  ASSERT_FALSE(decoded.rgb.empty());
  imageiotest::Loaded loaded = Load(ours);
  ASSERT_EQ(0, loaded.result);
  EXPECT_EQ(0, imageiotest::MaxDifference(loaded.image, decoded));
  EXPECT_GT(imageiotest::Psnr(image, loaded.image), 25.0);  // hard chroma edges, 4:2:0
  const std::string theirs = Cjpeg(cjpeg, dir, image, {"-quality", "85"}, "theirs.jpg");
  const double ourSize = double(qvtest::ReadFile(ours).size());
  const double theirSize = double(qvtest::ReadFile(theirs).size());
  EXPECT_NEAR(ourSize / theirSize, 1.0, 0.05) << ourSize << " vs " << theirSize;
  // Lower quality, smaller file; alpha is never written.
  settings.jpeg.SetQuality(30);
  const std::string low = dir.file("low.jpg");
  const LImageBuffer translucent = Photo(320, 240, true);
  ASSERT_TRUE(imageiotest::Save(translucent, low, &settings));
  EXPECT_LT(qvtest::ReadFile(low).size(), ourSize);
  imageiotest::Loaded back = Load(low);
  ASSERT_EQ(0, back.result);
  EXPECT_EQ(24, back.bitsPerPixel);
  EXPECT_EQ(255, imagetest::PixelAt(back.image, 0, 0)[3]);
}

// Full-range 4:2:0 planes go into the file as they are, with no RGB between: sizes that are not
// whole blocks or MCUs (the encoder pads the edges), luma as djpeg reads it, and chroma as the
// planar decode (checked against djpeg above) gives it back. Chroma far outside what RGB can
// show (deep blue-violet on black) would be clipped by a trip through RGB and come back tens of
// levels off.
TEST(SystemJpegEncode, YCbCrPlanesAsTheyAre) {
  QV_REQUIRE_TOOL(djpeg, "djpeg");
  qvtest::TempDir dir;
  LImageEncodeSettings settings;
  settings.jpeg.SetQuality(100);
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{1, 1}, Size{3, 5}, Size{17, 33}, Size{203, 158}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    LImageBuffer planes;
    ASSERT_TRUE(planes.Create(size.width, size.height, PixelFormatYUV420Full));
    const int chromaWidth = (size.width + 1) / 2, chromaHeight = (size.height + 1) / 2;
    for (int y = 0; y < size.height; ++y) {
      uint8_t* row = planes.GetWritablePixels() + uint64_t(y) * planes.GetStride();
      for (int x = 0; x < size.width; ++x) row[x] = uint8_t(16 + (x * 7 + y * 3) % 200);
    }
    // Soft horizontal and vertical ramps, so that quantisation at quality 100 moves a sample by
    // a level or two at most; the left half far outside RGB.
    for (int y = 0; y < chromaHeight; ++y) {
      uint8_t* cb = planes.GetPlaneUStart() + uint64_t(y) * planes.GetStrideU();
      uint8_t* cr = planes.GetPlaneVStart() + uint64_t(y) * planes.GetStrideV();
      for (int x = 0; x < chromaWidth; ++x) {
        cb[x] = uint8_t(2 * x < chromaWidth ? 240 : 90 + y % 40);
        cr[x] = uint8_t(2 * x < chromaWidth ? 230 : 140 + x % 30);
      }
    }
    const std::string path = dir.file("planes.jpg");
    ASSERT_TRUE(imageiotest::Save(planes, path, &settings));

    const imageiotest::Pnm luma = imageiotest::ReadWith({djpeg, "-grayscale", "-pnm", path});
    ASSERT_EQ(size.width, luma.width);
    ASSERT_EQ(size.height, luma.height);
    int worst = 0;
    for (int y = 0; y < size.height; ++y) {
      const uint8_t* row = planes.GetPixels() + uint64_t(y) * planes.GetStride();
      for (int x = 0; x < size.width; ++x)
        worst = std::max(worst, std::abs(row[x] - luma.rgb[3 * (size_t(y) * size.width + x)]));
    }
    EXPECT_LE(worst, 2);

    PlanesRule rule(size.width, size.height, true);
    const imageiotest::Loaded back = LoadWithRule(path, rule);
    ASSERT_EQ(0, back.result);
    ASSERT_EQ(PixelFormatYUV420Full, back.image.GetPixelFormat());
    for (const int plane : {1, 2}) {
      const uint8_t* ours = plane == 1 ? planes.GetPlaneUStart() : planes.GetPlaneVStart();
      const uint8_t* read = plane == 1 ? back.image.GetPlaneUStart() : back.image.GetPlaneVStart();
      const uint64_t ourStride = plane == 1 ? planes.GetStrideU() : planes.GetStrideV();
      const uint64_t readStride = plane == 1 ? back.image.GetStrideU() : back.image.GetStrideV();
      int far = 0;
      for (int y = 0; y < chromaHeight; ++y) {
        for (int x = 0; x < chromaWidth; ++x)
          far = std::max(far, std::abs(ours[uint64_t(y) * ourStride + x] - read[uint64_t(y) * readStride + x]));
      }
      EXPECT_LE(far, 2) << "plane " << plane;
    }
  }
}

// Callers that shrink the picture anyway get the smallest DCT scale that still covers their size.
TEST(SystemJpegDecode, ReducedScaleCoversTheAskedSize) {
  QV_REQUIRE_TOOL(cjpeg, "cjpeg");
  QV_REQUIRE_TOOL(djpeg, "djpeg");
  qvtest::TempDir dir;
  const std::string path = Cjpeg(cjpeg, dir, Photo(400, 300), {}, "big.jpg");
  struct Case {
    int minWidth, minHeight, width, height;
  };
  for (const Case& c : {Case{0, 0, 400, 300}, Case{50, 0, 50, 38}, Case{51, 0, 100, 75},
                        Case{0, 140, 200, 150}, Case{300, 300, 400, 300}}) {
    const imageiotest::Loaded ours = Load(path, c.minWidth, c.minHeight);
    ASSERT_EQ(0, ours.result);
    EXPECT_EQ(c.width, ours.image.GetWidth());
    EXPECT_EQ(c.height, ours.image.GetHeight());
    if (c.width == 100) {
      const imageiotest::Pnm theirs = imageiotest::ReadWith({djpeg, "-scale", "1/4", "-pnm", path});
      EXPECT_EQ(0, imageiotest::MaxDifference(ours.image, theirs));
    }
  }
}

TEST(SystemJpegDecode, DamagedFilesFailCleanly) {
  QV_REQUIRE_TOOL(cjpeg, "cjpeg");
  qvtest::TempDir dir;
  for (const char* mode : {"-baseline", "-progressive"}) {
    const std::string path = Cjpeg(cjpeg, dir, Photo(96, 64), {mode}, "good.jpg");
    imageiotest::ExpectDamageHandled(qvtest::ReadFile(path), "jpg");
  }
  // A header that claims a huge picture over a few bytes is refused before allocating it.
  const std::string path = Cjpeg(cjpeg, dir, Photo(16, 16), {}, "small.jpg");
  std::string file = qvtest::ReadFile(path);
  const size_t sof = file.find("\xFF\xC0");
  ASSERT_NE(std::string::npos, sof);
  file[sof + 5] = file[sof + 6] = file[sof + 7] = file[sof + 8] = char(0xFF);
  ASSERT_TRUE(qvtest::WriteFile(path, file));
  EXPECT_EQ(2, Load(path).result);
}

// The byte offsets of a file's restart markers.
std::vector<size_t> RestartMarkers(const std::string& file) {
  std::vector<size_t> at;
  for (size_t i = file.find("\xFF\xDA"); i + 1 < file.size(); ++i)
    if (uint8_t(file[i]) == 0xFF && (uint8_t(file[i + 1]) & 0xF8) == 0xD0) at.push_back(i);
  return at;
}

// Damage that makes libjpeg fill blocks for data it lost (entropy data that runs into a marker
// or the end, a segment left short of its data, a segment's data garbled) fails the picture,
// whole, reduced or as planes, as does an error libjpeg ends the file with; djpeg warns on all of
// them. Warnings that lose nothing (bytes between header markers, a misnumbered restart marker,
// after which libjpeg decodes the next segment whole) give djpeg's pixels.
TEST(SystemJpegDecode, DamageThatLosesPixelsFailsTheFileAndWarningsThatLoseNoneDoNot) {
  QV_REQUIRE_TOOL(cjpeg, "cjpeg");
  QV_REQUIRE_TOOL(djpeg, "djpeg");
  qvtest::TempDir dir;
  const LImageBuffer photo = Photo(400, 300);
  const std::string good =
      qvtest::ReadFile(Cjpeg(cjpeg, dir, photo, {"-quality", "90"}, "good.jpg"));
  const std::string restarts =
      qvtest::ReadFile(Cjpeg(cjpeg, dir, photo, {"-quality", "90", "-restart", "2"}, "rst.jpg"));
  const size_t sos = good.find("\xFF\xDA");
  ASSERT_NE(std::string::npos, sos);
  const size_t data = sos + 2 + ((uint8_t(good[sos + 2]) << 8) | uint8_t(good[sos + 3]));
  const size_t middle = (data + good.size() - 2) / 2;
  const std::vector<size_t> rst = RestartMarkers(restarts);
  ASSERT_GE(rst.size(), 6u);
  const auto replaced = [](std::string file, size_t at, const std::string& bytes) {
    return file.replace(at, bytes.size(), bytes);
  };
  std::string garbled = restarts.substr(0, rst[2] + 40);
  for (int i = 0; i < 64; ++i) garbled += char((i * 97 + 13) & 0x7F);
  garbled += restarts.substr(garbled.size());
  std::string misnumbered = restarts;
  misnumbered[rst[3] + 1] = char(0xD0 + ((misnumbered[rst[3] + 1] - 0xD0 + 4) & 7));
  const size_t header = good.find("\xFF\xDB");
  struct Case {
    const char* name;
    std::string file;
    int djpegStatus;  // 1 an error, 2 warnings only
    int result;
  } cases[] = {
      {"a table of bogus length", replaced(good, middle, std::string("\xFF\xC4\x00\x00", 4)), 1, 2},
      {"an application segment in the scan", replaced(good, middle, "\xFF\xE1\x00\x04"), 2, 2},
      {"the end marker in the middle", good.substr(0, middle) + "\xFF\xD9", 2, 2},
      {"64 bytes garbled in a restart segment", garbled, 2, 2},
      {"a restart marker missing", restarts.substr(0, rst[3]) + restarts.substr(rst[3] + 2), 2, 2},
      {"bytes between header markers",
       good.substr(0, header) + std::string(4, '\0') + good.substr(header), 2, 0},
      {"a misnumbered restart marker", misnumbered, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("damaged.jpg");
    ASSERT_TRUE(qvtest::WriteFile(path, c.file));
    const std::string theirs = dir.file("djpeg.ppm");
    ASSERT_EQ(c.djpegStatus, qvtest::RunTool({djpeg, "-pnm", "-outfile", theirs, path}).exitCode);
    const imageiotest::Loaded whole = Load(path);
    EXPECT_EQ(c.result, whole.result);
    EXPECT_EQ(c.result, Load(path, 100, 75).result);
    PlanesRule planesRule(400, 300, true);
    EXPECT_EQ(c.result, LoadWithRule(path, planesRule).result);
    if (c.result == 0) {
      EXPECT_EQ(0, imageiotest::MaxDifference(whole.image,
                                              imageiotest::ParsePnm(qvtest::ReadFile(theirs))));
    }
  }
  // Restart markers out of order, one that resynchronises losing nothing, one that empties a
  // segment.
  qvtest::SaveFuzzSeed("system_image", "jpeg-restart-misnumbered.jpg", cases[6].file);
  qvtest::SaveFuzzSeed("system_image", "jpeg-restart-missing.jpg", cases[4].file);
}

// Progressive files hold every coefficient of the picture in memory while they decode: a large
// one decoded again and again, whole, cut short and at a reduced scale, must give it all back.
TEST(SystemJpegDecode, ProgressiveDecodesGiveTheirMemoryBack) {
  QV_REQUIRE_TOOL(cjpeg, "cjpeg");
  QV_REQUIRE_TOOL(djpeg, "djpeg");
  qvtest::TempDir dir;
  // 9 MiB of coefficients, most in arrays of huge-page size.
  const std::string path = Cjpeg(cjpeg, dir, Photo(2048, 1536), {"-progressive"}, "large.jpg");
  const std::string file = qvtest::ReadFile(path);
  const std::string cut = dir.file("cut.jpg");
  ASSERT_TRUE(qvtest::WriteFile(cut, file.substr(0, file.size() / 2)));
  const imageiotest::Pnm reduced = imageiotest::ReadWith({djpeg, "-scale", "1/8", "-pnm", path});
  const auto virtualKiB = [] {
    const std::string status = qvtest::ReadFile("/proc/self/status");
    const size_t at = status.find("VmSize:");
    return at == std::string::npos ? -1L : std::atol(status.c_str() + at + 7);
  };
  const long before = virtualKiB();
  for (int round = 0; round < 12; ++round) {
    const imageiotest::Loaded whole = Load(path, 256, 0);
    ASSERT_EQ(0, whole.result);
    EXPECT_EQ(0, imageiotest::MaxDifference(whole.image, reduced));
    EXPECT_EQ(2, Load(cut, 256, 0).result);
  }
  ASSERT_GT(before, 0);
  // Kept arrays would add 9 MiB a decode, over 200 MiB in all.
  EXPECT_LT(virtualKiB() - before, 64L * 1024);
}

// A progressive file's coefficient arrays, all of them in one mapping that starts and ends on
// huge-page boundaries and asks for huge pages throughout: it faults in 2 MiB at a time, where
// a mapping of each array faulted its unaligned head and tail 4 KiB at a time. The mapping goes
// with the image's pool.
TEST(SystemJpegDecode, ProgressiveCoefficientsLieInOneHugePageMapping) {
  QV_REQUIRE_TOOL(cjpeg, "cjpeg");
  const LJpegComponent* jpeg = GetSharedJpegComponent();
  ASSERT_NE(jpeg, nullptr);
  qvtest::TempDir dir;
  // 5.8 MB of coefficients in three arrays, none a whole number of huge pages.
  const std::string file =
      qvtest::ReadFile(Cjpeg(cjpeg, dir, Photo(1600, 1200), {"-progressive"}, "p.jpg"));
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg->jpeg_std_error(&errors);
  jpeg->CreateDecompress(&info);
  LJpegCoefficientMemory memory;
  UseFreshCoefficientMemory(reinterpret_cast<j_common_ptr>(&info), memory);
  jpeg->jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.data()),
                     static_cast<unsigned long>(file.size()));
  ASSERT_EQ(JPEG_HEADER_OK, jpeg->jpeg_read_header(&info, TRUE));
  ASSERT_TRUE(info.progressive_mode);
  uint64_t coefficientBytes = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& component = info.comp_info[c];
    coefficientBytes += uint64_t{component.width_in_blocks} * component.height_in_blocks * 128;
  }
  ASSERT_TRUE(jpeg->jpeg_start_decompress(&info));  // reads every scan into the arrays
  constexpr uint64_t kHugePage = 2 << 20;
  ASSERT_NE(memory.mapping, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(memory.mapping) % kHugePage, 0u);
  EXPECT_EQ(memory.mappedBytes % kHugePage, 0u);
  EXPECT_GE(memory.mappedBytes, coefficientBytes);
  EXPECT_LT(memory.mappedBytes, coefficientBytes + kHugePage + (64 << 10));
  EXPECT_TRUE(qvtest::AsksForHugePages(memory.mapping, memory.mappedBytes));
  jpeg->jpeg_abort_decompress(&info);
  EXPECT_EQ(memory.mapping, nullptr);
  jpeg->jpeg_destroy_decompress(&info);
}

TEST(SystemJpegDecode, LoadImageFileWithProgressReadsJpeg) {
  QV_REQUIRE_TOOL(cjpeg, "cjpeg");
  qvtest::TempDir dir;
  const std::string path = Cjpeg(cjpeg, dir, Photo(33, 21), {}, "p.jpg");
  LImageBuffer out;
  EXPECT_EQ(24, LoadImageFileWithProgress(nullptr, &out, path.c_str(), 3000));
  EXPECT_EQ(33, out.GetWidth());
  EXPECT_EQ(21, out.GetHeight());
}

}  // namespace
