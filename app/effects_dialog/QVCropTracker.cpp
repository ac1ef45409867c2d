/*
 * Keeps a crop rectangle in view coordinates, lets the mouse move or reshape it, and converts
 * between it and crop settings measured in a picture of W by H. The dragged corners may cross, so
 * ordered edges are derived from them for hit tests and positions. A press picks a handle, moves
 * reshape the rectangle and message the owner, and the release ends the drag. Synchronise supplies
 * the bounds that dragging clamps to and sizes are divided by, so it has to come first; it also
 * decides whether the rectangle or the settings give way.
 */
#include "app/effects_dialog/QVCropTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "options/EffectsOptions.h"
#include "gui/framework/LInterfaceResources.h"
#include "gui/framework/LWindow.h"
#include "gui/framework/LWindowMessages.h"
#include "gui/cocoa/LCocoaViews.h"

namespace {

int Clamp(int v, int a, int b) { return v <= a ? a : std::min(v, b); }
bool Within(int v, int a, int b) { return v >= a && v <= b; }
// Halves away from zero.
int Nearest(double v) { return int(std::lround(v)); }

}  // namespace

void QVCropTracker::Send(int message) {
  if (owner && owner->view) SendWindowMessage(static_cast<AKView*>(owner->view), message, 0, 0);
}

void QVCropTracker::SetCursorKind(Cursor kind) {
  cursor = kind;
  switch (kind) {
    case CursorArrow: SetArrowCursor(); break;
    case CursorMove: SetMoveCursor(); break;
    case CursorNESW: SetSizeNESWCursor(); break;
    case CursorNWSE: SetSizeNWSECursor(); break;
    default: SetMoveCursor(); break;
  }
}

// Derives the ordered edges and leaves x1..y2 as they are, so a crossed rectangle still knows
// which corner is being dragged. Run it after changing the corners and before reading left, top,
// right or bottom.
void QVCropTracker::Normalise() {
  left = std::min(x1, x2);
  top = std::min(y1, y2);
  right = std::max(x1, x2);
  bottom = std::max(y1, y2);
}

void QVCropTracker::LayoutAreas() {
  const float cw = owner ? owner->charWidthPixels : 8.0f;
  // Handles scale with the character width: 8 pixels give int(6.72 + 0.5) = 7.
  const int s = int(0.84f * cw + 0.5f);
  handleSize = s;
  Normalise();
  // An empty rectangle leaves every area zero, which HitTest skips, so nothing can be grabbed.
  for (auto& a : areas) a[0] = a[1] = a[2] = a[3] = 0;
  if (left >= right || top >= bottom) return;
  auto set = [&](int i, int x, int y) {
    areas[i][0] = x;
    areas[i][1] = y;
    areas[i][2] = x + s;
    areas[i][3] = y + s;
  };
  // Corners follow the stored corners, so a rectangle dragged inside out keeps its numbering.
  const int ex1 = x1 <= x2 ? left : right - s, ex2 = x1 <= x2 ? right - s : left;
  const int ey1 = y1 <= y2 ? top : bottom - s, ey2 = y1 <= y2 ? bottom - s : top;
  const int mx = left + (right - left - s) / 2, my = top + (bottom - top - s) / 2;
  set(0, ex1, ey1);
  set(1, mx, ey1);
  set(2, ex2, ey1);
  set(3, ex1, my);
  set(4, ex2, my);
  set(5, ex1, ey2);
  set(6, mx, ey2);
  set(7, ex2, ey2);
  areas[8][0] = left;
  areas[8][1] = top;
  areas[8][2] = right;
  areas[8][3] = bottom;
}

int QVCropTracker::HitTest(int x, int y) {
  LayoutAreas();
  // The handles come before the body (8), which they overlap, so a point in both grabs the handle.
  for (int i = 0; i < 9; ++i) {
    const int* a = areas[i];
    if (a[0] == a[2] || a[1] == a[3]) continue;
    if (x >= a[0] && x <= a[2] && y >= a[1] && y <= a[3]) return i;
  }
  return -1;
}

void QVCropTracker::OnLButtonDown(int x, int y) {
  activeHandle = -1;
  anchorX = anchorY = 0;
  SetCursorKind(CursorArrow);
  activeHandle = HitTest(x, y);
  if (activeHandle == 8) {
    // For the body the anchor is the grab offset inside the rectangle; for a handle it is the
    // press point, from which corner drags measure the pointer's travel.
    anchorX = x - left;
    anchorY = y - top;
  } else if (activeHandle >= 0) {
    anchorX = x;
    anchorY = y;
  }
}

void QVCropTracker::OnMouseMove(int x, int y) {
  if (activeHandle < 0) {
    const int hit = HitTest(x, y);
    // With exactly one axis crossed, corners 0 and 7 lie on the other diagonal, so the two
    // diagonal cursors swap.
    const bool flippedOnce = (x1 > x2) != (y1 > y2);
    switch (hit) {
      case -1: SetCursorKind(CursorArrow); break;
      case 1:
      case 6: SetCursorKind(CursorVertical); break;
      case 3:
      case 4: SetCursorKind(CursorHorizontal); break;
      case 8: SetCursorKind(CursorMove); break;
      case 0:
      case 7: SetCursorKind(flippedOnce ? CursorNESW : CursorNWSE); break;
      default: SetCursorKind(flippedOnce ? CursorNWSE : CursorNESW); break;
    }
    return;
  }
  Drag(x, y);
  // Drag has already sent the changed message, so the owner gets that one first and the step
  // message second.
  Send(kCropMessageStep);
}

void QVCropTracker::Drag(int x, int y) {
  const float r = aspectRatio;
  const int hl = boundsLeft, hr = boundsRight, vt = boundsTop, vb = boundsBottom;
  auto cx = [&](int v) { return Clamp(v, hl, hr); };
  auto cy = [&](int v) { return Clamp(v, vt, vb); };
  const int h = activeHandle;
  if (h == 8) {
    const int w = std::abs(x2 - x1), hh = std::abs(y2 - y1);
    // Moving keeps the size and stops at the bounds: with bounds 0 to 200, width 50, pointer 190
    // and offset 10, 180 becomes 150. The assignments below keep crossed corners crossed.
    const int nl = Clamp(x - anchorX, hl, std::abs(hr - w));
    const int nt = Clamp(y - anchorY, vt, std::abs(vb - hh));
    if (x1 <= x2) { x1 = nl; x2 = nl + w; } else { x2 = nl; x1 = nl + w; }
    if (y1 <= y2) { y1 = nt; y2 = nt + hh; } else { y2 = nt; y1 = nt + hh; }
  } else if (r <= 0) {
    // Without a ratio each handle moves just its own edges, which may pass the opposite ones.
    if (h == 0 || h == 3 || h == 5) x1 = cx(x);
    if (h == 2 || h == 4 || h == 7) x2 = cx(x);
    if (h == 0 || h == 1 || h == 2) y1 = cy(y);
    if (h == 5 || h == 6 || h == 7) y2 = cy(y);
  } else if (h == 3) {
    x1 = cx(x);
    // Handles 3 and 1 keep x2, y2 fixed, 4 and 6 keep x1, y1. The other axis follows the ratio and
    // may be clamped, so the dragged one is then refitted: ratio 2, x2 = 200, y2 = 60 and x1
    // dragged to 0 want y1 = -40, get 0, and x1 goes back to 200 - 120 = 80.
    y1 = cy(y2 - int((x2 - x1) / r));
    const int d = int((y2 - y1) * r);
    if (int(r * (x2 - x1)) != d) x1 = cx(x2 - d);
  } else if (h == 1) {
    y1 = cy(y);
    const int d = int((y2 - y1) * r);
    x1 = cx(x2 - d);
    if (d != int(r * (x2 - x1))) y1 = cy(y2 - int((x2 - x1) / r));
  } else if (h == 4) {
    x2 = cx(x);
    y2 = cy(y1 + int((x2 - x1) / r));
    const int d = int((y2 - y1) * r);
    if (int(r * (x2 - x1)) != d) x2 = cx(x1 + d);
  } else if (h == 6) {
    y2 = cy(y);
    const int d = int((y2 - y1) * r);
    x2 = cx(x1 + d);
    if (d != int(r * (x2 - x1))) y2 = cy(y1 + int((x2 - x1) / r));
  } else {
    // Corners: the opposite corner stays; one coordinate follows the pointer, the other the ratio.
    const bool movesX1 = h == 0 || h == 5, movesY1 = h == 0 || h == 2;
    auto widthY = [&](int mx) {
      const int w = movesX1 ? x2 - mx : mx - x1;
      return movesY1 ? y2 - int(w / r) : y1 + int(w / r);
    };
    auto heightX = [&](int my) {
      const int hh = movesY1 ? y2 - my : my - y1;
      return movesX1 ? x2 - int(r * hh) : x1 + int(r * hh);
    };
    const int dx = std::abs(anchorX - x), dy = std::abs(anchorY - y);
    bool byWidth;
    // When the y that follows from the pointer's x is within bounds, x leads unless the x that
    // follows from y also fits and the pointer has travelled further vertically. Handle 7 from 0,0
    // at ratio 2, pressed at 100,50 and now at 160,60: 60 >= 10, so the corner becomes 160,80.
    if (Within(widthY(x), vt, vb)) {
      byWidth = !Within(heightX(y), hl, hr) || dx >= dy;
    } else {
      byWidth = dx == dy;
    }
    if (byWidth) {
      const int mx = cx(x);
      (movesX1 ? x1 : x2) = mx;
      (movesY1 ? y1 : y2) = widthY(mx);
    } else {
      const int my = cy(y);
      (movesY1 ? y1 : y2) = my;
      (movesX1 ? x1 : x2) = heightX(my);
    }
  }
  Send(kCropMessageChanged);
}

void QVCropTracker::OnLButtonUp() {
  // A press on a handle released without any move also reports an end.
  if (activeHandle >= 0) Send(kCropMessageEnded);
  activeHandle = -1;
  anchorX = anchorY = 0;
}

bool QVCropTracker::FollowResize(EffectsOptions& o, int W, int H) const {
  const int bw = boundsRight - boundsLeft, bh = boundsBottom - boundsTop;
  if (bw <= 0 || bh <= 0) return false;
  // View size to picture size: 100 of 400 view pixels with W = 1600 give 400. The result is true
  // just when a stored size changed.
  const int w = Nearest(double(std::abs(x2 - x1)) / bw * W);
  const int h = Nearest(double(std::abs(y2 - y1)) / bh * H);
  if (w == o.cropWidth && h == o.cropHeight) return false;
  o.cropWidth = w;
  o.cropHeight = h;
  return true;
}

bool QVCropTracker::ApplyToSettings(EffectsOptions& o, int W, int H) const {
  // Anchor 9 means a free position, and it is set even when the result is false. The position
  // itself is written by Synchronise.
  o.cropAnchorPoint = 9;
  return FollowResize(o, W, H);
}

void QVCropTracker::ResetFromSettings(const EffectsOptions& o) {
  // The empty rectangle makes the next Synchronise rebuild it from the settings instead of
  // overwriting their position.
  x1 = y1 = x2 = y2 = 0;
  aspectRatio = o.cropAspectRatio;
}

void QVCropTracker::Synchronise(EffectsOptions& o, int l, int t, int r, int b, int pw, int ph,
                                int Pw, int Ph, int W, int H) {
  const bool changed = l != boundsLeft || t != boundsTop || r != boundsRight || b != boundsBottom;
  // The old bounds are needed below to rescale the rectangle, so they are read before being
  // replaced.
  const int oldL = boundsLeft, oldT = boundsTop;
  const int oldW = boundsRight - boundsLeft, oldH = boundsBottom - boundsTop;
  boundsLeft = l;
  boundsTop = t;
  boundsRight = r;
  boundsBottom = b;
  paintWidth = pw;
  paintHeight = ph;
  const int bw = r - l, bh = b - t;
  // This ratio makes the rectangle cover the whole bounds and leaves the settings untouched.
  if (o.cropAspectRatio == -1.0f) {
    x1 = l;
    y1 = t;
    x2 = r;
    y2 = b;
    return;
  }
  if ((W == 0 && H == 0) || bw <= 0 || bh <= 0) return;
  Normalise();
  // A free rectangle that already exists wins over the settings: it is scaled with the bounds,
  // then its position is written back.
  if (o.cropAnchorPoint == 9 && right > left && bottom > top) {
    if (changed && oldW > 0 && oldH > 0) {
      int nl = l + int(double(left - oldL) / oldW * bw);
      int nw = int(double(right - left) / oldW * bw);
      int nt = t + int(double(top - oldT) / oldH * bh);
      int nh = int(double(bottom - top) / oldH * bh);
      nl = std::max(nl, 0);
      nt = std::max(nt, 0);
      // Truncation and the zero floor can shift the rectangle, so it is pushed back inside the far
      // edges.
      nl = std::min(nl, r - nw);
      nt = std::min(nt, b - nh);
      x1 = nl;
      x2 = nl + nw;
      y1 = nt;
      y2 = nt + nh;
      // The position below is computed from left and top, which still hold the old bounds' values
      // until this call.
      Normalise();
    }
    // Skipped when the crop exceeds the picture, as the upper limit would be negative. Otherwise
    // the crop stays inside: offset 300 of 400 with W = 1600 gives 1200, limited to 1000 for a
    // crop 600 wide.
    if (!(W < o.cropWidth || H < o.cropHeight)) {
      const int vx = int(double(left - l) / bw * W);
      o.cropX1 = vx <= 0 ? 0 : std::min(vx, W - o.cropWidth);
      const int vy = int(double(top - t) / bh * H);
      o.cropY1 = vy <= 0 ? 0 : std::min(vy, H - o.cropHeight);
    }
    return;
  }
  if (Pw <= 0 || Ph <= 0 || W <= 0 || H <= 0) return;
  // From here the settings give the rectangle, through the Pw by Ph size: a crop of 400 in W =
  // 1600 is 200 at Pw = 800, and 100 in bounds 400 wide. The caps let an oversized crop fill the
  // bounds.
  const int wp = std::min(int(double(o.cropWidth) * Pw / W), Pw);
  const int hp = std::min(int(double(o.cropHeight) * Ph / H), Ph);
  const int rw = std::min(Nearest(double(bw) / Pw * wp), bw);
  const int rh = std::min(Nearest(double(bh) / Ph * hp), bh);
  int x = l, y = t;
  if (o.cropAnchorPoint == 9) {
    const int ox = Nearest(double(o.cropX1) * bw / W), oy = Nearest(double(o.cropY1) * bh / H);
    x = ox >= 1 ? std::min(l + ox, r - rw) : l;
    y = oy >= 1 ? std::min(t + oy, b - rh) : t;
  } else {
    // Anchors 0 to 8 number a three by three grid row by row: 5 is column 2, row 1, so
    // right-aligned and vertically centred. Column 0 and row 0 keep the left and top set above.
    const int col = o.cropAnchorPoint % 3, row = o.cropAnchorPoint / 3;
    if (col == 1) x = l + (bw - Nearest(double(wp) * bh / Ph)) / 2;
    if (col == 2) x = r - Nearest(double(bw) / Pw * wp);
    if (row == 1) y = t + (bh - Nearest(double(bh) / Ph * hp)) / 2;
    if (row == 2) y = b - Nearest(double(bh) / Ph * hp);
  }
  x1 = std::min(x, r - rw);
  y1 = std::min(y, b - rh);
  x2 = x1 + rw;
  y2 = y1 + rh;
}
