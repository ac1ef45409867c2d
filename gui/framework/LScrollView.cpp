/*
 * Binds to a native scroll view, either adopted from the window or newly made, and translates
 * between the device pixels callers use and the points the native views use. Create or
 * AttachExisting sets the window, the scroll view and its back pointer, which most other methods
 * require before they act; Destroy undoes this. Content size flows down into the document view's
 * frame, while scroll position and visible size are read back from the native views on each call.
 * The free functions at the end attach, measure and paint for the scrolling painted control.
 */
#include "gui/framework/LScrollView.h"

#include <cairo.h>

#include <algorithm>

#include "gui/framework/LWindow.h"
#include "gui/cocoa/LCocoaViews.h"
#include "graphics/paint/LPaintContext.h"
#include "platform/appkit/AKScrollView.h"

// The back pointer is cleared only while it still names this object, since another LScrollView may
// have bound itself to the same native view in the meantime.
LScrollView::~LScrollView() {
  if (scrollView && scrollView->pScrollView == this) scrollView->pScrollView = nullptr;
}

double LScrollView::Scale() const { return window ? window->GetBackingScaleFactor() : 1.0; }

void LScrollView::Create(LWindow* w, int controlId) {
  // A bound object ignores a second Create; Destroy has to release the first binding.
  if (scrollView || documentView || !w || !w->view) return;
  window = w;
  auto* existing = dynamic_cast<LCustomCocoaScrollView*>(FindControlViewByID(w->view, controlId));
  // An existing view is adopted only when it already holds a document view of the framework's own
  // kind. Otherwise a new scroll view is made below, covering the parent's frame.
  if (existing && existing->hasSubView &&
      dynamic_cast<LCocoaViewBase*>(existing->GetDocumentView())) {
    scrollView = existing;
    documentView = existing->GetDocumentView();
    existing->pScrollView = this;
    return;
  }
  auto scroll = AKMake<LCustomCocoaScrollView>(w->view->GetFrame(), controlId);
  scroll->pScrollView = this;
  scrollView = scroll;
  // With a positive id the new scroll view starts without a document, and SetDocumentView has to
  // supply one.
  if (controlId < 1) SetDocumentView(0);
  w->view->AddSubview(scroll.Get());
}

void LScrollView::SetDocumentView(int id) {
  if (!window || !scrollView) return;
  AKRef<AKView> doc;
  if (id < 1) {
    doc = AKMake<LCocoaPaintControlImpl>(AKRect(0, 0, 500, 30), id, window);
  } else {
    AKView* found = FindControlViewByID(window->view, id);
    // The cast also yields null when no view was found, so in both cases the current document
    // stays in place.
    if (!dynamic_cast<LCocoaViewBase*>(found)) return;
    doc = found;
  }
  documentView = doc;
  scrollView->SetSubView(doc.Get());
}

void LScrollView::AttachExisting(LWindow* w, AKView* scroll, AKView* document) {
  if (scrollView || documentView || !w || !w->view || !scroll) return;
  auto* custom = dynamic_cast<LCustomCocoaScrollView*>(scroll);
  // Everything is checked before any field is set, so a refused attach leaves the object unbound.
  // The scroll view must be a direct child of the window's view and must already show the given
  // document.
  if (!custom || scroll->GetSuperview() != w->view || custom->GetDocumentView() != document ||
      !dynamic_cast<LCocoaViewBase*>(document)) {
    return;
  }
  window = w;
  scrollView = custom;
  documentView = document;
  custom->pScrollView = this;
}

void LScrollView::Destroy() {
  if (scrollView) {
    // Cleared before the view leaves its parent, so that a native view kept alive elsewhere no
    // longer points here. The stored content size survives.
    scrollView->pScrollView = nullptr;
    scrollView->RemoveFromSuperview();
  }
  window = nullptr;
  scrollView.Reset();
  documentView.Reset();
}

// The outputs stay untouched while unbound, so callers should preset them.
void LScrollView::GetRect(int* x, int* y, int* w, int* h) const {
  if (!window || !scrollView) return;
  double s = Scale();
  const AKRect& f = scrollView->GetFrame();
  if (x) *x = int(f.MinX() * s + 0.5);
  // The toolbar height is added here and subtracted in Move, so the two agree: at scale 2 with a
  // 40 pixel toolbar, a frame at y 10 reads as 60, and Move with 60 puts it back at 10.
  if (y) *y = int(f.MinY() * s + 0.5) + (window->isTopLevel ? window->GetToolbarHeight() : 0);
  if (w) *w = int(f.Width() * s + 0.5);
  if (h) *h = int(f.Height() * s + 0.5);
}

void LScrollView::SetContentSize(int width, int height) {
  if (!window || !scrollView) return;
  contentWidth = width;
  contentHeight = height;
  double s = Scale();
  AKSize visible = scrollView->GetContentSize();
  if (documentView) {
    // The document never becomes smaller than the visible area. At scale 2 a width of 300 pixels
    // is 150 points; if 200 points are visible the document gets 200, while contentWidth stays
    // 300.
    documentView->SetFrameSize({std::max(width / s, visible.width), std::max(height / s, visible.height)});
  }
  scrollView->Tile();
  Redisplay();
}

void LScrollView::Redisplay() {
  if (!scrollView) return;
  scrollView->SetNeedsDisplay(true);
  if (documentView) documentView->SetNeedsDisplay(true);
  if (AKScroller* v = scrollView->GetVerticalScroller()) v->SetNeedsDisplay(true);
  if (AKScroller* h = scrollView->GetHorizontalScroller()) h->SetNeedsDisplay(true);
}

int LScrollView::VisibleWidth(int storedWidth) const {
  if (!IsVerticalScrollerVisible()) return storedWidth;
  // The scroller width is in points and is scaled first: 15 points at scale 2 turn a stored 400
  // into 370.
  return storedWidth - int(AKScroller::ScrollerWidth(0, 0) * Scale());
}

int LScrollView::VisibleHeight(int storedHeight) const {
  if (!IsHorizontalScrollerVisible()) return storedHeight;
  return storedHeight - int(AKScroller::ScrollerWidth(0, 0) * Scale());
}

bool LScrollView::IsVerticalScrollerVisible() const {
  if (!scrollView) return false;
  AKScroller* v = scrollView->GetVerticalScroller();
  if (!v || v->IsHidden()) return false;
  double docHeight = documentView ? documentView->GetFrame().Height() : 0;
  // The comparison is strict, so a document exactly as high as the clip view counts as having no
  // visible scroller.
  return scrollView->GetContentView()->GetFrame().Height() < docHeight;
}

bool LScrollView::IsHorizontalScrollerVisible() const {
  if (!scrollView) return false;
  AKScroller* h = scrollView->GetHorizontalScroller();
  if (!h || h->IsHidden()) return false;
  double docWidth = documentView ? documentView->GetFrame().Width() : 0;
  return scrollView->GetContentView()->GetFrame().Width() < docWidth;
}

void LScrollView::ScrollToY(int y) {
  if (!window || !documentView) return;
  AKClipView* clip = scrollView->GetContentView();
  // Passing the clip view's current x keeps the horizontal position unchanged.
  documentView->ScrollPoint({clip->GetBounds().MinX(), y / Scale()});
}

int LScrollView::GetViewWidth() const {
  return window && scrollView ? int(scrollView->GetContentSize().width * Scale()) : 0;
}

int LScrollView::GetViewHeight() const {
  return window && scrollView ? int(scrollView->GetContentSize().height * Scale()) : 0;
}

int LScrollView::GetScrollPosX() const {
  return window && scrollView ? int(scrollView->GetContentView()->GetBounds().MinX() * Scale()) : 0;
}

int LScrollView::GetScrollPosY() const {
  return window && scrollView ? int(scrollView->GetContentView()->GetBounds().MinY() * Scale()) : 0;
}

void LScrollView::Move(int x, int y, int w, int h) {
  if (!window || !scrollView) return;
  double s = Scale();
  if (window->isTopLevel) y -= window->GetToolbarHeight();
  scrollView->SetFrame(AKRect(x / s, y / s, w / s, h / s));
  scrollView->SetNeedsDisplay(true);
  if (documentView) {
    // The larger of content and new area is taken in pixels and then scaled. The stored content
    // size is not altered, so shrinking the view later lets the document shrink back to it.
    documentView->SetFrameSize({std::max(contentWidth, w) / s, std::max(contentHeight, h) / s});
  }
  scrollView->Tile();
  Redisplay();
}

// ---- the scrolling painted control

void ScrollPaintAttach(LScrollView* scroll, LPaintControl* control, LWindow* window, int id) {
  auto* found = dynamic_cast<LCustomCocoaScrollView*>(window ? FindControlViewByID(window->view, id)
                                                            : nullptr);
  if (!found || !dynamic_cast<LCocoaPaintControlImpl*>(found->GetDocumentView())) return;
  scroll->Create(window, id);
  control->inScrollView = true;
  // The qualified call bypasses virtual dispatch. The scrolling control overrides Attach to call
  // AttachScrolled, which leads back to this function, so a virtual call would recurse without
  // end.
  control->LPaintControl::Attach(window, id);
}

void ScrollPaintMeasure(LPaintControl* control, int* width, int* height,
                        void (*paint)(void*, LPaintContext*, int*, int*, bool), void* self) {
  *width = *height = 0;
  LPaintContext context;
  (void)control;
  // The callback takes height before width, the reverse of this function's own parameters.
  paint(self, &context, height, width, true);
}

void ScrollPaintScrolled(LScrollView* scroll, LPaintControl* control, LPaintContext* context,
                         void (*paint)(void*, LPaintContext*, int*, int*, bool), void* self) {
  (void)control;
  double s = scroll->window ? scroll->window->GetBackingScaleFactor() : 1.0;
  int width = int(context->paintRect.width);
  int height = int(context->paintRect.height);
  const int scroller = int(AKScroller::ScrollerWidth(0, 1) * s);
  // The vertical scroller takes room from the width and the horizontal one from the height.
  if (scroll->IsVerticalScrollerVisible()) width -= scroller;
  if (scroll->IsHorizontalScrollerVisible()) height -= scroller;
  context->PushTransform();
  double tx = 0, ty = 0;
  if (scroll->window && scroll->scrollView) {
    const AKRect& b = scroll->scrollView->GetContentView()->GetBounds();
    // Truncated to whole pixels, so the document is shifted by whole device pixels: an offset of
    // 25.3 points at scale 2 gives 50, not 50.6.
    tx = int(b.MinX() * s);
    ty = int(b.MinY() * s);
  }
  // The paint entry gives the context in visible-area pixels; the document is drawn moved up and
  // left by the scroll position, so that PaintContent works in document coordinates.
  context->Translate(float(-tx), float(-ty));
  paint(self, context, &height, &width, false);
  context->PopTransform();
}
