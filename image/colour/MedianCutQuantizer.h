// Box-splitting (median cut) colour quantiser. Colours are counted at 6 bits per channel; an
// image with more distinct 6-bit colours than wanted is split as boxes of histogram entries at
// their weighted median, otherwise its pixels are split the same way at full precision, each
// box cut after half of its pixels.
//
//   MedianCutQuantizer quantizer;
//   quantizer.image = &image;
//   quantizer.maxColors = 256;
//   const int result = quantizer.Generate(progress, palette);  // 0 done, 1 cancelled, 2 failed
#pragma once

#include <cstdint>

#include "image/colour/ColorBoxList.h"
#include "image/colour/ColorPalette.h"

class LImageBuffer;
class LProgressHandler;

class MedianCutQuantizer {
 public:
  enum : int32_t { StateFresh = 0, StateFewColours = 1, StateManyColours = 2 };

  MedianCutQuantizer() = default;
  MedianCutQuantizer(const MedianCutQuantizer&) = delete;
  MedianCutQuantizer& operator=(const MedianCutQuantizer&) = delete;
  ~MedianCutQuantizer();

  // Replaces the palette's entries by one per box (about maxColors of them), then the
  // transparent entry unless ignoreTransparency. A second call keeps the counted colours and
  // only splits again. On cancellation or failure the palette keeps its entries.
  int Generate(LProgressHandler* progress, ColorPalette& palette);

  // Counts the colours and prepares the entry list (many colours) or the pixel list.
  int BuildHistogram(LProgressHandler* progress);
  int SplitHistogramBoxes(LProgressHandler* progress);
  int SplitPixelBoxes(LProgressHandler* progress);

  // Filled by the caller before the first Generate.
  const LImageBuffer* image = nullptr;
  uint64_t maxColors = 256;
  bool ignoreTransparency = false;

  // The image's pixels as full-precision colours with their counts (few colours only).
  PixelGroup* pixels = nullptr;
  uint64_t pixelGroupCount = 0;
  ColorBoxList<PixelGroup>* pixelBoxes = nullptr;
  uint32_t* histogram = nullptr;
  uint64_t histogramSize = 0;
  HistogramEntry* entries = nullptr;
  uint64_t entryCount = 0;
  ColorBoxList<HistogramEntry>* entryBoxes = nullptr;
  int32_t state = StateFresh;
  uint64_t histogramBins = 0x40000;  // 64 x 64 x 64
  int32_t channelMask = 63;
  TransparentColourSums transparent;  // only when ignoreTransparency is false

 private:
  int CountColours(LProgressHandler* progress, const PaletteSourceRows& rows);
  int BuildEntryList(LProgressHandler* progress, uint64_t binCount);
  int BuildPixelGroups(LProgressHandler* progress, const PaletteSourceRows& rows,
                       uint64_t binCount);
  void WriteEntryColours(uint8_t* out) const;
  uint64_t WritePixelColours(uint8_t* out, uint64_t* seen) const;
};
