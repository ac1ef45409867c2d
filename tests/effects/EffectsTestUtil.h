// Helpers of the effects tests: a handler that records what it is told and cancels on demand,
// and a drawing that resampling blurs.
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

// Hairlines off the pixel grid, a diagonal and a ring on a 160 x 120 SVG page: what resampling a
// small drawing blurs.
inline const char* HairlinesSvg() {
  return R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="120">
<rect width="160" height="120" fill="white"/>
<g stroke="black" fill="none" stroke-width="0.6">
<path d="M8 10.3H152M8 30.7H152M8 51.1H152M8 71.5H152M8 91.9H152M8 112.3H152"/>
<path d="M10.4 6V114M40.8 6V114M71.2 6V114M101.6 6V114M132 6V114"/>
<path d="M12 108L148 14" stroke="#c00000"/>
<circle cx="80" cy="60" r="33.3" stroke="#0000c0"/>
</g></svg>)svg";
}

}  // namespace effectstest
