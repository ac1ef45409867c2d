// The owner-drawn control: a rectangle of a window painted by program code through an
// LPaintContext, receiving mouse, key, focus, size and command notifications as virtual calls.
// It binds to a painted-control view (or the document view of a framework scroll view) that a
// window made with a control identifier. Coordinates are device pixels from the control's top
// left. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/LAffineTransform.h"
#include "graphics/LCairoTypes.h"
#include "graphics/LGeometry.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/framework/LKey.h"
#include "gui/framework/LMouseHandler.h"
#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKGeometry.h"
#include "platform/appkit/AKObject.h"

class AKGraphicsContext;
class AKView;
class LPaintContext;
class LWindow;

// A native view as the paint context's view: its size and backing scale.
class LViewPaintAdapter final : public LPaintView {
 public:
  explicit LViewPaintAdapter(const AKView* view) : view_(view) {}
  void GetBoundsSize(double* width, double* height) const override;
  double GetBackingScaleFactor() const override;

 private:
  const AKView* view_;
};

// Strokes the keyboard-focus ring, one pixel wide on pixel centres, around a pixel rectangle
// (negative sizes extend left or up).
void DrawFocusRing(LPaintContext* context, int x, int y, int width, int height);

class LPaintControl {
 public:
  LPaintControl();
  virtual ~LPaintControl();  // detaches
  LPaintControl(const LPaintControl&) = delete;
  LPaintControl& operator=(const LPaintControl&) = delete;

  virtual int GetScrollX() { return scrollX; }
  virtual int GetScrollY() { return scrollY; }
  // The paint context's transform helpers.
  virtual void TransformPoint(LPaintContext* context, float* x, float* y);
  virtual void TransformRect(LPaintContext* context, float* x, float* y, float* w, float* h);
  virtual void GetCTMScale(LPaintContext* context, float* sx, float* sy);
  virtual void Attach(LWindow* window, int controlId);
  virtual void OnMouseEnter() {}
  virtual void OnMouseLeave() {}
  virtual void OnMouseMove(int, int) {}
  virtual void OnMouseHover(int, int) {}
  virtual void OnLButtonDown(int, int) {}
  virtual void OnLButtonUp(int, int) {}
  virtual void OnRButtonUp(int, int) {}
  virtual void OnRButtonDown(int, int) {}
  virtual void OnMButtonUp(int, int) {}
  virtual void OnMButtonDown(int, int) {}
  virtual void OnMouseWheel(int, int, int) {}
  virtual void OnMouseHWheel(int, int, int) {}
  virtual void OnLButtonDblClk(int, int) {}
  virtual bool OnKeyDown(LKey) { return false; }
  virtual bool OnKeyRepeat(LKey) { return false; }
  virtual bool OnKeyUp(LKey) { return false; }
  virtual bool OnChar(char) { return false; }
  virtual bool OnSetFocus() { return false; }
  virtual bool OnKillFocus() { return false; }
  virtual void OnCommand(uint32_t, uint32_t) {}
  virtual void OnSize() {}
  virtual void OnShowHide(bool) {}
  virtual void OnBackingScaleChanged(double) {}
  // The desktop's theme changed; the control is redrawn after this.
  virtual void OnThemeChanged() {}
  virtual void Paint(LPaintContext* context) = 0;

  // ---- keyboard focus
  // Whether Tab stops on the control; display-only ones (a status line) answer false.
  virtual bool IsKeyboardStop() const { return true; }
  // A control made of several stops (a strip of buttons) answers true and moves among them:
  // MoveKeyStop answers false when no stop is left that way (direction 1 or -1), EnterKeyStops
  // starts at the first (1) or last (-1) one.
  virtual bool HasKeyStops() const { return false; }
  virtual bool MoveKeyStop(int /*direction*/) { return false; }
  virtual void EnterKeyStops(int /*direction*/) {}
  // The focused part in control pixels; false: the whole control.
  virtual bool GetFocusRect(LRectangle*) const { return false; }
  // The theme part (an AKThemePart) whose focus style the ring takes; -1: a plain button's.
  virtual int GetFocusRingPart() const { return -1; }

  // ---- what assistive tools are told: the control's own role and name (false: a plain painted
  // area) and the parts it paints, with rectangles in the control's pixels.
  virtual bool DescribeAccessibleControl(AKAccessibleInfo*) const { return false; }
  virtual int GetAccessiblePartCount() const { return 0; }
  virtual bool DescribeAccessiblePart(int, AKAccessibleInfo*, LRectangle*) const { return false; }
  // Acts on a part (kAKAccessibleWhole: the control) as the user would: a click at its middle.
  virtual bool PerformAccessiblePartAction(int part, const std::string& action);
  // Parts that are text fields, as AKAccessibleParts has them (character boxes in pixels).
  virtual bool GetAccessiblePartText(int, AKAccessibleTextState*) const { return false; }
  virtual bool ReplaceAccessiblePartText(int, int, int, const std::string&) { return false; }
  virtual bool SelectAccessiblePartText(int, int, int) { return false; }
  virtual bool GetAccessiblePartCharacterRect(int, int, LRectangle*) const { return false; }
  // Parts that are items of a list: selected or deselected as a click would.
  virtual bool SelectAccessiblePart(int, bool) { return false; }

  void Detach();
  void UpdateSizeFromView();
  void Invalidate();
  void InvalidateRect(int x, int y, int w, int h);
  void InvalidateRect(const LRectangle& r) {
    InvalidateRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  void Redraw();
  bool IsEnabled() const;
  bool IsVisible() const;
  void SetCapture();
  void ReleaseCapture();
  bool HasCapture() const;
  static bool IsMouseButtonDown(int which);
  static void SetArrowCursor();
  static void SetPointingHandCursor();
  static void SetIBeamCursor();
  int CharWidthsToPixels(float n) const;
  int CharHeightsToPixels(float n) const;
  void SendParentMessage(int message, uint64_t param1, uint64_t param2);
  static LPaintControl* GetPaintControlForView(AKView* view);

  // The paint entry of the view: paints the control in device pixels (dirty in points).
  void DoPaint(AKGraphicsContext& context, const AKRect& dirtyRect);
  // The view the control paints into (the document view when scroll-hosted).
  AKView* GetTargetView() const;
  // The control's top-left corner in its top-level window's pixels (below the toolbar); left
  // unchanged without a window.
  void GetPositionInWindow(int* x, int* y) const;

  int width = 0;
  int height = 0;
  int scrollX = 0;
  int scrollY = 0;
  AKRef<AKView> view;
  LWindow* window = nullptr;
  LPaintControlMouseHandler mouseHandler;
  bool dimWhenDisabled = true;
  int cornerRadius = 0;
  double backingScale = 1.0;
  bool inScrollView = false;
  // The control edits text: an unmodified space reaches it instead of the window's delegate.
  bool takesTextInput = false;
  uint64_t backingObserver = 0;
  uint64_t themeObserver = 0;
};

class LCustomPaintControl : public LPaintControl {
 public:
  void Paint(LPaintContext* context) override { OnPaint(context); }
  virtual void OnPaint(LPaintContext* context) = 0;
};

// An offscreen RGBA surface a painted control draws into and copies to its view; y grows
// downwards like every painted control's coordinates.
struct LBitmapSurface {
  LBitmapSurface() = default;
  ~LBitmapSurface();
  LBitmapSurface(const LBitmapSurface&) = delete;
  LBitmapSurface& operator=(const LBitmapSurface&) = delete;

  // Replaces the pixels by a new width x height array (checked allocation); false and no surface
  // when the request is refused.
  bool CreateBitmapSurface(int width, int height);

  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  cairo_t* context = nullptr;
  cairo_surface_t* surface = nullptr;
};
