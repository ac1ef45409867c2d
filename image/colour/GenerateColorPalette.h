// Palette generation: reduces an image's colours to a palette of about a wanted number of
// entries, by the colour tree (method 0) or by box splitting (method 1). Mapping pixels onto the
// palette is the caller's work.
#pragma once

#include <cstdint>

class ColorPalette;
class LImageBuffer;
class LProgressHandler;

struct PaletteRequest {
  enum : int32_t { MethodColourTree = 0, MethodBoxSplitting = 1 };

  PaletteRequest(const LImageBuffer* image, uint64_t colourCount, ColorPalette* palette,
                 int32_t method, bool ignoreTransparency)
      : image(image),
        colourCount(colourCount),
        method(method),
        ignoreTransparency(ignoreTransparency),
        palette(palette) {}

  const LImageBuffer* image;
  uint64_t colourCount;     // entries wanted
  int32_t method;           // 1 box splitting, any other value the colour tree
  bool ignoreTransparency;  // true: transparent pixels get no entry of their own
  ColorPalette* palette;
};

// 0 done, 1 cancelled, 2 failed ("Invalid source image" for a source without pixels). Unless
// transparency is ignored, a source with alpha gets one colour fewer than asked, and when any
// pixel has alpha 0 the entry of their mean colour is appended as the transparent index. On
// failure or cancellation the palette keeps its entries.
int GenerateColorPalette(LProgressHandler* progress, const PaletteRequest& request);
