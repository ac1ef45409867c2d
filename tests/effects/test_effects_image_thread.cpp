// The effects image thread: its outcome notifications, the throttled progress, a stop before
// the work starts, and a real run on its own thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <mutex>
#include <vector>

#include "effects/EffectsImageThread.h"
#include "options/ConversionOptions.h"
#include "options/EffectsOptions.h"
#include "tests/base/SettingsTestSupport.h"
#include "tests/image/EffectTestUtil.h"

namespace {

// Records what the thread posts instead of queueing it for a main loop.
class RecordingThread : public QVEffectsImageThread {
 public:
  using QVEffectsImageThread::QVEffectsImageThread;
  // Stops the thread here, while lock_, posts_ and the overrides below still exist; by the time
  // the base destructor runs they are gone, and a late Post would not reach this class.
  ~RecordingThread() override { StopAndWait(); }

  bool IsCancelled() override { return stopFromStart || QVEffectsImageThread::IsCancelled(); }

  // Returns a copy taken under the lock, so a caller can walk the list even while the thread is
  // still posting.
  std::vector<uint32_t> Posts() {
    std::lock_guard<std::mutex> hold(lock_);
    return posts_;
  }
  // Filled under lock_ but read without it, so tests look at it only after Run or SetProgress has
  // returned on their own thread.
  std::vector<double> values;  // lastProgress at each 10005
  bool stopFromStart = false;

 protected:
  void Post(uint32_t code) override {
    std::lock_guard<std::mutex> hold(lock_);
    posts_.push_back(code);
    if (code == kEffectsImageProgress) values.push_back(lastProgress.load());
  }

 private:
  std::mutex lock_;
  std::vector<uint32_t> posts_;
};

using EffectsImageThreadTest = qvtest::SettingsTest;

EffectsOptions Negative() {
  EffectsOptions options;
  options.negative.enabled = true;
  options.negative.strength = 1;
  return options;
}

TEST_F(EffectsImageThreadTest, DoneWithTheResultAndThrottledProgress) {
  // Declared before the thread, which is given its address: locals are destroyed in reverse order,
  // so the thread has stopped before the pixels go.
  const LImageBuffer source = effecttest::Filled(64, 48, 0xFF102030);
  const QVImageCodec output{};
  RecordingThread thread(Negative(), &output, &source, nullptr, false, false);
  // Called directly, not through Start, so the work happens on the test's thread and every post is
  // in the list when Run returns.
  thread.Run();
  const std::vector<uint32_t> posts = thread.Posts();
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(kEffectsImageDone, posts.back());
  for (size_t i = 0; i + 1 < posts.size(); ++i) EXPECT_EQ(kEffectsImageProgress, posts[i]);
  // The pipeline's 0..1 arrives as 0.2..1.0, each report at least a hundredth above the last.
  ASSERT_FALSE(thread.values.empty());
  EXPECT_DOUBLE_EQ(0.2, thread.values.front());
  EXPECT_DOUBLE_EQ(1.0, thread.values.back());
  for (size_t i = 1; i < thread.values.size(); ++i)
    EXPECT_GE(thread.values[i] - thread.values[i - 1], 0.01 - 1e-9);
  ASSERT_TRUE(thread.result.IsValid());
  // At strength 1 each colour byte c becomes 255 - c and alpha stays: 0x10, 0x20, 0x30 turn into
  // 0xEF, 0xDF, 0xCF.
  EXPECT_EQ(0xFFEFDFCFu, effecttest::WordAt(thread.result, 5, 5));
  EXPECT_EQ(0xFF102030u, effecttest::WordAt(source, 5, 5));  // the source is only read
}

TEST_F(EffectsImageThreadTest, ProgressStepsOfAHundredth) {
  const LImageBuffer source = effecttest::Filled(4, 4, 0xFF000000);
  RecordingThread thread(Negative(), nullptr, &source, nullptr, false, false);
  // Each value is measured against the last one reported, not the last one set: 0.205 is dropped,
  // 0.21 passes against 0.2, and 0.215 is dropped against 0.21. In doubles 0.21 - 0.2 falls just
  // short of 0.01, yet it has to count as a full step.
  for (const double v : {0.2, 0.205, 0.21, 0.215, 0.5}) thread.SetProgress(v);
  EXPECT_EQ((std::vector<double>{0.2, 0.21, 0.5}), thread.values);
}

TEST_F(EffectsImageThreadTest, StopBeforeTheWorkStartsIsACancellation) {
  const LImageBuffer source = effecttest::Filled(8, 8, 0xFF102030);
  RecordingThread thread(Negative(), nullptr, &source, nullptr, false, false);
  thread.stopFromStart = true;
  thread.Run();
  // The whole list is compared: a cancelled run posts no progress before its outcome.
  EXPECT_EQ((std::vector<uint32_t>{kEffectsImageCancelled}), thread.Posts());
  EXPECT_FALSE(thread.result.IsValid());
}

TEST_F(EffectsImageThreadTest, TooLargeAndFailedOutcomes) {
  const LImageBuffer source = effecttest::Filled(100, 100, 0xFF102030);
  EffectsOptions huge;
  huge.resize.enabled = true;
  huge.resize.scaleApplyEffects = true;
  huge.resize.resize.scaleOptions = ResizeModePercentage;
  // A thousandfold enlargement: 100 x 100 becomes 100000 x 100000, or ten thousand million pixels.
  huge.resize.resize.percent = 100000;
  huge.resize.resize.upscale = 1;
  RecordingThread tooLarge(huge, nullptr, &source, nullptr, false, false);
  tooLarge.Run();
  EXPECT_EQ(kEffectsImageTooLarge, tooLarge.Posts().back());
  EXPECT_FALSE(tooLarge.result.IsValid());

  // A default buffer holds no image, so the run fails before its first progress post.
  const LImageBuffer nothing;
  RecordingThread failed(Negative(), nullptr, &nothing, nullptr, false, false);
  failed.Run();
  EXPECT_EQ((std::vector<uint32_t>{kEffectsImageFailed}), failed.Posts());
}

TEST_F(EffectsImageThreadTest, RunsOnItsOwnThreadWithoutAReceiver) {
  const LImageBuffer source = effecttest::Filled(64, 48, 0xFF102030);
  // The real posting path with no receiver set: nothing is posted, the result still comes.
  QVEffectsImageThread thread(Negative(), nullptr, &source, nullptr, true, false);
  thread.Start(4);
  // Waits at least 5000 x 1 ms before giving up, so a hung thread fails the next check; the result
  // is read only once the thread has ended.
  for (int i = 0; i < 5000 && thread.IsRunning(); ++i) usleep(1000);
  ASSERT_FALSE(thread.IsRunning());
  ASSERT_TRUE(thread.result.IsValid());
  EXPECT_EQ(0xFFEFDFCFu, effecttest::WordAt(thread.result, 1, 1));
}

}  // namespace
