// The file's effects on a vector page converted to a vector output: the geometry (resize,
// rotation, flip, crop) goes into the page transform and view, the watermarks become drawing
// items, and the pixel effects run on a rendering of the page that is added as one image item.
// Rendering and loading drawing documents are routes of the vector library that the program
// registers (RegisterEffectsDrawingRoutes); without them the operations that need them fail (2).
#pragma once

#include <cstdint>

class EffectsOptions;
class LDrawingDocument;
class LDrawingPage;
class LImageBuffer;
class LProgressHandler;

struct QVEffectsDrawingRoutes {
  // Renders the page at dpi into out: 0 done, 1 cancelled, 2 failed.
  int (*renderPage)(LProgressHandler* progress, LImageBuffer* out, const LDrawingPage* page,
                    int dpi) = nullptr;
  // Loads the vector file into the document with the file's effect settings and a password
  // (may be null): 0 done, 1 cancelled, 2 failed.
  int (*loadDocument)(LProgressHandler* progress, const char* path, LDrawingDocument* document,
                      const EffectsOptions* options, const char* password) = nullptr;
};
void RegisterEffectsDrawingRoutes(const QVEffectsDrawingRoutes& routes);
QVEffectsDrawingRoutes GetEffectsDrawingRoutes();

// m = R x m, R the rotation by angle radians (sine and cosine in double, stored as float).
void PreRotateMatrix(float m[16], float angle);
// m = its inverse; false (m unchanged) when the determinant is exactly 0.
bool InvertMatrix(float m[16]);

// One millimetre at 96 dpi.
constexpr float kPixelsPerMillimetre96 = 3.7795277f;
// The page's pixel size at 96 dpi.
void GetDrawingPagePixelSize(const LDrawingPage& page, int* width, int* height);

// Renders the source page at 96 dpi, runs the pixel effects on it and appends the result to the
// destination as one PNG image item over the source's view. 0, or the first non-zero result of
// rendering, the pixel effects or the encoding (2).
int ApplyPixelEffectsToDrawingPage(LProgressHandler& progress, const LDrawingPage& source,
                                   LDrawingPage& destination, const EffectsOptions& options);
// Conversion status: 10 done, 9 failed, 14 cancelled.
int ApplyEffectsToDrawingPage(LProgressHandler& progress, LDrawingPage& page,
                              const EffectsOptions& options, const LImageBuffer& watermark);
int ApplyImageWatermarkToDrawingPage(LProgressHandler& progress, LDrawingPage& page, int width,
                                     int height, const EffectsOptions& options,
                                     const LImageBuffer& watermark, const float* transform);
void ApplyTextWatermarkToDrawingPage(LDrawingPage& page, int width, int height,
                                     const EffectsOptions& options, const float* transform);
