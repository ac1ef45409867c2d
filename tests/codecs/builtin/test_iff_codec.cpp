#include <gtest/gtest.h>

#include <random>

#include "RasterCodecTestUtil.h"
#include "codecs/builtin/IffCodec.h"

// The file's names stand apart from those of the files compiled with it.
namespace iff_codec_test {

namespace {

using namespace rastertest;

Bytes BE32(uint32_t v) { return Bytes{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
Bytes BE16(uint32_t v) { return Bytes{char(v >> 8), char(v)}; }

LImageBuffer Noise(int width, int height, int format, int levels, uint32_t seed) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(width, height, format));
  std::mt19937 random(seed);
  const int step = format == PixelFormatBGRA32 ? 4 : 3;
  for (int y = 0; y < height; ++y) {
    uint8_t* p = image.GetWritablePixels() + y * image.GetStride();
    for (int x = 0; x < width * step; ++x) p[x] = uint8_t(random() % levels * (255 / (levels - 1)));
  }
  return image;
}

// The "RGBA" chunks of a written Maya file: {x1, y1, x2, y2, chunk size}.
std::vector<std::array<uint32_t, 5>> Tiles(const Bytes& file) {
  std::vector<std::array<uint32_t, 5>> tiles;
  for (size_t at = file.find("RGBA"); at != Bytes::npos; at = file.find("RGBA", at + 4)) {
    auto u16 = [&](size_t o) { return uint32_t(uint8_t(file[o])) << 8 | uint8_t(file[o + 1]); };
    tiles.push_back({u16(at + 8), u16(at + 10), u16(at + 12), u16(at + 14),
                     u16(at + 4) << 16 | u16(at + 6)});
  }
  return tiles;
}

TEST(MayaIff, WritesTilesFromTheBottomAndReadsThemBack) {
  // 100 x 70: four tiles, bottom row of tiles first; the flat picture codes, the noisy one is raw.
  for (int levels : {2, 256}) {
    const LImageBuffer image = Noise(100, 70, PixelFormatBGR24, levels, 5);
    const Bytes file = EncodeMemory(EncodeMayaIffImage, image);
    ASSERT_EQ(file.substr(0, 4), "FOR4");
    EXPECT_EQ(file.substr(4, 4), BE32(uint32_t(file.size() - 8)));
    EXPECT_EQ(file.substr(8, 8), "CIMGFVER");
    EXPECT_EQ(file.substr(50, 2), BE16(4));  // tile count
    const auto tiles = Tiles(file);
    ASSERT_EQ(tiles.size(), 4u);
    const uint32_t expected[4][4] = {{0, 0, 63, 63}, {64, 0, 99, 63}, {0, 64, 63, 69}, {64, 64, 99, 69}};
    for (int t = 0; t < 4; ++t) {
      for (int k = 0; k < 4; ++k) EXPECT_EQ(tiles[t][k], expected[t][k]) << t;
      const uint32_t raw = (tiles[t][2] - tiles[t][0] + 1) * (tiles[t][3] - tiles[t][1] + 1) * 3;
      if (levels == 256) {
        EXPECT_GE(tiles[t][4] - 8, raw) << "noise is stored raw";
      }
      if (levels == 2) {
        EXPECT_LT(tiles[t][4] - 8, raw) << "two levels code smaller";
      }
    }
    Decoded d = DecodeBoth(DecodeMayaIffImage, file);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.bitsPerPixel, 24);
    LImageBuffer copy;
    ASSERT_TRUE(copy.CopyFrom(image));
    EXPECT_EQ(Rgba(d.image), Rgba(copy));
    ExpectFileOutputMatches(EncodeMayaIffImage, image);
  }
  // With alpha, and the 1 x 1 picture: one raw tile of 3 bytes and a pad byte, chunk size 12.
  const LImageBuffer rgba = Noise(65, 3, PixelFormatBGRA32, 4, 9);
  Decoded d = DecodeBoth(DecodeMayaIffImage, EncodeMemory(EncodeMayaIffImage, rgba));
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.bitsPerPixel, 32);
  LImageBuffer copy;
  ASSERT_TRUE(copy.CopyFrom(rgba));
  EXPECT_EQ(Rgba(d.image), Rgba(copy));
  const Bytes one = EncodeMemory(EncodeMayaIffImage, Noise(1, 1, PixelFormatBGR24, 256, 1));
  const auto tiles = Tiles(one);
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(tiles[0][4], 12u);
}

// A Maya file written by hand: header flags, channel width and one tile.
Bytes MayaFile(uint32_t width, uint32_t height, uint32_t flags, uint16_t bytes, const Bytes& tile) {
  Bytes header = BE32(width) + BE32(height) + BE16(1) + BE16(1) + BE32(flags) + BE16(bytes) +
                 BE16(1) + BE32(1) + BE32(0) + BE32(0);
  Bytes body = "TBHD" + BE32(32) + header + "FOR4" + BE32(uint32_t(4 + 8 + tile.size())) + "TBMP" +
               "RGBA" + BE32(uint32_t(tile.size())) + tile;
  while (body.size() % 4) body += '\0';
  return "FOR4" + BE32(uint32_t(body.size() + 4)) + "CIMG" + body;
}

TEST(MayaIff, GreyAndSixteenBitTiles) {
  // One channel (flags 2): grey, reported as 8 bits. 2 x 1, raw: values 10 and 200.
  Decoded grey = DecodeBoth(DecodeMayaIffImage,
                            MayaFile(2, 1, 2, 0, BE16(0) + BE16(0) + BE16(1) + BE16(0) + "\x0A\xC8"));
  ASSERT_EQ(grey.result, 0);
  EXPECT_EQ(grey.bitsPerPixel, 8);
  EXPECT_EQ(Rgba(grey.image), (std::vector<uint8_t>{10, 10, 10, 255, 200, 200, 200, 255}));
  // 16-bit channels stored raw show their high bytes (blue, green, red in the file).
  Decoded deep = DecodeBoth(
      DecodeMayaIffImage,
      MayaFile(1, 1, 1, 1, BE16(0) + BE16(0) + BE16(0) + BE16(0) + Bytes("\x11\xFF\x22\xFF\x33\xFF", 6)));
  ASSERT_EQ(deep.result, 0);
  EXPECT_EQ(Rgba(deep.image), (std::vector<uint8_t>{0x33, 0x22, 0x11, 255}));
  // A tile outside the picture, a header of 0 channels, a huge picture in a small file.
  const Bytes tile = BE16(0) + BE16(0) + BE16(4) + BE16(0) + Bytes(15, 'x');
  EXPECT_EQ(DecodeBoth(DecodeMayaIffImage, MayaFile(2, 1, 1, 0, tile)).result, 2);
  EXPECT_EQ(DecodeBoth(DecodeMayaIffImage, MayaFile(2, 1, 0, 0, tile)).result, 2);
  EXPECT_EQ(DecodeBoth(DecodeMayaIffImage, MayaFile(60000, 60000, 1, 0, tile)).result, 2);
  const Bytes good = MayaFile(2, 1, 2, 0, BE16(0) + BE16(0) + BE16(1) + BE16(0) + "\x0A\xC8");
  ExpectPrefixesFail(DecodeMayaIffImage, good, [&](size_t length) { return length >= good.size() - 2; });
}

TEST(Ilbm, ByteRun1AndViewportModes) {
  uint8_t out[16];
  // A literal of 2, the end code 128 in the middle (passed over), a run of 3.
  const uint8_t body[] = {1, 'a', 'b', 128, 254, 'c'};
  ASSERT_EQ(DecodeIlbmByteRun1(body, sizeof body, out, sizeof out), 5u);
  EXPECT_EQ(Bytes(reinterpret_cast<char*>(out), 5), "abccc");
  struct ModeCase {
    uint32_t camg;
    int pageWidth, pageHeight, planes;
    uint32_t mode;
  } modes[] = {
      {0, 320, 200, 6, 0x800},       // six planes on a low-resolution page: HAM
      {0, 640, 400, 6, 0x8004},      // on a high-resolution page: palette colour
      {0x6004, 320, 200, 5, 0x4},    // a small value loses its unused bits
      {0x10000, 320, 400, 5, 0x4},   // a large one without bit 0x1000 says nothing usable
      {0x11000, 320, 200, 5, 0x11000},
      {0x804, 320, 400, 6, 0x804},   // HAM on an interlaced page
  };
  for (const ModeCase& m : modes)
    EXPECT_EQ(GetIlbmViewportMode(m.camg, m.pageWidth, m.pageHeight, m.planes), m.mode) << m.camg;
}

TEST(Ilbm, DecodesWhatNetpbmWrites) {
  QV_REQUIRE_TOOL(ppmtoilbm, "ppmtoilbm");
  QV_REQUIRE_TOOL(ilbmtoppm, "ilbmtoppm");
  qvtest::TempDir dir;
  // 37 x 9 (rows not a multiple of 16 pixels): 125 colours, then all colours.
  std::mt19937 random(3);
  for (const char* picture : {"few", "many"}) {
    Bytes ppm = "P6\n37 9\n255\n";
    for (int i = 0; i < 37 * 9 * 3; ++i)
      ppm += char(picture[0] == 'f' ? random() % 5 * 60 : random() % 256);
    ASSERT_TRUE(qvtest::WriteFile(dir.file("in.ppm"), ppm));
    Bytes pbm = "P1\n37 9\n";
    for (int i = 0; i < 37 * 9; ++i) pbm += (i % 3) ? "1 " : "0 ";
    ASSERT_TRUE(qvtest::WriteFile(dir.file("mask.pbm"), pbm));
    const std::vector<std::vector<std::string>> variants = {
        {}, {"-nocompress"}, {"-24force"}, {"-ham6"}, {"-ham8"}, {"-dcforce", "-dcbits", "5", "5", "5"},
        {"-maskfile", dir.file("mask.pbm"), "-mmethod", "maskplane"}};
    for (const auto& options : variants) {
      std::vector<std::string> write = {ppmtoilbm};
      write.insert(write.end(), options.begin(), options.end());
      write.push_back(dir.file("in.ppm"));
      auto made = qvtest::RunTool(write);
      ASSERT_EQ(made.exitCode, 0) << made.errorOutput;
      ASSERT_TRUE(qvtest::WriteFile(dir.file("in.iff"), made.output));
      auto shown = qvtest::RunTool({ilbmtoppm, dir.file("in.iff")});
      ASSERT_EQ(shown.exitCode, 0) << shown.errorOutput;
      const std::string label = std::string(picture) + (options.empty() ? "" : " " + options[0]);
      Decoded d = DecodeBoth(DecodeMayaIffImage, made.output);
      ASSERT_EQ(d.result, 0) << label;
      ASSERT_EQ(d.image.GetWidth(), 37) << label;
      const std::vector<uint8_t> ours = Rgba(d.image);
      const size_t header = shown.output.size() - 37 * 9 * 3;
      // Direct-colour pictures come out of netpbm at their own depth (maxval 31 for 5 bits).
      const int maxval = std::stoi(shown.output.substr(shown.output.rfind('\n', header - 2) + 1));
      for (int i = 0; i < 37 * 9; ++i) {
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ((ours[i * 4 + c] * maxval + 127) / 255, uint8_t(shown.output[header + i * 3 + c]))
              << label << " " << i;
        const bool masked = options.size() > 1 && options[0] == "-maskfile";
        ASSERT_EQ(ours[i * 4 + 3], masked && i % 3 == 0 ? 0 : 255) << label << " " << i;
      }
    }
  }
}

}  // namespace

}  // namespace iff_codec_test
