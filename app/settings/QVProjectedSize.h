// The projected file size of the compression windows: the image encoded with the candidate
// settings exactly as the conversion would write it, and the byte count shown. WebP measures on
// a thread of its own that works on its own copy of the settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/threads/LThread.h"
#include "codecs/LImageEncodeSettings.h"

class LImageBuffer;
class LProgressHandler;
class LWindow;

// Encodes into memory where the format has a memory encoder, else into a private temporary
// folder through the conversion's own file writer; the file is removed afterwards. 0 done (bytes
// set), 1 cancelled, 2 failed.
int MeasureEncodedSize(LProgressHandler* progress, int32_t formatId, const LImageBuffer& image,
                       const LImageEncodeSettings& settings, uint64_t* bytes);

// The size of the file the conversion would write from a picture of outputWidth x outputHeight,
// projected from image, which may be a smaller preview picture of it. Measured as
// MeasureEncodedSize on image reduced to at most kProjectionPixels, then, when that is not the
// output's pixel count, again at a quarter of those pixels: the bytes are extrapolated to the
// output's pixels along the power law the two measures give. Exact when image is the output
// picture at or below that size; for larger outputs an estimate (see the benchmark for its
// error). Results as MeasureEncodedSize.
int ProjectEncodedSize(LProgressHandler* progress, int32_t formatId, const LImageBuffer& image,
                       int32_t outputWidth, int32_t outputHeight, const LImageEncodeSettings& settings,
                       uint64_t* bytes);
// The same projection for any writer: measure gives the bytes written from a picture (results as
// MeasureEncodedSize).
using QVSizeMeasure = std::function<int(const LImageBuffer& picture, uint64_t* bytes)>;
int ProjectMeasuredSize(const LImageBuffer& image, int32_t outputWidth, int32_t outputHeight,
                        const QVSizeMeasure& measure, uint64_t* bytes);
// Preview resolution: fast enough to follow each choice in the window.
constexpr uint64_t kProjectionPixels = 640 * 480;

// "Projected File Size: 1 MB".
std::string ProjectedSizeText(uint64_t bytes);
constexpr const char* kProjectedSizeLabel = "Projected File Size:";

// An estimate on a thread that has not ended by then has failed.
constexpr int kEstimateTimeLimitMs = 50000;

// WebP estimates are refused above this width or height.
constexpr int kWebPEstimateMaxSide = 10000;

// A thread that measures one size: the window polls its status and reads the size after it.
class QVEstimateThread : public LThread {
 public:
  enum : int { kRunning = -1 };
  // kRunning until the work returns, then 0 done, 1 cancelled, 2 failed: a failure is seen at
  // once, not as a time-out.
  int GetStatus() const { return status_.load(std::memory_order_acquire); }
  // Valid once the status is 0.
  uint64_t GetSize() const { return size_; }

 protected:
  // The size is stored before the status that announces it.
  void Finish(int result, uint64_t size) {
    size_ = size;
    status_.store(result, std::memory_order_release);
  }

 private:
  uint64_t size_ = 0;
  std::atomic<int> status_{kRunning};
};

class QVProjectedSizeThread : public QVEstimateThread {
 public:
  // Copies the candidate settings: the window may restore its record while the thread runs.
  // With an output size the thread projects (ProjectEncodedSize), else it measures image.
  QVProjectedSizeThread(const LImageBuffer* image, const LImageEncodeSettings& candidate,
                        int32_t formatId, int32_t outputWidth = 0, int32_t outputHeight = 0);
  ~QVProjectedSizeThread() override;
  void Run() override;

 private:
  const LImageBuffer* image_;
  LImageEncodeSettings settings_;
  int32_t formatId_;
  int32_t outputWidth_, outputHeight_;
};

// Starts thread and keeps the window's events flowing until it ends, limitMs pass or the window
// closes. The thread's status (QVEstimateThread::kRunning when it did not end).
int WaitForEstimate(const LWindow& window, QVProjectedSizeThread& thread, int limitMs);
