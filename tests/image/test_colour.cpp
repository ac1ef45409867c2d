// Colour helpers: the colour models against Python's colorsys and their round trips, the
// exposure curve and its application per format, histogram cut-offs, blend modes against their
// textbook formulas, the magnitude mask, and centred compositing against ImageMagick.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <array>
#include <cmath>
#include <sstream>
#include <vector>

#include "image/colour/BlendModes.h"
#include "image/colour/ColourModels.h"
#include "image/colour/ImageCompositing.h"
#include "image/colour/LExposureCurve.h"
#include "tests/image/ImageTestUtil.h"

namespace {

using imagetest::PixelAt;
using imagetest::RowBytes;

// Colours on a coarse grid of the cube, with the corners and greys.
std::vector<std::array<uint8_t, 3>> SampleColours() {
  // The steps 51, 17 and 85 all divide 255, so each loop reaches both 0 and 255 and every corner
  // of the cube is included: 6 x 16 x 4 = 384 colours.
  std::vector<std::array<uint8_t, 3>> colours;
  for (int r = 0; r <= 255; r += 51) {
    for (int g = 0; g <= 255; g += 17) {
      for (int b = 0; b <= 255; b += 85) {
        colours.push_back({uint8_t(r), uint8_t(g), uint8_t(b)});
      }
    }
  }
  return colours;
}

TEST(ColourModels, HSLMatchesColorsysAndRoundTrips) {
  QV_REQUIRE_TOOL(python, "python3");
  const auto colours = SampleColours();
  std::string input;
  for (const auto& c : colours) {
    input += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
  }
  // The script answers one line per input line, in order, so the results can be read back in step
  // with the colours. colorsys returns hue, lightness, saturation; the script prints saturation
  // before lightness to match the order of hsl. repr keeps every digit a double needs, which the
  // 1e-9 tolerance relies on.
  const qvtest::ToolResult result =
      qvtest::RunTool({python, "-c",
                       "import sys, colorsys\n"
                       "for line in sys.stdin:\n"
                       "  r, g, b = (int(v) / 255 for v in line.split())\n"
                       "  h, l, s = colorsys.rgb_to_hls(r, g, b)\n"
                       "  print(repr(h), repr(s), repr(l))\n"},
                      input);
  ASSERT_EQ(result.exitCode, 0) << result.errorOutput;
  std::istringstream lines(result.output);
  for (const auto& c : colours) {
    SCOPED_TRACE(testing::Message() << int(c[0]) << " " << int(c[1]) << " " << int(c[2]));
    double expected[3];
    ASSERT_TRUE(lines >> expected[0] >> expected[1] >> expected[2]);
    double hsl[3];
    RGBToHSL(hsl, c.data());
    // Subtracting the floor brings a negative hue into the 0..1 range colorsys uses: -1/6 becomes
    // 5/6.
    EXPECT_NEAR(hsl[0] - std::floor(hsl[0]), expected[0], 1e-9);  // hue as low as -1/6
    EXPECT_NEAR(hsl[1], expected[1], 1e-9);
    EXPECT_NEAR(hsl[2], expected[2], 1e-9);
    uint8_t back[3];
    HSLToRGB(back, hsl);
    // The way back has to be exact, with no tolerance, because HSL is held in doubles here.
    EXPECT_EQ(back[0], c[0]);
    EXPECT_EQ(back[1], c[1]);
    EXPECT_EQ(back[2], c[2]);
  }
}

TEST(ColourModels, HSLEdgeValues) {
  // Magenta keeps its hue of -1/6 unwrapped, so callers of RGBToHSL must accept negative hues. A
  // grey has hue and saturation 0, and its lightness is (max + min) / 510, here 180 / 510.
  const struct {
    uint8_t rgb[3];
    double hsl[3];
  } cases[] = {{{255, 0, 0}, {0, 1, 0.5}},
               {{0, 255, 255}, {0.5, 1, 0.5}},
               {{255, 0, 255}, {-1.0 / 6, 1, 0.5}},
               {{90, 90, 90}, {0, 0, 180 / 510.0}}};
  for (const auto& c : cases) {
    double hsl[3];
    RGBToHSL(hsl, c.rgb);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(hsl[i], c.hsl[i]);
  }
  // Hues wrap: 1.25 turns is 0.25 turns.
  uint8_t rgb[3];
  // A quarter turn lies midway between yellow and green, so red is at half, 127.5, and rounds up
  // to 128.
  const double hsl[3] = {1.25, 1, 0.5};
  HSLToRGB(rgb, hsl);
  EXPECT_EQ(rgb[0], 128);
  EXPECT_EQ(rgb[1], 255);
  EXPECT_EQ(rgb[2], 0);
}

TEST(ColourModels, HueChromaLumaRoundTripsAndKeepsLuma) {
  float hue, chroma, luma;
  // Hue is in degrees in this model, not in turns as in HSL. Pure green has luma 0.59, the weight
  // of green alone.
  RGBToHueChromaLuma(0, 255, 0, &hue, &chroma, &luma);
  EXPECT_FLOAT_EQ(hue, 120);
  EXPECT_FLOAT_EQ(chroma, 1);
  EXPECT_FLOAT_EQ(luma, 0.59f);
  for (const auto& c : SampleColours()) {
    SCOPED_TRACE(testing::Message() << int(c[0]) << " " << int(c[1]) << " " << int(c[2]));
    RGBToHueChromaLuma(c[0], c[1], c[2], &hue, &chroma, &luma);
    ASSERT_GE(hue, 0);
    ASSERT_LT(hue, 360);
    EXPECT_NEAR(chroma, (std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]})) / 255.0,
                1e-6);
    uint8_t r, g, b;
    HueChromaLumaToRGB(&r, &g, &b, hue, chroma, luma);
    // The values pass through floats and are cut back to bytes, so one step of difference per
    // channel is accepted, unlike the HSL round trip.
    EXPECT_NEAR(r, c[0], 1);
    EXPECT_NEAR(g, c[1], 1);
    EXPECT_NEAR(b, c[2], 1);
  }
  // Half the chroma at the same luma and hue: the luma of the result stays.
  for (float h : {10.0f, 75.0f, 150.0f, 200.0f, 270.0f, 330.0f}) {
    uint8_t r, g, b;
    // The hues cover each 60 degree sector once. Chroma 0.3 at luma 0.5 keeps all channels between
    // 0.2 and 0.8, so no clipping can shift the luma, and 0.5 * 255 = 127.5 must come back.
    HueChromaLumaToRGB(&r, &g, &b, h, 0.3f, 0.5f);
    EXPECT_NEAR(0.3 * r + 0.59 * g + 0.11 * b, 127.5, 1.0) << h;
  }
}

TEST(ExposureCurve, TableAndRecomputation) {
  LExposureCurve curve;
  // Exponent 1 makes the curve the identity, since 1 - (1 - i / 256) is i / 256.
  curve.Compute(1);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(curve.table[i], i);
  curve.Compute(2);  // 1 - (1 - i / 256)^2
  EXPECT_EQ(curve.table[0], 0);
  // 1 - (1 - 128 / 256)^2 = 0.75, and 0.75 * 256 = 192. Entry 255 comes to about 255.996 and must
  // stay at 255 to fit a byte.
  EXPECT_EQ(curve.table[128], 192);
  EXPECT_EQ(curve.table[255], 255);
  curve.Compute(0.5);
  // 1 - sqrt(1 - 192 / 256) = 0.5, which is 128 on the 256 scale.
  EXPECT_EQ(curve.table[192], 128);

  // The 77 is a marker: the curve for 0.5 has about 5 at entry 10, so the marker survives only
  // while the table is not rebuilt. Compute skips the work for an unchanged exponent, while
  // Recompute does it regardless.
  curve.table[10] = 77;
  curve.Compute(0.5);  // same exponent: nothing rebuilt
  EXPECT_EQ(curve.table[10], 77);
  curve.Recompute(0.5);
  EXPECT_NE(curve.table[10], 77);
}

TEST(ExposureCurve, AppliedPerFormat) {
  LExposureCurve halve;
  // Filled by hand instead of by Compute, so the expected pixels follow from a plain halving: 51
  // becomes 25, rounded down.
  for (int i = 0; i < 256; ++i) halve.table[i] = static_cast<uint8_t>(i / 2);
  const struct {
    // The 32-bit cases carry 77 in the fourth byte, which must come through unhalved because the
    // curve applies to colour only. The 16-bit pixels are listed low byte first: 0xF0, 0xFF is the
    // word 0xFFF0. Its blue 16 widens to about 132, halves to 66 and narrows to 8.
    int format;
    std::vector<uint8_t> pixel, expected;
  } cases[] = {
      {PixelFormatBGRA32, {200, 100, 50, 77}, {100, 50, 25, 77}},
      {PixelFormatRGBA32, {200, 100, 50, 77}, {100, 50, 25, 77}},
      {PixelFormatBGR24, {200, 100, 51}, {100, 50, 25}},
      {PixelFormatRGB24, {200, 100, 51}, {100, 50, 25}},
      // 5-6-5: red 31, green 63, blue 16 -> red 15, green 31, blue 8 (by their widened values)
      {PixelFormatRGB565, {0xF0, 0xFF}, {0xE8, 0x7B}},
      // 1-5-5-5 with bit 15 set: 31, 31, 31 -> 15, 15, 15; the bit stays
      {PixelFormatARGB1555, {0xFF, 0xFF}, {0xEF, 0xBD}},
      {PixelFormatXRGB1555, {0xFF, 0x7F}, {0xEF, 0x3D}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    LImageBuffer image;
    ASSERT_TRUE(image.Create(3, 2, c.format));
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) memcpy(PixelAt(image, x, y), c.pixel.data(), c.pixel.size());
    }
    ASSERT_EQ(ApplyCurveToRows(halve, image, nullptr), 0);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(std::vector<uint8_t>(PixelAt(image, x, y), PixelAt(image, x, y) + c.pixel.size()),
                  c.expected);
      }
    }
  }
  LImageBuffer yuv, empty;
  ASSERT_TRUE(yuv.Create(2, 2, PixelFormatYUYV422));
  // The result is 0 when all rows are done, 1 when cancelled and 2 when the image cannot be
  // handled, here a YUV format and an image without pixels.
  EXPECT_EQ(ApplyCurveToRows(halve, yuv, nullptr), 2);
  EXPECT_EQ(ApplyCurveToRows(halve, empty, nullptr), 2);
}

TEST(ExposureCurve, CancellationAfterTheFirstRow) {
  LExposureCurve zero;  // every value to 0
  LImageBuffer image;
  // 600 rows leave room for a second poll at row 512 and for rows after it that must stay white.
  ASSERT_TRUE(image.Create(4, 600, PixelFormatBGR24));
  const uint32_t white = 0xFFFFFFFF;
  ASSERT_EQ(image.Fill(&white), 0);
  imagetest::CancellingHandler cancel;
  // The handler is asked after a row is finished, so row 0 is already changed when the call stops
  // and row 1 is not. Nothing is rolled back on cancellation.
  EXPECT_EQ(ApplyCurveToRows(zero, image, &cancel), 1);
  EXPECT_EQ(PixelAt(image, 3, 0)[0], 0);
  EXPECT_EQ(PixelAt(image, 0, 1)[0], 255);

  imagetest::CancellingHandler later(1);  // the poll after row 512
  // The same image is used again and the pass starts over at row 0. Rows 1 to 512 change this
  // time.
  EXPECT_EQ(ApplyCurveToRows(zero, image, &later), 1);
  EXPECT_EQ(PixelAt(image, 0, 512)[0], 0);
  EXPECT_EQ(PixelAt(image, 0, 513)[0], 255);
}

TEST(HistogramCutoff, FromEitherEnd) {
  uint32_t counts[256] = {};
  // When the threshold is never reached, each search ends at its far side: 255 from below and 0
  // from above. A null histogram gives the same answers as an empty one.
  EXPECT_EQ(FindHistogramLowCutoff(counts, 1), 255);
  EXPECT_EQ(FindHistogramHighCutoff(counts, 1), 0);
  EXPECT_EQ(FindHistogramLowCutoff(nullptr, 1), 255);
  EXPECT_EQ(FindHistogramHighCutoff(nullptr, 1), 0);
  counts[10] = 5;
  counts[200] = 3;
  counts[250] = 4;
  counts[255] = 1;
  // Counts are summed until they reach the threshold: 5 at level 10 meets 5, while 6 needs the 3
  // at level 200 as well.
  EXPECT_EQ(FindHistogramLowCutoff(counts, 5), 10);
  EXPECT_EQ(FindHistogramLowCutoff(counts, 6), 200);
  EXPECT_EQ(FindHistogramLowCutoff(counts, 13), 255);  // level 255 is never a low cut-off
  // From above, 1 + 4 reaches 5 at level 250 and 1 + 4 + 3 reaches 8 at level 200. All counts add
  // up to 13, so a threshold of 14 runs through to 0.
  EXPECT_EQ(FindHistogramHighCutoff(counts, 5), 250);
  EXPECT_EQ(FindHistogramHighCutoff(counts, 8), 200);
  EXPECT_EQ(FindHistogramHighCutoff(counts, 13), 10);
  EXPECT_EQ(FindHistogramHighCutoff(counts, 14), 0);
  // Counts whose sum passes 2^32 still reach a threshold near it.
  for (uint32_t& c : counts) c = 0x20000000;
  // Eight levels of 2^29 make 2^32, so the threshold is met at level 7. A 32-bit sum would wrap to
  // 0 there and miss it.
  EXPECT_EQ(FindHistogramLowCutoff(counts, 0xFFFFFFFF), 7);
}

// Byte 0 is the lowest, which is blue in the BGRA words used below; 3 is alpha.
uint8_t Channel(uint32_t word, int i) { return static_cast<uint8_t>(word >> (8 * i)); }

TEST(BlendModes, FollowTheTextbookFormulas) {
  // Full opacity and an opaque blend pixel: the result is the mode's formula on 0..1 values.
  const struct {
    int mode;
    // b is the base and s the blend value, both scaled to 0..1.
    double (*formula)(double b, double s);
  } modes[] = {
      {BlendModeMultiply, [](double b, double s) { return b * s; }},
      {BlendModeColorBurn,
       [](double b, double s) { return s == 0 ? 0 : std::max(0.0, 1 - (1 - b) / s); }},
      {BlendModeScreen, [](double b, double s) { return 1 - (1 - b) * (1 - s); }},
      {BlendModeAdd, [](double b, double s) { return std::min(1.0, b + s); }},
      {BlendModeOverlay,
       [](double b, double s) { return b < 0.5 ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s); }},
      {BlendModeSoftLight, [](double b, double s) { return (1 - 2 * s) * b * b + 2 * s * b; }},
      {BlendModeLinearLight,
       [](double b, double s) { return std::clamp(b + 2 * s - 1, 0.0, 1.0); }},
      {BlendModeColorDodge,
       [](double b, double s) { return s == 1 ? 1 : std::min(1.0, b / (1 - s)); }},
      {BlendModeNormal, [](double, double s) { return s; }},
  };
  for (const auto& m : modes) {
    // Steps of 15 reach both 0 and 255, so the special cases s == 0 of the burn and s == 1 of the
    // dodge are exercised.
    for (int b = 0; b <= 255; b += 15) {
      for (int s = 0; s <= 255; s += 15) {
        // The three channels pair different values, so a mix-up between channels shows. The alphas
        // differ too, 90 against 255, to tell whose alpha ends up in the result.
        const uint8_t base[4] = {uint8_t(b), uint8_t(255 - b), uint8_t(b / 2), 90};
        const uint8_t blend[4] = {uint8_t(s), uint8_t(s / 3), uint8_t(255 - s), 255};
        const uint32_t out = BlendPixels(m.mode, base, blend, 255);
        for (int i = 0; i < 3; ++i) {
          // The tolerance of 3 allows for integer arithmetic; MultiplyChannel(255, 255), for one,
          // gives 254.
          EXPECT_NEAR(Channel(out, i), 255 * m.formula(base[i] / 255.0, blend[i] / 255.0), 3)
              << "mode " << m.mode << " base " << int(base[i]) << " blend " << int(blend[i]);
        }
        EXPECT_EQ(Channel(out, 3), 90);  // the base's alpha
        // No opacity: the base as it was.
        EXPECT_EQ(BlendPixels(m.mode, base, blend, 0),
                  0x5A000000u | base[2] << 16 | base[1] << 8 | base[0]);
      }
    }
  }
}

TEST(BlendModes, OpacityAlphaAndUnknownModes) {
  const uint8_t base[4] = {200, 200, 200, 255};
  const uint8_t blend[4] = {100, 0, 50, 128};
  // 200 + 100 saturates at 255. The blend's alpha of 128 has no weight in this mode, or the result
  // would be near 228.
  EXPECT_EQ(Channel(BlendPixels(BlendModeAdd, base, blend, 255), 0), 255);
  // Half opacity: halfway between base and result.
  EXPECT_NEAR(Channel(BlendPixels(BlendModeNormal, base, blend, 128), 0), 150, 1);
  // Multiply and Color weigh the opacity by the blend's alpha.
  EXPECT_NEAR(Channel(BlendPixels(BlendModeMultiply, base, blend, 255), 0), (200 + 78) / 2.0, 1);
  // Mode 0 mixes alpha too, even at opacity 0 by its own rounding.
  EXPECT_EQ(BlendPixels(BlendModeNormalWithAlpha, base, blend, 0), 0xFFC8C8C8u);
  // At full opacity the result takes over the blend's alpha, 128, where the other modes keep the
  // base's.
  EXPECT_NEAR(Channel(BlendPixels(BlendModeNormalWithAlpha, base, blend, 255), 3), 128, 1);
  // A mode outside the known range gives opaque black, not the base pixel.
  EXPECT_EQ(BlendPixels(11, base, blend, 255), 0xFF000000u);
  EXPECT_EQ(BlendPixels(-1, base, blend, 255), 0xFF000000u);
  EXPECT_EQ(BlendChannel(10, 250, 255), 250);
  EXPECT_EQ(MultiplyChannel(255, 255), 254);
}

TEST(BlendModes, ColorTakesHueFromBlendAndLumaFromBase) {
  const uint8_t blend[4] = {40, 40, 220, 255};  // a red
  for (uint8_t grey : {60, 100, 128}) {
    // A grey base has no hue of its own, so red standing above green and blue can only come from
    // the blend, while the luma must still be that of the grey.
    const uint8_t base[4] = {grey, grey, grey, 255};
    const uint32_t out = BlendColor(base, blend, 255);
    const int r = Channel(out, 2), g = Channel(out, 1), b = Channel(out, 0);
    EXPECT_NEAR(0.3 * r + 0.59 * g + 0.11 * b, grey, 1.5) << int(grey);
    EXPECT_GT(r, g);
    EXPECT_NEAR(g, b, 1);
  }
  // Both black: the luma ratio is 0 / 0, which sets no limit.
  const uint8_t black[4] = {0, 0, 0, 255};
  EXPECT_EQ(BlendColor(black, black, 255), 0xFF000000u);
}

TEST(AlphaFromColourMagnitude, RampBetweenLowAndHigh) {
  LImageBuffer source;
  ASSERT_TRUE(source.Create(4, 1, PixelFormatBGR24));
  const uint8_t pixels[4][3] = {{0, 0, 0}, {255, 255, 255}, {15, 0, 0}, {0, 0, 10}};
  for (int x = 0; x < 4; ++x) memcpy(PixelAt(source, x, 0), pixels[x], 3);
  LImageBuffer mask;
  ASSERT_TRUE(AlphaFromColourMagnitude(source, mask, 255, 10, 20));
  ASSERT_EQ(mask.GetPixelFormat(), PixelFormatBGRA32);
  // The ramp runs over squared magnitudes, with 10 and 20 squared to 100 and 400. The pixel {0, 0,
  // 10} sits exactly on the lower limit and gets 0; white is far above the upper one and gets the
  // full 255.
  const uint8_t expectedAlpha[4] = {0, 255, 106, 0};  // (225 - 100) / 300 x 255 = 106.25
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(PixelAt(mask, x, 0)[3], expectedAlpha[x]) << x;
    EXPECT_EQ(0, memcmp(PixelAt(mask, x, 0), pixels[x], 3)) << x;
  }
  // In place on a larger image, across bands.
  LImageBuffer big;
  ASSERT_TRUE(big.Create(700, 700, PixelFormatBGRA32));
  // The fill has alpha 0, so the 200 found afterwards must come from the call, whose third
  // argument is the highest alpha given out. Source and mask are one object here, and colour must
  // survive.
  const uint32_t white = 0x00FFFFFF;
  ASSERT_EQ(big.Fill(&white), 0);
  ASSERT_TRUE(AlphaFromColourMagnitude(big, big, 200, 10, 20));
  EXPECT_EQ(PixelAt(big, 699, 699)[3], 200);
  EXPECT_EQ(PixelAt(big, 0, 0)[2], 255);
}

TEST(AlphaFromColourMagnitude, SourcesOfTwoGigabytesAndMore) {
  // Three rows a gigabyte apart in a sparse mapping: only the touched pages take memory.
  const uint64_t stride = uint64_t{1} << 30;
  // The third row starts at 2 * stride, so one more page is enough for its 6 bytes.
  const size_t mapped = 2 * stride + 4096;
  void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  {
    LImageBuffer source;
    // The image works directly on the mapping. The inner block ends its life before munmap takes
    // the memory away.
    source.AttachStore(LImageFormatWithStride(PixelFormatBGR24, 2, 3, stride),
                       new LImageBufferExternalStore(memory));
    ASSERT_TRUE(source.IsValid());
    // Row 2 begins at byte 2^31, just past what a signed 32-bit offset can hold, so offsets must
    // be computed in 64 bits.
    ASSERT_GE(source.GetDataSize(), uint64_t{0x7FFFFFFF});
    const uint8_t pixels[3][2][3] = {
        {{0, 0, 0}, {255, 255, 255}}, {{15, 0, 0}, {0, 0, 10}}, {{0, 200, 0}, {1, 2, 3}}};
    for (int y = 0; y < 3; ++y) memcpy(PixelAt(source, 0, y), pixels[y], 6);
    LImageBuffer mask;
    ASSERT_TRUE(AlphaFromColourMagnitude(source, mask, 255, 10, 20));
    // {0, 200, 0} has square 40000, above 400, and gets 255. {1, 2, 3} has 14, below 100, and gets
    // 0.
    const uint8_t expectedAlpha[3][2] = {{0, 255}, {106, 0}, {255, 0}};
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 2; ++x) {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        EXPECT_EQ(PixelAt(mask, x, y)[3], expectedAlpha[y][x]);
        EXPECT_EQ(0, memcmp(PixelAt(mask, x, y), pixels[y][x], 3));
      }
    }
  }
  munmap(memory, mapped);
}

// The samples of a P7 RGB_ALPHA file (width x height x 4 bytes); empty when it is not one.
std::vector<uint8_t> DecodePAM(const std::string& file, int* width, int* height) {
  const size_t end = file.find("ENDHDR\n");
  // Blanks in the sscanf pattern also match line breaks, so WIDTH and HEIGHT must follow P7
  // directly and in this order. Both numbers have to be read for the file to count.
  if (file.rfind("P7\n", 0) != 0 || end == std::string::npos ||
      sscanf(file.c_str(), "P7 WIDTH %d HEIGHT %d", width, height) != 2) {
    return {};
  }
  // Widening the first factor makes the whole product size_t. The 7 is the length of ENDHDR with
  // its line break, after which the samples start.
  const size_t size = static_cast<size_t>(*width) * *height * 4, start = end + 7;
  if (file.size() < start + size) return {};
  return std::vector<uint8_t>(file.begin() + start, file.begin() + start + size);
}

LImageBuffer MakeLayer(int width, int height, uint8_t seed) {
  LImageBuffer image;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns an image.
  EXPECT_TRUE(image.Create(width, height, PixelFormatBGRA32));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = PixelAt(image, x, y);
      // The casts let values wrap at 256, which gives varied colours and alphas that are the same
      // on every run.
      p[0] = static_cast<uint8_t>(seed + 37 * x), p[1] = static_cast<uint8_t>(seed * 3 + 53 * y);
      p[2] = static_cast<uint8_t>(90 + 11 * x * y),
      p[3] = static_cast<uint8_t>(seed + 29 * (x + 2 * y));
    }
  }
  return image;
}

TEST(CompositeCentred, MatchesImageMagickOver) {
  QV_REQUIRE_TOOL(convert, "convert");
  LImageBuffer destination = MakeLayer(10, 8, 200);
  const LImageBuffer overlay = MakeLayer(6, 4, 17);
  qvtest::TempDir dir;
  // Both layers are written out before CompositeCentred runs, since it changes the destination in
  // place.
  ASSERT_TRUE(qvtest::WriteFile(dir.file("d.pam"), imagetest::EncodeNetpbm(destination, true)));
  ASSERT_TRUE(qvtest::WriteFile(dir.file("o.pam"), imagetest::EncodeNetpbm(overlay, true)));
  ASSERT_EQ(qvtest::RunTool({convert, dir.file("d.pam"), dir.file("o.pam"), "-gravity", "center",
                             "-compose", "over", "-composite", dir.file("out.pam")})
                .exitCode,
            0);
  int w = 0, h = 0;
  const std::vector<uint8_t> expected = DecodePAM(qvtest::ReadFile(dir.file("out.pam")), &w, &h);
  ASSERT_EQ(w, 10);
  ASSERT_EQ(h, 8);
  ASSERT_TRUE(CompositeCentred(destination, overlay));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = PixelAt(destination, x, y);
      const uint8_t* e = &expected[(y * w + x) * 4];
      SCOPED_TRACE(testing::Message() << x << ", " << y);
      EXPECT_NEAR(p[3], e[3], 1);
      if (e[3] < 8) continue;  // colour of an almost invisible pixel is not defined closely
      // The decoded file has red first and the image has blue first, so the indices 0 and 2 are
      // crossed.
      EXPECT_NEAR(p[2], e[0], 2);
      EXPECT_NEAR(p[1], e[1], 2);
      EXPECT_NEAR(p[0], e[2], 2);
    }
  }
}

TEST(CompositeCentred, OnlyTheMiddleChangesAndTransparencyAddsNothing) {
  LImageBuffer destination;
  ASSERT_TRUE(destination.Create(6, 6, PixelFormatBGRA32));
  const uint32_t grey = 0xFF808080;
  ASSERT_EQ(destination.Fill(&grey), 0);
  LImageBuffer overlay;
  ASSERT_TRUE(overlay.Create(2, 2, PixelFormatBGRA32));
  // An opaque red, a half blue, and two fully transparent pixels whose colour must not show.
  const uint32_t pixels[4] = {0xFFFF0000, 0x800000FF, 0x00FFFFFF, 0x0000FF00};
  // Each copy moves one row of two 4-byte pixels.
  memcpy(PixelAt(overlay, 0, 0), pixels, 8);
  memcpy(PixelAt(overlay, 0, 1), pixels + 2, 8);
  ASSERT_TRUE(CompositeCentred(destination, overlay));
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      uint32_t v;
      memcpy(&v, PixelAt(destination, x, y), 4);
      uint32_t expected = grey;
      if (x == 2 && y == 2) expected = 0xFFFF0000;
      // Half blue over grey: blue is 128 + 127 * 128 / 255 = 191.7, or 0xC0, and red and green are
      // 128 * 127 / 255 = 63.7, or 0x40. The 2x2 overlay starts at (6 - 2) / 2 = 2.
      if (x == 3 && y == 2) expected = 0xFF4040C0;
      EXPECT_EQ(v, expected) << x << ", " << y;
    }
  }
  LImageBuffer rgb, big;
  ASSERT_TRUE(rgb.Create(6, 6, PixelFormatBGR24));
  ASSERT_TRUE(big.Create(7, 2, PixelFormatBGRA32));
  // A destination that is not BGRA32 is refused, and so is an overlay wider than the destination,
  // 7 against 6, even though its height fits.
  EXPECT_FALSE(CompositeCentred(rgb, overlay));
  EXPECT_FALSE(CompositeCentred(destination, big));
}

}  // namespace
