#include <gtest/gtest.h>

#include <sstream>

#include "RasterCodecTestUtil.h"
#include "codecs/LImageEncodeSettings.h"
#include "codecs/LImageSource.h"
#include "codecs/builtin/IcoCodec.h"
#include "codecs/imageio/SystemImageRoute.h"

// The file's names stand apart from those of the files compiled with it.
namespace ico_codec_test {

namespace {

using namespace rastertest;

void Le16(Bytes& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Le32(Bytes& s, uint32_t v) {
  Le16(s, v & 0xFFFF);
  Le16(s, v >> 16);
}

// A bitmap entry of one colour: 4 bits (index 1 of a two-colour table) with the left half of
// every row masked out, or 32 bits with its own alpha and a mask that would hide everything.
Bytes BitmapEntry(int edge, int bits, uint32_t bgra, int bitCountField = 0) {
  Bytes s;
  Le32(s, 40);
  Le32(s, uint32_t(edge));
  Le32(s, uint32_t(2 * edge));
  Le16(s, 1);
  Le16(s, uint32_t(bitCountField ? bitCountField : bits));
  s += Bytes(24, '\0');
  if (bits == 4) {
    Le32(s, 0);
    Le32(s, bgra & 0xFFFFFF);
    s += Bytes(14 * 4, '\0');
  }
  const int xorRow = ((edge * bits + 7) / 8 + 3) & ~3;
  for (int y = 0; y < edge; ++y) {
    Bytes row(size_t(xorRow), '\0');
    for (int x = 0; x < edge; ++x) {
      if (bits == 4) {
        row[size_t(x / 2)] = char(row[size_t(x / 2)] | (x & 1 ? 0x01 : 0x10));
      } else {
        Bytes px;
        Le32(px, bgra);
        row.replace(size_t(4 * x), 4, px);
      }
    }
    s += row;
  }
  const int andRow = ((edge + 7) / 8 + 3) & ~3;
  for (int y = 0; y < edge; ++y) {
    Bytes row(size_t(andRow), '\0');
    for (int x = 0; x < edge; ++x) {
      if (bits == 32 || x < edge / 2) row[size_t(x / 8)] = char(row[size_t(x / 8)] | (0x80 >> (x % 8)));
    }
    s += row;
  }
  return s;
}

Bytes PngEntry(int edge, uint32_t bgra) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(edge, edge, PixelFormatBGRA32));
  image.Fill(&bgra);  // the word is 0xAARRGGBB
  return EncodeMemory(EncodePNGImage, image);
}

struct Entry {
  int width, height, colours;
  Bytes data;
};

// The directory in the given order; the data blocks in dataOrder (indices into entries), with a
// few stray bytes between them so that nothing lines up by chance.
Bytes IconFile(const std::vector<Entry>& entries, std::vector<size_t> dataOrder = {},
               int type = 1) {
  if (dataOrder.empty()) {
    for (size_t i = 0; i < entries.size(); ++i) dataOrder.push_back(i);
  }
  std::vector<uint32_t> offsets(entries.size());
  uint32_t at = uint32_t(6 + 16 * entries.size());
  Bytes data;
  for (size_t i : dataOrder) {
    data += "pad";
    offsets[i] = at + uint32_t(data.size());
    data += entries[i].data;
  }
  Bytes s;
  Le16(s, 0);
  Le16(s, uint32_t(type));
  Le16(s, uint32_t(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    s += char(entries[i].width & 0xFF);
    s += char(entries[i].height & 0xFF);
    s += char(entries[i].colours);
    s += '\0';
    Le16(s, 1);
    Le16(s, 32);
    Le32(s, uint32_t(entries[i].data.size()));
    Le32(s, offsets[i]);
  }
  return s + data;
}

uint32_t PixelWord(LImageBuffer& image, int x, int y) {
  const uint8_t* p = imagetest::PixelAt(image, x, y);
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

TEST(IcoDecode, PicksTheLargestEntryWhereTheDirectoryPutsIt) {
  const Bytes small = BitmapEntry(16, 32, 0xFF0000FF);
  const Bytes big4 = BitmapEntry(32, 4, 0xFF00FF00);
  const Bytes big32 = BitmapEntry(32, 32, 0x80FF0000);
  const Bytes png = PngEntry(48, 0xC0112233);
  struct Case {
    const char* name;
    Bytes file;
    int edge;
    uint32_t left, right;  // pixels at the left and right of the middle row
    int bits;
  } cases[] = {
      // 16 x 16 with colour count 0 and 32 x 32 with 16 colours: the larger one, whose mask
      // hides its left half.
      {"4-bit with its mask", IconFile({{16, 16, 0, small}, {32, 32, 16, big4}}), 32, 0x0000FF00,
       0xFF00FF00, 4},
      // The data stored in the opposite order of the directory, with gaps.
      {"data out of order", IconFile({{16, 16, 0, small}, {32, 32, 16, big4}}, {1, 0}), 32,
       0x0000FF00, 0xFF00FF00, 4},
      {"first entry chosen, stored last", IconFile({{32, 32, 0, big32}, {16, 16, 0, small}}, {1, 0}),
       32, 0x80FF0000, 0x80FF0000, 32},
      // A 32-bit entry keeps its own alpha whatever its mask says.
      {"32-bit alpha over the mask", IconFile({{32, 32, 0, big32}}), 32, 0x80FF0000, 0x80FF0000, 32},
      {"PNG entry (256 stored as 0)", IconFile({{16, 16, 0, small}, {0, 0, 0, png}}, {1, 0}), 48,
       0xC0112233, 0xC0112233, 32},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::SaveFuzzSeed("ico", c.name, c.file);
    Decoded d = DecodeBoth(DecodeIcoImage, c.file);
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.image.GetWidth(), c.edge);
    ASSERT_EQ(d.image.GetHeight(), c.edge);
    EXPECT_EQ(d.image.GetPixelFormat(), PixelFormatBGRA32);
    EXPECT_EQ(PixelWord(d.image, 1, c.edge / 2), c.left);
    EXPECT_EQ(PixelWord(d.image, c.edge - 1, c.edge / 2), c.right);
    EXPECT_EQ(d.bitsPerPixel, c.bits);
  }
}

TEST(IcoDecode, DamagedAndHostileFilesFail) {
  const Bytes good = IconFile({{8, 8, 0, BitmapEntry(8, 32, 0xFF0000FF)},
                               {16, 16, 16, BitmapEntry(16, 4, 0xFF00FF00)}});
  // A cursor, a bit count of 2, an empty directory, a size past the end.
  EXPECT_EQ(DecodeBoth(DecodeIcoImage, IconFile({{16, 16, 0, BitmapEntry(16, 32, 1)}}, {}, 2)).result,
            2);
  EXPECT_EQ(DecodeBoth(DecodeIcoImage, IconFile({{16, 16, 0, BitmapEntry(16, 4, 1, 2)}})).result, 2);
  EXPECT_EQ(DecodeBoth(DecodeIcoImage, Bytes("\0\0\1\0\0\0", 6)).result, 2);
  // A top-down height whose magnitude does not fit 32 bits.
  Bytes lowest = good;
  lowest.replace(lowest.size() - BitmapEntry(16, 4, 0).size() + 8, 4, Bytes("\0\0\0\x80", 4));
  EXPECT_EQ(DecodeBoth(DecodeIcoImage, lowest).result, 2);
  Bytes huge = good;
  huge.replace(6 + 16 + 8, 4, Bytes("\xFF\xFF\xFF\x7F", 4));
  EXPECT_EQ(DecodeBoth(DecodeIcoImage, huge).result, 2);
  ExpectPrefixesFail(DecodeIcoImage, good);
  for (size_t at = 0; at < 6 + 32 + 80; ++at) {
    Bytes flipped = good;
    flipped[at] = char(flipped[at] ^ 0x5A);
    const int result = DecodeBoth(DecodeIcoImage, flipped).result;
    EXPECT_TRUE(result == 0 || result == 2) << at;
  }
}

LImageBuffer Gradient(int width, int height) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(width, height, PixelFormatBGRA32));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = imagetest::PixelAt(image, x, y);
      p[0] = uint8_t(255 * x / width), p[1] = uint8_t(255 * y / height), p[2] = 200, p[3] = 255;
    }
  }
  return image;
}

Bytes EncodeKinds(const LImageBuffer& image, int32_t mask, int* result = nullptr,
                  LProgressHandler* progress = nullptr) {
  LImageEncodeSettings settings;
  settings.ico.SetValue(mask);
  LMemoryBlock block;
  LMemoryOutput output(&block);
  LImageEncodeRequest request;
  request.image = &image;
  request.id = kImageCodecICO;
  request.settings = &settings;
  request.memoryOutput = &output;
  const int r = EncodeIcoImage(progress, &request);
  if (result) *result = r;
  return Bytes(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
}

TEST(IcoEncode, EveryKindListedByIcotoolAndReadBack) {
  QV_REQUIRE_TOOL(icotool, "icotool");
  const LImageBuffer image = Gradient(40, 40);
  const Bytes all = EncodeKinds(image, 0x1FFF);
  qvtest::TempDir dir;
  const std::string path = dir.file("all.ico");
  ASSERT_TRUE(qvtest::WriteFile(path, all));
  const qvtest::ToolResult run = qvtest::RunTool({icotool, "-l", path});
  ASSERT_EQ(run.exitCode, 0);
  std::ostringstream expected;
  for (int i = 0; i < 13; ++i) {
    LIcoEntryKind kind;
    ASSERT_TRUE(GetIcoEntryKind(1u << i, &kind));
    expected << "--icon --index=" << i + 1 << " --width=" << kind.size << " --height=" << kind.size
             << " --bit-depth=" << kind.bitCount
             << " --palette-size=" << (kind.bitCount == 4 ? 16 : kind.bitCount == 8 ? 256 : 0)
             << "\n";
  }
  EXPECT_EQ(run.output, expected.str());
  EXPECT_FALSE(GetIcoEntryKind(1u << 13, nullptr));
  EXPECT_FALSE(GetIcoEntryKind(3, nullptr));

  // Every entry read back by icotool as PNG, and by our own frames: the same pixels.
  ASSERT_EQ(qvtest::RunTool({icotool, "-x", "-o", dir.path(), path}).exitCode, 0);
  LImageFileReader reader;
  ASSERT_EQ(reader.CreateSource(nullptr, path.c_str(), 1000, kImageCodecICO, nullptr), 0);
  ASSERT_EQ(reader.GetFrameCount(), 13u);
  for (int i = 0; i < 13; ++i) {
    LIcoEntryKind kind;
    GetIcoEntryKind(1u << i, &kind);
    SCOPED_TRACE(i);
    LImageBuffer ours;
    ASSERT_EQ(reader.DecodeFrame(nullptr, &ours, uint64_t(i) + 1), 0);
    const std::string png = dir.file("all_" + std::to_string(i + 1) + "_" +
                                     std::to_string(kind.size) + "x" + std::to_string(kind.size) +
                                     "x" + std::to_string(kind.bitCount) + ".png");
    LImageBuffer theirs;
    const Bytes pngBytes = qvtest::ReadFile(png);
    ASSERT_FALSE(pngBytes.empty()) << png;
    Decoded decoded = DecodeMemory(DecodePNGImage, pngBytes);
    ASSERT_EQ(decoded.result, 0);
    EXPECT_EQ(Rgba(ours), Rgba(decoded.image));
    // The colours survive: the centre pixel is near the source's (fewer for the palettes).
    const uint8_t* p = imagetest::PixelAt(ours, kind.size / 2, kind.size / 2);
    EXPECT_NEAR(p[2], 200, kind.bitCount == 4 ? 60 : 12);
  }
}

TEST(IcoEncode, LayoutScalingAndMasks) {
  // The default kinds: 16 x 16 at 4 bits with 16 colours, 32 x 32 at 8 bits, 48 x 48 at 32 bits;
  // the first image right after the directory.
  const Bytes standard = EncodeKinds(Gradient(20, 20), LCODEC_ICO_EncodeSettings::kDefault);
  qvtest::SaveFuzzSeed("ico", "default-kinds", standard);
  ASSERT_GT(standard.size(), 54u);
  EXPECT_EQ(standard.substr(0, 6), Bytes("\0\0\1\0\3\0", 6));
  const uint8_t* e = reinterpret_cast<const uint8_t*>(standard.data()) + 6;
  EXPECT_EQ((std::vector<int>{e[0], e[1], e[2], e[6], e[16], e[18], e[22], e[32], e[34], e[38]}),
            (std::vector<int>{16, 16, 16, 4, 32, 0, 8, 48, 0, 32}));
  EXPECT_EQ(e[12] | e[13] << 8, 54);
  // The PNG kind: size bytes 0, 32 bits.
  const Bytes png = EncodeKinds(Gradient(20, 20), 0x200);
  EXPECT_EQ(Bytes(png.data() + 6, 2), Bytes("\0\0", 2));
  EXPECT_EQ(uint8_t(png[12]), 32);

  struct Case {
    int width, height, mask, edge, top, bottom, left, right;  // transparent bands
  } cases[] = {
      {100, 50, 0x20, 32, 8, 8, 0, 0},  // 32 x 16 centred
      {10, 1, 0x4, 16, 7, 7, 0, 0},     // 1.6 rounds to 2 rows
      {50, 100, 0x20, 32, 0, 0, 8, 8},
      {1000, 1, 0x4, 16, 7, 8, 0, 0},   // a sliver keeps one row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    int result = -1;
    const Bytes file = EncodeKinds(Gradient(c.width, c.height), c.mask, &result);
    ASSERT_EQ(result, 0);
    Decoded d = DecodeBoth(DecodeIcoImage, file);
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.image.GetWidth(), c.edge);
    for (int y = 0; y < c.edge; ++y) {
      for (int x = 0; x < c.edge; ++x) {
        const bool clear = y < c.top || y >= c.edge - c.bottom || x < c.left || x >= c.edge - c.right;
        ASSERT_EQ(imagetest::PixelAt(d.image, x, y)[3], clear ? 0 : 255) << x << "," << y;
      }
    }
  }

  // Half-transparent pixels: alpha 126 is masked out in the palette kinds, 127 is kept.
  LImageBuffer halves = Gradient(16, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) imagetest::PixelAt(halves, x, y)[3] = x < 8 ? 126 : 127;
  }
  Decoded d = DecodeBoth(DecodeIcoImage, EncodeKinds(halves, 0x2));
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.bitsPerPixel, 8);
  EXPECT_EQ(imagetest::PixelAt(d.image, 7, 3)[3], 0);
  EXPECT_EQ(imagetest::PixelAt(d.image, 8, 3)[3], 255);
}

TEST(IcoEncode, FailuresProgressAndBothSides) {
  const LImageBuffer image = Gradient(30, 20);
  int result = -1;
  const Bytes none = EncodeKinds(image, 0, &result);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(none, Bytes("\0\0\1\0", 4));
  // The file side writes what the memory side does; a full disk fails it.
  ExpectFileOutputMatches(EncodeIcoImage, image);
  Recorder recorder;
  EncodeKinds(image, 0x3FF, &result, &recorder);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(recorder.status, "Encoding ICO image");
  EXPECT_TRUE(std::is_sorted(recorder.reports.begin(), recorder.reports.end()));
  EXPECT_DOUBLE_EQ(recorder.reports.back(), 1.0);
  for (int from : {0, 5, 14, 20}) {
    Recorder cancel(from);
    EncodeKinds(image, 0x3FF, &result, &cancel);
    EXPECT_EQ(result, 1) << from;
  }
  // Registered on both sides of the dispatch, reading back the 48 x 48 entry of the defaults.
  LImageBuffer square = Gradient(48, 48);
  LMemoryBlock block;
  LMemoryOutput output(&block);
  LImageEncodeRequest encode;
  encode.image = &square;
  encode.id = kImageCodecICO;
  encode.memoryOutput = &output;
  ASSERT_EQ(DispatchMemoryEncoder(nullptr, &encode), 0);
  Decoded back = DecodeBoth(DecodeIcoImage, Bytes(reinterpret_cast<const char*>(block.GetData()),
                                                  block.GetSize()));
  ASSERT_EQ(back.result, 0);
  EXPECT_EQ(Rgba(back.image), Rgba(square));
}

}  // namespace

namespace {

using namespace rastertest;

// Icons written by other programs: icotool's bitmap entries (with AND masks, 32-bit and
// palette depths) and PNG entries, and ImageMagick's; the largest entry reads back as the
// pixels it was made from.
TEST(IcoDecode, IconsOfOtherWritersReadBack) {
  QV_REQUIRE_TOOL(icotool, "icotool");
  QV_REQUIRE_TOOL(convert, "convert");
  qvtest::TempDir dir;
  LImageBuffer source;
  ASSERT_TRUE(source.Create(32, 32, PixelFormatBGRA32));
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = imagetest::PixelAt(source, x, y);
      const bool clear = (x - 16) * (x - 16) + (y - 16) * (y - 16) > 225;
      p[0] = uint8_t(8 * x), p[1] = uint8_t(8 * y), p[2] = 90, p[3] = clear ? 0 : 255;
    }
  }
  LImageBuffer small;
  source.ResizeInto(small, 16, 16, false, 0);
  const std::string big = dir.file("big.png"), little = dir.file("little.png");
  ASSERT_TRUE(qvtest::WriteFile(big, EncodeMemory(EncodePNGImage, source)));
  ASSERT_TRUE(qvtest::WriteFile(little, EncodeMemory(EncodePNGImage, small)));
  struct Made {
    const char* name;
    std::vector<std::string> argv;
    bool exact;  // palette entries may move colours a little
  } makers[] = {
      {"icotool 32-bit", {icotool, "-c", "-o", dir.file("a.ico"), little, big}, true},
      {"icotool PNG", {icotool, "-c", "--raw=" + big, "-o", dir.file("b.ico"), little}, true},
      {"icotool 8-bit", {icotool, "-c", "-b", "8", "-o", dir.file("c.ico"), little, big}, false},
      {"ImageMagick", {convert, big, "-define", "icon:auto-resize=32,16", dir.file("d.ico")}, true},
  };
  for (const Made& m : makers) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(qvtest::RunTool(m.argv).exitCode, 0);
    const auto output = std::find(m.argv.begin(), m.argv.end(), "-o");
    const Bytes file = qvtest::ReadFile(output == m.argv.end() ? m.argv.back() : output[1]);
    qvtest::SaveFuzzSeed("ico", m.name, file);
    Decoded d = DecodeBoth(DecodeIcoImage, file);
    ASSERT_EQ(d.result, 0);
    ASSERT_EQ(d.image.GetWidth(), 32);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const uint8_t* ours = imagetest::PixelAt(d.image, x, y);
        const uint8_t* want = imagetest::PixelAt(source, x, y);
        ASSERT_EQ(ours[3], want[3]) << x << "," << y;
        if (want[3] == 0) continue;
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(ours[c], want[c], m.exact ? 0 : 24) << x << "," << y;
      }
    }
  }
}

}  // namespace

}  // namespace ico_codec_test
