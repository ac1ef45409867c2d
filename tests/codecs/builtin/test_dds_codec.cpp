#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "RasterCodecTestUtil.h"
#include "codecs/LImageCodec.h"
#include "codecs/builtin/DdsCodec.h"

namespace {

using namespace rastertest;

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// A 128-byte header; fourCC null for uncompressed pixels with the given masks.
Bytes Header(uint32_t width, uint32_t height, const char* fourCC, uint32_t bits = 0,
             uint32_t pixelFlags = 0, std::initializer_list<uint32_t> masks = {}) {
  Bytes h(128, '\0');
  memcpy(&h[0], "DDS ", 4);
  Put32(h, 4, 124);
  Put32(h, 8, 0x1007);
  Put32(h, 12, height);
  Put32(h, 16, width);
  Put32(h, 76, 32);
  if (fourCC) {
    Put32(h, 80, 0x4 | pixelFlags);
    memcpy(&h[84], fourCC, 4);
  } else {
    Put32(h, 80, 0x40 | pixelFlags);
  }
  Put32(h, 88, bits);
  size_t at = 92;
  for (uint32_t m : masks) Put32(h, (at += 4) - 4, m);
  Put32(h, 108, 0x1000);
  return h;
}

Bytes Block8(uint16_t c0, uint16_t c1, uint32_t indices) {
  Bytes b(8, '\0');
  b[0] = static_cast<char>(c0);
  b[1] = static_cast<char>(c0 >> 8);
  b[2] = static_cast<char>(c1);
  b[3] = static_cast<char>(c1 >> 8);
  Put32(b, 4, indices);
  return b;
}

std::vector<uint8_t> Texel(const uint8_t* rgba, int t) {
  return {rgba[4 * t], rgba[4 * t + 1], rgba[4 * t + 2], rgba[4 * t + 3]};
}

TEST(DdsBlocks, ColourPalettes) {
  uint8_t rgba[64];
  // Indices 0, 1, 2, 3 in texels 0..3.
  const Bytes four = Block8(0xFFFF, 0x0000, 0xE4);
  DecodeDdsDxt1(reinterpret_cast<const uint8_t*>(four.data()), rgba);
  EXPECT_EQ(Texel(rgba, 0), (std::vector<uint8_t>{248, 252, 248, 255}));
  EXPECT_EQ(Texel(rgba, 1), (std::vector<uint8_t>{0, 0, 0, 255}));
  EXPECT_EQ(Texel(rgba, 2), (std::vector<uint8_t>{165, 168, 165, 255}));
  EXPECT_EQ(Texel(rgba, 3), (std::vector<uint8_t>{82, 84, 82, 255}));
  // Three-colour mode: index 2 is the mean, index 3 opaque black.
  const Bytes three = Block8(0x0000, 0xFFFF, 0xE4);
  DecodeDdsDxt1(reinterpret_cast<const uint8_t*>(three.data()), rgba);
  EXPECT_EQ(Texel(rgba, 2), (std::vector<uint8_t>{124, 126, 124, 255}));
  const Bytes black = Block8(0x001F, 0xF800, 0xFFFFFFFF);
  DecodeDdsDxt1(reinterpret_cast<const uint8_t*>(black.data()), rgba);
  for (int t = 0; t < 16; ++t) EXPECT_EQ(Texel(rgba, t), (std::vector<uint8_t>{0, 0, 0, 255}));
  // DXT3 colour is always four-colour, even with c0 < c1.
  Bytes dxt3 = Bytes(8, '\0') + three;
  dxt3[0] = static_cast<char>(0x8F);  // texel 0 nibble 15, texel 1 nibble 8
  DecodeDdsDxt3(reinterpret_cast<const uint8_t*>(dxt3.data()), rgba);
  EXPECT_EQ(Texel(rgba, 0), (std::vector<uint8_t>{0, 0, 0, 255}));
  EXPECT_EQ(rgba[7], 136);
  EXPECT_EQ(Texel(rgba, 3), (std::vector<uint8_t>{165, 168, 165, 0}));
}

TEST(DdsBlocks, InterpolatedAlpha) {
  struct {
    uint8_t a0, a1;
    int index;
    uint8_t alpha;
  } cases[] = {{255, 0, 2, 218}, {255, 0, 7, 36}, {0, 255, 6, 0},
               {0, 255, 7, 255}, {0, 255, 2, 51}, {10, 20, 1, 20}};
  for (const auto& c : cases) {
    Bytes block = Bytes(16, '\0');
    block[0] = static_cast<char>(c.a0);
    block[1] = static_cast<char>(c.a1);
    // The index in the last texel, whose bits straddle no byte edge: bits 45..47.
    block[7] = static_cast<char>(c.index << 5);
    uint8_t rgba[64];
    DecodeDdsDxt5(reinterpret_cast<const uint8_t*>(block.data()), rgba);
    EXPECT_EQ(rgba[63], c.alpha) << int(c.a0) << " " << int(c.a1) << " " << c.index;
    EXPECT_EQ(rgba[3], c.a0);
  }
}

TEST(DdsDecode, PartialBlocksAndTrailingSurfaces) {
  // 10 x 6: 3 x 2 blocks, each block its own colour index pattern; a second (mip) surface after.
  Bytes file = Header(10, 6, "DXT1");
  for (int b = 0; b < 6; ++b) file += Block8(0xF800, 0x001F, b % 2 ? 0x55555555 : 0);
  file += Block8(0xFFFF, 0xFFFF, 0) + Block8(0, 0, 0);
  qvtest::SaveFuzzSeed("dds", "dxt1-partial-blocks.dds", file);
  Decoded d = DecodeBoth(DecodeDDSImage, file);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.image.GetPixelFormat(), PixelFormatBGRA32);
  ASSERT_EQ(d.image.GetWidth(), 10);
  ASSERT_EQ(d.image.GetHeight(), 6);
  EXPECT_EQ(d.bitsPerPixel, 0);
  const std::vector<uint8_t> rgba = Rgba(d.image);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 10; ++x) {
      const int block = (y / 4) * 3 + x / 4;
      const uint8_t* p = &rgba[4 * (y * 10 + x)];
      const bool blue = block % 2;
      EXPECT_EQ(p[0], blue ? 0 : 248);
      EXPECT_EQ(p[2], blue ? 248 : 0);
      EXPECT_EQ(p[3], 255);
    }
  }
}

TEST(DdsDecode, UncompressedMasks) {
  Bytes argb = Header(2, 1, nullptr, 32, 0x1, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000});
  argb += Bytes(8, '\0');
  Put32(argb, 128, 0x80112233);
  Put32(argb, 132, 0x00445566);
  struct {
    const char* name;
    Bytes file;
    int bits;
    std::vector<uint8_t> rgba;
  } cases[] = {
      {"32-bit with alpha", argb, 32, {0x11, 0x22, 0x33, 0x80, 0x44, 0x55, 0x66, 0}},
      {"5-6-5",
       Header(1, 2, nullptr, 16, 0, {0xF800, 0x07E0, 0x001F, 0}) + Bytes("\xFF\xFF\x21\x08", 4),
       16,
       {248, 252, 248, 255, 8, 4, 8, 255}},
      // An alpha mask without the alpha flag stays opaque.
      {"24-bit",
       Header(1, 1, nullptr, 24, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF}) + "\x01\x02\x03",
       24,
       {3, 2, 1, 255}},
      // Narrow masks shift left up to bit 7; an empty mask gives 0.
      {"8-bit", Header(1, 1, nullptr, 8, 0, {0x3, 0x0C, 0, 0}) + "\x0E", 8, {0x80, 0xC0, 0, 255}},
  };
  for (const auto& c : cases) {
    qvtest::SaveFuzzSeed("dds", std::string(c.name) + ".dds", c.file);
    Decoded d = DecodeBoth(DecodeDDSImage, c.file);
    ASSERT_EQ(d.result, 0) << c.name;
    EXPECT_EQ(d.bitsPerPixel, c.bits) << c.name;
    EXPECT_EQ(Rgba(d.image), c.rgba) << c.name;
  }
}

TEST(DdsDecode, BadInputFails) {
  const Bytes dxt5 = Header(5, 5, "DXT5") + Bytes(64, '\x5A');
  qvtest::SaveFuzzSeed("dds", "dxt5.dds", dxt5);
  ASSERT_EQ(DecodeBoth(DecodeDDSImage, dxt5).result, 0);
  ExpectPrefixesFail(DecodeDDSImage, dxt5);
  struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"magic", "XDS " + Header(4, 4, "DXT1").substr(4) + Bytes(8, '\0')},
      {"zero width", Header(0, 4, "DXT1") + Bytes(8, '\0')},
      {"zero height", Header(4, 0, "DXT1") + Bytes(8, '\0')},
      {"huge", Header(0xFFFFFFFF, 0xFFFFFFFF, "DXT1") + Bytes(8, '\0')},
      {"huge rows", Header(0x7FFFFFFF, 0x7FFFFFFF, nullptr, 32, 0, {0xFF}) + Bytes(8, '\0')},
      {"BC5", Header(4, 4, "ATI2") + Bytes(16, '\0')},
      {"DXT6", Header(4, 4, "DXT6") + Bytes(16, '\0')},
      {"bit count", Header(1, 1, nullptr, 12, 0, {0xF00}) + Bytes(4, '\0')},
      {"no pixel kind",
       [] {
         Bytes h = Header(1, 1, nullptr, 32);
         Put32(h, 80, 0x200);
         return h + Bytes(4, '\0');
       }()},
  };
  for (auto& c : cases) {
    EXPECT_EQ(DecodeBoth(DecodeDDSImage, c.file).result, 2) << c.name;
  }
  for (size_t field : {4u, 8u, 108u}) {
    Bytes bad = Header(4, 4, "DXT1") + Bytes(8, '\0');
    Put32(bad, field, field == 4 ? 128 : 0);
    EXPECT_EQ(DecodeBoth(DecodeDDSImage, bad).result, 2) << field;
  }
}

TEST(DdsDecode, RegisteredForReadingOnly) {
  ASSERT_TRUE(RegisterDdsCodec());
  const Bytes file = Header(4, 4, "DXT1") + Block8(0xFFFF, 0, 0);
  LMemoryReader reader(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  LImageBuffer out;
  LImageDecodeRequest request;
  request.memorySource = &reader;
  request.id = kImageCodecDDS;
  request.out = &out;
  ASSERT_EQ(DispatchMemoryDecoder(nullptr, &request), 0);
  EXPECT_EQ(Rgba(out)[0], 248);
}

TEST(DdsImageMagick, WeReadWhatItWrites) {
  QV_REQUIRE_TOOL(convert, "convert");
  const LImageBuffer image = PatternImage(37, 23);
  struct {
    const char* compression;
    bool alpha;
    int tolerance;  // block coding and 5-6-5 expansion differ between readers
  } cases[] = {{"none", true, 0}, {"none", false, 0}, {"dxt1", false, 12}, {"dxt5", true, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.compression) + (c.alpha ? " alpha" : ""));
    qvtest::TempDir dir;
    const std::string path = dir.file("theirs.dds");
    ASSERT_TRUE(WriteWithConvert(convert, image,
                                 {"-define", std::string("dds:compression=") + c.compression}, path,
                                 c.alpha));
    const Bytes file = qvtest::ReadFile(path);
    qvtest::SaveFuzzSeed("dds", std::string("convert-") + c.compression + (c.alpha ? "-alpha" : ""),
                         file);
    Decoded ours = DecodeBoth(DecodeDDSImage, file);
    ASSERT_EQ(ours.result, 0);
    const std::vector<uint8_t> theirs = ReadWithConvert(convert, path, 37, 23);
    ASSERT_FALSE(theirs.empty());
    const std::vector<uint8_t> got = Rgba(ours.image);
    ASSERT_EQ(got.size(), theirs.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - theirs[i]));
    EXPECT_LE(worst, c.tolerance);
  }
}

}  // namespace
