/*
 * Hosts a dialog inside another window's view, sizes its content to an automatic layout, draws
 * flat buttons and splits a memory buffer into lines. The creation calls share CreateView, which
 * builds the native view, registers with the host's window manager and posts the command that
 * later reaches OnWindowReady; Destroy takes this apart again. A resize runs from Move to OnSize,
 * which lays out the controls and may call SetSize to change the content, and that can show or
 * hide scrollers and cause a second pass. Sizes are passed around in pixels and divided by the
 * backing scale where a native frame is set.
 */
#include "gui/framework/LEmbeddedWindow.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "gui/framework/LWindowMessages.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "graphics/paint/LPaintContext.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKImage.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKWindow.h"

namespace {

// The scroller width of the regular control size in the overlay style, in pixels.
int ScrollerPixels(double scale) { return int(AKScroller::ScrollerWidth(0, 1) * scale); }

// Views moved out of sight redraw when they come back: the platform does not do it for them.
void MarkOutsideForRedisplay(AKView* view) {
  if (!view) return;
  const AKRect bounds = view->GetBounds();
  for (const AKRef<AKView>& sub : view->GetSubviews()) {
    // A subview's frame is in the coordinates of its parent's bounds, so the two compare directly.
    // A subview even partly in sight is left alone.
    if (sub->GetFrame().Intersects(bounds)) continue;
    // The stack stands in for recursion: the hidden subview and all its descendants are marked,
    // since marking a parent here does not reach its children.
    std::vector<AKView*> stack = {sub.Get()};
    while (!stack.empty()) {
      AKView* v = stack.back();
      stack.pop_back();
      v->SetNeedsDisplay(true);
      for (const AKRef<AKView>& child : v->GetSubviews()) stack.push_back(child.Get());
    }
  }
}

}  // namespace

// ---- embedded window

LEmbeddedWindow::LEmbeddedWindow(bool hScroll, bool vScroll, bool extraFlag)
    : hScroll(hScroll), vScroll(vScroll), extraFlag(extraFlag) {
  scroll.flags[0] = scroll.flags[1] = scroll.flags[2] = true;
}

// Within a destructor the call reaches this class's own Destroy, because the subclass part of the
// object no longer exists.
LEmbeddedWindow::~LEmbeddedWindow() {
  // A window deleted while still embedded would stay in its parent's list and view.
  if (view) Destroy();
}

// Returns false without building anything when the host has no view. The steps depend on each
// other: the content view must exist before the scroll view can be looked up, and the native
// window is found through the host's view.
bool LEmbeddedWindow::CreateView(LWindow* host) {
  if (!host || !host->view) return false;
  darkTheme = host->UsesDarkTheme();
  AKView* content = CreateChildView(host, hScroll, vScroll);
  if (!content) return false;
  SetWindowHandle(this, content);
  if (hScroll || vScroll) {
    // The scroll view is made together with the content view, so it is adopted here, not created.
    // Whether that worked shows in scroll.scrollView, tested next.
    scroll.AttachExisting(host, content->GetEnclosingScrollView(), content);
    if (!scroll.scrollView) {
      // The expected scroll view is missing: nothing more is built and the window stays invalid.
      AKView* outer = content->GetEnclosingScrollView();
      (outer ? outer : content)->RemoveFromSuperview();
      SetWindowHandle(this, nullptr);
      return false;
    }
    // Points at this object's own member, so it is never to be deleted; Destroy sets it back to
    // null.
    scrollView = &scroll;
  }
  // False in one case: the host is dark and its view is not opaque. A light host gives true
  // whatever its view says.
  opaque = !(host->UsesDarkTheme() && !host->view->IsOpaque());
  if (auto* base = dynamic_cast<LCocoaViewBase*>(content)) {
    base->SetOpaque(opaque);
    if (auto* inner = dynamic_cast<LCocoaWindowContentView*>(content)) inner->isParentEmbeddedWindow = true;
  }
  AKWindow* native = host->view->GetWindow();
  if (!native) return false;
  // The manager is found as the delegate of the native window. With a delegate of another type the
  // manager, parent and character sizes stay as they were, and Relayout then has no parent to work
  // with.
  if (auto* manager = dynamic_cast<LMacWindowManager*>(native->GetDelegate())) {
    windowManager = manager;
    AssociateView(this);
    manager->AddEmbeddedWindow(this);
    SetParent(host);
    parent = host;
    // Copied from the manager so that this window measures with the same character cell as the
    // window around it.
    charWidthPixels = manager->fCharWidthPixels;
    charHeightPixels = manager->fCharHeightPixels;
    charWidthPoints = manager->fCharWidthPoints;
    charHeightPoints = manager->fCharHeightPoints;
  }
  nsWindow = native;
  PostCommand(kCommandWindowReady);
  return true;
}

bool LEmbeddedWindow::Create(LWindow* host) {
  if (!CreateView(host)) return false;
  OnInitDialog();
  // Set after OnInitDialog on purpose: while it is false, Move places the view without calling
  // OnSize and Relayout returns at once, so half-built controls are not laid out.
  created = true;
  UpdateControls();
  return true;
}

bool LEmbeddedWindow::CreateWithSize(LWindow* host, int width, int height) {
  if (!CreateView(host)) return false;
  InitialiseAtSize(width, height);
  return true;
}

// Placed before the window builds its controls, and laid out again once they are there.
void LEmbeddedWindow::InitialiseAtSize(int width, int height) {
  // While created is false this sets the frame and no more, which gives OnInitDialog a real client
  // size to read.
  Move(0, 0, width, height);
  OnInitDialog();
  created = true;
  // The same rectangle again, but with created set the call now goes on to OnSize and lays out the
  // controls.
  Move(0, 0, width, height);
  UpdateControls();
}

// Null data is refused before a view is built. Otherwise the controls come first, because the
// layout can be measured only once its rows exist.
bool LEmbeddedWindow::CreateFromTemplate(LWindow* host, const LDialogGenData* data) {
  if (!data || !CreateView(host)) return false;
  data->CreateControls(this);
  int tableWidth = 0, tableHeight = 0;
  if (layout->HasRows()) {
    // Width comes before height: ComputeHeightForWidth takes the width that Measure left in
    // computedWidth.
    layout->Measure(this, 2.0f);
    layout->ComputeHeightForWidth(this, layout->computedWidth);
    tableWidth = layout->MinimumWidth();
    tableHeight = layout->MinimumHeight();
  }
  const double s = GetBackingScaleFactor();
  // The template's size is in points and the layout's already in pixels; the larger wins in each
  // dimension. A template width of 300 at scale 2 gives 600, so a table needing 640 decides. The
  // button area is added to the table's height alone.
  const int width = std::max(int(data->GetWidth() * s), tableWidth);
  const int height = std::max(tableHeight + GetButtonAreaHeight(), int(data->GetHeight() * s));
  // In a scroll view the computed size also becomes the content size, set before the first Move.
  if (hScroll || vScroll) SetSize(width, height);
  InitialiseAtSize(width, height);
  return true;
}

void LEmbeddedWindow::Destroy() {
  if (!view) return;
  // Makes OnWindowReady ignore a ready command that arrives during the teardown. It is cleared at
  // the end so that the object can be created again.
  closing = true;
  // Both are taken before LWindow::Destroy runs, so the check below does not depend on what it
  // leaves in the members. The reference keeps the native window alive until its delegate has been
  // compared.
  LMacWindowManager* manager = windowManager;
  AKRef<AKWindow> native = nsWindow;
  LWindow::Destroy();
  // The manager is still there only while it is its window's delegate.
  if (manager && native && native->GetDelegate() == manager) manager->RemoveEmbeddedWindow(this);
  parent = nullptr;
  if (hScroll || vScroll) scroll.Destroy();
  scrollView = nullptr;
  windowManager = nullptr;
  closing = false;
}

// A direction counts as shown when it was asked for at construction and its scroller is visible
// now. Without a scroll view the answer is false for both.
bool LEmbeddedWindow::ScrollerShown(bool vertical) const {
  if (!scroll.scrollView) return false;
  return vertical ? vScroll && scroll.IsVerticalScrollerVisible()
                  : hScroll && scroll.IsHorizontalScrollerVisible();
}

void LEmbeddedWindow::Move(int x, int y, int width, int height) {
  if (!view) return;
  const double s = GetBackingScaleFactor();
  const int bar = ScrollerPixels(s);
  int aw = width, ah = height;
  if (hScroll || vScroll) {
    scroll.Move(x, y, width, height);
    // The layout gets what the scrollers leave: with a 15 pixel scroller, a width of 400 becomes
    // 385.
    if (ScrollerShown(true)) aw -= bar;
    if (ScrollerShown(false)) ah -= bar;
  } else {
    // With a top-level parent, y comes in with the toolbar's height included, while the view's
    // frame does not count it. At scale 2, y = 50 under a 40 pixel toolbar ends as 5 points.
    if (parent && parent->IsTopLevel()) y -= parent->GetToolbarHeight();
    view->SetFrame(AKRect(x / s, y / s, width / s, height / s));
    view->SetNeedsDisplay(true);
  }
  if (created) {
    // OnSize may change the content size and with it the scrollers, so their state is compared
    // before and after.
    const bool v0 = ScrollerShown(true), h0 = ScrollerShown(false);
    OnSize(0, 0, aw, ah);
    const bool v1 = ScrollerShown(true), h1 = ScrollerShown(false);
    if (v0 != v1 || h0 != h1) {
      // Gives back the width of a scroller that went and takes off that of one that came: 400
      // becomes 385 when a 15 pixel vertical scroller appears, and 385 becomes 400 when it goes.
      // There is one correcting pass, not a loop, so two sizes that keep switching the scroller
      // cannot hang the call.
      aw += (v0 ? bar : 0) - (v1 ? bar : 0);
      ah += (h0 ? bar : 0) - (h1 ? bar : 0);
      OnSize(0, 0, aw, ah);
    }
  }
  MarkOutsideForRedisplay(view);
}

void LEmbeddedWindow::SetSize(int width, int height) {
  if (!view) return;
  if (width == 0 || height == 0) {
    int pw = 0, ph = 0;
    // Without a parent the fallback stays 0, so a zero dimension is then applied as zero.
    if (parent) parent->GetClientSize(&pw, &ph);
    if (width == 0) width = pw;
    if (height == 0) height = ph;
  }
  if (hScroll || vScroll) {
    // The document inside the scroll view takes the size; the visible frame keeps its own.
    scroll.SetContentSize(width, height);
    return;
  }
  const double s = GetBackingScaleFactor();
  view->SetFrameSize({width / s, height / s});
  view->SetNeedsDisplay(true);
}

// Runs OnSize again at the present size, for a change in the controls and not in the frame. The
// scroll view's visible area is used where there is one, since the content may be larger than what
// is seen.
void LEmbeddedWindow::Relayout() {
  if (!parent || !created || !view) return;
  int w, h;
  if (scroll.scrollView) {
    w = scroll.GetViewWidth();
    h = scroll.GetViewHeight();
  } else {
    const double s = GetBackingScaleFactor();
    w = int(view->GetBounds().Width() * s);
    h = int(view->GetBounds().Height() * s);
  }
  if (w > 0 || h > 0) OnSize(0, 0, w, h);
}

// Both pointers must be valid, as they are written without a check.
void LEmbeddedWindow::GetVisibleSize(int* width, int* height) const {
  *width = *height = 0;
  if (scroll.scrollView)
    scroll.GetRect(nullptr, nullptr, width, height);
  else
    GetClientSize(width, height);
}

int LEmbeddedWindow::GetVisibleWidth() const {
  int w, h;
  GetVisibleSize(&w, &h);
  return w;
}

int LEmbeddedWindow::GetVisibleHeight() const {
  int w, h;
  GetVisibleSize(&w, &h);
  return h;
}

// May exceed the visible size in a scroll view; without one the two are the same.
void LEmbeddedWindow::GetContentSize(int* width, int* height) const {
  if (scroll.scrollView) {
    if (width) *width = scroll.GetContentWidth();
    if (height) *height = scroll.GetContentHeight();
    return;
  }
  GetClientSize(width, height);
}

void LEmbeddedWindow::EnableWindow(bool enable) {
  // The scroll view is preferred to the content, so that its scrollers follow the enabled state
  // too.
  AKView* target = scroll.scrollView ? static_cast<AKView*>(scroll.scrollView.Get()) : view;
  if (!target) return;
  if (target->RespondsToEnabled()) target->SetEnabled(enable);
  target->SetNeedsDisplay(true);
}

// The window-ready command posted by CreateView: from here on the painted controls draw, and
// the controls are brought up to date as a top-level window's are when it is shown.
void LEmbeddedWindow::OnWindowReady() {
  if (!view || closing) return;
  const bool was = ready;
  ready = true;
  UpdateControls();
  // The whole tree is redrawn the first time only; a repeated ready command just updates the
  // controls.
  if (!was) RedisplayViewTree(view);
}

void LEmbeddedWindow::OnHelp() {
  if (parent) parent->PostCommand(kCommandHelp);
}

// Lays out at the given size, then decides from the minimum size which scrollers will show and how
// large the content must be. For a 400 by 300 view, a 15 pixel scroller and a minimum of 350 by
// 500, the height overflows, the layout runs again at 385 by 300 and the content becomes 385 by
// 500, so no horizontal scroller is needed.
void LEmbeddedWindow::OnSize(int x, int y, int width, int height) {
  if (!layout->HasRows()) return;
  int vw, vh;
  if (scroll.scrollView && scroll.documentView)
    scroll.GetRect(nullptr, nullptr, &vw, &vh);
  else
    GetClientSize(&vw, &vh);
  layout->Layout(this, x, y, width, height);
  // What lies outside the layout's rectangle is added to its minimum. With 400 visible, 385 laid
  // out and a minimum of 500, the content needs 515.
  const int nw = vw - width + layout->MinimumWidth();
  const int nh = vh - height + layout->MinimumHeight();
  const int bar = ScrollerPixels(GetBackingScaleFactor());
  int aw = vw, ah = vh;
  if (nh > vh) aw -= bar;  // a vertical scroller will show
  // A horizontal scroller costs height, just as a vertical one costs width; the second layout uses
  // whatever is left after both.
  if (nw > vw) {
    ah -= bar;
    layout->Layout(this, x, y, aw, ah);
  } else if (nh > vh) {
    layout->Layout(this, x, y, aw, ah);
  }
  const int cw = std::max(nw, aw), ch = std::max(nh, ah);
  int currentW = 0, currentH = 0;
  GetContentSize(&currentW, &currentH);
  // An unchanged size is not set again, which avoids a needless resize and redraw.
  if (cw != currentW || ch != currentH) SetSize(cw, ch);
}

// ---- flat buttons

namespace {

// Null for a null window, an unknown id or a control of another class, so callers need a single
// check.
LCocoaButtonImpl* ButtonOf(LWindow* window, int controlId) {
  return window ? dynamic_cast<LCocoaButtonImpl*>(window->FindControl(controlId)) : nullptr;
}

LGuiColorAlpha Rgb(int r, int g, int b) { return MakeGuiColorAlpha(uint8_t(r), uint8_t(g), uint8_t(b)); }

// The button's own font as a paint context asks for it.
LFontDescription FontOfButton(const LCocoaButtonImpl* button) {
  LFontDescription d;
  const AKFont& font = button->GetFont();
  // For the system family the face name stays unset and the description keeps its default.
  if (font.GetFamily() != kAKSystemFontFamily) d.SetFaceName(font.GetFamily().c_str());
  d.size = float(font.GetPointSize());
  d.sizeUnit = LFontDescription::kUnitPoints;
  // Weights from 600 up are drawn bold; there are no steps between.
  if (font.GetWeight() >= 600) d.styleFlags |= LFontDescription::kBold;
  if (font.IsItalic()) d.styleFlags |= LFontDescription::kItalic;
  return d;
}

}  // namespace

void LCoolButtonContainer::SetCheckState(int controlId, bool checked) {
  LCocoaButtonImpl* button = ButtonOf(window, controlId);
  if (!button) return;
  // An ordinary button is turned into a check button the first time its state is set, so callers
  // need not prepare it.
  if (!button->IsTypeCheckButton()) button->SetTypeCheckButton();
  button->SetDown(checked);
  button->SetState(checked ? kAKOnState : kAKOffState);
  button->SetNeedsDisplay(true);
}

void LCoolButtonContainer::SetBorderOnlyOnHover(int controlId, bool onlyOnHover) {
  if (LCocoaButtonImpl* button = ButtonOf(window, controlId))
    button->SetShowsBorderOnlyWhileMouseInside(onlyOnHover);
}

void LCoolButtonContainer::EnableCustomDraw(int controlId) {
  LCocoaButtonImpl* button = ButtonOf(window, controlId);
  if (!button) return;
  // The hover border is switched off because the drawing code supplies the whole look, border
  // included.
  button->SetShowsBorderOnlyWhileMouseInside(false);
  button->HandleCustomDrawWith(this);
}

bool LCoolButtonContainer::IsMouseInside(int controlId) const {
  LCocoaButtonImpl* button = ButtonOf(window, controlId);
  if (!button || !button->GetWindow()) return false;
  // The pointer is asked for at the moment of the call, not tracked through enter and leave
  // events. It comes in window coordinates, which a null source view stands for in the conversion.
  const AKPoint base = button->GetWindow()->GetMouseLocationOutsideOfEventStream();
  return button->GetBounds().ContainsPoint(button->ConvertPointFromView(base, nullptr));
}

bool LCoolButtonContainer::DrawButton(int controlId, const AKRect& rect) {
  LCocoaButtonImpl* button = ButtonOf(window, controlId);
  AKGraphicsContext* graphics = AKGraphicsContext::GetCurrent();
  if (!button || !graphics || !graphics->GetCairo()) return false;
  cairo_t* cr = graphics->GetCairo();
  const double s = std::max(1.0, window->GetBackingScaleFactor());
  double y = rect.MinY() * s;
  if (button->IsFlipped()) y = -(y + rect.Height() * s);
  cairo_save(cr);
  // The paint context works in pixels while cairo's units here are points. At scale 2 a 100 point
  // wide button is described as 200 wide and drawn at half size.
  if (s > 1) cairo_scale(cr, 1 / s, 1 / s);
  // Declared outside the block so that it outlives the paint context, which keeps a pointer to it.
  LViewPaintAdapter adapter(button);
  {
    // The block ends the paint context before cairo_restore, so anything it does to cr as it goes
    // still falls inside the saved state.
    LPaintContext pc;
    pc.AttachContext(cr);
    pc.view = &adapter;
    pc.paintRect.x = float(rect.MinX() * s);
    pc.paintRect.y = float(y);
    pc.paintRect.width = float(rect.Width() * s);
    pc.paintRect.height = float(rect.Height() * s);
    pc.SetFont(FontOfButton(button));
    OnDrawButton(&pc, controlId);
  }
  cairo_restore(cr);
  return true;
}

void LCoolButtonContainer::DrawStandardButton(LPaintContext* pc, int controlId, bool checked) {
  LCocoaButtonImpl* button = ButtonOf(window, controlId);
  if (!pc || !button) return;
  const double s = std::max(1.0, window->GetBackingScaleFactor());
  const int W = int(button->GetBounds().Width() * s), H = int(button->GetBounds().Height() * s);
  LGuiColorAlpha from, to;
  // The order is the priority: disabled wins over checked, and checked over hover, so a checked
  // button does not change under the pointer.
  if (!button->IsEnabled()) {
    from = Rgb(76, 76, 76);
    to = Rgb(54, 54, 54);
  } else if (checked) {
    from = Rgb(38, 86, 172);
    to = Rgb(52, 99, 194);
  } else if (IsMouseInside(controlId)) {
    from = Rgb(86, 138, 238);
    to = Rgb(64, 110, 210);
  } else {
    from = Rgb(78, 124, 214);
    to = Rgb(56, 100, 192);
  }
  pc->FillGradientRect(&from, &to, 1, 0, 0, W, H);
  const LGuiColor border = MakeGuiColor(32, 32, 32);
  // The half pixel puts a one pixel line on whole pixels: for W = 100 it is centred from 0.5 to
  // 99.5 and covers columns 0 to 99.
  pc->StrokeRectWithColor(&border, 0.5f, 0.5f, float(W - 1), float(H - 1), 1.0f);
  const std::string title = button->GetTitle();
  float tw = 0, th = 0;
  if (!title.empty()) {
    float w1 = 0, h1 = 0;
    // Measured twice: without a width limit for the title's natural width, then within the
    // button's width for its height. The 1e6 leaves the height unlimited.
    pc->MeasureText(&w1, &h1, title.c_str(), nullptr, LTextBox());
    tw = std::ceil(w1);
    float w2 = 0, h2 = 0;
    LTextBox within;
    within.right = float(W);
    within.bottom = 1e6f;
    pc->MeasureText(&w2, &h2, title.c_str(), nullptr, within);
    th = std::ceil(h2);
  }
  AKImage* image = button->GetImage();
  const float iw = image ? float(image->GetSize().width * s) : 0;
  const float ih = image ? float(image->GetSize().height * s) : 0;
  const float gap = (!title.empty() && image) ? 4 : 0;
  // Image, gap and title are centred as one group. With W = 200, a title of 80, an image of 32 and
  // the gap of 4, the group starts at 42 and the title at 78.
  const float start = (float(W) - tw - iw - gap) / 2;
  if (!title.empty()) {
    const LGuiColorAlpha color = button->IsEnabled() ? Rgb(255, 255, 255) : Rgb(160, 160, 160);
    const float at[2] = {start + iw + gap, (float(H) - th) / 2};
    pc->DrawTextAt(title.c_str(), at, &color);
  }
  if (image && pc->context) {
    image->DrawInRect(pc->context, AKRect(start, (float(H) - ih) / 2, iw, ih));
  }
}

// ---- lines of a memory buffer

namespace {

// Length of the line at the cursor and of its line end.
void NextLine(const LMemoryLineCursor& c, size_t* line, size_t* end) {
  // Two different end characters in a row count as one line end, two equal ones as two. At the
  // start of "ab\r\ncd" the line is 2 and the end 2; in "\n\n" each character ends an empty line.
  // A last line without an end gives an end of 0.
  size_t i = c.position;
  while (i < c.length && c.start[i] != '\r' && c.start[i] != '\n') ++i;
  *line = i - c.position;
  *end = 0;
  if (i < c.length) {
    *end = 1;
    if (i + 1 < c.length && (c.start[i + 1] == '\r' || c.start[i + 1] == '\n') &&
        c.start[i + 1] != c.start[i]) {
      *end = 2;
    }
  }
}

}  // namespace

// The output is emptied before any check, so at the end of the buffer the caller finds an empty
// string. An empty line still returns 1 or 2 for its line end, which keeps 0 free to mean that
// nothing is left.
size_t ReadLine(LMemoryLineCursor* cursor, char out[260]) {
  if (out) out[0] = 0;
  if (!cursor || !cursor->start || cursor->position >= cursor->length) return 0;
  size_t line, end;
  NextLine(*cursor, &line, &end);
  if (out) {
    // Leaves the 260th byte for the terminating zero.
    const size_t n = std::min<size_t>(line, 259);
    std::copy_n(cursor->start + cursor->position, n, out);
    out[n] = 0;
  }
  cursor->position += line + end;
  return line + end;
}

// Works as ReadLine does, with a string in place of the fixed buffer. One line is copied up to
// 0x20000000 bytes (512 MiB), and the cursor still moves past all of it.
size_t ReadLineLong(LMemoryLineCursor* cursor, std::string* out) {
  if (out) out->clear();
  if (!cursor || !cursor->start || cursor->position >= cursor->length) return 0;
  size_t line, end;
  NextLine(*cursor, &line, &end);
  if (out) out->assign(cursor->start + cursor->position, std::min<size_t>(line, 0x20000000));
  cursor->position += line + end;
  return line + end;
}
