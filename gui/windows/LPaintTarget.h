// Painted surfaces: the base with a surface's size and scroll position and its scaled coordinate
// systems, an offscreen RGBA bitmap that reaches its image when it ends, the background painter
// of a window's content view, and the crop selection frame of previews. Main thread only, except
// the offscreen target, which any thread may use for its own bitmap.
#pragma once

#include "graphics/LGuiCocoaImage.h"
#include "graphics/LGuiColor.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/cocoa/LCocoaViews.h"

class EffectsOptions;
class LImageBuffer;
class LWindow;

class LPaintTarget {
 public:
  virtual ~LPaintTarget() = default;
  virtual int GetScrollX() { return scrollX; }
  virtual int GetScrollY() { return scrollY; }
  // Scales the context so that one user unit is unitW x unitH (modes 2 and 3: the smaller of the
  // two on both axes); modes 0 and 2 also flip the y axis. outX, outY: the device position of
  // the user point (1, 1) before. Nothing at all for a zero size.
  virtual void ScaleToUnits(LPaintContext* context, float* outX, float* outY, int mode, float unitW,
                            float unitH);
  // Scales the context so that logicalW x logicalH fills the surface (modes 2 and 3: fits).
  virtual void ScaleToLogicalSize(LPaintContext* context, int logicalW, int logicalH, float* outX,
                                  float* outY, int mode);
  // The size of one device unit in user units.
  virtual void GetUnitSize(LPaintContext* context, float* outX, float* outY);

  int width = 0;
  int height = 0;
  int scrollX = 0;
  int scrollY = 0;

 private:
  void FlipAndScale(LPaintContext* context, float* outX, float* outY, int mode, double sx,
                    double sy);
};

// A paint context over a width x height offscreen bitmap, y growing downwards, antialiasing off;
// the bitmap becomes the target image when the target is destroyed (also on an early return).
class LOffscreenPaintTarget : public LPaintTarget, public LPaintContext {
 public:
  LOffscreenPaintTarget(LGuiCocoaImage* target, int width, int height);
  ~LOffscreenPaintTarget() override;

 private:
  LGuiCocoaImage* target_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

// The background painter of a window's content view.
class LBitmapHolder : public LPaintTarget, public LContentViewPainter {
 public:
  enum : int {
    kModeCached = 0,
    kModeSolid = 1,
    kModeBrush = 2,
    kModeImage = 3,
    kModeHorizontalGradient = 4,
    kModeVerticalGradient = 5,
    kModeWindowColour = 6,
  };

  LBitmapHolder();
  ~LBitmapHolder() override;

  void Attach(LWindow* window);
  void Detach();
  void SetSolidColor(const LRGBColor* colour);
  // Renders the cached bitmap of modes 0 and 3 to 5 at that size.
  virtual void RenderBackground(int width, int height);
  virtual void Paint(LPaintContext* context);
  // Renders again when dirty or when the view's pixel size changed.
  void RefreshIfNeeded();

  void OnContentViewDraw(AKGraphicsContext& context, const AKRect& bounds) override;
  void OnContentViewFrameChanged() override { dirty = true; }

  LGuiCocoaImage cachedImage;
  const LGuiCocoaImage* sourceImage = nullptr;
  LGuiSolidBrush brush;
  LRGBColor solidColor;
  int mode = kModeCached;
  LRGBColor gradientFrom;
  LRGBColor gradientTo;
  LWindow* window = nullptr;
  bool dirty = false;
  int renderCount = 0;  // how often the cached bitmap was rendered
};

// What the selection frame of a crop tracker reads.
struct LSelectionTracker {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // corners, in any order
  bool frameDashed = false;
  LGuiColor frameColor;
  int frameWidth = 1;
  bool handleDashed = false;
  LGuiColor handleColor;
  int handleWidth = 1;
  LRectangle handles[8];
  LWindow* window = nullptr;
};

void DrawSelectionFrame(const LSelectionTracker* tracker, LPaintContext* context);
void DrawSelectionHandles(const LSelectionTracker* tracker, LPaintContext* context);
void DrawSelectionHandle(const LSelectionTracker* tracker, LPaintContext* context, int x, int y);

// Where a sw x sh watermark goes on a W x H canvas: anchor 0..8 (column anchor % 3, row
// anchor / 3), offsets in hundredths of a percent of the canvas, kept on the canvas.
void PlaceWatermarkImage(int canvasWidth, int canvasHeight, int sw, int sh, int anchor,
                         int offsetX, int offsetY, int* x, int* y);
// Draws the image watermark of the effects over a preview canvas of W x H: resized to the size
// percent keeping its aspect, pure black made transparent for images with their own format,
// faded to the opacity.
void DrawWatermarkImageOverlay(LPaintContext* context, int canvasWidth, int canvasHeight,
                               const EffectsOptions& settings, const LImageBuffer* image);
