/*
 * Connects an owner-drawn control to its native view and paints it in device pixels. Attach finds
 * the view, sets the back pointer through which the view reaches the control, binds the mouse
 * handler and registers two observers; Detach takes this back and must run before the control
 * goes, as the observers hold its pointer. DoPaint undoes the backing scale, applies scrolling,
 * dimming and rounded corners, then calls the virtual Paint. LBitmapSurface serves offscreen
 * drawing and owns its pixel array beside the Cairo objects.
 */
#include "gui/framework/LPaintControl.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "base/threads/LMemory.h"
#include "gui/framework/LWindow.h"
#include "gui/framework/LWindowMessages.h"
#include "gui/cocoa/LCocoaViews.h"
#include "graphics/paint/LPaintContext.h"
#include "platform/appkit/AKColor.h"
#include "platform/appkit/AKCursor.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKHost.h"
#include "platform/appkit/AKNotificationCenter.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKWindow.h"

namespace {

LCocoaPaintControlImpl* TargetOf(AKView* view, bool inScrollView) {
  if (inScrollView) {
    auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(view);
    return scroll ? dynamic_cast<LCocoaPaintControlImpl*>(scroll->GetDocumentView()) : nullptr;
  }
  return dynamic_cast<LCocoaPaintControlImpl*>(view);
}

}  // namespace

LPaintControl::LPaintControl() : mouseHandler(this) {}

LPaintControl::~LPaintControl() { Detach(); }

AKView* LPaintControl::GetTargetView() const {
  return TargetOf(view.Get(), inScrollView);
}

// inScrollView has to be set before this call, since it decides whether the view itself or its
// document view is the target. When no painted view is found, view ends up null, which Detach and
// the invalidation calls take as unattached.
void LPaintControl::Attach(LWindow* w, int controlId) {
  window = w;
  view = w ? FindControlViewByID(w->view, controlId) : nullptr;
  backingScale = std::max(1.0, view && view->GetWindow() ? view->GetWindow()->GetBackingScaleFactor()
                                                         : 1.0);
  LCocoaPaintControlImpl* target = TargetOf(view.Get(), inScrollView);
  if (!target) {
    view.Reset();
    return;
  }
  target->pPaintControl = this;
  if (!target->ignoresMouseEvents) mouseHandler.AttachToView(w, target);
  UpdateSizeFromView();
  AKWindow* native = view->GetWindow();
  backingObserver = AKNotificationCenter::GetDefault().AddObserver(
      kAKWindowDidChangeBackingPropertiesNotification, native,
      [this](const AKNotification& n) {
        if (!view || !view->GetWindow()) return;
        double old = n.GetNumber(kAKBackingPropertyOldScaleFactorKey, 1.0);
        double current = view->GetWindow()->GetBackingScaleFactor();
        // Scales are compared as whole numbers: a change from 1.0 to 1.25 rounds to 1 both times
        // and is ignored, while 1.0 to 2.0 goes on.
        if (int(old + 0.5) == int(current + 0.5)) return;
        double scale = std::max(1.0, current);
        // Called before backingScale is updated, so an override can compare the old scale in the
        // field with the new one in the argument.
        OnBackingScaleChanged(scale);
        if (window) view->SetNeedsDisplay(true);
        backingScale = scale;
      },
      this);
  themeObserver = AKNotificationCenter::GetDefault().AddObserver(
      kAKThemeDidChangeNotification, nullptr,
      [this](const AKNotification&) {
        OnThemeChanged();
        if (view) view->SetNeedsDisplay(true);
      },
      this);
}

// The view goes last: TargetOf needs it to find the back pointer, which is cleared only while it
// still names this control.
void LPaintControl::Detach() {
  if (!view) return;
  if (backingObserver) AKNotificationCenter::GetDefault().RemoveObserver(backingObserver);
  backingObserver = 0;
  if (themeObserver) AKNotificationCenter::GetDefault().RemoveObserver(themeObserver);
  themeObserver = 0;
  if (HasCapture()) ReleaseCapture();
  mouseHandler.Detach();
  if (LCocoaPaintControlImpl* target = TargetOf(view.Get(), inScrollView)) {
    if (target->pPaintControl == this) target->pPaintControl = nullptr;
  }
  window = nullptr;
  view.Reset();
}

void LPaintControl::UpdateSizeFromView() {
  if (!view) {
    width = height = 0;
    return;
  }
  if (!window) return;
  // Fractions are cut off: 100.5 points at scale 1.5 are 150 pixels.
  double s = GetViewBackingScale(view.Get());
  width = int(view->GetBounds().Width() * s);
  height = int(view->GetBounds().Height() * s);
}

void LPaintControl::Invalidate() {
  if (window && view) view->SetNeedsDisplay(true);
}

void LPaintControl::InvalidateRect(int x, int y, int w, int h) {
  if (!window || !view) return;
  double s = GetViewBackingScale(view.Get());
  view->SetNeedsDisplayInRect(AKRect(x / s, y / s, w / s, h / s));
}

void LPaintControl::Redraw() {
  if (window && view) view->Display();
}

// Calls the press and release operations directly, without an event, so IsMouseButtonDown still
// tells the state of the real buttons. A part from 10 to 30 across is clicked at 20.
bool LPaintControl::PerformAccessiblePartAction(int part, const std::string&) {
  LRectangle r{0, 0, width, height};
  AKAccessibleInfo info;
  if (part != kAKAccessibleWhole && !DescribeAccessiblePart(part, &info, &r)) return false;
  if (!IsEnabled() || r.right <= r.left || r.bottom <= r.top) return false;
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  OnLButtonDown(x, y);
  OnLButtonUp(x, y);
  return true;
}

bool LPaintControl::IsEnabled() const { return view && view->IsEnabled(); }

bool LPaintControl::IsVisible() const { return view && !view->IsHiddenOrHasHiddenAncestor(); }

// The embedded handler holds the capture, not the control; its OnMouseMove compares itself with
// the holder to let moves outside the bounds through.
void LPaintControl::SetCapture() {
  LCocoaMouseCaptureImpl& capture = LCocoaMouseCaptureImpl::Shared();
  if (capture.GetCapture() == &mouseHandler) return;
  AKView* target = inScrollView ? GetTargetView() : view.Get();
  capture.SetCapture(&mouseHandler, target);
}

// Releases the shared capture whoever holds it, so ask HasCapture first, as Detach does.
void LPaintControl::ReleaseCapture() { LCocoaMouseCaptureImpl::Shared().ReleaseCapture(); }

bool LPaintControl::HasCapture() const {
  return LCocoaMouseCaptureImpl::Shared().GetCapture() == &mouseHandler;
}

// Button numbers and mask bits run differently: 2 tests the bit of value 4, and 3 the bit of value
// 2.
bool LPaintControl::IsMouseButtonDown(int which) {
  uint64_t buttons = AKGetHost()->GetPressedMouseButtons();
  switch (which) {
    case 1: return buttons & 1;
    case 2: return buttons & 4;
    case 3: return buttons & 2;
    default: return false;
  }
}

void LPaintControl::SetArrowCursor() { AKCursor::Arrow()->Set(); }
void LPaintControl::SetPointingHandCursor() { AKCursor::PointingHand()->Set(); }
void LPaintControl::SetIBeamCursor() { AKCursor::IBeam()->Set(); }

int LPaintControl::CharWidthsToPixels(float n) const {
  return window ? int(n * window->charWidthPixels + 0.5f) : 0;
}

int LPaintControl::CharHeightsToPixels(float n) const {
  return window ? int(n * window->charHeightPixels + 0.5f) : 0;
}

void LPaintControl::SendParentMessage(int message, uint64_t param1, uint64_t param2) {
  if (window) SendWindowMessage(window->view, message, param1, param2);
}

LPaintControl* LPaintControl::GetPaintControlForView(AKView* v) {
  if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(v)) {
    auto* doc = dynamic_cast<LCocoaPaintControlImpl*>(scroll->GetDocumentView());
    return doc ? doc->pPaintControl : nullptr;
  }
  auto* paint = dynamic_cast<LCocoaPaintControlImpl*>(v);
  return paint ? paint->pPaintControl : nullptr;
}

void LPaintControl::TransformPoint(LPaintContext* context, float* x, float* y) {
  if (!context || !x || !y) return;
  LAffineTransform m = context->GetUserTransform();
  // Both inputs are copied first, because x is overwritten before y is computed.
  float px = *x, py = *y;
  *x = float(m.a * px + m.c * py + m.tx);
  *y = float(m.b * px + m.d * py + m.ty);
}

// Maps two opposite corners and sorts them, so a mirroring transform still gives a positive size:
// x 10, width 20 under a scale of -1 becomes x -30, width 20.
void LPaintControl::TransformRect(LPaintContext* context, float* x, float* y, float* w, float* h) {
  if (!context || !x || !y || !w || !h) return;
  float x0 = *x, y0 = *y, x1 = *x + *w, y1 = *y + *h;
  TransformPoint(context, &x0, &y0);
  TransformPoint(context, &x1, &y1);
  *x = std::min(x0, x1);
  *y = std::min(y0, y1);
  *w = std::fabs(x1 - x0);
  *h = std::fabs(y1 - y0);
}

// Answers the reciprocal of the scale: a matrix that doubles sizes gives 0.5. Adding both terms of
// a row also covers a quarter turn, where the diagonal one is 0.
void LPaintControl::GetCTMScale(LPaintContext* context, float* sx, float* sy) {
  if (!context || !context->context) return;
  cairo_matrix_t m;
  cairo_get_matrix(context->context, &m);
  if (sx) *sx = float(1.0 / (m.xx + m.xy));
  if (sy) *sy = float(1.0 / (m.yx + m.yy));
}

void LViewPaintAdapter::GetBoundsSize(double* width, double* height) const {
  *width = view_ ? view_->GetBounds().Width() : 0;
  *height = view_ ? view_->GetBounds().Height() : 0;
}

double LViewPaintAdapter::GetBackingScaleFactor() const {
  return view_ ? GetViewBackingScale(view_) : 1.0;
}

void DrawFocusRing(LPaintContext* context, int x, int y, int width, int height) {
  if (!context) return;
  const AKColor c = AKColor::KeyboardFocusIndicator();
  auto byte = [](double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  const LGuiColor color = MakeGuiColor(byte(c.red), byte(c.green), byte(c.blue));
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  // For x 10 and width 20 the line runs from 10.5 to 29.5 and so covers pixels 10 to 29, inside
  // the rectangle.
  context->StrokeRectWithColor(&color, float(x) + 0.5f, float(y) + 0.5f, float(width - 1),
                               float(height - 1), 1.0f);
}

void LPaintControl::GetPositionInWindow(int* x, int* y) const {
  AKView* target = GetTargetView();
  LWindow* owner = window ? window->GetTopLevelWindow() : nullptr;
  if (!owner) owner = window;
  if (!target || !owner || !owner->view) return;
  // The top edge is y 0 in a flipped view and the full height in an unflipped one.
  const AKPoint corner{0, target->IsFlipped() ? 0.0 : target->GetFrame().Height()};
  const AKPoint p = owner->view->ConvertPointFromView(target->ConvertPointToView(corner, nullptr), nullptr);
  int px = 0, py = 0;
  owner->PointsToPixels(&px, &py, p.x, p.y);
  if (x) *x = px;
  if (y) *y = py + owner->GetToolbarHeight();
}

void LPaintControl::DoPaint(AKGraphicsContext& graphics, const AKRect& dirtyRect) {
  if (!window || !window->IsValid() || !view) return;
  cairo_t* cr = graphics.GetCairo();
  if (!cr) return;
  double s = window->GetBackingScaleFactor();
  cairo_save(cr);
  // Cancels the backing scale, so one unit is one device pixel; k then turns the dirty rectangle
  // from points into pixels.
  if (s > 1) cairo_scale(cr, 1 / s, 1 / s);
  const double k = s > 1 ? s : 1;
  // A document view draws in document coordinates; the paint context starts at the top left of
  // the visible area instead, as the scroll position is taken off the dirty rectangle below.
  if (inScrollView) cairo_translate(cr, GetScrollX(), GetScrollY());
  const bool dim = dimWhenDisabled && (!view || !IsEnabled());
  // A disabled control paints at half opacity as a whole, overlaps included.
  if (dim) cairo_push_group(cr);
  LViewPaintAdapter adapter(GetTargetView());
  {
    // The inner block ends the paint context before the group is popped and while the adapter it
    // points to is alive.
    LPaintContext pc;
    pc.AttachContext(cr);
    pc.view = &adapter;
    // In a scroll view with scale 2, a scroll of 100 and a dirty edge at 60 points, the context
    // sees 120 - 100 = 20, which the translation puts back at 120.
    pc.paintRect.x = dirtyRect.MinX() * k - GetScrollX();
    pc.paintRect.y = dirtyRect.MinY() * k - GetScrollY();
    pc.paintRect.width = dirtyRect.Width() * k;
    pc.paintRect.height = dirtyRect.Height() * k;
    if (dim) pc.opacity = 0.5f;
    if (cornerRadius > 0) {
      AKView* target = GetTargetView();
      double W = target ? target->GetBounds().Width() : 0;
      double H = target ? target->GetBounds().Height() : 0;
      double r = cornerRadius;
      // Keeps the outline one pixel inside the edges: 100 points at scale 2 give R = 200 - 2 + 1 =
      // 199. The radius is in pixels and is not scaled.
      double R = (W * k - 2) + 1, B = (H * k - 2) + 1;
      cairo_new_path(cr);
      cairo_move_to(cr, 1 + r, 1);
      cairo_line_to(cr, R - r, 1);
      cairo_arc(cr, R - r, 1 + r, r, -M_PI / 2, 0);
      cairo_line_to(cr, R, B - r);
      cairo_arc(cr, R - r, B - r, r, 0, M_PI / 2);
      cairo_line_to(cr, 1 + r, B);
      cairo_arc(cr, 1 + r, B - r, r, M_PI / 2, M_PI);
      cairo_line_to(cr, 1, 1 + r);
      cairo_arc(cr, 1 + r, 1 + r, r, M_PI, 3 * M_PI / 2);
      cairo_close_path(cr);
      cairo_clip(cr);
    }
    Paint(&pc);
  }
  if (dim) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, 0.5);
  }
  cairo_restore(cr);
}

// ---- offscreen surfaces

LBitmapSurface::~LBitmapSurface() {
  // The pixels go last, because the Cairo surface uses the array without owning it.
  if (context) cairo_destroy(context);
  if (surface) cairo_surface_destroy(surface);
  delete[] pixels;
}

// The old surface is released before the request is checked, so a refused size also leaves the
// object empty.
bool LBitmapSurface::CreateBitmapSurface(int w, int h) {
  if (context) cairo_destroy(context);
  if (surface) cairo_surface_destroy(surface);
  context = nullptr;
  surface = nullptr;
  delete[] pixels;
  pixels = nullptr;
  width = height = 0;
  // 32767 is the largest side Cairo accepts for an image surface.
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return false;
  pixels = NewArrayChecked<uint32_t>(uint64_t(w) * uint64_t(h));
  if (!pixels) return false;
  std::fill(pixels, pixels + uint64_t(w) * uint64_t(h), 0u);
  // Rows are packed without padding, so pixel x, y is pixels[y * w + x]; the zeros filled in above
  // are transparent black in this format.
  surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels),
                                                CAIRO_FORMAT_ARGB32, w, h, w * 4);
  context = cairo_create(surface);
  cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);
  width = w;
  height = h;
  return true;
}
