/*
 * Counts the levels of red, green and blue in one walk, derives a low and a high cut-off for each
 * channel, then rewrites the pixels in place, one channel at a time. The pixel format is turned
 * into a template argument once, so the inner loops carry no format test at run time. Packed
 * 16-bit formats are widened to 8-bit levels for counting and lookup and narrowed again on
 * storing.
 */
#include "effects/AutoLevels.h"

#include "base/threads/LParallelBands.h"
#include "effects/ColourFilterPixels.h"
#include "image/colour/LExposureCurve.h"

namespace {

using colourfilter::ByteLayout;
using colourfilter::IsWordFormat;
using colourfilter::LoadWord;
using colourfilter::StoreWord;
using colourfilter::WithKernelFormat;

// The values double as indices into the histograms and cut-offs and as the template argument that
// picks the field to rewrite.
enum Channel { kRed, kGreen, kBlue };

using Rows = colourfilter::RowSpan;

template <int F>
LEffectChannels ReadPixel(const uint8_t* p) {
  if constexpr (F == PixelFormatRGB565) {
    return WidenRGB565(LoadWord(p));
  } else if constexpr (IsWordFormat(F)) {
    // Any word format other than RGB565 is read with the 555 layout, and MapChannelRow makes the
    // same split when writing.
    return WidenRGB555(LoadWord(p));
  } else {
    using L = ByteLayout<F>;
    return {p[L::kRed], p[L::kGreen], p[L::kBlue]};
  }
}

template <int F>
constexpr int PixelBytes() {
  return IsWordFormat(F) ? 2 : ByteLayout<F>::kStep;
}

template <int F>
void CountLevels(const Rows& rows, uint32_t (&counts)[3][256]) {
  for (int y = 0; y < rows.height; ++y) {
    const uint8_t* p = rows.Row(y);
    for (int x = 0; x < rows.width; ++x, p += PixelBytes<F>()) {
      const LEffectChannels c = ReadPixel<F>(p);
      ++counts[kRed][c.red];
      ++counts[kGreen][c.green];
      ++counts[kBlue][c.blue];
    }
  }
}

// Rewrites one channel's field through the table; every other byte or bit stays.
template <int F, Channel C>
void MapChannelRow(uint8_t* p, int width, const uint8_t (&table)[256]) {
  for (int x = 0; x < width; ++x, p += PixelBytes<F>()) {
    if constexpr (IsWordFormat(F)) {
      const LEffectChannels c = ReadPixel<F>(p);
      const uint16_t v = LoadWord(p);
      const int value = C == kRed ? c.red : C == kGreen ? c.green : c.blue;
      const int mapped = table[value];
      uint16_t word;
      // The mask keeps the bits outside the channel, and the shift drops the low bits that the
      // field cannot hold. A mapped red of 200 is stored as 200 >> 3 = 25; green in RGB565 has six
      // bits, so there it is 200 >> 2 = 50.
      if constexpr (F == PixelFormatRGB565) {
        word = C == kRed     ? uint16_t((v & 0x07FF) | (mapped >> 3) << 11)
               : C == kGreen ? uint16_t((v & 0xF81F) | (mapped >> 2) << 5)
                             : uint16_t((v & 0xFFE0) | mapped >> 3);
      } else {
        // The masks for red and green also keep bit 15, as does the one for blue, so the spare bit
        // survives the three passes.
        word = C == kRed     ? uint16_t((v & 0x83FF) | (mapped >> 3) << 10)
               : C == kGreen ? uint16_t((v & 0xFC1F) | (mapped >> 3) << 5)
                             : uint16_t((v & 0xFFE0) | mapped >> 3);
      }
      StoreWord(p, word);
    } else {
      using L = ByteLayout<F>;
      uint8_t& b = p[C == kRed ? L::kRed : C == kGreen ? L::kGreen : L::kBlue];
      b = table[b];
    }
  }
}

template <int F, Channel C>
void MapChannel(const Rows& rows, int low, int high) {
  uint8_t table[256];
  // The table is complete before the bands start and is only read by them, so no lock is needed.
  for (int v = 0; v < 256; ++v) table[v] = uint8_t(AutoLevelsMap(v, low, high));
  const int minRows = LParallelBands::MinRowsForBytes(uint64_t(rows.width) * PixelBytes<F>());
  // The channel passes are not polled, so their rows may be split over every core.
  LParallelBands::Run(rows.height, minRows, 1, [&](int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; ++y) MapChannelRow<F, C>(rows.Row(y), rows.width, table);
  });
}

template <int F>
void AutoLevelsPass(LProgressHandler& progress, const Rows& rows) {
  progress.SetProgress(0.0);
  uint32_t counts[3][256] = {};
  // One count serves the three later passes: a pass changes its own channel alone, so the
  // histograms of the channels still waiting stay valid.
  CountLevels<F>(rows, counts);
  progress.SetProgress(0.25);
  if (progress.IsCancelled()) return;
  // About one percent of the pixels may lie beyond each cut-off.
  const uint64_t pixels = uint64_t(rows.width) * uint64_t(rows.height);
  const uint64_t wide = pixels / 99;
  // The cut-off search takes 32 bits, so a larger quotient is held at the maximum instead of
  // wrapping. A million pixels give 10101.
  const uint32_t threshold = wide > UINT32_MAX ? UINT32_MAX : uint32_t(wide);
  int low[3], high[3];
  for (int c = 0; c < 3; ++c) {
    low[c] = FindHistogramLowCutoff(counts[c], threshold);
    high[c] = FindHistogramHighCutoff(counts[c], threshold);
  }
  MapChannel<F, kRed>(rows, low[kRed], high[kRed]);
  progress.SetProgress(0.5);
  if (progress.IsCancelled()) return;
  MapChannel<F, kGreen>(rows, low[kGreen], high[kGreen]);
  progress.SetProgress(0.75);
  if (progress.IsCancelled()) return;
  MapChannel<F, kBlue>(rows, low[kBlue], high[kBlue]);
  progress.SetProgress(1.0);
}

int AutoLevelsEntry(const QVEffectsAutoLevelsProperties&, LProgressHandler& progress,
                    LImageBuffer& image) {
  // The message is shown here because ApplyAutoLevelsToImage reports an invalid buffer by its
  // result alone.
  if (!image.IsValid()) {
    progress.ShowMessage("Out of memory");
    return EffectFailed;
  }
  if (progress.IsCancelled()) return EffectCancelled;
  return ApplyAutoLevelsToImage(progress, image);
}

}  // namespace

int AutoLevelsMap(int value, int low, int high) {
  if (high > low) {
    if (value <= low) return 0;
    if (value >= high) return 255;
    // With low 20 and high 219, value 120 becomes 100 * 256 / 200 = 128. The product is formed
    // before the division, as dividing first would give 0.
    return (value - low) * 256 / (high - low + 1);
  }
  return value == low ? 128 : value > low ? 255 : 0;
}

int ApplyAutoLevelsToImage(LProgressHandler& progress, LImageBuffer& image) {
  const Rows rows(image);
  // Without rows the pass is skipped, but the result still comes from EffectDispatchResult.
  if (rows.height > 0) {
    WithKernelFormat(image.GetPixelFormat(), [&]<int F>() { AutoLevelsPass<F>(progress, rows); });
  }
  return EffectDispatchResult(progress, image);
}

const LEffectKernel<QVEffectsAutoLevelsProperties>& AutoLevelsKernels() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid; the language makes this initialisation happen once even when threads call together.
  static const auto kernels =
      SameKernelForEveryFormat<EffectKernelEntry<QVEffectsAutoLevelsProperties>>(&AutoLevelsEntry);
  return kernels;
}
