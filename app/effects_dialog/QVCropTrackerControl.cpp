/*
 * Paints the effects preview and passes the mouse to the crop tracker in content coordinates. A
 * paint fits the picture into the view, asks DrawnSurface for a copy at the drawn size and shows
 * it, followed by the crop shading and handles. That copy comes from the effects thread, which
 * makes it before reporting its result, or from a separate shrink that ends in TakeShrunk and asks
 * for a new paint. A copy is matched to its picture by the image's address and the generation
 * number together, so code that changes an image has to stop the shrink first and bump the
 * generation.
 */
#include "app/effects_dialog/QVCropTrackerControl.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "app/effects_dialog/QVCropTracker.h"
#include "base/threads/LProgressHandler.h"
#include "effects/Watermarks.h"
#include "graphics/LCairoPixels.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiThemeColor.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LSurfaceThread.h"
#include "gui/framework/LWindow.h"
#include "options/EffectsOptions.h"
#include "platform/LRunLoop.h"

void GetSizeAfterResizeAndRotate(const EffectsOptions& o, int w, int h, int dpi, int* W, int* H) {
  int32_t tw = w, th = h;
  if (o.resize.enabled) {
    o.resize.GetTargetSize(tw, th, dpi);
  }
  // The sides change places after the resize, so the target size is worked out for the unturned
  // picture: 400 x 300 with no resize and rotation 6 gives 300 x 400.
  if (o.rotation == 2 || o.rotation == 6) std::swap(tw, th);
  *W = tw;
  *H = th;
}

QVCropTrackerControl::QVCropTrackerControl(EffectsOptions* options, QVCropTracker* tracker)
    : options(options), tracker(tracker) {}

void QVCropTrackerControl::Repaint() {
  if (!view) return;
  int w = 0, h = 0;
  Measure(&w, &h);
  SetContentSize(w, h);
  Invalidate();
}

void QVCropTrackerControl::SetWatermark(LImageBuffer&& image) {
  if (beforeImageChange) beforeImageChange();
  watermark.Clear();
  if (image.IsValid()) watermark.MoveFrom(image);
}

void QVCropTrackerControl::ClearWatermark() {
  // With no watermark held nothing changes, so the callback is skipped and a running preview goes
  // on.
  if (!watermark.IsValid()) return;
  if (beforeImageChange) beforeImageChange();
  watermark.Clear();
}

QVEffectsPreviewThread::~QVEffectsPreviewThread() {
  // Stopped first, because the run may still be storing a surface in drawn. Once AdoptDrawnSurface
  // has taken the surface, drawn is null here and nothing is destroyed twice.
  StopAndWait();
  if (drawn) cairo_surface_destroy(drawn);
}

void QVEffectsPreviewThread::Post(uint32_t code) {
  // The surface is made before the code is passed on, so that whoever receives kEffectsImageDone
  // finds drawn and its size already filled in.
  if (code == kEffectsImageDone && !IsCancelled() && result.IsValid()) {
    const int w = result.GetWidth(), h = result.GetHeight();
    int cw = 0, ch = 0, dw = 0, dh = 0;
    FitPreviewPicture(viewWidth, viewHeight, w, h, fit, &cw, &ch, &dw, &dh);
    // The same cap as in PaintContent, so that the paint finds the size it wants and starts no
    // shrink. A 200 x 100 result shown at 800 x 400 stays 200 x 100 here and is enlarged when
    // drawn.
    drawnWidth = std::min(dw, w);
    drawnHeight = std::min(dh, h);
    drawn = MakeDrawnPreviewSurface(result, drawnWidth, drawnHeight);
  }
  QVEffectsImageThread::Post(code);
}

cairo_surface_t* MakeDrawnPreviewSurface(const LImageBuffer& image, int w, int h) {
  if (w == image.GetWidth() && h == image.GetHeight())
    return CreateOpaqueAwareSurface(image);
  LImageBuffer scaled;
  image.ResizeInto(scaled, w, h, false, 1);
  // When the scaling fails the unscaled image is used, so the surface can be larger than w x h;
  // PaintContent therefore asks the surface for its real size.
  return CreateOpaqueAwareSurface(scaled.IsValid() ? scaled : image);
}

void FitPreviewPicture(int vw, int vh, int w, int h, bool fit, int* cw, int* ch, int* dw, int* dh) {
  *cw = w;
  *ch = h;
  // A picture made to fill the view (a drawing drawn for it) but for the rounding of its size
  // is shown as it is, not scaled by that pixel.
  if (fit && w <= vw && h <= vh && (w >= vw - 1 || h >= vh - 1)) {
    *dw = w;
    *dh = h;
    return;
  }
  if (fit) {
    // The side with the smaller ratio decides: 1000 x 500 in a 400 x 400 view compares 0.8 with
    // 0.4, so the width fills the view and the content is 400 x 200.
    if (double(vh) / h > double(vw) / w) {
      *cw = vw;
      *ch = int(double(vw) / w * h);
    } else {
      *cw = int(double(vh) / h * w);
      *ch = vh;
    }
  }
  *dw = w;
  *dh = h;
  if (!fit) return;
  if (w != *cw && h != *ch) {
    // The content's sides were cut to whole pixels, so the scale is taken anew from them: 1001 x
    // 500 in a 400 x 400 view has content of 400 x 199, hence a scale of 0.398 and a drawn size of
    // 398 x 199.
    const double s = std::min(double(*cw) / w, double(*ch) / h);
    *dw = int(w * s + 0.5);
    *dh = int(s * h + 0.5);
    if (*dw == 0) { *dw = 1; *dh = h / std::max(1, w); }
    if (*dh == 0) { *dh = 1; *dw = w / std::max(1, h); }
  } else {
    *dw = *cw;
    *dh = *ch;
  }
}

QVCropTrackerControl::~QVCropTrackerControl() {
  // The shrink reads images that are members of this control, so it has to end before they are
  // destroyed.
  StopShrinking();
  if (drawn) cairo_surface_destroy(drawn);
}

void QVCropTrackerControl::StopShrinking() {
  shrink.reset();  // stops the thread and waits for it; nothing is handed over after this
}

void QVCropTrackerControl::TakeShrunk(LSurfaceThread* job, cairo_surface_t* made) {
  // Owns made from here on: each path either keeps it in drawn or destroys it. A job that is no
  // longer the one in shrink must not touch the state of its successor.
  if (job != shrink.get()) {
    if (made) cairo_surface_destroy(made);
    return;
  }
  const bool current = shrinkImage == drawnFrom && shrinkGeneration == generation &&
                       drawnGeneration == generation;
  // Of another size than the paint now wants, it still stands in better than the last one;
  // the paint it causes asks for the size it wants.
  if (current && made) {
    if (drawn) cairo_surface_destroy(drawn);
    drawn = made;
    drawnWidth = shrinkWidth;
    drawnHeight = shrinkHeight;
  } else {
    if (made) cairo_surface_destroy(made);
    if (current) shrinkFailedGeneration = generation;  // not asked for again until the pictures change
  }
  // Cleared before the repaint is asked for, so that the next paint can start a shrink for a size
  // wanted in the meantime.
  shrink.reset();
  if (current) Invalidate();
}

const LImageBuffer& QVCropTrackerControl::ShownImage() const {
  if (showSource && source.IsValid()) return source;
  // The full preview may be invalid too; callers have to check before they use the pixels.
  return fitToWindow && reducedPreview.IsValid() ? reducedPreview : fullPreview;
}

void QVCropTrackerControl::AdoptDrawnSurface(QVEffectsPreviewThread& thread, const LImageBuffer& image) {
  if (!thread.drawn) return;
  if (drawn) cairo_surface_destroy(drawn);
  drawn = std::exchange(thread.drawn, nullptr);
  drawnWidth = thread.drawnWidth;
  drawnHeight = thread.drawnHeight;
  // The address is kept, not a copy, so image has to be the very object ShownImage returns. Called
  // before ImagesChanged, this would note an old generation and the next paint would throw the
  // surface away.
  drawnFrom = &image;
  drawnGeneration = generation;
}

cairo_surface_t* QVCropTrackerControl::DrawnSurface(const LImageBuffer& image, int w, int h) {
  const bool samePicture = drawn && drawnFrom == &image && drawnGeneration == generation;
  if (samePicture && drawnWidth == w && drawnHeight == h) return drawn;
  if (!samePicture) {
    if (drawn) cairo_surface_destroy(drawn);
    drawn = nullptr;
    drawnFrom = &image;
    drawnGeneration = generation;
  }
  // One shrink at a time: a window being resized asks for a new size at every paint, and the
  // one in progress ends first.
  if (!shrink && shrinkFailedGeneration != generation) {
    // The dialog stops the shrink (StopShrinking) before it changes the image it reads.
    const LImageBuffer* from = &image;
    shrink = LSurfaceThread::Start(
        [from, w, h] { return MakeDrawnPreviewSurface(*from, w, h); },
        [this](LSurfaceThread* job, cairo_surface_t* made) { TakeShrunk(job, made); });
    ++shrinksStarted;
    if (shrink) {
      shrinkImage = from;
      shrinkWidth = w;
      shrinkHeight = h;
      shrinkGeneration = generation;
    } else {
      ++shrinksOnMainThread;
      if (drawn) cairo_surface_destroy(drawn);
      drawn = MakeDrawnPreviewSurface(image, w, h);
      drawnWidth = w;
      drawnHeight = h;
    }
  }
  return drawn;
}

void QVCropTrackerControl::PaintWatermarksOnly(LPaintContext* context, int vw, int vh) {
  const LGuiColor white = MakeGuiColor(255, 255, 255), grey = MakeGuiColor(223, 223, 223);
  context->FillCheckerboard(0, 0, vw, vh, 8, &white, &grey, 0, 0);
  if (vw <= 0 || vh <= 0) return;
  // The placeholders go into a copy, so that a paint leaves the dialog's real output folder and
  // file name alone.
  EffectsOptions shown = *options;
  shown.outputFolder = "[Target Folder]";
  shown.outputFileName = "[Target File]";
  LImageBuffer layer;
  if (!layer.Create(vw, vh, 0)) return;
  // Zeroed pixels are transparent and let the checkerboard show wherever no watermark is drawn.
  layer.ZeroPixels();
  LDefaultProgressHandler progress;
  if (shown.showImage && watermark.IsValid()) {
    ApplyImageWatermark(progress, layer, vw, vh, shown, watermark);
  }
  if (shown.textEnabled) ApplyTextWatermark(layer, vw, vh, shown);
  context->DrawImageBuffer(&layer, 0, 0, float(vw), float(vh), 1.0f);
  if (emptyReason.empty()) return;
  LDrawTextFormat format;
  format.horizontalAlignment = LDrawTextFormat::kAlignCentre;
  format.verticalAlignment = LDrawTextFormat::kAlignMiddle;
  format.wordWrap = 1;
  // Dark on the light checkerboard, whatever the theme.
  const LGuiColor ink = MakeGuiColor(40, 40, 40);
  const int margin = std::min(vw, vh) / 10;
  context->DrawTextWithColor(
      &ink, emptyReason.c_str(), &format,
      LTextBox{float(margin), float(margin), float(vw - margin), float(vh - margin)});
}

void QVCropTrackerControl::PaintContent(LPaintContext* context, int* height, int* width,
                                        bool measureOnly) {
  const int vw = GetViewWidth(), vh = GetViewHeight();
  if (!(sourceLoaded && source.IsValid())) {
    *width = vw;
    *height = vh;
    if (!measureOnly) PaintWatermarksOnly(context, vw, vh);
    return;
  }
  const LImageBuffer& image = ShownImage();
  // An image that is not ready counts as 1 x 1, which keeps the divisions in FitPreviewPicture
  // away from zero.
  const int w = image.IsValid() ? image.GetWidth() : 1, h = image.IsValid() ? image.GetHeight() : 1;
  int cw = w, ch = h, dw = w, dh = h;
  FitPreviewPicture(vw, vh, w, h, fitToWindow, &cw, &ch, &dw, &dh);
  *width = cw;
  *height = ch;
  // Measuring stops before anything is stored or a shrink is started, so the image rectangle stays
  // that of the last real paint.
  if (measureOnly) return;
  ++paints;
  const LGuiSolidBrush backdrop(ThemeColorOr(&AKThemeColors::viewBackground, MakeGuiColorAlpha(180, 180, 180)));
  context->FillRect(&backdrop, 0, 0, float(std::max(vw, cw)), float(std::max(vh, ch)));
  const int x = cw <= vw ? (vw - cw) / 2 : 0;
  const int y = ch <= vh ? (vh - ch) / 2 : 0;
  const LGuiColor white = MakeGuiColor(255, 255, 255), grey = MakeGuiColor(223, 223, 223);
  // Shrunk once per result to the drawn size (device pixels); enlarging is left to drawing.
  cairo_surface_t* surface = image.IsValid() ? DrawnSurface(image, std::min(dw, w), std::min(dh, h)) : nullptr;
  // Pixels are copied one to one only if the surface has exactly the drawn size and user units
  // fall on whole device pixels; otherwise the surface is stretched to dw x dh.
  const bool whole = surface && cairo_image_surface_get_width(surface) == dw &&
                     cairo_image_surface_get_height(surface) == dh &&
                     UserUnitsAreWholeDevicePixels(context->DrawableContext());
  // An opaque picture at its drawn size covers the checkerboard entirely.
  if (!whole || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24)
    context->FillCheckerboard(x, y, dw, dh, 10, &white, &grey, 0, 0);
  if (whole) {
    CopySurfaceAt(context->DrawableContext(), surface, x, y);
  } else if (surface) {
    context->DrawImageSurface(surface, cairo_image_surface_get_width(surface),
                              cairo_image_surface_get_height(surface), float(x), float(y),
                              float(dw), float(dh), 1.0f);
  }
  imageLeft = x;
  imageTop = y;
  imageRight = x + dw;
  imageBottom = y + dh;
  shownWidth = w;
  shownHeight = h;
  if (!showCropWidget || !tracker) return;
  int W = 0, H = 0;
  if (pictureSize) pictureSize(&W, &H);
  // Has to come before the shading, which reads the tracker's left, top, right and bottom. Without
  // a pictureSize callback the picture's size is passed as 0 x 0.
  tracker->Synchronise(*options, x, y, x + dw, y + dh, vw, vh, w, h, W, H);
  tracker->Normalise();
  const LGuiSolidBrush shade(MakeGuiColorAlpha(0, 0, 0, 128));
  // Each strip reaches this far into the crop, so that no bright seam is left at its edge. The
  // upper and lower strips span only l to r, as the side strips already cover the corners.
  const float o = 0.15f;
  const int l = tracker->left, t = tracker->top, r = tracker->right, b = tracker->bottom;
  context->FillRect(&shade, float(x), float(y), float(l - x) + o, float(dh));
  context->FillRect(&shade, float(r) - o, float(y), float(x + dw - r) + o, float(dh));
  context->FillRect(&shade, float(l), float(y), float(r - l), float(t - y) + o);
  context->FillRect(&shade, float(l), float(b) - o, float(r - l), float(y + dh - b) + o);
  if (tracker->paintWidth == 0 || tracker->paintHeight == 0) return;
  tracker->LayoutAreas();
  context->StrokeRectWithColor(&white, float(l) + 0.5f, float(t) + 0.5f, float(r - l), float(b - t), 1.0f);
  const LGuiSolidBrush black(MakeGuiColor(0, 0, 0));
  for (int i = 0; i < 8; ++i) {
    const int* a = tracker->areas[i];
    // Areas without width get no box. The outline is inset by half a pixel to stay inside the box:
    // for 10 to 18 it runs from 10.5 to 17.5.
    if (a[2] <= a[0]) continue;
    context->FillRect(&black, float(a[0]), float(a[1]), float(a[2] - a[0]), float(a[3] - a[1]));
    context->StrokeRectWithColor(&white, float(a[0]) + 0.5f, float(a[1]) + 0.5f,
                                 float(a[2] - a[0] - 1), float(a[3] - a[1] - 1), 1.0f);
  }
}

void QVCropTrackerControl::OnLButtonDown(int x, int y) {
  if (!showCropWidget || !tracker) return;
  SetCapture();
  // The tracker's rectangle is in content pixels, so the scroll position is added: a click at y 20
  // in a view scrolled by 300 is passed as 320.
  tracker->OnLButtonDown(x + GetScrollPosX(), y + GetScrollPosY());
}

void QVCropTrackerControl::OnMouseMove(int x, int y) {
  if (!showCropWidget || !tracker) return;
  tracker->OnMouseMove(x + GetScrollPosX(), y + GetScrollPosY());
  if (tracker->activeHandle >= 0) Invalidate();
}

void QVCropTrackerControl::OnLButtonUp(int, int) {
  // Released before the tracker is checked and whatever showCropWidget says, so that a crop hidden
  // during a drag does not leave the mouse captured.
  if (HasCapture()) ReleaseCapture();
  if (!tracker) return;
  tracker->OnLButtonUp();
  Invalidate();
}

void QVCropTrackerControl::OnMouseLeave() {
  // Leaving the view during a drag must not end it; the tracker treats a leave like a button
  // release.
  if (tracker && !HasCapture()) tracker->OnMouseLeave();
}
