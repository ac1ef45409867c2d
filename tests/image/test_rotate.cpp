// Rotation: quarter turns pixel-exact against ImageMagick and the index mapping in every format
// that reorders, the turn amounts that count as quarters, and free angles checked for size,
// transparency, edge colour and accuracy (against the analytic image and ImageMagick).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "image/geometry/ImageRotate.h"
#include "image/model/LImageRowIterator.h"
#include "tests/image/GeometryTestImages.h"

namespace {

using geometrytest::MakePatterned;
using imagetest::PixelAt;
using imagetest::RowBytes;

// A quarter turn clockwise of the packed bytes: (x, y) of a W x H image goes to (H - 1 - y, x).
std::vector<uint8_t> QuarterTurn(const std::vector<uint8_t>& in, int w, int h, int unit) {
  // The result is h pixels wide, so source pixel (x, y) lands in row x at column h - 1 - y. In a 2
  // x 3 image the top left pixel goes to index 2, the top right corner of the 3-wide result.
  std::vector<uint8_t> out(in.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      memcpy(&out[(x * h + (h - 1 - y)) * unit], &in[(y * w + x) * unit], unit);
    }
  }
  return out;
}

// Builds the reference for 180 and 270 degrees by repeating the single quarter turn. Width and
// height swap after each step because the next one works on the turned shape; zero quarters hand
// the bytes back unchanged.
std::vector<uint8_t> Turns(std::vector<uint8_t> bytes, int w, int h, int unit, int quarters) {
  for (int k = 0; k < quarters; ++k) {
    bytes = QuarterTurn(bytes, w, h, unit);
    std::swap(w, h);
  }
  return bytes;
}

// The bytes of every plane without padding: plane 0, then the chroma planes of 4:2:0.
std::vector<uint8_t> PlanesOf(const LImageBuffer& image, int plane) {
  LImageConstRowIterator rows(image);
  uint64_t bytes = image.GetMinimumRowBytes();
  if (plane) {
    plane == 1 ? rows.InitPlaneU(image) : rows.InitPlaneV(image);
    // A 4:2:0 chroma row holds one byte for two pixels, rounded up: 131 pixels give 66 bytes.
    bytes = (image.GetWidth() + 1) / 2;
  }
  std::vector<uint8_t> out;
  for (; rows.IsValid(); rows.Next()) out.insert(out.end(), rows.GetRow(), rows.GetRow() + bytes);
  return out;
}

TEST(Rotate, QuarterTurnsReorderEveryFormat) {
  const struct {
    // unit is how many bytes travel together as one pixel, planes how many planes are compared;
    // the three-plane formats move single bytes in each.
    int format, unit, planes;
  } formats[] = {{0, 4, 1}, {1, 3, 1}, {2, 2, 1},  {3, 2, 1}, {4, 2, 1},
                 {5, 4, 1}, {6, 3, 1}, {12, 1, 1}, {8, 1, 3}, {9, 1, 3}};
  // 200 x 131 crosses the tiles of the transposing walk unevenly; 1 x 1 and single lines are
  // the degenerate shapes.
  const int sizes[][2] = {{200, 131}, {7, 3}, {1, 1}, {1, 9}, {9, 1}};
  for (const auto& f : formats) {
    for (const auto& size : sizes) {
      LImageBuffer source;
      ASSERT_TRUE(source.Create(size[0], size[1], f.format));
      uint8_t* bytes = source.GetWritablePixels();
      // i * 7 alone would repeat every 256 bytes. Adding i / 251 makes bytes that far apart
      // differ, so a misplaced row is less likely to go unnoticed.
      for (uint64_t i = 0; i < source.GetDataSize(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
      for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "format " << f.format << ", " << size[0] << " x "
                                        << size[1] << ", " << k << " quarters");
        LImageBuffer turned;
        // 0.25 * k is exact in binary, and k = 0 covers the plain copy.
        ASSERT_EQ(RotateImage(source, turned, 0.25 * k), 0);
        EXPECT_EQ(turned.GetPixelFormat(), f.format);
        EXPECT_EQ(turned.GetWidth(), k % 2 ? size[1] : size[0]);
        for (int plane = 0; plane < f.planes; ++plane) {
          // Each chroma plane turns as an image of its own, with both sides halved and rounded up:
          // 7 x 3 pixels have 4 x 2 chroma samples.
          const int w = plane ? (size[0] + 1) / 2 : size[0];
          const int h = plane ? (size[1] + 1) / 2 : size[1];
          EXPECT_EQ(PlanesOf(turned, plane), Turns(PlanesOf(source, plane), w, h, f.unit, k))
              << "plane " << plane;
        }
      }
    }
  }
}

TEST(Rotate, QuarterTurnsMatchImageMagick) {
  QV_REQUIRE_TOOL(convert, "convert");
  const LImageBuffer source = geometrytest::MakeOpaquePattern(37, 23);
  const std::string input = imagetest::EncodeNetpbm(source, true);
  for (int degrees : {90, 180, 270}) {
    SCOPED_TRACE(degrees);
    int w = 0, h = 0;
    const std::vector<uint8_t> expected =
        imagetest::RunConvert(convert, input, {"-rotate", std::to_string(degrees)}, &w, &h);
    LImageBuffer turned;
    // The amount is a fraction of a full circle, clockwise like ImageMagick's degrees: 90 / 360 is
    // 0.25.
    ASSERT_EQ(RotateImage(source, turned, degrees / 360.0), 0);
    ASSERT_EQ(turned.GetWidth(), w);
    ASSERT_EQ(turned.GetHeight(), h);
    EXPECT_EQ(geometrytest::RGBSamples(turned), expected);
  }
}

TEST(Rotate, AmountsThatCountAsQuarterTurns) {
  const LImageBuffer source = MakePatterned(PixelFormatBGR24, 5, 3);
  LImageBuffer reference;
  ASSERT_EQ(RotateImage(source, reference, 0.25), 0);
  // Whole turns drop out, so 1.25, -0.75 and 5.25 all leave a quarter. 0.2500000001 is off by
  // 1e-10, close enough to take the exact path too.
  for (double turns : {1.25, -0.75, 0.2500000001, 5.25}) {
    SCOPED_TRACE(turns);
    LImageBuffer turned;
    ASSERT_EQ(RotateImage(source, turned, turns), 0);
    // The kept 24-bit format shows that pixels were only reordered; a free angle would produce
    // format 0.
    EXPECT_EQ(turned.GetPixelFormat(), PixelFormatBGR24);
    EXPECT_EQ(RowBytes(turned), RowBytes(reference));
  }
  for (double turns : {0.0, 1.0, -3.0, 0.99999999999}) {
    SCOPED_TRACE(turns);
    LImageBuffer copy;
    ASSERT_EQ(RotateImage(source, copy, turns), 0);
    EXPECT_EQ(RowBytes(copy), RowBytes(source));
  }
  // Not a quarter: resampled into format 0, which a 24-bit source cannot take.
  LImageBuffer free;
  EXPECT_EQ(RotateImage(source, free, 0.26), 2);
  EXPECT_EQ(free.GetPixelFormat(), PixelFormatBGRA32);
  EXPECT_EQ(free.GetWidth(), 4);  // ceil(5 |cos| + 3 |sin|) at 93.6 degrees
  // 5 |sin| + 3 |cos| is about 4.99 + 0.19 = 5.18, rounded up to 6.
  EXPECT_EQ(free.GetHeight(), 6);
  // The refused turn still leaves a destination of the turned size, with its pixel bytes all zero.
  for (uint8_t b : RowBytes(free)) ASSERT_EQ(b, 0);
  EXPECT_EQ(RotateImage(source, free, std::nan("")), 2);
}

TEST(Rotate, TurnedImagesKeepResolutionCrosswise) {
  LImageBuffer source = MakePatterned(PixelFormatBGRA32, 6, 4);
  source.SetResolutionX(3000);
  source.SetResolutionY(6000);
  source.SetPixelAspectRatio({2, 1});
  LImageBuffer turned;
  ASSERT_EQ(RotateImage(source, turned, 0.75), 0);
  // After an odd number of quarters the old rows run vertically, so the two resolutions trade
  // places and the pixel aspect ratio is inverted.
  EXPECT_EQ(turned.GetResolutionX(), 6000u);
  EXPECT_EQ(turned.GetResolutionY(), 3000u);
  EXPECT_EQ(turned.GetPixelAspectRatio(), (LRational{1, 2}));
  // A half turn keeps both axes. It reuses the same destination, so the crosswise values of the
  // previous call must be overwritten.
  ASSERT_EQ(RotateImage(source, turned, 0.5), 0);
  EXPECT_EQ(turned.GetResolutionX(), 3000u);
  EXPECT_EQ(turned.GetPixelAspectRatio(), (LRational{2, 1}));
}

TEST(Rotate, SourceMayBeTheDestination) {
  LImageBuffer image = MakePatterned(PixelFormatBGRA32, 6, 4);
  // The expected bytes have to be computed first, since the in-place turn replaces the pixels they
  // come from.
  const std::vector<uint8_t> expected = QuarterTurn(RowBytes(image), 6, 4, 4);
  ASSERT_EQ(RotateImage(image, image, 0.25), 0);
  EXPECT_EQ(image.GetWidth(), 4);
  EXPECT_EQ(RowBytes(image), expected);

  ASSERT_EQ(RotateImage(image, image, 0.1), 0);
  EXPECT_EQ(image.GetPixelFormat(), PixelFormatBGRA32);
  EXPECT_EQ(image.GetWidth(), 7);  // ceil(4 cos 36 + 6 sin 36)
  // A failed turn leaves the image as it was.
  LImageBuffer rgb = MakePatterned(PixelFormatBGR24, 6, 4);
  const std::vector<uint8_t> before = RowBytes(rgb);
  // With a separate destination this error leaves a blank image behind; in place that would
  // destroy the source, so the result may replace it only on success.
  EXPECT_EQ(RotateImage(rgb, rgb, 0.1), 2);
  EXPECT_EQ(RowBytes(rgb), before);
}

TEST(Rotate, CancelledBeforeAnyPixel) {
  const LImageBuffer source = MakePatterned(PixelFormatBGRA32, 6, 4);
  // One amount for each path, the quarter turn and the resampled angle; both have to report a
  // cancelled run as 1, apart from success (0) and refusal (2).
  for (double turns : {0.25, 0.125}) {
    imagetest::CancellingHandler cancel;
    LImageBuffer destination = MakePatterned(PixelFormatBGRA32, 3, 3, 42);
    EXPECT_EQ(RotateImageBuffer(&cancel, source, destination, turns), 1);
  }
}

// ---- Free angles --------------------------------------------------------------------------

// A smooth test scene: low-frequency waves, so that resampling error stays small.
void Scene(double x, double y, double rgb[3]) {
  // The amplitudes keep each channel within 0 to 255 (this one spans at most 28 to 228), so no
  // clipping disturbs the comparison. Being a formula, the scene also gives exact values at
  // fractional positions.
  rgb[0] = 128 + 60 * std::sin(x * 0.07 + y * 0.03) + 40 * std::cos(y * 0.05);
  rgb[1] = 128 + 70 * std::sin(x * 0.04 - y * 0.06 + 1);
  rgb[2] = 140 + 80 * std::cos(x * 0.09) * std::sin(y * 0.08);
}

LImageBuffer MakeScene(int width, int height) {
  LImageBuffer image;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
  // return an image.
  EXPECT_TRUE(image.Create(width, height, PixelFormatBGRA32));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double rgb[3];
      Scene(x, y, rgb);
      uint8_t* p = PixelAt(image, x, y);
      // Pixels are stored as B, G, R, A while the scene counts R, G, B, hence the index 2 - c.
      for (int c = 0; c < 3; ++c) p[2 - c] = static_cast<uint8_t>(std::lround(rgb[c]));
      p[3] = 255;
    }
  }
  return image;
}

// Where destination pixel (x, y) comes from in the source (pixel-centre coordinates), for a
// clockwise turn about the centres.
void SourcePoint(const LImageBuffer& source, const LImageBuffer& turned, double turns, int x, int y,
                 double& sx, double& sy) {
  const double theta = turns * 2 * M_PI;
  // Adding 0.5 moves from the pixel index to its centre, and subtracting half the size puts the
  // origin at the image centre; the lines below undo both for the source. With turns = 0.25 this
  // gives sx = y and sy = H - 1 - x, H being the source height, which is the inverse of the
  // mapping in QuarterTurn.
  const double u = x + 0.5 - turned.GetWidth() / 2.0, v = y + 0.5 - turned.GetHeight() / 2.0;
  sx = std::cos(theta) * u + std::sin(theta) * v + source.GetWidth() / 2.0 - 0.5;
  sy = -std::sin(theta) * u + std::cos(theta) * v + source.GetHeight() / 2.0 - 0.5;
}

double Psnr(double squaredError, int samples) {
  // The limit of 50 dB used below allows a mean squared error of about 0.65. A perfect match gives
  // infinity and passes, while zero samples give NaN, which fails the comparison instead of
  // passing unnoticed.
  return 10 * std::log10(255.0 * 255.0 / (squaredError / samples));
}

TEST(RotateFree, SizeAndTransparentCorners) {
  const LImageBuffer source = MakeScene(100, 50);
  LImageBuffer turned;
  ASSERT_EQ(RotateImage(source, turned, 0.125), 0);
  EXPECT_EQ(turned.GetPixelFormat(), PixelFormatBGRA32);
  // (100 + 50) * 0.7071 is 106.07, rounded up to 107, on both sides at 45 degrees.
  EXPECT_EQ(turned.GetWidth(), 107);
  EXPECT_EQ(turned.GetHeight(), 107);
  for (const auto& corner : {std::pair{0, 0}, {106, 0}, {0, 106}, {106, 106}}) {
    // Comparing all four bytes demands zero colour as well as zero alpha outside the turned image.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(PixelAt(turned, corner.first, corner.second)), 0u);
  }
  EXPECT_EQ(PixelAt(turned, 53, 53)[3], 255);
}

TEST(RotateFree, InteriorFollowsTheSceneAndEdgesKeepTheirColour) {
  // Straight alpha interpolated as it stands would pull edge pixels towards the transparent
  // black outside; weighted by alpha they keep the colour and only fade.
  const LImageBuffer source = MakeScene(160, 90);
  // One angle in each quadrant, so that the sine and cosine take every combination of signs.
  for (double turns : {0.1, 0.3, 0.625, 0.97}) {
    SCOPED_TRACE(turns);
    LImageBuffer turned;
    ASSERT_EQ(RotateImage(source, turned, turns), 0);
    double error = 0;
    int samples = 0, edges = 0;
    for (int y = 0; y < turned.GetHeight(); ++y) {
      for (int x = 0; x < turned.GetWidth(); ++x) {
        double sx, sy;
        SourcePoint(source, turned, turns, x, y, sx, sy);
        const uint8_t* p = PixelAt(turned, x, y);
        double expected[3];
        Scene(sx, sy, expected);
        // The margin of two pixels keeps the neighbours used for interpolation inside the source,
        // where coverage is full and the formula holds.
        const bool inside =
            sx >= 2 && sy >= 2 && sx <= source.GetWidth() - 3 && sy <= source.GetHeight() - 3;
        if (inside) {
          ASSERT_EQ(p[3], 255);
          for (int c = 0; c < 3; ++c) error += std::pow(p[2 - c] - expected[c], 2);
          samples += 3;
        } else if (p[3] > 0 && p[3] < 200) {
          // A partly covered edge pixel: its colour is the scene's near there, not darker.
          Scene(std::clamp(sx, 0.0, source.GetWidth() - 1.0),
                std::clamp(sy, 0.0, source.GetHeight() - 1.0), expected);
          // The alpha limit of 200 fits this tolerance: if black were mixed in, a level of 128 at
          // alpha 199 would fall to about 100, already more than 24 off.
          for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[2 - c], expected[c], 24);
          ++edges;
        }
      }
    }
    // Guards against an edge check that passes because it met hardly any partly covered pixels.
    EXPECT_GT(edges, 100);
    EXPECT_GE(Psnr(error, samples), 50.0);
  }
}

TEST(RotateFree, TransparentPixelsLendNoColour) {
  // Left half opaque red, right half fully transparent green: whatever is visible is red.
  LImageBuffer source;
  ASSERT_TRUE(source.Create(40, 30, PixelFormatBGRA32));
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      // On a little-endian machine 0xFFFF0000 is stored as B = 0, G = 0, R = 255, A = 255; the
      // other value has G = 255 with A = 0.
      const uint32_t colour = x < 20 ? 0xFFFF0000 : 0x0000FF00;
      memcpy(PixelAt(source, x, y), &colour, 4);
    }
  }
  LImageBuffer turned;
  ASSERT_EQ(RotateImage(source, turned, 0.07), 0);
  int partly = 0;
  for (int y = 0; y < turned.GetHeight(); ++y) {
    for (int x = 0; x < turned.GetWidth(); ++x) {
      const uint8_t* p = PixelAt(turned, x, y);
      // Only visible pixels count, as colour under zero alpha has no effect.
      if (p[3] == 0) continue;
      partly += p[3] < 255;
      // The match is exact: any share of the hidden green would raise p[1] or pull p[2] below 255.
      ASSERT_EQ(p[2], 255) << x << ", " << y;
      ASSERT_EQ(p[1], 0) << x << ", " << y;
    }
  }
  EXPECT_GT(partly, 50);
}

TEST(RotateFree, CloseToImageMagick) {
  QV_REQUIRE_TOOL(convert, "convert");
  const LImageBuffer source = MakeScene(120, 80);
  const double turns = 0.09;
  LImageBuffer turned;
  ASSERT_EQ(RotateImage(source, turned, turns), 0);
  char srt[128];
  // SRT takes the source centre, scale, angle in degrees and the point where the centre ends up.
  // Here that is about "60,40 1 32.4 72.5,66", which is the same centre-to-centre mapping as
  // SourcePoint.
  snprintf(srt, sizeof srt, "%g,%g 1 %g %g,%g", source.GetWidth() / 2.0, source.GetHeight() / 2.0,
           turns * 360, turned.GetWidth() / 2.0, turned.GetHeight() / 2.0);
  int w = 0, h = 0;
  // The fixed viewport gives ImageMagick's result the size of ours, so that both can be compared
  // at equal pixel positions.
  const std::vector<uint8_t> expected =
      imagetest::RunConvert(convert, imagetest::EncodeNetpbm(source, true),
                            {"-virtual-pixel", "transparent", "-background", "none", "-define",
                             "distort:viewport=" + std::to_string(turned.GetWidth()) + "x" +
                                 std::to_string(turned.GetHeight()) + "+0+0",
                             "-distort", "SRT", srt},
                            &w, &h);
  ASSERT_EQ(w, turned.GetWidth());
  ASSERT_EQ(h, turned.GetHeight());
  double error = 0;
  int samples = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double sx, sy;
      SourcePoint(source, turned, turns, x, y, sx, sy);
      // Pixels near the border are left out, since the reference holds three samples per pixel and
      // no alpha to compare partial coverage with.
      if (sx < 3 || sy < 3 || sx > source.GetWidth() - 4 || sy > source.GetHeight() - 4) continue;
      const uint8_t* p = PixelAt(turned, x, y);
      for (int c = 0; c < 3; ++c) error += std::pow(p[2 - c] - expected[(y * w + x) * 3 + c], 2);
      samples += 3;
    }
  }
  EXPECT_GE(Psnr(error, samples), 50.0);
}

}  // namespace
