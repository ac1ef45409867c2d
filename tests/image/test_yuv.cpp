// Conversions between RGB and the luma/chroma formats, and between luma/chroma layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "ConversionTestImages.h"
#include "TestSupport.h"
#include "base/threads/LParallelBands.h"
#include "image/conversions/YUVConversions.h"
#include "image/geometry/LumaChroma.h"

using namespace convtest;

namespace {

std::unique_ptr<LImageBuffer> Convert(const LImageBuffer& src, int format, bool* ok = nullptr) {
  auto dst =
      std::make_unique<LImageBuffer>(LImageFormat(format, src.GetWidth(), src.GetHeight()), false);
  const bool result = dst->ConvertFrom(src);
  if (ok) *ok = result;
  return dst;
}

// A format-6 (R, G, B) image from a function of the pixel position.
template <class F>
std::unique_ptr<LImageBuffer> RGBImage(int width, int height, F colour) {
  auto image = MakeImage(6, width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::array<uint8_t, 3> c = colour(x, y);
      std::copy(c.begin(), c.end(), PlaneRow(*image, 0, y) + 3 * x);
    }
  }
  return image;
}

std::array<uint8_t, 3> RGBAt(const LImageBuffer& image, int x, int y) {
  const uint8_t* p = PlaneRow(image, 0, y) + 3 * x;
  return {p[0], p[1], p[2]};
}

}  // namespace

TEST(YUV, ColoursLandOnTheirLevels) {
  struct Case {
    int format;
    std::array<uint8_t, 3> rgb;
    uint8_t y, cb, cr;
  };
  const Case cases[] = {
      {8, {0, 0, 0}, 16, 128, 128},        {8, {255, 255, 255}, 235, 128, 128},
      {8, {255, 0, 0}, 81, 90, 240},       {9, {0, 0, 0}, 0, 128, 128},
      {9, {255, 255, 255}, 255, 128, 128}, {9, {255, 0, 0}, 76, 85, 255},
      {7, {0, 0, 0}, 16, 128, 128},        {7, {255, 255, 255}, 235, 128, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " rgb " << int(c.rgb[0]) << ","
                                    << int(c.rgb[1]) << "," << int(c.rgb[2]));
    auto yuv = Convert(*RGBImage(2, 2, [&](int, int) { return c.rgb; }), c.format);
    if (c.format == 7) {
      const uint8_t* g = PlaneRow(*yuv, 0, 1);
      EXPECT_EQ(std::vector<uint8_t>(g, g + 4), std::vector<uint8_t>({c.y, c.cb, c.y, c.cr}));
    } else {
      EXPECT_EQ(PixelBytes(*yuv), std::vector<uint8_t>({c.y, c.y, c.y, c.y, c.cb, c.cr}));
    }
  }
}

TEST(YUV, SamplesDecodeToTheirColours) {
  struct Case {
    int format;
    uint8_t y, cb, cr;
    std::array<uint8_t, 3> rgb;
  };
  const Case cases[] = {
      {8, 16, 128, 128, {0, 0, 0}},        {8, 235, 128, 128, {255, 255, 255}},
      {8, 0, 128, 128, {0, 0, 0}},         {8, 81, 90, 240, {254, 0, 0}},
      {9, 255, 128, 128, {255, 255, 255}}, {9, 128, 255, 128, {128, 84, 255}},
      {7, 235, 128, 128, {255, 255, 255}}, {7, 16, 128, 128, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " yuv " << int(c.y) << ","
                                    << int(c.cb) << "," << int(c.cr));
    auto yuv = MakeImage(c.format, 2, 2);
    if (c.format == 7) {
      for (int y = 0; y < 2; ++y) {
        uint8_t* g = PlaneRow(*yuv, 0, y);
        g[0] = g[2] = c.y, g[1] = c.cb, g[3] = c.cr;
      }
    } else {
      for (int y = 0; y < 2; ++y) PlaneRow(*yuv, 0, y)[0] = PlaneRow(*yuv, 0, y)[1] = c.y;
      PlaneRow(*yuv, 1, 0)[0] = c.cb;
      PlaneRow(*yuv, 2, 0)[0] = c.cr;
    }
    // Format 6 goes through format 0, format 1 is a direct converter: both must agree.
    for (int format : {1, 6}) {
      auto rgb = Convert(*yuv, format);
      const uint8_t* p = PlaneRow(*rgb, 0, 1) + 3;
      const std::array<uint8_t, 3> got =
          format == 6 ? std::array<uint8_t, 3>{p[0], p[1], p[2]} : std::array{p[2], p[1], p[0]};
      EXPECT_EQ(got, c.rgb) << "into format " << format;
    }
  }
}

TEST(YUV, OddSizesTakeTheChromaOfTheirBlock) {
  // 3 x 3 into 4:2:0: a whole block, a vertical pair, a horizontal pair and a lone corner.
  auto rgb = RGBImage(3, 3, [](int x, int y) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(40 * x + 70 * y),
                                  static_cast<uint8_t>(200 - 50 * x), static_cast<uint8_t>(90 * y)};
  });
  auto yuv = Convert(*rgb, 8);
  auto chromaOf = [&](std::initializer_list<std::pair<int, int>> pixels, int shift) {
    int r = 0, g = 0, b = 0;
    for (auto [x, y] : pixels) {
      const auto c = RGBAt(*rgb, x, y);
      r += c[0], g += c[1], b += c[2];
    }
    return std::pair{CbFromRGBVideo(r, g, b, shift), CrFromRGBVideo(r, g, b, shift)};
  };
  const std::pair<uint8_t, uint8_t> want[2][2] = {
      {chromaOf({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 2), chromaOf({{2, 0}, {2, 1}}, 1)},
      {chromaOf({{0, 2}, {1, 2}}, 1), chromaOf({{2, 2}}, 0)}};
  for (int m = 0; m < 2; ++m) {
    for (int n = 0; n < 2; ++n) {
      EXPECT_EQ(PlaneRow(*yuv, 1, m)[n], want[m][n].first) << m << "," << n;
      EXPECT_EQ(PlaneRow(*yuv, 2, m)[n], want[m][n].second) << m << "," << n;
    }
  }

  // And back: every pixel decodes with the sample of its block, as a 1 x 1 image of it does.
  for (int format : {8, 9}) {
    auto source = MakeImage(format, 3, 3);
    FillRandom(*source, format);
    auto decoded = Convert(*source, 6);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        auto single = MakeImage(format, 1, 1);
        PlaneRow(*single, 0, 0)[0] = PlaneRow(*source, 0, y)[x];
        PlaneRow(*single, 1, 0)[0] = PlaneRow(*source, 1, y / 2)[x / 2];
        PlaneRow(*single, 2, 0)[0] = PlaneRow(*source, 2, y / 2)[x / 2];
        EXPECT_EQ(RGBAt(*decoded, x, y), RGBAt(*Convert(*single, 6), 0, 0)) << x << "," << y;
      }
    }
  }
}

TEST(YUV, OddWidthsOfPacked422UseWholeGroups) {
  // Into format 7 the last pixel of an odd row fills a group with its luma twice and its own
  // chroma; out of it the last pixel is the group's first luma.
  auto rgb = RGBImage(3, 1, [](int x, int) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(60 * x), 100,
                                  static_cast<uint8_t>(250 - 60 * x)};
  });
  auto yuyv = Convert(*rgb, 7);
  const uint8_t* g = PlaneRow(*yuyv, 0, 0) + 4;
  const auto last = RGBAt(*rgb, 2, 0);
  EXPECT_EQ(g[0], LumaFromRGBVideo(last[0], last[1], last[2]));
  EXPECT_EQ(g[2], g[0]);
  EXPECT_EQ(g[1], CbFromRGBVideo(last[0], last[1], last[2], 0));
  EXPECT_EQ(g[3], CrFromRGBVideo(last[0], last[1], last[2], 0));

  uint8_t* group = PlaneRow(*yuyv, 0, 0) + 4;
  group[2] = 0;  // the second luma of the last group stands for no pixel
  auto dark = Convert(*yuyv, 6);
  group[2] = 255;
  auto bright = Convert(*yuyv, 6);
  EXPECT_EQ(RGBAt(*dark, 2, 0), RGBAt(*bright, 2, 0));
}

TEST(YUV, FastPathsAndBandsMatchTheRowLoop) {
  // Format 0 takes a vector path and large images run in bands; format 1 runs the plain loop
  // on one thread. Odd sizes leave a scalar tail and a lone last row.
  for (int format : {8, 9}) {
    SCOPED_TRACE(testing::Message() << "format " << format);
    auto source = MakeImage(format, 1001, 301);
    FillRandom(*source, 11 * format);
    auto bgra = Convert(*source, 0);
    LParallelBands::SetThreadLimit(1);
    auto bgr = Convert(*source, 1);
    LParallelBands::SetThreadLimit(0);
    for (int y = 0; y < 301; ++y) {
      const uint8_t* four = PlaneRow(*bgra, 0, y);
      const uint8_t* three = PlaneRow(*bgr, 0, y);
      for (int x = 0; x < 1001; ++x) {
        ASSERT_EQ(memcmp(four + 4 * x, three + 3 * x, 3), 0) << x << "," << y;
        ASSERT_EQ(four[4 * x + 3], 255);
      }
    }
    // The other direction, in bands and on one thread.
    auto yuvBands = Convert(*bgra, format);
    LParallelBands::SetThreadLimit(1);
    auto yuvSerial = Convert(*bgra, format);
    LParallelBands::SetThreadLimit(0);
    EXPECT_EQ(PixelBytes(*yuvBands), PixelBytes(*yuvSerial));
  }
}

TEST(YUV, VectorLoopsMatchTheRowLoopOnEveryChromaPair) {
  // Every (Cb, Cr) pair with 64 luma levels each, the extremes among them: the vector loops
  // clamp in 16-bit lanes and must land exactly where the plain loop's table clamps. Format 0
  // takes the widest loop and the baseline one, format 1 the plain loop.
  constexpr int kWidth = 520, kHeight = 8192;  // 4 columns past the last pair: a scalar tail
  for (int format : {8, 9}) {
    SCOPED_TRACE(testing::Message() << "format " << format);
    auto source = MakeImage(format, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* luma = PlaneRow(*source, 0, y);
      for (int x = 0; x < kWidth; ++x) {
        const int tile = y / 512, block = 2 * (y % 2) + x % 2;
        luma[x] = static_cast<uint8_t>((tile * 4 + block) * 4 + (x / 2 + y / 2) % 4);
      }
    }
    for (int m = 0; m < kHeight / 2; ++m) {
      for (int n = 0; n < kWidth / 2; ++n) {
        PlaneRow(*source, 1, m)[n] = static_cast<uint8_t>(n);
        PlaneRow(*source, 2, m)[n] = static_cast<uint8_t>(m);
      }
    }
    auto wide = Convert(*source, 0);
    SetYUVToRGBBaseline(true);
    auto baseline = Convert(*source, 0);
    SetYUVToRGBBaseline(false);
    auto plain = Convert(*source, 1);
    // One plain pass per row; the first difference fails the test.
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* four = PlaneRow(*wide, 0, y);
      const uint8_t* three = PlaneRow(*plain, 0, y);
      ASSERT_EQ(memcmp(four, PlaneRow(*baseline, 0, y), 4 * kWidth), 0) << "baseline, row " << y;
      int x = 0;
      while (x < kWidth && memcmp(four + 4 * x, three + 3 * x, 3) == 0 && four[4 * x + 3] == 255) {
        ++x;
      }
      ASSERT_EQ(x, kWidth) << "row " << y;
    }
  }
}

TEST(YUV, PlanarMatchesFfmpegWithinTwo) {
  QV_REQUIRE_TOOL(ffmpeg, "ffmpeg");
  constexpr int kSize = 64;
  auto rgb = RGBImage(kSize, kSize, [](int x, int y) {
    return std::array<uint8_t, 3>{
        static_cast<uint8_t>(128 + 100 * std::sin(x / 9.0) + 20 * std::cos(y / 7.0)),
        static_cast<uint8_t>(3 * x + y),
        static_cast<uint8_t>(250 - 3 * y + 4 * std::sin((x + y) / 5.0))};
  });
  const std::string rgbBytes(reinterpret_cast<const char*>(PixelBytes(*rgb).data()),
                             kSize * kSize * 3);
  auto run = [&](const std::string& inFormat, const std::string& outFormat,
                 const std::string& filter, const std::string& input) {
    return qvtest::RunTool(
        {ffmpeg, "-v", "error", "-f", "rawvideo", "-pix_fmt", inFormat, "-s", "64x64", "-i",
         "pipe:0", "-vf", filter, "-pix_fmt", outFormat, "-f", "rawvideo", "pipe:1"},
        input);
  };
  struct Case {
    int format;
    const char* range;
    const char* yuvName;
  };
  for (const Case& c : {Case{8, "tv", "yuv420p"}, Case{9, "pc", "yuvj420p"}}) {
    SCOPED_TRACE(testing::Message() << "format " << c.format);
    const qvtest::ToolResult theirs =
        run("rgb24", "yuv420p", std::string("scale=out_range=") + c.range, rgbBytes);
    ASSERT_EQ(theirs.exitCode, 0) << theirs.errorOutput;
    auto ours = Convert(*rgb, c.format);
    const std::vector<uint8_t> mine = PixelBytes(*ours);
    ASSERT_EQ(theirs.output.size(), mine.size());
    for (size_t i = 0; i < mine.size(); ++i) {
      ASSERT_LE(std::abs(mine[i] - static_cast<uint8_t>(theirs.output[i])), 2) << "sample " << i;
    }

    // Decoding the same samples: ffmpeg's fast path rounds a little coarser in video range.
    const std::string yuvBytes(reinterpret_cast<const char*>(mine.data()), mine.size());
    const qvtest::ToolResult decoded =
        run(c.yuvName, "rgb24", std::string("scale=in_range=") + c.range, yuvBytes);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.errorOutput;
    const std::vector<uint8_t> back = PixelBytes(*Convert(*ours, 6));
    ASSERT_EQ(decoded.output.size(), back.size());
    for (size_t i = 0; i < back.size(); ++i) {
      ASSERT_LE(std::abs(back[i] - static_cast<uint8_t>(decoded.output[i])), 3) << "byte " << i;
    }
  }
}

TEST(YUV, LayoutConversions) {
  // 4:2:2 into 4:2:0 keeps the chroma of the first row of each pair, not an average.
  auto yuyv = MakeImage(7, 4, 3);
  FillRandom(*yuyv, 5);
  auto planar = Convert(*yuyv, 8);
  for (int m = 0; m < 2; ++m) {
    for (int n = 0; n < 2; ++n) {
      EXPECT_EQ(PlaneRow(*planar, 1, m)[n], PlaneRow(*yuyv, 0, 2 * m)[4 * n + 1]);
      EXPECT_EQ(PlaneRow(*planar, 2, m)[n], PlaneRow(*yuyv, 0, 2 * m)[4 * n + 3]);
    }
  }

  // Range changes, sample by sample: {source format, luma in, luma out, chroma in, chroma out}.
  const int ranges[][5] = {
      {8, 16, 0, 16, 1}, {8, 235, 255, 240, 255}, {8, 10, 0, 0, 0},       {8, 255, 255, 128, 128},
      {9, 0, 16, 0, 16}, {9, 255, 235, 255, 240}, {9, 128, 126, 128, 128}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(testing::Message() << r[0] << ": " << r[1] << ", " << r[3]);
    auto source = MakeImage(r[0], 1, 1);
    PlaneRow(*source, 0, 0)[0] = static_cast<uint8_t>(r[1]);
    PlaneRow(*source, 1, 0)[0] = PlaneRow(*source, 2, 0)[0] = static_cast<uint8_t>(r[3]);
    auto other = Convert(*source, r[0] == 8 ? 9 : 8);
    EXPECT_EQ(PixelBytes(*other),
              std::vector<uint8_t>({static_cast<uint8_t>(r[2]), static_cast<uint8_t>(r[4]),
                                    static_cast<uint8_t>(r[4])}));
  }

  // NV12 splits its interleaved plane; the result's rows are 16-byte multiples.
  for (const auto& [width, stride] : {std::pair{32, 32}, std::pair{33, 40}, std::pair{1, 16}}) {
    SCOPED_TRACE(testing::Message() << "NV12 " << width << " wide, stride " << stride);
    const int height = 5;
    LImageFormat f(10, width, height, stride);
    f.strideU = stride;
    LImageBuffer nv12;
    ASSERT_TRUE(nv12.CreateFromFormatWithStrides(f, stride, stride, 0));
    FillRandom(nv12, width);
    bool ok = false;
    auto out = Convert(nv12, 8, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(out->GetStride() % 16, 0u);
    EXPECT_EQ(out->GetStrideU() % 16, 0u);
    EXPECT_EQ(out->GetStrideV() % 16, 0u);
    for (int y = 0; y < height; ++y) {
      EXPECT_EQ(memcmp(PlaneRow(*out, 0, y), PlaneRow(nv12, 0, y), width), 0);
    }
    for (int m = 0; m < (height + 1) / 2; ++m) {
      for (int n = 0; n < (width + 1) / 2; ++n) {
        EXPECT_EQ(PlaneRow(*out, 1, m)[n], PlaneRow(nv12, 1, m)[2 * n]);
        EXPECT_EQ(PlaneRow(*out, 2, m)[n], PlaneRow(nv12, 1, m)[2 * n + 1]);
      }
    }
  }
}

TEST(YUV, OddSizesStayInsideTheirPlanes) {
  // Every pair with a luma/chroma side, over memory that ends where the planes end.
  for (const auto& [width, height] :
       {std::pair{1, 1}, std::pair{3, 5}, std::pair{2, 1}, std::pair{1, 2}, std::pair{5, 3}}) {
    for (int s = 0; s <= 10; ++s) {
      for (int d = 0; d <= 9; ++d) {
        if (s == d || (s < 7 && d < 7)) continue;
        SCOPED_TRACE(testing::Message() << s << " -> " << d << " at " << width << "x" << height);
        TightImage src(s, width, height), dst(d, width, height);
        FillRandom(src.image, s + d);
        EXPECT_EQ(dst.image.ConvertFrom(src.image), s != 10 || d == 8);
        EXPECT_TRUE(src.GuardIntact());
        EXPECT_TRUE(dst.GuardIntact());
      }
    }
  }
}
