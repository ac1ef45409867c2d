// Helpers of the effects tests: a handler that records what it is told and cancels on demand.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "image/model/LImageBuffer.h"

namespace effectstest {

class RecordingHandler : public LProgressHandler {
 public:
  // Cancels from poll number cancelFromPoll on (counting from 0); -1 never.
  explicit RecordingHandler(int cancelFromPoll = -1) : cancelFrom(cancelFromPoll) {}

  bool IsCancelled() override {
    const bool cancel = cancelled || (cancelFrom >= 0 && polls >= cancelFrom);
    ++polls;
    return cancel;
  }
  int Sleep(uint32_t) override { return 0; }
  int WaitForSignal(const LSignalObject&, uint32_t) override { return 0; }
  int WaitForMultiple(LSignalSet*, uint32_t) override { return 0; }
  void ShowMessage(const char* text) override { messages.push_back(text); }
  void SetProgress(double fraction) override { progress.push_back(fraction); }

  // The reported values with repeats in a row dropped.
  std::vector<double> DistinctProgress() const {
    std::vector<double> out;
    for (double p : progress) {
      if (out.empty() || out.back() != p) out.push_back(p);
    }
    return out;
  }

  int cancelFrom;
  bool cancelled = false;  // set by tests to cancel from now on
  int polls = 0;
  std::vector<double> progress;
  std::vector<std::string> messages;
};

// Same size, format and pixel bytes (row padding ignored).
inline bool SamePixels(const LImageBuffer& a, const LImageBuffer& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() ||
      a.GetPixelFormat() != b.GetPixelFormat()) {
    return false;
  }
  for (int y = 0; y < a.GetHeight(); ++y) {
    if (memcmp(a.GetPixels() + y * a.GetStride(), b.GetPixels() + y * b.GetStride(),
               a.GetMinimumRowBytes()) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace effectstest
