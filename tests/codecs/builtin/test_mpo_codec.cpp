#include <gtest/gtest.h>

#include "MpoFixture.h"
#include "RasterCodecTestUtil.h"
#include "codecs/LImageSource.h"
#include "codecs/builtin/MpoCodec.h"
#include "codecs/imageio/SystemImageRoute.h"

// The file's names stand apart from those of the files compiled with it.
namespace mpo_codec_test {

namespace {

using namespace rastertest;
using mpofixture::MakeMpo;
using mpofixture::MpoLayout;

Bytes SolidJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  LImageBuffer image;
  EXPECT_TRUE(image.Create(width, height, PixelFormatBGR24));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = imagetest::PixelAt(image, x, y);
      p[0] = b, p[1] = g, p[2] = r;
    }
  }
  return EncodeMemory(EncodeJPEGImage, image);
}

// The colour at the picture's centre, with JPEG's tolerance.
void ExpectColour(LImageBuffer& image, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  ASSERT_TRUE(image.IsValid());
  EXPECT_EQ(image.GetWidth(), width);
  EXPECT_EQ(image.GetHeight(), height);
  const uint8_t* p = imagetest::PixelAt(image, width / 2, height / 2);
  EXPECT_NEAR(p[2], r, 4);
  EXPECT_NEAR(p[1], g, 4);
  EXPECT_NEAR(p[0], b, 4);
}

struct Frames {
  int open = -1;
  uint64_t count = 0;
  std::vector<LImageBuffer> images;
  std::vector<int> results;
};

Frames ReadFrames(const Bytes& file) {
  qvtest::TempDir dir;
  const std::string path = dir.file("pair.mpo");
  EXPECT_TRUE(qvtest::WriteFile(path, file));
  Frames f;
  LImageFileReader reader;
  f.open = reader.CreateSource(nullptr, path.c_str(), 1000, kImageCodecMPO, nullptr);
  if (f.open != 0) return f;
  f.count = reader.GetFrameCount();
  f.images.resize(f.count);
  for (uint64_t n = 1; n <= f.count; ++n) {
    // The frame's size is known before its pixels are asked for.
    const LImageFormat info = reader.source->GetFrameInfo(n);
    f.results.push_back(reader.DecodeFrame(nullptr, &f.images[n - 1], n));
    if (f.results.back() == 0) {
      EXPECT_EQ(info.GetWidth(), f.images[n - 1].GetWidth());
      EXPECT_EQ(info.GetHeight(), f.images[n - 1].GetHeight());
    }
  }
  return f;
}

TEST(MpoDecode, FirstPictureByDefaultEveryPictureAsAFrame) {
  RegisterMpoCodec();
  const Bytes red = SolidJpeg(24, 16, 220, 20, 20);
  const Bytes blue = SolidJpeg(16, 24, 20, 20, 220);
  struct Case {
    const char* name;
    MpoLayout layout;
  } cases[] = {{"little-endian", {}},
               {"big-endian", {false}},
               {"after an APP1", {true, true}},
               {"entries placed by their tag", {false, true, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes pair = MakeMpo({red, blue}, c.layout);
    qvtest::SaveFuzzSeed("mpo", std::string("pair-") + c.name, pair);
    Decoded single = DecodeBoth(DecodeMpoImage, pair);
    ASSERT_EQ(single.result, 0);
    ExpectColour(single.image, 24, 16, 220, 20, 20);
    EXPECT_EQ(single.bitsPerPixel, 24);
    Frames frames = ReadFrames(pair);
    ASSERT_EQ(frames.open, 0);
    ASSERT_EQ(frames.count, 2u);
    ASSERT_EQ(frames.results, (std::vector<int>{0, 0}));
    ExpectColour(frames.images[0], 24, 16, 220, 20, 20);
    ExpectColour(frames.images[1], 16, 24, 20, 20, 220);
  }
  // One picture: the same on both roads.
  const Bytes one = MakeMpo({red});
  qvtest::SaveFuzzSeed("mpo", "single", one);
  Decoded single = DecodeBoth(DecodeMpoImage, one);
  ASSERT_EQ(single.result, 0);
  ExpectColour(single.image, 24, 16, 220, 20, 20);
  Frames frames = ReadFrames(one);
  ASSERT_EQ(frames.count, 1u);
  ExpectColour(frames.images[0], 24, 16, 220, 20, 20);
}

TEST(MpoDecode, OurFixtureIsWhatExiftoolReadsAsAnMpo) {
  QV_REQUIRE_TOOL(exiftool, "exiftool");
  const Bytes red = SolidJpeg(24, 16, 220, 20, 20);
  const Bytes pair = MakeMpo({red, SolidJpeg(16, 24, 20, 20, 220)}, {false, true});
  qvtest::TempDir dir;
  const std::string path = dir.file("pair.mpo");
  ASSERT_TRUE(qvtest::WriteFile(path, pair));
  const qvtest::ToolResult run =
      qvtest::RunTool({exiftool, "-s3", "-NumberOfImages", "-MPImageStart", path});
  ASSERT_EQ(run.exitCode, 0);
  // The second picture's start as exiftool resolves it is where our reader found it.
  LMemoryReader memory(reinterpret_cast<const uint8_t*>(pair.data()), pair.size());
  CodecByteSource in(&memory);
  LMpoIndex index;
  ASSERT_EQ(ParseMpoIndex(in, &index, nullptr), 0);
  ASSERT_EQ(index.count, 2u);
  EXPECT_EQ(run.output, "2\n" + std::to_string(index.offsets[1]) + "\n");
  EXPECT_EQ(index.offsets[1] + index.sizes[1], pair.size());
}

TEST(MpoDecode, DamagedAndHostileFilesFail) {
  const Bytes red = SolidJpeg(24, 16, 220, 20, 20);
  const Bytes blue = SolidJpeg(16, 24, 20, 20, 220);
  const Bytes pair = MakeMpo({red, blue});
  // A plain JPEG has no index; nor has anything that is not a JPEG.
  EXPECT_EQ(DecodeBoth(DecodeMpoImage, red).result, 2);
  EXPECT_EQ(DecodeBoth(DecodeMpoImage, Bytes("\xFF\xD8", 2)).result, 2);
  EXPECT_EQ(DecodeBoth(DecodeMpoImage, "GIF89a").result, 2);
  // Counts of 0 and of more pictures than any file holds.
  for (uint32_t count : {0x10000u, 0xFFFFFFFFu}) {
    MpoLayout layout;
    layout.declaredCount = count;
    EXPECT_EQ(DecodeBoth(DecodeMpoImage, MakeMpo({red, blue}, layout)).result, 2) << count;
  }
  // Every prefix: those that cut the first picture or its index fail; the ones that keep it
  // whole still give it, while the source's second frame fails.
  const size_t firstEnd = pair.size() - blue.size();
  for (size_t length = 0; length < pair.size(); length += (length < 400 ? 1 : 97)) {
    const Bytes part = pair.substr(0, length);
    const int result = DecodeBoth(DecodeMpoImage, part).result;
    if (length < firstEnd) {
      EXPECT_EQ(result, 2) << length;
    } else {
      EXPECT_EQ(result, 0) << length;
      const Frames frames = ReadFrames(part);
      ASSERT_EQ(frames.count, 2u);
      EXPECT_EQ(frames.results, (std::vector<int>{0, 2}));
    }
  }
  // A picture size past the end of the file is refused before anything is allocated for it.
  Bytes huge = pair;
  const size_t entry = pair.find("MPF") + 4 + 50 + 16;
  huge.replace(entry + 4, 4, Bytes("\xF0\xFF\xFF\x7F", 4));
  EXPECT_EQ(ReadFrames(huge).results, (std::vector<int>{0, 2}));
  // Every byte of the header and index flipped in turn: whatever it does, it answers.
  for (size_t at = 0; at < pair.find("MPF") + 120; ++at) {
    Bytes flipped = pair;
    flipped[at] = char(flipped[at] ^ 0xFF);
    const int result = DecodeBoth(DecodeMpoImage, flipped).result;
    EXPECT_TRUE(result == 0 || result == 2) << at;
  }
}

TEST(MpoDecode, ProgressAndCancellation) {
  const Bytes pair = MakeMpo({SolidJpeg(64, 64, 1, 2, 3), SolidJpeg(64, 64, 4, 5, 6)});
  Recorder recorder;
  ASSERT_EQ(DecodeMemory(DecodeMpoImage, pair, &recorder).result, 0);
  EXPECT_EQ(recorder.status, "Decoding MPO image");
  ASSERT_FALSE(recorder.reports.empty());
  EXPECT_DOUBLE_EQ(recorder.reports.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(recorder.reports.begin(), recorder.reports.end()));
  Recorder atOnce(0);
  EXPECT_EQ(DecodeMemory(DecodeMpoImage, pair, &atOnce).result, 1);
  Recorder later(3);
  EXPECT_EQ(DecodeMemory(DecodeMpoImage, pair, &later).result, 1);
}

}  // namespace

}  // namespace mpo_codec_test
