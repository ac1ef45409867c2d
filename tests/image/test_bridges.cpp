// Platform image bridges: every described layout into format 0, rows with padding and images
// in the output's own memory, the orientation tags of JPEG and TIFF files (against ImageMagick's
// auto-orient), corrupt orientation data, and the load entry's stand-in.
#include <gtest/gtest.h>

#include <vector>

#include "image/support/ExifOrientation.h"
#include "image/support/LPlatformImage.h"
#include "image/support/LoadImageFile.h"
#include "tests/image/GeometryTestImages.h"

namespace {

using imagetest::PixelAt;
using imagetest::RowBytes;

// Converts raw pixel memory in many described layouts into 32-bit B, G, R, A buffers, then reads
// orientation tags and turns images upright. Describe wraps a byte vector as a one-row image
// without copying it, so the vector must outlive the description. The orientation tests build
// small TIFF and JPEG blocks in memory, nesting TiffBlock in Segment and Segment in Jpeg, and feed
// them to the reader directly and through a file. Conversion and turning are expected to return 0
// when done and 1 when cancelled, while the orientation reader returns 0 when it finds no usable
// tag.
LPlatformImage Describe(const std::vector<uint8_t>& bytes, int width, int bpc, int bpp, int model,
                        uint32_t info, bool inverted = false) {
  LPlatformImage image;
  image.data = bytes.data();
  image.width = width;
  image.height = 1;
  image.bytesPerRow = bytes.size();
  image.bitsPerComponent = bpc;
  image.bitsPerPixel = bpp;
  image.colourModel = model;
  image.bitmapInfo = info;
  image.invertedCMYK = inverted;
  return image;
}

// Little-endian 32-bit words reverse the bytes in memory: with alpha first, a pixel lies as B, G,
// R, A.
constexpr uint32_t kLittle32 = LPlatformImage::ByteOrder32Little;

TEST(PlatformImage, LayoutsBecomeStraightBGRA) {
  using P = LPlatformImage;
  // Pixel 1: opaque (200, 100, 50); pixel 2: (255, 128, 0) at alpha 128, premultiplied
  // (128, 64, 0). Expected bytes are B, G, R, A.
  const std::vector<uint8_t> opaqueAndHalf = {50, 100, 200, 255, 0, 128, 255, 128};
  // Result for layouts without alpha, where both pixels must come out opaque.
  const std::vector<uint8_t> bothOpaque = {50, 100, 200, 255, 0, 128, 255, 255};
  // Worked values: premultiplied green 64 at alpha 128 gives 64 * 255 / 128 = 127.5, rounded up to
  // 128. The 1-5-5-5 bytes 0x10, 0x7C form 0x7C10, which is red 31, green 0, blue 16, and 16 of 31
  // scales to 132. CMYK 0, 128, 255, 0 gives red 255, green 255 - 128 = 127 and blue 0. The 16-bit
  // samples repeat their byte, so 200, 200 reduces to exactly 200 in either byte order.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int bpc, bpp, model;
    uint32_t info;
    bool inverted;
    std::vector<uint8_t> expected;
  } cases[] = {
      // clang-format off
      {"RGB", {200, 100, 50, 255, 128, 0}, 8, 24, P::ColourRGB, P::AlphaNone, false, bothOpaque},
      {"ARGB", {255, 200, 100, 50, 128, 255, 128, 0}, 8, 32, P::ColourRGB, P::AlphaFirst, false,
       opaqueAndHalf},
      {"BGRA", {50, 100, 200, 255, 0, 128, 255, 128}, 8, 32, P::ColourRGB,
       kLittle32 | P::AlphaFirst, false, opaqueAndHalf},
      {"premultiplied BGRA", {50, 100, 200, 255, 0, 64, 128, 128}, 8, 32, P::ColourRGB,
       kLittle32 | P::AlphaPremultipliedFirst, false, opaqueAndHalf},
      {"premultiplied RGBA", {200, 100, 50, 255, 128, 64, 0, 128}, 8, 32, P::ColourRGB,
       P::AlphaPremultipliedLast, false, opaqueAndHalf},
      {"ABGR", {255, 50, 100, 200, 128, 0, 128, 255}, 8, 32, P::ColourRGB,
       kLittle32 | P::AlphaLast, false, opaqueAndHalf},
      // A skipped byte is filler: zero there is not transparency.
      {"RGBX", {200, 100, 50, 0, 255, 128, 0, 0}, 8, 32, P::ColourRGB, P::AlphaNoneSkipLast,
       false, bothOpaque},
      {"BGRX", {50, 100, 200, 7, 0, 128, 255, 7}, 8, 32, P::ColourRGB,
       kLittle32 | P::AlphaNoneSkipFirst, false, bothOpaque},
      {"RGBA 16 big", {200, 200, 100, 100, 50, 50, 255, 255, 255, 255, 128, 128, 0, 0, 128, 128},
       16, 64, P::ColourRGB, P::AlphaLast, false, opaqueAndHalf},
      {"RGB 16 little", {200, 200, 100, 100, 50, 50, 255, 255, 128, 128, 0, 0}, 16, 48,
       P::ColourRGB, P::ByteOrder16Little, false, bothOpaque},
      {"XRGB 1-5-5-5 little", {0x10, 0x7C, 0xE0, 0x03}, 5, 16, P::ColourRGB,
       P::ByteOrder16Little | P::AlphaNoneSkipFirst, false, {132, 0, 255, 255, 0, 255, 0, 255}},
      {"grey", {90, 200}, 8, 8, P::ColourGrey, P::AlphaNone, false,
       {90, 90, 90, 255, 200, 200, 200, 255}},
      {"grey alpha", {90, 255, 200, 128}, 8, 16, P::ColourGrey, P::AlphaLast, false,
       {90, 90, 90, 255, 200, 200, 200, 128}},
      {"grey 16", {0x5A, 0x5A, 0xC8, 0xC8}, 16, 16, P::ColourGrey, P::AlphaNone, false,
       {90, 90, 90, 255, 200, 200, 200, 255}},
      {"alpha only", {255, 128}, 8, 8, P::ColourAlphaOnly, P::AlphaNone, false,
       {0, 0, 0, 255, 0, 0, 0, 128}},
      {"CMYK", {0, 0, 0, 0, 255, 0, 0, 0}, 8, 32, P::ColourCMYK, P::AlphaNone, false,
       {255, 255, 255, 255, 255, 255, 0, 255}},
      {"CMYK with black", {0, 0, 0, 255, 0, 128, 255, 0}, 8, 32, P::ColourCMYK, P::AlphaNone,
       false, {0, 0, 0, 255, 0, 127, 255, 255}},
      {"inverted CMYK", {255, 255, 255, 255, 0, 255, 255, 255}, 8, 32, P::ColourCMYK,
       P::AlphaNone, true, {255, 255, 255, 255, 255, 255, 0, 255}},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LImageBuffer out;
    ASSERT_EQ(ConvertCGImageToBufferWithProgress(
                  nullptr, &out, Describe(c.bytes, 2, c.bpc, c.bpp, c.model, c.info, c.inverted)),
              0);
    // The format is checked first because the expected bytes only make sense for 4-byte pixels.
    ASSERT_EQ(out.GetPixelFormat(), PixelFormatBGRA32);
    ASSERT_EQ(out.GetWidth(), 2);
    EXPECT_EQ(RowBytes(out), c.expected);
  }
}

TEST(PlatformImage, RefusesWhatItCannotRead) {
  using P = LPlatformImage;
  // One block shared by the cases, which differ in how they describe it; its 64 bytes also serve
  // as the row length.
  const std::vector<uint8_t> bytes(64, 0);
  // Each entry breaks one rule. For example, 17 pixels of 4 bytes need 68 bytes where the row has
  // 64, and the empty vector gives a row length of 0.
  const struct {
    const char* name;
    LPlatformImage image;
  } cases[] = {
      {"1 bit", Describe(bytes, 8, 1, 1, P::ColourGrey, P::AlphaNone)},
      {"2 bits", Describe(bytes, 4, 2, 2, P::ColourGrey, P::AlphaNone)},
      {"32 bits without alpha kind", Describe(bytes, 4, 8, 32, P::ColourRGB, P::AlphaNone)},
      {"CMYK with alpha", Describe(bytes, 4, 8, 32, P::ColourCMYK, P::AlphaLast)},
      {"rows shorter than pixels", Describe(bytes, 17, 8, 32, P::ColourRGB, P::AlphaLast)},
      {"5-6-5 surface", P::FromCairoData(bytes.data(), 4, 4, 2, 8)},
      {"no pixels", Describe({}, 4, 8, 32, P::ColourRGB, P::AlphaLast)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LImageBuffer out;
    EXPECT_FALSE(ConvertCGImageToBuffer(&out, c.image));
  }
  LPlatformImage huge = Describe(bytes, 4, 8, 32, P::ColourRGB, P::AlphaLast);
  // Height times row length exceeds 64 bits here. The image must be refused from its description
  // alone, since only 64 bytes stand behind the pointer.
  huge.height = 1 << 30;
  huge.bytesPerRow = UINT64_MAX / 1000;
  LImageBuffer out;
  EXPECT_FALSE(ConvertCGImageToBuffer(&out, huge));
}

// A premultiplied cairo-style surface of w x h with rows padded to stride.
std::vector<uint8_t> PremultipliedRows(int w, int h, int stride) {
  // Padding is filled with a value of its own, so that a reader who ignores the stride gets
  // visibly wrong pixels.
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * h, 0xEE);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rows[y * stride + 4 * x];
      const int a = (x + y) % 2 ? 255 : 85;  // 85 divides 255: the straight colour is exact
      // The factors run from 0 to 5 fifths, so a channel never exceeds its alpha. At alpha 85 a
      // step is 17, which divides back to 17 * 255 / 85 = 51, the same step as at alpha 255.
      p[0] = static_cast<uint8_t>(a * (x % 6) / 5), p[1] = static_cast<uint8_t>(a * (y % 6) / 5);
      p[2] = static_cast<uint8_t>(a), p[3] = static_cast<uint8_t>(a);
    }
  }
  return rows;
}

TEST(PlatformImage, PaddedRowsReusedBufferAndCancellation) {
  // A row takes 301 * 4 = 1204 bytes of pixels and 12 of padding.
  const int w = 301, h = 700, stride = 4 * w + 12;
  const std::vector<uint8_t> rows = PremultipliedRows(w, h, stride);
  const LPlatformImage image = LPlatformImage::FromCairoData(rows.data(), 0, w, h, stride);
  LImageBuffer out;
  ASSERT_TRUE(out.Create(w, h, PixelFormatBGRA32));
  // Kept to show later that the buffer was not allocated anew.
  const uint8_t* before = out.GetPixels();
  ASSERT_TRUE(ConvertCGImageToBuffer(&out, image));
  EXPECT_EQ(out.GetPixels(), before);  // a matching buffer is written in place
  // Steps of 7 and 5 skip most pixels but still meet every remainder of 6 and both alpha values.
  for (int y = 0; y < h; y += 7) {
    for (int x = 0; x < w; x += 5) {
      const uint8_t* p = PixelAt(out, x, y);
      ASSERT_EQ(p[0], 255 * (x % 6) / 5) << x << ", " << y;
      ASSERT_EQ(p[1], 255 * (y % 6) / 5) << x << ", " << y;
      ASSERT_EQ(p[2], 255);
      ASSERT_EQ(p[3], (x + y) % 2 ? 255 : 85);
    }
  }
  imagetest::CancellingHandler cancel;
  // The handler cancels at its first poll, so the contents of the buffer are not checked after
  // this.
  EXPECT_EQ(ConvertCGImageToBufferWithProgress(&cancel, &out, image), 1);
}

TEST(PlatformImage, ImageInTheOutputsOwnPixels) {
  // The buffer's own bytes described as R, G, B, A: the result swaps red and blue correctly.
  LImageBuffer out;
  ASSERT_TRUE(out.Create(64, 40, PixelFormatBGRA32));
  imagetest::FillPattern(out);
  std::vector<uint8_t> expected = RowBytes(out);
  // Bytes 0 and 2 of a pixel change places, because the source is read as R, G, B, A and written
  // as B, G, R, A.
  for (size_t i = 0; i < expected.size(); i += 4) std::swap(expected[i], expected[i + 2]);
  LPlatformImage own;
  // Source and destination are the same memory. Clearing or replacing the buffer before reading
  // would destroy the image.
  own.data = out.GetPixels();
  own.width = 64;
  own.height = 40;
  own.bytesPerRow = out.GetStride();
  // The fields not set here keep their defaults, which the expected result takes to mean 8-bit RGB
  // in 32 bits.
  own.bitmapInfo = LPlatformImage::AlphaLast;
  ASSERT_TRUE(ConvertCGImageToBuffer(&out, own));
  EXPECT_EQ(RowBytes(out), expected);
}

// ---- Orientation ---------------------------------------------------------------------------

// A TIFF header with one directory entry: the orientation tag with the given type and value.
std::vector<uint8_t> TiffBlock(bool little, int value, int type = 3) {
  // Appends 16 bits in the byte order of the block.
  auto put16 = [&](std::vector<uint8_t>& v, uint32_t x) {
    little ? v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)})
           : v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)});
  };
  auto put32 = [&](std::vector<uint8_t>& v, uint32_t x) {
    // A 32-bit value is two halves, low half first in little-endian blocks and high half first in
    // big-endian ones.
    little ? (put16(v, x & 0xFFFF), put16(v, x >> 16)) : (put16(v, x >> 16), put16(v, x & 0xFFFF));
  };
  std::vector<uint8_t> t = little ? std::vector<uint8_t>{'I', 'I'} : std::vector<uint8_t>{'M', 'M'};
  put16(t, 42);
  // The directory starts at offset 8, right behind the header.
  put32(t, 8);
  put16(t, 2);                                                // two entries
  // The reader has to step over this entry to reach the orientation, and TIFF wants entries in
  // rising tag order.
  put16(t, 0x0100), put16(t, 3), put32(t, 1), put32(t, 640);  // image width first
  put16(t, 0x0112), put16(t, type), put32(t, 1);
  // A 16-bit value sits at the start of the 4-byte value field in both byte orders, so the filler
  // follows it. Writing it as 32 bits would put it in the wrong half of a big-endian block.
  type == 3 ? (put16(t, value), put16(t, 0)) : put32(t, value);
  // No further directory follows. The block is 8 + 2 + 2 * 12 + 4 = 38 bytes long.
  put32(t, 0);
  return t;
}

// A JPEG made of its start, the given segments and an end.
std::vector<uint8_t> Jpeg(const std::vector<std::vector<uint8_t>>& segments) {
  // The start marker; the end marker is added after the segments, which go in unchanged so that
  // tests can pass malformed ones.
  std::vector<uint8_t> j = {0xFF, 0xD8};
  for (const auto& s : segments) j.insert(j.end(), s.begin(), s.end());
  j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

// Builds a JPEG segment: marker, length, identifier, body.
std::vector<uint8_t> Segment(uint8_t marker, const std::string& id,
                             const std::vector<uint8_t>& body) {
  // The length counts its own two bytes but not the marker: a 6-byte identifier and a 38-byte TIFF
  // block give 46. It has to fit in 16 bits.
  const size_t length = 2 + id.size() + body.size();
  // The length is stored high byte first whatever the byte order of the TIFF block inside.
  const std::string bytes = std::string{'\xFF', char(marker), char(length >> 8), char(length)} +
                            id + std::string(body.begin(), body.end());
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The size is given because the identifier ends in two zero bytes; without it the string would
// stop after four characters.
const std::string kExifId("Exif\0\0", 6);

TEST(ExifOrientation, ReadsTagsAndSurvivesCorruptData) {
  std::vector<uint8_t> truncated = TiffBlock(true, 6);
  // Cuts inside the first entry: 8 bytes of header, 2 of count and 10 of the entry's 12.
  truncated.resize(20);
  std::vector<uint8_t> farDirectory = TiffBlock(false, 6);
  // Byte 7 is the lowest byte of the big-endian offset, so the directory would start at 200 in a
  // block of 38 bytes.
  farDirectory[7] = 200;  // directory offset past the end
  std::vector<uint8_t> manyEntries = TiffBlock(true, 6);
  manyEntries[8] = manyEntries[9] = 0xFF;  // 65535 entries in a 38-byte block
  // A scan header with an empty body. Metadata is looked for only ahead of the scan, so a valid
  // tag after it counts as none.
  const std::vector<uint8_t> scan = {0xFF, 0xDA, 0x00, 0x02};
  // Expected 0 means no orientation, which covers damaged data as well as a value of 9, outside 1
  // to 8. A segment length of 1 is invalid because the length includes its own two bytes. In the
  // entry with offset 6, the directory's zero count is the last two bytes of the header itself.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int expected;
  } cases[] = {
      {"TIFF little", TiffBlock(true, 6), 6},
      {"TIFF big", TiffBlock(false, 8), 8},
      {"LONG value", TiffBlock(true, 3, 4), 3},
      {"value out of range", TiffBlock(true, 9), 0},
      {"EXIF block",
       [] {
         // The identifier and TIFF block without a JPEG around them must be recognised too.
         std::vector<uint8_t> b(kExifId.begin(), kExifId.end());
         const std::vector<uint8_t> t = TiffBlock(false, 5);
         b.insert(b.end(), t.begin(), t.end());
         return b;
       }(),
       5},
      {"JPEG", Jpeg({Segment(0xE0, "JFIF", {0, 1, 2}), Segment(0xE1, kExifId, TiffBlock(true, 7))}),
       7},
      {"JPEG with fill bytes", Jpeg({{0xFF, 0xFF}, Segment(0xE1, kExifId, TiffBlock(false, 2))}),
       2},
      {"JPEG XMP only", Jpeg({Segment(0xE1, "http://ns.adobe.com/xap/1.0/", {'<', 'x', '/', '>'})}),
       0},
      {"JPEG EXIF after the scan", Jpeg({scan, Segment(0xE1, kExifId, TiffBlock(true, 6))}), 0},
      {"JPEG bad length", Jpeg({{0xFF, 0xE1, 0x00, 0x01}}), 0},
      {"JPEG segment past the end", {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xF0, 'E', 'x'}, 0},
      {"truncated TIFF", truncated, 0},
      {"directory past the end", farDirectory, 0},
      {"entry count past the end", manyEntries, 0},
      {"directory without entries", {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}, 0},
      {"directory without entries at the end", {'I', 'I', 42, 0, 6, 0, 0, 0}, 0},
      {"empty", {}, 0},
      {"PNG", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, 0},
  };
  qvtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only inputs that yield an orientation are kept as seeds.
    if (c.expected) qvtest::SaveFuzzSeed("exif_orientation", c.name, c.bytes);
    EXPECT_EQ(ReadExifOrientationFromMemory(c.bytes.data(), c.bytes.size()), c.expected);
    // The same file is overwritten for each case, and reading it must agree with reading from
    // memory.
    const std::string path = dir.file("f");
    ASSERT_TRUE(qvtest::WriteFile(path, std::string(c.bytes.begin(), c.bytes.end())));
    EXPECT_EQ(ReadExifOrientation(path.c_str()), c.expected);
  }
  EXPECT_EQ(ReadExifOrientation(dir.file("missing").c_str()), 0);
  // A null pointer is refused even though the size claims 100 bytes.
  EXPECT_EQ(ReadExifOrientationFromMemory(nullptr, 100), 0);
}

// Turns PPM text into an opaque 32-bit image. If the file cannot be decoded, the image returned
// has no pixels.
LImageBuffer FromPPM(const std::string& file) {
  int w = 0, h = 0;
  const std::vector<uint8_t> rgb = imagetest::DecodePPM(file, &w, &h);
  LImageBuffer image;
  if (rgb.empty() || !image.Create(w, h, PixelFormatBGRA32)) return image;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* s = &rgb[(y * w + x) * 3];
      uint8_t* d = PixelAt(image, x, y);
      // PPM lists R, G, B, so the outer two samples change places.
      d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
    }
  }
  return image;
}

TEST(ExifOrientation, UprightAsImageMagickShowsIt) {
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  // Unequal sides make a wrong quarter turn show in the size as well as in the pixels.
  const LImageBuffer scene = geometrytest::MakeOpaquePattern(7, 5);
  ASSERT_TRUE(qvtest::WriteFile(dir.file("scene.ppm"), imagetest::EncodeNetpbm(scene, false)));
  ASSERT_EQ(
      qvtest::RunTool({convert, dir.file("scene.ppm"), "-quality", "95", dir.file("plain.jpg")})
          .exitCode,
      0);
  const std::string plain = qvtest::ReadFile(dir.file("plain.jpg"));
  // Indexed by the tag value, 1 to 8; entry 0 is a filler.
  static const char* kNames[9] = {"",        "TopLeft",  "TopRight",    "BottomRight", "BottomLeft",
                                  "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
  for (int orientation = 1; orientation <= 8; ++orientation) {
    // TIFF through ImageMagick's own tag; JPEG with an EXIF segment spliced in after its start.
    const std::string tiff = dir.file("o" + std::to_string(orientation) + ".tif");
    ASSERT_EQ(
        qvtest::RunTool({convert, dir.file("scene.ppm"), "-orient", kNames[orientation], tiff})
            .exitCode,
        0);
    const std::string jpeg = dir.file("o" + std::to_string(orientation) + ".jpg");
    // Even orientations use little-endian blocks and odd ones big-endian, so both are met in real
    // files.
    const std::vector<uint8_t> app1 =
        Segment(0xE1, kExifId, TiffBlock(orientation % 2 == 0, orientation));
    // The first two bytes are the start marker. The new segment goes directly behind them, ahead
    // of everything else in the file.
    ASSERT_TRUE(qvtest::WriteFile(
        jpeg, plain.substr(0, 2) + std::string(app1.begin(), app1.end()) + plain.substr(2)));
    for (const std::string& file : {tiff, jpeg}) {
      SCOPED_TRACE(file);
      EXPECT_EQ(ReadExifOrientation(file.c_str()), orientation);
      const std::string raw = dir.file("raw.ppm"), upright = dir.file("upright.ppm");
      // The stored pixels without any turn are the input for our own turn, and the auto-oriented
      // copy is the goal. Both are decoded from the same file, so JPEG loss affects them alike and
      // the bytes can be compared exactly.
      ASSERT_EQ(qvtest::RunTool({convert, file, raw}).exitCode, 0);
      ASSERT_EQ(qvtest::RunTool({convert, file, "-auto-orient", upright}).exitCode, 0);
      const LImageBuffer expected = FromPPM(qvtest::ReadFile(upright));
      for (int format : {PixelFormatBGRA32, PixelFormatBGR24, PixelFormatRGB24}) {
        SCOPED_TRACE(format);
        const LImageBuffer decoded = FromPPM(qvtest::ReadFile(raw));
        LImageBuffer image, wanted;
        ASSERT_TRUE(image.Create(decoded.GetWidth(), decoded.GetHeight(), format));
        // Input and goal pass through the same conversion, so any difference left comes from the
        // turn.
        ASSERT_TRUE(image.ConvertFrom(decoded));
        ASSERT_TRUE(wanted.Create(expected.GetWidth(), expected.GetHeight(), format));
        ASSERT_TRUE(wanted.ConvertFrom(expected));
        ASSERT_EQ(ApplyExifOrientation(nullptr, file.c_str(), image), 0);
        // Checked before the bytes, since the orientations from 5 to 8 swap width and height.
        ASSERT_EQ(image.GetWidth(), wanted.GetWidth());
        EXPECT_EQ(RowBytes(image), RowBytes(wanted));
      }
    }
  }
}

TEST(ExifOrientation, SizeResolutionAndCancellation) {
  LImageBuffer image;
  ASSERT_TRUE(image.Create(40, 30, PixelFormatBGRA32));
  imagetest::FillPattern(image);
  image.SetResolutionX(100);
  image.SetResolutionY(200);
  const std::vector<uint8_t> before = RowBytes(image);
  // No tag, already upright and values out of range all count as success with nothing to do.
  for (int untouched : {0, 1, 9, -3}) {
    EXPECT_EQ(ApplyImageOrientation(nullptr, untouched, image), 0);
    EXPECT_EQ(RowBytes(image), before);
  }
  imagetest::CancellingHandler cancel;
  EXPECT_EQ(ApplyImageOrientation(&cancel, 6, image), 1);
  // A cancelled turn must leave the original image whole, not half turned.
  EXPECT_EQ(RowBytes(image), before);
  ASSERT_EQ(ApplyImageOrientation(nullptr, 6, image), 0);
  EXPECT_EQ(image.GetWidth(), 30);
  EXPECT_EQ(image.GetHeight(), 40);
  // A quarter turn swaps the resolutions along with the sides: 100 by 200 becomes 200 by 100.
  EXPECT_EQ(image.GetResolutionX(), 200u);
  // An image no turn can take stays as it was.
  LImageBuffer packed;
  ASSERT_TRUE(packed.Create(6, 4, PixelFormatYUYV422));
  imagetest::FillPattern(packed);
  const std::vector<uint8_t> packedBefore = RowBytes(packed);
  // Unlike an unknown orientation value, a pixel format that cannot be turned is reported as a
  // failure.
  EXPECT_EQ(ApplyImageOrientation(nullptr, 6, packed), 2);
  EXPECT_EQ(RowBytes(packed), packedBefore);
}

TEST(LoadImageFile, FailsUntilTheCodecFrameworkIsLinked) {
  LImageBuffer out;
  // Here 0 goes with an output that holds no image, whereas the conversions above return 0 for
  // success.
  EXPECT_EQ(LoadImageFile(&out, "/nonexistent.png", 1000), 0);
  EXPECT_FALSE(out.IsValid());
}

}  // namespace
