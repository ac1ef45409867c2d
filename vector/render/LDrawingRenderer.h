// Drawing pages of the drawing model into pixels, and the painter both roads share: the raster
// road here, the PDF road of LDrawingPdfRenderer, each with its own page frame over the same
// per-item drawing on cairo.
#pragma once

#include <cstdint>

#include "graphics/LAffineTransform.h"
#include "graphics/LCairoTypes.h"

class LDrawingGroup;
class LDrawingItem;
class LDrawingPage;
class LDrawingPath;
class LGuiPath;
class LImageBuffer;
class LProgressHandler;
struct LDrawingPaint;

// Images are kept below this many pixels and below the largest side a drawing surface takes;
// larger requests shrink uniformly.
constexpr uint64_t kDrawingRenderMaxPixels = 150000000;
constexpr int kDrawingRenderMaxSide = 32767;

struct LDrawingRenderOptions {
  int width = 0;  // 0 or less: from the page and the resolution; else a box the page fits into
  int height = 0;
  int dpi = 96;
};

// The image size and the page-to-pixel scale a rendering uses. False when the page's view size
// is not positive.
bool ComputeDrawingRenderSize(const LDrawingPage& page, const LDrawingRenderOptions& options,
                              int* width, int* height, double* scaleX, double* scaleY);

// Renders the page into out: pixel format 0 keeping transparency when the page's bitDepth is 32
// (starting transparent white), else format 1 on white. 0 done, 1 cancelled (the items drawn so
// far stay), 2 failed (a view size that is not positive, or no memory for the image).
int RenderDrawingPage(LProgressHandler* progress, LImageBuffer* out, const LDrawingPage* page,
                      const LDrawingRenderOptions* options);

// The same into a new premultiplied ARGB32 surface (the caller destroys it), for consumers that
// take cairo's form of pixels; *out is null on 2.
int RenderDrawingPageToSurface(LProgressHandler* progress, const LDrawingPage* page,
                               const LDrawingRenderOptions* options, cairo_surface_t** out);

// Empties out (segments, matrix, flags) and fills it with the path item's commands.
void BuildPathFromCommands(const LDrawingPath* item, LGuiPath* out);
// Appends the outline of a shape item (a rectangle with its rounded corners, a circle, an
// ellipse, a point list, a path) to out; false when it has nothing to draw.
bool AppendItemOutline(const LDrawingItem& item, LGuiPath* out);

// Makes the paint the context's source: a solid colour, a linear or radial gradient (spread 0
// pad, 1 reflect, 2 repeat, its gradient transform applied) or an image pattern repeated through
// its transform. False (source unchanged) for none or a paint that cannot be drawn.
bool SetCairoSourceFromPaint(cairo_t* cr, const LDrawingPaint& paint, int spreadMethod);

// Draws items on a cairo context whose current transformation maps page space to the device.
class LDrawingCairoPainter {
 public:
  explicit LDrawingCairoPainter(cairo_t* cr) : cr_(cr) {}

  // Every item of the page in order, cancellation asked after each; progress moves from start
  // by scale over the items. 0 done, 1 cancelled.
  int DrawItems(LProgressHandler* progress, const LDrawingPage& page, double progressStart,
                double progressScale);
  void DrawItem(const LDrawingItem& item);

 private:
  void DrawShape(const LDrawingItem& item);
  void DrawText(const LDrawingItem& item);
  void DrawImage(const LDrawingItem& item);
  // Multiplies the layer being drawn (a pushed group) by the mask's luminance or alpha.
  void ApplyMask(const LDrawingGroup& mask, bool byAlpha);

  cairo_t* cr_;
};
