// The image and text watermarks laid over a finished raster image. Each is prepared as a
// format-0 layer and blended source-over at a place on a 3 x 3 grid (alignment 0..8: column
// alignment % 3, row alignment / 3) moved by an offset in ten-thousandths of the image size;
// the offset points inward from the right column and the bottom row.
#pragma once

#include <cstdint>

class EffectsOptions;
class LImageBuffer;
class LProgressHandler;

// The position of a w x h box on the grid of a W x H image, with the offset applied.
void PlaceOnAlignmentGrid(int alignment, int W, int H, int w, int h, int offsetX, int offsetY,
                          int* x, int* y);

// The "Show image" watermark: fitted to "Image size" percent of width x height (shrunk before
// the colour and opacity passes, enlarged after them), made "Image opacity" percent opaque,
// turned by "Image rotate" degrees and blended in. 0 done (also with the watermark off or no
// watermark image), 1 cancelled, 2 a resampling, conversion or opacity pass failed; the image
// gets no watermark unless the result is 0.
int ApplyImageWatermark(LProgressHandler& progress, LImageBuffer& image, int width, int height,
                        const EffectsOptions& options, const LImageBuffer& watermark);

// Steps 1 to 6 of the image watermark: the watermark fitted, converted to format 0, made
// "Image opacity" percent opaque and (when rotate is set) turned, into mark. 0, 1 cancelled, 2.
// The caller checks "Show image" and the watermark's validity first.
int PrepareImageWatermark(LProgressHandler& progress, int width, int height,
                          const EffectsOptions& options, const LImageBuffer& watermark,
                          LImageBuffer& mark, bool rotate);

// The "Text Enabled" watermark: the text drawn in its font at the size the settings ask for,
// with an optional box behind it, "Text opacity" percent opaque. Failures leave the image as it
// was and report nothing.
void ApplyTextWatermark(LImageBuffer& image, int width, int height, const EffectsOptions& options);

// The box of the text at the image's height before sizing, and the font size factor the
// settings give: the text is drawn with a font height of factor x height.
struct QVTextWatermarkBox {
  float width = 0;
  float height = 0;
  float factor = 1;
};
// False when the text measures empty or the box cannot be sized.
bool MeasureTextWatermark(const EffectsOptions& options, int W, int H, QVTextWatermarkBox* box);
