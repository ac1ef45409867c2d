#include <gtest/gtest.h>

#include "RasterCodecTestUtil.h"
#include "codecs/builtin/PcxCodec.h"

// The file's names stand apart from those of the files compiled with it.
namespace pcx_codec_test {

namespace {

using namespace rastertest;

struct PcxFields {
  int version = 5;
  int encoding = 1;
  int bits = 8;
  int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  int hDpi = 0, vDpi = 0;
  int planes = 3;
  int bytesPerLine = 0;
};

Bytes PcxFile(const PcxFields& f, const Bytes& data) {
  Bytes h(128, '\0');
  auto put16 = [&](int at, int v) {
    h[at] = char(v);
    h[at + 1] = char(v >> 8);
  };
  h[0] = 10;
  h[1] = char(f.version);
  h[2] = char(f.encoding);
  h[3] = char(f.bits);
  put16(4, f.xMin);
  put16(6, f.yMin);
  put16(8, f.xMax);
  put16(10, f.yMax);
  put16(12, f.hDpi);
  put16(14, f.vDpi);
  h[65] = char(f.planes);
  put16(66, f.bytesPerLine);
  return h + data;
}

// An 8-bit file of one plane: width x height indices, then the marker and the palette.
PcxFields Indexed(int width, int height) {
  PcxFields f;
  f.xMax = width - 1;
  f.yMax = height - 1;
  f.planes = 1;
  f.bytesPerLine = width;
  return f;
}

Decoded Decode(const Bytes& file) { return DecodeBoth(DecodePcxImage, file); }

std::vector<uint8_t> Rgb(LImageBuffer& image) {
  std::vector<uint8_t> rgba = Rgba(image), rgb;
  for (size_t i = 0; i < rgba.size(); i += 4)
    rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return rgb;
}

TEST(PcxDecode, TrueColourPlanesAndRuns) {
  // 3 x 2, lines of 4 bytes: red, green, blue per row. A run that starts at the end of the red
  // line goes on into the green one; 0xC0 adds nothing.
  PcxFields f;
  f.xMax = 2, f.yMax = 1, f.bytesPerLine = 4;
  const Bytes data = Bytes("\x01\x02\x03\xC2\x07", 5) + Bytes("\x08\x09\x00", 3) +  // row 0
                     Bytes("\x0A\x0B\x0C\x00", 4) + Bytes("\x10\x11\x12\x00\xC0\x33", 6) +
                     Bytes("\x20\x21\x22\x00", 4) +  // row 1
                     Bytes("\x30\x31\x32\x00", 4);
  qvtest::SaveFuzzSeed("pcx", "truecolour-runs.pcx", PcxFile(f, data));
  Decoded d = Decode(PcxFile(f, data));
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.bitsPerPixel, 24);
  EXPECT_EQ(d.image.GetPixelFormat(), PixelFormatBGR24);
  EXPECT_EQ(Rgb(d.image),
            (std::vector<uint8_t>{1, 7, 0x0A, 2, 8, 0x0B, 3, 9, 0x0C,  //
                                  0x10, 0x20, 0x30, 0x11, 0x21, 0x31, 0x12, 0x22, 0x32}));
  // 0xFF repeats 63 times; plain files take every byte as it is.
  PcxFields wide;
  wide.xMax = 62, wide.bytesPerLine = 64;
  Decoded run =
      Decode(PcxFile(wide, Bytes("\xFF\x05\xC1\x00\xFF\x06\xC1\x00\xFF\x07\xC1\x00", 12)));
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(Rgb(run.image), [] {
    std::vector<uint8_t> v;
    for (int i = 0; i < 63; ++i) v.insert(v.end(), {5, 6, 7});
    return v;
  }());
  PcxFields plain = f;
  plain.encoding = 0;
  plain.yMax = 0;
  Decoded raw =
      Decode(PcxFile(plain, Bytes("\xC1\xC2\xC3\x00\x01\x02\x03\x00\xFF\xFE\xFD\x00", 12)));
  ASSERT_EQ(raw.result, 0);
  EXPECT_EQ(Rgb(raw.image), (std::vector<uint8_t>{0xC1, 1, 0xFF, 0xC2, 2, 0xFE, 0xC3, 3, 0xFD}));
}

TEST(PcxDecode, MonochromeAndPalette) {
  // Width 10, two bytes a line: the first 10 bits count, 1 is white.
  PcxFields mono;
  mono.bits = 1, mono.planes = 1, mono.xMax = 9, mono.bytesPerLine = 2;
  qvtest::SaveFuzzSeed("pcx", "monochrome.pcx", PcxFile(mono, Bytes("\xA5\xBF", 2)));
  Decoded m = Decode(PcxFile(mono, Bytes("\xA5\xBF", 2)));
  ASSERT_EQ(m.result, 0);
  EXPECT_EQ(m.bitsPerPixel, 1);
  std::vector<uint8_t> expected;
  for (int bit : {1, 0, 1, 0, 0, 1, 0, 1, 1, 0}) {
    const uint8_t v = bit ? 255 : 0;
    expected.insert(expected.end(), {v, v, v});
  }
  EXPECT_EQ(Rgb(m.image), expected);

  Bytes palette;
  for (int i = 0; i < 256; ++i) palette += {char(i), char(255 - i), char(i / 2)};
  const Bytes indices("\x00\x01\xC2\xFE", 4);  // 0, 1, 254, 254
  qvtest::SaveFuzzSeed("pcx", "palette.pcx", PcxFile(Indexed(4, 1), indices + "\x0C" + palette));
  Decoded p = Decode(PcxFile(Indexed(4, 1), indices + "\x0C" + palette));
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.bitsPerPixel, 8);
  EXPECT_EQ(Rgb(p.image), (std::vector<uint8_t>{0, 255, 0, 1, 254, 0, 254, 1, 127, 254, 1, 127}));
  // A palette cut short leaves the missing entries black; a wrong or missing marker fails.
  Decoded cut = Decode(PcxFile(Indexed(4, 1), indices + "\x0C" + palette.substr(0, 10)));
  ASSERT_EQ(cut.result, 0);
  EXPECT_EQ(Rgb(cut.image), (std::vector<uint8_t>{0, 255, 0, 1, 254, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Decode(PcxFile(Indexed(4, 1), indices + "\x0B" + palette)).result, 2);
  EXPECT_EQ(Decode(PcxFile(Indexed(4, 1), indices)).result, 2);
}

// 4- and 16-colour pictures: each row holds one bit plane line per plane, plane p giving bit p
// of an index into the colours of the header. Checked against Pillow and ImageMagick.
TEST(PcxDecode, BitPlanesIndexTheHeaderColours) {
  const std::string python = qvtest::FindTool("python3");
  const std::string convert = qvtest::FindTool("convert");
  for (const auto& [planes, width, encoding] :
       {std::tuple{4, 13, 1}, std::tuple{2, 10, 1}, std::tuple{4, 8, 0}, std::tuple{2, 17, 0}}) {
    const int height = 3;
    PcxFields f;
    f.bits = 1, f.planes = planes, f.encoding = encoding;
    f.xMax = width - 1, f.yMax = height - 1;
    f.bytesPerLine = ((width + 15) / 16) * 2;
    std::vector<uint8_t> indices(size_t(width) * height);
    for (size_t i = 0; i < indices.size(); ++i)
      indices[i] = uint8_t((i * 7 + i / 3) % (1 << planes));
    Bytes data;
    for (int y = 0; y < height; ++y) {
      for (int p = 0; p < planes; ++p) {
        Bytes line(f.bytesPerLine, '\0');
        for (int x = 0; x < width; ++x)
          if ((indices[size_t(y) * width + x] >> p) & 1) line[x >> 3] |= char(0x80 >> (x & 7));
        for (char c : line) {
          // Coded files store every byte as a run of one, the way some writers do.
          if (encoding) data += '\xC1';
          data += c;
        }
      }
    }
    Bytes file = PcxFile(f, data);
    for (int i = 0; i < 48; ++i) file[16 + i] = char(i * 5 + 3);
    qvtest::SaveFuzzSeed(
        "pcx", "planes-" + std::to_string(planes) + "-" + std::to_string(width) + ".pcx", file);
    Decoded d = Decode(file);
    ASSERT_EQ(d.result, 0) << planes << " planes";
    EXPECT_EQ(d.bitsPerPixel, planes);
    std::vector<uint8_t> expected;
    for (uint8_t index : indices)
      for (int c = 0; c < 3; ++c) expected.push_back(uint8_t(file[16 + 3 * index + c]));
    const std::vector<uint8_t> ours = Rgb(d.image);
    EXPECT_EQ(ours, expected) << planes << " planes, width " << width;

    qvtest::TempDir dir;
    const std::string path = dir.file("in.pcx");
    ASSERT_TRUE(qvtest::WriteFile(path, file));
    std::vector<std::vector<uint8_t>> references;
    // Pillow reads every PCX file as run-length coded.
    if (encoding && HasPillow(python))
      references.push_back(ReadWithPillow(python, path, width, height));
    if (!convert.empty()) references.push_back(ReadWithConvert(convert, path, width, height));
    for (const std::vector<uint8_t>& theirs : references) {
      ASSERT_EQ(theirs.size(), size_t(width) * height * 4);
      for (size_t i = 0; i < size_t(width) * height; ++i)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(ours[3 * i + c], theirs[4 * i + c]) << planes << " planes, pixel " << i;
    }
  }
  // Three planes of one bit are no layout writers use.
  PcxFields three;
  three.bits = 1, three.planes = 3, three.xMax = 7, three.bytesPerLine = 2;
  EXPECT_EQ(Decode(PcxFile(three, Bytes(6, '\0'))).result, 2);
}

// Files are read in chunks of 64 KiB after the header: a count byte at the last place of the
// first chunk has its value in the next.
TEST(PcxDecode, CountPairAcrossReadChunks) {
  const size_t chunk = CodecByteSource::kFileChunkSize;
  const Bytes data = Bytes(chunk - 1, '\x01') + "\xC5\x02" + Bytes(256 * 257 - chunk - 4, '\x03');
  Bytes palette(768, '\0');
  for (int i = 0; i < 4; ++i) palette[3 * i] = char(10 * i);
  Decoded d = Decode(PcxFile(Indexed(256, 257), data + "\x0C" + palette));
  ASSERT_EQ(d.result, 0);
  const std::vector<uint8_t> rgb = Rgb(d.image);
  for (size_t i : {size_t(0), chunk - 2, chunk - 1, chunk + 3, chunk + 4, rgb.size() / 3 - 1}) {
    const int expected = i < chunk - 1 ? 10 : i < chunk + 4 ? 20 : 30;
    EXPECT_EQ(rgb[3 * i], expected) << i;
  }
}

TEST(PcxDecode, ResolutionAndAspect) {
  PcxFields f = Indexed(1, 1);
  f.planes = 3;
  for (auto [h, v, rx, ry, num, den] :
       {std::tuple{72, 72, 2834u, 2834u, 1, 1}, std::tuple{72, 144, 2834u, 5669u, 2, 1},
        std::tuple{0, 300, 0u, 11811u, 1, 1}}) {
    f.hDpi = h, f.vDpi = v;
    Decoded d = Decode(PcxFile(f, Bytes("\x01\x02\x03", 3)));
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.image.GetResolutionX(), rx);
    EXPECT_EQ(d.image.GetResolutionY(), ry);
    EXPECT_EQ(d.image.GetPixelAspectRatio(), (LRational{num, den}));
  }
}

TEST(PcxDecode, BadInputFails) {
  const Bytes rgb("\x01\x02\x03", 3);
  PcxFields base = Indexed(1, 1);
  base.planes = 3;
  auto with = [&](auto change) {
    PcxFields f = base;
    change(f);
    return PcxFile(f, rgb);
  };
  ASSERT_EQ(Decode(PcxFile(base, rgb)).result, 0);
  for (int version : {0, 2, 3, 4}) {
    EXPECT_EQ(Decode(with([&](PcxFields& f) { f.version = version; })).result, 0) << version;
  }
  const Bytes bad[] = {
      with([](PcxFields& f) { f.version = 1; }),
      with([](PcxFields& f) { f.version = 6; }),
      with([](PcxFields& f) { f.bits = 4; }),
      with([](PcxFields& f) { f.planes = 2; }),
      with([](PcxFields& f) { f.planes = 4; }),
      with([](PcxFields& f) { f.bits = 1; }),  // 1 bit needs one plane
      with([](PcxFields& f) { f.xMin = 5, f.xMax = 4; }),
      with([](PcxFields& f) { f.yMin = 1; }),
      with([](PcxFields& f) { f.xMax = 1; }),  // lines shorter than the width
      with([](PcxFields& f) { f.xMax = 65534, f.yMax = 65535, f.bytesPerLine = 65535; }),
      with([](PcxFields& f) { f.encoding = 0, f.xMax = 1, f.bytesPerLine = 2; }),  // data short
      PcxFile(base, Bytes("\x01\x02\xC3", 3)),      // a count byte with nothing after it
      PcxFile(base, Bytes("\x01\x02\xC3\x09", 4)),  // a run beyond the image
      PcxFile(base, "").substr(0, 127),
  };
  for (const Bytes& file : bad) EXPECT_EQ(Decode(file).result, 2);

  // Every prefix fails, except those that cut only the palette short.
  const Bytes truecolour = EncodeMemory(EncodePcxImage, PatternImage(5, 3));
  ExpectPrefixesFail(DecodePcxImage, truecolour);
  const Bytes indexed =
      PcxFile(Indexed(3, 2), Bytes("\xC3\x07\x01\x02\x03", 5) + "\x0C" + Bytes(768, '\x44'));
  const size_t marker = 128 + 5;
  ExpectPrefixesFail(DecodePcxImage, indexed.substr(0, marker + 3),
                     [&](size_t length) { return length > marker; });
}

TEST(PcxDecode, ProgressAndCancellation) {
  ExpectDecodeProgress(DecodePcxImage, EncodeMemory(EncodePcxImage, PatternImage(30, 300)),
                       "Decoding PCX image");
}

TEST(PcxEncode, HeaderAndRuns) {
  // 3 pixels wide: lines of 4 bytes, each the 3 coded bytes and a 0 pad. Red 192 needs a count
  // byte even alone; 191 does not.
  LImageBuffer image;
  ASSERT_TRUE(image.Create(3, 1, PixelFormatBGR24));
  const uint8_t row[] = {0x10, 0x20, 192, 0x10, 0x20, 191, 0x11, 0x20, 191};  // blue, green, red
  memcpy(image.GetWritablePixels(), row, sizeof row);
  image.SetResolutionX(2835);
  image.SetResolutionY(2835);
  const Bytes file = EncodeMemory(EncodePcxImage, image);
  PcxFields f;
  f.xMax = 2, f.bytesPerLine = 4, f.hDpi = 72, f.vDpi = 72;
  Bytes header = PcxFile(f, "");
  header[68] = 1;  // paletteInfo
  EXPECT_EQ(file.substr(0, 128), header);
  EXPECT_EQ(file.substr(128), Bytes("\xC1\xC0\xC2\xBF\x00"
                                    "\xC3\x20\x00"
                                    "\xC2\x10\x11\x00",
                                    12));

  // 100 equal bytes: runs of 63 and 37.
  LImageBuffer wide;
  ASSERT_TRUE(wide.Create(100, 1, PixelFormatBGR24));
  const uint32_t colour = 0xFFC80000;  // red 200, green and blue 0
  wide.Fill(&colour);
  EXPECT_EQ(EncodeMemory(EncodePcxImage, wide).substr(128),
            Bytes("\xFF\xC8\xE5\xC8\xFF\x00\xE5\x00\xFF\x00\xE5\x00", 12));
}

TEST(PcxEncode, Dpi) {
  LImageBuffer image = PatternImage(2, 2);
  struct {
    uint32_t rx, ry;
    LRational aspect;
    int h, v;
  } cases[] = {
      {2835, 2835, {1, 1}, 72, 72},
      {5000, 2835, {2, 1}, 36, 72},  // horizontal from the vertical resolution and the aspect
      {0, 0, {1, 1}, 0, 0},
      {2835, 5669, {0, 1}, 72, 143},  // no aspect: each from its own resolution
      {2835, 2835, {1, 0}, 0, 72},    // zero denominator
      {4000000000u, 2835, {1, 1000}, 65535, 72},
  };
  for (const auto& c : cases) {
    image.SetResolutionX(c.rx);
    image.SetResolutionY(c.ry);
    image.pixelAspectRatio = c.aspect;
    const Bytes file = EncodeMemory(EncodePcxImage, image);
    EXPECT_EQ(uint8_t(file[12]) | uint8_t(file[13]) << 8, c.h) << c.rx;
    EXPECT_EQ(uint8_t(file[14]) | uint8_t(file[15]) << 8, c.v) << c.ry;
  }
}

TEST(PcxEncode, RoundTripFormatsFilesAndProgress) {
  const LImageBuffer source = PatternImage(67, 41);
  ExpectSourceFormatsRoundTrip(EncodePcxImage, DecodePcxImage, source, {0, 1, 5, 6}, false);
  // Runs of one colour across whole rows.
  LImageBuffer flat;
  ASSERT_TRUE(flat.Create(300, 7, PixelFormatBGR24));
  const uint32_t colour = 0xFFD0C0B0;
  flat.Fill(&colour);
  Decoded d = Decode(EncodeMemory(EncodePcxImage, flat));
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(imagetest::RowBytes(d.image), imagetest::RowBytes(flat));

  ExpectFileOutputMatches(EncodePcxImage, source);
  Recorder recorder;
  int result = -1;
  EncodeMemory(EncodePcxImage, PatternImage(20, 300), &recorder, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(recorder.status, "Encoding PCX image");
  EXPECT_DOUBLE_EQ(recorder.reports.back(), 1.0);
  Recorder cancel(3);
  EncodeMemory(EncodePcxImage, PatternImage(20, 300), &cancel, &result);
  EXPECT_EQ(result, 1);
}

TEST(PcxCodec, RegisteredOnBothSides) {
  ASSERT_TRUE(RegisterPcxCodec());
  ExpectRegisteredOnBothSides(kImageCodecPCX, PatternImage(4, 3, PixelFormatBGR24));
}

TEST(PcxImageMagick, ReadsWhatWeWrite) {
  QV_REQUIRE_TOOL(convert, "convert");
  ExpectConvertReadsOurs(convert, "pcx", EncodePcxImage, DecodePcxImage, PatternImage(37, 23));
  ExpectConvertReadsOurs(convert, "pcx", EncodePcxImage, DecodePcxImage, NoiseImage(64, 9));
}

TEST(PcxImageMagick, WeReadWhatItWrites) {
  QV_REQUIRE_TOOL(convert, "convert");
  // It writes no monochrome files: those are covered by the files made by hand above.
  const LImageBuffer image = PatternImage(37, 23);
  const Bytes rgb = ExpectWeReadConvertOutput(convert, "pcx", DecodePcxImage, image,
                                              {"-type", "TrueColor"}, false);
  EXPECT_EQ(rgb.substr(65, 1), "\x03");  // planes
  qvtest::SaveFuzzSeed("pcx", "convert-truecolour.pcx", rgb);
  const Bytes palette =
      ExpectWeReadConvertOutput(convert, "pcx", DecodePcxImage, image, {"-type", "Palette"}, false);
  EXPECT_EQ(palette.substr(65, 1), "\x01");
  qvtest::SaveFuzzSeed("pcx", "convert-palette.pcx", palette);
}

}  // namespace

}  // namespace pcx_codec_test
