// The 13 x 13 conversion table behind LImageBuffer::ConvertFrom, and the packed RGB converters.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ConversionTestImages.h"
#include "image/conversions/LPixelConverter.h"
#include "image/geometry/CopyImageRect.h"
#include "image/model/LImagePixelReader.h"

using namespace convtest;

namespace {

// '=' plain copy, 'D' direct converter, 'V' through format 0, '-' not supported.
const char* const kTable[13] = {
    "=DDDDDDDDD---", "D=DDDDDDDD---", "DD=DDDDDDD---", "DDD=DDDDDD---", "DDDD=DDDDD---",
    "DDDDD=DDDD---", "DDDDDD=DDD---", "DDDDDVV=DV---", "DDDDDVVD=D---", "DDDDDVVVD=---",
    "--------D-=--", "-----------=-", "------------=",
};

// Converts src into a fresh buffer of the given format (only a format until ConvertFrom); the
// same format takes the source's strides, which NV12 cannot do without.
std::unique_ptr<LImageBuffer> Convert(const LImageBuffer& src, int format, bool* ok = nullptr) {
  auto dst = std::make_unique<LImageBuffer>(
      format == src.GetPixelFormat() ? src.GetFormat()
                                     : LImageFormat(format, src.GetWidth(), src.GetHeight()),
      false);
  const bool result = dst->ConvertFrom(src);
  if (ok) *ok = result;
  return dst;
}

// Opaque colours, one per 2 x 2 block so that chroma subsampling loses nothing; dark, bright
// and saturated values so that a range or channel mix-up shows.
std::unique_ptr<LImageBuffer> BlockImage(int width, int height) {
  static const uint8_t kColours[][3] = {{20, 200, 90}, {250, 30, 130},  {128, 128, 128},
                                        {0, 0, 0},     {255, 255, 255}, {60, 90, 240}};
  auto image = MakeImage(0, width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* c = kColours[(x / 2 + 3 * (y / 2)) % 6];
      uint8_t* p = PlaneRow(*image, 0, y) + 4 * x;
      p[0] = c[2], p[1] = c[1], p[2] = c[0], p[3] = 255;
    }
  }
  return image;
}

// Largest error per channel a format adds: 5-bit truncation, or BT.601 quantisation.
int Tolerance(int format) { return format >= 2 && format <= 4 ? 7 : format >= 7 ? 4 : 0; }

}  // namespace

TEST(ConvertTable, EveryCellConvertsAsTheTableSays) {
  auto canonical = BlockImage(5, 3);
  std::unique_ptr<LImageBuffer> sources[13];
  for (int f = 0; f <= 9; ++f) sources[f] = Convert(*canonical, f);
  auto yuv = Convert(*canonical, 8);
  for (int f = 10; f <= 12; ++f) {
    sources[f] = std::make_unique<LImageBuffer>();
    if (f == 10) {
      LImageFormat nv12(10, 5, 3, 8);
      nv12.strideU = 8;
      sources[f]->CreateFromFormatWithStrides(nv12, 8, 8, 0);
    } else {
      sources[f]->Create(5, 3, f);
    }
    FillRandom(*sources[f], f);
  }

  for (int s = 0; s < 13; ++s) {
    ASSERT_TRUE(sources[s]->IsValid()) << s;
    for (int d = 0; d < 13; ++d) {
      const char cell = kTable[s][d];
      SCOPED_TRACE(testing::Message() << "cell " << s << " -> " << d << " '" << cell << "'");
      EXPECT_EQ(GetPixelConverter(s, d) != nullptr, cell == 'D' || cell == '=');
      bool ok = false;
      auto dst = Convert(*sources[s], d, &ok);
      ASSERT_EQ(ok, cell != '-');
      if (cell == '-') continue;
      if (s == d || s >= 10) {
        // Copies, and NV12 split into planes: the samples themselves must arrive.
        if (s == d) {
          EXPECT_EQ(PixelBytes(*dst), PixelBytes(*sources[s]));
        }
        continue;
      }
      auto back = Convert(*dst, 0);
      const int tolerance = Tolerance(s) + Tolerance(d);
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
          const uint8_t* want = PlaneRow(*canonical, 0, y) + 4 * x;
          const uint8_t* got = PlaneRow(*back, 0, y) + 4 * x;
          for (int c = 0; c < 3; ++c) {
            ASSERT_LE(std::abs(want[c] - got[c]), tolerance) << "pixel " << x << "," << y;
          }
          // Format 4 holds no alpha; into format 3 its bit 15 becomes one as it stood.
          if (s != 4 || d != 3) {
            ASSERT_EQ(got[3], 255);
          }
        }
      }
    }
  }
}

TEST(ConvertTable, RoundTripsAreExactWhereTheMiddleFormatHoldsEverything) {
  // a -> b -> a for formats b that hold all that a holds. Format 4 ends with bit 15 as the fresh
  // buffer held it, so only its colour bits are compared when b has no word of its own.
  struct Trip {
    int a, b;
  };
  const Trip trips[] = {{0, 5}, {5, 0}, {1, 0}, {1, 5}, {1, 6}, {6, 0}, {6, 1}, {6, 5},
                        {2, 0}, {2, 1}, {2, 5}, {2, 6}, {3, 0}, {3, 5}, {3, 4}, {4, 3},
                        {4, 0}, {4, 1}, {4, 2}, {4, 5}, {4, 6}, {8, 7}};
  for (const Trip& t : trips) {
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{3, 5}, std::pair{17, 4}}) {
      SCOPED_TRACE(testing::Message()
                   << t.a << " -> " << t.b << " -> " << t.a << " at " << w << "x" << h);
      auto source = MakeImage(t.a, w, h);
      FillRandom(*source, 7 * t.a + t.b);
      auto middle = Convert(*source, t.b);
      auto back = Convert(*middle, t.a);
      std::vector<uint8_t> want = PixelBytes(*source), got = PixelBytes(*back);
      ASSERT_EQ(want.size(), got.size());
      if (t.a == 4 && t.b != 3) {
        for (size_t i = 1; i < want.size(); i += 2) want[i] &= 0x7F, got[i] &= 0x7F;
      }
      EXPECT_EQ(want, got);
    }
  }
}

namespace {

// The channel rules of the packed converters, written out from their table.
struct Rgba {
  int r, g, b, a;
};
int Widen5(int f) { return f << 3 | f >> 2; }
int Widen6(int f) { return f << 2 | f >> 4; }

Rgba ReadChannels(int format, const uint8_t* p) {
  const int w = p[0] | p[1] << 8;
  switch (format) {
    case 0:
      return {p[2], p[1], p[0], p[3]};
    case 1:
      return {p[2], p[1], p[0], 255};
    case 5:
      return {p[0], p[1], p[2], p[3]};
    case 6:
      return {p[0], p[1], p[2], 255};
    case 2:
      return {Widen5(w >> 11), Widen6(w >> 5 & 63), Widen5(w & 31), 255};
    default:
      return {Widen5(w >> 10 & 31), Widen5(w >> 5 & 31), Widen5(w & 31),
              format == 3 && !(w & 0x8000) ? 0 : 255};
  }
}

void WriteChannels(int format, const Rgba& c, uint8_t* p) {
  int w = 0;
  switch (format) {
    case 0:
      p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = c.a;
      return;
    case 5:
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
      return;
    case 1:
      p[0] = c.b, p[1] = c.g, p[2] = c.r;
      return;
    case 6:
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
      return;
    case 2:
      w = (c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3;
      break;
    case 3:
      w = (c.a >> 7) << 15 | (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3;
      break;
    case 4:
      w = ((p[1] << 8) & 0x8000) | (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3;
      break;
  }
  p[0] = static_cast<uint8_t>(w), p[1] = static_cast<uint8_t>(w >> 8);
}

int PixelSize(int format) {
  return format == 0 || format == 5 ? 4 : format == 1 || format == 6 ? 3 : 2;
}

}  // namespace

TEST(PackedConversions, EveryPairFollowsTheChannelRules) {
  // Width 3 leaves padding in every row; the destination starts with random words, so bit 15
  // of format 4 and the padding show whether they are left alone.
  for (int s = 0; s <= 6; ++s) {
    for (int d = 0; d <= 6; ++d) {
      if (s == d) continue;
      SCOPED_TRACE(testing::Message() << s << " -> " << d);
      auto src = MakeImage(s, 3, 4);
      auto dst = MakeImage(d, 3, 4);
      FillRandom(*src, s * 7 + d);
      const uint64_t size = dst->GetDataSize();
      std::vector<uint8_t> before(size);
      uint8_t* bytes = PlaneRow(*dst, 0, 0);
      for (uint64_t i = 0; i < size; ++i) bytes[i] = before[i] = static_cast<uint8_t>(i * 37 + s);
      ASSERT_TRUE(dst->ConvertFrom(*src));

      std::vector<uint8_t> want = before;
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 3; ++x) {
          const uint8_t* in = PlaneRow(*src, 0, y) + x * PixelSize(s);
          uint8_t* out = want.data() + y * dst->GetStride() + x * PixelSize(d);
          if ((s == 3 && d == 4) || (s == 4 && d == 3)) {
            out[0] = in[0], out[1] = in[1];  // the word moves whole
          } else {
            WriteChannels(d, ReadChannels(s, in), out);
          }
        }
      }
      EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), want);
    }
  }
}

TEST(PackedConversions, SixteenBitWideningDiffersBetweenCursorsAndConverters) {
  // Converters and the rectangle copy replicate bits; the pixel cursors round to v * 255 / 31.
  struct Case {
    int format;
    uint16_t word;
    uint32_t replicated;  // 0xRRGGBB
    uint32_t rounded;
  };
  const Case cases[] = {
      {2, 0x1800, 0x180000, 0x190000}, {2, 0x3800, 0x390000, 0x3A0000},
      {2, 0x0160, 0x002C00, 0x002D00}, {2, 0x07E0, 0x00FF00, 0x00FF00},
      {3, 0x8003, 0x000018, 0x000019}, {4, 0x0060, 0x001800, 0x001900},
      {4, 0x7FFF, 0xFFFFFF, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << std::hex << c.word);
    auto src = MakeImage(c.format, 1, 1);
    uint8_t* p = PlaneRow(*src, 0, 0);
    p[0] = static_cast<uint8_t>(c.word), p[1] = static_cast<uint8_t>(c.word >> 8);

    auto converted = Convert(*src, 0);
    uint32_t convertedWord;
    memcpy(&convertedWord, PlaneRow(*converted, 0, 0), 4);
    EXPECT_EQ(convertedWord, 0xFF000000 | c.replicated);

    auto copied = MakeImage(0, 1, 1);
    ASSERT_EQ(CopyImageRect(*src, *copied, 0, 0, 0, 0, 1, 1), 0);
    EXPECT_EQ(memcmp(PlaneRow(*copied, 0, 0), PlaneRow(*converted, 0, 0), 4), 0);

    LImagePixelReader reader(*src, 0);
    ASSERT_TRUE(reader.HasMore());
    EXPECT_EQ(reader.GetPixel() & 0xFFFFFF, c.rounded);
  }
}

TEST(PackedConversions, Bit15OfFormat4IsKeptByConvertersAndSetByTheCopy) {
  // Into format 4 every converter keeps the bit it finds, except the word copy from format 3;
  // the rectangle copy always sets it.
  for (int s : {0, 1, 2, 3, 5, 6, 7, 8, 9}) {
    for (uint8_t high : {0x00, 0x80}) {
      SCOPED_TRACE(testing::Message() << "from " << s << " bit " << int(high));
      auto src = MakeImage(s, 3, 2);
      FillRandom(*src, s);
      auto dst = MakeImage(4, 3, 2);
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) PlaneRow(*dst, 0, y)[2 * x + 1] = high;
      }
      ASSERT_TRUE(dst->ConvertFrom(*src));
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
          const uint8_t want = s == 3 ? PlaneRow(*src, 0, y)[2 * x + 1] & 0x80 : high;
          EXPECT_EQ(PlaneRow(*dst, 0, y)[2 * x + 1] & 0x80, want) << x << "," << y;
        }
      }
      if (s <= 6) {
        ASSERT_EQ(CopyImageRect(*src, *dst, 0, 0, 0, 0, 3, 2), 0);
        EXPECT_EQ(PlaneRow(*dst, 0, 1)[5] & 0x80, 0x80);
      }
    }
  }
}

TEST(ConvertFrom, RefusalsAndWhatTheyLeave) {
  auto bgr = MakeImage(1, 10, 10);
  FillRandom(*bgr, 1);

  // A source without pixels: false, the destination untouched.
  LImageBuffer described(LImageFormat(0, 10, 10), false);
  auto dst = MakeImage(0, 10, 10);
  FillRandom(*dst, 2);
  const std::vector<uint8_t> before = PixelBytes(*dst);
  EXPECT_FALSE(dst->ConvertFrom(described));
  EXPECT_FALSE(dst->ConvertFrom(LImageBuffer()));
  // Called directly, a converter does not report success for pixels it could not reach.
  EXPECT_FALSE(GetPixelConverter(0, 5)(*MakeImage(5, 10, 10), described));
  EXPECT_FALSE(GetPixelConverter(8, 0)(*dst, LImageBuffer(LImageFormat(8, 10, 10), false)));
  EXPECT_EQ(PixelBytes(*dst), before);

  // A different size: false, after the destination got its pixels.
  LImageBuffer taller(LImageFormat(0, 10, 11), false);
  EXPECT_FALSE(taller.ConvertFrom(*bgr));
  EXPECT_TRUE(taller.HasPixelMemory());

  // A destination without a format cannot take anything.
  LImageBuffer none;
  EXPECT_FALSE(none.ConvertFrom(*bgr));

  // Format 1 into 0 gives alpha 255 everywhere.
  auto bgra = Convert(*bgr, 0);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) ASSERT_EQ(PlaneRow(*bgra, 0, y)[4 * x + 3], 255);
  }
}

TEST(ConvertFrom, PlanesThatCannotHoldTheirRowsAreRefused) {
  // Strides and chroma sizes given by a creator may be too small for what a converter walks:
  // refused rather than read or written past the plane.
  auto bgra = MakeImage(0, 5, 4);
  FillRandom(*bgra, 3);
  LImageFormat shortStride(0, 5, 4, 16);
  LImageFormat shortChroma(8, 5, 4);
  shortChroma.strideU = 2;
  LImageFormat fewChromaRows(8, 5, 4);
  fewChromaRows.chromaHeightU = fewChromaRows.chromaHeightV = 1;
  LImageFormat oddYUYV(7, 5, 4, 10);  // the last group of a row needs 12 bytes
  const std::pair<const char*, LImageFormat> cases[] = {{"packed stride", shortStride},
                                                        {"chroma stride", shortChroma},
                                                        {"chroma rows", fewChromaRows},
                                                        {"odd 4:2:2 stride", oddYUYV}};
  for (const auto& [what, format] : cases) {
    SCOPED_TRACE(what);
    std::vector<uint8_t> memory(4096, 0x5A);
    LImageBuffer image;
    image.AttachStore(format, new LImageBufferExternalStore(memory.data()));
    ASSERT_TRUE(image.IsValid());
    // Both ways: into the odd geometry, and out of it into a well-formed image.
    EXPECT_FALSE(image.ConvertFrom(*bgra));
    EXPECT_EQ(memory, std::vector<uint8_t>(4096, 0x5A));
    auto out = MakeImage(format.GetPixelFormat() == 0 ? 1 : 0, 5, 4);
    EXPECT_FALSE(out->ConvertFrom(image));
  }
}
