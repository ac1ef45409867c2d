// What every per-pixel effect shares: the kernel entries of the seven working pixel formats
// (0 to 6) behind one dispatcher per effect, the standard kernel entry, the row walk with its
// cancellation poll and progress cadence, and the 16-bit widening and narrowing of channels.
//
// A dispatcher calls the entry of the image's pixel format and then answers from the state of
// the handler and the image, not from the kernel: 1 when cancelled, else 0 while the image is
// valid, else 2. A kernel that refuses (2) on a buffer that stays valid therefore yields 0.
#pragma once

#include <cstdint>

#include "base/threads/LProgressHandler.h"
#include "image/conversions/PixelChannels.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"

enum : int { EffectDone = 0, EffectCancelled = 1, EffectFailed = 2 };

constexpr int kEffectFormatCount = 7;

// One kernel entry per working pixel format; an empty slot means the effect has no code for
// that format (or none at all yet), and the dispatcher then leaves the image alone.
template <class Entry>
struct LFormatKernels {
  Entry entries[kEffectFormatCount] = {};

  Entry For(int pixelFormat) const {
    return IsKernelPixelFormat(pixelFormat) ? entries[pixelFormat] : nullptr;
  }
  bool IsEmpty() const {
    for (Entry e : entries) {
      if (e) return false;
    }
    return true;
  }
};

// The standard entry shape: (settings, progress, image) -> 0, 1 or 2.
template <class Record>
using EffectKernelEntry = int (*)(const Record& settings, LProgressHandler& progress,
                                  LImageBuffer& image);
template <class Record>
using LEffectKernel = LFormatKernels<EffectKernelEntry<Record>>;

// Kernels whose body reads and writes through the format-aware cursors serve every format.
template <class Entry>
constexpr LFormatKernels<Entry> SameKernelForEveryFormat(Entry entry) {
  return {{entry, entry, entry, entry, entry, entry, entry}};
}

// 1 when progress is cancelled now, else 0 for a valid image, else 2.
int EffectDispatchResult(LProgressHandler& progress, const LImageBuffer& image);

// The record may be non-const for kernels that leave working state in it.
template <class Entry, class Record>
int DispatchEffect(LProgressHandler& progress, LImageBuffer& image, Record&& settings,
                   const LFormatKernels<Entry>& kernel) {
  if (const auto entry = kernel.For(image.GetPixelFormat())) entry(settings, progress, image);
  return EffectDispatchResult(progress, image);
}

// Processes `width` pixels of one row in place.
using EffectRowFunction = void (*)(void* context, uint8_t* row, int width);
// Milliseconds on a 32-bit counter that wraps; the row walk only compares differences.
using EffectClock = uint32_t (*)();
uint32_t EffectClockMs();

// Cancellation is asked at most this often during a row walk.
constexpr uint32_t kEffectPollIntervalMs = 50;

// Every row from the top: progress 0 first, then about ten reports (rows / height after the
// row count passes each tenth); cancellation is asked once up front and then only when more
// than 50 ms have passed since the last poll. 0 done (no final 1.0 report), 1 cancelled (rows
// done stay changed), 2 no rows or no pixels.
int RunEffectRowWalk(LProgressHandler& progress, LImageBuffer& image, EffectRowFunction row,
                     void* context, EffectClock clock = &EffectClockMs);

// The entry most kernels use: an invalid image shows "Out of memory" (2), a cancelled handler
// gives 1, otherwise the row walk runs.
int RunStandardKernelEntry(LProgressHandler& progress, LImageBuffer& image, EffectRowFunction row,
                           void* context, EffectClock clock = &EffectClockMs);

template <class F>
int RunStandardKernelEntry(LProgressHandler& progress, LImageBuffer& image, F& rowFunction) {
  return RunStandardKernelEntry(
      progress, image,
      [](void* context, uint8_t* row, int width) { (*static_cast<F*>(context))(row, width); },
      &rowFunction);
}

// 8-bit channels of the 16-bit layouts, by bit replication.
struct LEffectChannels {
  int red, green, blue;
};

inline LEffectChannels WidenRGB565(uint16_t v) {
  return {int(pixelchannels::Widen5(v >> 11)), int(pixelchannels::Widen6((v >> 5) & 63)),
          int(pixelchannels::Widen5(v & 31))};
}
// Formats 3 and 4; bit 15 is not a colour.
inline LEffectChannels WidenRGB555(uint16_t v) {
  return {int(pixelchannels::Widen5((v >> 10) & 31)), int(pixelchannels::Widen5((v >> 5) & 31)),
          int(pixelchannels::Widen5(v & 31))};
}

// From channel results already truncated to integers: only their low 8 bits count.
inline uint16_t NarrowRGB565(int red, int green, int blue) {
  return uint16_t((red & 0xF8) << 8 | (green & 0xFC) << 3 | (blue & 0xFF) >> 3);
}
// Keeps bit 15 of the source word (alpha of format 3, the spare bit of format 4).
inline uint16_t NarrowRGB555(int red, int green, int blue, uint16_t source) {
  return uint16_t((red & 0xF8) << 7 | (green & 0xF8) << 2 | (blue & 0xFF) >> 3 | (source & 0x8000));
}
