// Pixelate: block averaging per format with truncation, cut edge blocks, alpha handling of the
// 16-bit layouts, cancellation that leaves the picture alone, and the Brick kernel's entry.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects/EffectDispatchers.h"
#include "effects/PixelateKernels.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/image/EffectTestUtil.h"

// The file's names stand apart from those of the files compiled with it.
namespace pixelate_test {

namespace {

using effectstest::RecordingHandler;
using effectstest::SamePixels;

QVEffectsPixelateProperties Blocks(int size) {
  QVEffectsPixelateProperties settings;
  settings.enabled = true;
  settings.blockSize = size;
  return settings;
}

uint16_t Word16(const LImageBuffer& image, int x, int y) {
  const uint8_t* p = image.GetPixels() + y * image.GetStride() + 2 * x;
  return uint16_t(p[0] | p[1] << 8);
}
void SetWord16(LImageBuffer& image, int x, int y, uint16_t v) {
  uint8_t* p = image.GetWritablePixels() + y * image.GetStride() + 2 * x;
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}

// Byte formats: every byte of a block is the truncated mean of that byte over the block.
void ExpectByteBlocks(const LImageBuffer& out, const LImageBuffer& in, int b) {
  const int step = GetPixelFormatStep(in.GetPixelFormat());
  for (int by = 0; by < in.GetHeight(); by += b) {
    for (int bx = 0; bx < in.GetWidth(); bx += b) {
      const int n = std::min(b, in.GetWidth() - bx), m = std::min(b, in.GetHeight() - by);
      for (int c = 0; c < step; ++c) {
        unsigned sum = 0;
        for (int y = by; y < by + m; ++y) {
          for (int x = bx; x < bx + n; ++x)
            sum += in.GetPixels()[y * in.GetStride() + x * step + c];
        }
        for (int y = by; y < by + m; ++y) {
          for (int x = bx; x < bx + n; ++x) {
            ASSERT_EQ(out.GetPixels()[y * out.GetStride() + x * step + c], sum / (n * m))
                << "block " << bx << "," << by << " byte " << c;
          }
        }
      }
    }
  }
}

TEST(Pixelate, ByteFormatsAverageEveryByteOverCutBlocks) {
  // 10 x 10 with blocks of 4 gives blocks of 4, 4 and 2 both ways; the larger image crosses
  // several bands of the worker pool.
  const struct { int w, h, block; } sizes[] = {{10, 10, 4}, {1, 1, 25}, {997, 613, 7}};
  for (int format : {0, 1, 5, 6}) {
    for (const auto& s : sizes) {
      SCOPED_TRACE(testing::Message() << "format " << format << " " << s.w << "x" << s.h);
      LImageBuffer image = effecttest::RandomImage(s.w, s.h, format, 7 + format);
      LImageBuffer before;
      ASSERT_TRUE(before.CopyFrom(image));
      RecordingHandler progress;
      EXPECT_EQ(ApplyPixelate(Blocks(s.block), progress, image), EffectDone);
      ExpectByteBlocks(image, before, s.block);
    }
  }
}

TEST(Pixelate, TruncatesAndAveragesAlpha) {
  LImageBuffer image = effecttest::Filled(2, 1, 0xFF0A0A0A);
  const uint32_t second = 0x000B0B0B;  // 11 in every colour, transparent
  image.GetWritablePixels()[4] = 11, image.GetWritablePixels()[5] = 11;
  image.GetWritablePixels()[6] = 11, image.GetWritablePixels()[7] = uint8_t(second >> 24);
  RecordingHandler progress;
  ASSERT_EQ(ApplyPixelate(Blocks(2), progress, image), EffectDone);
  EXPECT_EQ(effecttest::WordAt(image, 0, 0), 0x7F0A0A0Au);
  EXPECT_EQ(effecttest::WordAt(image, 1, 0), 0x7F0A0A0Au);
}

TEST(Pixelate, SixteenBitLayouts) {
  // Format 2: red 31 and red 0 widen to 255 and 0; the mean 127 narrows to 15. Green 63 and
  // 0 give 127 >> 2 = 31.
  {
    LImageBuffer image;
    image.Create(2, 1, 2);
    SetWord16(image, 0, 0, uint16_t(31 << 11 | 63 << 5));
    SetWord16(image, 1, 0, 0);
    RecordingHandler progress;
    ASSERT_EQ(ApplyPixelate(Blocks(2), progress, image), EffectDone);
    EXPECT_EQ(Word16(image, 0, 0), uint16_t(15 << 11 | 31 << 5));
    EXPECT_EQ(Word16(image, 1, 0), uint16_t(15 << 11 | 31 << 5));
  }
  // Format 3: half the pixels with the top bit gives 127 (clear); three of five give 153 (set).
  const struct {
    int width, withBit;
    bool expectBit;
  } alphaCases[] = {{4, 2, false}, {5, 3, true}, {5, 2, false}, {1, 1, true}};
  for (const auto& c : alphaCases) {
    SCOPED_TRACE(testing::Message() << c.withBit << " of " << c.width);
    LImageBuffer image;
    image.Create(c.width, 1, 3);
    for (int x = 0; x < c.width; ++x) {
      SetWord16(image, x, 0, uint16_t((x < c.withBit ? 0x8000 : 0) | 8 << 10 | 8 << 5 | 8));
    }
    RecordingHandler progress;
    ASSERT_EQ(ApplyPixelate(Blocks(c.width), progress, image), EffectDone);
    for (int x = 0; x < c.width; ++x) {
      EXPECT_EQ(Word16(image, x, 0), uint16_t((c.expectBit ? 0x8000 : 0) | 8 << 10 | 8 << 5 | 8));
    }
  }
  // Format 4: the colour is averaged, each pixel keeps its own spare bit.
  {
    LImageBuffer image;
    image.Create(2, 1, 4);
    SetWord16(image, 0, 0, uint16_t(0x8000 | 31 << 10 | 31));
    SetWord16(image, 1, 0, uint16_t(31 << 5));
    RecordingHandler progress;
    ASSERT_EQ(ApplyPixelate(Blocks(2), progress, image), EffectDone);
    EXPECT_EQ(Word16(image, 0, 0), uint16_t(0x8000 | 15 << 10 | 15 << 5 | 15));
    EXPECT_EQ(Word16(image, 1, 0), uint16_t(15 << 10 | 15 << 5 | 15));
  }
}

TEST(Pixelate, SmallBlocksAndCancellationLeaveTheImage) {
  for (int format = 0; format < kEffectFormatCount; ++format) {
    SCOPED_TRACE(format);
    const LImageBuffer before = effecttest::RandomImage(9, 5, format, 3);
    for (int size : {1, 0, -4}) {
      LImageBuffer image;
      ASSERT_TRUE(image.CopyFrom(before));
      RecordingHandler progress;
      EXPECT_EQ(ApplyPixelate(Blocks(size), progress, image), EffectDone);
      EXPECT_TRUE(SamePixels(image, before));
    }
    // Cancelled at each of the checks before the blocks replace the picture.
    for (int poll : {0, 1, 2}) {
      LImageBuffer image;
      ASSERT_TRUE(image.CopyFrom(before));
      RecordingHandler progress(poll);
      EXPECT_EQ(ApplyPixelate(Blocks(3), progress, image), EffectCancelled);
      EXPECT_TRUE(SamePixels(image, before));
    }
  }
}

TEST(Pixelate, InvalidImageReportsOutOfMemory) {
  LImageBuffer image;
  RecordingHandler progress;
  EXPECT_EQ(ApplyPixelate(Blocks(4), progress, image), EffectFailed);
  EXPECT_EQ(progress.messages, std::vector<std::string>{"Out of memory"});
  // Mismatched buffers are refused without a write.
  LImageBuffer source = effecttest::RandomImage(4, 4, 0, 1);
  LImageBuffer other = effecttest::Filled(4, 3, 0x12345678);
  PixelateInto(other, source, 2);
  EXPECT_EQ(effecttest::WordAt(other, 0, 0), 0x12345678u);
}

TEST(Pixelate, WiredIntoTheKernelTable) {
  LImageBuffer image = effecttest::RandomImage(8, 8, 1, 5);
  LImageBuffer before;
  ASSERT_TRUE(before.CopyFrom(image));
  RecordingHandler progress;
  EXPECT_EQ(ApplyPixelateEffect(progress, image, Blocks(4)), EffectDone);
  ExpectByteBlocks(image, before, 4);
}

TEST(Brick, KernelCancelsAndRefusesBeforeTheRenderer) {
  BrickSettings settings = {};
  LImageBuffer image = effecttest::RandomImage(40, 30, 0, 9);
  LImageBuffer before;
  ASSERT_TRUE(before.CopyFrom(image));
  RecordingHandler cancelled(0);
  EXPECT_EQ(BrickKernel(settings, cancelled, image), EffectCancelled);
  EXPECT_TRUE(SamePixels(image, before));
  LImageBuffer empty;
  RecordingHandler progress;
  EXPECT_EQ(BrickKernel(settings, progress, empty), EffectFailed);
}

}  // namespace

}  // namespace pixelate_test
