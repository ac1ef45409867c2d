// HEIF through libheif: lossy and lossless round trips on both sides (heif-info reads what we
// write), several frames written as the pictures of one file and read back as frames, grid
// pictures assembled by libheif and by the route that does without it (tiles clipped, turned,
// a broken tile leaving only its own place empty), and damaged files that fail cleanly without
// a word on standard error.
#include <gtest/gtest.h>

#include <string>

#include "IsoBoxWriter.h"
#include "PhotoCodecTestUtil.h"
#include "codecs/LImageCodec.h"
#include "codecs/LImageFileIO.h"
#include "codecs/LImageSink.h"
#include "codecs/LImageSource.h"
#include "codecs/formats/HeifCodec.h"
#include "image/geometry/ImageRotate.h"

// The file's names stand apart from those of the files compiled with it.
namespace heif_codec_test {

namespace {

using phototest::Bytes;

// The floor of lossy quality 90 on these gradients (4:2:0 chroma on pictures as small as 33 x 21
// included).
constexpr double kLossyPsnr = 34.0;
// Two decoders of one HEVC stream (libheif's and FFmpeg's, with their own YUV conversions).
constexpr double kSameStreamPsnr = 35.0;

// Mode 1 is the one the round trip below expects back pixel for pixel; mode 0 is held to a PSNR
// floor instead. Settings not named here keep their defaults.
LImageEncodeSettings HeifSettings(int mode, int quality) {
  LImageEncodeSettings settings;
  settings.heif.compressionMode = mode;
  settings.heif.quality = quality;
  return settings;
}

// Writes the bytes to a temporary x.heic, runs heif-info on it and hands back what the tool
// printed, with its exit code through exitCode. The folder goes away on return, so the text is all
// that remains for the checks.
std::string HeifInfo(const Bytes& file, int* exitCode) {
  const std::string tool = qvtest::FindTool("heif-info");
  // Without the tool the exit code is 0 and the text holds the word "missing", which the frames
  // test looks for before it counts pictures.
  if (tool.empty()) {
    *exitCode = 0;
    return "image: (heif-info missing)";
  }
  qvtest::TempDir dir;
  const std::string path = dir.file("x.heic");
  qvtest::WriteFile(path, file);
  const qvtest::ToolResult result = qvtest::RunTool({tool, path});
  *exitCode = result.exitCode;
  return result.output;
}

// The search resumes one character past the start of the last hit, so overlapping hits count too:
// "aa" is found twice in "aaa".
int CountOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Two encoders (memory, file) cross two decoders (memory, file) for both modes, with and without
// alpha. The two decodes of one file must agree exactly even where the picture itself is lossy.
TEST(HeifCodec, RoundTripsOnBothSides) {
  struct Case {
    int mode;
    bool alpha;
  } cases[] = {{0, false}, {0, true}, {1, false}, {1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " alpha " << c.alpha);
    // Both sides are odd, so neither divides evenly into the 2 x 2 blocks of 4:2:0 chroma. The
    // tool must still report 97x61 and not a size rounded up.
    const LImageBuffer photo = phototest::MakePhoto(97, 61, c.alpha);
    const LImageEncodeSettings settings = HeifSettings(c.mode, 90);
    // Starting from -1 keeps a result that the encoder failed to set from passing as the 0 of
    // success.
    int result = -1;
    const Bytes memory = phototest::EncodeMemory(kImageCodecHEIF, photo, settings, &result);
    ASSERT_EQ(result, 0);
    const Bytes file = phototest::EncodeFile(kImageCodecHEIF, photo, settings, &result);
    ASSERT_EQ(result, 0);
    int exitCode = -1;
    const std::string info = HeifInfo(memory, &exitCode);
    EXPECT_EQ(exitCode, 0) << info;
    EXPECT_NE(info.find("image: 97x61"), std::string::npos) << info;
    for (const Bytes* bytes : {&memory, &file}) {
      phototest::Decoded fromMemory = phototest::DecodeMemory(kImageCodecHEIF, *bytes);
      phototest::Decoded fromFile = phototest::DecodeFile(kImageCodecHEIF, *bytes);
      ASSERT_EQ(fromMemory.result, 0);
      ASSERT_EQ(fromFile.result, 0);
      // The decoder hands out BGRA32 whether or not there was alpha, so bitsPerPixel is what tells
      // the two sources apart: 32 with alpha, 24 without.
      EXPECT_EQ(fromMemory.image.GetPixelFormat(), PixelFormatBGRA32);
      EXPECT_EQ(fromMemory.bitsPerPixel, c.alpha ? 32 : 24);
      EXPECT_TRUE(phototest::SamePixels(fromMemory.image, fromFile.image, true));
      if (c.mode == 1) {
        EXPECT_TRUE(phototest::SamePixels(fromMemory.image, photo, true));
      } else {
        EXPECT_GE(phototest::Psnr(fromMemory.image, photo), kLossyPsnr);
        // Alpha gets a floor of its own, four lower: 34 - 4 = 30.
        if (c.alpha) {
          EXPECT_GE(phototest::Psnr(fromMemory.image, photo, true), kLossyPsnr - 4);
        }
      }
    }
  }
}

// The first pair shows that quality is checked in mode 1 as well, where the pixels come back
// exact; 0 and 101 are refused in mode 0. The refusal is result 2, the general failure code, and
// not a clamped quality.
TEST(HeifCodec, QualityOutsideItsRangeFails) {
  const LImageBuffer photo = phototest::MakePhoto(16, 16, false);
  for (const auto& [mode, quality] : {std::pair{1, 0}, {0, 0}, {0, 101}}) {
    int result = -1;
    phototest::EncodeMemory(kImageCodecHEIF, photo, HeifSettings(mode, quality), &result);
    EXPECT_EQ(result, 2) << mode << " " << quality;
  }
  // A sink finished without being opened writes nothing.
  LFileWriter nothing;
  LHeifImageSink sink(&nothing, HeifSettings(0, 90).heif);
  EXPECT_FALSE(sink.Finish());
}

TEST(HeifCodec, FramesBecomePicturesOfOneFile) {
  qvtest::TempDir dir;
  const std::string target = dir.file("frames.heic");
  const LImageEncodeSettings settings = HeifSettings(0, 90);
  // The frames differ in size, alpha and pixel format, so frames swapped or forced into the first
  // one's shape would show in the widths and the PSNR.
  const LImageBuffer frames[] = {phototest::MakePhoto(48, 32, false),
                                 phototest::MakePhoto(40, 40, true),
                                 phototest::MakePhoto(33, 21, false, PixelFormatRGB24)};
  {
    // The writer has a block of its own: it is committed and destroyed before the file is read
    // back.
    LImageFileWriter writer;
    ASSERT_EQ(writer.Create(nullptr, target.c_str(), kImageCodecHEIF, &settings), 0);
    EXPECT_TRUE(writer.IsMultiFrame());
    for (const LImageBuffer& frame : frames) ASSERT_EQ(writer.AddFrame(nullptr, &frame), 0);
    ASSERT_TRUE(writer.Commit());
  }
  int exitCode = -1;
  const std::string info = HeifInfo(qvtest::ReadFile(target), &exitCode);
  EXPECT_EQ(exitCode, 0);
  // The printed text is checked just where the tool really ran; the reader checks further down do
  // not depend on it.
  if (info.find("missing") == std::string::npos) {
    EXPECT_EQ(CountOf(info, "image: "), 3) << info;
    // The first frame added must be the file's primary picture. The text is cut from "image:
    // 48x32" to the end of that line, so that "primary" on another picture's line does not count.
    const size_t first = info.find("image: 48x32");
    ASSERT_NE(first, std::string::npos) << info;
    EXPECT_EQ(info.substr(first, info.find('\n', first) - first).find("primary") == std::string::npos,
              false)
        << info;
  }
  LImageFileReader reader;
  ASSERT_EQ(reader.Open(nullptr, target.c_str(), 3000), 0);
  ASSERT_EQ(reader.GetFrameCount(), 3u);
  // The reader numbers frames from 1 and the array from 0, hence n - 1.
  for (uint64_t n = 1; n <= 3; ++n) {
    const LImageBuffer& expected = frames[n - 1];
    EXPECT_EQ(reader.source->GetFrameInfo(n).GetWidth(), expected.GetWidth());
    LImageBuffer decoded;
    ASSERT_EQ(reader.DecodeFrame(nullptr, &decoded, n), 0);
    EXPECT_GE(phototest::Psnr(decoded, expected), kLossyPsnr) << n;
  }
  // Frame 4 is one past the last of three and must fail with 2; no buffer is passed because no
  // picture is due.
  EXPECT_EQ(reader.DecodeFrame(nullptr, nullptr, 4), 2);
}

// ---- Grids

struct Tile {
  // GridFile makes this property 1 of its file, shared by the four tiles, so a broken tile still
  // carries a valid decoder configuration.
  Bytes hvcC;  // the whole box
  Bytes data;  // the item's NAL units with their lengths
  LImageBuffer picture;  // as libheif decodes the tile
};

// An 8-bit 4:2:0 tile, the kind cameras write and the route without libheif reads.
Tile MakeTile() {
  // The tile is cut out of a real encode: the file is decoded once for the reference picture, then
  // its hvcC box and the primary item's data are lifted out for GridFile to wrap anew. This relies
  // on a 64 x 64 picture being stored as one coded item and not as a grid.
  Tile tile;
  const Bytes file = phototest::EncodeMemory(kImageCodecHEIF, phototest::MakePhoto(64, 64, false),
                                             HeifSettings(0, 90));
  phototest::Decoded decoded = phototest::DecodeMemory(kImageCodecHEIF, file);
  EXPECT_EQ(decoded.result, 0);
  tile.picture.MoveFrom(decoded.image);
  tile.hvcC = isotest::FindBoxBytes(file, "hvcC");
  LIsoMemoryByteReader reader(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  LIsoMeta meta;
  uint32_t primary = 0;
  EXPECT_TRUE(ParseIsoMeta(meta, reader, &primary));
  LArray<uint8_t> data;
  uint64_t length = 0;
  EXPECT_TRUE(ReadIsoItemData(meta, reader, primary, data, &length));
  // The copy is bounded by the length the read reported, not by the size of the array.
  tile.data.assign(reinterpret_cast<const char*>(data.Get()), length);
  return tile;
}

// A 2 x 2 grid of the tile on a canvas of the given size, turned by quarter turns; tile 2 takes
// brokenTile instead when it is given.
Bytes GridFile(const Tile& tile, uint32_t width, uint32_t height, int quarterTurns,
               const Bytes& brokenTile = {}) {
  using namespace isotest;
  // The payload is the tile's data followed by this. Without a broken tile it is a second copy of
  // the same bytes, so item 3 has its own place in both cases.
  const Bytes second = brokenTile.empty() ? tile.data : brokenTile;
  // The item locations are offsets into the file, but the meta box that holds them stands before
  // the payload. The lambda therefore gets the payload's offset as an argument and builds the box
  // from it.
  return FileWithPayload(
      [&](uint64_t offset) {
        // The grid record is version, flags, rows less one, columns less one, then the canvas
        // size. Flags of 0 mean 16-bit sizes, so the record takes 4 + 2 + 2 = 8 bytes and width
        // and height must stay below 65536.
        const Bytes gridRecord = U8(0) + U8(0) + U8(1) + U8(1) + U16(width) + U16(height);
        // Item 1 is the grid itself. Its construction method 1 counts the offset from the start of
        // the idat box, so it is 0 wherever the payload lies.
        std::vector<Location> items = {{1, 1, {{0, gridRecord.size()}}}};
        for (uint32_t id = 2; id <= 5; ++id) {
          // Items 2 to 5 fill the grid row by row, so item 3 is the second tile, top right. The
          // other three share one extent at the start of the payload.
          const bool broken = id == 3;
          items.push_back({id, 0,
                           {{broken ? offset + tile.data.size() : offset,
                             broken ? second.size() : tile.data.size()}}});
        }
        // Associations number the properties from 1: 1 is hvcC, 2 the tile size, 3 the canvas size
        // and 4, when present, the rotation. Changing this order means changing the numbers below.
        std::vector<Bytes> properties = {tile.hvcC, Ispe(64, 64), Ispe(width, height)};
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> associations = {{1, {3}}};
        if (quarterTurns) {
          properties.push_back(Irot(quarterTurns));
          // The top bit marks a property as essential, so a reader that does not know the rotation
          // must not show the picture unturned. 0x81 below is property 1 marked likewise.
          associations[0].second.push_back(0x80 | 4);
        }
        for (uint32_t id = 2; id <= 5; ++id) associations.push_back({id, {0x81, 2}});
        return FullBox("meta", 0, 0,
                       Hdlr() + FullBox("pitm", 0, 0, U16(1)) +
                           Iinf({Infe(1, "grid"), Infe(2, "hvc1"), Infe(3, "hvc1"),
                                 Infe(4, "hvc1"), Infe(5, "hvc1")}) +
                           Iref({{"dimg", {1, 2, 3, 4, 5}}}) + Iprp(properties, associations) +
                           Iloc(items) + Box("idat", gridRecord));
      },
      tile.data + second);
}

// Calls the grid decoder directly, past the codec and libheif. A failed preparation is returned as
// it is and nothing is decoded.
int DecodeThroughGrid(const Bytes& file, LImageBuffer& out) {
  LIsoMemoryByteReader reader(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  LHeifGridDecoder grid;
  const int prepared = PrepareHeifGrid(grid, reader, nullptr);
  return prepared != 0 ? prepared : DecodeHeifGrid(grid, nullptr, &out);
}

// The tile repeated over the canvas, clipped, then turned anticlockwise.
LImageBuffer ExpectedGrid(const LImageBuffer& tilePicture, int width, int height, int quarterTurns) {
  LImageBuffer canvas;
  EXPECT_TRUE(canvas.Create(width, height, PixelFormatBGRA32));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The remainder repeats the tile: canvas pixel (100, 10) takes tile pixel (36, 10). The
      // loops stop at the canvas edge, which does the clipping.
      const uint32_t word = phototest::PixelWord(tilePicture, x % 64, y % 64);
      std::memcpy(canvas.GetWritablePixels() + uint64_t(y) * canvas.GetStride() + 4 * x, &word, 4);
    }
  }
  if (quarterTurns == 0) return canvas;
  LImageBuffer turned;
  // RotateImage takes a fraction of a full clockwise turn, while the file counts anticlockwise
  // quarters: one quarter becomes 1 - 0.25 = 0.75.
  EXPECT_EQ(RotateImage(canvas, turned, 1.0 - quarterTurns / 4.0), 0);
  return turned;
}

TEST(HeifCodec, GridsAssembleOnBothRoutes) {
  const Tile tile = MakeTile();
  ASSERT_FALSE(tile.hvcC.empty());
  ASSERT_FALSE(tile.data.empty());
  for (int turns : {0, 1}) {
    SCOPED_TRACE(turns);
    // Four 64-pixel tiles cover 128 x 128, so a 120 x 100 canvas cuts 8 columns off the right
    // tiles and 28 rows off the lower ones.
    const Bytes file = GridFile(tile, 120, 100, turns);
    int exitCode = -1;
    const std::string info = HeifInfo(file, &exitCode);
    EXPECT_EQ(exitCode, 0) << info;
    const LImageBuffer expected = ExpectedGrid(tile.picture, 120, 100, turns);
    LImageBuffer own;
    ASSERT_EQ(DecodeThroughGrid(file, own), 0);
    // The clipping happens before the turn, so one quarter turn swaps the sides: 120 x 100 becomes
    // 100 x 120.
    EXPECT_EQ(own.GetWidth(), turns ? 100 : 120);
    EXPECT_EQ(own.GetHeight(), turns ? 120 : 100);
    EXPECT_GE(phototest::Psnr(own, expected), kSameStreamPsnr);
    phototest::Decoded library = phototest::DecodeMemory(kImageCodecHEIF, file);
    ASSERT_EQ(library.result, 0);
    // The expected canvas is built from libheif's own decode of the tile, so this route must match
    // it exactly, while the other one is held to a PSNR.
    EXPECT_TRUE(phototest::SamePixels(library.image, expected, false));
  }
}

TEST(HeifCodec, BrokenTileLeavesOnlyItsOwnPlaceEmpty) {
  const Tile tile = MakeTile();
  // Framed as NAL units, but no picture in them.
  const Bytes junk = isotest::U32(6) + Bytes("\x40\x01\x0c\x01\xff\xff", 6);
  // At 128 x 128 nothing is clipped, and the four tiles show whole.
  const Bytes file = GridFile(tile, 128, 128, 0, junk);
  LImageBuffer own;
  ASSERT_EQ(DecodeThroughGrid(file, own), 0);
  const LImageBuffer expected = ExpectedGrid(tile.picture, 128, 128, 0);
  // Tile 2 (top right) is transparent; tiles 3 and 4 stand where the grid puts them.
  EXPECT_EQ(phototest::PixelWord(own, 100, 10) >> 24, 0u);
  // The first three points lie in tiles 1, 3 and 4; (70, 127) is on the bottom row of tile 4, six
  // columns from the empty tile's left edge.
  for (const auto& [x, y] : {std::pair{10, 10}, {10, 100}, {100, 100}, {70, 127}}) {
    const uint32_t got = phototest::PixelWord(own, x, y), want = phototest::PixelWord(expected, x, y);
    // The four bytes of a pixel are compared one by one, alpha included. Twelve steps are allowed
    // because the two decoders convert YUV in their own ways.
    for (int shift = 0; shift < 32; shift += 8)
      EXPECT_NEAR(int((got >> shift) & 255), int((want >> shift) & 255), 12) << x << "," << y;
  }
}

TEST(HeifCodec, DamagedFilesFailCleanlyAndQuietly) {
  const Bytes lossy = phototest::EncodeMemory(kImageCodecHEIF, phototest::MakePhoto(80, 48, true),
                                              HeifSettings(0, 70));
  const Bytes grid = GridFile(MakeTile(), 120, 100, 1);
  // The capture starts after the encodes, so what it holds comes from the damaged decodes alone.
  phototest::StderrCapture stderrText;
  for (const Bytes* original : {&lossy, &grid}) {
    const std::vector<Bytes> damaged = phototest::DamagedCopies(*original);
    for (size_t i = 0; i < damaged.size(); ++i) {
      const Bytes& bytes = damaged[i];
      phototest::MessageRecorder handler;
      phototest::Decoded memory = phototest::DecodeMemory(kImageCodecHEIF, bytes, &handler);
      phototest::Decoded file = phototest::DecodeFile(kImageCodecHEIF, bytes);
      EXPECT_TRUE(memory.result == 0 || memory.result == 2) << i;
      // Damage may still leave a readable picture, so 0 and 2 both pass, but reading from memory
      // and from a file must come to the same answer.
      EXPECT_EQ(memory.result, file.result) << i;
      if (memory.result == 2) {
        ASSERT_FALSE(handler.messages.empty());
        EXPECT_EQ(handler.messages.back(), "The image could not be loaded.");
      }
      // A copy cut to less than half its length has lost too much to count as a picture and must
      // fail.
      if (bytes.size() < original->size() / 2) {
        EXPECT_EQ(memory.result, 2) << i;
      }
      // The direct grid route gets the same damaged bytes, those of the plain encode included, and
      // may answer success or failure but no other code.
      LImageBuffer own;
      const int result = DecodeThroughGrid(bytes, own);
      EXPECT_TRUE(result == 0 || result == 2) << i;
    }
  }
  EXPECT_EQ(stderrText.Text(), "");
}

}  // namespace

}  // namespace heif_codec_test
