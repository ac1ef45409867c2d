// PGF through the component built over libpgf: lossless round trips exact and lossy ones within a
// stated PSNR, on both sides; formats the component cannot read directly converted first (5-6-5
// without alpha, 1-5-5-5 with it, RGB orders swapped); mode 2 failing; cancellation from the
// callback; the memory stream's positioning; oversized headers and damaged files refused
// without a crash or a word on standard error.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "../../image/ImageTestUtil.h"
#include "../PhotoCodecTestUtil.h"
#include "codecs/LImageCodec.h"
#include "codecs/builtin/PgfCodec.h"
#include "image/support/LMemoryReader.h"

// The file's names stand apart from those of the files compiled with it.
namespace pgf_codec_test {

namespace {

using phototest::Bytes;

// Quality level 4 (of 1..15) on these gradients.
constexpr double kLossyPsnr = 33.0;

LImageEncodeSettings PgfSettings(int mode, int quality) {
  LImageEncodeSettings settings;
  settings.pgf.mode = mode;
  settings.pgf.quality = quality;
  return settings;
}

TEST(PgfCodec, RoundTripsOnBothSides) {
  ASSERT_TRUE(BindPgfComponent(nullptr)) << "the PGF component was not built";
  for (bool alpha : {false, true}) {
    for (int mode : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "alpha " << alpha << " mode " << mode);
      const LImageBuffer photo = phototest::MakePhoto(83, 57, alpha);
      const LImageEncodeSettings settings = PgfSettings(mode, 4);
      int result = -1;
      const Bytes memory = phototest::EncodeMemory(kImageCodecPGF, photo, settings, &result);
      ASSERT_EQ(result, 0);
      EXPECT_EQ(phototest::EncodeFile(kImageCodecPGF, photo, settings), memory);
      EXPECT_EQ(memory.substr(0, 3), "PGF");
      phototest::Decoded fromMemory = phototest::DecodeMemory(kImageCodecPGF, memory);
      phototest::Decoded fromFile = phototest::DecodeFile(kImageCodecPGF, memory);
      ASSERT_EQ(fromMemory.result, 0);
      ASSERT_EQ(fromFile.result, 0);
      EXPECT_TRUE(phototest::SamePixels(fromMemory.image, fromFile.image, true));
      EXPECT_EQ(fromMemory.image.GetPixelFormat(), alpha ? PixelFormatBGRA32 : PixelFormatBGR24);
      EXPECT_EQ(fromMemory.bitsPerPixel, alpha ? 32 : 24);
      if (mode == 0) {
        EXPECT_TRUE(phototest::SamePixels(fromMemory.image, photo, true));
      } else {
        EXPECT_GE(phototest::Psnr(fromMemory.image, photo), kLossyPsnr);
      }
    }
  }
}

TEST(PgfCodec, OtherFormatsAreConvertedFirst) {
  struct Case {
    int format;
    int decoded;
  } cases[] = {{PixelFormatRGB565, PixelFormatBGR24},
               {PixelFormatARGB1555, PixelFormatBGRA32},
               {PixelFormatRGB24, PixelFormatBGR24},
               {PixelFormatRGBA32, PixelFormatBGRA32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    LImageBuffer image;
    ASSERT_TRUE(image.Create(31, 17, c.format));
    imagetest::FillPattern(image, uint8_t(c.format));
    int result = -1;
    const Bytes file = phototest::EncodeMemory(kImageCodecPGF, image, PgfSettings(0, 1), &result);
    ASSERT_EQ(result, 0);
    phototest::Decoded decoded = phototest::DecodeMemory(kImageCodecPGF, file);
    ASSERT_EQ(decoded.result, 0);
    EXPECT_EQ(decoded.image.GetPixelFormat(), c.decoded);
    LImageBuffer expected;
    ASSERT_TRUE(expected.Create(31, 17, c.decoded));
    ASSERT_TRUE(expected.ConvertFrom(image));
    EXPECT_TRUE(phototest::SamePixels(decoded.image, expected, true));
  }
}

// Cancels once the component has reported progress through its callback.
class CancelOnProgress : public LDefaultProgressHandler {
 public:
  bool IsCancelled() override { return reported; }
  void SetProgress(double fraction) override { reported = reported || fraction > 0; }
  bool reported = false;
};

TEST(PgfCodec, ModesCancellationAndStreams) {
  const LImageBuffer photo = phototest::MakePhoto(64, 64, false);
  int result = -1;
  EXPECT_EQ(phototest::EncodeMemory(kImageCodecPGF, photo, PgfSettings(2, 4), &result), "");
  EXPECT_EQ(result, 2);
  CancelOnProgress cancelSave;
  phototest::EncodeMemory(kImageCodecPGF, photo, PgfSettings(0, 1), &result, &cancelSave);
  EXPECT_EQ(result, 1);
  const Bytes file = phototest::EncodeMemory(kImageCodecPGF, photo, PgfSettings(0, 1));
  CancelOnProgress cancelLoad;
  EXPECT_EQ(phototest::DecodeMemory(kImageCodecPGF, file, &cancelLoad).result, 1);
  // Positions of the memory read stream.
  const uint8_t block[10] = {};
  LMemoryReader reader(block, sizeof block);
  LPgfMemoryReadStream stream(&reader);
  stream.SetPos(2, 0);
  EXPECT_EQ(stream.GetPos(), 10u);
  stream.SetPos(2, 3);
  EXPECT_EQ(stream.GetPos(), 7u);
  stream.SetPos(1, -100);
  EXPECT_EQ(stream.GetPos(), 0u);
  stream.SetPos(1, 4);
  EXPECT_EQ(stream.GetPos(), 4u);
  stream.SetPos(0, 99);
  EXPECT_EQ(stream.GetPos(), 10u);
  int32_t count = 5;
  uint8_t out[5];
  stream.Read(&count, out);
  EXPECT_EQ(count, 0);
}

TEST(PgfCodec, OversizedAndDamagedFilesFailQuietly) {
  const Bytes file =
      phototest::EncodeMemory(kImageCodecPGF, phototest::MakePhoto(70, 50, true), PgfSettings(1, 3));
  ASSERT_GE(file.size(), 20u);
  std::vector<Bytes> inputs = phototest::DamagedCopies(file);
  // A header claiming 65535 x 65535 pixels is refused before the component allocates for them.
  Bytes huge = file;
  for (size_t at : {8, 9, 12, 13}) huge[at] = char(0xFF);
  for (size_t at : {10, 11, 14, 15}) huge[at] = 0;
  inputs.push_back(huge);
  phototest::StderrCapture stderrText;
  for (size_t i = 0; i < inputs.size(); ++i) {
    phototest::Decoded memory = phototest::DecodeMemory(kImageCodecPGF, inputs[i]);
    EXPECT_TRUE(memory.result == 0 || memory.result == 2) << i;
    EXPECT_EQ(phototest::DecodeFile(kImageCodecPGF, inputs[i]).result, memory.result) << i;
    if (inputs[i].size() < file.size() / 2 || i + 1 == inputs.size()) {
      EXPECT_EQ(memory.result, 2) << i;
    }
  }
  EXPECT_EQ(stderrText.Text(), "");
}

}  // namespace

}  // namespace pgf_codec_test
