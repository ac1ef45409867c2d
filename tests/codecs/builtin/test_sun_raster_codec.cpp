#include <gtest/gtest.h>

#include "RasterCodecTestUtil.h"
#include "codecs/builtin/SunRasterCodec.h"

// The file's names stand apart from those of the files compiled with it.
namespace sun_raster_codec_test {

namespace {

using namespace rastertest;

Bytes Word(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

Bytes SunFile(uint32_t width, uint32_t height, uint32_t depth, uint32_t type, uint32_t mapType,
              const Bytes& map, const Bytes& data, uint32_t magic = kSunRasterMagic) {
  return Word(magic) + Word(width) + Word(height) + Word(depth) + Word(uint32_t(data.size())) +
         Word(type) + Word(mapType) + Word(uint32_t(map.size())) + map + data;
}

Decoded Decode(const Bytes& file) { return DecodeBoth(DecodeSunRasterImage, file); }

TEST(SunRasterDecode, DepthsAndColourMaps) {
  // Colour map entries i: red 10 + i, green 100 + i, blue 200 + i (three planes).
  Bytes map;
  for (int plane : {10, 100, 200}) {
    for (int i = 0; i < 256; ++i) map += char(plane + i);
  }
  const Bytes twoEntries = Bytes("\x01\x02") + "\x03\x04" + "\x05\x06";
  struct {
    const char* name;
    Bytes file;
    int width;
    std::vector<uint8_t> rgba;
    int format;
  } cases[] = {
      // 20 pixels of 1 bit: 3 bytes rounded up to 4; set bits are black.
      {"1 bit", SunFile(20, 1, 1, 1, 0, "", Bytes("\x80\x00\x10\x00", 4)), 20,
       [] {
         std::vector<uint8_t> v;
         for (int x = 0; x < 20; ++x) {
           const uint8_t c = x == 0 || x == 19 ? 0 : 255;
           v.insert(v.end(), {c, c, c, 255});
         }
         return v;
       }(),
       1},
      {"1 bit mapped",
       SunFile(2, 1, 1, 1, 1, twoEntries, Bytes("\x40\x00", 2)),
       2,
       {1, 3, 5, 255, 2, 4, 6, 255},
       1},
      {"8 bit grey",
       SunFile(3, 1, 8, 0, 0, "", Bytes("\x00\x7F\xFF\x00", 4)),
       3,
       {0, 0, 0, 255, 127, 127, 127, 255, 255, 255, 255, 255},
       1},
      {"8 bit mapped",
       SunFile(2, 1, 8, 1, 1, map, "\x05\xFF"),
       2,
       {15, 105, 205, 255, uint8_t(10 + 255), uint8_t(100 + 255), uint8_t(200 + 255), 255},
       1},
      // An index beyond the map's two entries reads as black.
      {"8 bit short map",
       SunFile(2, 1, 8, 1, 1, twoEntries, Bytes("\x01\x02", 2)),
       2,
       {2, 4, 6, 255, 0, 0, 0, 255},
       1},
      {"24 bit standard",
       SunFile(1, 1, 24, 1, 0, "", Bytes("\x01\x02\x03\x00", 4)),
       1,
       {3, 2, 1, 255},
       1},
      {"24 bit RGB",
       SunFile(1, 1, 24, 3, 0, "", Bytes("\x01\x02\x03\x00", 4)),
       1,
       {1, 2, 3, 255},
       1},
      // 32 bits: alpha (or a pad) first, then the colour in the order of the type.
      {"32 bit standard", SunFile(1, 1, 32, 1, 0, "", "\x80\x01\x02\x03"), 1, {3, 2, 1, 0x80}, 0},
      {"32 bit RGB", SunFile(1, 1, 32, 3, 0, "", "\x80\x01\x02\x03"), 1, {1, 2, 3, 0x80}, 0},
      {"32 bit pad",
       SunFile(2, 1, 32, 1, 0, "", Bytes("\x00\x01\x02\x03\x00\x04\x05\x06", 8)),
       2,
       {3, 2, 1, 255, 6, 5, 4, 255},
       0},
      // A colour map of type 0 is read and not used.
      {"unused map", SunFile(1, 1, 8, 1, 0, "abc", Bytes("\x09\x00", 2)), 1, {9, 9, 9, 255}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::SaveFuzzSeed("sun_raster", std::string(c.name) + ".ras", c.file);
    Decoded d = Decode(c.file);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.bitsPerPixel, 24);
    EXPECT_EQ(d.image.GetWidth(), c.width);
    EXPECT_EQ(d.image.GetPixelFormat(), c.format);
    EXPECT_EQ(Rgba(d.image), c.rgba);
  }
}

TEST(SunRasterDecode, RunLengthCoding) {
  // 0x80 0x00 is one byte 0x80; 0x80 0x04 0x11 five bytes 0x11.
  Decoded simple = Decode(SunFile(6, 1, 8, 2, 0, "", Bytes("\x80\x00\x80\x04\x11", 5)));
  ASSERT_EQ(simple.result, 0);
  std::vector<uint8_t> expected;
  for (uint8_t v : {0x80, 0x11, 0x11, 0x11, 0x11, 0x11})
    expected.insert(expected.end(), {v, v, v, 255});
  EXPECT_EQ(Rgba(simple.image), expected);

  // Rows of 4 bytes: a run of 10 zeros leaves 6 for the rows after the first; two more bytes
  // finish the third.
  qvtest::SaveFuzzSeed("sun_raster", "run-length.ras",
                       SunFile(4, 3, 8, 2, 0, "", Bytes("\x80\x09\x00\x07\x08", 5)));
  Decoded across = Decode(SunFile(4, 3, 8, 2, 0, "", Bytes("\x80\x09\x00\x07\x08", 5)));
  ASSERT_EQ(across.result, 0);
  expected.clear();
  for (int i = 0; i < 12; ++i) {
    const uint8_t v = i == 10 ? 7 : i == 11 ? 8 : 0;
    expected.insert(expected.end(), {v, v, v, 255});
  }
  EXPECT_EQ(Rgba(across.image), expected);

  // A run that reaches past the image is cut off there.
  EXPECT_EQ(Decode(SunFile(2, 1, 8, 2, 0, "", Bytes("\x80\xFF\x05", 3))).result, 0);
  // Data that ends inside a packet fails.
  for (const Bytes& data : {Bytes("\x80", 1), Bytes("\x80\x04", 2), Bytes("\x01\x02\x03", 3)}) {
    EXPECT_EQ(Decode(SunFile(4, 1, 8, 2, 0, "", data)).result, 2);
  }
}

// Files are read in chunks of 64 KiB after the header: a marker at the last place of the first
// chunk has its count and value in the next.
TEST(SunRasterDecode, RunAcrossReadChunks) {
  const size_t chunk = CodecByteSource::kFileChunkSize;
  const Bytes data =
      Bytes(chunk - 1, '\x01') + "\x80\x04\x11" + Bytes(256 * 257 - chunk - 4, '\x03');
  Decoded d = Decode(SunFile(256, 257, 8, 2, 0, "", data));
  ASSERT_EQ(d.result, 0);
  const std::vector<uint8_t> rgba = Rgba(d.image);
  for (size_t i : {size_t(0), chunk - 2, chunk - 1, chunk + 3, chunk + 4, rgba.size() / 4 - 1}) {
    const int expected = i < chunk - 1 ? 1 : i < chunk + 4 ? 0x11 : 3;
    EXPECT_EQ(rgba[4 * i], expected) << i;
  }
}

TEST(SunRasterDecode, BadInputFails) {
  const Bytes pixel("\x01\x02\x03\x00", 4);
  const Bytes bad[] = {
      SunFile(1, 1, 24, 1, 0, "", pixel, 0x956AA659),  // magic the wrong way round
      SunFile(1, 1, 24, 4, 0, "", pixel),              // type 4
      SunFile(1, 1, 24, 5, 0, "", pixel),
      SunFile(1, 1, 24, 1, 1, "abc", pixel),  // colour map with 24 bits
      SunFile(1, 1, 32, 1, 1, "abc", pixel),
      SunFile(1, 1, 8, 1, 2, "abc", pixel),  // raw colour map
      SunFile(1, 1, 1, 1, 2, "abc", pixel),
      SunFile(1, 1, 16, 1, 0, "", pixel),  // no pixel layout for 16 bits
      SunFile(1, 1, 4, 1, 0, "", pixel),
      SunFile(0, 1, 24, 1, 0, "", pixel),
      SunFile(1, 0, 24, 1, 0, "", pixel),
      SunFile(0x80000000u, 1, 8, 1, 0, "", pixel),
      SunFile(60000, 60000, 32, 1, 0, "", pixel),  // far more rows than data
      SunFile(60000, 60000, 8, 2, 0, "", Bytes("\x80\xFF\x00", 3)),
  };
  for (const Bytes& file : bad) EXPECT_EQ(Decode(file).result, 2);
  // A map length beyond the data.
  Bytes longMap = SunFile(1, 1, 8, 1, 1, "", pixel);
  longMap.replace(28, 4, Word(0xFFFFFFF0));
  EXPECT_EQ(Decode(longMap).result, 2);

  LImageBuffer image = PatternImage(5, 3);
  ExpectPrefixesFail(DecodeSunRasterImage, EncodeMemory(EncodeSunRasterImage, image));
  Bytes map;
  for (int i = 0; i < 12; ++i) map += char(i * 20);
  ExpectPrefixesFail(DecodeSunRasterImage,
                     SunFile(4, 2, 8, 2, 1, map, Bytes("\x80\x03\x01\x80\x00\x02\x03\x00", 8)));
}

TEST(SunRasterDecode, ProgressAndCancellation) {
  ExpectDecodeProgress(DecodeSunRasterImage,
                       EncodeMemory(EncodeSunRasterImage, PatternImage(30, 300)),
                       "Decoding RAS image");
}

TEST(SunRasterEncode, LayoutAndRoundTrip) {
  LImageBuffer image = PatternImage(3, 2, PixelFormatBGR24);
  const Bytes file = EncodeMemory(EncodeSunRasterImage, image);
  ASSERT_EQ(file.size(), 52u);
  // The data length is written, since readers check the rows against it.
  EXPECT_EQ(file.substr(0, 32), Word(kSunRasterMagic) + Word(3) + Word(2) + Word(24) + Word(20) +
                                    Word(1) + Word(0) + Word(0));
  const std::vector<uint8_t> pixels = imagetest::RowBytes(image);
  EXPECT_EQ(file.substr(32, 9), Bytes(pixels.begin(), pixels.begin() + 9));
  EXPECT_EQ(file[41], '\0');
  EXPECT_EQ(file.substr(42, 9), Bytes(pixels.begin() + 9, pixels.end()));
  EXPECT_EQ(file[51], '\0');

  // Every source format comes back as its own colours; alpha is dropped.
  const LImageBuffer source = PatternImage(7, 5);
  ExpectSourceFormatsRoundTrip(EncodeSunRasterImage, DecodeSunRasterImage, source, {0, 1, 5, 6},
                               false);
  ExpectFileOutputMatches(EncodeSunRasterImage, source);
  Recorder recorder;
  EncodeMemory(EncodeSunRasterImage, source, &recorder);
  EXPECT_EQ(recorder.status, "Encoding RAS image");
}

TEST(SunRasterCodec, RegisteredOnBothSides) {
  ASSERT_TRUE(RegisterSunRasterCodec());
  ExpectRegisteredOnBothSides(kImageCodecRAS, PatternImage(4, 3, PixelFormatBGR24));
}

TEST(SunRasterImageMagick, ReadsWhatWeWrite) {
  QV_REQUIRE_TOOL(convert, "convert");
  ExpectConvertReadsOurs(convert, "ras", EncodeSunRasterImage, DecodeSunRasterImage,
                         PatternImage(37, 23));
}

TEST(SunRasterImageMagick, WeReadWhatItWrites) {
  QV_REQUIRE_TOOL(convert, "convert");
  LImageBuffer colourful = PatternImage(37, 23);
  // It writes no 1-bit files: those are covered by the files made by hand above. Few colours,
  // so that a colour map is written.
  LImageBuffer few = PatternImage(37, 23);
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 37; ++x) {
      uint8_t* p = imagetest::PixelAt(few, x, y);
      p[0] = uint8_t((x / 5) * 40), p[1] = uint8_t(y * 10), p[2] = 90, p[3] = 255;
    }
  }
  struct {
    const char* name;
    const LImageBuffer* image;
    std::vector<std::string> options;
    bool alpha;
    uint32_t depth;
  } cases[] = {
      {"rgb.ras", &colourful, {"-type", "TrueColor"}, false, 24},
      {"rgba.ras", &colourful, {"-type", "TrueColorAlpha"}, true, 32},
      {"palette.ras", &few, {"-type", "Palette"}, false, 8},
      {"palette-rle.ras", &few, {"-type", "Palette", "-compress", "RLE"}, false, 8},
      {"grey.ras", &colourful, {"-type", "Grayscale"}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = ExpectWeReadConvertOutput(convert, "ras", DecodeSunRasterImage, *c.image,
                                                 c.options, c.alpha);
    qvtest::SaveFuzzSeed("sun_raster", std::string("convert-") + c.name, file);
    if (c.depth && file.size() >= 16) {
      EXPECT_EQ(file.substr(12, 4), Word(c.depth));
    }
  }
}

}  // namespace

}  // namespace sun_raster_codec_test
