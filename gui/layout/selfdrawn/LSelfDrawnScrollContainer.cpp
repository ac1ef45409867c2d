/*
 * Draws and drives scroll bars that live inside a scrolling container, and moves the container's
 * content by an integer offset. A press or drag on a bar changes the bar's own state and notifies;
 * the container reads that state back, turns it into a new offset, clamps it, and sends the offset
 * to the bar, which then places its thumb. Layout runs the other way: the extent of the children
 * decides which bars show, then the bars get bounds, a range and an offset, in that order.
 * Children work in content coordinates, bars in the container's unscrolled ones, so input and
 * repainting take separate paths for the two.
 */
#include "gui/layout/selfdrawn/LSelfDrawnScrollContainer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/layout/selfdrawn/LSelfDrawnButton.h"
#include "platform/appkit/AKScrollView.h"
#include "platform/appkit/AKTheme.h"

namespace {

LGuiColor Theme(uint8_t light, uint8_t dark) {
  const uint8_t v = IsDarkThemeEnabled() ? dark : light;
  return MakeGuiColor(v, v, v);
}

bool HasArea(const float r[4]) { return r[2] > r[0] && r[3] > r[1]; }
// An empty box (a themed bar's arrows) holds no point.
bool Inside(const float r[4], float x, float y) {
  // All four edges count as inside, so a point on the seam of two boxes lies in both and the order
  // of the callers' tests decides.
  return HasArea(r) && x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3];
}

// Falls back to 1 when the scale is not positive, so that pixel sizes multiplied by it do not
// collapse to zero.
float PixelScale(const LSelfDrawnControl* c) {
  const float s = c->ScaleSize(1.0);
  return s > 0 ? s : 1.0f;
}

// Floors the edges rather than the size, so boxes that share an edge still meet after rounding:
// 10.6 to 20.4 fills 10 to 20, and a neighbour starting at 20.4 begins at 20. The alpha is forced
// to opaque.
void Fill(LPaintContext* pc, const LGuiColor& c, const float r[4]) {
  if (!HasArea(r)) return;
  LGuiSolidBrush brush(WithAlpha(c, 255));
  pc->FillRect(&brush, std::floor(r[0]), std::floor(r[1]), std::floor(r[2]) - std::floor(r[0]),
               std::floor(r[3]) - std::floor(r[1]));
}

}  // namespace

int ClampScrollOffset(int offset, float extentLow, float extentHigh, float view) {
  // With an extent of 0 to 500 in a view of 200 the range is -300 to 0, so -350 becomes -300 and
  // 20 becomes 0. Content of 100 in the same view gives 0 for both limits. An extentLow of -50
  // raises the upper limit to 50, which brings content before the origin into view.
  const int lower = -std::max(int(extentHigh - view), int(extentLow));
  const int upper = -int(extentLow);
  // A content shorter than the view has lower > upper: the start wins.
  return std::max(std::min(offset, upper), std::min(lower, upper));
}

float SelfDrawnScrollBarThickness(const LSelfDrawnControl* c) {
  if (AKGetThemePainter()) return std::round(float(AKScroller::ScrollerWidth(0, 0)) * PixelScale(c));
  const int t = c->ScaleX(3.0f);
  return float(t > 0 ? t : 24);
}

int ScrollOffsetForBarState(const LSelfDrawnScrollBarState& s, int current, int lineStep) {
  // The most negative offset the bar can ask for, or 0 when the content fits. It must not be
  // positive, since it is also the lower limit of the clamp below.
  const float m = std::min(0.0f, s.trackLength - s.contentLength);
  int delta = 0;
  switch (s.part) {
    case 0:
    // Subtracting current makes the sum below come out as the absolute place of the thumb. With a
    // track of 200 and content of 500, m is -300; position 0.5 asks for -150, so from -100 the
    // delta is -50.
    case 1: delta = int(s.position * m) - current; break;
    // Back towards the start is a positive step, because offsets grow more negative as the content
    // moves on.
    case 2: delta = lineStep; break;
    case 4: delta = -lineStep; break;
    case 6: delta = int(s.trackLength); break;
    case 8: delta = -int(s.trackLength); break;
    default: break;
  }
  // In 64 bits: a huge content length must not wrap the sum round.
  const int64_t next = int64_t(current) + delta;
  // A page forward from -290 with a track of 200 gives -490, which stops at -300 for content of
  // 500.
  return int(std::clamp<int64_t>(next, int64_t(m), 0));
}

// ---- scroll bar

LSelfDrawnScrollBar::LSelfDrawnScrollBar(LSelfDrawnContainer* parent, int id, bool vertical)
    : LSelfDrawnControl(parent, id), vertical(vertical) {
  backColor = Theme(225, 64);
  borderColor = Theme(173, 32);
}

// Stops the repeat timer so that it cannot call OnTimer on a bar that is gone.
LSelfDrawnScrollBar::~LSelfDrawnScrollBar() { KillAllTimers(); }

// Fills a box in the bar's own coordinates, spanning its whole width across. Painting and
// repainting must add bounds to it.
void LSelfDrawnScrollBar::SetAlong(float r[4], float start, float end) const {
  const float w = Width(), h = Height();
  if (vertical) {
    r[0] = 0, r[1] = start, r[2] = w, r[3] = end;
  } else {
    r[0] = start, r[1] = 0, r[2] = end, r[3] = h;
  }
}

// Derives arrows, thumb and scroll flags from bounds, contentLength, position and offset, so it
// must run after a change to any of them. Unthemed, a vertical bar 200 long and 16 thick with
// content of 800 leaves 168 between the arrows; the thumb is a quarter of that, 42, and at
// position 0.5 it spans 79 to 121.
void LSelfDrawnScrollBar::UpdateLayout() {
  themed = AKGetThemePainter() != nullptr;
  thickness = std::min(SelfDrawnScrollBarThickness(this), vertical ? Width() : Height());
  const float t = thickness;
  arrowLength = themed ? 0.0f : t;
  // The full length, arrows included: it stands for the visible part of the content and is also
  // the size of a page step.
  trackLength = vertical ? Height() : Width();
  SetAlong(firstArrow, 0, arrowLength);
  SetAlong(secondArrow, trackLength - arrowLength, trackLength);
  // Without length or content the method stops before dividing, and the thumb and the scroll flags
  // keep their earlier values.
  if (trackLength <= 0) return;
  ratio = contentLength / trackLength;
  if (ratio <= 0) return;
  const float v = trackLength - 2 * arrowLength;
  float length = v * std::min(1.0f, 1.0f / ratio);
  // A long content would shrink the thumb until it could not be grabbed, hence a least length,
  // itself limited to the room v. In the example above, content of 8000 gives 4.2, which is raised
  // to 16. An unthemed horizontal bar has no such minimum.
  if (themed) length = std::max(std::min(v, float(AKScroller::KnobMinimumLength()) * PixelScale(this)), length);
  else if (vertical) length = std::max(std::min(v, t), length);
  thumbFraction = v > 0 ? length / v : std::min(1.0f, 1.0f / ratio);
  const float start = (v - length) * position + arrowLength;
  SetAlong(thumb, start, start + length);
  // Truncated to whole pixels like the offsets, otherwise a fraction of a pixel would leave
  // canScrollForward true at the very end.
  const float range = std::trunc(contentLength - trackLength);
  canScrollBack = offset < 0;
  canScrollForward = offset > -range;
}

void LSelfDrawnScrollBar::RepaintBox(const float box[4]) {
  if (!HasArea(box)) return;
  const float r[4] = {box[0] + bounds[0], box[1] + bounds[1], box[2] + bounds[0], box[3] + bounds[1]};
  // The unclipped path is needed because a bar is not content: InvalidateChildRect would shift the
  // box by the scroll offset and cut it off at the client area, where the bars begin.
  if (parent && !IsNullSelfDrawnControl(parent)) parent->InvalidateChildRectUnclipped(r);
}

// Takes the container's clamped offset and derives the thumb's position from it, replacing the
// position a drag had set. The old thumb box and flags are saved first because UpdateLayout
// overwrites them, and both the old and the new place need repainting.
void LSelfDrawnScrollBar::SetOffset(float value) {
  const float old[4] = {thumb[0], thumb[1], thumb[2], thumb[3]};
  const bool back = canScrollBack, forward = canScrollForward;
  offset = value;
  const float range = std::trunc(contentLength - trackLength);
  // For content of 800 in a track of 200 the range is 600, so offset -300 gives position 0.5. A
  // range of 0 would divide by zero and means the start.
  position = range != 0 ? std::clamp(offset / -range, 0.0f, 1.0f) : 0.0f;
  UpdateLayout();
  RepaintBox(old);
  RepaintBox(thumb);
  if (back != canScrollBack) RepaintBox(firstArrow);
  if (forward != canScrollForward) RepaintBox(secondArrow);
}

void LSelfDrawnScrollBar::Arm(uint32_t ms) {
  armedDelayMs = ms;
  SetTimer(kRepeatTimer, ms);
}

void LSelfDrawnScrollBar::Disarm() {
  armedDelayMs = 0;
  KillTimer(kRepeatTimer);
}

void LSelfDrawnScrollBar::OnTimer(int32_t timerId) {
  if (timerId != kRepeatTimer) return;
  // The press may have ended since the timer was armed, in which case this tick must not scroll.
  if (!IsRepeating()) {
    Disarm();
    return;
  }
  // The press is tested again afterwards because a step can end it, for instance when the bar is
  // hidden and reset. Arming anew replaces the first delay of 500 ms by the 40 ms interval.
  Notify();
  // The container may have deleted the bar's owner meanwhile; the bar itself lives on until then.
  if (IsRepeating()) Arm(kRepeatMs);
}

void LSelfDrawnScrollBar::OnButtonDown(int x, int y) {
  const float fx = float(x), fy = float(y);
  if (Inside(thumb, fx, fy) && HasArea(thumb)) {
    pressedPart = 1;
    pressPoint[0] = fx;
    pressPoint[1] = fy;
    // The drag is measured from this copy and the press point, not from the last move, so rounding
    // to whole offsets does not add up and the thumb returns exactly when the pointer does.
    memcpy(dragStart, thumb, sizeof thumb);
    // Keeps the moves and the release coming to this bar while the pointer is outside it.
    SetMouseCapture(handle);
    RepaintBox(thumb);
    return;
  }
  if (Inside(firstArrow, fx, fy) || Inside(secondArrow, fx, fy)) {
    pressedPart = Inside(firstArrow, fx, fy) ? 2 : 4;
    // Held with the mouse: a release off the bar must still end the repetition.
    SetMouseCapture(handle);
    // The first step happens at once; the timer is armed only if the press still holds after it.
    Notify();
    if (IsRepeating()) Arm(kFirstRepeatMs);
    RepaintBox(pressedPart == 2 ? firstArrow : secondArrow);
    return;
  }
  const float a = Along(fx, fy);
  // Neither the thumb nor an arrow was hit, so this is the trough. With the first arrow ending at
  // 16 and the thumb at 79 to 121, a click at 40 pages back and one at 150 pages forward. A page
  // press takes no capture and does not repeat.
  pressedPart = a >= End(firstArrow) && a < Start(thumb) ? 6 : 8;
  Notify();
}

void LSelfDrawnScrollBar::OnPointerMove(int x, int y) {
  const float fx = float(x), fy = float(y);
  if (pressedPart == 1) {
    const float lowest = End(firstArrow) - Start(dragStart);
    const float highest = Start(secondArrow) - End(dragStart);
    // Limits the movement so that the thumb stays between the arrows. The inner max keeps the
    // upper limit from falling below the lower one, which std::clamp requires.
    const float d = std::clamp(Along(fx, fy) - Along(pressPoint[0], pressPoint[1]), lowest, std::max(lowest, highest));
    const float free = trackLength - 2 * arrowLength - (End(dragStart) - Start(dragStart));
    // The thumb's start within its free travel. A thumb of 42 dragged from 79 by 30 in a track of
    // 200 with arrows of 16 gives (79 + 30 - 16) / 126, about 0.74. Without free travel the
    // position is 0.
    position = free > 0 ? std::clamp((Start(dragStart) + d - End(firstArrow)) / free, 0.0f, 1.0f) : 0.0f;
    Notify();
  }
  const int old = hoverPart;
  // hoverPart is numbered differently from pressedPart: the thumb is 0 here but 1 there, and the
  // second arrow 2 instead of 4. The value also indexes the boxes below, where 3 has none.
  hoverPart = Inside(firstArrow, fx, fy) ? 1 : Inside(secondArrow, fx, fy) ? 2 : Inside(thumb, fx, fy) ? 0 : 3;
  if (old != hoverPart) {
    const float* boxes[4] = {thumb, firstArrow, secondArrow, nullptr};
    if (boxes[old]) RepaintBox(boxes[old]);
    if (boxes[hoverPart]) RepaintBox(boxes[hoverPart]);
  }
}

void LSelfDrawnScrollBar::EndPress() {
  // Kept in a local because pressedPart must already be 0 when the boxes are repainted, while the
  // part still tells which one to repaint. A page press has no timer, capture or pressed look to
  // undo.
  const int part = pressedPart;
  if (part == 2 || part == 4) Disarm();
  if ((part == 1 || part == 2 || part == 4) && HasMouseCapture(handle)) ReleaseMouseCapture();
  pressedPart = 0;
  if (part == 1) RepaintBox(thumb);
  if (part == 2) RepaintBox(firstArrow);
  if (part == 4) RepaintBox(secondArrow);
}

int LSelfDrawnScrollBar::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_ResetScrollBar:
      // Ends a running press first, so that a bar being hidden holds neither the mouse nor a
      // repeat timer.
      EndPress();
      position = 0;
      offset = 0;
      UpdateLayout();
      return 1;
    case SDM_SetScrollBarPos: SetOffset(float(m.GetInt())); return 1;
    case SDM_GetScrollBarState: {
      void* p = m.GetStruct(sizeof(LSelfDrawnScrollBarState), false);
      if (!p) return 6;
      // The initialisers follow the field order of the struct, which the container receives as raw
      // bytes.
      const LSelfDrawnScrollBarState s{pressedPart, contentLength, trackLength, offset, position};
      memcpy(p, &s, sizeof s);
      return 1;
    }
    case SDM_SetScrollRange: {
      if ((uint32_t(m.code) & 0xFE000000u) != 0x1E000000u || !m.value) return 6;
      float v;
      memcpy(&v, reinterpret_cast<const void*>(m.value), sizeof v);
      // An infinite or NaN length would spread into the ratio and the thumb, so it counts as no
      // content. Position and offset stay as they are; the container sends the offset afterwards
      // to fit them to the new range.
      contentLength = std::isfinite(v) ? std::max(0.0f, v) : 0.0f;
      UpdateLayout();
      return 1;
    }
    case SDM_SetBounds: {
      const int r = LSelfDrawnControl::HandleMessage(m);
      if (r == 1) UpdateLayout();
      return r;
    }
    default: return LSelfDrawnControl::HandleMessage(m);
  }
}

int LSelfDrawnScrollBar::DispatchInputEvent(LSelfDrawnMessage& e) {
  int x = 0, y = 0;
  switch (e.code) {
    case SDE_LButtonDown:
    // The second press of a quick pair arrives as a double click; taking it as a plain press keeps
    // fast clicks on an arrow or the trough from losing steps.
    case SDE_LButtonDblClk:
      e.GetPoint(&x, &y);
      OnButtonDown(x, y);
      return 1;
    case SDE_MouseEnter: return 1;
    case SDE_LButtonUp: EndPress(); return 1;
    case SDE_MouseMove:
      e.GetPoint(&x, &y);
      OnPointerMove(x, y);
      return 1;
    case SDE_MouseLeave:
      // While an arrow is held the bar keeps the mouse: only the release ends the repetition.
      if (!HasMouseCapture(handle)) Disarm();
      if (hoverPart != 3) {
        hoverPart = 3;
        Invalidate();
      }
      return 1;
    default: return 0;
  }
}

// Returns false when the theme cannot draw the trough, and Paint then draws the bar itself. When
// nothing can scroll, the trough alone is the finished bar.
bool LSelfDrawnScrollBar::PaintThemed(LPaintContext* pc) {
  if (!themed) return false;
  const unsigned axis = vertical ? kAKThemeVertical : 0u;
  const double scale = PixelScale(this);
  if (!DrawSelfDrawnThemePart(pc, AKThemePart::kScrollbarTrough, bounds, axis, scale, nullptr, nullptr)) return false;
  if (!canScrollBack && !canScrollForward) return true;
  // The slider across the whole trough: the theme's margins place it.
  const float slider[4] = {bounds[0] + (vertical ? 0 : thumb[0]), bounds[1] + (vertical ? thumb[1] : 0),
                           vertical ? bounds[2] : bounds[0] + thumb[2], vertical ? bounds[1] + thumb[3] : bounds[3]};
  const unsigned state = axis | (pressedPart == 1 ? kAKThemePressed : hoverPart == 0 ? kAKThemeHover : 0u);
  DrawSelfDrawnThemePart(pc, AKThemePart::kScrollbarSlider, slider, state, scale, nullptr, nullptr);
  return true;
}

void LSelfDrawnScrollBar::Paint(LPaintContext* pc) {
  if (PaintThemed(pc)) return;
  // Antialiasing is off for the boxes, to keep their edges sharp, and on for the slanted sides of
  // the arrows. It is left on at the end.
  pc->SetShouldAntialias(false);
  const float r[4] = {bounds[0], bounds[1], bounds[2], bounds[3]};
  Fill(pc, backColor, r);
  auto moved = [&](const float b[4], float out[4]) {
    out[0] = b[0] + bounds[0], out[1] = b[1] + bounds[1], out[2] = b[2] + bounds[0], out[3] = b[3] + bounds[1];
  };
  const LGuiColor hovered = Theme(150, 92), pressed = Theme(120, 75);
  const LGuiColor glyph = Theme(80, 200), glyphPressed = Theme(48, 235), glyphOff = Theme(164, 92);
  for (int i = 0; i < 2; ++i) {
    const float* box = i == 0 ? firstArrow : secondArrow;
    const bool can = i == 0 ? canScrollBack : canScrollForward;
    // The loop index maps to pressedPart as 2 and 4 but to hoverPart as 1 and 2.
    const bool isPressed = pressedPart == (i == 0 ? 2 : 4);
    float b[4];
    moved(box, b);
    if (can && (isPressed || hoverPart == i + 1)) Fill(pc, isPressed ? pressed : hovered, b);
    // A quarter of the bar's thickness sizes the arrow. In a 16 pixel box at the origin q is 4, so
    // the first arrow has its tip at y 6 and its base at y 10, from x 4 to 12.
    const float q = (vertical ? b[2] - b[0] : b[3] - b[1]) / 4;
    const float cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
    LGuiSolidBrush brush(WithAlpha(!can ? glyphOff : isPressed ? glyphPressed : glyph, 255));
    pc->SetShouldAntialias(true);
    const float dir = i == 0 ? -1.0f : 1.0f;  // towards the start or the end
    if (vertical) {
      pc->FillTriangle(&brush, int(cx), int(cy + dir * q / 2), int(cx - q), int(cy - dir * q / 2), int(cx + q),
                       int(cy - dir * q / 2));
    } else {
      pc->FillTriangle(&brush, int(cx + dir * q / 2), int(cy), int(cx - dir * q / 2), int(cy - q),
                       int(cx - dir * q / 2), int(cy + q));
    }
    pc->SetShouldAntialias(false);
  }
  if (canScrollBack || canScrollForward) {
    float b[4];
    moved(thumb, b);
    if (vertical) {
      b[0] += 2, b[2] -= 2;
    } else {
      b[1] += 2, b[3] -= 2;
    }
    Fill(pc, pressedPart == 1 ? Theme(120, 100) : hoverPart == 0 ? Theme(150, 125) : Theme(170, 100), b);
  }
  pc->SetShouldAntialias(true);
}

LSelfDrawnScrollCorner::LSelfDrawnScrollCorner(LSelfDrawnContainer* parent, int id) : LSelfDrawnControl(parent, id) {
  backColor = Theme(225, 64);
}

void LSelfDrawnScrollCorner::Paint(LPaintContext* pc) {
  // Under the theme the bars' background runs on through the corner.
  if (DrawSelfDrawnThemePart(pc, AKThemePart::kScrollbarTrough, bounds, kAKThemeVertical, PixelScale(this), nullptr,
                             nullptr)) {
    return;
  }
  pc->SetShouldAntialias(false);
  Fill(pc, backColor, bounds);
  pc->SetShouldAntialias(true);
}

// ---- scroll container

LSelfDrawnScrollContainer::~LSelfDrawnScrollContainer() { DestroyScrollChildren(); }

// The three parts are created and destroyed together, so testing verticalBar stands for all of
// them and a second call does nothing. They stay hidden until UpdateScrollBars decides.
void LSelfDrawnScrollContainer::CreateScrollChildren() {
  if (verticalBar) return;
  verticalBar = std::make_unique<LSelfDrawnScrollBar>(this, id + 1, true);
  horizontalBar = std::make_unique<LSelfDrawnScrollBar>(this, id + 2, false);
  corner = std::make_unique<LSelfDrawnScrollCorner>(this, id + 3);
  for (LSelfDrawnControl* c : {static_cast<LSelfDrawnControl*>(verticalBar.get()),
                               static_cast<LSelfDrawnControl*>(horizontalBar.get()),
                               static_cast<LSelfDrawnControl*>(corner.get())}) {
    c->visible = false;
    RegisterSelfDrawnControl(c);
  }
}

void LSelfDrawnScrollContainer::DestroyScrollChildren() {
  // The capture must be dropped while the bars still exist, since their handles are compared;
  // otherwise captureChild would go on naming a destroyed bar.
  for (uint64_t* h : {&captureChild}) {
    if (verticalBar && (*h == verticalBar->handle || *h == horizontalBar->handle)) {
      *h = 0;
      captureOn = false;
    }
  }
  verticalBar.reset();
  horizontalBar.reset();
  corner.reset();
  verticalShown = horizontalShown = false;
}

void LSelfDrawnScrollContainer::OnDestroy() {
  DestroyScrollChildren();
  LSelfDrawnContainer::OnDestroy();
}

float LSelfDrawnScrollContainer::Thickness() const { return SelfDrawnScrollBarThickness(this); }

void LSelfDrawnScrollContainer::GetClientRect(float out[4]) const {
  memcpy(out, bounds, sizeof bounds);
  if (horizontalShown) out[3] -= Thickness();
  if (verticalShown) out[2] -= Thickness();
}

void LSelfDrawnScrollContainer::GetContentOffset(int* dx, int* dy) const {
  *dx = scrollX;
  *dy = scrollY;
}

int LSelfDrawnScrollContainer::GetTotalScrollX() const { return LSelfDrawnContainer::GetTotalScrollX() + scrollX; }
int LSelfDrawnScrollContainer::GetTotalScrollY() const { return LSelfDrawnContainer::GetTotalScrollY() + scrollY; }

// Content is drawn at its own place plus the offset: with scrollY at -120 a point at 150 lands at
// 30. DispatchInputEvent does the reverse for pointer positions.
void LSelfDrawnScrollContainer::PointToCanvas(int* x, int* y) const {
  *x += scrollX;
  *y += scrollY;
  LSelfDrawnContainer::PointToCanvas(x, y);
}

// Clamps and stores the offset, then passes it to the bar. It does not consult scrollingEnabled;
// without bars the offset is still stored.
void LSelfDrawnScrollContainer::SetScrollX(int x) {
  const float w = Width() - (verticalShown ? Thickness() : 0);
  const int next = ClampScrollOffset(x, contentExtent[0], contentExtent[2], w);
  const int old = scrollX;
  scrollX = next;
  if (!horizontalBar) return;
  // Sent even when the offset is unchanged, because the bar's range may be new or a drag may have
  // set a position that has to be matched to the clamped offset. The negative value travels as its
  // 32-bit pattern.
  LSelfDrawnMessage pos(SDM_SetScrollBarPos, uint64_t(uint32_t(next)), 0);
  horizontalBar->HandleMessage(pos);
  if (next != old) {
    float client[4];
    GetClientRect(client);
    // The client area relative to the container itself, already free of scrolling, hence the
    // unclipped call. The bars repaint their own changed boxes.
    const float local[4] = {0, 0, client[2] - client[0], client[3] - client[1]};
    InvalidateChildRectUnclipped(local);
  }
}

void LSelfDrawnScrollContainer::SetScrollY(int y) {
  const float h = Height() - (horizontalShown ? Thickness() : 0);
  const int next = ClampScrollOffset(y, contentExtent[1], contentExtent[3], h);
  const int old = scrollY;
  scrollY = next;
  if (!verticalBar) return;
  LSelfDrawnMessage pos(SDM_SetScrollBarPos, uint64_t(uint32_t(next)), 0);
  verticalBar->HandleMessage(pos);
  if (next != old) {
    float client[4];
    GetClientRect(client);
    const float local[4] = {0, 0, client[2] - client[0], client[3] - client[1]};
    InvalidateChildRectUnclipped(local);
  }
}

void LSelfDrawnScrollContainer::OnVerticalBar() {
  if (!verticalBar) return;
  LSelfDrawnScrollBarState s{};
  LSelfDrawnMessage m(SDM_GetScrollBarState, reinterpret_cast<uint64_t>(&s), sizeof s);
  if (verticalBar->HandleMessage(m) != 1) return;
  // Goes through the message rather than SetScrollY, so scrollingEnabled, false by default, also
  // governs the vertical bar. The horizontal bar calls SetScrollX directly and has no such switch.
  LSelfDrawnMessage set(SDM_SetScrollY, uint64_t(uint32_t(ScrollOffsetForBarState(s, scrollY, lineStep))), 0);
  HandleMessage(set);
}

void LSelfDrawnScrollContainer::OnHorizontalBar() {
  if (!horizontalBar) return;
  LSelfDrawnScrollBarState s{};
  LSelfDrawnMessage m(SDM_GetScrollBarState, reinterpret_cast<uint64_t>(&s), sizeof s);
  if (horizontalBar->HandleMessage(m) != 1) return;
  SetScrollX(ScrollOffsetForBarState(s, scrollX, lineStep));
}

void LSelfDrawnScrollContainer::OnChildCommand(int childId, int64_t argument) {
  // Stored before notifying, so that a listener can ask with SDM_GetNotifySource which bar moved:
  // kind 1 is vertical, 2 horizontal, 0 another child.
  notifySourceId = childId;
  notifySourceKind = 0;
  if (verticalBar && childId == id + 1) {
    OnVerticalBar();
    notifySourceKind = 1;
    NotifyWithArg(1);
  } else if (horizontalBar && childId == id + 2) {
    OnHorizontalBar();
    notifySourceKind = 2;
    NotifyWithArg(2);
  } else {
    LSelfDrawnContainer::OnChildCommand(childId, argument);
  }
}

// Bounding box of the visible children that have an area. Children at (10, 20, 110, 60) and (10,
// 80, 200, 300) with an extra bottom space of 10 give (0, 0, 200, 310).
void LSelfDrawnScrollContainer::UpdateContentExtent() {
  bool any = false;
  float e[4] = {0, 0, 0, 0};
  for (const auto& c : children) {
    if (!c->visible || !HasArea(c->bounds)) continue;
    // The first child seeds the box; starting from zeros would hold the high edges at 0 even if
    // the children all ended before the origin.
    if (!any) {
      memcpy(e, c->bounds, sizeof e);
      any = true;
      continue;
    }
    e[0] = std::min(e[0], c->bounds[0]);
    e[1] = std::min(e[1], c->bounds[1]);
    e[2] = std::max(e[2], c->bounds[2]);
    e[3] = std::max(e[3], c->bounds[3]);
  }
  // From the origin: a margin above the first child stays part of the content.
  e[0] = std::min(e[0], 0.0f);
  e[1] = std::min(e[1], 0.0f);
  e[3] += float(extraBottomSpace);
  memcpy(contentExtent, e, sizeof e);
}

void LSelfDrawnScrollContainer::DecideScrollBars(bool* v, bool* h) const {
  const float t = Thickness();
  const float cw = contentExtent[2] - contentExtent[0], ch = contentExtent[3] - contentExtent[1];
  float viewH = Height();
  *h = Width() < cw;
  if (*h) viewH -= t;
  *v = ch > viewH;
  // The vertical bar takes width, which can make a horizontal bar necessary after all. With a
  // thickness of 16, a view of 300 by 200 and content of 290 by 250, the width fits at first, but
  // only 284 remain beside the vertical bar. The vertical bar already shows then, so no further
  // pass is needed.
  if (*v && !*h) *h = cw > Width() - t;
}

void LSelfDrawnScrollContainer::UpdateScrollBars() {
  UpdateContentExtent();
  if (!verticalBar || !horizontalBar || !corner) return;
  const bool wasV = verticalShown, wasH = horizontalShown;
  // The shown flags are set before anything is placed, because SetScrollX, SetScrollY and
  // GetClientRect subtract the bars' thickness according to them.
  DecideScrollBars(&verticalShown, &horizontalShown);
  verticalBar->visible = verticalShown;
  horizontalBar->visible = horizontalShown;
  corner->visible = verticalShown && horizontalShown;
  const float t = Thickness(), W = Width(), H = Height();
  auto place = [](LSelfDrawnControl* c, float l, float tp, float r, float b) {
    float bb[4] = {l, tp, r, b};
    LSelfDrawnMessage m(SDM_SetBounds, reinterpret_cast<uint64_t>(bb), sizeof bb);
    c->HandleMessage(m);
  };
  auto range = [](LSelfDrawnScrollBar* bar, float length) {
    LSelfDrawnMessage m(SDM_SetScrollRange, reinterpret_cast<uint64_t>(&length), sizeof length);
    bar->HandleMessage(m);
  };
  // Bounds, then range, then offset: the bar works out its position from content length less track
  // length, so both must be current when SetScrollY sends the offset.
  place(verticalBar.get(), W - t, 0, W, H - (horizontalShown ? t : 0));
  range(verticalBar.get(), contentExtent[3] - contentExtent[1]);
  const int y = ClampScrollOffset(scrollY, contentExtent[1], contentExtent[3], H - (horizontalShown ? t : 0));
  SetScrollY(y);
  place(horizontalBar.get(), 0, H - t, W - (verticalShown ? t : 0), H);
  range(horizontalBar.get(), contentExtent[2] - contentExtent[0]);
  SetScrollX(ClampScrollOffset(scrollX, contentExtent[0], contentExtent[2], W - (verticalShown ? t : 0)));
  place(corner.get(), W - t, H - t, W, H);
  // A bar that has just vanished may still be pressed. The reset ends that press, and the offset
  // returns to 0.
  if (wasV && !verticalShown) {
    LSelfDrawnMessage reset(SDM_ResetScrollBar, 0, 0);
    verticalBar->HandleMessage(reset);
    SetScrollY(0);
  }
  if (wasH && !horizontalShown) {
    LSelfDrawnMessage reset(SDM_ResetScrollBar, 0, 0);
    horizontalBar->HandleMessage(reset);
    SetScrollX(0);
  }
  if (wasV != verticalShown || wasH != horizontalShown) Invalidate();
}

int LSelfDrawnScrollContainer::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_GetScrollY:
    case SDM_GetScrollX: m.SetIntResult(m.code == SDM_GetScrollY ? scrollY : scrollX); return 1;
    case SDM_SetScrollY:
      // Reports the message as handled even while scrolling is disabled; the offset then stays as
      // it is.
      if (scrollingEnabled) SetScrollY(m.GetInt());
      return 1;
    case SDM_SetScrollX: SetScrollX(m.GetInt()); return 1;
    case SDM_GetClientRect: {
      void* p = m.GetStruct(16, false);
      if (!p) return 5;
      float r[4];
      GetClientRect(r);
      memcpy(p, r, sizeof r);
      return 1;
    }
    case SDM_GetNotifySource: {
      void* p = m.GetStruct(8, false);
      if (!p) return 5;
      const int32_t v[2] = {notifySourceKind, notifySourceId};
      memcpy(p, v, sizeof v);
      return 1;
    }
    case SDM_SetWheelToChildren: wheelToChildren = m.GetBool(); return 1;
    case SDM_SetBounds: {
      // The size is taken before the base class changes the bounds. A mere move needs no new
      // layout, since the bars are placed relative to the container.
      const float w = Width(), h = Height();
      const int r = LSelfDrawnContainer::HandleMessage(m);
      if (r == 1 && (w != Width() || h != Height())) UpdateScrollBars();
      return r;
    }
    default: return LSelfDrawnContainer::HandleMessage(m);
  }
}

bool LSelfDrawnScrollContainer::OnBar(const LSelfDrawnScrollBar* bar, int x, int y) const {
  return bar && bar->visible && Inside(bar->bounds, float(x), float(y));
}

// Makes enter and leave events for the bars from pointer positions, comparing with each bar's
// stored hover so that only a change sends one. The point is made relative to the bar: x 290 on a
// bar starting at 284 becomes 6.
void LSelfDrawnScrollContainer::TrackBarHover(int x, int y) {
  for (LSelfDrawnScrollBar* bar : {verticalBar.get(), horizontalBar.get()}) {
    if (!bar) continue;
    const bool on = OnBar(bar, x, y);
    if (on == bar->hover) continue;
    bar->hover = on;
    LSelfDrawnMessage e(on ? SDE_MouseEnter : SDE_MouseLeave, uint64_t(uint32_t(x - int(bar->bounds[0]))),
                        uint64_t(uint32_t(y - int(bar->bounds[1]))));
    bar->DispatchInputEvent(e);
  }
}

int LSelfDrawnScrollContainer::RouteToBars(LSelfDrawnMessage& e) {
  if ((e.code & 0xFC000) != 0x4000 || !verticalBar) return 0;
  for (LSelfDrawnScrollBar* bar : {verticalBar.get(), horizontalBar.get()}) {
    // A bar holding the capture gets the event wherever the pointer is, which keeps a drag going
    // beyond the bar. If another child holds it, the bars get nothing.
    if (captureOn && captureChild == bar->handle) {
      DispatchToChild(bar->handle, e);
      return 1;
    }
  }
  if (captureOn) return 0;
  int x = 0, y = 0;
  if (e.code == SDE_MouseWheel || e.code == SDE_MouseHWheel || !e.GetPoint(&x, &y)) return 0;
  if (e.code == SDE_MouseMove) {
    TrackBarHover(x, y);
    // Content can lie beneath a bar, so a child there must not stay highlighted while the pointer
    // is on the bar.
    if (OnBar(verticalBar.get(), x, y) || OnBar(horizontalBar.get(), x, y)) ClearHover();
  }
  for (LSelfDrawnScrollBar* bar : {verticalBar.get(), horizontalBar.get()}) {
    if (OnBar(bar, x, y)) {
      DispatchToChild(bar->handle, e);
      return 1;
    }
  }
  return 0;
}

int LSelfDrawnScrollContainer::DispatchInputEvent(LSelfDrawnMessage& e) {
  // The bars come first, while the point is still in the container's unscrolled coordinates.
  if (RouteToBars(e)) return 1;
  if (e.code == SDE_MouseWheel || e.code == SDE_MouseHWheel) {
    if (wheelToChildren && LSelfDrawnContainer::DispatchInputEvent(e) == 1) return 1;
    // The wheel data is three 32-bit integers, the last being the distance to add: -40 with -60
    // asks for -100, which is then clamped. The event counts as handled even at the end of the
    // range.
    if (e.size != 12 || !e.value) return 0;
    int32_t p[3];
    memcpy(p, reinterpret_cast<const void*>(e.value), sizeof p);
    const bool vert = e.code == SDE_MouseWheel;
    LSelfDrawnMessage set(vert ? SDM_SetScrollY : SDM_SetScrollX,
                          uint64_t(uint32_t((vert ? scrollY : scrollX) + p[2])), 0);
    HandleMessage(set);
    return 1;
  }
  // A point far outside both bars makes each hovered one receive its leave event.
  if (e.code == SDE_MouseLeave) TrackBarHover(-1000000, -1000000);
  if ((e.code & 0xFC000) == 0x4000 && (scrollX || scrollY)) {
    // Into content coordinates.
    const int form = e.code & 0x3C00;
    if (form == 0x0400) {
      // With scrollY at -120 a pointer at y 30 means content at 150. The event is changed in
      // place, and in the other form so is the buffer it points to, so the caller sees content
      // coordinates afterwards.
      e.value = uint64_t(uint32_t(int32_t(uint32_t(e.value)) - scrollX));
      e.size = uint64_t(uint32_t(int32_t(uint32_t(e.size)) - scrollY));
    } else if (form == 0x1C00 && e.value) {
      auto* p = reinterpret_cast<int32_t*>(e.value);
      p[0] -= scrollX;
      p[1] -= scrollY;
    }
  }
  return LSelfDrawnContainer::DispatchInputEvent(e);
}

void LSelfDrawnScrollContainer::InvalidateChildRect(const float rect[4]) {
  if (!HasArea(rect)) return;
  // From content coordinates to the container's own, the same shift that Paint gives the children.
  float r[4] = {rect[0] + float(scrollX), rect[1] + float(scrollY), rect[2] + float(scrollX), rect[3] + float(scrollY)};
  // Content under the bars does not show.
  float client[4];
  GetClientRect(client);
  r[2] = std::min(r[2], client[2] - client[0]);
  r[3] = std::min(r[3], client[3] - client[1]);
  LSelfDrawnContainer::InvalidateChildRect(r);
}

// Takes a rectangle already in the container's coordinates, from a bar or for the whole client
// area, so no scroll offset is added.
void LSelfDrawnScrollContainer::InvalidateChildRectUnclipped(const float rect[4]) {
  LSelfDrawnContainer::InvalidateChildRectUnclipped(rect);
}

void LSelfDrawnScrollContainer::Paint(LPaintContext* pc) {
  // With no bar shown and both offsets 0 there is nothing to shift or to keep clear of, and the
  // plain painting is enough.
  if (!verticalBar || (!verticalShown && !horizontalShown && !scrollX && !scrollY)) {
    LSelfDrawnContainer::Paint(pc);
    return;
  }
  float client[4];
  GetClientRect(client);
  pc->PushClip();
  if (cairo_t* cr = pc->DrawableContext()) {
    // Keeps scrolled content from painting over the bars. The size is held at 0 or more because a
    // container smaller than a bar's thickness has a negative client area.
    cairo_rectangle(cr, client[0], client[1], std::max(0.0f, client[2] - client[0]), std::max(0.0f, client[3] - client[1]));
    cairo_clip(cr);
  }
  PaintChildren(pc, float(scrollX), float(scrollY));
  pc->PopClip();
  // The bars are painted after the clip is removed, as they lie outside the client area. Their
  // bounds are relative to the container, so its origin is added here and taken off again at the
  // end.
  pc->Translate(bounds[0], bounds[1]);
  if (verticalShown) verticalBar->Paint(pc);
  if (horizontalShown) horizontalBar->Paint(pc);
  if (verticalShown && horizontalShown) corner->Paint(pc);
  pc->Translate(-bounds[0], -bounds[1]);
}
