/*
 * Exercises EncodePnmImage and DecodePnmImage on the six netpbm kinds, where settings type 0 to 5
 * writes P1 to P6, the first three as text and the last three as binary. Test bytes go through the
 * local DecodeMemory or DecodeFile into an image, and Greys or Rgb flatten that image into a
 * vector which is compared with hand-worked values, with the other input path, or with what
 * ImageMagick reads. Encode runs the opposite way and returns the written bytes, so round trips
 * chain the two. Result 0 is success, 1 is cancellation and 2 is failure throughout. The
 * dispatcher test registers the codec before it dispatches anything.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "../../image/ImageTestUtil.h"
#include "RasterCodecTestUtil.h"
#include "TestSupport.h"
#include "base/files/LFileWriter.h"
#include "codecs/ImageCodecDispatch.h"
#include "codecs/builtin/PnmCodec.h"

// The file's names stand apart from those of the files compiled with it.
namespace pnm_codec_test {

namespace {

using rastertest::Bytes;
using rastertest::Decoded;
using rastertest::Recorder;

// The id defaults to the general PNM one while DecodeFile passes the PPM one, so comparing the two
// helpers also shows that the kind is taken from the data and not from the id.
Decoded DecodeMemory(const Bytes& bytes, LProgressHandler* progress = nullptr,
                     int32_t id = kImageCodecPNM) {
  return rastertest::DecodeMemory(DecodePnmImage, bytes, progress, id);
}

Decoded DecodeFile(const Bytes& bytes) {
  return rastertest::DecodeFile(DecodePnmImage, bytes, nullptr, kImageCodecPPM);
}

// The pixels as grey levels (blue, green and red checked equal) or as R, G, B bytes.
std::vector<int> Greys(LImageBuffer& image) {
  std::vector<int> greys;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const uint8_t* p = imagetest::PixelAt(image, x, y);
      // Three bytes are read at each pixel, so the image must be in a blue, green, red layout of
      // 24 or 32 bits. A coloured pixel is reported without stopping the loop, and the vector
      // still gets one entry per pixel.
      EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
      greys.push_back(p[0]);
    }
  }
  return greys;
}

std::vector<uint8_t> Rgb(LImageBuffer& image) {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      const uint8_t* p = imagetest::PixelAt(image, x, y);
      // Pixels are stored blue first; reversing them here gives the sample order of a P3 or P6
      // file, so the vector can be compared with file contents directly.
      rgb.insert(rgb.end(), {p[2], p[1], p[0]});
    }
  }
  return rgb;
}

// Returns the encoded bytes. Threshold matters to the two bitmap kinds alone: a grey below it
// becomes a 1 (black), a grey equal to it or above becomes a 0 (white).
Bytes Encode(const LImageBuffer& image, int type, int threshold = 32,
             LProgressHandler* progress = nullptr, int* result = nullptr) {
  LImageEncodeSettings settings;
  settings.pnm.type = type;
  settings.pnm.threshold = threshold;
  LMemoryBlock block;
  LMemoryOutput output(&block);
  LImageEncodeRequest request;
  request.image = &image;
  request.id = kImageCodecPNM;
  request.settings = &settings;
  request.memoryOutput = &output;
  const int r = EncodePnmImage(progress, &request);
  if (result) *result = r;
  // A caller that passes result takes over the checking, which the failure and cancellation tests
  // need. Without it a non-zero code fails the test here, so plain callers can use the bytes
  // without a check of their own.
  EXPECT_TRUE(r == 0 || result) << r;
  return Bytes(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
}

// A colourful pattern in format 0 with every byte value somewhere.
LImageBuffer PatternImage(int width, int height, int pixelFormat = PixelFormatBGRA32) {
  LImageBuffer image;
  image.Create(width, height, pixelFormat);
  imagetest::FillPattern(image, 11);
  return image;
}

TEST(PnmDecode, PlainBitmapWithCommentAndWithoutBlanks) {
  // In a bitmap 1 is black and 0 is white, so 0 1 0 1 0 1 reads as 255 0 255 0 255 0. The second
  // file runs the digits together: each digit of P1 data is a pixel by itself, so 010101 must not
  // be read as one number.
  const std::vector<int> expected = {255, 0, 255, 0, 255, 0};
  for (const Bytes& file : {Bytes("P1\n# made by hand\n3 2\n0 1 0\n1 0 1\n"),
                            Bytes("P1\n# made by hand\n3 2\n010101")}) {
    Decoded d = DecodeMemory(file);
    ASSERT_EQ(d.result, 0) << file;
    EXPECT_EQ(d.image.GetPixelFormat(), PixelFormatBGR24);
    EXPECT_EQ(d.image.GetWidth(), 3);
    EXPECT_EQ(d.image.GetHeight(), 2);
    EXPECT_EQ(d.bitsPerPixel, 1);
    EXPECT_EQ(Greys(d.image), expected);
  }
}

TEST(PnmDecode, BinaryBitmapIgnoresTheUnusedBitsOfARow) {
  // Width 10: two bytes a row; the low six bits of each second byte are noise.
  Decoded d = DecodeMemory(Bytes("P4\n10 2\n") + "\xA5\x3F" + Bytes("\x00\x80", 2));
  // 0xA5 is 10100101, most significant bit first, which gives 0 255 0 255 255 0 255 0. Of 0x3F
  // just the top two bits, both 0, belong to the row. The second row starts with a zero byte,
  // hence the explicit length in its Bytes.
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.bitsPerPixel, 1);
  EXPECT_EQ(Greys(d.image), (std::vector<int>{0,   255, 0,   255, 255, 0,   255, 0,   255, 255,  //
                                              255, 255, 255, 255, 255, 255, 255, 255, 0,   255}));
}

TEST(PnmDecode, SamplesScaleByMaxval) {
  // Samples become v x 255 / maxval, truncated: 0x8000 of 65535 is 127.5 and gives 127, 7 of 15
  // gives 119, and 200 of 1000 gives 51. The reported depth is 8 for a maxval up to 255 and 16
  // above it, in text files too, where samples have no fixed size.
  struct {
    Bytes file;
    std::vector<int> greys;
    int bitsPerPixel;
  } cases[] = {
      {Bytes("P5\n2 1\n65535\n") + Bytes("\xFF\xFF\x80\x00", 4), {255, 127}, 16},
      {Bytes("P5\n3 1\n15\n") + "\x0F\x07\x01", {255, 119, 17}, 8},
      {"P2\n3 1\n15\n15 7 0\n", {255, 119, 0}, 8},
      {"P2\n2 1\n1000\n1000 200\n", {255, 51}, 16},
      {"P2 1 1 255 17", {17}, 8},
  };
  for (const auto& c : cases) {
    Decoded d = DecodeMemory(c.file);
    ASSERT_EQ(d.result, 0) << c.file;
    EXPECT_EQ(d.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(Greys(d.image), c.greys) << c.file;
  }
  // Colour triples the depth, so two-byte samples report 48 bits. Their high byte comes first: FF
  // FF, 80 00, 00 00 is 255, 127, 0.
  Decoded colour = DecodeMemory(Bytes("P6\n1 1\n65535\n") + Bytes("\xFF\xFF\x80\x00\x00\x00", 6));
  ASSERT_EQ(colour.result, 0);
  EXPECT_EQ(colour.bitsPerPixel, 48);
  EXPECT_EQ(Rgb(colour.image), (std::vector<uint8_t>{255, 127, 0}));
  Decoded plain = DecodeMemory("P3 # red, green, blue\n2 1 255\n1 2 3 250 251 252");
  ASSERT_EQ(plain.result, 0);
  EXPECT_EQ(plain.bitsPerPixel, 24);
  EXPECT_EQ(Rgb(plain.image), (std::vector<uint8_t>{1, 2, 3, 250, 251, 252}));
}

TEST(PnmDecode, EndOfHeaderByte) {
  // After "255" exactly one byte of 32 or less; the next byte is a pixel even when it is blank.
  Decoded d = DecodeMemory(Bytes("P6\n1 1\n255\n") + " \x01\x02");
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(Rgb(d.image), (std::vector<uint8_t>{' ', 1, 2}));
  // Here the space ends the header, so the tab after it is the red sample 9. Skipping a run of
  // blanks would shift the pixels and leave the last one short.
  Decoded tab = DecodeMemory(Bytes("P6\n1 1\n255 ") + "\x09\x01\x02");
  ASSERT_EQ(tab.result, 0);
  EXPECT_EQ(Rgb(tab.image), (std::vector<uint8_t>{9, 1, 2}));
  // The byte after maxval is 'A', 65 and so above 32: the header has no proper end and the file is
  // refused although three pixel bytes follow.
  EXPECT_EQ(DecodeMemory(Bytes("P6\n1 1\n255A") + "\x01\x02\x03").result, 2);
}

TEST(PnmDecode, CommentsWhereverSeparatorsGo) {
  // A comment may touch the number before it, as in 255#c, and then it ends that number. Several
  // may follow one another, both in the header and between samples.
  Decoded d =
      DecodeMemory("P3#c\n2#c\n#c\n1#c\n 255#c\n1#c\n2 #c\n3#c\n4 5 6 # trailing comment\n");
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(Rgb(d.image), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  // A comment that runs to the end of the data: fine after the last pixel, not before it.
  Decoded endsInComment = DecodeMemory("P2\n2 1\n255\n7 8 # no line feed");
  ASSERT_EQ(endsInComment.result, 0);
  EXPECT_EQ(Greys(endsInComment.image), (std::vector<int>{7, 8}));
  // The 9 is part of the comment, so the third pixel is missing. In the next case the comment
  // swallows the rest of the data before the first pixel.
  EXPECT_EQ(DecodeMemory("P2\n3 1\n255\n7 8 # no line feed, 9").result, 2);
  EXPECT_EQ(DecodeMemory("P2\n2 # width\n1 255 # no end").result, 2);
}

// Outside input that must fail cleanly: no crash, no hang, no allocation sized by the header.
TEST(PnmDecode, BadInputFails) {
  // The cases run from cut or unknown signatures through header numbers out of range to bad pixel
  // data. 70000 exceeds the largest maxval, 65535; 2147483648 is one more than a 32-bit int holds;
  // 2147483647 squared times 3 overflows a signed 64-bit size. The binary samples above maxval are
  // 0xC8, 200 against 15, and 0x03E9, 1001 against 1000. None of the strings holds a zero byte,
  // which would end it early as a C string.
  const char* files[] = {
      "",
      "P",
      "P7\n1 1\n255\n",
      "Pf\n1 1\n255\n",
      "Q6\n1 1\n255\n",
      "P6\n",
      "P6\n1",
      "P6\n-1 1\n255\n",
      "P6\n1 1\n70000\n",
      "P6\n1 1\n0\n",
      "P2\n1 1\n0\n0\n",
      "P6\n0 5\n255\n",
      "P5\n5 0\n255\n",
      "P2\n99999999999 1\n255\n1\n",
      "P2\n2147483648 1\n255\n1\n",
      "P6\n2147483647 2147483647\n255\nabc",
      "P6\n100000 100000\n255\nabcdef",
      "P4\n100000 100000\n\xFF\xFF",
      "P1\n60000 60000\n0101",
      "P3\n30000 30000\n255\n1 2 3",
      "P2\n1 1\n255\n99999999999\n",
      "P2\n1 1\n255\nx\n",
      "P1\n2 1\n02\n",
      "P1\n2 1\n0",
      "P3\n1 1\n255\n1 2\n",
      // Samples above maxval: damaged data, not white.
      "P5\n3 1\n15\n\x0F\x07\xC8",
      "P6\n1 1\n1000\n\x03\xE9\x01\x01\x01\x01",
      "P2\n2 1\n1000\n1000 200000\n",
      "P3\n1 1\n15\n1 2 16\n",
  };
  for (const char* file : files) {
    EXPECT_EQ(DecodeMemory(file).result, 2) << file;
    EXPECT_EQ(DecodeFile(file).result, 2) << file;
  }
  qvtest::SaveFuzzSeed("pnm", "above-maxval.pgm", std::string("P5\n3 1\n15\n\x0F\x07\xC8"));
  // P7 and the float maps are other formats.
  EXPECT_EQ(DecodeMemory("PF\n1 1\n-1.0\nabcdefghijkl").result, 2);
}

// Every prefix of a valid file either fails or, for text cut after the last number, gives the
// same pixels; memory and file agree on each.
TEST(PnmDecode, TruncatedFilesInMemoryAndFiles) {
  LImageBuffer image = PatternImage(7, 5);
  for (int type = 0; type < 6; ++type) {
    const Bytes full = Encode(image, type);
    // The decoded whole file is the reference, not the source image, because the bitmap and grey
    // kinds do not keep the source colours.
    Decoded reference = DecodeMemory(full);
    ASSERT_EQ(reference.result, 0);
    const std::vector<uint8_t> pixels = Rgb(reference.image);
    for (size_t length = 0; length < full.size(); ++length) {
      const Bytes part = full.substr(0, length);
      Decoded memory = DecodeMemory(part);
      Decoded file = DecodeFile(part);
      ASSERT_EQ(memory.result, file.result) << type << " " << length;
      if (memory.result == 0) {
        // Only text can end early: its last number is complete at the end of the data.
        ASSERT_LT(type, 3) << "binary data cut at " << length;
        const std::vector<uint8_t> got = Rgb(memory.image);
        EXPECT_EQ(got, Rgb(file.image));
        // The last pixel is left out because a cut inside its number can leave a shorter valid
        // one: 123 cut by a digit reads as 12. Three bytes are dropped since Rgb gives three per
        // pixel, for grey kinds as well.
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end() - 3, got.begin()));
      } else {
        ASSERT_EQ(memory.result, 2);
      }
    }
  }
}

TEST(PnmDecode, LargeBinaryFileMatchesMemory) {
  // Larger than the file chunk, odd row length, 16-bit samples: rows straddle the reads.
  const int width = 301, height = 203;
  // Each row is 301 x 3 x 2 = 1806 bytes and the pixel data 366618 bytes. The high and low bytes
  // follow different formulas of the sample index, so a lost or repeated byte at a read boundary
  // changes the values after it.
  Bytes file = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
  for (int i = 0; i < width * height * 3; ++i) {
    file += static_cast<char>(i * 7 >> 3);
    file += static_cast<char>(i * 13);
  }
  Decoded memory = DecodeMemory(file);
  Decoded fromFile = DecodeFile(file);
  ASSERT_EQ(memory.result, 0);
  ASSERT_EQ(fromFile.result, 0);
  const std::vector<uint8_t> rgb = Rgb(memory.image);
  EXPECT_EQ(rgb, Rgb(fromFile.image));
  const size_t last = rgb.size() - 1;
  // Rebuilds the last sample from its index, 183308: the high byte is 138 and the low byte 156,
  // together 35484, which scales to 138. A check against the formula is needed because the memory
  // and file paths could agree on the same wrong pixels.
  const uint32_t sample = uint32_t(uint8_t(last * 7 >> 3)) << 8 | uint8_t(last * 13);
  EXPECT_EQ(rgb[last], sample * 255 / 65535);
}

TEST(PnmDecode, ProgressAndCancellation) {
  LImageBuffer image = PatternImage(40, 250);
  // One text kind and one binary kind, so progress and cancellation are checked in both ways of
  // reading rows.
  for (int type : {2, 5}) {
    const Bytes file = Encode(image, type);
    Recorder recorder;
    ASSERT_EQ(DecodeMemory(file, &recorder).result, 0);
    EXPECT_EQ(recorder.status, "Decoding PNM image");
    // 250 rows in steps of 3: about a hundred reports, rising, ending at 1.
    EXPECT_GE(recorder.reports.size(), 80u);
    EXPECT_LE(recorder.reports.size(), 90u);
    EXPECT_EQ(recorder.reports.front(), 0.0);
    EXPECT_EQ(recorder.reports.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(recorder.reports.begin(), recorder.reports.end()));

    // Recorder's argument is the number of polls that pass before it asks to cancel. With 0 the
    // first poll cancels; with 40 the 41st does, and the count of exactly 41 shows that the
    // decoder stops there without asking again.
    Recorder atOnce(0);
    EXPECT_EQ(DecodeMemory(file, &atOnce).result, 1);
    Recorder midway(40);
    EXPECT_EQ(DecodeMemory(file, &midway).result, 1);
    EXPECT_EQ(midway.polls, 41);
  }
}

TEST(PnmEncode, HeadersAndRows) {
  LImageBuffer image;
  ASSERT_TRUE(image.Create(10, 2, PixelFormatBGR24));
  // Row 0: white, grey 31, grey 32, black, then red; row 1 all white.
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 10; ++x) {
      uint8_t* p = imagetest::PixelAt(image, x, y);
      const int v = y == 1 ? 255 : x == 1 ? 31 : x == 2 ? 32 : x == 3 ? 0 : 255;
      p[0] = p[1] = p[2] = static_cast<uint8_t>(v);
      // Clearing blue and green of the white pixels from x = 4 on leaves pure red, for the colour
      // weights to act on.
      if (y == 0 && x >= 4) p[0] = p[1] = 0;
    }
  }
  // Red: (255 x 76) >> 8 = 75 as grey.
  EXPECT_EQ(Encode(image, 0),
            "P1\n10 2\n0 1 0 1 0 0 0 0 0 0\n"
            "0 0 0 0 0 0 0 0 0 0\n");
  // At the default threshold 32, grey 31 and black become 1 and grey 32 stays 0: bits 0101 0000
  // 00, packed as 50 00. With threshold 100 the red pixels, grey 75, turn black too: 0111 1111 11,
  // packed as 7F C0. Each row starts on a new byte.
  EXPECT_EQ(Encode(image, 3), Bytes("P4\n10 2\n") + Bytes("\x50\x00", 2) + Bytes(2, '\0'));
  EXPECT_EQ(Encode(image, 3, 100), Bytes("P4\n10 2\n") + "\x7F\xC0" + Bytes(2, '\0'));
  EXPECT_EQ(Encode(image, 1),
            "P2\n10 2\n255\n255 31 32 0 75 75 75 75 75 75\n"
            "255 255 255 255 255 255 255 255 255 255\n");
  EXPECT_EQ(Encode(image, 4), Bytes("P5\n10 2\n255\n") + "\xFF\x1F\x20" + Bytes(1, '\0') +
                                  Bytes(6, '\x4B') + Bytes(10, '\xFF'));
  // The header takes 12 characters and the first two pixels 20, hence the prefix of 32.
  EXPECT_EQ(Encode(image, 2).substr(0, 32), "P3\n10 2\n255\n255 255 255 31 31 31");
  const Bytes p6 = Encode(image, 5);
  EXPECT_EQ(p6.substr(0, 12), "P6\n10 2\n255\n");
  EXPECT_EQ(p6.size(), 12u + 60u);
  // The offset is the 12-byte header plus four pixels of three bytes, which lands on the first red
  // pixel and shows that red is written first.
  EXPECT_EQ(p6.substr(12 + 12, 3), Bytes("\xFF\x00\x00", 3));

  // Types outside P1..P6 write nothing.
  int result = 0;
  EXPECT_EQ(Encode(image, 6, 32, nullptr, &result), "");
  EXPECT_EQ(result, 2);
  EXPECT_EQ(Encode(image, -1, 32, nullptr, &result), "");
  EXPECT_EQ(result, 2);
}

// Every source pixel format gives the grey value of the weights (16-bit formats through their
// 5-bit red field), the pixel map its colours, and the round trip keeps them.
TEST(PnmEncode, SourcePixelFormats) {
  const LImageBuffer source = PatternImage(9, 4);
  for (int format : {0, 1, 2, 3, 4, 5, 6, 12}) {
    SCOPED_TRACE(format);
    LImageBuffer image;
    ASSERT_TRUE(image.Create(9, 4, format));
    if (format == PixelFormatIndex8) {
      // The indexed image is filled directly instead of being converted from the source; its index
      // serves as the grey level, as the checks below expect.
      imagetest::FillPattern(image, 3);
    } else {
      ASSERT_TRUE(image.ConvertFrom(source));
    }
    Decoded colour = DecodeMemory(Encode(image, 5));
    Decoded grey = DecodeMemory(Encode(image, 4));
    ASSERT_EQ(colour.result, 0);
    ASSERT_EQ(grey.result, 0);
    const std::vector<uint8_t> rgb = Rgb(colour.image);
    const std::vector<int> greys = Greys(grey.image);
    LImageBuffer greyCopy;
    ASSERT_TRUE(greyCopy.CopyFrom(image));
    ASSERT_EQ(ConvertImageToGreyInPlace(greyCopy), 0);
    for (size_t i = 0; i < greys.size(); ++i) {
      const int r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
      int expected = (r * 76 + g * 155 + b * 25) >> 8;
      // The 16-bit formats keep five bits of the grey, widened again by repeating the top bits:
      // 100 becomes 12 in five bits, then 96 + 3 = 99. The weights add up to 256, so white stays
      // 255.
      if (format >= 2 && format <= 4) expected = (expected >> 3) << 3 | expected >> 5;
      if (format == PixelFormatIndex8) {
        expected = r;
        EXPECT_TRUE(r == g && g == b);
      }
      EXPECT_EQ(greys[i], expected) << i;
    }
    if (format != PixelFormatIndex8 && format != PixelFormatRGB565) {
      // The in-place conversion leaves exactly the values the grey map holds (5-6-5 keeps one
      // more bit of green, so its pixels are not plain grey).
      Decoded again = DecodeMemory(Encode(greyCopy, 5));
      EXPECT_EQ(Greys(again.image), greys);
    }
  }
  // Luma/chroma input is converted on the way.
  LImageBuffer yuv;
  ASSERT_TRUE(yuv.Create(8, 4, PixelFormatYUV420Full));
  const LImageBuffer small = PatternImage(8, 4);
  ASSERT_TRUE(yuv.ConvertFrom(small));
  // Just the result is checked: 4:2:0 shares chroma among neighbouring pixels, so the source
  // colours do not come back exactly.
  EXPECT_EQ(DecodeMemory(Encode(yuv, 5)).result, 0);
}

TEST(PnmEncode, GreyInPlaceKeepsAlphaAndTheTopBit) {
  LImageBuffer bgra;
  ASSERT_TRUE(bgra.Create(1, 1, PixelFormatBGRA32));
  uint8_t* p = imagetest::PixelAt(bgra, 0, 0);
  p[0] = 10, p[1] = 200, p[2] = 100, p[3] = 77;
  ASSERT_EQ(ConvertImageToGreyInPlace(bgra), 0);
  // 7600 + 31000 + 250 = 38850, and shifted right by 8 that is 151. The fourth byte must come
  // through as 77, since the conversion writes the colour bytes alone.
  const int grey = (100 * 76 + 200 * 155 + 10 * 25) >> 8;
  EXPECT_EQ(p[0], grey);
  EXPECT_EQ(p[1], grey);
  EXPECT_EQ(p[2], grey);
  EXPECT_EQ(p[3], 77);

  for (int format : {PixelFormatARGB1555, PixelFormatXRGB1555}) {
    LImageBuffer image;
    ASSERT_TRUE(image.Create(1, 1, format));
    uint8_t* q = imagetest::PixelAt(image, 0, 0);
    q[0] = 0x1F, q[1] = 0x00;  // pure blue, top bit clear
    ASSERT_EQ(ConvertImageToGreyInPlace(image), 0);
    const uint16_t v = uint16_t(q[0] | q[1] << 8);
    // Five-bit blue 31 widens to 255, whose weighted grey is 24, or 3 in five bits. That 3 has to
    // appear in all three fields, 0x0C63. The top bit is expected set for ARGB1555 although it
    // went in clear, and clear for XRGB1555.
    const int g5 = ((255 * 25) >> 8) >> 3;
    EXPECT_EQ(v & 0x7FFF, g5 << 10 | g5 << 5 | g5);
    EXPECT_EQ(v >> 15, format == PixelFormatARGB1555 ? 1 : 0);
  }

  LImageBuffer empty;
  EXPECT_EQ(ConvertImageToGreyInPlace(empty), 2);
}

TEST(PnmEncode, FileOutputMatchesMemoryAndShortWritesFail) {
  LImageBuffer image = PatternImage(33, 17);
  qvtest::TempDir dir;
  for (int type = 0; type < 6; ++type) {
    const std::string path = dir.file("out" + std::to_string(type));
    LFileWriter writer(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    LImageEncodeSettings settings;
    settings.pnm.type = type;
    LImageEncodeRequest request;
    request.image = &image;
    request.id = kImageCodecPPM;
    request.settings = &settings;
    request.fileOutput = &writer;
    ASSERT_EQ(EncodePnmImage(nullptr, &request), 0);
    // The writer is closed before the path is read back, so the comparison sees the finished file.
    writer.Close();
    EXPECT_EQ(qvtest::ReadFile(path), Encode(image, type)) << type;
  }
  // /dev/full takes nothing.
  LFileWriter full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.IsOpen());
  LImageEncodeRequest request;
  request.image = &image;
  request.fileOutput = &full;
  // Opening the device succeeds and it is the writing that fails. The encoder has to pass that on
  // as 2 even if the error only shows when buffered data is flushed.
  EXPECT_EQ(EncodePnmImage(nullptr, &request), 2);
}

TEST(PnmEncode, ProgressAndCancellation) {
  LImageBuffer image = PatternImage(20, 300);
  for (int type : {1, 5}) {
    Recorder recorder;
    int result = -1;
    Encode(image, type, 32, &recorder, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(recorder.status, "Encoding PNM image");
    ASSERT_FALSE(recorder.reports.empty());
    EXPECT_EQ(recorder.reports.back(), 1.0);
    // Cancels after five polls, well before the 300 rows are done; the code must be 1, distinct
    // from the 2 of a failed write.
    Recorder cancel(5);
    Encode(image, type, 32, &cancel, &result);
    EXPECT_EQ(result, 1);
  }
}

TEST(PnmCodec, RegisteredForTheFamilyOnBothSides) {
  // Must come first: the dispatch calls below find the codec through this registration.
  ASSERT_TRUE(RegisterPnmCodec());
  LImageBuffer image = PatternImage(12, 7);
  qvtest::TempDir dir;
  for (int32_t id : {kImageCodecPNM, kImageCodecPBM, kImageCodecPGM, kImageCodecPPM}) {
    // The encoder writes the settings' kind whatever the id; the decoder reads any kind.
    LMemoryBlock block;
    LMemoryOutput output(&block);
    LImageEncodeRequest encode;
    // No settings are attached, so the defaults apply and P6 comes out even under the PBM and PGM
    // ids.
    encode.image = &image;
    encode.id = id;
    encode.memoryOutput = &output;
    ASSERT_EQ(DispatchMemoryEncoder(nullptr, &encode), 0);
    ASSERT_EQ(Bytes(reinterpret_cast<const char*>(block.GetData()), 2), "P6");

    const std::string path = dir.file("f.pnm");
    {
      // The inner scope ends the writer's life before the path is read. The same path serves all
      // four ids, so O_TRUNC is needed to drop the previous round's bytes.
      LFileWriter writer(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      LImageEncodeRequest fileEncode = encode;
      // The copied request still points at the memory block; clearing that leaves the file as its
      // one destination.
      fileEncode.memoryOutput = nullptr;
      fileEncode.fileOutput = &writer;
      ASSERT_EQ(DispatchFileEncoder(nullptr, &fileEncode), 0);
    }
    EXPECT_EQ(qvtest::ReadFile(path),
              Bytes(reinterpret_cast<const char*>(block.GetData()), block.GetSize()));

    LImageBuffer fromMemory, fromFile;
    LMemoryReader reader(block.GetData(), block.GetSize());
    LImageDecodeRequest decode;
    decode.memorySource = &reader;
    decode.id = id;
    decode.out = &fromMemory;
    ASSERT_EQ(DispatchMemoryDecoder(nullptr, &decode), 0);
    EXPECT_EQ(decode.sourceBitsPerPixel, 24);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    LBufferedFileReader fileReader(fd);
    LImageDecodeRequest fileDecode;
    fileDecode.fileSource = &fileReader;
    fileDecode.id = id;
    fileDecode.out = &fromFile;
    ASSERT_EQ(DispatchFileDecoder(nullptr, &fileDecode), 0);
    // The descriptor stays open until the decode is over, because the buffered reader takes its
    // data from it.
    close(fd);
    EXPECT_EQ(Rgb(fromMemory), Rgb(fromFile));
  }
}

// ---- Against ImageMagick ----

// ImageMagick's reading of a file as R, G, B samples; 16-bit samples are brought to 8 bits by
// the decoder's rule (v x 255 / 65535, truncated), so that only the parsing is compared.
std::vector<uint8_t> ReadWithConvert(const std::string& convert, const std::string& path,
                                     int* width, int* height, bool sixteenBits = false) {
  const qvtest::ToolResult run =
      qvtest::RunTool({convert, path, "-depth", sixteenBits ? "16" : "8", "ppm:-"});
  // On failure the vector is empty and width and height keep the zeros the callers set, so their
  // size checks fail instead of comparing nothing.
  if (run.exitCode != 0) return {};
  if (!sixteenBits) return imagetest::DecodePPM(run.output, width, height);
  int maxval = 0, consumed = 0;
  // sscanf does not count %n, so a full match returns 3. consumed is then the offset just after
  // maxval, and the one further byte added below is the separator before the samples.
  if (sscanf(run.output.c_str(), "P6 %d %d %d%n", width, height, &maxval, &consumed) != 3 ||
      maxval != 65535) {
    return {};
  }
  const size_t count = size_t(*width) * *height * 3;
  // Two bytes per sample must be present before the loop reads them; shorter output counts as a
  // failed run.
  if (run.output.size() < consumed + 1 + 2 * count) return {};
  const uint8_t* p = reinterpret_cast<const uint8_t*>(run.output.data()) + consumed + 1;
  std::vector<uint8_t> samples(count);
  for (size_t i = 0; i < count; ++i)
    samples[i] = uint8_t((p[2 * i] << 8 | p[2 * i + 1]) * 255 / 65535);
  return samples;
}

TEST(PnmImageMagick, ReadsWhatWeWrite) {
  QV_REQUIRE_TOOL(convert, "convert");
  LImageBuffer image = PatternImage(37, 23);
  qvtest::TempDir dir;
  for (int type = 0; type < 6; ++type) {
    SCOPED_TRACE(type);
    const std::string path = dir.file("ours" + std::to_string(type) + ".pnm");
    ASSERT_TRUE(qvtest::WriteFile(path, Encode(image, type)));
    int width = 0, height = 0;
    const std::vector<uint8_t> theirs = ReadWithConvert(convert, path, &width, &height);
    ASSERT_EQ(width, 37);
    ASSERT_EQ(height, 23);
    Decoded ours = DecodeMemory(qvtest::ReadFile(path));
    ASSERT_EQ(ours.result, 0);
    // Grey and bitmap files arrive from the tool as a pixel map with equal channels, the same
    // shape Rgb gives, so one comparison serves all six kinds.
    EXPECT_EQ(theirs, Rgb(ours.image));
  }
}

TEST(PnmImageMagick, WeReadWhatItWrites) {
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  // The source: our own pattern handed over as a binary pixel map.
  const std::string source = dir.file("source.ppm");
  // The source comes from the imagetest helper and not from EncodePnmImage, so this test does not
  // rest on the encoder tested above.
  ASSERT_TRUE(qvtest::WriteFile(source, imagetest::EncodeNetpbm(PatternImage(29, 19), false)));
  // ImageMagick picks the kind from the file extension, and -compress none turns it from binary to
  // text. The 16-bit depths bring in two-byte samples.
  struct {
    const char* name;
    std::vector<std::string> options;
    const char* magic;
  } cases[] = {
      {"a.pbm", {"-compress", "none"}, "P1"},
      {"b.pgm", {"-compress", "none"}, "P2"},
      {"c.ppm", {"-compress", "none"}, "P3"},
      {"d.pbm", {}, "P4"},
      {"e.pgm", {"-depth", "8"}, "P5"},
      {"f.ppm", {"-depth", "8"}, "P6"},
      {"g.pgm", {"-depth", "16"}, "P5"},
      {"h.ppm", {"-depth", "16"}, "P6"},
      {"i.pgm", {"-depth", "16", "-compress", "none"}, "P2"},
      {"j.ppm", {"-depth", "16", "-compress", "none"}, "P3"},
      {"k.pgm", {"-depth", "4"}, "P5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    std::vector<std::string> argv = {convert, source};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(path);
    ASSERT_EQ(qvtest::RunTool(argv).exitCode, 0);
    const Bytes file = qvtest::ReadFile(path);
    // Checking the signature makes sure the intended kind was written; otherwise a case could pass
    // while testing a different branch of the decoder.
    ASSERT_EQ(file.substr(0, 2), c.magic);
    qvtest::SaveFuzzSeed("pnm", std::string("convert-") + c.name, file);
    int width = 0, height = 0;
    // Deep files are fetched from the tool at 16 bits and reduced here by truncation. Letting the
    // tool reduce them could round instead: 32768 would give 128 where the decoder gives 127.
    const bool sixteen = std::find(c.options.begin(), c.options.end(), "16") != c.options.end();
    const std::vector<uint8_t> theirs = ReadWithConvert(convert, path, &width, &height, sixteen);
    ASSERT_EQ(width, 29);
    Decoded memory = DecodeMemory(file);
    Decoded fromFile = DecodeFile(file);
    ASSERT_EQ(memory.result, 0);
    ASSERT_EQ(fromFile.result, 0);
    EXPECT_EQ(Rgb(memory.image), theirs);
    EXPECT_EQ(Rgb(fromFile.image), theirs);
  }
}

}  // namespace

}  // namespace pnm_codec_test
