// The projected file size of the compression windows: the image encoded with the candidate
// settings exactly as the conversion would write it, and the byte count shown. WebP measures on
// a thread of its own that works on its own copy of the settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/threads/LThread.h"
#include "codecs/LImageEncodeSettings.h"

class LImageBuffer;
class LProgressHandler;

// Encodes into memory where the format has a memory encoder, else into a private temporary
// folder through the conversion's own file writer; the file is removed afterwards. 0 done (bytes
// set), 1 cancelled, 2 failed.
int MeasureEncodedSize(LProgressHandler* progress, int32_t formatId, const LImageBuffer& image,
                       const LImageEncodeSettings& settings, uint64_t* bytes);

// "Projected File Size: 1 MB".
std::string ProjectedSizeText(uint64_t bytes);
constexpr const char* kProjectedSizeLabel = "Projected File Size:";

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
  QVProjectedSizeThread(const LImageBuffer* image, const LImageEncodeSettings& candidate,
                        int32_t formatId);
  ~QVProjectedSizeThread() override;
  void Run() override;

 private:
  const LImageBuffer* image_;
  LImageEncodeSettings settings_;
  int32_t formatId_;
};
