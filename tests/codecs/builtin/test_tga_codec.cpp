#include <gtest/gtest.h>

#include <algorithm>

#include "RasterCodecTestUtil.h"
#include "codecs/builtin/TgaCodec.h"

// The file's names stand apart from those of the files compiled with it.
namespace tga_codec_test {

namespace {

using namespace rastertest;

struct TgaFields {
  int idLength = 0;
  int colorMapType = 0;
  int imageType = 2;
  int firstIndex = 0;
  int mapLength = 0;
  int entrySize = 0;
  int width = 1;
  int height = 1;
  int depth = 24;
  int descriptor = 0x20;
};

Bytes TgaFile(const TgaFields& f, const Bytes& rest) {
  auto le16 = [](int v) { return Bytes{char(v), char(v >> 8)}; };
  return Bytes{char(f.idLength), char(f.colorMapType), char(f.imageType)} + le16(f.firstIndex) +
         le16(f.mapLength) + Bytes(1, char(f.entrySize)) + le16(0) + le16(0) + le16(f.width) +
         le16(f.height) + Bytes{char(f.depth), char(f.descriptor)} + rest;
}

Decoded Decode(const Bytes& file) { return DecodeBoth(DecodeTgaImage, file); }

TgaFields Fields(int type, int depth, int width = 1, int height = 1) {
  TgaFields f;
  f.imageType = type, f.depth = depth, f.width = width, f.height = height;
  return f;
}

TEST(TgaDecode, PixelKinds) {
  TgaFields alpha32 = Fields(2, 32);
  alpha32.descriptor = 0x28;
  TgaFields alpha4 = alpha32;
  alpha4.descriptor = 0x24;
  struct {
    const char* name;
    Bytes file;
    std::vector<uint8_t> rgba;
    int format;
  } cases[] = {
      // Five bits a channel; the top bit is not alpha.
      {"16 bit",
       TgaFile(Fields(2, 16, 3), Bytes("\xE0\x03\xFF\x7F\xFF\xFF", 6)),
       {0, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255},
       1},
      {"15 bit", TgaFile(Fields(2, 15), Bytes("\x1F\x00", 2)), {0, 0, 255, 255}, 1},
      {"24 bit", TgaFile(Fields(2, 24), "\x01\x02\x03"), {3, 2, 1, 255}, 1},
      {"32 bit, no alpha bits", TgaFile(Fields(2, 32), "\x01\x02\x03\x04"), {3, 2, 1, 255}, 1},
      {"32 bit, 8 alpha bits", TgaFile(alpha32, "\x01\x02\x03\x04"), {3, 2, 1, 4}, 0},
      {"grey 8", TgaFile(Fields(3, 8), "\x42"), {0x42, 0x42, 0x42, 255}, 1},
      {"grey 16", TgaFile(Fields(3, 16), "\x42\x80"), {0x42, 0x42, 0x42, 0x80}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::SaveFuzzSeed("tga", std::string(c.name) + ".tga", c.file);
    Decoded d = Decode(c.file);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.image.GetPixelFormat(), c.format);
    EXPECT_EQ(Rgba(d.image), c.rgba);
    EXPECT_EQ(d.bitsPerPixel, uint8_t(c.file[16]));
  }
  EXPECT_EQ(Decode(TgaFile(alpha4, "\x01\x02\x03\x04")).result, 2);
}

TEST(TgaDecode, ColourMaps) {
  // Ten stored entries for the indices 2 to 11: entry k is (red k, green 100 + k, blue 200 + k).
  Bytes map24, map32, map16;
  for (int k = 0; k < 10; ++k) {
    map24 += {char(200 + k), char(100 + k), char(k)};
    map32 += {char(200 + k), char(100 + k), char(k), char(10 * k)};
    const int v = (k << 10) | (k << 5) | k;
    map16 += {char(v), char(v >> 8)};
  }
  TgaFields f = Fields(1, 8, 3);
  f.colorMapType = 1, f.firstIndex = 2, f.mapLength = 10, f.entrySize = 24;
  qvtest::SaveFuzzSeed("tga", "colour-map.tga", TgaFile(f, map24 + "\x02\x08\x0B"));
  Decoded d = Decode(TgaFile(f, map24 + "\x02\x08\x0B"));
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.image.GetPixelFormat(), PixelFormatBGR24);
  EXPECT_EQ(Rgba(d.image), (std::vector<uint8_t>{0, 100, 200, 255, 6, 106, 206, 255,  //
                                                 9, 109, 209, 255}));
  // Indices without an entry fail: below the first and past the last.
  EXPECT_EQ(Decode(TgaFile(f, map24 + "\x02\x01\x03")).result, 2);
  EXPECT_EQ(Decode(TgaFile(f, map24 + "\x02\x0C\x03")).result, 2);

  f.entrySize = 32;
  Decoded withAlpha = Decode(TgaFile(f, map32 + "\x03\x04\x05"));
  ASSERT_EQ(withAlpha.result, 0);
  EXPECT_EQ(withAlpha.image.GetPixelFormat(), PixelFormatBGRA32);
  EXPECT_EQ(Rgba(withAlpha.image), (std::vector<uint8_t>{1, 101, 201, 10, 2, 102, 202, 20,  //
                                                         3, 103, 203, 30}));
  f.entrySize = 16;
  f.firstIndex = 0;
  Decoded fives = Decode(TgaFile(f, map16 + Bytes("\x00\x01\x09", 3)));
  ASSERT_EQ(fives.result, 0);
  EXPECT_EQ(Rgba(fives.image), (std::vector<uint8_t>{0, 0, 0, 255, 8, 8, 8, 255,  //
                                                     74, 74, 74, 255}));

  // A map beyond index 255 is passed over to reach the pixels.
  TgaFields big = Fields(1, 8, 2);
  big.colorMapType = 1, big.firstIndex = 250, big.mapLength = 20, big.entrySize = 24;
  Bytes bigMap;
  for (int k = 0; k < 20; ++k) bigMap += {char(k), char(k), char(k)};
  Decoded beyond = Decode(TgaFile(big, bigMap + "\xFA\xFF"));
  ASSERT_EQ(beyond.result, 0);
  EXPECT_EQ(Rgba(beyond.image), (std::vector<uint8_t>{0, 0, 0, 255, 5, 5, 5, 255}));

  // A true-colour image may carry a map; it is skipped. So is the image ID.
  TgaFields carried = Fields(2, 24);
  carried.idLength = 5, carried.colorMapType = 1, carried.mapLength = 2, carried.entrySize = 15;
  Decoded skipped = Decode(TgaFile(carried, "ident" + Bytes(4, '\x7F') + "\x01\x02\x03"));
  ASSERT_EQ(skipped.result, 0);
  EXPECT_EQ(Rgba(skipped.image), (std::vector<uint8_t>{3, 2, 1, 255}));
}

TEST(TgaDecode, OriginCorners) {
  // Four stored grey values 1, 2, 3, 4 of a 2 x 2 image, in each corner order.
  struct {
    int descriptor;
    std::vector<uint8_t> greys;  // as shown, top row first
  } cases[] = {
      {0x20, {1, 2, 3, 4}},  // top left
      {0x00, {3, 4, 1, 2}},  // bottom left
      {0x10, {4, 3, 2, 1}},  // bottom right
      {0x30, {2, 1, 4, 3}},  // top right
  };
  for (const auto& c : cases) {
    TgaFields f = Fields(3, 8, 2, 2);
    f.descriptor = c.descriptor;
    Decoded d = Decode(TgaFile(f, "\x01\x02\x03\x04"));
    ASSERT_EQ(d.result, 0);
    std::vector<uint8_t> greys;
    const std::vector<uint8_t> rgba = Rgba(d.image);
    for (size_t i = 0; i < rgba.size(); i += 4) greys.push_back(rgba[i]);
    EXPECT_EQ(greys, c.greys) << c.descriptor;
  }
}

TEST(TgaDecode, RunLengthPackets) {
  // 3 x 2 grey: a run of 4 crosses the end of the first row, then a raw packet of 2.
  TgaFields f = Fields(11, 8, 3, 2);
  qvtest::SaveFuzzSeed("tga", "run-length.tga", TgaFile(f, Bytes("\x83\x07\x01\x08\x09", 5)));
  Decoded d = Decode(TgaFile(f, Bytes("\x83\x07\x01\x08\x09", 5)));
  ASSERT_EQ(d.result, 0);
  std::vector<uint8_t> greys;
  const std::vector<uint8_t> rgba = Rgba(d.image);
  for (size_t i = 0; i < rgba.size(); i += 4) greys.push_back(rgba[i]);
  EXPECT_EQ(greys, (std::vector<uint8_t>{7, 7, 7, 7, 8, 9}));
  // A run past the last pixel is cut off; data that ends before a header or inside a packet
  // fails.
  EXPECT_EQ(Decode(TgaFile(f, "\xFF\x07")).result, 0);
  EXPECT_EQ(Decode(TgaFile(f, "\x83\x07")).result, 2);
  EXPECT_EQ(Decode(TgaFile(f, "\x83\x07\x01\x08")).result, 2);
  EXPECT_EQ(Decode(TgaFile(Fields(10, 24), "\x80\x01\x02")).result, 2);
}

TEST(TgaDecode, BadInputFails) {
  const Bytes pixel = "\x01\x02\x03";
  auto with = [&](auto change) {
    TgaFields f;
    change(f);
    return TgaFile(f, pixel);
  };
  ASSERT_EQ(Decode(with([](TgaFields&) {})).result, 0);
  const Bytes bad[] = {
      with([](TgaFields& f) { f.imageType = 16; }),
      with([](TgaFields& f) { f.imageType = 0; }),
      with([](TgaFields& f) { f.imageType = 4; }),
      with([](TgaFields& f) { f.imageType = 7; }),
      with([](TgaFields& f) { f.width = 0; }),
      with([](TgaFields& f) { f.height = 0; }),
      with([](TgaFields& f) { f.depth = 8; }),
      with([](TgaFields& f) { f.depth = 64; }),
      with([](TgaFields& f) { f.imageType = 3, f.depth = 24; }),
      with([](TgaFields& f) { f.colorMapType = 2; }),
      with([](TgaFields& f) { f.mapLength = 1; }),               // a length without a map
      with([](TgaFields& f) { f.imageType = 1, f.depth = 8; }),  // no map
      with([](TgaFields& f) { f.imageType = 1, f.depth = 8, f.colorMapType = 1; }),  // empty
      with([](TgaFields& f) {
        f.imageType = 1, f.depth = 16, f.colorMapType = 1, f.mapLength = 1, f.entrySize = 24;
      }),
      with([](TgaFields& f) {
        f.imageType = 1, f.depth = 8, f.colorMapType = 1, f.mapLength = 1, f.entrySize = 8;
      }),
      with([](TgaFields& f) { f.width = 65535, f.height = 65535, f.depth = 32; }),
      with([](TgaFields& f) { f.width = 65535, f.height = 65535, f.imageType = 10; }),
      with([](TgaFields& f) { f.idLength = 200; }),
  };
  for (const Bytes& file : bad) EXPECT_EQ(Decode(file).result, 2);

  LImageBuffer image = PatternImage(6, 4);
  ExpectPrefixesFail(DecodeTgaImage, EncodeMemory(EncodeTgaImage, image));
  LImageBuffer few;
  ASSERT_TRUE(few.Create(9, 3, PixelFormatBGR24));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 9; ++x) {
      uint8_t* p = imagetest::PixelAt(few, x, y);
      p[0] = uint8_t(x / 4 * 50), p[1] = 7, p[2] = uint8_t(y * 9);
    }
  }
  const Bytes mapped = EncodeMemory(EncodeTgaImage, few);
  ASSERT_EQ(mapped[2], 9);  // run-length coded and colour-mapped
  ExpectPrefixesFail(DecodeTgaImage, mapped);
}

TEST(TgaDecode, ProgressAndCancellation) {
  ExpectDecodeProgress(DecodeTgaImage, EncodeMemory(EncodeTgaImage, PatternImage(30, 300)),
                       "Decoding TGA image");
}

LImageBuffer SolidImage(int width, int height, uint32_t colour, int format = PixelFormatBGRA32) {
  LImageBuffer image;
  image.Create(width, height, format);
  image.Fill(&colour);
  return image;
}

TEST(TgaEncode, ChoosesTheSmallestForm) {
  // One grey level, opaque: grey, 8 bits, no map; one run per 128 pixels.
  const Bytes grey = EncodeMemory(EncodeTgaImage, SolidImage(300, 2, 0xFF808080));
  EXPECT_EQ(grey.substr(0, 18), TgaFile(Fields(11, 8, 300, 2), ""));
  EXPECT_EQ(grey.substr(18), Bytes("\xFF\x80\xFF\x80\xAB\x80"
                                   "\xFF\x80\xFF\x80\xAB\x80"));

  // One colour, not grey: a map of one entry; the last two pixels of a row are a raw packet.
  const Bytes one = EncodeMemory(EncodeTgaImage, SolidImage(258, 1, 0xFF102030));
  TgaFields mapped = Fields(9, 8, 258, 1);
  mapped.colorMapType = 1, mapped.mapLength = 1, mapped.entrySize = 24;
  EXPECT_EQ(one, TgaFile(mapped, "\x30\x20\x10" + Bytes("\xFF\x00\xFF\x00\x01\x00\x00", 7)));

  // 1 x 1: three bytes of true colour beat a map of one entry, and no packet fits in them.
  EXPECT_EQ(EncodeMemory(EncodeTgaImage, SolidImage(1, 1, 0xFF102030)),
            TgaFile(Fields(2, 24), "\x30\x20\x10"));

  // Many colours that never repeat: plain true colour, with alpha when any pixel has it.
  const LImageBuffer noise = NoiseImage(40, 10);
  const Bytes withAlpha = EncodeMemory(EncodeTgaImage, noise);
  TgaFields alpha32 = Fields(2, 32, 40, 10);
  alpha32.descriptor = 0x28;
  EXPECT_EQ(withAlpha.substr(0, 18), TgaFile(alpha32, ""));
  EXPECT_EQ(withAlpha.size(), 18u + 40 * 10 * 4);
  LImageBuffer opaque;
  ASSERT_TRUE(opaque.Create(40, 10, PixelFormatBGR24));
  ASSERT_TRUE(opaque.ConvertFrom(noise));
  EXPECT_EQ(EncodeMemory(EncodeTgaImage, opaque).substr(0, 18), TgaFile(Fields(2, 24, 40, 10), ""));
}

TEST(TgaEncode, ColourMapsAreSortedAndTakeAlpha) {
  // 100 x 100 with 20 colours, not grey: 20 entries of 24 bits, ascending; 8-bit indices.
  LImageBuffer image;
  ASSERT_TRUE(image.Create(100, 100, PixelFormatBGRA32));
  auto colourOf = [](int x, int y) {
    return 0xFF000000u | uint32_t((x * 7 + y * 3) % 20) * 0x0A0301u;
  };
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      const uint32_t c = colourOf(x, y);
      memcpy(imagetest::PixelAt(image, x, y), &c, 4);
    }
  }
  for (bool transparent : {false, true}) {
    SCOPED_TRACE(transparent);
    if (transparent) imagetest::PixelAt(image, 5, 5)[3] = 0;
    const Bytes file = EncodeMemory(EncodeTgaImage, image);
    EXPECT_EQ(uint8_t(file[1]), 1);
    EXPECT_EQ(uint8_t(file[2]) & 7, 1);
    const int colours = transparent ? 21 : 20;
    EXPECT_EQ(uint8_t(file[5]) | uint8_t(file[6]) << 8, colours);
    EXPECT_EQ(uint8_t(file[7]), transparent ? 32 : 24);
    EXPECT_EQ(uint8_t(file[16]), 8);
    EXPECT_EQ(uint8_t(file[17]), transparent ? 0x28 : 0x20);
    const int entry = transparent ? 4 : 3;
    uint32_t previous = 0;
    for (int i = 0; i < colours; ++i) {
      const uint8_t* e = reinterpret_cast<const uint8_t*>(file.data()) + 18 + i * entry;
      const uint32_t c = uint32_t(transparent ? e[3] : 255) << 24 | e[2] << 16 | e[1] << 8 | e[0];
      if (i) {
        EXPECT_LT(previous, c);
      }
      previous = c;
    }
    Decoded d = Decode(file);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.bitsPerPixel, 8);
    LImageBuffer expected;
    ASSERT_TRUE(expected.Create(100, 100, transparent ? PixelFormatBGRA32 : PixelFormatBGR24));
    ASSERT_TRUE(expected.ConvertFrom(image));
    EXPECT_EQ(imagetest::RowBytes(d.image), imagetest::RowBytes(expected));
  }
}

TEST(TgaEncode, RoundTripFormatsFilesAndProgress) {
  const LImageBuffer source = NoiseImage(67, 41);
  ExpectSourceFormatsRoundTrip(EncodeTgaImage, DecodeTgaImage, source, {0, 1, 2, 3, 5, 6}, true);
  // Grey with alpha, ten levels: two bytes a pixel beat a map of ten 4-byte entries.
  LImageBuffer greyAlpha = SolidImage(5, 2, 0x80000000);
  for (int i = 0; i < 10; ++i) {
    uint8_t* p = imagetest::PixelAt(greyAlpha, i % 5, i / 5);
    p[0] = p[1] = p[2] = uint8_t(20 * i);
  }
  const Bytes greyFile = EncodeMemory(EncodeTgaImage, greyAlpha);
  EXPECT_EQ(uint8_t(greyFile[2]) & 7, 3);
  EXPECT_EQ(uint8_t(greyFile[16]), 16);
  Decoded grey = Decode(greyFile);
  ASSERT_EQ(grey.result, 0);
  EXPECT_EQ(imagetest::RowBytes(grey.image), imagetest::RowBytes(greyAlpha));

  ExpectFileOutputMatches(EncodeTgaImage, source);
  ExpectFileOutputMatches(EncodeTgaImage, SolidImage(300, 20, 0xFF123456));
  LImageBuffer tooWide;
  ASSERT_TRUE(tooWide.Create(65536, 1, PixelFormatBGR24));
  int result = 0;
  EncodeMemory(EncodeTgaImage, tooWide, nullptr, &result);
  EXPECT_EQ(result, 2);

  // Through the uncompressed pass and through the packets.
  const LImageBuffer flat = SolidImage(64, 200, 0xFF010203);
  for (const LImageBuffer* subject : {&source, &flat}) {
    Recorder recorder;
    EncodeMemory(EncodeTgaImage, *subject, &recorder, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(recorder.status, "Encoding TGA image");
    EXPECT_TRUE(std::is_sorted(recorder.reports.begin(), recorder.reports.end()));
    EXPECT_NEAR(recorder.reports.back(), 0.999, 1e-9);
    for (int from : {0, 5, 60}) {
      Recorder cancel(from);
      EncodeMemory(EncodeTgaImage, *subject, &cancel, &result);
      EXPECT_EQ(result, 1) << from;
    }
  }
}

TEST(TgaCodec, RegisteredOnBothSides) {
  ASSERT_TRUE(RegisterTgaCodec());
  ExpectRegisteredOnBothSides(kImageCodecTGA, PatternImage(4, 3));
}

// Images of each form the encoder chooses: many colours with and without alpha, few colours
// with and without alpha, grey without alpha; sizes that make runs pay or not. (ImageMagick
// takes grey with alpha, 16 bits a pixel, for 5-bit colour, so that form is not compared.)
std::vector<std::pair<std::string, LImageBuffer>> EncoderSamples() {
  std::vector<std::pair<std::string, LImageBuffer>> samples;
  samples.emplace_back("noise", NoiseImage(37, 23));
  LImageBuffer noiseOpaque;
  noiseOpaque.Create(37, 23, PixelFormatBGR24);
  noiseOpaque.ConvertFrom(NoiseImage(37, 23));
  samples.emplace_back("noise-opaque", std::move(noiseOpaque));
  samples.emplace_back("pattern", PatternImage(37, 23));
  LImageBuffer few = PatternImage(150, 23);
  LImageBuffer grey = PatternImage(150, 23);
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 150; ++x) {
      uint8_t* p = imagetest::PixelAt(few, x, y);
      p[0] = uint8_t(x / 10 * 16), p[1] = uint8_t(y / 4 * 30), p[2] = 90, p[3] = x == 3 ? 0 : 255;
      uint8_t* g = imagetest::PixelAt(grey, x, y);
      g[0] = g[1] = g[2] = uint8_t(x * y), g[3] = 255;
    }
  }
  LImageBuffer fewOpaque;
  fewOpaque.CopyFrom(few);
  for (int y = 0; y < 23; ++y) imagetest::PixelAt(fewOpaque, 3, y)[3] = 255;
  samples.emplace_back("few", std::move(few));
  samples.emplace_back("few-opaque", std::move(fewOpaque));
  samples.emplace_back("grey", std::move(grey));
  return samples;
}

TEST(TgaImageMagick, ReadsWhatWeWrite) {
  QV_REQUIRE_TOOL(convert, "convert");
  for (auto& [name, image] : EncoderSamples()) {
    SCOPED_TRACE(name);
    ExpectConvertReadsOurs(convert, "tga", EncodeTgaImage, DecodeTgaImage, image);
  }
}

TEST(TgaImageMagick, WeReadWhatItWrites) {
  QV_REQUIRE_TOOL(convert, "convert");
  const LImageBuffer colourful = PatternImage(37, 23);
  struct {
    const char* name;
    std::vector<std::string> options;
    bool alpha;
  } cases[] = {
      {"rgb.tga", {"-type", "TrueColor"}, false},
      {"rgba.tga", {"-type", "TrueColorAlpha"}, true},
      {"palette.tga", {"-type", "Palette"}, false},
      {"grey.tga", {"-type", "Grayscale"}, false},
      {"rgb-rle.tga", {"-type", "TrueColor", "-compress", "RLE"}, false},
      {"rgba-rle.tga", {"-type", "TrueColorAlpha", "-compress", "RLE"}, true},
      {"palette-rle.tga", {"-type", "Palette", "-compress", "RLE"}, false},
      {"grey-rle.tga", {"-type", "Grayscale", "-compress", "RLE"}, false},
      {"top-right.tga", {"-type", "TrueColor", "-orient", "TopRight"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // It leaves rows in stored order and only notes the origin corner: orienting applies it.
    qvtest::SaveFuzzSeed("tga", std::string("convert-") + c.name,
                         ExpectWeReadConvertOutput(convert, "tga", DecodeTgaImage, colourful,
                                                   c.options, c.alpha, {"-auto-orient"}));
  }
}

}  // namespace

}  // namespace tga_codec_test
