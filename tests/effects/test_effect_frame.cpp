// The effect kernel frame: dispatch over the seven working formats and past the others, the
// standard entry, the row walk's progress cadence and its 50 ms cancellation poll (on a fake
// clock, wrap-around included), and the 16-bit widening and narrowing.
#include <gtest/gtest.h>

#include <vector>

#include "effects/EffectKernelFrame.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/image/EffectTestUtil.h"

namespace {

using effectstest::RecordingHandler;

// A fake effect: inverts the colour of every pixel and notes which rows it saw.
struct InvertSettings {
  std::vector<int>* rows = nullptr;
};

template <int F>
void InvertPixels(uint8_t* p, int width) {
  for (int x = 0; x < width; ++x) {
    if constexpr (F == 0 || F == 5 || F == 1 || F == 6) {
      const int step = F == 0 || F == 5 ? 4 : 3;
      for (int c = 0; c < 3; ++c) p[x * step + c] = uint8_t(255 - p[x * step + c]);
    } else {
      uint8_t* q = p + 2 * x;
      const uint16_t v = uint16_t(q[0] | q[1] << 8);
      const LEffectChannels c = F == 2 ? WidenRGB565(v) : WidenRGB555(v);
      const uint16_t out = F == 2 ? NarrowRGB565(255 - c.red, 255 - c.green, 255 - c.blue)
                                  : NarrowRGB555(255 - c.red, 255 - c.green, 255 - c.blue, v);
      q[0] = uint8_t(out);
      q[1] = uint8_t(out >> 8);
    }
  }
}

template <int F>
int InvertKernel(const InvertSettings& settings, LProgressHandler& progress, LImageBuffer& image) {
  // Pixels are looked at only once the entry has checked the buffer.
  auto row = [&](uint8_t* p, int width) {
    if (settings.rows) {
      settings.rows->push_back(int((p - image.GetPixels()) / int64_t(image.GetStride())));
    }
    InvertPixels<F>(p, width);
  };
  return RunStandardKernelEntry(progress, image, row);
}

const LEffectKernel<InvertSettings> kInvert = {
    {&InvertKernel<0>, &InvertKernel<1>, &InvertKernel<2>, &InvertKernel<3>, &InvertKernel<4>,
     &InvertKernel<5>, &InvertKernel<6>}};

TEST(EffectFrame, DispatchesEveryWorkingFormatToItsKernel) {
  for (int format = 0; format < kEffectFormatCount; ++format) {
    SCOPED_TRACE(format);
    LImageBuffer image = effecttest::RandomImage(13, 7, format, 40 + format);
    LImageBuffer before;
    ASSERT_TRUE(before.CopyFrom(image));
    std::vector<int> rows;
    RecordingHandler progress;
    EXPECT_EQ(0, DispatchEffect(progress, image, InvertSettings{&rows}, kInvert));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6}), rows);
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 13; ++x) {
        // Colour inverted, alpha (and bit 15 of the 5-5-5 layouts) kept.
        ASSERT_EQ(effecttest::WordAt(before, x, y) ^ 0x00FFFFFFu, effecttest::WordAt(image, x, y))
            << x << "," << y;
      }
    }
    if (format == PixelFormatXRGB1555) {
      const uint8_t* a = before.GetPixels();
      const uint8_t* b = image.GetPixels();
      for (int x = 0; x < 13; ++x) EXPECT_EQ(a[2 * x + 1] & 0x80, b[2 * x + 1] & 0x80);
    }
  }
}

TEST(EffectFrame, OtherFormatsAndMissingKernelsLeaveTheImageAlone) {
  LImageBuffer planar;
  ASSERT_TRUE(planar.Create(8, 8, PixelFormatYUV420Video));
  const uint32_t grey = 0xFF808080;
  planar.Fill(&grey);
  LImageBuffer before;
  ASSERT_TRUE(before.CopyFrom(planar));
  std::vector<int> rows;
  RecordingHandler progress;
  EXPECT_EQ(0, DispatchEffect(progress, planar, InvertSettings{&rows}, kInvert));
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(0, memcmp(before.GetPixels(), planar.GetPixels(), planar.GetDataSize()));

  LEffectKernel<InvertSettings> partial = kInvert;
  partial.entries[PixelFormatBGR24] = nullptr;
  LImageBuffer image = effecttest::RandomImage(5, 5, PixelFormatBGR24, 1);
  EXPECT_EQ(0, DispatchEffect(progress, image, InvertSettings{&rows}, partial));
  EXPECT_TRUE(rows.empty());
}

int RefusingKernel(const InvertSettings&, LProgressHandler&, LImageBuffer&) { return 2; }
int CancellingKernel(const InvertSettings&, LProgressHandler& progress, LImageBuffer&) {
  static_cast<RecordingHandler&>(progress).cancelled = true;
  return 0;
}

TEST(EffectFrame, DispatcherAnswersFromHandlerAndImageNotKernel) {
  LImageBuffer image = effecttest::Filled(4, 4, 0xFF112233);
  RecordingHandler progress;
  // A refusal on a buffer that stays valid counts as done.
  EXPECT_EQ(0, DispatchEffect(
                   progress, image, InvertSettings{},
                   SameKernelForEveryFormat<EffectKernelEntry<InvertSettings>>(&RefusingKernel)));
  EXPECT_EQ(1, DispatchEffect(
                   progress, image, InvertSettings{},
                   SameKernelForEveryFormat<EffectKernelEntry<InvertSettings>>(&CancellingKernel)));

  // A working format without a pixel store: the standard entry tells the user.
  LImageBuffer empty;
  empty.AttachStore(LImageFormat(PixelFormatBGRA32, 4, 4), nullptr);
  ASSERT_EQ(PixelFormatBGRA32, empty.GetPixelFormat());
  RecordingHandler watcher;
  EXPECT_EQ(2, DispatchEffect(watcher, empty, InvertSettings{}, kInvert));
  EXPECT_EQ(std::vector<std::string>{"Out of memory"}, watcher.messages);
  EXPECT_FALSE(empty.HasPixelMemory());
}

void NoRowWork(void*, uint8_t*, int) {}

TEST(EffectFrame, RowWalkReportsProgressAboutTenTimes) {
  struct Case {
    int height;
    std::vector<int> reportedRows;  // rows after which progress is reported
  };
  const Case cases[] = {
      {1, {1}},
      {9, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {10, {2, 4, 6, 8, 10}},
      {25, {3, 6, 9, 12, 15, 18, 21, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    LImageBuffer image = effecttest::Filled(3, c.height, 0);
    RecordingHandler progress;
    ASSERT_EQ(0, RunEffectRowWalk(progress, image, &NoRowWork, nullptr));
    std::vector<double> expected = {0.0};
    for (int rows : c.reportedRows) expected.push_back(double(rows) / c.height);
    EXPECT_EQ(expected, progress.progress);
  }
}

uint32_t gFakeNow = 0;
// Every reading is 20 ms after the previous one.
uint32_t FakeClock() { return gFakeNow += 20; }

struct RowCounter {
  int rows = 0;
  static void Count(void* self, uint8_t*, int) { ++static_cast<RowCounter*>(self)->rows; }
};

TEST(EffectFrame, RowWalkPollsCancellationOnlyAfterFiftyMilliseconds) {
  // Readings: 20 for the start, then 40, 60, 80 ms for rows 0, 1, 2: row 2 is the first poll
  // (60 ms after the start), row 5 the next. Across the 32-bit wrap nothing changes.
  for (uint32_t start : {0u, 0xFFFFFFC0u}) {
    SCOPED_TRACE(start);
    LImageBuffer image = effecttest::Filled(2, 40, 0);
    {
      gFakeNow = start;
      RecordingHandler progress;
      RowCounter counter;
      ASSERT_EQ(0, RunEffectRowWalk(progress, image, &RowCounter::Count, &counter, &FakeClock));
      EXPECT_EQ(40, counter.rows);
      EXPECT_EQ(1 + 13, progress.polls);  // the first check, then rows 2, 5, ..., 38
    }
    {
      gFakeNow = start;
      RecordingHandler progress(2);  // the second poll in the walk cancels
      RowCounter counter;
      EXPECT_EQ(1, RunEffectRowWalk(progress, image, &RowCounter::Count, &counter, &FakeClock));
      EXPECT_EQ(5, counter.rows);
    }
  }
  // Cancelled before the first row: nothing is touched.
  gFakeNow = 0;
  LImageBuffer image = effecttest::Filled(2, 4, 0);
  RecordingHandler cancelled(0);
  RowCounter counter;
  EXPECT_EQ(1, RunEffectRowWalk(cancelled, image, &RowCounter::Count, &counter, &FakeClock));
  EXPECT_EQ(0, counter.rows);
}

TEST(EffectFrame, WideningAndNarrowingOfSixteenBitPixels) {
  const LEffectChannels white565 = WidenRGB565(0xFFFF);
  EXPECT_EQ(255, white565.red);
  EXPECT_EQ(255, white565.green);
  EXPECT_EQ(255, white565.blue);
  // 5-bit 16 widens to 132, 6-bit 32 to 130.
  const LEffectChannels mid = WidenRGB565(uint16_t(16 << 11 | 32 << 5 | 16));
  EXPECT_EQ(132, mid.red);
  EXPECT_EQ(130, mid.green);
  EXPECT_EQ(132, mid.blue);
  EXPECT_EQ(uint16_t(16 << 11 | 32 << 5 | 16), NarrowRGB565(mid.red, mid.green, mid.blue));
  // Only the low 8 bits of a result count; bit 15 comes from the source word.
  EXPECT_EQ(0xFFFF, NarrowRGB565(0x1FF, 0x3FF, 0x2FF));
  EXPECT_EQ(0x8000 | 0x7FFF, NarrowRGB555(255, 255, 255, 0x8000));
  EXPECT_EQ(0x0000, NarrowRGB555(0x100, 0x100, 0x100, 0x7FFF));
  const LEffectChannels c555 = WidenRGB555(0x8000 | 1 << 10 | 2 << 5 | 3);
  EXPECT_EQ(8, c555.red);
  EXPECT_EQ(16, c555.green);
  EXPECT_EQ(24, c555.blue);
}

}  // namespace
