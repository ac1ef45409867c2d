// Camera RAW through LibRaw: a minimal DNG written here through libtiff decodes upright into
// pixel format 1 on both sides; a damaged one fails with the dispatcher's message and nothing on
// standard error; a memory block that was partly read and a GPR file without its converter fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../DngFixture.h"
#include "../PhotoCodecTestUtil.h"
#include "TestSupport.h"
#include "codecs/LImageCodec.h"
#include "codecs/builtin/RawCodec.h"

// The file's names stand apart from those of the files compiled with it.
namespace raw_codec_test {

namespace {

using phototest::Bytes;

// A Bayer (RGGB) sensor of 16-bit samples: the left half bright, the right half dark.
Bytes MakeDng(int width, int height) {
  Bytes dng = dngfixture::MakeDng(
      width, height, [&](int x, int) { return uint16_t(x < width / 2 ? 40000 : 8000); });
  EXPECT_FALSE(dng.empty());
  return dng;
}

TEST(RawCodec, MinimalDngDecodesOnBothSides) {
  const Bytes dng = MakeDng(64, 48);
  ASSERT_FALSE(dng.empty());
  phototest::Decoded memory = phototest::DecodeMemory(kImageCodecDNG, dng);
  phototest::Decoded file = phototest::DecodeFile(kImageCodecDNG, dng);
  ASSERT_EQ(memory.result, 0);
  ASSERT_EQ(file.result, 0);
  EXPECT_TRUE(phototest::SamePixels(memory.image, file.image, false));
  EXPECT_EQ(memory.image.GetPixelFormat(), PixelFormatBGR24);
  EXPECT_EQ(memory.image.GetWidth(), 64);
  EXPECT_EQ(memory.image.GetHeight(), 48);
  EXPECT_EQ(memory.bitsPerPixel, 24);
  // The bright half stays bright in every channel, the dark half dark.
  const uint32_t bright = phototest::PixelWord(memory.image, 10, 24);
  const uint32_t dark = phototest::PixelWord(memory.image, 54, 24);
  for (int shift = 0; shift < 24; shift += 8) {
    EXPECT_GT(int((bright >> shift) & 255), int((dark >> shift) & 255) + 40) << shift;
    EXPECT_GT(int((dark >> shift) & 255), 20) << shift;
  }
  // Every RAW id and CR3 go to the same decoder.
  for (int32_t id : {int32_t(kImageCodecRAW), int32_t(kImageCodecRawCanon),
                     int32_t(kImageCodecRawSigma), int32_t(kImageCodecCR3)})
    EXPECT_EQ(phototest::DecodeMemory(id, dng).result, 0) << id;
}

TEST(RawCodec, FailuresAreResultsWithTheDispatchersMessage) {
  const Bytes dng = MakeDng(32, 32);
  std::vector<Bytes> inputs = phototest::DamagedCopies(dng);
  inputs.push_back(Bytes("not a raw file at all, only some text"));
  phototest::StderrCapture stderrText;
  for (size_t i = 0; i < inputs.size(); ++i) {
    phototest::MessageRecorder handler;
    phototest::Decoded memory = phototest::DecodeMemory(kImageCodecDNG, inputs[i], &handler);
    EXPECT_TRUE(memory.result == 0 || memory.result == 2) << i;
    if (memory.result == 2) {
      EXPECT_EQ(handler.messages, std::vector<std::string>{"The image could not be loaded."}) << i;
    }
    if (inputs[i].size() < 64) {
      EXPECT_EQ(memory.result, 2) << i;
    }
    EXPECT_EQ(phototest::DecodeFile(kImageCodecDNG, inputs[i]).result, memory.result) << i;
  }
  EXPECT_EQ(stderrText.Text(), "");

  // LibRaw needs the block from its first byte.
  LMemoryReader reader(reinterpret_cast<const uint8_t*>(dng.data()), dng.size());
  reader.Skip(1);
  LImageBuffer out;
  LImageDecodeRequest request;
  request.memorySource = &reader;
  request.out = &out;
  EXPECT_EQ(DecodeRawMemory(nullptr, &request), 2);
}

TEST(RawCodec, GprWithoutItsConverterFails) {
  qvtest::TempDir dir;
  const std::string path = dir.file("clip.gpr");
  ASSERT_TRUE(qvtest::WriteFile(path, MakeDng(16, 16)));
  LGprImageSource source(path.c_str());
  EXPECT_EQ(source.Open(nullptr), 2);
  LImageBuffer out;
  EXPECT_EQ(source.DecodeFrame(nullptr, &out, 2), 2);
}

}  // namespace

}  // namespace raw_codec_test
