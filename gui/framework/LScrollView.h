// The framework's handle on a native scroll view that hosts one document view in a window: the
// document size in device pixels, the visible size, the scroll position and scrolling; and the
// scrolling painted control, which paints a control larger than its visible area in document
// coordinates while the native scroll view scrolls.
#pragma once

#include "gui/framework/LPaintControl.h"
#include "platform/appkit/AKObject.h"

class AKView;
class LCustomCocoaScrollView;
class LPaintContext;
class LWindow;

class LScrollView {
 public:
  LScrollView() = default;
  virtual ~LScrollView();
  LScrollView(const LScrollView&) = delete;
  LScrollView& operator=(const LScrollView&) = delete;

  // Places the scroll view at a window-pixel rectangle and grows the document to it.
  virtual void Move(int x, int y, int w, int h);
  // The clip view scrolled while a scroller shows.
  virtual void OnScroll() {}

  void Create(LWindow* window, int controlId);
  void SetDocumentView(int id);
  void AttachExisting(LWindow* window, AKView* scroll, AKView* document);
  void Destroy();
  void GetRect(int* x, int* y, int* w, int* h) const;
  void SetContentSize(int width, int height);
  void Redisplay();
  bool IsVerticalScrollerVisible() const;
  bool IsHorizontalScrollerVisible() const;
  void ScrollToY(int y);
  int GetContentWidth() const { return contentWidth; }
  int GetContentHeight() const { return contentHeight; }
  int GetViewWidth() const;
  int GetViewHeight() const;
  int GetScrollPosX() const;
  int GetScrollPosY() const;
  // A stored width (height) less the room of the vertical (horizontal) scroller while it shows.
  int VisibleWidth(int storedWidth) const;
  int VisibleHeight(int storedHeight) const;

  LWindow* window = nullptr;
  int contentWidth = 0;
  int contentHeight = 0;
  bool flags[3] = {};
  AKRef<LCustomCocoaScrollView> scrollView;
  AKRef<AKView> documentView;

 protected:
  double Scale() const;
};

// A painted control that scrolls: Base is LPaintControl or LCustomPaintControl.
template <class Base>
class LScrollPaintControl : public LScrollView, public Base {
 public:
  void Move(int x, int y, int w, int h) override;
  void OnScroll() override;
  // Binds to an existing scroll view whose document view is a painted-control view.
  virtual void AttachScrolled(LWindow* window, int controlId);
  virtual int GetScrollPosX() { return LScrollView::GetScrollPosX(); }
  virtual int GetScrollPosY() { return LScrollView::GetScrollPosY(); }
  // With measureOnly the control stores the document size it needs (in-out, pre-set to 0);
  // otherwise it paints the whole document given the visible size.
  virtual void PaintContent(LPaintContext* context, int* height, int* width, bool measureOnly) = 0;
  virtual void PaintScrolled(LPaintContext* context);

  int GetScrollX() override { return LScrollView::GetScrollPosX(); }
  int GetScrollY() override { return LScrollView::GetScrollPosY(); }
  void Attach(LWindow* w, int controlId) override { AttachScrolled(w, controlId); }

 protected:
  void Measure(int* width, int* height);
};

// The paint entries of both bases.
class LScrollPaintControlPlain : public LScrollPaintControl<LPaintControl> {
 public:
  void Paint(LPaintContext* context) override { PaintScrolled(context); }
};

class LScrollPaintControlCustom : public LScrollPaintControl<LCustomPaintControl> {
 public:
  void OnPaint(LPaintContext* context) override { PaintScrolled(context); }
};

// The shared steps of the template (so that its body stays out of this header).
void ScrollPaintAttach(LScrollView* scroll, LPaintControl* control, LWindow* window, int id);
void ScrollPaintScrolled(LScrollView* scroll, LPaintControl* control, LPaintContext* context,
                         void (*paint)(void* self, LPaintContext*, int*, int*, bool), void* self);
void ScrollPaintMeasure(LPaintControl* control, int* width, int* height,
                        void (*paint)(void* self, LPaintContext*, int*, int*, bool), void* self);

template <class Base>
void LScrollPaintControl<Base>::Measure(int* width, int* height) {
  ScrollPaintMeasure(this, width, height,
                     [](void* self, LPaintContext* c, int* h, int* w, bool m) {
                       static_cast<LScrollPaintControl*>(self)->PaintContent(c, h, w, m);
                     },
                     this);
}

template <class Base>
void LScrollPaintControl<Base>::AttachScrolled(LWindow* w, int controlId) {
  ScrollPaintAttach(this, this, w, controlId);
  if (!Base::view) return;
  int width = 0, height = 0;
  Measure(&width, &height);
  if (width > 0 && height > 0) SetContentSize(width, height);
}

template <class Base>
void LScrollPaintControl<Base>::Move(int x, int y, int w, int h) {
  LScrollView::Move(x, y, w, h);
  Base::width = w;
  Base::height = h;
  int width = 0, height = 0;
  Measure(&width, &height);
  if (width < w) width = w;
  if (height < h) height = h;
  if (width > 0 && height > 0) SetContentSize(width, height);
}

template <class Base>
void LScrollPaintControl<Base>::OnScroll() {
  Base::scrollX = LScrollView::window ? LScrollView::GetScrollPosX() : 0;
  Base::scrollY = LScrollView::window ? LScrollView::GetScrollPosY() : 0;
  if (Base::window && Base::view) Base::GetTargetView()->SetNeedsDisplay(true);
}

template <class Base>
void LScrollPaintControl<Base>::PaintScrolled(LPaintContext* context) {
  ScrollPaintScrolled(this, this, context,
                      [](void* self, LPaintContext* c, int* h, int* w, bool m) {
                        static_cast<LScrollPaintControl*>(self)->PaintContent(c, h, w, m);
                      },
                      this);
}
