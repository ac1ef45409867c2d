/*
 * Checks the WBMP codec from its variable-length integers up to whole files, using inputs
 * assembled byte by byte. Decode cases join Header with packed rows, run the result from memory
 * and in places from a file too, and reduce the picture to ones and zeros with Bits. Encode cases
 * draw an image and compare the bytes, or decode them again. The encoder draws at random for
 * middle tones, so the tests that want exact bytes use tones where no draw decides. Result 0 means
 * success and 2 means failure.
 */
#include <gtest/gtest.h>

#include "RasterCodecTestUtil.h"
#include "codecs/builtin/WbmpCodec.h"

// The file's names stand apart from those of the files compiled with it.
namespace wbmp_codec_test {

namespace {

using namespace rastertest;

// The two leading zero bytes are the type and the fix header. Width and height arrive already
// encoded, so a test can pass overlong or oversized integers that a numeric parameter could not
// express.
Bytes Header(const Bytes& width, const Bytes& height) { return Bytes(2, '\0') + width + height; }

// 1 for white pixels, 0 for black; every pixel must be one of the two.
std::vector<int> Bits(LImageBuffer& image) {
  std::vector<int> bits;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const uint8_t* p = imagetest::PixelAt(image, x, y);
      EXPECT_TRUE((p[0] == 0 || p[0] == 255) && p[0] == p[1] && p[1] == p[2]) << x << "," << y;
      bits.push_back(p[0] ? 1 : 0);
    }
  }
  return bits;
}

LImageBuffer GreyImage(int width, int height, uint8_t level) {
  LImageBuffer image;
  image.Create(width, height, PixelFormatBGR24);
  // Multiplying by 0x010101 copies the level into the three low bytes: level 64 gives 0xFF404040,
  // and the order of the colour channels makes no difference.
  const uint32_t colour = 0xFF000000u | level * 0x010101u;
  image.Fill(&colour);
  return image;
}

// Each byte carries seven bits, high group first, and its top bit announces another byte: 0x81
// 0x48 is 1 * 128 + 72 = 200. With four more groups to come, a first byte of 0x8F fills exactly 32
// bits, while 0x9F needs a 33rd and must be refused, as must input that ends while a byte is still
// due.
TEST(WbmpIntegers, ReadAndWrite) {
  struct {
    Bytes bytes;
    int result;
    uint32_t value;
  } reads[] = {
      {Bytes(1, '\0'), 0, 0},
      {"\x81\x48", 0, 200},
      {Bytes("\x80\x80\x81\x48"), 0, 200},  // empty leading groups
      {"\x8F\xFF\xFF\xFF\x7F", 0, 0xFFFFFFFF},
      {"\x9F\xFF\xFF\xFF\x7F", 2, 0},  // beyond 32 bits
      {"\x81", 2, 0},
      {"", 2, 0},
  };
  for (const auto& c : reads) {
    LMemoryReader reader(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    CodecByteSource source(&reader);
    uint32_t value = 0;
    EXPECT_EQ(ReadWbmpInteger(source, &value), c.result);
    if (c.result == 0) {
      EXPECT_EQ(value, c.value);
    }
  }
  // The writer must use the fewest groups: 127 still fits one byte, 128 needs two, and 0x0FFFFFFF
  // is the largest value for four.
  struct {
    uint32_t value;
    Bytes bytes;
  } writes[] = {{0, Bytes(1, '\0')},
                {127, "\x7F"},
                {128, Bytes("\x81\x00", 2)},
                {200, "\x81\x48"},
                {0x0FFFFFFF, "\xFF\xFF\xFF\x7F"}};
  for (const auto& c : writes) {
    LMemoryBlock block;
    LMemoryOutput output(&block);
    CodecByteSink sink(&output, nullptr);
    ASSERT_EQ(WriteWbmpInteger(sink, c.value), 0);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(block.GetData()), block.GetSize()), c.bytes);
  }
}

TEST(WbmpDecode, RowsOfBits) {
  // Width 9: two bytes a row, only the top bit of the second counts.
  const Bytes file = Header("\x09", "\x02") + "\xA5\xFF" + Bytes("\x5A\x00", 2);
  qvtest::SaveFuzzSeed("wbmp", "rows.wbmp", file);
  Decoded memory = DecodeMemory(DecodeWbmpImage, file);
  Decoded fromFile = DecodeFile(DecodeWbmpImage, file);
  for (Decoded* d : {&memory, &fromFile}) {
    ASSERT_EQ(d->result, 0);
    EXPECT_EQ(d->bitsPerPixel, 2);
    EXPECT_EQ(d->image.GetPixelFormat(), PixelFormatBGR24);
    EXPECT_EQ(d->image.GetResolutionX(), 0u);
    // 0xA5 is 10100101 and the top bit of 0xFF adds the ninth 1. The remaining seven bits are
    // padding and must not leak into the second row, which starts afresh at 0x5A.
    EXPECT_EQ(Bits(d->image), (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1, 1,  //
                                                0, 1, 0, 1, 1, 0, 1, 0, 0}));
  }
  // Width 1 with its size spelt in more groups than needed.
  qvtest::SaveFuzzSeed("wbmp", "long-sizes.wbmp",
                       Header("\x80\x01", "\x80\x80\x03") + "\x80\x7F\xFF");
  // The groups give width 1 and height 3, so each row is one byte: the top bits of 0x80, 0x7F and
  // 0xFF are 1, 0, 1.
  Decoded narrow =
      DecodeMemory(DecodeWbmpImage, Header("\x80\x01", "\x80\x80\x03") + "\x80\x7F\xFF");
  ASSERT_EQ(narrow.result, 0);
  EXPECT_EQ(Bits(narrow.image), (std::vector<int>{1, 0, 1}));
}

TEST(WbmpDecode, BadInputFails) {
  const Bytes bad[] = {
      Bytes("\x01\x00\x01\x01\x00", 5),                 // type 1
      Bytes("\x00\x01\x01\x01\x00", 5),                 // fix header not 0
      Header(Bytes(1, '\0'), "\x01") + "\x00",          // width 0
      Header("\x01", Bytes(1, '\0')) + "\x00",          // height 0
      Header("\x8F\xFF\xFF\xFF\x7F", "\x01") + "\xFF",  // beyond the signed range
      Header("\x83\xFF\x7F", "\x83\xFF\x7F") + "\xFF",  // 65535 x 65535 from a byte
      Header("\x10", "\x02") + "\xFF\xFF\xFF",          // a row short
  };
  for (const Bytes& file : bad) {
    EXPECT_EQ(DecodeMemory(DecodeWbmpImage, file).result, 2);
    EXPECT_EQ(DecodeFile(DecodeWbmpImage, file).result, 2);
  }
  // Eleven pixels take two bytes a row, so three rows need exactly six. The whole file has to
  // decode first, or failing prefixes would prove nothing about truncation.
  const Bytes valid = Header("\x0B", "\x03") + Bytes(6, '\x55');
  ASSERT_EQ(DecodeMemory(DecodeWbmpImage, valid).result, 0);
  ExpectPrefixesFail(DecodeWbmpImage, valid);
}

TEST(WbmpDecode, ProgressAndCancellation) {
  // 0x81 0x00 is width 128, hence 16 bytes a row, and 0x81 0x48 is 200 rows.
  ExpectDecodeProgress(DecodeWbmpImage,
                       Header(Bytes("\x81\x00", 2), "\x81\x48") + Bytes(16 * 200, '\x0F'),
                       "Decoding WBMP image");
}

TEST(WbmpEncode, ThresholdsAndLayout) {
  // Luminance up to 0.1 is black, from 0.9 white, whatever the draw.
  LImageBuffer image;
  ASSERT_TRUE(image.Create(9, 2, PixelFormatBGRA32));
  // 25 / 255 is about 0.098 and 230 / 255 about 0.902, just outside the two limits. The first row
  // reads 00110101 1 and packs to 0x35 0x80; the second holds the inverted levels, 11001010 0, and
  // packs to 0xCA 0x00.
  const uint8_t levels[] = {0, 25, 230, 255, 0, 255, 25, 230, 255};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 9; ++x) {
      uint8_t* p = imagetest::PixelAt(image, x, y);
      p[0] = p[1] = p[2] = y ? 255 - levels[x] : levels[x];
      p[3] = 0;  // alpha plays no part
    }
  }
  for (int run = 0; run < 3; ++run) {
    const Bytes file = EncodeMemory(EncodeWbmpImage, image);
    EXPECT_EQ(file, Header("\x09", "\x02") + Bytes("\x35\x80\xCA\x00", 4));
  }
  ExpectFileOutputMatches(EncodeWbmpImage, image);
  Recorder recorder;
  EncodeMemory(EncodeWbmpImage, image, &recorder);
  EXPECT_EQ(recorder.status, "Encoding WBMP image");
  EXPECT_TRUE(recorder.reports.empty());
}

TEST(WbmpEncode, MiddleTonesFollowTheLuminance) {
  for (uint8_t level : {64, 128, 191}) {
    SCOPED_TRACE(int(level));
    const LImageBuffer image = GreyImage(200, 150, level);
    const Bytes first = EncodeMemory(EncodeWbmpImage, image);
    const Bytes second = EncodeMemory(EncodeWbmpImage, image);
    EXPECT_NE(first, second);  // the draws differ from run to run
    Decoded d = DecodeMemory(DecodeWbmpImage, first);
    ASSERT_EQ(d.result, 0);
    const std::vector<int> bits = Bits(d.image);
    double white = 0;
    for (int b : bits) white += b;
    white /= bits.size();
    // Half the pixels follow the pattern (share L), half a threshold between 0.25 and 0.75.
    const double l = level / 255.0;
    // For level 64, l is 0.251 and the threshold 0.002, so about 12.6 % of the pixels should be
    // white; level 128 gives about 50.3 %. With 30000 pixels the random scatter stays far below
    // the 0.03 allowed.
    const double threshold = l <= 0.25 ? 0 : l >= 0.75 ? 1 : (l - 0.25) / 0.5;
    EXPECT_NEAR(white, (l + threshold) / 2, 0.03);
  }
}

TEST(WbmpEncode, SourceFormats) {
  LImageBuffer colours = PatternImage(13, 5);
  // Saturate to black and white so that no draw decides.
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 13; ++x) {
      uint8_t* p = imagetest::PixelAt(colours, x, y);
      p[0] = p[1] = p[2] = (x * 7 + y) % 3 ? 255 : 0;
    }
  }
  const Bytes reference = EncodeMemory(EncodeWbmpImage, colours);
  // Black and white survive conversion into each of these formats, so the encoded bytes have to be
  // identical.
  for (int format : {1, 2, 3, 4, 5, 6}) {
    LImageBuffer image;
    ASSERT_TRUE(image.Create(13, 5, format));
    ASSERT_TRUE(image.ConvertFrom(colours));
    EXPECT_EQ(EncodeMemory(EncodeWbmpImage, image), reference) << format;
  }
  Decoded d = DecodeMemory(DecodeWbmpImage, reference);
  ASSERT_EQ(d.result, 0);
  LImageBuffer expected;
  ASSERT_TRUE(expected.Create(13, 5, PixelFormatBGR24));
  ASSERT_TRUE(expected.ConvertFrom(colours));
  EXPECT_EQ(imagetest::RowBytes(d.image), imagetest::RowBytes(expected));

  LImageBuffer empty;
  int result = 0;
  EncodeMemory(EncodeWbmpImage, empty, nullptr, &result);
  EXPECT_EQ(result, 2);
}

TEST(WbmpCodec, RegisteredOnBothSides) {
  ASSERT_TRUE(RegisterWbmpCodec());
  // Level 255 is white whatever the draw, so this image encodes to the same bytes on each run.
  ExpectRegisteredOnBothSides(kImageCodecWBMP, GreyImage(11, 3, 255));
}

TEST(WbmpImageMagick, BothWays) {
  QV_REQUIRE_TOOL(convert, "convert");
  // Ours, of black and white only; its own, from a colourful source.
  LImageBuffer image = PatternImage(29, 11);
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 29; ++x) {
      uint8_t* p = imagetest::PixelAt(image, x, y);
      // In a checkerboard neighbours differ along both axes, so a row shifted by one pixel or a
      // reversed bit order would show.
      p[0] = p[1] = p[2] = (x ^ y) & 1 ? 255 : 0;
    }
  }
  ExpectConvertReadsOurs(convert, "wbmp", EncodeWbmpImage, DecodeWbmpImage, image);
  qvtest::SaveFuzzSeed(
      "wbmp", "convert.wbmp",
      ExpectWeReadConvertOutput(convert, "wbmp", DecodeWbmpImage, PatternImage(37, 23), {}, false));
}

}  // namespace

}  // namespace wbmp_codec_test
