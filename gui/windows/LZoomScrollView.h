// One image shown at a zoom inside an embedded window with its own scroll bars: the window keeps
// the document geometry (rectangle, scroll origin, zoom, centre lock) and the bars; the painted
// control draws the visible part (over a checkerboard where the image has alpha) and scrolls
// when dragged with the hand or turned with the wheel. The owner sets the zoom. Main thread only.
#pragma once

#include "graphics/LGuiCocoaImage.h"
#include "gui/framework/LEmbeddedWindow.h"
#include "gui/framework/LPaintControl.h"

class LImageBuffer;
class LZoomScrollView;

class LZoomViewWindow : public LEmbeddedWindow {
 public:
  enum : int { kPainterId = 100, kHBarId = 101, kVBarId = 102, kHBarCommand = 103, kVBarCommand = 104 };
  // The fit zoom never exceeds this.
  static constexpr double kMaxFitZoom = 5.0;

  LZoomViewWindow() : LEmbeddedWindow(false, false) {}
  ~LZoomViewWindow() override;

  void SetDocumentSize(int w, int h);
  double GetFitZoom() const;
  // zoom when above 0, else the fit zoom; always above 0.
  double EffectiveZoom() const;
  LRectangle GetVisibleDocRect() const;
  LRectangle ViewRectForSize(int w, int h) const;
  LRectangle DocToViewRect() const;
  void ScrollBy(int dx, int dy);
  LRectangle ClampToDocument(LRectangle rect) const;
  LRectangle ComputeVisible(int w, int h);
  // The union of the document and the visible rectangle: the scroll bars' range.
  LRectangle GetScrollRange(const LRectangle& visible) const;
  bool NeedsHorizontalBar(const LRectangle& r) const;
  bool NeedsVerticalBar(const LRectangle& r) const;

  void OnInitDialog() override;
  void OnCommand(int command, int extra) override;
  void OnSize(int x, int y, int w, int h) override;

  LZoomScrollView* painter = nullptr;
  LRectangle document{};
  int scrollX = 0, scrollY = 0;
  double zoom = 1.0;
  bool keepCentre = false;
  int centreX = 0, centreY = 0;

 private:
  int OverlayScrollerWidth() const;
  void ClientSize(int* w, int* h) const;
};

class LZoomScrollView : public LCustomPaintControl {
 public:
  ~LZoomScrollView() override;

  void OnMouseEnter() override;
  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnMouseWheel(int x, int y, int delta) override;
  void OnMouseHWheel(int x, int y, int delta) override;
  void OnPaint(LPaintContext* context) override;
  virtual void PaintDocument(LPaintContext* context, const LRectangle& clip, const LRectangle& dst);

  LZoomViewWindow* host = nullptr;
  const LImageBuffer* image = nullptr;  // not owned
  int lastX = 0, lastY = 0;
  LGuiColor background = MakeGuiColor(75, 75, 75);
  bool mouseLocked = false;
  int storedWheelDelta = 0;

 private:
  // The image as a drawable surface, made again only when the image changes.
  const LGuiCocoaImage* Surface();
  LGuiCocoaImage surface_;
  const LImageBuffer* surfaceOf_ = nullptr;
  const void* surfacePixels_ = nullptr;
};
