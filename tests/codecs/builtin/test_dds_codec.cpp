/*
 * Checks the DDS decoder against files built in memory, so that expected texels can be worked out
 * by hand. Header, GreyHeader and Dx10 lay down the headers, Block8 and VariedBlocks the pixel
 * data; a test joins them, decodes the result and compares the status (0 for success, 2 for
 * refusal), the bit count and the texels in R, G, B, A order. The DdsBlocks tests skip the file
 * layer and call the block decoders directly. The last two tests take Pillow and ImageMagick as
 * references instead of worked values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "RasterCodecTestUtil.h"
#include "codecs/LImageCodec.h"
#include "codecs/builtin/DdsCodec.h"

// The file's names stand apart from those of the files compiled with it.
namespace dds_codec_test {

namespace {

using namespace rastertest;

// Stores v lowest byte first whatever the host's byte order, so 0x1007 becomes 07 10 00 00. It
// overwrites bytes in place and never grows b, so at + 4 must not pass the end.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// A 128-byte header; fourCC null for uncompressed pixels with the given masks.
Bytes Header(uint32_t width, uint32_t height, const char* fourCC, uint32_t bits = 0,
             uint32_t pixelFlags = 0, std::initializer_list<uint32_t> masks = {}) {
  Bytes h(128, '\0');
  memcpy(&h[0], "DDS ", 4);
  // The size field leaves out the four magic bytes, hence 124 in a 128-byte header. All offsets
  // here count from the start of the file, magic included.
  Put32(h, 4, 124);
  Put32(h, 8, 0x1007);
  Put32(h, 12, height);
  Put32(h, 16, width);
  Put32(h, 76, 32);
  // Flag 0x4 announces a fourCC, 0x40 plain RGB masks; pixelFlags adds to either, such as 0x1 for
  // an alpha channel. Exactly four characters are copied, so a fourCC may not be shorter.
  if (fourCC) {
    Put32(h, 80, 0x4 | pixelFlags);
    memcpy(&h[84], fourCC, 4);
  } else {
    Put32(h, 80, 0x40 | pixelFlags);
  }
  Put32(h, 88, bits);
  size_t at = 92;
  // The subscript is the value before the step, so the masks land at 92, 96, 100 and 104 for red,
  // green, blue and alpha. A fifth would fall on 108 and be overwritten by the caps below.
  for (uint32_t m : masks) Put32(h, (at += 4) - 4, m);
  Put32(h, 108, 0x1000);
  return h;
}

// An 8-byte colour block: two 5-6-5 end colours, then two index bits per texel with texel 0 in the
// lowest. So 0xE4, binary 11 10 01 00, gives texels 0 to 3 the indices 0 to 3. The order of c0 and
// c1 picks the DXT1 mode: c0 > c1 means four colours, otherwise three and a transparent one.
Bytes Block8(uint16_t c0, uint16_t c1, uint32_t indices) {
  Bytes b(8, '\0');
  b[0] = static_cast<char>(c0);
  b[1] = static_cast<char>(c0 >> 8);
  b[2] = static_cast<char>(c1);
  b[3] = static_cast<char>(c1 >> 8);
  Put32(b, 4, indices);
  return b;
}

// t counts along the rows of a 4 x 4 block and must be 0 to 15 for a 64-byte buffer.
std::vector<uint8_t> Texel(const uint8_t* rgba, int t) {
  return {rgba[4 * t], rgba[4 * t + 1], rgba[4 * t + 2], rgba[4 * t + 3]};
}

TEST(DdsBlocks, ColourPalettes) {
  uint8_t rgba[64];
  // Indices 0, 1, 2, 3 in texels 0..3.
  const Bytes four = Block8(0xFFFF, 0x0000, 0xE4);
  DecodeDdsDxt1(reinterpret_cast<const uint8_t*>(four.data()), rgba);
  // 5-6-5 white widens to 255 (bits copied down), as other readers have it.
  EXPECT_EQ(Texel(rgba, 0), (std::vector<uint8_t>{255, 255, 255, 255}));
  EXPECT_EQ(Texel(rgba, 1), (std::vector<uint8_t>{0, 0, 0, 255}));
  // Index 2 is two thirds of c0 and one third of c1, 2 * 255 / 3 = 170; index 3 is the reverse,
  // 85.
  EXPECT_EQ(Texel(rgba, 2), (std::vector<uint8_t>{170, 170, 170, 255}));
  EXPECT_EQ(Texel(rgba, 3), (std::vector<uint8_t>{85, 85, 85, 255}));
  // 5-6-5 bits 10000 100000 10000: 132, 130, 132.
  const Bytes middle = Block8(0x8410, 0, 0);
  DecodeDdsDxt1(reinterpret_cast<const uint8_t*>(middle.data()), rgba);
  // Widening repeats the top bits at the bottom: 16 of 5 bits gives 16 * 8 + 16 / 4 = 132, and 32
  // of 6 bits gives 32 * 4 + 32 / 16 = 130.
  EXPECT_EQ(Texel(rgba, 0), (std::vector<uint8_t>{132, 130, 132, 255}));
  // Three-colour mode: index 2 is the mean, index 3 transparent black.
  const Bytes three = Block8(0x0000, 0xFFFF, 0xE4);
  DecodeDdsDxt1(reinterpret_cast<const uint8_t*>(three.data()), rgba);
  // The mean of 0 and 255 is cut to 127, not rounded to 128.
  EXPECT_EQ(Texel(rgba, 2), (std::vector<uint8_t>{127, 127, 127, 255}));
  EXPECT_EQ(Texel(rgba, 3), (std::vector<uint8_t>{0, 0, 0, 0}));
  const Bytes clear = Block8(0x001F, 0xF800, 0xFFFFFFFF);
  DecodeDdsDxt1(reinterpret_cast<const uint8_t*>(clear.data()), rgba);
  // With c0 = 0x001F below c1 = 0xF800 and every index 3, the whole block must come out clear,
  // with the colour bytes zero as well as the alpha.
  for (int t = 0; t < 16; ++t) EXPECT_EQ(Texel(rgba, t), (std::vector<uint8_t>{0, 0, 0, 0}));
  // DXT3 colour is always four-colour, even with c0 < c1.
  Bytes dxt3 = Bytes(8, '\0') + three;
  dxt3[0] = static_cast<char>(0x8F);  // texel 0 nibble 15, texel 1 nibble 8
  DecodeDdsDxt3(reinterpret_cast<const uint8_t*>(dxt3.data()), rgba);
  EXPECT_EQ(Texel(rgba, 0), (std::vector<uint8_t>{0, 0, 0, 255}));
  // A four-bit alpha widens by 17: nibble 8 gives 136 and nibble 15 gives 255. The low nibble
  // belongs to the earlier texel.
  EXPECT_EQ(rgba[7], 136);
  // The same colour block gave transparent black as DXT1. Here index 3 is one third of black and
  // two thirds of white, 170, and the alpha 0 comes from the separate alpha half.
  EXPECT_EQ(Texel(rgba, 3), (std::vector<uint8_t>{170, 170, 170, 0}));
}

TEST(DdsBlocks, InterpolatedAlpha) {
  // With a0 > a1 six values lie between the ends, in sevenths: index 2 of 255 and 0 is 6 * 255 / 7
  // = 218, cut down, and index 7 is 255 / 7 = 36. Otherwise four values lie between, in fifths, so
  // index 2 of 0 and 255 is 51, while 6 and 7 stand for fixed 0 and 255.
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
    // The remaining index bits are zero, so texel 0 must show the first end value in either mode.
    EXPECT_EQ(rgba[3], c.a0);
  }
}

TEST(DdsDecode, PartialBlocksAndTrailingSurfaces) {
  // 10 x 6: 3 x 2 blocks, each block its own colour index pattern; a second (mip) surface after.
  Bytes file = Header(10, 6, "DXT1");
  // 0xF800 is red and 0x001F blue; index 0 throughout makes even blocks red, and 0x55555555, index
  // 1 throughout, makes odd ones blue.
  for (int b = 0; b < 6; ++b) file += Block8(0xF800, 0x001F, b % 2 ? 0x55555555 : 0);
  // The next level, 5 x 3, takes 2 x 1 blocks, which is what these 16 bytes hold. They must
  // neither disturb the first surface nor make the file fail.
  file += Block8(0xFFFF, 0xFFFF, 0) + Block8(0, 0, 0);
  qvtest::SaveFuzzSeed("dds", "dxt1-partial-blocks.dds", file);
  Decoded d = DecodeBoth(DecodeDDSImage, file);
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.image.GetPixelFormat(), PixelFormatBGRA32);
  ASSERT_EQ(d.image.GetWidth(), 10);
  ASSERT_EQ(d.image.GetHeight(), 6);
  // Block-compressed files report 0 bits per pixel; uncompressed ones report the header's bit
  // count.
  EXPECT_EQ(d.bitsPerPixel, 0);
  const std::vector<uint8_t> rgba = Rgba(d.image);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 10; ++x) {
      // Blocks run in rows of three, the last one covering only two columns: pixel (9, 5) lies in
      // block 1 * 3 + 2 = 5, a blue one.
      const int block = (y / 4) * 3 + x / 4;
      const uint8_t* p = &rgba[4 * (y * 10 + x)];
      const bool blue = block % 2;
      EXPECT_EQ(p[0], blue ? 0 : 255);
      EXPECT_EQ(p[2], blue ? 255 : 0);
      EXPECT_EQ(p[3], 255);
    }
  }
}

TEST(DdsDecode, UncompressedMasks) {
  Bytes argb = Header(2, 1, nullptr, 32, 0x1, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000});
  // Room for two pixels has to be there before Put32 can write them.
  argb += Bytes(8, '\0');
  Put32(argb, 128, 0x80112233);
  Put32(argb, 132, 0x00445566);
  // Pixel values are read lowest byte first before the masks apply: bytes 01 02 03 make 0x030201,
  // so red is 3. The 5-6-5 case is two rows of one 2-byte pixel with nothing between them, which
  // shows that rows are not padded. Its second pixel, 0x0821, has the value 1 in each channel.
  struct {
    const char* name;
    Bytes file;
    int bits;
    std::vector<uint8_t> rgba;
  } cases[] = {
      {"32-bit with alpha", argb, 32, {0x11, 0x22, 0x33, 0x80, 0x44, 0x55, 0x66, 0}},
      // Channels scale with rounding: white stays white, 1 of 31 gives 8, 1 of 63 gives 4.
      {"5-6-5",
       Header(1, 2, nullptr, 16, 0, {0xF800, 0x07E0, 0x001F, 0}) + Bytes("\xFF\xFF\x21\x08", 4),
       16,
       {255, 255, 255, 255, 8, 4, 8, 255}},
      // An alpha mask without the alpha flag stays opaque.
      {"24-bit",
       Header(1, 1, nullptr, 24, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF}) + "\x01\x02\x03",
       24,
       {3, 2, 1, 255}},
      // Narrow masks scale up too (2 of 3 is 170); an empty mask gives 0.
      {"8-bit", Header(1, 1, nullptr, 8, 0, {0x3, 0x0C, 0, 0}) + "\x0E", 8, {170, 255, 0, 255}},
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
  // 5 x 5 needs 2 x 2 blocks of 16 bytes, exactly the 64 given. No byte is spare, so the prefixes
  // tried below all lack something the decoder needs.
  const Bytes dxt5 = Header(5, 5, "DXT5") + Bytes(64, '\x5A');
  qvtest::SaveFuzzSeed("dds", "dxt5.dds", dxt5);
  ASSERT_EQ(DecodeBoth(DecodeDDSImage, dxt5).result, 0);
  ExpectPrefixesFail(DecodeDDSImage, dxt5);
  // The huge sizes are chosen to upset 32-bit arithmetic: 0xFFFFFFFF + 3, the rounding up to whole
  // blocks, wraps to 2, and a row of 0x7FFFFFFF four-byte pixels does not fit in 32 bits. Both
  // must be refused on a file holding only eight bytes of data.
  struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"magic", "XDS " + Header(4, 4, "DXT1").substr(4) + Bytes(8, '\0')},
      {"zero width", Header(0, 4, "DXT1") + Bytes(8, '\0')},
      {"zero height", Header(4, 0, "DXT1") + Bytes(8, '\0')},
      {"huge", Header(0xFFFFFFFF, 0xFFFFFFFF, "DXT1") + Bytes(8, '\0')},
      {"huge rows", Header(0x7FFFFFFF, 0x7FFFFFFF, nullptr, 32, 0, {0xFF}) + Bytes(8, '\0')},
      {"unknown DXGI format", Header(4, 4, "DX10") + Bytes(20, '\0') + Bytes(16, '\0')},
      {"DX10 header cut short", Header(4, 4, "DX10") + Bytes(12, '\0')},
      {"DXT6", Header(4, 4, "DXT6") + Bytes(16, '\0')},
      {"bit count", Header(1, 1, nullptr, 12, 0, {0xF00}) + Bytes(4, '\0')},
      {"no pixel kind",
       [] {
         Bytes h = Header(1, 1, nullptr, 32);
         // Replaces the RGB flag that Header set with one that is neither fourCC, RGB nor
         // luminance.
         Put32(h, 80, 0x200);
         return h + Bytes(4, '\0');
       }()},
  };
  for (auto& c : cases) {
    EXPECT_EQ(DecodeBoth(DecodeDDSImage, c.file).result, 2) << c.name;
  }
  // The values are byte offsets: 4 is the header size, here 128 as if the magic were counted, and
  // 8 the flags, here without width, height or pixel format.
  for (size_t field : {4u, 8u}) {
    Bytes bad = Header(4, 4, "DXT1") + Bytes(8, '\0');
    Put32(bad, field, field == 4 ? 128 : 0);
    EXPECT_EQ(DecodeBoth(DecodeDDSImage, bad).result, 2) << field;
  }
  // Without the caps flags, as some writers leave them.
  Bytes noCaps = Header(4, 4, "DXT1") + Bytes(8, '\0');
  Put32(noCaps, 8, 0x1006);
  Put32(noCaps, 108, 0);
  EXPECT_EQ(DecodeBoth(DecodeDDSImage, noCaps).result, 0);
}

TEST(DdsDecode, RegisteredForReadingOnly) {
  // The codec has to be registered first, because the request below names it only by its id.
  ASSERT_TRUE(RegisterDdsCodec());
  const Bytes file = Header(4, 4, "DXT1") + Block8(0xFFFF, 0, 0);
  LMemoryReader reader(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  LImageBuffer out;
  LImageDecodeRequest request;
  request.memorySource = &reader;
  request.id = kImageCodecDDS;
  request.out = &out;
  ASSERT_EQ(DispatchMemoryDecoder(nullptr, &request), 0);
  EXPECT_EQ(Rgba(out)[0], 255);
}

// A header for grey levels (luminance) in the red mask, with alpha or not.
Bytes GreyHeader(uint32_t width, uint32_t height, uint32_t bits, bool alpha,
                 std::initializer_list<uint32_t> masks) {
  Bytes h = Header(width, height, nullptr, bits, 0, masks);
  // Overwrites the RGB flag set by Header; 0x20000 means luminance.
  Put32(h, 80, 0x20000 | (alpha ? 0x1 : 0));
  return h;
}

// The 20-byte extended header of a DXGI format, for a 2D texture.
Bytes Dx10(uint32_t format) {
  Bytes b(20, '\0');
  Put32(b, 0, format);
  // Offset 4 is the resource dimension, 3 for a 2D texture, and offset 12 the array size, which is
  // 1 for a single image.
  Put32(b, 4, 3);
  Put32(b, 12, 1);
  return b;
}

// Blocks of varied bytes: every index, and end values in both orders.
Bytes VariedBlocks(int count, int blockBytes, uint32_t seed) {
  Bytes b;
  for (int i = 0; i < count * blockBytes; ++i) {
    // The unsigned arithmetic wraps, so a seed gives the same bytes on every run. The byte is
    // taken from bit 16 up because the low bits of such a generator repeat after short cycles.
    seed = seed * 1103515245 + 12345;
    b += static_cast<char>(seed >> 16);
  }
  return b;
}

TEST(DdsDecode, OtherLayouts) {
  uint8_t bc1[64];
  const Bytes block = Block8(0x001F, 0xF800, 0xE4);
  DecodeDdsDxt1(reinterpret_cast<const uint8_t*>(block.data()), bc1);
  // BC4 end values 255 and 0, texel 0 index 2 and texel 1 index 1: 218 and 0.
  const Bytes bc4 = Bytes("\xFF\x00\x0A\x00\x00\x00\x00\x00", 8);
  struct {
    const char* name;
    Bytes file;
    int bits;
    std::vector<uint8_t> firstTexels;  // R, G, B, A of the first two
  } cases[] = {
      {"DX10 BC1", Header(4, 4, "DX10") + Dx10(71) + block, 0, std::vector<uint8_t>(bc1, bc1 + 8)},
      {"DX10 R8G8B8A8",
       Header(2, 1, "DX10") + Dx10(28) + "\x01\x02\x03\x04\x05\x06\x07\x08",
       32,
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"DX10 B8G8R8X8",
       Header(2, 1, "DX10") + Dx10(88) + "\x01\x02\x03\x04\x05\x06\x07\x08",
       32,
       {3, 2, 1, 255, 7, 6, 5, 255}},
      {"BC4", Header(4, 4, "ATI1") + bc4, 0, {218, 218, 218, 255, 0, 0, 0, 255}},
      {"BC4U", Header(4, 4, "BC4U") + bc4, 0, {218, 218, 218, 255, 0, 0, 0, 255}},
      // Red from the first half, green from the second, blue 0.
      {"BC5",
       Header(4, 4, "ATI2") + bc4 + Bytes("\x64\x32\x00\x00\x00\x00\x00\x00", 8),
       0,
       {218, 100, 0, 255, 0, 100, 0, 255}},
      {"grey",
       GreyHeader(2, 1, 8, false, {0xFF, 0, 0, 0}) + "\x4D\x80",
       8,
       {77, 77, 77, 255, 128, 128, 128, 255}},
      {"grey with alpha",
       GreyHeader(1, 1, 16, true, {0xFF, 0, 0, 0xFF00}) + "\x4D\x63",
       16,
       {77, 77, 77, 99}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = DecodeBoth(DecodeDDSImage, c.file);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.bitsPerPixel, c.bits);
    const std::vector<uint8_t> rgba = Rgba(d.image);
    // Only as many bytes as the case lists are compared, so a 4 x 4 image needs just its first two
    // texels spelled out.
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + c.firstTexels.size()),
              c.firstTexels);
  }
}

// Pillow decodes the same texels, bit for bit: block colours, both DXT1 modes, explicit and
// interpolated alpha, one- and two-channel blocks, grey levels.
TEST(DdsPillow, SameTexels) {
  const std::string python = qvtest::FindTool("python3");
  if (!rastertest::HasPillow(python)) GTEST_SKIP() << "Pillow is not installed";
  qvtest::TempDir dir;
  // 18 x 10 is no multiple of 4 either way, so it takes 5 x 3 blocks and the right and bottom ones
  // are partly cut off.
  const int w = 18, h = 10, blocks = 5 * 3;
  struct {
    const char* fourCC;
    int blockBytes;
  } kinds[] = {{"DXT1", 8}, {"DXT3", 16}, {"DXT5", 16}, {"ATI1", 8}, {"ATI2", 16}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.fourCC);
    const Bytes file = Header(w, h, k.fourCC) + VariedBlocks(blocks, k.blockBytes, 7);
    const std::string path = dir.file(std::string(k.fourCC) + ".dds");
    ASSERT_TRUE(qvtest::WriteFile(path, file));
    Decoded ours = DecodeBoth(DecodeDDSImage, file);
    ASSERT_EQ(ours.result, 0);
    EXPECT_EQ(Rgba(ours.image), ReadWithPillow(python, path, w, h));
  }
  const Bytes grey = GreyHeader(w, h, 16, true, {0xFF, 0, 0, 0xFF00}) + VariedBlocks(w * h, 2, 3);
  const std::string path = dir.file("grey.dds");
  ASSERT_TRUE(qvtest::WriteFile(path, grey));
  Decoded ours = DecodeBoth(DecodeDDSImage, grey);
  ASSERT_EQ(ours.result, 0);
  EXPECT_EQ(Rgba(ours.image), ReadWithPillow(python, path, w, h));
}

TEST(DdsImageMagick, WeReadWhatItWrites) {
  QV_REQUIRE_TOOL(convert, "convert");
  // Neither 37 nor 23 is a multiple of 4, so partial blocks are covered here too.
  const LImageBuffer image = PatternImage(37, 23);
  struct {
    const char* compression;
    bool alpha;
    int tolerance;  // block coding and 5-6-5 expansion differ between readers
  } cases[] = {{"none", true, 0}, {"none", false, 0}, {"dxt1", false, 0}, {"dxt5", true, 0}};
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
    // This must hold before the loop, which indexes both arrays by the size of one.
    ASSERT_EQ(got.size(), theirs.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - theirs[i]));
    EXPECT_LE(worst, c.tolerance);
  }
}

}  // namespace

}  // namespace dds_codec_test
