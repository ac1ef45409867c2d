/*
 * Puts a scroll bar inside a wrapping text field and keeps the two in step. The scroll offset
 * lives in scrollPos[1], counted down from the top, while the bar's messages carry it negated.
 * Wheel turns, bar commands and scroll messages go through ScrollTo, which clamps the offset and
 * then updates the bar through OnScrolled. Resizing runs PlaceBar, which must set the bar's width
 * before the text is wrapped, since LayoutWidth subtracts it.
 */
#include "gui/layout/selfdrawn/LSelfDrawnTextView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/paint/LPaintContext.h"

LSelfDrawnTextView::LSelfDrawnTextView(LSelfDrawnContainer* parent, int id)
    : LSelfDrawnFocusTextField(parent, id, false) {
  undoGroupWindowMs = kUndoGroupMs;
}

LSelfDrawnTextView::~LSelfDrawnTextView() {
  if (bar && captureChild == bar->handle) captureChild = 0;
  bar.reset();
}

void LSelfDrawnTextView::OnCreate() {
  LSelfDrawnFocusTextField::OnCreate();
  // The bar takes the id after the view's own, and OnChildCommand recognises its commands by that
  // id.
  bar = std::make_unique<LSelfDrawnScrollBar>(this, id + 1, true);
  RegisterSelfDrawnControl(bar.get());
  PlaceBar();
}

void LSelfDrawnTextView::PlaceBar() {
  if (!bar) return;
  // Half the view's width is the limit, so a very narrow view still leaves room for text.
  const float t = std::min(SelfDrawnScrollBarThickness(this), Width() / 2);
  float b[4] = {Width() - 1 - t, 0, Width() - 1, Height()};
  LSelfDrawnMessage place(SDM_SetBounds, reinterpret_cast<uint64_t>(b), sizeof b);
  bar->HandleMessage(place);
  bar->visible = true;
  if (Width() > 0 && Height() > 0) {
    // The new width can change the line count, so the old offset is clamped again after the
    // layout.
    Relayout();
    ScrollTo(scrollPos[1]);
  }
}

void LSelfDrawnTextView::OnDestroy() {
  if (bar && captureChild == bar->handle) {
    captureChild = 0;
    captureOn = false;
  }
  bar.reset();
  LSelfDrawnFocusTextField::OnDestroy();
}

float LSelfDrawnTextView::LayoutWidth() const {
  const float t = bar ? bar->Width() : 0;
  return std::max(0.0f, Width() - t);
}

float LSelfDrawnTextView::ContentHeight() {
  if (lines.empty()) LayoutText(LayoutWidth());
  return extent[3] + SizeMetric(2.0f);
}

// Rounded up so that the last partial pixel can be reached: content of 250.4 in a view of 100
// gives 151. Text shorter than the view gives 0.
int LSelfDrawnTextView::MaxScroll() { return std::max(0, int(std::ceil(ContentHeight() - Height()))); }

void LSelfDrawnTextView::OnScrolled() {
  if (!bar) return;
  // The range is never less than the view's height, even for short or empty text.
  float content = std::max(ContentHeight(), Height());
  LSelfDrawnMessage range(SDM_SetScrollRange, reinterpret_cast<uint64_t>(&content), sizeof content);
  bar->HandleMessage(range);
  LSelfDrawnMessage pos(SDM_SetScrollBarPos, uint64_t(uint32_t(-scrollPos[1])), 0);
  bar->HandleMessage(pos);
}

void LSelfDrawnTextView::ScrollTo(int top) {
  const int next = std::clamp(top, 0, MaxScroll());
  if (next != scrollPos[1]) {
    scrollPos[1] = next;
    Invalidate();
  }
  // Runs even when the offset stays, because the content's height may have changed.
  OnScrolled();
}

void LSelfDrawnTextView::OnChildCommand(int childId, int64_t argument) {
  if (!bar || childId != bar->id) {
    LSelfDrawnFocusTextField::OnChildCommand(childId, argument);
    return;
  }
  LSelfDrawnScrollBarState s{};
  LSelfDrawnMessage m(SDM_GetScrollBarState, reinterpret_cast<uint64_t>(&s), sizeof s);
  if (bar->HandleMessage(m) != 1) return;
  // The helper works with negated offsets, so the sign is turned on the way in and out.
  ScrollTo(-ScrollOffsetForBarState(s, -scrollPos[1], lineStep));
}

int LSelfDrawnTextView::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_SetScrollY: ScrollTo(-m.GetInt()); return 1;
    case SDM_GetScrollY: m.SetIntResult(-scrollPos[1]); return 1;
    case SDM_SetBounds: {
      const int r = LSelfDrawnFocusTextField::HandleMessage(m);
      if (r == 1) PlaceBar();
      return r;
    }
    default: return LSelfDrawnFocusTextField::HandleMessage(m);
  }
}

int LSelfDrawnTextView::DispatchInputEvent(LSelfDrawnMessage& e) {
  if (bar && (e.code & 0xFC000) == 0x4000) {
    if (e.code == SDE_MouseWheel || e.code == SDE_MouseHWheel) {
      if (e.size != 12 || !e.value) return 0;
      int32_t p[3];
      memcpy(p, reinterpret_cast<const void*>(e.value), sizeof p);
      // The third integer is the wheel's movement; a positive one scrolls towards the top, so 30
      // takes an offset of 100 to 70. A horizontal wheel is consumed without effect.
      if (e.code == SDE_MouseWheel) ScrollTo(scrollPos[1] - p[2]);
      return 1;
    }
    if (captureOn && captureChild == bar->handle) return DispatchToChild(bar->handle, e) == 1 ? 1 : 0;
    int x = 0, y = 0;
    // While the text is pressed the bar is passed over, so a selection dragged across it stays
    // with the text.
    if (!pressed && e.GetPoint(&x, &y)) {
      const bool on = x >= bar->bounds[0] && x <= bar->bounds[2] && y >= bar->bounds[1] && y <= bar->bounds[3];
      if (on != bar->hover) {
        bar->hover = on;
        LSelfDrawnMessage edge(on ? SDE_MouseEnter : SDE_MouseLeave, uint64_t(uint32_t(x - int(bar->bounds[0]))),
                               uint64_t(uint32_t(y - int(bar->bounds[1]))));
        bar->DispatchInputEvent(edge);
      }
      if (on) return DispatchToChild(bar->handle, e) == 1 ? 1 : 0;
    }
  }
  if (e.code == SDE_MouseLeave && bar && bar->hover) {
    bar->hover = false;
    LSelfDrawnMessage leave(SDE_MouseLeave, 0, 0);
    bar->DispatchInputEvent(leave);
  }
  return LSelfDrawnFocusTextField::DispatchInputEvent(e);
}

void LSelfDrawnTextView::Paint(LPaintContext* pc) {
  LSelfDrawnFocusTextField::Paint(pc);
  if (bar && bar->visible) {
    pc->Translate(bounds[0], bounds[1]);
    bar->Paint(pc);
    pc->Translate(-bounds[0], -bounds[1]);
    // Drawn last because the bar spans the full height and would cover the frame's top and bottom
    // edges.
    StrokeSelfDrawnFrame(pc, bounds, SelfDrawnFrameColor(active && enabled ? borderColor : altBorderColor));
  }
}

LSelfDrawnTextView* CreateSelfDrawnTextView(LSelfDrawnContainer* parent, int id, const float bounds[4]) {
  return CreateSelfDrawnChild<LSelfDrawnTextView>(parent, bounds, id);
}
