/*
 * Scales paint contexts to user units, renders window backgrounds and draws the crop frame and the
 * image watermark over previews. Both scaling calls work out their factors and leave the transform
 * itself to FlipAndScale. A background drawing pass goes from OnContentViewDraw to Paint. Paint
 * fills plain colours directly and sends the other modes through RefreshIfNeeded and
 * RenderBackground into cachedImage. RenderBackground draws on a LOffscreenPaintTarget, whose
 * destructor hands the finished bitmap over, so the image changes only when that object ends.
 */
#include "gui/windows/LPaintTarget.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>

#include "effects/AlphaScaling.h"
#include "gui/framework/LWindow.h"
#include "image/colour/ImageCompositing.h"
#include "image/model/LImageBuffer.h"
#include "options/EffectsOptions.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKWindow.h"

namespace {

void ConcatAffine(LPaintContext* context, const LAffineTransform& t) {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  t.ToMatrix16(m);
  context->Concat(m);
}

}  // namespace

// ---- scaled coordinate systems

void LPaintTarget::FlipAndScale(LPaintContext* context, float* outX, float* outY, int mode,
                                double sx, double sy) {
  // The transform is read once, before anything is concatenated, because the reported point and
  // the flip below both need the old values.
  const LAffineTransform ctm = context->GetCurrentTransform();
  if (outX) *outX = float(ctm.a + ctm.c + ctm.tx);
  if (outY) *outY = float(ctm.b + ctm.d + ctm.ty);
  // The flipping modes cancel the present transform and keep only its translation, so an earlier
  // scale or rotation is lost. Modes 1 and 3 scale on top of whatever is already set.
  if (mode == 0 || mode == 2) {
    LAffineTransform inverse;
    if (ctm.Invert(&inverse)) ConcatAffine(context, inverse);
    ConcatAffine(context, LAffineTransform::Translation(ctm.tx, ctm.ty - 1));
    ConcatAffine(context, LAffineTransform::Scaling(1, -1));
  }
  ConcatAffine(context, LAffineTransform::Scaling(sx, sy));
}

void LPaintTarget::ScaleToUnits(LPaintContext* context, float* outX, float* outY, int mode,
                                float unitW, float unitH) {
  if (!context || unitW == 0 || unitH == 0) return;
  double sx = 1.0 / unitW, sy = 1.0 / unitH;
  // With units 0.5 and 0.25, modes 2 and 3 use 1 / 0.25 = 4 on both axes, while the other modes
  // use 2 and 4.
  if (mode == 2 || mode == 3) sx = sy = 1.0 / std::min(unitW, unitH);
  FlipAndScale(context, outX, outY, mode, sx, sy);
}

void LPaintTarget::ScaleToLogicalSize(LPaintContext* context, int logicalW, int logicalH,
                                      float* outX, float* outY, int mode) {
  if (!context || logicalW == 0 || logicalH == 0) return;
  double sx = double(width) / logicalW, sy = double(height) / logicalH;
  // The shorter surface side over the longer logical side fits in both directions: 800 x 600 for a
  // logical 400 x 300 gives 600 / 400 = 1.5, which covers 600 x 450.
  if (mode == 2 || mode == 3) sx = sy = double(std::min(width, height)) / std::max(logicalW, logicalH);
  FlipAndScale(context, outX, outY, mode, sx, sy);
}

void LPaintTarget::GetUnitSize(LPaintContext* context, float* outX, float* outY) {
  const LAffineTransform ctm = context->GetCurrentTransform();
  *outX = float(1.0 / (ctm.a + ctm.c));
  *outY = float(1.0 / (ctm.b + ctm.d));
}

// ---- offscreen bitmap

LOffscreenPaintTarget::LOffscreenPaintTarget(LGuiCocoaImage* target, int w, int h) : target_(target) {
  // A zero or negative size becomes one pixel, so the surface has a drawable area.
  width = std::max(w, 1);
  height = std::max(h, 1);
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cr_ = cairo_create(surface_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  AttachContext(cr_);
  paintRect = {0, 0, double(width), double(height)};
}

LOffscreenPaintTarget::~LOffscreenPaintTarget() {
  context = nullptr;  // the paint context part must not touch the context it ends after
  cairo_destroy(cr_);
  if (target_) {
    // The old surface is dropped first, so a bitmap that failed leaves the target without a
    // picture instead of with an outdated one.
    target_->SetSurface(nullptr);
    cairo_surface_flush(surface_);
    if (cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS) target_->SetSurface(surface_);
  }
  // Gives up the reference that cairo_image_surface_create returned to this object.
  cairo_surface_destroy(surface_);
}

// ---- background painter

LBitmapHolder::LBitmapHolder() { brush = LGuiSolidBrush(MakeGuiColorAlpha(0, 0, 0)); }

LBitmapHolder::~LBitmapHolder() { Detach(); }

// Leaves the former view before taking the new one, so no view keeps a pointer to a holder that
// has moved on. A window without a view is remembered but gets no painter.
void LBitmapHolder::Attach(LWindow* w) {
  Detach();
  window = w;
  if (!window || !window->view) return;
  window->view->backgroundPainter = this;
  dirty = true;
  window->view->SetNeedsDisplay(true);
}

void LBitmapHolder::Detach() {
  // Another holder may have taken over the view since, and its registration must stay. The window
  // is read here, also from the destructor, so it must still exist or have been detached before.
  if (window && window->view && window->view->backgroundPainter == this) {
    window->view->backgroundPainter = nullptr;
  }
  window = nullptr;
}

// A null colour still switches to the solid mode and keeps the previous colour. No redraw is
// requested here.
void LBitmapHolder::SetSolidColor(const LRGBColor* colour) {
  mode = kModeSolid;
  if (colour) solidColor = *colour;
}

void LBitmapHolder::OnContentViewDraw(AKGraphicsContext& graphics, const AKRect& bounds) {
  if (!window || !window->IsValid()) return;
  cairo_t* cr = graphics.GetCairo();
  if (!cr) return;
  const double s = window->GetBackingScaleFactor();
  const double k = s > 1 ? s : 1;
  cairo_save(cr);
  // Undoes the backing scale so that Paint works in device pixels: at scale 2, bounds of 400 x 300
  // become a paintRect of 800 x 600 under a cairo scale of 0.5.
  if (s > 1) cairo_scale(cr, 1 / s, 1 / s);
  {
    LPaintContext pc;
    pc.AttachContext(cr);
    pc.paintRect = {bounds.MinX() * k, bounds.MinY() * k, bounds.Width() * k, bounds.Height() * k};
    Paint(&pc);
  }
  // Cleared here and not in RefreshIfNeeded, so calling Paint directly while dirty renders the
  // bitmap again each time.
  dirty = false;
  cairo_restore(cr);
}

void LBitmapHolder::Paint(LPaintContext* pc) {
  const int x = int(pc->paintRect.x), y = int(pc->paintRect.y);
  const int w = int(pc->paintRect.width), h = int(pc->paintRect.height);
  switch (mode) {
    case kModeSolid: {
      LGuiSolidBrush fill(WithAlpha(solidColor, 255));
      pc->FillRect(&fill, float(x), float(y), float(w), float(h));
      return;
    }
    case kModeBrush: pc->FillRect(&brush, float(x), float(y), float(w), float(h)); return;
    case kModeWindowColour: {
      LGuiColorAlpha colour = MakeGuiColorAlpha(0, 0, 0);
      if (const double* c = window && window->nsWindow ? window->nsWindow->GetBackgroundColor() : nullptr) {
        // Components from 0 to 1 become bytes by truncation, so 0.5 gives 127. Without a window
        // colour the fill stays black.
        colour = MakeGuiColorAlpha(uint8_t(c[0] * 255), uint8_t(c[1] * 255), uint8_t(c[2] * 255));
      }
      LGuiSolidBrush fill(colour);
      pc->FillRect(&fill, float(x), float(y), float(w), float(h));
      return;
    }
    default: break;
  }
  RefreshIfNeeded();
  cairo_t* cr = pc->DrawableContext();
  if (!cr || !cachedImage.GetSurface()) return;
  const int rect[4] = {x, y, w, h};
  // Source and destination are the same rectangle because the cached bitmap has the view's size in
  // pixels; a partial redraw copies just its own part.
  cachedImage.DrawPart(cr, rect, rect);
}

void LBitmapHolder::RefreshIfNeeded() {
  if (!window || !window->view) return;
  const double s = window->GetBackingScaleFactor();
  const AKRect frame = window->view->GetFrame();
  const int w = int(frame.Width() * s + 0.5), h = int(frame.Height() * s + 0.5);
  if (dirty || w != width || h != height) {
    width = w;
    height = h;
    RenderBackground(w, h);
  }
}

void LBitmapHolder::RenderBackground(int w, int h) {
  // Returns before a target exists, since even an unused target would replace cachedImage when it
  // ends. In kModeCached nothing is drawn below, which leaves a transparent bitmap unless a
  // subclass overrides this.
  if (w < 1 || h < 1 || mode == kModeSolid || mode == kModeBrush) return;
  ++renderCount;
  LOffscreenPaintTarget target(&cachedImage, w, h);
  if (mode == kModeImage && sourceImage) {
    target.DrawImageStretched(sourceImage, 0, 0, float(w), float(h), 1.0f);
  } else if (mode == kModeHorizontalGradient || mode == kModeVerticalGradient) {
    const LGuiColorAlpha from = WithAlpha(gradientFrom, 255), to = WithAlpha(gradientTo, 255);
    target.FillGradientRect(&from, &to, mode == kModeVerticalGradient, 0, 0, w, h);
  }
}

// ---- selection frame

namespace {

void StrokeFrame(LPaintContext* pc, const LGuiColor& colour, int width, bool dashed, double x,
                 double y, double w, double h) {
  cairo_t* cr = pc->DrawableContext();
  if (!cr) return;
  // The channels are 16 bits wide; the shift keeps the high byte, so 65535 becomes 255 and then
  // 1.0.
  cairo_set_source_rgb(cr, (colour.red >> 8) / 255.0, (colour.green >> 8) / 255.0,
                       (colour.blue >> 8) / 255.0);
  cairo_set_line_width(cr, width);
  const double dash[2] = {3, 2};
  // Set on each call, also to no dashes, because the dash pattern stays in the cairo context and
  // would carry over to the next frame.
  cairo_set_dash(cr, dashed ? dash : nullptr, dashed ? 2 : 0, 0);
  cairo_new_path(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_stroke(cr);
}

}  // namespace

void DrawSelectionFrame(const LSelectionTracker* t, LPaintContext* pc) {
  if (!t || !pc) return;
  const int left = std::min(t->x0, t->x1), right = std::max(t->x0, t->x1);
  const int top = std::min(t->y0, t->y1), bottom = std::max(t->y0, t->y1);
  if (right - left <= 0 || bottom - top <= 0) return;
  // The half pixel puts a one-pixel line on pixel centres. For corners 10 and 20 the line runs
  // from 10.5 to 19.5 and covers pixels 10 to 19, inside the selection.
  StrokeFrame(pc, t->frameColor, t->frameWidth, t->frameDashed, left + 0.5, top + 0.5,
              right - left - 1, bottom - top - 1);
}

void DrawSelectionHandles(const LSelectionTracker* t, LPaintContext* pc) {
  if (!t) return;
  for (const LRectangle& r : t->handles) DrawSelectionHandle(t, pc, r.left, r.top);
}

void DrawSelectionHandle(const LSelectionTracker* t, LPaintContext* pc, int x, int y) {
  if (!t || !pc || !t->window) return;
  // The handle's size follows the window's character width, not the stored rectangle: a width of
  // 10 gives 8 pixels, and the outline below then has a side of 7.
  const int s = int(0.84f * t->window->charWidthPixels + 0.5f);
  LGuiSolidBrush black(MakeGuiColorAlpha(0, 0, 0));
  pc->FillRect(&black, float(x), float(y), float(s), float(s));
  const int side = std::abs(s) - 1;
  const double left = s < 0 ? x + s : x, top = s < 0 ? y + s : y;
  StrokeFrame(pc, t->handleColor, t->handleWidth, t->handleDashed, left + 0.5, top + 0.5, side, side);
}

// ---- watermark image over the preview

void PlaceWatermarkImage(int W, int H, int sw, int sh, int anchor, int offsetX, int offsetY,
                         int* outX, int* outY) {
  const int column = anchor % 3, row = anchor / 3;
  int x = column == 0 ? 0 : column == 1 ? (W - sw) / 2 : W - sw;
  int y = row == 0 ? 0 : row == 1 ? (H - sh) / 2 : H - sh;
  // The 64-bit product keeps a large canvas from overflowing: an offset of 500 on a width of 1000
  // is 50 pixels.
  const int dx = int(int64_t(offsetX) * W / 10000), dy = int(int64_t(offsetY) * H / 10000);
  // In the right column and bottom row a positive offset moves inwards: W 1000, sw 200, anchor 8
  // and offset 500 give 800 - 50 = 750.
  x += column == 2 ? -dx : dx;
  y += anchor > 5 ? -dy : dy;
  if (x + sw > W)
    x = std::abs(W - sw);
  else if (x < 0)
    x = 0;
  if (y + sh > H)
    y = std::abs(H - sh);
  else if (y < 0)
    y = 0;
  *outX = x;
  *outY = y;
}

void DrawWatermarkImageOverlay(LPaintContext* context, int W, int H, const EffectsOptions& settings,
                               const LImageBuffer* image) {
  if (!context || !settings.showImage || !image || !image->IsValid() || W < 1 || H < 1) return;
  LImageBuffer resized;
  image->ResizeInto(resized, int(int64_t(settings.imageSize) * W / 100),
                    int(int64_t(H) * settings.imageSize / 100), true, settings.imageFilter ? 1 : 0);
  if (!resized.IsValid()) return;
  // Placement needs the real size, since keeping the aspect can make the result smaller than the
  // requested box.
  const int sw = resized.GetWidth(), sh = resized.GetHeight();
  int x = 0, y = 0;
  PlaceWatermarkImage(W, H, sw, sh, settings.imageAlignment, settings.watermarkImageX,
                      settings.watermarkImageY, &x, &y);
  // A negative opacity stands for the default one.
  const int opacityPercent = settings.imageOpacity < 0 ? DefaultWatermarkOpacity() : settings.imageOpacity;
  // An image without its own alpha loses its pure black: that is its transparent colour.
  LImageBuffer withAlpha;
  LImageBuffer* drawn = &resized;
  if (resized.GetPixelFormat() != 0) {
    if (!AlphaFromColourMagnitude(resized, withAlpha, 255, 0, 0)) return;
    drawn = &withAlpha;
  }
  // Comes after the alpha has been made, because it fades existing alpha values. The opacity is
  // then in the pixels, so the drawing call passes 1.0.
  ScaleImageAlpha(*drawn, opacityPercent / 100.0);
  context->DrawImageBuffer(drawn, float(x), float(y), float(sw), float(sh), 1.0f);
}
