// Raster pictures traced into SVG in process: the outline mode (black on white) and the colour
// modes, which reduce the picture to a few colours (or, for "Vector Art", many) and trace each
// colour as a stacked layer.
// Both write the SVG beside the target and move it into place only when complete.
#pragma once

#include <cstdint>

class LImageBuffer;
class LProgressHandler;

// Pictures above this many pixels are refused before anything is allocated for them.
constexpr uint64_t kMaxTracePixels = uint64_t(16384) * 16384;
bool IsTraceSizeAccepted(int width, int height);

struct QVTraceOptions {
  bool colour = false;
  int detail = 100;      // 0..100: more colours and fewer speckles dropped
  int smoothness = 80;   // 0..100: corners rounded into curves
  int colourCount = 0;   // colour mode: the palette's size; 0 takes it from the detail
};

// The colour count and the tracing parameters the options stand for.
int TraceColourCount(int detail);
int TraceSpeckleArea(int detail);
double TraceCornerThreshold(int smoothness);
// "Vector Art": a palette of 16 to 64 colours by its quality 0..100, every speckle kept.
int VectorArtColourCount(int quality);

// 0 the SVG was written, 1 cancelled, 2 failed (nothing is left at svgPath in either case).
int TraceImageToSvg(LProgressHandler* progress, const LImageBuffer& image, const char* svgPath,
                    const QVTraceOptions& options);
// The outline mode and the colour mode with the settings' detail and smoothness.
int TraceImageWithPotrace(LProgressHandler* progress, const LImageBuffer& image, const char* svgPath);
int TraceImageInColour(LProgressHandler* progress, const LImageBuffer& image, const char* svgPath);
// "Vector Art" with the settings' quality: photographs as many stacked colour layers.
int TraceImageAsVectorArt(LProgressHandler* progress, const LImageBuffer& image, const char* svgPath);
