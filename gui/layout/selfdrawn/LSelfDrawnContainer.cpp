// Containers of self-drawn controls: painting, input routing, capture, deletion during dispatch
// and repaint requests passed up with the container's origin added.
#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "graphics/paint/LPaintContext.h"
#include "gui/layout/LSelfDrawnMessage.h"

namespace {

// The comparisons are negated so that a NaN coordinate counts as empty too. A rectangle without
// width or height, such as {5, 5, 5, 9}, is also empty.
bool IsEmptyRect(const float r[4]) { return !(r[2] > r[0]) || !(r[3] > r[1]); }

}  // namespace

LSelfDrawnContainer::~LSelfDrawnContainer() {
  KillAllTimers();
  // Deepest first: a child's destructor may still reach this container's fields.
  while (!children.empty()) children.pop_back();
  deferred.clear();
}

// The container takes ownership and the returned pointer is only borrowed. Parent, list entry and
// registration are all in place before OnCreate runs, because OnCreate may add children of its own
// or be reached through its handle.
LSelfDrawnControl* LSelfDrawnContainer::AddChild(std::unique_ptr<LSelfDrawnControl> child) {
  LSelfDrawnControl* c = child.get();
  c->parent = this;
  children.push_back(std::move(child));
  RegisterSelfDrawnControl(c);
  c->OnCreate();
  return c;
}

// Looks at direct children only. With duplicate ids the one added first wins.
LSelfDrawnControl* LSelfDrawnContainer::FindChild(int childId) const {
  for (const auto& c : children) {
    if (c->id == childId) return c.get();
  }
  return nullptr;
}

int LSelfDrawnContainer::SendMessageToChildById(int childId, LSelfDrawnMessage& message) {
  LSelfDrawnControl* child = FindChild(childId);
  return child ? child->HandleMessage(message) : 0;
}

// Passes an event to a child while counting the depth, so that a child deleted by its own handler
// stays alive until the outermost dispatch returns. A mouse event is changed in place and not
// restored, so one event must not be sent to two children in turn. Returns 0 for no handle and 6
// for a handle that no longer resolves.
int LSelfDrawnContainer::DispatchToChild(uint64_t childHandle, LSelfDrawnMessage& event) {
  if (childHandle == 0) return 0;
  LSelfDrawnControl* child = LookupSelfDrawnControl(childHandle);
  if (IsNullSelfDrawnControl(child)) return 6;
  // Mouse events travel in the receiver's own coordinates.
  if ((event.code & 0xFC000) == 0x4000) {
    const int form = event.code & 0x3C00;
    const int dx = int(child->bounds[0]), dy = int(child->bounds[1]);
    // This form carries x and y in value and size. The int32 steps keep the sign: x 50 in a child
    // at 40 becomes 10, and x 5 becomes -35 when a captured pointer is left of the child. The form
    // below holds a pointer to the pair instead.
    if (form == 0x0400) {
      event.value = uint64_t(uint32_t(int32_t(uint32_t(event.value)) - dx));
      event.size = uint64_t(uint32_t(int32_t(uint32_t(event.size)) - dy));
    } else if (form == 0x1C00 && event.value) {
      auto* p = reinterpret_cast<int32_t*>(event.value);
      p[0] -= dx;
      p[1] -= dy;
    } else {
      event.status = 3;
    }
  }
  ++dispatchDepth;
  const int result = child->DispatchInputEvent(event);
  if (--dispatchDepth == 0) {
    while (!deferred.empty()) ProcessDeferredDeletions();
  }
  return result;
}

// Capture and overlay are dropped at once, even when the deletion itself is deferred, so no
// further event or paint is routed to the child. A deferred child stays registered until
// ProcessDeferredDeletions. The handle is unregistered before OnDestroy, so it no longer resolves
// while the child tears down.
void LSelfDrawnContainer::Dispose(std::unique_ptr<LSelfDrawnControl> child) {
  if (child->handle == captureChild) {
    captureChild = 0;
    captureOn = false;
  }
  if (child->handle == overlayChild) overlayChild = 0;
  if (dispatchDepth > 0) {
    deferred.push_back(std::move(child));
    return;
  }
  UnregisterSelfDrawnControl(child.get());
  child->OnDestroy();
  child.reset();
}

// A pointer that is not in the list is ignored, so a second call for the same child does nothing.
// The repaint is requested while the child still has its bounds and parent.
void LSelfDrawnContainer::DeleteChild(LSelfDrawnControl* child) {
  auto it = std::find_if(children.begin(), children.end(), [&](const auto& c) { return c.get() == child; });
  if (it == children.end()) return;
  std::unique_ptr<LSelfDrawnControl> owned = std::move(*it);
  children.erase(it);
  if (owned->visible) owned->Invalidate();
  Dispose(std::move(owned));
}

void LSelfDrawnContainer::DeleteChildren() {
  KillTimer(kSelfDrawnToolTipTimer);
  HideToolTip();
  std::vector<std::unique_ptr<LSelfDrawnControl>> taken;
  // The list is emptied before the first Dispose, so code that runs from a child's OnDestroy sees
  // a container without children instead of a list changing under the loop.
  taken.swap(children);
  for (auto& c : taken) Dispose(std::move(c));
}

void LSelfDrawnContainer::ProcessDeferredDeletions() {
  std::vector<std::unique_ptr<LSelfDrawnControl>> taken;
  // Deletions queued while these run land in the fresh list, and the loop in DispatchToChild picks
  // them up.
  taken.swap(deferred);
  float united[4] = {0, 0, 0, 0};
  bool any = false;
  for (auto& c : taken) {
    // The freed areas are joined into one repaint request: {0, 0, 10, 10} and {20, 5, 30, 15} give
    // {0, 0, 30, 15}. The bounds must be read before the child is destroyed.
    if (c->visible && !IsEmptyRect(c->bounds)) {
      if (!any) {
        memcpy(united, c->bounds, sizeof united);
        any = true;
      } else {
        united[0] = std::min(united[0], c->bounds[0]);
        united[1] = std::min(united[1], c->bounds[1]);
        united[2] = std::max(united[2], c->bounds[2]);
        united[3] = std::max(united[3], c->bounds[3]);
      }
    }
    UnregisterSelfDrawnControl(c.get());
    c->OnDestroy();
    c.reset();
  }
  if (any) InvalidateChildRect(united);
}

void LSelfDrawnContainer::OnDestroy() {
  DeleteChildren();
  overlayChild = 0;
  Invalidate();
}

// Searches from the last child to the first, the reverse of the painting order, so the topmost
// control wins. All four edges count as inside, so on an edge shared by two neighbours the later
// child is taken. Returns 0 when nothing is hit or near.
uint64_t LSelfDrawnContainer::ChildAtPoint(int x, int y) const {
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    const LSelfDrawnControl* c = it->get();
    if (c->visible && x >= c->bounds[0] && x <= c->bounds[2] && y >= c->bounds[1] && y <= c->bounds[3]) {
      return c->handle;
    }
  }
  // Small controls are easier to hit: the nearest one within half a character wins.
  const float limit = float(ScaleX(0.5f));
  uint64_t best = 0;
  float bestDistance = limit * limit;
  for (const auto& c : children) {
    if (!c->visible) continue;
    // The distance to the rectangle on each axis, 0 between its edges. With a limit of 4, a point
    // 3 to the right of a control gives 9, which is within 16, and hits. Equal distances go to the
    // later child.
    float dx = std::max({c->bounds[0] - float(x), float(x) - c->bounds[2], 0.0f});
    float dy = std::max({c->bounds[1] - float(y), float(y) - c->bounds[3], 0.0f});
    float d = dx * dx + dy * dy;
    if (d <= bestDistance) {
      bestDistance = d;
      best = c->handle;
    }
  }
  return best;
}

void LSelfDrawnContainer::Paint(LPaintContext* pc) { PaintChildren(pc, 0, 0); }

// Paints the children in list order, shifted by the container's origin plus sx and sy. The paint
// rectangle's origin is moved into the children's coordinates for the duration, and both it and
// the translation must be put back before returning.
void LSelfDrawnContainer::PaintChildren(LPaintContext* pc, float sx, float sy) {
  pc->Translate(bounds[0] + sx, bounds[1] + sy);
  const LPaintRect savedRect = pc->paintRect;
  const float ox = float(int(bounds[0] + sx + 0.5f)), oy = float(int(bounds[1] + sy + 0.5f));
  const LRectangle area = pc->GetPaintRect();
  const float dirty[4] = {float(area.left) - ox, float(area.top) - oy, float(area.right) - ox,
                          float(area.bottom) - oy};
  pc->paintRect.x = dirty[0];
  pc->paintRect.y = dirty[1];
  for (const auto& owned : children) {
    LSelfDrawnControl* c = owned.get();
    if (!c->visible || (overlayChild && c->handle == overlayChild)) continue;
    // Without clipping a child may draw outside its bounds, so its bounds cannot tell whether it
    // touches the dirty area and it is painted regardless.
    if (!clipChildren) {
      c->Paint(pc);
      c->PaintFocus(pc);
      continue;
    }
    if (c->bounds[2] < dirty[0] || c->bounds[0] > dirty[2] || c->bounds[3] < dirty[1] ||
        c->bounds[1] > dirty[3]) {
      continue;
    }
    pc->PushClip();
    if (cairo_t* cr = pc->DrawableContext()) {
      const float l = std::max(c->bounds[0], dirty[0]), t = std::max(c->bounds[1], dirty[1]);
      const float r = std::min(c->bounds[2], dirty[2]), b = std::min(c->bounds[3], dirty[3]);
      cairo_rectangle(cr, l, t, std::max(0.0f, r - l), std::max(0.0f, b - t));
      cairo_clip(cr);
    }
    c->Paint(pc);
    pc->PopClip();
    // Drawn after the clip is popped, so a focus ring may reach beyond the child's bounds.
    c->PaintFocus(pc);
  }
  // The overlay was skipped in the loop and comes last, unclipped, so that it covers its siblings.
  if (overlayChild) {
    LSelfDrawnControl* o = LookupSelfDrawnControl(overlayChild);
    if (!IsNullSelfDrawnControl(o) && o->visible) o->Paint(pc);
  }
  pc->paintRect = savedRect;
  pc->Translate(-(bounds[0] + sx), -(bounds[1] + sy));
}

// Each ancestor captures the handle of the container below it, which makes a chain that leads
// events from the top down to h. A container that is its own parent ends the chain.
bool LSelfDrawnContainer::SetMouseCapture(uint64_t h) {
  captureChild = h;
  captureOn = true;
  if (parent && parent != this) parent->SetMouseCapture(handle);
  return true;
}

void LSelfDrawnContainer::ReleaseMouseCapture() {
  if (!captureOn) return;
  captureChild = 0;
  captureOn = false;
  if (parent && parent != this) parent->ReleaseMouseCapture();
}

bool LSelfDrawnContainer::HasMouseCapture(uint64_t h) const { return captureOn && captureChild == h; }

void LSelfDrawnContainer::PointToCanvas(int* x, int* y) const { LSelfDrawnControl::PointToCanvas(x, y); }

int LSelfDrawnContainer::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_GetFirstChild:
    case SDM_GetLastChild: {
      void* p = m.GetStruct(sizeof(uint64_t), false);
      if (!p) return 4;
      uint64_t h = 0;
      if (!children.empty()) h = (m.code == SDM_GetFirstChild ? children.front() : children.back())->handle;
      memcpy(p, &h, sizeof h);
      return 1;
    }
    // Without a focused child the answer is still 1 and the caller's buffer is left untouched, so
    // the caller has to initialise it.
    case SDM_GetFocusedChildBounds: {
      LSelfDrawnControl* f = LookupSelfDrawnControl(focusChild);
      if (!focusChild || IsNullSelfDrawnControl(f)) return 1;
      if (void* p = m.GetStruct(sizeof f->bounds, false)) memcpy(p, f->bounds, sizeof f->bounds);
      return 1;
    }
    case SDM_GetCaretRect: {
      LSelfDrawnControl* f = LookupSelfDrawnControl(focusChild);
      if (IsNullSelfDrawnControl(f)) return 0;
      return f->HandleMessage(m);
    }
    case SDM_SetBounds: {
      const float w = Width(), h = Height();
      int r = LSelfDrawnControl::HandleMessage(m);
      // Children's bounds are relative to the container, so a mere move needs no new layout.
      if (r == 1 && (Width() != w || Height() != h)) OnLayout();
      return r;
    }
    case SDM_SetFontFlag: fontFlag = m.GetBool(); return 1;
    case SDM_Enable:
      for (auto& c : children) {
        // Each child gets its own copy, as a handler may write into the message. The container's
        // own enabled flag is not set here.
        LSelfDrawnMessage copy(m.code, m.value, m.size);
        c->HandleMessage(copy);
      }
      return 1;
    default: return LSelfDrawnControl::HandleMessage(m);
  }
}

int LSelfDrawnContainer::OnKeyEvent(LSelfDrawnMessage& event) {
  LSelfDrawnControl* f = LookupSelfDrawnControl(focusChild);
  if (!focusChild || IsNullSelfDrawnControl(f)) return 0;
  return f->DispatchInputEvent(event);
}

int LSelfDrawnContainer::DispatchInputEvent(LSelfDrawnMessage& event) {
  switch (event.code & 0xFC000) {
    case 0x10000:
      if (event.code == SDE_MouseLeave) {
        ClearHover();
        return 1;
      }
      return 0;
    case 0x8000: return OnKeyEvent(event);
    case 0x4000: {
      // A captured child gets the event wherever the pointer is. If the container captured the
      // mouse for itself, normal hit testing goes on below.
      if (captureOn && captureChild != handle) return captureChild ? DispatchToChild(captureChild, event) : 6;
      if (event.code == SDE_MouseMove) return TrackMouseMove(event);
      int x, y;
      event.GetPoint(&x, &y);
      uint64_t h = ChildAtPoint(x, y);
      return h ? DispatchToChild(h, event) : 0;
    }
    default: return 0;
  }
}

void LSelfDrawnContainer::ClearHover() {
  for (auto& c : children) {
    if (!c->hover) continue;
    c->hover = false;
    LSelfDrawnMessage leave(SDE_MouseLeave, 0, 0);
    c->DispatchInputEvent(leave);
  }
  KillTimer(kSelfDrawnToolTipTimer);
  HideToolTip();
}

// Sends the leave events first, then the enter event, then the move itself. Only a child that
// really contains the point gets hover; the tolerance of ChildAtPoint does not apply.
int LSelfDrawnContainer::TrackMouseMove(LSelfDrawnMessage& event) {
  int x, y;
  event.GetPoint(&x, &y);
  lastMouse[0] = x;
  lastMouse[1] = y;
  LSelfDrawnControl* under = nullptr;
  for (auto it = children.rbegin(); it != children.rend() && !under; ++it) {
    LSelfDrawnControl* c = it->get();
    if (c->visible && x >= c->bounds[0] && x <= c->bounds[2] && y >= c->bounds[1] && y <= c->bounds[3]) under = c;
  }
  bool changed = false;
  for (auto& owned : children) {
    LSelfDrawnControl* c = owned.get();
    if (!c->hover || c == under) continue;
    c->hover = false;
    changed = true;
    LSelfDrawnMessage leave(SDE_MouseLeave, 0, 0);
    c->DispatchInputEvent(leave);
    if (c->id == tooltipOwner) {
      KillTimer(kSelfDrawnToolTipTimer);
      HideToolTip();
      tooltipOwner = -1;
    }
  }
  if (!under) {
    if (changed) {
      LSelfDrawnMessage cursor(SDM_UpdateCursor, 0, 0);
      HandleMessage(cursor);
    }
    return 0;
  }
  if (!under->hover) {
    under->hover = true;
    LSelfDrawnMessage cursor(SDM_UpdateCursor, 0, 0);
    under->HandleMessage(cursor);
    uint8_t hasTip = 0;
    LSelfDrawnMessage ask(SDM_HasToolTip, reinterpret_cast<uint64_t>(&hasTip), 0);
    under->HandleMessage(ask);
    // The tip's text is fetched on entry and kept for OnTimer, so a text changed during the hover
    // shows only after the pointer comes back.
    if (hasTip) {
      char text[260] = {};
      LSelfDrawnMessage get(0x08000401, reinterpret_cast<uint64_t>(text), 0);
      under->HandleMessage(get);
      text[259] = 0;
      tooltipText = text;
      tooltipOwner = under->id;
      SetTimer(kSelfDrawnToolTipTimer, 500);
    }
    // This event goes to the child directly, not through DispatchToChild, so the point is made
    // relative here.
    LSelfDrawnMessage enter(SDE_MouseEnter, uint64_t(uint32_t(x - int(under->bounds[0]))),
                            uint64_t(uint32_t(y - int(under->bounds[1]))));
    under->DispatchInputEvent(enter);
  }
  return DispatchToChild(under->handle, event);
}

// Moves the rectangle into the parent's coordinates and cuts it to this container. In a container
// at {100, 50, 110, 60}, {5, 5, 20, 20} becomes {105, 55, 120, 70} and then {105, 55, 110, 60}. A
// rectangle that is cut away entirely stops here.
void LSelfDrawnContainer::InvalidateChildRect(const float rect[4]) {
  if (IsEmptyRect(rect)) return;
  float r[4] = {rect[0] + bounds[0], rect[1] + bounds[1], rect[2] + bounds[0], rect[3] + bounds[1]};
  if (clipChildren) {
    r[0] = std::max(r[0], bounds[0]);
    r[1] = std::max(r[1], bounds[1]);
    r[2] = std::min(r[2], bounds[2]);
    r[3] = std::min(r[3], bounds[3]);
    if (IsEmptyRect(r)) return;
  }
  if (parent && !IsNullSelfDrawnControl(parent)) parent->InvalidateChildRect(r);
}

// Skips only this container's own clip; the ancestors still apply theirs.
void LSelfDrawnContainer::InvalidateChildRectUnclipped(const float rect[4]) {
  if (IsEmptyRect(rect)) return;
  const float r[4] = {rect[0] + bounds[0], rect[1] + bounds[1], rect[2] + bounds[0], rect[3] + bounds[1]};
  if (parent && !IsNullSelfDrawnControl(parent)) parent->InvalidateChildRect(r);
}

int LSelfDrawnContainer::GetTotalScrollX() const {
  return parent && parent != this && !IsNullSelfDrawnControl(parent) ? parent->GetTotalScrollX() : 0;
}

int LSelfDrawnContainer::GetTotalScrollY() const {
  return parent && parent != this && !IsNullSelfDrawnControl(parent) ? parent->GetTotalScrollY() : 0;
}

void LSelfDrawnContainer::OnChildCommand(int childId, int64_t argument) {
  if (parent && parent != this) parent->OnChildCommand(childId, argument);
}

void LSelfDrawnContainer::OnTimer(int32_t timerId) {
  if (!visible) return;
  if (timerId == kSelfDrawnToolTipTimer) {
    // Killed on its first tick, so the tip is shown once per hover.
    KillTimer(kSelfDrawnToolTipTimer);
    ShowToolTip(tooltipText.c_str(), lastMouse[0] + ScaleX(1.5f), lastMouse[1] + ScaleY(1.5f));
  } else if (timerId == kSelfDrawnHideToolTipTimer) {
    HideToolTip();
  }
}

void LSelfDrawnContainer::HideToolTip() {
  KillTimer(kSelfDrawnToolTipTimer);
  if (parent && parent != this) parent->HideToolTip();
}

// The tip points at the middle of the child, in this container's coordinates: bounds {10, 20, 50,
// 40} give 30, 30. An unknown id shows nothing.
void LSelfDrawnContainer::ShowBubbleTipForChild(int childId, const char* text) {
  float b[4] = {0, 0, 0, 0};
  LSelfDrawnMessage m(SDM_GetBounds, reinterpret_cast<uint64_t>(b), sizeof b);
  if (SendMessageToChildById(childId, m) != 1) return;
  ShowToolTip(text, int((b[0] + b[2]) / 2), int((b[1] + b[3]) / 2));
}
