/*
 * Shows an image zoomed and scrolled inside a window with two scroll bars. The window keeps the
 * scroll position and centre in document pixels; dragging, the wheel and the bars change the
 * position unchecked and ask for a new layout. OnSize has ComputeVisible correct and store it,
 * sets the bars from the result and resizes the painted view. When painting, the view asks its
 * host for the visible part of the document and for the rectangle it fills, so both sides work
 * from the same scroll position and zoom.
 */
#include "gui/windows/LZoomScrollView.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiThemeColor.h"
#include "gui/framework/LWindow.h"
#include "image/model/LImageBuffer.h"
#include "image/model/PixelFormats.h"
#include "platform/appkit/AKCursor.h"
#include "platform/appkit/AKScrollView.h"

namespace {

// Truncation toward zero into the int range: a tiny zoom cannot overflow a coordinate.
int ToInt(double v) {
  if (!std::isfinite(v)) return 0;
  // Half the range leaves headroom for the scroll offsets that callers add to the result.
  return int(std::clamp(std::trunc(v), double(INT_MIN / 2), double(INT_MAX / 2)));
}

int Width(const LRectangle& r) { return r.right - r.left; }
int Height(const LRectangle& r) { return r.bottom - r.top; }

LRectangle Intersect(const LRectangle& a, const LRectangle& b) {
  LRectangle r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  // One fixed empty result, so callers need to test only the width.
  if (r.left >= r.right || r.top >= r.bottom) return {0, 0, 0, 0};
  return r;
}

// One axis of a visible span [start, start + size) kept on the document [lo, hi): centred on a
// document that is shorter, else moved to the side where it sticks out less.
int ClampAxis(int start, int size, int lo, int hi) {
  // On a document from 0 to 200 a span of 300 starts at -50, leaving 50 free on each side. On one
  // from 0 to 500 a span of 100 starting at 450 sticks out by 50 and moves back to 400.
  if (start >= lo && start + size <= hi) return start;
  if (hi - lo < size) return lo - (size - (hi - lo)) / 2;
  return std::abs(lo - start) < std::abs(start + size - hi) ? lo : hi - size;
}

void SetCursorKind(AKCursor::Kind kind) {
  static AKRef<AKCursor> open = AKMake<AKCursor>(AKCursor::kOpenHand);
  static AKRef<AKCursor> closed = AKMake<AKCursor>(AKCursor::kClosedHand);
  if (kind == AKCursor::kOpenHand) open->Set();
  else if (kind == AKCursor::kClosedHand) closed->Set();
  else AKCursor::Arrow()->Set();
}

}  // namespace

// ---- window

LZoomViewWindow::~LZoomViewWindow() = default;

// Negative sizes count as empty. Only the state is reset here; the bars and the painter follow at
// the next layout.
void LZoomViewWindow::SetDocumentSize(int w, int h) {
  document = {0, 0, std::max(0, w), std::max(0, h)};
  scrollX = scrollY = 0;
  zoom = 1.0;
  centreX = document.right / 2;
  centreY = document.bottom / 2;
  keepCentre = false;
}

void LZoomViewWindow::ClientSize(int* w, int* h) const {
  *w = *h = 0;
  GetClientSize(w, h);
}

double LZoomViewWindow::GetFitZoom() const {
  int cw = 0, ch = 0;
  ClientSize(&cw, &ch);
  const int dw = Width(document), dh = Height(document);
  // An empty document or client area has nothing to fit: show it at 1.
  if (dw <= 0 || dh <= 0 || cw <= 0 || ch <= 0) return 1.0;
  // The tighter axis decides: a client of 800 by 600 gives a document of 1600 by 1000 the ratios
  // 0.5 and 0.6, so 0.5, as long as that is under the cap.
  return std::min(std::min(kMaxFitZoom, double(cw) / dw), std::min(kMaxFitZoom, double(ch) / dh));
}

double LZoomViewWindow::EffectiveZoom() const {
  // A stored zoom of zero or less means fit to the window. The result is finite and above zero in
  // every case, so callers divide by it without a check.
  const double z = zoom > 0 ? zoom : GetFitZoom();
  return std::isfinite(z) && z > 0 ? z : 1.0;
}

LRectangle LZoomViewWindow::ViewRectForSize(int w, int h) const {
  const double z = EffectiveZoom();
  return {scrollX, scrollY, scrollX + ToInt(w / z), scrollY + ToInt(h / z)};
}

// Measures the painter's control instead of the client area, so the room taken by the bars is
// already off. The bounds are multiplied by the backing scale to get device pixels; without the
// control the rectangle is empty.
LRectangle LZoomViewWindow::GetVisibleDocRect() const {
  const double s = GetBackingScaleFactor();
  int vw = 0, vh = 0;
  if (AKView* v = FindControl(kPainterId)) {
    vw = int(v->GetBounds().Width() * s);
    vh = int(v->GetBounds().Height() * s);
  }
  return ViewRectForSize(vw, vh);
}

LRectangle LZoomViewWindow::DocToViewRect() const {
  const LRectangle visible = GetVisibleDocRect();
  LRectangle r = Intersect(document, visible);
  if (Width(r) <= 0) return {0, 0, 0, 0};
  const double z = EffectiveZoom();
  // A document shorter than the view has a negative visible.left, which becomes the margin: at -50
  // and zoom 2 the picture starts 100 pixels in.
  return {ToInt((r.left - visible.left) * z), ToInt((r.top - visible.top) * z),
          ToInt((r.right - visible.left) * z), ToInt((r.bottom - visible.top) * z)};
}

void LZoomViewWindow::ScrollBy(int dx, int dy) {
  const double z = EffectiveZoom();
  // Subtracted because the picture follows the hand: a drag of 10 pixels to the right at zoom 2
  // moves the visible part 5 document pixels to the left.
  scrollX -= ToInt(dx / z);
  scrollY -= ToInt(dy / z);
  Relayout();
}

LRectangle LZoomViewWindow::ClampToDocument(LRectangle rect) const {
  const int w = Width(rect), h = Height(rect);
  // The stored centre replaces the scroll position, but the clamping below still applies, so near
  // an edge the centre gives way.
  if (keepCentre) {
    rect.left = centreX - w / 2;
    rect.top = centreY - h / 2;
  }
  rect.left = ClampAxis(rect.left, w, document.left, document.right);
  rect.top = ClampAxis(rect.top, h, document.top, document.bottom);
  rect.right = rect.left + w;
  rect.bottom = rect.top + h;
  return rect;
}

bool LZoomViewWindow::NeedsHorizontalBar(const LRectangle& r) const {
  return Width(document) > 0 && Height(document) > 0 && (r.left > 0 || r.right < Width(document));
}

bool LZoomViewWindow::NeedsVerticalBar(const LRectangle& r) const {
  return Width(document) > 0 && Height(document) > 0 && (r.top > 0 || r.bottom < Height(document));
}

int LZoomViewWindow::OverlayScrollerWidth() const {
  return int(AKScroller::ScrollerWidth(0, 1) * GetBackingScaleFactor());
}

// A bar takes room and can thereby make the other one necessary, so each single-bar case checks
// again. At zoom 1 with a 10 pixel scroller, a 100 by 200 document in a 100 by 100 client needs
// the vertical bar; that leaves 90 columns for 100, so both bars are needed. The scroll position
// is written only at the end, so every attempt starts from the same one.
LRectangle LZoomViewWindow::ComputeVisible(int w, int h) {
  LRectangle r = ClampToDocument(ViewRectForSize(w, h));
  if (Width(document) > 0 && Height(document) > 0) {
    const bool needH = NeedsHorizontalBar(r), needV = NeedsVerticalBar(r);
    const int s = OverlayScrollerWidth();
    // A client smaller than a scroller leaves no room rather than a negative one.
    const int ws = std::max(0, w - s), hs = std::max(0, h - s);
    if (needH && needV) {
      r = ClampToDocument(ViewRectForSize(ws, hs));
    } else if (needV) {
      r = ClampToDocument(ViewRectForSize(ws, h));
      if (NeedsHorizontalBar(r)) r = ClampToDocument(ViewRectForSize(ws, hs));
    } else if (needH) {
      r = ClampToDocument(ViewRectForSize(w, hs));
      if (NeedsVerticalBar(r)) r = ClampToDocument(ViewRectForSize(ws, hs));
    }
  }
  scrollX = r.left;
  scrollY = r.top;
  centreX = r.left + Width(r) / 2;
  centreY = r.top + Height(r) / 2;
  // Cleared after the last attempt, so the request holds for one layout and for all attempts
  // within it.
  keepCentre = false;
  return r;
}

LRectangle LZoomViewWindow::GetScrollRange(const LRectangle& v) const {
  // Includes the visible part, since a centred document has positions outside itself: 0 to 200
  // seen through -50 to 250 gives a range of -50 to 250.
  return {std::min(document.left, v.left), std::min(document.top, v.top),
          std::max(document.right, v.right), std::max(document.bottom, v.bottom)};
}

void LZoomViewWindow::OnInitDialog() {
  if (painter) {
    CreatePaintControl(kPainterId);
    painter->host = this;
    painter->Attach(this, kPainterId);
  }
  CreateHorizontalScrollBar(kHBarId);
  // A first range only; OnSize sets the real one in document pixels before it shows the bar.
  SetScrollBarRange(kHBarId, 0, 100);
  SetScrollBarChangeCommand(kHBarId, kHBarCommand);
  CreateVerticalScrollBar(kVBarId);
  SetScrollBarRange(kVBarId, 0, 100);
  SetScrollBarChangeCommand(kVBarId, kVBarCommand);
}

void LZoomViewWindow::OnCommand(int command, int extra) {
  if (command == kHBarCommand || command == kVBarCommand) {
    // The bars run in document pixels, so their position can be taken over without conversion.
    if (command == kHBarCommand) scrollX = GetScrollBarPos(kHBarId);
    else scrollY = GetScrollBarPos(kVBarId);
    Relayout();
    return;
  }
  LEmbeddedWindow::OnCommand(command, extra);
}

void LZoomViewWindow::OnSize(int, int, int w, int h) {
  const LRectangle r = ComputeVisible(w, h);
  const bool needH = NeedsHorizontalBar(r), needV = NeedsVerticalBar(r);
  const double s = GetBackingScaleFactor();
  const int legacy = int(AKScroller::ScrollerWidth(0, 0) * s + 0.5);
  // Each bar is shortened by the other's thickness, which keeps the corner free: in 400 by 300
  // with bars of 15 the horizontal one is 385 wide at 285. The painter is moved before it rereads
  // its size and is redrawn.
  const int hbarH = needH ? legacy : 0, vbarW = needV ? legacy : 0;
  const LRectangle range = GetScrollRange(r);
  if (needH) {
    SetScrollBarRange(kHBarId, range.left, range.right);
    SetScrollBarThumbSize(kHBarId, Width(r));
    SetScrollBarPos(kHBarId, r.left);
    MoveControl(kHBarId, 0, h - hbarH, w - vbarW, hbarH);
  }
  ShowControl(kHBarId, needH);
  if (needV) {
    SetScrollBarRange(kVBarId, range.top, range.bottom);
    SetScrollBarThumbSize(kVBarId, Height(r));
    SetScrollBarPos(kVBarId, r.top);
    MoveControl(kVBarId, w - vbarW, 0, vbarW, h - hbarH);
  }
  ShowControl(kVBarId, needV);
  MoveControl(kPainterId, 0, 0, std::max(0, w - vbarW), std::max(0, h - hbarH));
  if (painter) {
    painter->UpdateSizeFromView();
    painter->Invalidate();
  }
}

// ---- painted view

LZoomScrollView::~LZoomScrollView() { Detach(); }

const LGuiCocoaImage* LZoomScrollView::Surface() {
  if (!image) return nullptr;
  // Rebuilt when the image object or its pixel pointer changes. The pixels themselves are not
  // compared, so a change made in place does not trigger this.
  if (surfaceOf_ != image || surfacePixels_ != image->GetPixels() || surface_.IsEmpty()) {
    surface_.Free();
    surface_.SetFromImageBuffer(image, false);
    surfaceOf_ = image;
    surfacePixels_ = image->GetPixels();
  }
  return surface_.IsEmpty() ? nullptr : &surface_;
}

void LZoomScrollView::OnPaint(LPaintContext* pc) {
  if (!host) return;
  const LRectangle visible = host->GetVisibleDocRect();
  const LRectangle clip = Intersect(host->document, visible);
  PaintDocument(pc, clip, host->DocToViewRect());
}

void LZoomScrollView::PaintDocument(LPaintContext* pc, const LRectangle& clip, const LRectangle& dst) {
  // Under the desktop's theme the picture lies on the theme's view background, as it is now.
  const LGuiSolidBrush fill(ThemeColorOr(&AKThemeColors::viewBackground, WithAlpha(background, 255)));
  // Filled before any early return, so an empty document or a missing image still clears the view.
  pc->FillRect(&fill, 0, 0, float(width), float(height));
  if (Width(clip) <= 0 || Height(clip) <= 0 || Width(dst) <= 0 || Height(dst) <= 0) return;
  const LGuiCocoaImage* drawn = Surface();
  if (!drawn) return;
  if (image->GetPixelFormat() == PixelFormatBGRA32) {
    const LGuiColor white = MakeGuiColor(255, 255, 255), grey = MakeGuiColor(223, 223, 223);
    // Lies under the picture, so it shows through where the pixels are transparent.
    pc->FillCheckerboard(dst.left, dst.top, Width(dst), Height(dst), 10, &white, &grey, 0, 0);
  }
  // Only the visible part is scaled, straight from the image into the view.
  if (cairo_t* cr = pc->DrawableContext()) {
    const int dest[4] = {dst.left, dst.top, Width(dst), Height(dst)};
    const int source[4] = {clip.left - host->document.left, clip.top - host->document.top, Width(clip),
                           Height(clip)};
    drawn->DrawPart(cr, dest, source);
  }
}

void LZoomScrollView::OnLButtonDown(int x, int y) {
  if (mouseLocked) return;
  SetCapture();
  lastX = x;
  lastY = y;
  SetCursorKind(AKCursor::kClosedHand);
}

void LZoomScrollView::OnMouseMove(int x, int y) {
  if (mouseLocked) return;
  // Each move passes on only the step since the last one, which is why the position is stored even
  // when nothing is dragged.
  if (HasCapture() && host) host->ScrollBy(x - lastX, y - lastY);
  else SetCursorKind(AKCursor::kOpenHand);
  lastX = x;
  lastY = y;
}

void LZoomScrollView::OnLButtonUp(int, int) {
  if (mouseLocked) return;
  ReleaseCapture();
  SetCursorKind(AKCursor::kOpenHand);
}

void LZoomScrollView::OnMouseWheel(int x, int y, int delta) {
  if (mouseLocked) {
    // While locked the wheel does not scroll; the latest delta is kept, not a sum.
    storedWheelDelta = delta;
    return;
  }
  if (host) host->ScrollBy(0, delta);
  lastX = x;
  lastY = y;
}

void LZoomScrollView::OnMouseHWheel(int x, int y, int delta) {
  if (mouseLocked) return;
  if (host) host->ScrollBy(delta, 0);
  lastX = x;
  lastY = y;
}

void LZoomScrollView::OnMouseEnter() {
  if (!mouseLocked) SetCursorKind(AKCursor::kOpenHand);
}

void LZoomScrollView::OnMouseLeave() {
  if (!mouseLocked) SetCursorKind(AKCursor::kArrow);
}
