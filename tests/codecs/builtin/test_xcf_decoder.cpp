/*
 * Builds XCF documents byte by byte and checks how the decoder flattens them. XcfFile turns
 * XcfLayer records into a whole file with absolute offsets, Decode runs it once from memory and
 * once from disk and expects both to agree, and Pixel picks single RGBA values out of the result.
 * The damage tests cut or patch such files and expect code 2, where 0 means success. One test
 * compares with ImageMagick, so a misreading of the format shared by the writer here and the
 * decoder would show.
 */
#include <gtest/gtest.h>

#include "RasterCodecTestUtil.h"
#include "codecs/ZlibStreams.h"
#include "codecs/builtin/XcfDecoder.h"

// The file's names stand apart from those of the files compiled with it.
namespace xcf_decoder_test {

namespace {

using namespace rastertest;

Bytes BE32(uint32_t v) { return Bytes{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
// A property is its type, the length of its payload and the payload. Prop(0, "") is the end marker
// of a property list.
Bytes Prop(uint32_t type, const Bytes& payload) {
  return BE32(type) + BE32(uint32_t(payload.size())) + payload;
}

// Pixels must hold width * height pixels at the file's channel depth, since XcfFile copies tiles
// out of it without checking its size. The position may be negative; it is stored as the two's
// complement bits, so -10 becomes 0xFFFFFFF6.
struct XcfLayer {
  uint32_t width, height, type;  // 0 RGB, 1 RGBA, 2 grey, 3 grey + alpha
  std::vector<uint8_t> pixels;   // bytesPerPixel per pixel, row order, as stored
  bool visible = true;
  int32_t x = 0, y = 0;
  uint32_t opacity = 255;
};

// RLE of one tile: every plane as short literals of up to 127 bytes.
Bytes RleTile(const std::vector<uint8_t>& tile, uint32_t bpp) {
  Bytes out;
  const size_t pixels = tile.size() / bpp;
  for (uint32_t plane = 0; plane < bpp; ++plane) {
    for (size_t start = 0; start < pixels; start += 127) {
      const size_t n = std::min<size_t>(127, pixels - start);
      // A literal of n bytes has opcode 256 - n, so 127 bytes give 129 and a single byte gives
      // 255. A run of 128 would give opcode 128, which is the long form with a separate count,
      // hence the limit. A plane of 4096 pixels becomes 32 full literals and one of 32 bytes.
      out += char(256 - n);
      for (size_t i = start; i < start + n; ++i) out += char(tile[i * bpp + plane]);
    }
  }
  return out;
}

// A document written by hand: version tag, precision (version 4 on), compression 1 (RLE) or 2
// (zlib), layers with their properties and one level of 64 x 64 tiles.
Bytes XcfFile(uint32_t width, uint32_t height, const std::vector<XcfLayer>& layers, int version,
              int compression, uint32_t bytesPerChannel = 1, uint32_t precision = 150,
              const Bytes* tileData = nullptr) {
  // From version 11 on offsets take eight bytes instead of four, so each position below is
  // computed with ptr rather than a fixed size.
  const bool wide = version >= 11;
  auto offset = [&](uint64_t v) { return wide ? BE32(uint32_t(v >> 32)) + BE32(uint32_t(v)) : BE32(uint32_t(v)); };
  // Both spellings of the tag take 14 bytes with the closing zero. The damage test relies on that
  // when it patches fields at fixed positions.
  Bytes head = version == 0 ? Bytes("gimp xcf file\0", 14)
                            : "gimp xcf v" + std::string(version < 10 ? "00" : "0") + std::to_string(version) + '\0';
  head += BE32(width) + BE32(height) + BE32(0);
  if (version >= 4) head += BE32(precision);
  head += Prop(17, Bytes(1, char(compression))) + Prop(0, "");
  const size_t ptr = wide ? 8 : 4;
  // Layer offsets come right after the properties; the layers follow the list.
  size_t at = head.size() + (layers.size() + 1) * ptr + ptr /* channel list end */;
  // The start position allows for a zero that ends the layer list and another that ends the
  // channel list. Each layer begins at that position plus the bodies collected so far, so bodies
  // may grow only after the layer's offset has been taken.
  Bytes list, bodies;
  for (const XcfLayer& l : layers) {
    list += offset(at + bodies.size());
    // Indexed by layer type: RGB has 3 channels, RGBA 4, grey 1 and grey with alpha 2.
    static const uint32_t kChannels[4] = {3, 4, 1, 2};
    const uint32_t bpp = kChannels[l.type] * bytesPerChannel;
    Bytes layer = BE32(l.width) + BE32(l.height) + BE32(l.type) + BE32(2) + Bytes("L\0", 2);
    layer += Prop(8, BE32(l.visible ? 1 : 0)) + Prop(15, BE32(uint32_t(l.x)) + BE32(uint32_t(l.y))) +
             Prop(6, BE32(l.opacity)) + Prop(0, "");
    const size_t layerStart = at + bodies.size();
    // Two pointers close the layer header: the hierarchy offset and a zero for no mask. The
    // hierarchy therefore starts right behind them, and any field added to the header must go in
    // before this sum.
    const size_t hierarchy = layerStart + layer.size() + 2 * ptr;
    layer += offset(hierarchy) + offset(0);
    // Width, height and bytes per pixel make 12 bytes, followed by the offset of the single level
    // and the zero ending the level list.
    const size_t level = hierarchy + 12 + 2 * ptr;
    layer += BE32(l.width) + BE32(l.height) + BE32(bpp) + offset(level) + offset(0);
    // Rounded up, so a partly filled tile counts: 100 x 70 gives 2 columns and 2 rows.
    const uint32_t columns = (l.width + 63) / 64, rows = (l.height + 63) / 64;
    std::vector<Bytes> tiles;
    for (uint32_t r = 0; r < rows; ++r) {
      for (uint32_t c = 0; c < columns; ++c) {
        // Tiles at the right and bottom edges are cut to the layer and not padded. In a 100 x 70
        // layer the last tile is 36 x 6.
        const uint32_t tw = std::min(64u, l.width - c * 64), th = std::min(64u, l.height - r * 64);
        std::vector<uint8_t> tile;
        for (uint32_t y = 0; y < th; ++y) {
          const size_t from = ((r * 64 + y) * l.width + c * 64) * bpp;
          tile.insert(tile.end(), l.pixels.begin() + from, l.pixels.begin() + from + tw * bpp);
        }
        // Ready-made data replaces each tile in the file as it stands, so it must already be
        // packed with the chosen compression.
        if (tileData) {
          tiles.push_back(*tileData);
        } else if (compression == 1) {
          tiles.push_back(RleTile(tile, bpp));
        } else {
          LMemoryBlock out;
          EXPECT_EQ(ZlibDeflate(nullptr, tile.data(), uint32_t(tile.size()), &out), 0);
          tiles.push_back(Bytes(reinterpret_cast<const char*>(out.GetData()), out.GetSize()));
        }
      }
    }
    // The tile data follows the level's size (8 bytes) and the offset list with its closing zero.
    // Tiles vary in length once packed, so each offset adds up the sizes before it.
    size_t tileAt = level + 8 + (tiles.size() + 1) * ptr;
    layer += BE32(l.width) + BE32(l.height);
    for (const Bytes& t : tiles) {
      layer += offset(tileAt);
      tileAt += t.size();
    }
    layer += offset(0);
    for (const Bytes& t : tiles) layer += t;
    bodies += layer;
  }
  // The two zeros end the layer list and the channel list. This order has to match the sum that
  // gave the first layer its offset.
  return head + list + offset(0) + offset(0) + bodies;
}

std::vector<uint8_t> Solid(uint32_t w, uint32_t h, std::vector<uint8_t> pixel) {
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < w * h; ++i) v.insert(v.end(), pixel.begin(), pixel.end());
  return v;
}

// The code starts at -1, which is neither success nor the failure code 2. After a failed decode
// rgba stays empty.
struct Result {
  int code = -1;
  int bits = 0;
  uint64_t layers = 0;
  std::vector<uint8_t> rgba;
};

// Only the code and the pixels are compared between the two sources; the bits and the layer count
// returned are those of the run from memory.
Result Decode(const Bytes& file) {
  Result r[2];
  for (int side = 0; side < 2; ++side) {
    qvtest::TempDir dir;
    LMemoryReader memory(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    EXPECT_TRUE(qvtest::WriteFile(dir.file("in.xcf"), file));
    const int fd = open(dir.file("in.xcf").c_str(), O_RDONLY | O_CLOEXEC);
    LBufferedFileReader reader(fd);
    LImageBuffer out;
    LLayeredDecodeRequest request;
    if (side == 0) request.memorySource = &memory;
    else request.fileSource = &reader;
    request.out = &out;
    r[side].code = DecodeXcfImage(nullptr, &request);
    r[side].bits = request.sourceBitsPerPixel;
    r[side].layers = request.layerCount;
    if (r[side].code == 0) r[side].rgba = Rgba(out);
    close(fd);
  }
  EXPECT_EQ(r[0].code, r[1].code);
  EXPECT_EQ(r[0].rgba, r[1].rgba);
  return r[0];
}

// Needs a successful decode: with an empty rgba the iterators would run out of range, so callers
// assert the code first.
std::vector<uint8_t> Pixel(const Result& r, uint32_t width, uint32_t x, uint32_t y) {
  const size_t at = (size_t(y) * width + x) * 4;
  return std::vector<uint8_t>(r.rgba.begin() + at, r.rgba.begin() + at + 4);
}

TEST(XcfDecode, LayersStackWithTheFirstOnTop) {
  // Top: opaque red 40 x 30 at (-10, -10); then a hidden blue layer; bottom: green 100 x 70
  // (four tiles) at 50 % opacity.
  const std::vector<XcfLayer> layers = {
      {40, 30, 0, Solid(40, 30, {255, 0, 0}), true, -10, -10},
      {100, 70, 0, Solid(100, 70, {0, 0, 255}), false},
      {100, 70, 1, Solid(100, 70, {0, 255, 0, 255}), true, 0, 0, 128},
  };
  for (int version : {0, 3, 11}) {
    for (int compression : {1, 2}) {
      const Result r = Decode(XcfFile(100, 70, layers, version, compression));
      ASSERT_EQ(r.code, 0) << version << " " << compression;
      // The hidden layer still counts, though none of its blue may reach the picture.
      EXPECT_EQ(r.layers, 3u);
      EXPECT_EQ(r.bits, 32);
      EXPECT_EQ(Pixel(r, 100, 0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));
      // The red layer ends at x = -10 + 40 - 1 = 29 and y = -10 + 30 - 1 = 19. One pixel further
      // right the half-transparent green shows alone, with its opacity of 128 as alpha.
      EXPECT_EQ(Pixel(r, 100, 29, 19), (std::vector<uint8_t>{255, 0, 0, 255}));
      EXPECT_EQ(Pixel(r, 100, 30, 19), (std::vector<uint8_t>{0, 255, 0, 128}));
      EXPECT_EQ(Pixel(r, 100, 99, 69), (std::vector<uint8_t>{0, 255, 0, 128}));
    }
  }
}

TEST(XcfDecode, AgreesWithImageMagick) {
  QV_REQUIRE_TOOL(convert, "convert");
  std::vector<uint8_t> noise(60 * 50 * 4);
  // A fixed seed makes the noise the same on each run, so a mismatch can be reproduced.
  uint32_t seed = 7;
  for (uint8_t& v : noise) v = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  // Alpha values below 128 become 255, which leaves a mix of opaque pixels and pixels at least
  // half opaque.
  for (size_t i = 3; i < noise.size(); i += 4) noise[i] = noise[i] < 128 ? 255 : noise[i];
  // The noise layer starts at x = 12 and is 60 wide, so its last two columns fall outside the
  // 70-pixel picture and must be clipped.
  const Bytes file = XcfFile(70, 60, {{60, 50, 1, noise, true, 12, 9},
                                      {70, 60, 0, Solid(70, 60, {10, 200, 30})}}, 0, 1);
  qvtest::TempDir dir;
  ASSERT_TRUE(qvtest::WriteFile(dir.file("in.xcf"), file));
  auto run = qvtest::RunTool({convert, dir.file("in.xcf"), "-background", "none", "-flatten",
                              "-depth", "8", "rgba:" + dir.file("out.rgba")});
  ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
  const std::string theirs = qvtest::ReadFile(dir.file("out.rgba"));
  const Result ours = Decode(file);
  ASSERT_EQ(ours.code, 0);
  ASSERT_EQ(theirs.size(), ours.rgba.size());
  for (size_t i = 0; i < theirs.size(); ++i)
    ASSERT_NEAR(int(ours.rgba[i]), int(uint8_t(theirs[i])), 1) << "byte " << i;
}

TEST(XcfDecode, GreyAndDeepPrecisions) {
  // Grey with alpha, 8-bit gamma; RGB 16-bit gamma (high byte), RGB float linear (coded to sRGB).
  const Result grey = Decode(XcfFile(3, 2, {{3, 2, 3, Solid(3, 2, {100, 200})}}, 8, 1));
  ASSERT_EQ(grey.code, 0);
  EXPECT_EQ(Pixel(grey, 3, 2, 1), (std::vector<uint8_t>{100, 100, 100, 200}));
  const Result deep =
      Decode(XcfFile(2, 2, {{2, 2, 0, Solid(2, 2, {0x80, 0x00, 0xFF, 0xFF, 0x00, 0x00})}}, 8, 2, 2, 250));
  ASSERT_EQ(deep.code, 0);
  // The samples are big-endian: 0x8000 becomes 128, 0xFFFF becomes 255 and 0x0000 becomes 0. The
  // layer has no alpha channel, so the result is opaque.
  EXPECT_EQ(Pixel(deep, 2, 1, 1), (std::vector<uint8_t>{128, 255, 0, 255}));
  EXPECT_EQ(deep.bits, 48);
  // 0.5 linear is 188 in sRGB; 0.25 is 137.
  const Bytes half = BE32(0x3F000000), quarter = BE32(0x3E800000), one = BE32(0x3F800000);
  std::vector<uint8_t> floats;
  for (const Bytes& b : {half, quarter, one}) floats.insert(floats.end(), b.begin(), b.end());
  const Result linear = Decode(XcfFile(1, 1, {{1, 1, 0, floats}}, 11, 2, 4, 600));
  ASSERT_EQ(linear.code, 0);
  EXPECT_EQ(Pixel(linear, 1, 0, 0), (std::vector<uint8_t>{188, 137, 255, 255}));
}

TEST(XcfDecode, RleOpcodesAndDamage) {
  // Opcode 0 then 7: one 7; 255: one literal; 127 with count 300: 300 copies; 128 with count 2.
  const uint8_t data[] = {0, 7, 255, 9, 127, 1, 44, 5, 128, 0, 2, 1, 2};
  std::vector<uint8_t> out(304);
  uint64_t used = 0;
  ASSERT_TRUE(DecodeXcfRle(data, sizeof data, out.data(), 304, 1, &used));
  EXPECT_EQ(used, sizeof data);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 9);
  EXPECT_EQ(out[2], 5);
  EXPECT_EQ(out[301], 5);
  EXPECT_EQ(out[302], 1);
  EXPECT_EQ(out[303], 2);
  // Five bytes end right after opcode 127, before its count.
  EXPECT_FALSE(DecodeXcfRle(data, 5, out.data(), 304, 1, &used));

  const Bytes good = XcfFile(4, 3, {{4, 3, 0, Solid(4, 3, {1, 2, 3})}}, 3, 1);
  ASSERT_EQ(Decode(good).code, 0);
  Bytes noCompression = good;
  // The property is 9 bytes long: type, length and one byte of payload.
  noCompression.replace(noCompression.find(Prop(17, Bytes(1, '\1'))), 9, "");
  // The removed property shifts every offset: the layer offset is 9 too far, fix it up.
  const size_t list = 14 + 12 + 8;
  // Reading the lowest byte is enough because the offset is below 256: it is 55 in the good file
  // and becomes 46.
  const uint32_t layerAt = uint32_t(uint8_t(noCompression[list + 3])) - 9;
  noCompression.replace(list, 4, BE32(layerAt));
  const Bytes zlibTile = XcfFile(4, 3, {{4, 3, 0, Solid(4, 3, {1, 2, 3})}}, 3, 2);
  Bytes shortTile = zlibTile;  // a zlib stream that inflates to fewer bytes than the tile
  LMemoryBlock fewer;
  const uint8_t nine[9] = {};
  ASSERT_EQ(ZlibDeflate(nullptr, nine, 9, &fewer), 0);
  // The tile is the last thing in the file, so the last 0x78 byte is taken as the start of its
  // zlib stream. Replacing the tail from there moves no offset. The new stream yields 9 bytes
  // where 4 x 3 pixels of 3 bytes need 36.
  const size_t tileAt = zlibTile.size() - (zlibTile.size() - zlibTile.rfind('\x78'));
  shortTile = zlibTile.substr(0, tileAt) + Bytes(reinterpret_cast<const char*>(fewer.GetData()), fewer.GetSize());
  Bytes huge = good;
  // Width and height sit right behind the 14-byte tag; the layer keeps its 4 x 3 pixels.
  huge.replace(14, 8, BE32(60000) + BE32(60000));
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {{"not xcf", "gimp xcg file" + good.substr(13)},
               {"no compression property", noCompression},
               {"zlib tile inflating short", shortTile},
               {"huge picture in a small file", huge}};
  for (const Case& c : cases) EXPECT_EQ(Decode(c.file).code, 2) << c.name;
  // The file ends with tile data, so even one missing byte cuts a tile short.
  for (size_t length = 0; length < good.size(); ++length)
    ASSERT_EQ(Decode(good.substr(0, length)).code, 2) << "prefix of " << length;
}

// zlib tiles that would inflate to far more than their 64 x 64 pixels (a 30 KB stream per tile
// holds 32 MB) give their tile and stop there, as a tile's size is known.
TEST(XcfDecode, ZlibTilesStopAtTheirSize) {
  std::vector<uint8_t> pixels = Solid(64, 64, {9, 99, 199, 255});
  // The first 64 * 64 * 4 = 16384 bytes are the real tile, and 32 MB of zeros follow in the same
  // stream.
  std::vector<uint8_t> bomb = pixels;
  bomb.resize(bomb.size() + (32u << 20), 0);
  LMemoryBlock packed;
  ASSERT_EQ(ZlibDeflate(nullptr, bomb.data(), uint32_t(bomb.size()), &packed), 0);
  const Bytes tile(reinterpret_cast<const char*>(packed.GetData()), packed.GetSize());
  ASSERT_LT(tile.size(), 33u * 1024);
  // A layer of 64 x 64 is exactly one tile, so the packed stream appears twelve times. Inflating
  // them all fully would produce 384 MB per decode.
  std::vector<XcfLayer> layers(12, XcfLayer{64, 64, 1, pixels});
  const Bytes file = XcfFile(64, 64, layers, 0, 2, 1, 150, &tile);
  qvtest::SaveFuzzSeed("xcf", "zlib-tiles-beyond-their-size.xcf", file);
  const Result r = Decode(file);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.layers, 12u);
  // The last pixel comes from the final four bytes of the tile, so stopping too early would show
  // here.
  EXPECT_EQ(Pixel(r, 64, 63, 63), (std::vector<uint8_t>{9, 99, 199, 255}));
}

}  // namespace

}  // namespace xcf_decoder_test
