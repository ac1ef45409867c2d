// Loading an image with its file's effects outside a batch (printing, the image viewer, the
// ASCII-art export, previews), loading the effects dialog's source image, the preview size of
// the effects dialog, and two checks used around conversion.
#pragma once

#include <cstdint>

class ConversionOptions;
class EffectsOptions;
class LImageBuffer;
class LProgressHandler;
struct QVImageCodec;

// The first page or frame of the file into out: SVG through the drawing model rendered at
// 96 dpi, every other file through the image file reader. 0 done, 1 cancelled, 2 failed (also
// an SVG without pages, which leaves out as it was).
int LoadImageForEffects(LProgressHandler& progress, const char* path, LImageBuffer& out,
                        const ConversionOptions& options);
// The file's own effects (else the default ones) with the output format and budget factor 1.
// 0 when the effects were applied, 2 otherwise (none to apply among them), or the result of
// loading the watermark image.
int ApplyFileEffects(LProgressHandler& progress, const char* path, LImageBuffer& image,
                     const ConversionOptions& options);
int LoadImageWithEffects(LProgressHandler& progress, const char* path, LImageBuffer& out,
                         const ConversionOptions& options, bool applyEffects);

// The effects dialog's request: out receives the image; frame counts from 1; the password opens
// a locked PDF or Illustrator file and goes to the vector loader. A drawing (SVG, PDF,
// Illustrator) is drawn at width x height when both are positive, its page transform scaled,
// else at its own size (SVG at 96 dpi); other files ignore the size.
struct QVSourceLoadRequest {
  LImageBuffer* out = nullptr;
  const char* path = nullptr;
  int frame = 1;
  const char* password = nullptr;
  int32_t width = 0, height = 0;
};
// Whether the file is one LoadEffectsSourceImage draws at a size asked.
bool IsEffectsSourceDrawing(const char* path);
int LoadEffectsSourceImage(LProgressHandler& progress, const QVSourceLoadRequest& request);

// The preview's size: the resize target (72 dpi) of the start size (the crop when one is set);
// when that fits the pixel budget but exceeds 49 % of the screen, the options are scaled to the
// percentage that fits and exact tells whether the target is unchanged by it. Width and height
// stay as given when the target has no size.
void ComputeEffectsPreviewSize(int* width, int* height, EffectsOptions& options,
                               const QVImageCodec& output, bool* exact, int screenWidth,
                               int screenHeight);

// Whether an output format may be chosen in the mode (2 open, 3 save).
bool IsOutputCodecAllowed(const QVImageCodec& output, int mode);
