#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../image/ImageTestUtil.h"
#include "codecs/builtin/BmpCodec.h"
#include "image/colour/PaletteMapping.h"
#include "image/model/LImagePixelReader.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t Get(const Bytes& b, size_t at, int n = 4) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint32_t{b.at(at + i)} << (8 * i);
  return v;
}

// A hand-made bitmap: info header of any size, masks, palette and rows as given.
struct Dib {
  uint32_t headerSize = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
  int32_t xPels = 0;
  int32_t yPels = 0;
  std::vector<uint32_t> masks;    // after a 40-byte header, else inside the header
  std::vector<uint32_t> palette;  // 0x00RRGGBB
  Bytes pixels;
  int64_t offsetDelta = 0;  // moves the file header's pixel data offset

  Dib& HeaderSize(uint32_t v) { return headerSize = v, *this; }
  Dib& Width(int32_t v) { return width = v, *this; }
  Dib& Height(int32_t v) { return height = v, *this; }
  Dib& Bits(int v) { return bits = uint16_t(v), *this; }
  Dib& Compression(uint32_t v) { return compression = v, *this; }
  Dib& ColorsUsed(uint32_t v) { return colorsUsed = v, *this; }
  Dib& XPels(int32_t v) { return xPels = v, *this; }
  Dib& YPels(int32_t v) { return yPels = v, *this; }
  Dib& Masks(std::vector<uint32_t> v) { return masks = std::move(v), *this; }
  Dib& Palette(std::vector<uint32_t> v) { return palette = std::move(v), *this; }
  Dib& Pixels(Bytes v) { return pixels = std::move(v), *this; }

  Bytes DibBytes(size_t* pixelStart = nullptr) const {
    Bytes b;
    Put(b, headerSize, 4);
    if (headerSize == 12) {
      Put(b, uint32_t(width), 2);
      Put(b, uint32_t(height), 2);
      Put(b, 1, 2);
      Put(b, bits, 2);
    } else {
      for (uint32_t v : {uint32_t(width), uint32_t(height)}) Put(b, v, 4);
      Put(b, 1, 2);
      Put(b, bits, 2);
      for (uint32_t v : {compression, 0u, uint32_t(xPels), uint32_t(yPels), colorsUsed, 0u}) {
        Put(b, v, 4);
      }
      for (size_t i = 0; i < masks.size() && (headerSize == 40 || b.size() < headerSize); ++i) {
        Put(b, masks[i], 4);
      }
      // A header size beyond the data is padded only so far; a shorter second-generation
      // header ends where its size says.
      while (b.size() < headerSize && b.size() < 4096) b.push_back(0);
      if (headerSize > 12 && headerSize < 40) b.resize(headerSize);
    }
    for (uint32_t c : palette) Put(b, c, headerSize == 12 ? 3 : 4);
    if (pixelStart) *pixelStart = b.size();
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
  }

  Bytes BmpBytes() const {
    size_t start = 0;
    const Bytes dib = DibBytes(&start);
    Bytes b = {'B', 'M'};
    Put(b, uint32_t(14 + dib.size()), 4);
    Put(b, 0, 4);
    Put(b, uint32_t(int64_t(14 + start) + offsetDelta), 4);
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
  }
};

// File rows of the given pixel values (indices or packed values), each padded to 4 bytes.
Bytes Rows(int bits, int width, const std::vector<uint32_t>& values) {
  Bytes b;
  for (size_t start = 0; start < values.size(); start += width) {
    const size_t rowStart = b.size();
    uint32_t acc = 0;
    int filled = 0;
    for (int x = 0; x < width; ++x) {
      const uint32_t v = values[start + x];
      if (bits >= 8) {
        Put(b, v, bits / 8);
        continue;
      }
      acc = acc << bits | v;
      filled += bits;
      if (filled == 8) {
        b.push_back(uint8_t(acc));
        acc = filled = 0;
      }
    }
    if (filled) b.push_back(uint8_t(acc << (8 - filled)));
    while ((b.size() - rowStart) % 4) b.push_back(0);
  }
  return b;
}

// Pixel (x, y) from the top as 0xAARRGGBB.
uint32_t PixelAt(const LImageBuffer& image, int x, int y) {
  LImagePixelReader reader(image, 0);
  reader.MoveTo(x, y);
  return reader.GetPixel();
}
std::vector<uint32_t> AllPixels(const LImageBuffer& image) {
  std::vector<uint32_t> out;
  for (LImagePixelReader r(image, 0); r.HasMore(); r.Next()) out.push_back(r.GetPixel());
  return out;
}

class Recorder : public imagetest::CancellingHandler {
 public:
  explicit Recorder(int cancelFrom = INT_MAX) : CancellingHandler(cancelFrom) {}
  void SetStatusText(const char* text, int line) override {
    if (line >= 0 && line < 2 && status[line].empty()) status[line] = text;
  }
  std::string status[2];
};

class BmpCodec : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(RegisterBmpCodec()); }

  // Decodes from memory and from a file; both must give the same result and pixels.
  int Decode(const Bytes& bytes, int32_t id, LImageBuffer* out, int32_t* bits = nullptr) {
    LMemoryReader reader(bytes.data(), bytes.size());
    LImageDecodeRequest request;
    request.memorySource = &reader;
    request.id = id;
    request.out = out;
    const int result = DispatchMemoryDecoder(&progress, &request);
    if (bits) *bits = request.sourceBitsPerPixel;

    const std::string path = dir.file("in");
    EXPECT_TRUE(qvtest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    LBufferedFileReader fileReader(fd);
    LImageBuffer fromFile;
    LImageDecodeRequest fileRequest;
    fileRequest.fileSource = &fileReader;
    fileRequest.id = id;
    fileRequest.out = &fromFile;
    EXPECT_EQ(DispatchFileDecoder(&progress, &fileRequest), result);
    close(fd);
    if (result == 0) {
      EXPECT_EQ(fileRequest.sourceBitsPerPixel, request.sourceBitsPerPixel);
      EXPECT_EQ(fromFile.GetPixelFormat(), out->GetPixelFormat());
      EXPECT_EQ(AllPixels(fromFile), AllPixels(*out));
    }
    return result;
  }

  // Encodes to memory and to a file; both must give the same result and bytes.
  int Encode(const LImageBuffer& image, int32_t id, Bytes* bytes, int depth = 3,
             uint32_t background = 0xFFFFFFFF, LProgressHandler* handler = nullptr) {
    LImageEncodeSettings settings;
    settings.bmp.SetPixelFormat(uint32_t(depth));
    settings.bmp.background = LPixelColour::FromWord(background);
    LMemoryBlock block;
    LMemoryOutput output(&block);
    LImageEncodeRequest request;
    request.image = &image;
    request.id = id;
    request.settings = &settings;
    request.memoryOutput = &output;
    const int result = DispatchMemoryEncoder(handler ? handler : &progress, &request);
    bytes->assign(block.GetData(), block.GetData() + block.GetSize());

    const std::string path = dir.file("out");
    LFileWriter writer(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    LImageEncodeRequest fileRequest = request;
    fileRequest.memoryOutput = nullptr;
    fileRequest.fileOutput = &writer;
    EXPECT_EQ(DispatchFileEncoder(handler ? nullptr : &progress, &fileRequest), result);
    writer.Close();
    if (result == 0) {
      const std::string file = qvtest::ReadFile(path);
      EXPECT_EQ(Bytes(file.begin(), file.end()), *bytes);
    }
    return result;
  }

  imagetest::CancellingHandler progress{INT_MAX};
  qvtest::TempDir dir;
};

TEST_F(BmpCodec, RefusesBadInput) {
  const Dib good = Dib()
                       .Width(2)
                       .Height(2)
                       .Bits(8)
                       .ColorsUsed(2)
                       .Palette({0x000000, 0xFFFFFF})
                       .Pixels(Rows(8, 2, {0, 1, 1, 0}));
  auto bmp = [](Dib d) { return d.BmpBytes(); };
  auto with = [&](auto change) {
    Dib d = good;
    change(d);
    return d.BmpBytes();
  };
  Bytes badMagic = good.BmpBytes();
  badMagic[1] = 'A';
  const Bytes full = good.BmpBytes();
  auto rle = [](int bits, std::vector<uint8_t> stream, int width = 4, int height = 2) {
    return Dib()
        .Width(width)
        .Height(height)
        .Bits(uint16_t(bits))
        .Compression(bits == 8 ? 1u : 2u)
        .ColorsUsed(3)
        .Palette({1, 2, 3})
        .Pixels(stream)
        .BmpBytes();
  };
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"short file header", Bytes(full.begin(), full.begin() + 10)},
      {"wrong magic", badMagic},
      {"short info header", Bytes(full.begin(), full.begin() + 30)},
      {"header size between core and 16", with([](Dib& d) { d.headerSize = 14; })},
      {"header size that cuts a field", with([](Dib& d) { d.headerSize = 22; })},
      {"header size 0", with([](Dib& d) { d.headerSize = 0; })},
      {"header larger than the file", with([](Dib& d) { d.headerSize = 0xFFFFFFF0; })},
      {"compression 4", with([](Dib& d) { d.compression = 4; })},
      {"bit depth 3", with([](Dib& d) { d.bits = 3; })},
      {"bit depth 0", with([](Dib& d) { d.bits = 0; })},
      {"bit depth 64", with([](Dib& d) { d.bits = 64; })},
      {"RLE8 at 4 bits", with([](Dib& d) { d.bits = 4, d.compression = 1; })},
      {"RLE4 at 8 bits", with([](Dib& d) { d.compression = 2; })},
      {"bit fields at 24 bits", with([](Dib& d) { d.bits = 24, d.compression = 3; })},
      {"overlapping masks",
       bmp(Dib().Bits(16).Compression(3).Masks({0xF800, 0x0FE0, 0x1F}).Pixels({0, 0, 0, 0}))},
      {"16-bit mask above 0xFFFF",
       bmp(Dib().Bits(16).Compression(3).Masks({0x1F0000, 0x07E0, 0x1F}).Pixels({0, 0}))},
      {"zero width", with([](Dib& d) { d.width = 0; })},
      {"negative width", with([](Dib& d) { d.width = -2; })},
      {"smallest height", with([](Dib& d) { d.height = INT32_MIN; })},
      {"huge size", with([](Dib& d) { d.width = d.height = 0x7FFFFFFF; })},
      {"too many bytes", with([](Dib& d) { d.width = 70000, d.height = 70000, d.bits = 32; })},
      {"offset inside the info header", with([](Dib& d) { d.offsetDelta = -12; })},
      // The palette is cut at the offset: index 1 is beyond it.
      {"offset inside the palette", with([](Dib& d) { d.offsetDelta = -4; })},
      {"index beyond the palette", with([](Dib& d) {
         d.pixels = Rows(8, 2, {0, 1, 2, 0});
       })},
      {"1-bit index beyond the palette",
       bmp(Dib().Width(9).Bits(1).ColorsUsed(1).Palette({0}).Pixels({0, 0x80, 0, 0}))},
      {"top-down RLE", with([](Dib& d) { d.height = -2, d.compression = 1; })},
      {"run past the row", rle(8, {5, 1, 0, 1})},
      {"run past the padded row", rle(8, {5, 1, 0, 1}, 3)},
      {"run past the padded 4-bit row", rle(4, {9, 1, 1, 0, 0, 0, 1, 0}, 7)},
      {"run past the image", rle(8, {4, 1, 0, 0, 4, 1, 0, 0, 1, 1, 0, 1})},
      {"delta past the row", rle(8, {4, 1, 0, 2, 1, 0, 0, 1})},
      {"delta past the image", rle(8, {1, 1, 0, 2, 0, 3, 0, 1, 0, 0})},
      {"rows beyond the height", rle(8, {4, 1, 0, 0, 4, 1, 0, 0, 0, 0, 0, 1})},
      // Fewer bytes than a stream drawing every pixel needs: not believed.
      {"stream too short for the image", rle(8, {4, 1, 0, 0, 4, 1})},
      {"RLE index beyond the palette", rle(8, {4, 3, 0, 0, 4, 1, 0, 0, 0, 1})},
      {"RLE4 absolute run past the padded row",
       rle(4, {0, 9, 0x11, 0x11, 0x11, 0x11, 0x10, 0, 0, 1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LImageBuffer out;
    EXPECT_EQ(Decode(c.bytes, kImageCodecBMP, &out), 2);
  }
  // The same DIB refusals without a file header; a DIB never looks for a pixel offset.
  Dib bad = good;
  bad.headerSize = 38;
  LImageBuffer out;
  EXPECT_EQ(Decode(bad.DibBytes(), kImageCodecDIB, &out), 2);
  EXPECT_EQ(Decode(Bytes{40, 0, 0}, kImageCodecDIB, &out), 2);
  EXPECT_EQ(Decode(good.DibBytes(), kImageCodecDIB, &out), 0);
}

// Damaged copies of valid files of every kind (sizes left alone: huge ones are refused above)
// decode or fail cleanly; the sanitizer build checks that nothing is read or written out of
// bounds.
TEST_F(BmpCodec, SurvivesDamagedFiles) {
  const std::vector<uint32_t> palette = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const Dib valid[] = {
      Dib().Width(5).Height(3).Bits(8).ColorsUsed(16).Palette(palette).Pixels(Bytes(24, 3)),
      Dib().Width(5).Height(3).Bits(4).ColorsUsed(16).Palette(palette).Pixels(Bytes(12, 0x12)),
      Dib().Width(9).Height(2).Bits(1).ColorsUsed(2).Palette({0, 0xFFFFFF}).Pixels(Bytes(8, 0x5A)),
      Dib().Width(5).Height(2).Bits(8).Compression(1).ColorsUsed(16).Palette(palette).Pixels(
          {3, 1, 0, 3, 1, 2, 3, 0, 0, 0, 5, 4, 0, 1}),
      Dib().Width(5).Height(2).Bits(4).Compression(2).ColorsUsed(16).Palette(palette).Pixels(
          {3, 0x12, 0, 3, 0x12, 0x30, 0, 0, 5, 0x45, 0, 1}),
      Dib()
          .Width(3)
          .Height(2)
          .Bits(16)
          .Compression(3)
          .Masks({0xF800, 0x07E0, 0x1F})
          .Pixels(Bytes(16, 0xA5)),
      Dib()
          .HeaderSize(124)
          .Width(3)
          .Height(-2)
          .Bits(32)
          .Compression(3)
          .Masks({0xFF0000, 0xFF00, 0xFF, 0xFF000000})
          .Pixels(Bytes(24, 0x80)),
      Dib().HeaderSize(12).Width(3).Height(2).Bits(4).Palette(palette).Pixels(Bytes(8, 0x21)),
  };
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245 + 12345, seed >> 8; };
  for (const Dib& dib : valid) {
    const Bytes original = dib.BmpBytes();
    LImageBuffer out;
    ASSERT_EQ(Decode(original, kImageCodecBMP, &out), 0);
    for (int round = 0; round < 400; ++round) {
      Bytes damaged = original;
      for (int n = next() % 4 + 1; n > 0; --n) {
        const size_t at = next() % damaged.size();
        if (at < 18 || at >= 26) damaged[at] = static_cast<uint8_t>(next());
      }
      if (next() % 3 == 0) damaged.resize(next() % damaged.size() + 1);
      LMemoryReader reader(damaged.data(), damaged.size());
      LImageDecodeRequest request;
      request.memorySource = &reader;
      request.out = &out;
      const int result = DecodeBmpImage(&progress, &request);
      ASSERT_TRUE(result == 0 || result == 2);
      if (result == 0) {
        ASSERT_TRUE(out.IsValid());
      }
    }
  }
}

// A version 5 header naming an embedded profile that lies beyond the data, that no picture
// holds, or that is no profile: the picture reads as stored, without one.
TEST_F(BmpCodec, EmbeddedProfilesThatAreNotThereAreLeftOut) {
  const Dib dib = Dib().HeaderSize(124).Width(2).Height(1).Bits(24).Pixels(Bytes(8, 0x40));
  const struct {
    const char* what;
    uint32_t offset, size;
  } cases[] = {
      {"beyond the data", 4000, 600},
      {"offset past 4 GB", 0xFFFFFFFF, 600},
      {"larger than any profile", 124, 0xFFFFFFF0},
      {"no profile", 124, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = dib.BmpBytes();
    const size_t header = 14;
    for (int i = 0; i < 4; ++i) {
      file[header + 56 + i] = uint8_t(0x4D424544u >> (8 * i));  // "MBED"
      file[header + 112 + i] = uint8_t(c.offset >> (8 * i));
      file[header + 116 + i] = uint8_t(c.size >> (8 * i));
    }
    LImageBuffer out;
    ASSERT_EQ(Decode(file, kImageCodecBMP, &out), 0);
    EXPECT_FALSE(out.GetColourProfile());
    EXPECT_EQ(out.GetPixels()[0], 0x40);
  }
}

TEST_F(BmpCodec, DecodesEveryDepth) {
  const std::vector<uint32_t> two = {0x000000, 0xFFFFFF};
  const std::vector<uint32_t> four = {0x112233, 0x445566, 0x778899, 0xAABBCC};
  struct Case {
    const char* what;
    Dib dib;
    int format;
    std::vector<uint32_t> top;  // the pixels from the top row, 0xRRGGBB (alpha 255) or words
  };
  std::vector<uint32_t> all256(256);
  for (uint32_t i = 0; i < 256; ++i) all256[i] = i * 0x010101;
  const Case cases[] = {
      // 9 pixels of 1 bit use 2 bytes of a 4-byte row; the first pixel is the top bit.
      {"1 bit",
       Dib().Width(9).Height(2).Bits(1).ColorsUsed(2).Palette(two).Pixels(
           Rows(1, 9, {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0})),
       1,
       {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000,
        0xFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFF}},
      {"4 bits",
       Dib().Width(3).Height(1).Bits(4).ColorsUsed(4).Palette(four).Pixels(Rows(4, 3, {3, 0, 2})),
       1,
       {0xAABBCC, 0x112233, 0x778899}},
      // colorsUsed 0 at 8 bits means 256 entries.
      {"8 bits",
       Dib().Width(3).Height(1).Bits(8).Palette(all256).Pixels(Rows(8, 3, {0, 200, 255})),
       1,
       {0x000000, 0xC8C8C8, 0xFFFFFF}},
      {"core header",
       Dib()
           .HeaderSize(12)
           .Width(2)
           .Height(1)
           .Bits(4)
           .Palette({0x102030, 0x405060, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
           .Pixels(Rows(4, 2, {1, 0})),
       1,
       {0x405060, 0x102030}},
      // Uncompressed 16 bits are 5-5-5 whatever masks the header holds.
      {"16 bits",
       Dib()
           .HeaderSize(56)
           .Width(2)
           .Height(1)
           .Bits(16)
           .Masks({0xF800, 0x07E0, 0x001F, 0})
           .Pixels(Rows(16, 2, {0x7C00, 0x0421})),
       1,
       {0xFF0000, 0x080808}},
      // 6-bit green: (v x 255 + 31) / 63.
      {"16-bit fields",
       Dib()
           .Width(2)
           .Height(1)
           .Bits(16)
           .Compression(3)
           .Masks({0xF800, 0x07E0, 0x001F})
           .Pixels(Rows(16, 2, {0x0020, 0xF81F})),
       1,
       {0x000400, 0xFF00FF}},
      {"24 bits", Dib().Width(2).Height(2).Pixels(Rows(24, 2, {1, 2, 3, 4})), 1, {3, 4, 1, 2}},
      {"24 bits top-down",
       Dib().Width(2).Height(-2).Pixels(Rows(24, 2, {1, 2, 3, 4})),
       1,
       {1, 2, 3, 4}},
      // Fourth bytes all 0: opaque. One of them set: every alpha as stored.
      {"32 bits without alpha",
       Dib().Width(2).Height(1).Bits(32).Pixels(Rows(32, 2, {0x00123456, 0x00FFFFFF})),
       0,
       {0xFF123456, 0xFFFFFFFF}},
      {"32 bits with alpha",
       Dib().Width(2).Height(1).Bits(32).Pixels(Rows(32, 2, {0x00123456, 0x01FFFFFF})),
       0,
       {0x00123456, 0x01FFFFFF}},
      {"32-bit fields with alpha",
       Dib()
           .HeaderSize(124)
           .Width(1)
           .Height(1)
           .Bits(32)
           .Compression(3)
           .Masks({0xFF, 0xFF00, 0xFF0000, 0xFF000000})
           .Pixels(Rows(32, 1, {0x80332211})),
       0,
       {0x80112233}},
      // Masks after a 40-byte header, without alpha: opaque.
      {"32-bit fields",
       Dib()
           .Width(2)
           .Height(1)
           .Bits(32)
           .Compression(3)
           .Masks({0xFF0000, 0xFF00, 0xFF})
           .Pixels(Rows(32, 2, {0x00332211, 0x80FFFFFF})),
       0,
       {0xFF332211, 0xFFFFFFFF}},
      // 10 bits a channel, each scaled with rounding: blue 513 gives (513 x 255 + 511) / 1023.
      {"32-bit fields of 10 bits",
       Dib()
           .Width(1)
           .Height(1)
           .Bits(32)
           .Compression(3)
           .Masks({0x3FF00000, 0xFFC00, 0x3FF})
           .Pixels(Rows(32, 1, {0x3FF00201})),
       0,
       {0xFFFF0080}},
      // Two bits a pixel, four to a byte.
      {"2 bits",
       Dib().Width(5).Height(1).Bits(2).ColorsUsed(4).Palette(four).Pixels(
           Rows(2, 5, {3, 0, 2, 1, 3})),
       1,
       {0xAABBCC, 0x112233, 0x778899, 0x445566, 0xAABBCC}},
      // 16-bit fields with an alpha mask keep their alpha: 4-bit values times 17.
      {"16-bit fields with 4-bit alpha",
       Dib()
           .HeaderSize(56)
           .Width(2)
           .Height(1)
           .Bits(16)
           .Compression(3)
           .Masks({0x0F00, 0x00F0, 0x000F, 0xF000})
           .Pixels(Rows(16, 2, {0x7F00, 0xF0F8})),
       0,
       {0x77FF0000, 0xFF00FF88}},
      {"16-bit fields with 1-bit alpha, top-down",
       Dib()
           .HeaderSize(124)
           .Width(1)
           .Height(-2)
           .Bits(16)
           .Compression(3)
           .Masks({0x7C00, 0x03E0, 0x001F, 0x8000})
           .Pixels(Rows(16, 1, {0x7C00, 0x801F})),
       0,
       {0x00FF0000, 0xFF0000FF}},
      // 1 bit of alpha, 9 of red, 2 of green, 4 of blue: red 256 of 511 gives 128.
      {"16-bit fields of 1, 9, 2 and 4 bits",
       Dib()
           .HeaderSize(108)
           .Width(2)
           .Height(1)
           .Bits(16)
           .Compression(3)
           .Masks({0x7FC0, 0x0030, 0x000F, 0x8000})
           .Pixels(Rows(16, 2, {0xFFE0, 0x401F})),
       0,
       {0xFFFFAA00, 0x008055FF}},
      // Alpha bit fields: four masks after a 40-byte header.
      {"alpha bit fields",
       Dib()
           .Width(1)
           .Height(1)
           .Bits(32)
           .Compression(6)
           .Masks({0xFF0000, 0xFF00, 0xFF, 0xFF000000})
           .Pixels(Rows(32, 1, {0x80112233})),
       0,
       {0x80112233}},
      // A second-generation header may stop after the bit count.
      {"16-byte header",
       Dib().HeaderSize(16).Width(2).Height(1).Pixels(Rows(24, 2, {0x123456, 0xABCDEF})),
       1,
       {0x123456, 0xABCDEF}},
      {"24-byte header",
       Dib().HeaderSize(24).Width(2).Height(1).Pixels(Rows(24, 2, {0x123456, 0xABCDEF})),
       1,
       {0x123456, 0xABCDEF}},
      // A palette that a 24-bit image does not use may have any length.
      {"24 bits with 300 palette entries",
       Dib()
           .Width(2)
           .Height(1)
           .ColorsUsed(300)
           .Palette(std::vector<uint32_t>(300, 7))
           .Pixels(Rows(24, 2, {0x123456, 0xABCDEF})),
       1,
       {0x123456, 0xABCDEF}},
      // Of more than 256 entries an 8-bit image uses the first 256.
      {"8 bits with 300 palette entries",
       Dib()
           .Width(2)
           .Height(1)
           .Bits(8)
           .ColorsUsed(300)
           .Palette(std::vector<uint32_t>(300, 7))
           .Pixels(Rows(8, 2, {255, 0})),
       1,
       {7, 7}},
      // A 52-byte header holds the three colour masks.
      {"52-byte header",
       Dib()
           .HeaderSize(52)
           .Width(1)
           .Height(1)
           .Bits(16)
           .Compression(3)
           .Masks({0xF800, 0x07E0, 0x001F})
           .Pixels(Rows(16, 1, {0xF800})),
       1,
       {0xFF0000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LImageBuffer out;
    int32_t bits = 0;
    ASSERT_EQ(Decode(c.dib.BmpBytes(), kImageCodecBMP, &out, &bits), 0);
    EXPECT_EQ(bits, c.dib.bits);
    EXPECT_EQ(out.GetPixelFormat(), c.format);
    std::vector<uint32_t> expected = c.top;
    if (c.format == 1) {
      for (uint32_t& v : expected) v |= 0xFF000000;
    }
    EXPECT_EQ(AllPixels(out), expected);
    // The DIB form of the same data decodes alike.
    LImageBuffer dib;
    ASSERT_EQ(Decode(c.dib.DibBytes(), kImageCodecDIB, &dib), 0);
    EXPECT_EQ(AllPixels(dib), expected);
  }
}

TEST_F(BmpCodec, RunLengthCoding) {
  const std::vector<uint32_t> palette = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
  struct Case {
    const char* what;
    int bits, width, height;
    Bytes stream;
    std::vector<uint8_t> bottomUp;  // palette indices from the bottom row
  };
  const Case cases[] = {
      // The last row may end with the end-of-bitmap mark instead of an end of line.
      {"8 bits",
       8,
       5,
       2,
       {2, 1, 0, 3, 3, 2, 1, 0, 0, 0, 5, 3, 0, 1},
       {1, 1, 3, 2, 1, 3, 3, 3, 3, 3}},
      {"8 bits, end of line at the end", 8, 2, 1, {2, 2, 0, 0, 0, 1}, {2, 2}},
      // Rows coded to their padded length (3 pixels stored as 4): the extra pixel is dropped.
      {"8 bits, padded rows", 8, 3, 2, {4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 0, 1}, {1, 1, 1, 2, 2, 3}},
      // Encoded runs alternate nibbles; 3 absolute indices take 2 bytes and no padding, 5 take 3
      // and one skipped byte.
      {"4 bits",
       4,
       8,
       2,
       {3, 0x12, 0, 5, 0x30, 0, 0, 0, 0, 0, 0, 3, 0x12, 0x30, 5, 0x23, 0, 1},
       {1, 2, 1, 3, 0, 0, 0, 0, 1, 2, 3, 2, 3, 2, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Dib dib = Dib()
                        .Width(c.width)
                        .Height(c.height)
                        .Bits(uint16_t(c.bits))
                        .Compression(c.bits == 8 ? 1u : 2u)
                        .ColorsUsed(4)
                        .Palette(palette)
                        .Pixels(c.stream);
    LImageBuffer out;
    ASSERT_EQ(Decode(dib.BmpBytes(), kImageCodecBMP, &out), 0);
    for (int i = 0; i < c.width * c.height; ++i) {
      const int x = i % c.width, y = c.height - 1 - i / c.width;
      EXPECT_EQ(PixelAt(out, x, y), 0xFF000000 | palette[c.bottomUp[i]]) << x << "," << y;
    }
  }
}

// Streams that leave pixels out: jumps (delta escapes), rows and images ended early, data that
// stops before its end-of-bitmap mark. What they do not draw is transparent; a stream that draws
// everything stays without alpha.
TEST_F(BmpCodec, RunLengthLeavesPixelsOut) {
  const std::vector<uint32_t> palette = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
  constexpr int T = -1;  // a pixel left out
  struct Case {
    const char* what;
    int bits, width, height;
    Bytes stream;
    std::vector<int> bottomUp;  // palette indices from the bottom row
  };
  const Case cases[] = {
      {"delta", 8, 4, 2, {2, 1, 0, 2, 1, 1, 1, 2, 0, 1}, {1, 1, T, T, T, T, T, 2}},
      {"delta straight up", 8, 4, 2, {2, 1, 0, 2, 0, 1, 2, 3, 0, 1}, {1, 1, T, T, T, T, 3, 3}},
      {"4-bit delta",
       4,
       8,
       2,
       {4, 0x12, 0, 2, 2, 1, 2, 0x33, 0, 1},
       {1, 2, 1, 2, T, T, T, T, T, T, T, T, T, T, 3, 3}},
      {"end of line early", 8, 4, 2, {2, 1, 0, 0, 1, 2, 0, 0, 0, 1}, {1, 1, T, T, 2, T, T, T}},
      {"end of bitmap early", 8, 4, 2, {3, 3, 0, 1, 0, 0, 0, 0}, {3, 3, 3, T, T, T, T, T}},
      {"no end of bitmap", 8, 4, 2, {4, 1, 0, 0, 0, 4, 2, 3}, {1, 1, 1, 1, 2, 3, T, T}},
      {"4-bit run cut short",
       4,
       4,
       2,
       {2, 0x12, 0, 0, 2, 0x33, 0, 4, 0x12},
       {1, 2, T, T, 3, 3, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Dib dib = Dib()
                        .Width(c.width)
                        .Height(c.height)
                        .Bits(uint16_t(c.bits))
                        .Compression(c.bits == 8 ? 1u : 2u)
                        .ColorsUsed(4)
                        .Palette(palette)
                        .Pixels(c.stream);
    LImageBuffer out;
    ASSERT_EQ(Decode(dib.BmpBytes(), kImageCodecBMP, &out), 0);
    EXPECT_EQ(out.GetPixelFormat(), PixelFormatBGRA32);
    for (int i = 0; i < c.width * c.height; ++i) {
      const int x = i % c.width, y = c.height - 1 - i / c.width;
      const uint32_t expected = c.bottomUp[i] == T ? 0 : 0xFF000000 | palette[c.bottomUp[i]];
      EXPECT_EQ(PixelAt(out, x, y), expected) << x << "," << y;
    }
  }
  // Every pixel drawn, though without an end of bitmap: no alpha.
  LImageBuffer out;
  ASSERT_EQ(Decode(Dib()
                       .Width(4)
                       .Height(2)
                       .Bits(8)
                       .Compression(1)
                       .ColorsUsed(4)
                       .Palette(palette)
                       .Pixels({4, 1, 0, 0, 4, 2, 0, 0})
                       .BmpBytes(),
                   kImageCodecBMP, &out),
            0);
  EXPECT_EQ(out.GetPixelFormat(), PixelFormatBGR24);
  EXPECT_EQ(PixelAt(out, 0, 0), 0xFF00FF00u);
}

// Palettes shorter than their count says (older writers store only the colours used) end where
// the pixel data starts.
TEST_F(BmpCodec, PalettesEndAtThePixelData) {
  const std::vector<uint32_t> three = {0x102030, 0x405060, 0x708090};
  for (uint32_t headerSize : {12u, 40u}) {
    SCOPED_TRACE(headerSize);
    const Dib dib = Dib()
                        .HeaderSize(headerSize)
                        .Width(3)
                        .Height(1)
                        .Bits(8)
                        .Palette(three)
                        .Pixels(Rows(8, 3, {2, 0, 1}));
    LImageBuffer out;
    ASSERT_EQ(Decode(dib.BmpBytes(), kImageCodecBMP, &out), 0);
    EXPECT_EQ(AllPixels(out), (std::vector<uint32_t>{0xFF708090, 0xFF102030, 0xFF405060}));
    // An index beyond the entries present is refused.
    Dib beyond = dib;
    beyond.pixels = Rows(8, 3, {2, 3, 1});
    EXPECT_EQ(Decode(beyond.BmpBytes(), kImageCodecBMP, &out), 2);
  }
}

TEST_F(BmpCodec, OffsetsResolutionAndShortData) {
  Dib dib = Dib()
                .Width(2)
                .Height(2)
                .Bits(8)
                .ColorsUsed(2)
                .XPels(2835)
                .YPels(3780)
                .Palette({0x0000FF, 0x00FF00})
                .Pixels(Rows(8, 2, {0, 1, 1, 0}));
  LImageBuffer out;
  ASSERT_EQ(Decode(dib.BmpBytes(), kImageCodecBMP, &out), 0);
  EXPECT_EQ(out.GetResolutionX(), 2835u);
  EXPECT_EQ(out.GetResolutionY(), 3780u);
  EXPECT_EQ(out.GetPixelAspectRatio(), (LRational{4, 3}));
  // Pixel data behind a gap: the offset is followed.
  Dib gap = dib;
  gap.offsetDelta = 8;
  gap.pixels.insert(gap.pixels.begin(), 8, 0xEE);
  ASSERT_EQ(Decode(gap.BmpBytes(), kImageCodecBMP, &out), 0);
  EXPECT_EQ(AllPixels(out),
            (std::vector<uint32_t>{0xFF00FF00, 0xFF0000FF, 0xFF0000FF, 0xFF00FF00}));
  // Rows the data does not reach are black, on every path.
  for (int bits : {8, 24}) {
    SCOPED_TRACE(bits);
    Dib shortData = Dib()
                        .Width(2)
                        .Height(3)
                        .Bits(uint16_t(bits))
                        .ColorsUsed(bits == 8 ? 2u : 0)
                        .Palette(bits == 8 ? std::vector<uint32_t>{0x0000FF, 0x00FF00}
                                           : std::vector<uint32_t>{})
                        .Pixels(Rows(bits, 2, {1, 1, 1, 1, 1, 1}));
    shortData.pixels.resize(bits == 8 ? 4 + 1 : 8 + 3);  // the bottom row and one pixel
    ASSERT_EQ(Decode(shortData.BmpBytes(), kImageCodecBMP, &out), 0);
    const uint32_t one = bits == 8 ? 0xFF00FF00 : 0xFF000001;
    EXPECT_EQ(AllPixels(out),
              (std::vector<uint32_t>{0xFF000000, 0xFF000000, one, 0xFF000000, one, one}));
  }
}

// A header alone must not make the decoder allocate: the image is made only when the bytes left
// can describe it (uncompressed rows may lack their last seven eighths, a run-length stream must
// be able to write every pixel), and a file without pixel data is refused.
TEST_F(BmpCodec, AllocationIsBoundedByTheDataPresent) {
  auto rows = [](int width, int height, int bits, size_t present) {
    return Dib().Width(width).Height(height).Bits(uint16_t(bits)).Pixels(Bytes(present, 0x40));
  };
  const struct {
    const char* what;
    Dib dib;
    int result;
  } cases[] = {
      {"20000 x 20000 x 24 without pixel data", rows(20000, 20000, 24, 0), 2},
      {"3158064 x 48 x 24 with one pixel", rows(3158064, 48, 24, 3), 2},
      {"2 x 2 without pixel data", rows(2, 2, 24, 0), 2},
      {"1-bit 65535 x 65535 with a row", rows(65535, 65535, 1, 8192), 2},
      {"16 rows of 8 bytes with one", rows(2, 16, 24, 8), 2},
      {"16 rows of 8 bytes with an eighth", rows(2, 16, 24, 16), 0},
      {"16 rows of 8 bytes without the last padding", rows(2, 16, 24, 126), 0},
      {"run-length 20000 x 20000 from one run",
       Dib().Width(20000).Height(20000).Bits(8).Compression(1).ColorsUsed(1).Palette({0}).Pixels(
           {255, 0, 0, 1}),
       2},
      {"run-length 300 x 2 from too few runs",
       Dib().Width(300).Height(2).Bits(8).Compression(1).ColorsUsed(1).Palette({0}).Pixels(
           {255, 0, 45, 0, 0, 0, 255, 0, 0, 1}),
       2},
      {"run-length 300 x 2 in full",
       Dib().Width(300).Height(2).Bits(8).Compression(1).ColorsUsed(1).Palette({0}).Pixels(
           {255, 0, 45, 0, 0, 0, 255, 0, 45, 0, 0, 1}),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LImageBuffer out;
    EXPECT_EQ(Decode(c.dib.BmpBytes(), kImageCodecBMP, &out), c.result);
    EXPECT_EQ(Decode(c.dib.DibBytes(), kImageCodecDIB, &out), c.result);
    if (c.result == 0) {
      EXPECT_EQ(out.GetWidth(), c.dib.width);
      EXPECT_EQ(out.GetHeight(), c.dib.height);
    }
  }
  // What an accepted short file lacks is black: its top rows here.
  LImageBuffer out;
  ASSERT_EQ(Decode(rows(2, 16, 24, 16).BmpBytes(), kImageCodecBMP, &out), 0);
  EXPECT_EQ(PixelAt(out, 0, 0), 0xFF000000u);
  EXPECT_EQ(PixelAt(out, 1, 15), 0xFF404040u);
}

TEST_F(BmpCodec, StatusAndCancellation) {
  LImageBuffer image;
  ASSERT_TRUE(image.Create(3, 300, PixelFormatBGR24));
  imagetest::FillPattern(image);
  Bytes bmp;
  Recorder encoding;
  ASSERT_EQ(Encode(image, kImageCodecBMP, &bmp, 2, 0xFFFFFFFF, &encoding), 0);
  EXPECT_EQ(encoding.status[0], "Encoding BMP image");
  EXPECT_EQ(encoding.status[1], "Encoding DIB image");

  Recorder decoding;
  LImageBuffer out;
  LMemoryReader reader(bmp.data(), bmp.size());
  LImageDecodeRequest request;
  request.memorySource = &reader;
  request.out = &out;
  ASSERT_EQ(DecodeBmpImage(&decoding, &request), 0);
  EXPECT_EQ(decoding.status[0], "Decoding BMP image");
  EXPECT_EQ(decoding.status[1], "Decoding DIB image");
  // About one poll per percent of the rows.
  EXPECT_GE(decoding.polls, 50);
  EXPECT_LE(decoding.polls, 110);

  for (int cancelFrom : {0, 5}) {
    Recorder cancel(cancelFrom);
    LMemoryReader again(bmp.data(), bmp.size());
    request.memorySource = &again;
    EXPECT_EQ(DecodeBmpImage(&cancel, &request), 1);
    LMemoryBlock block;
    LMemoryOutput output(&block);
    LImageEncodeRequest encode;
    encode.image = &image;
    encode.memoryOutput = &output;
    Recorder cancelEncode(cancelFrom);
    EXPECT_EQ(EncodeBmpImage(&cancelEncode, &encode), 1);
  }
}

TEST_F(BmpCodec, EncodedHeaders) {
  LImageBuffer image;
  ASSERT_TRUE(image.Create(5, 3, PixelFormatBGR24));
  imagetest::FillPattern(image);
  struct Case {
    int depth;
    uint32_t headerSize, bits, compression, offset;
  };
  // 15 distinct colours: at most one palette entry each.
  const Case cases[] = {
      {3, 124, 32, 3, 138}, {2, 40, 24, 0, 54}, {1, 40, 24, 0, 54}, {0, 40, 8, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    Bytes bmp;
    ASSERT_EQ(Encode(image, kImageCodecBMP, &bmp, c.depth), 0);
    EXPECT_EQ(Get(bmp, 0, 2), 0x4D42u);
    EXPECT_EQ(Get(bmp, 2), bmp.size());
    const uint32_t colours = Get(bmp, 14 + 32);
    EXPECT_EQ(Get(bmp, 10), c.bits == 8 ? 54 + 4 * colours : c.offset);
    EXPECT_EQ(Get(bmp, 14), c.headerSize);
    EXPECT_EQ(Get(bmp, 14 + 14, 2), c.bits);
    EXPECT_EQ(Get(bmp, 14 + 16), c.compression);
    const uint32_t rowLength = (c.bits * 5 + 31) / 32 * 4;
    EXPECT_EQ(Get(bmp, 14 + 20), rowLength * 3);  // image size
    EXPECT_EQ(Get(bmp, 10) + rowLength * 3, bmp.size());
    if (c.bits == 32) {
      EXPECT_EQ(Get(bmp, 14 + 40), 0x00FF0000u);
      EXPECT_EQ(Get(bmp, 14 + 52), 0xFF000000u);
      EXPECT_EQ(Bytes(bmp.begin() + 14 + 56, bmp.begin() + 14 + 60), (Bytes{'B', 'G', 'R', 's'}));
    }
    if (c.bits == 8) {
      EXPECT_GE(colours, 1u);
      EXPECT_LE(colours, 15u);
      EXPECT_EQ(Get(bmp, 14 + 36), colours);  // colours important
    } else {
      EXPECT_EQ(colours, 0u);
    }
  }
}

TEST_F(BmpCodec, RoundTrips) {
  LImageBuffer image;
  ASSERT_TRUE(image.Create(7, 4, PixelFormatBGRA32));
  imagetest::FillPattern(image, 9);
  for (int y = 0; y < 4; ++y) imagetest::PixelAt(image, 1, y)[3] = uint8_t(60 * y);
  struct Case {
    int depth;
    int format;
  };
  for (const Case c : {Case{3, 0}, Case{2, 1}, Case{0, 1}}) {
    SCOPED_TRACE(c.depth);
    Bytes bmp;
    ASSERT_EQ(Encode(image, kImageCodecBMP, &bmp, c.depth, 0xFF000000), 0);
    LImageBuffer out;
    ASSERT_EQ(Decode(bmp, kImageCodecBMP, &out), 0);
    EXPECT_EQ(out.GetPixelFormat(), c.format);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 7; ++x) {
        uint32_t expected = PixelAt(image, x, y);
        // Without alpha the pixel lies over black: each channel x alpha / 256.
        if (c.depth != 3) {
          const uint32_t a = expected >> 24;
          uint32_t blended = 0xFF000000;
          for (int ch = 0; ch < 3; ++ch) {
            blended |= (((expected >> (8 * ch) & 0xFF) * a) >> 8) << (8 * ch);
          }
          expected = a == 255 ? expected : blended;
        }
        EXPECT_EQ(PixelAt(out, x, y), expected) << x << "," << y;
      }
    }
  }
  // 16 bits are written as 24 bits of 5-6-5 precision.
  Bytes bmp;
  ASSERT_EQ(Encode(image, kImageCodecBMP, &bmp, 1, 0xFF000000), 0);
  LImageBuffer out, expected;
  ASSERT_EQ(Decode(bmp, kImageCodecBMP, &out), 0);
  ASSERT_TRUE(expected.Create(7, 4, PixelFormatRGB565));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 7; ++x) {
      const uint32_t c = PixelAt(out, x, y);
      LImagePixelWriter w(expected, x, y, 1, 1, 0);
      w.SetPixel(&c);
      EXPECT_EQ(PixelAt(expected, x, y), c);
    }
  }
}

TEST_F(BmpCodec, EncodingRules) {
  // Alpha 128, red 200 over white: (200 x 128 + 255 x 127) >> 8 = 226.
  LImageBuffer image;
  ASSERT_TRUE(image.Create(1, 1, PixelFormatBGRA32));
  const uint32_t half = 0x80C80000;
  memcpy(image.GetWritablePixels(), &half, 4);
  Bytes bmp;
  ASSERT_EQ(Encode(image, kImageCodecBMP, &bmp, 2), 0);
  EXPECT_EQ(bmp[54 + 2], 226);
  EXPECT_EQ(bmp[54 + 0], 126);  // (0 x 128 + 255 x 127) >> 8
  // The 8-bit depth lies the image over the background too.
  ASSERT_EQ(Encode(image, kImageCodecBMP, &bmp, 0), 0);
  LImageBuffer out;
  ASSERT_EQ(Decode(bmp, kImageCodecBMP, &out), 0);
  EXPECT_EQ(PixelAt(out, 0, 0), 0xFFE27E7Eu);

  // 32 bits keep the alpha of every format that has it, not only of format 0.
  LImageBuffer rgba;
  ASSERT_TRUE(rgba.Create(2, 1, PixelFormatRGBA32));
  memcpy(rgba.GetWritablePixels(), "\x10\x20\x30\x40\x50\x60\x70\x00", 8);
  ASSERT_EQ(Encode(rgba, kImageCodecBMP, &bmp, 3), 0);
  ASSERT_EQ(Decode(bmp, kImageCodecBMP, &out), 0);
  EXPECT_EQ(AllPixels(out), (std::vector<uint32_t>{0x40102030, 0x00506070}));

  // Resolutions: x follows from y and the pixel shape.
  ASSERT_TRUE(image.Create(2, 2, PixelFormatBGR24));
  image.SetResolutionX(2835);
  image.SetResolutionY(3780);
  image.SetPixelAspectRatio(LRational{4, 3});
  ASSERT_EQ(Encode(image, kImageCodecBMP, &bmp, 2), 0);
  EXPECT_EQ(Get(bmp, 14 + 24), 2835u);
  EXPECT_EQ(Get(bmp, 14 + 28), 3780u);
  ASSERT_EQ(Decode(bmp, kImageCodecBMP, &out), 0);
  EXPECT_EQ(out.GetPixelAspectRatio(), (LRational{4, 3}));
  // The converted copy of another depth keeps them.
  ASSERT_EQ(Encode(image, kImageCodecBMP, &bmp, 3), 0);
  EXPECT_EQ(Get(bmp, 14 + 24), 2835u);
  image.SetPixelAspectRatio(LRational{1, 1});
  ASSERT_EQ(Encode(image, kImageCodecBMP, &bmp, 2), 0);
  EXPECT_EQ(Get(bmp, 14 + 24), 3780u);
  EXPECT_EQ(Get(bmp, 14 + 28), 3780u);

  // The DIB takes the image's own format: 0, 1, 2 and 12 only.
  ASSERT_TRUE(rgba.Create(2, 2, PixelFormatARGB1555));
  EXPECT_EQ(Encode(rgba, kImageCodecDIB, &bmp), 2);
  ASSERT_TRUE(rgba.Create(3, 2, PixelFormatBGR24));
  imagetest::FillPattern(rgba);
  ASSERT_EQ(Encode(rgba, kImageCodecDIB, &bmp), 0);
  EXPECT_EQ(Get(bmp, 0), 40u);
  ASSERT_EQ(Decode(bmp, kImageCodecDIB, &out), 0);
  EXPECT_EQ(AllPixels(out), AllPixels(rgba));
  // Single byte values are written as grey.
  LImageBuffer grey;
  ASSERT_TRUE(grey.Create(3, 1, PixelFormatIndex8));
  memcpy(grey.GetWritablePixels(), "\x00\x80\xFF", 3);
  ASSERT_EQ(Encode(grey, kImageCodecDIB, &bmp), 0);
  ASSERT_EQ(Decode(bmp, kImageCodecDIB, &out), 0);
  EXPECT_EQ(AllPixels(out), (std::vector<uint32_t>{0xFF000000, 0xFF808080, 0xFFFFFFFF}));
}

// ImageMagick reads what we write and writes what we read.
class BmpWithMagick : public BmpCodec {
 protected:
  // The pixels ImageMagick reads from a file, as colour words.
  std::vector<uint32_t> MagickPixels(const std::string& convert, const std::string& path) {
    const qvtest::ToolResult r = qvtest::RunTool({convert, path, "-depth", "8", "rgba:-"});
    EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 3 < r.output.size(); i += 4) {
      const auto* p = reinterpret_cast<const uint8_t*>(r.output.data() + i);
      out.push_back(uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
    return out;
  }

  // A 37 x 23 image of 64 flat colours in blocks with a varying alpha column.
  static LImageBuffer TestImage(bool alpha) {
    LImageBuffer image;
    image.Create(37, 23, PixelFormatBGRA32);
    for (int y = 0; y < 23; ++y) {
      for (int x = 0; x < 37; ++x) {
        const uint32_t block = (x / 5) * 8 + (y / 3);
        uint32_t c = 0xFF000000 | (block * 37 % 256) << 16 | (block * 91 % 256) << 8 | block * 3;
        if (alpha && x % 7 == 3) c = (c & 0xFFFFFF) | uint32_t(20 + y * 10) << 24;
        memcpy(imagetest::PixelAt(image, x, y), &c, 4);
      }
    }
    return image;
  }
};

TEST_F(BmpWithMagick, ReadsOurFiles) {
  QV_REQUIRE_TOOL(convert, "convert");
  for (int depth : {3, 2, 1, 0}) {
    SCOPED_TRACE(depth);
    const LImageBuffer image = TestImage(depth == 3);
    Bytes bmp;
    ASSERT_EQ(Encode(image, kImageCodecBMP, &bmp, depth), 0);
    const std::string path = dir.file("ours.bmp");
    ASSERT_TRUE(qvtest::WriteFile(path, std::string(bmp.begin(), bmp.end())));
    LImageBuffer ours;
    ASSERT_EQ(Decode(bmp, kImageCodecBMP, &ours), 0);
    const std::vector<uint32_t> magick = MagickPixels(convert, path);
    EXPECT_EQ(magick, AllPixels(ours));
    // Up to 256 colours survive every depth but 16 bits.
    if (depth != 1) {
      EXPECT_EQ(magick, AllPixels(image));
    }
  }
}

TEST_F(BmpWithMagick, ReadsMagickFiles) {
  QV_REQUIRE_TOOL(convert, "convert");
  const std::string source = dir.file("source.pam");
  ASSERT_TRUE(qvtest::WriteFile(source, imagetest::EncodeNetpbm(TestImage(true), true)));
  struct Case {
    std::vector<std::string> options;
    std::string target;
    int bits;
    int tolerance;  // 16-bit channels are widened by bit copies, ours by rounding
  };
  const Case cases[] = {
      {{"-alpha", "off"}, "BMP3:", 24, 0},
      {{"-alpha", "off"}, "BMP2:", 24, 0},
      {{}, "BMP:", 32, 0},
      {{"-alpha", "off", "-type", "palette"}, "BMP3:", 8, 0},
      {{"-alpha", "off", "-type", "palette", "-compress", "RLE"}, "BMP3:", 8, 0},
      {{"-alpha", "off", "-colors", "12", "-type", "palette"}, "BMP3:", 4, 0},
      {{"-alpha", "off", "-colors", "12", "-type", "palette"}, "BMP2:", 4, 0},
      {{"-alpha", "off", "-monochrome"}, "BMP3:", 1, 0},
      {{"-alpha", "off", "-define", "bmp:subtype=RGB565"}, "BMP:", 16, 4},
      {{"-alpha", "off", "-define", "bmp:subtype=RGB555"}, "BMP:", 16, 4},
      // Alpha in 16 bits; it widens 4-bit values by a shift, we by rounding (x 17). (Its
      // ARGB1555 writer stores every alpha bit as 0.)
      {{"-define", "bmp:subtype=ARGB4444"}, "BMP:", 16, 15},
  };
  // The files are written and read back side by side: each run of the tool mostly waits for its
  // start.
  constexpr size_t kCaseCount = sizeof cases / sizeof cases[0];
  std::vector<qvtest::ToolResult> writes(kCaseCount);
  std::vector<std::vector<uint32_t>> readings(kCaseCount);
  std::vector<std::thread> runs;
  for (size_t i = 0; i < kCaseCount; ++i) {
    runs.emplace_back([&, i] {
      std::vector<std::string> argv = {convert, source};
      argv.insert(argv.end(), cases[i].options.begin(), cases[i].options.end());
      const std::string path = dir.file("magick" + std::to_string(i) + ".bmp");
      argv.push_back(cases[i].target + path);
      writes[i] = qvtest::RunTool(argv);
      if (writes[i].exitCode == 0) readings[i] = MagickPixels(convert, path);
    });
  }
  for (std::thread& run : runs) run.join();
  for (size_t i = 0; i < kCaseCount; ++i) {
    const Case& c = cases[i];
    const std::string path = dir.file("magick" + std::to_string(i) + ".bmp");
    SCOPED_TRACE(c.target + " " + std::to_string(c.bits));
    ASSERT_EQ(writes[i].exitCode, 0) << writes[i].errorOutput;
    const std::string file = qvtest::ReadFile(path);
    LImageBuffer ours;
    int32_t bits = 0;
    ASSERT_EQ(Decode(Bytes(file.begin(), file.end()), kImageCodecBMP, &ours, &bits), 0);
    EXPECT_EQ(bits, c.bits);
    const std::vector<uint32_t>& expected = readings[i];
    const std::vector<uint32_t> got = AllPixels(ours);
    ASSERT_EQ(got.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      for (int ch = 0; ch < 32; ch += 8) {
        worst = std::max(worst, std::abs(int(got[i] >> ch & 0xFF) - int(expected[i] >> ch & 0xFF)));
      }
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

// Files that other readers accept and that we once refused or misread, side by side with
// ImageMagick and Pillow, each where it reads the file at all (ImageMagick refuses OS/2 palettes
// cut short and 16-byte headers, Pillow alpha bit fields in 56-byte headers). Pixels a stream
// leaves out are transparent here and the reader's own fill there, so only drawn pixels count.
TEST_F(BmpWithMagick, OtherReadersAgreeOnFilesTheyAccept) {
  const std::string convert = qvtest::FindTool("convert");
  const std::string python = qvtest::FindTool("python3");
  const bool pillow =
      !python.empty() && qvtest::RunTool({python, "-c", "import PIL"}).exitCode == 0;
  if (convert.empty() && !pillow) GTEST_SKIP() << "neither ImageMagick nor Pillow is installed";
  const std::vector<uint32_t> four = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
  auto rle8 = [&](Bytes stream) {
    return Dib().Width(4).Height(2).Bits(8).Compression(1).ColorsUsed(4).Palette(four).Pixels(
        std::move(stream));
  };
  struct Case {
    const char* what;
    Dib dib;
    bool magick, pillow;
    int tolerance;  // ImageMagick widens 4-bit values by a shift, we by rounding (x 17)
  };
  const Case cases[] = {
      {"24 bits with 300 palette entries",
       Dib()
           .Width(2)
           .Height(1)
           .ColorsUsed(300)
           .Palette(std::vector<uint32_t>(300, 7))
           .Pixels(Rows(24, 2, {0x123456, 0xABCDEF})),
       true, true, 0},
      {"OS/2 palette of 3 of 256 entries",
       Dib()
           .HeaderSize(12)
           .Width(3)
           .Height(1)
           .Bits(8)
           .Palette({0x102030, 0x405060, 0x708090})
           .Pixels(Rows(8, 3, {2, 0, 1})),
       false, true, 0},
      {"RLE8 delta", rle8({2, 1, 0, 2, 1, 1, 1, 2, 0, 1}), true, false, 0},
      {"RLE8 end of line early", rle8({2, 1, 0, 0, 1, 2, 0, 0, 0, 1}), true, true, 0},
      {"A4R4G4B4",
       Dib()
           .HeaderSize(56)
           .Width(3)
           .Height(2)
           .Bits(16)
           .Compression(3)
           .Masks({0x0F00, 0x00F0, 0x000F, 0xF000})
           .Pixels(Rows(16, 3, {0x7F00, 0xF0F8, 0x1234, 0x8421, 0xFFFF, 0x0ABC})),
       true, false, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = c.dib.BmpBytes();
    const std::string path = dir.file("accepted.bmp");
    ASSERT_TRUE(qvtest::WriteFile(path, std::string(bytes.begin(), bytes.end())));
    LImageBuffer ours;
    ASSERT_EQ(Decode(bytes, kImageCodecBMP, &ours), 0);
    const std::vector<uint32_t> got = AllPixels(ours);
    std::vector<std::pair<std::string, std::vector<uint32_t>>> references;
    if (c.magick && !convert.empty()) {
      references.push_back({"ImageMagick", MagickPixels(convert, path)});
    }
    if (c.pillow && pillow) {
      const qvtest::ToolResult r = qvtest::RunTool(
          {python, "-c",
           "import sys\nfrom PIL import Image\n"
           "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())",
           path});
      EXPECT_EQ(r.exitCode, 0) << r.errorOutput;
      std::vector<uint32_t> words;
      for (size_t i = 0; i + 3 < r.output.size(); i += 4) {
        const auto* p = reinterpret_cast<const uint8_t*>(r.output.data() + i);
        words.push_back(uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
      }
      references.push_back({"Pillow", words});
    }
    for (const auto& [reader, theirs] : references) {
      ASSERT_EQ(theirs.size(), got.size()) << reader;
      for (size_t i = 0; i < got.size(); ++i) {
        if (c.dib.compression == 1 && got[i] >> 24 == 0) continue;  // left out by the stream
        for (int ch = 0; ch < 32; ch += 8) {
          EXPECT_LE(std::abs(int(got[i] >> ch & 0xFF) - int(theirs[i] >> ch & 0xFF)), c.tolerance)
              << reader << " pixel " << i << ": " << std::hex << got[i] << " vs " << theirs[i];
        }
      }
    }
  }
}

}  // namespace
