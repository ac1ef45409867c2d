#include "app/dialogs/LWelcomeOverlay.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "base/strings/LUnicode.h"
#include "graphics/LGuiColor.h"
#include "graphics/desktop/LGuiBrush.h"
#include "graphics/paint/LDrawTextFormat.h"
#include "graphics/paint/LPaintContext.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LKey.h"
#include "gui/framework/LWindowMessages.h"
#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKEndingSignals.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKSimpleControls.h"
#include "platform/appkit/AKWindow.h"

namespace {

int R(double v) { return int(v + 0.5); }

using Role = AKAccessibleRole;

constexpr const char* kWelcomeButtonText = "Click to Get Started";

bool IsControlRole(Role role) {
  switch (role) {
    case Role::kPushButton: case Role::kToggleButton: case Role::kCheckBox: case Role::kRadioButton:
    case Role::kComboBox: case Role::kText: case Role::kPasswordText: case Role::kSpinButton:
    case Role::kSlider: case Role::kPageTab: case Role::kLabel: case Role::kDateEditor: case Role::kScrollBar:
      return true;
    default:
      return false;
  }
}

// Groups whose children are controls in their own right; a control's own children (a pop-up's
// menu) and the rows of lists are not.
bool HoldsControls(Role role) {
  return role == Role::kNone || role == Role::kPanel || role == Role::kToolBar || role == Role::kPageTabList ||
         role == Role::kInfoBar || role == Role::kFrame || role == Role::kMenuBar || role == Role::kStatusBar;
}

// A status bar's text covers what its characters do, not the whole of its part: the empty rest
// of the bar is free.
AKRect ShownTextFrame(const AKAccessibleNode& node, const AKAccessibleInfo& info) {
  std::string text;
  int caret = 0;
  if (!AKGetAccessibleText(node, &text, &caret)) return info.frame;
  const int count = int(Utf8CharCount(text.c_str()));
  if (count == 0) return AKRect();
  AKRect first, last;
  if (!AKGetAccessibleCharacterRect(node, 0, &first) || !AKGetAccessibleCharacterRect(node, count - 1, &last))
    return info.frame;
  return first.Union(last);
}

// A group box's title, in the gap of its top edge; empty for other groups.
AKRect GroupTitleFrame(const AKAccessibleNode& node, const AKAccessibleInfo& info) {
  const auto* box = node.part == kAKAccessibleWhole ? dynamic_cast<const AKBox*>(node.view) : nullptr;
  const AKRect title = box ? box->TitleRect() : AKRect();
  if (title.IsEmpty()) return title;
  const AKRect bounds = box->GetBounds();
  return AKRect(info.frame.MinX() + title.MinX() - bounds.MinX(), info.frame.MinY() + title.MinY() - bounds.MinY(),
                title.Width(), title.Height());
}

void CollectControlFrames(const std::vector<AKAccessibleNode>& nodes, bool inStatusBar, std::vector<AKRect>* out) {
  for (const AKAccessibleNode& node : nodes) {
    AKAccessibleInfo info;
    if (!AKDescribeAccessible(node, &info)) continue;
    // A menu bar's titles are its menus and items.
    if (IsControlRole(info.role) || info.role == Role::kMenu || info.role == Role::kMenuItem) {
      const AKRect frame = inStatusBar && info.role == Role::kLabel ? ShownTextFrame(node, info) : info.frame;
      if (!frame.IsEmpty()) out->push_back(frame);
    } else if (HoldsControls(info.role)) {
      if (const AKRect title = GroupTitleFrame(node, info); !title.IsEmpty()) out->push_back(title);
      CollectControlFrames(AKAccessibleChildren(node), info.role == Role::kStatusBar, out);
    }
  }
}

}  // namespace

std::vector<AKRect> ShownControlFrames(AKWindow* window) {
  std::vector<AKRect> frames;
  if (window) CollectControlFrames(AKAccessibleWindowChildren(window), false, &frames);
  return frames;
}

LRectangle WelcomeButtonRect(int width, int height, float cw, float ch, bool* compact) {
  const bool small = width < R(60 * cw) || height < R(30 * ch);
  if (compact) *compact = small;
  const int w = small ? R(30 * cw) : R(58 * cw);
  const int h = small ? R(2.25 * ch) : R(6 * ch);
  const int left = (width - w) / 2, top = (height - h) / 2;
  return {left, top, left + w, top + h};
}

bool ShouldShowWelcomeOverlay() {
  // A click on the overlay ends it for good; otherwise it comes on the first three runs.
  if (ReadSetting(SettingsKeys::kWelcomeDismissed)) return false;
  return ReadSetting(SettingsKeys::kRuns) <= 2;
}

LHelpOverlayWindow::LHelpOverlayWindow(LWindow* owner, const LHelpEntry* entries, int count, int closeMessage,
                                       int pictureId, int x, int y, int width, int height)
    : owner_(owner), entries_(entries), count_(count), closeMessage_(closeMessage), x_(x), y_(y),
      width_(width), height_(height) {
  panel.owner = owner;
  panel.picture.LoadResourceId(pictureId);
}

void LHelpOverlayWindow::Place(int x, int y, int width, int height) {
  x_ = x, y_ = y, width_ = width, height_ = height;
  if (!IsValid()) return;
  MoveWindow(x, y, width, height);
  // The drawn page fills the overlay, which follows the main window's size.
  MoveControl(kWelcomeOverlayControlId, 0, 0, width, height);
  panel.UpdateSizeFromView();
  panel.Invalidate();
}

LHelpOverlayWindow::~LHelpOverlayWindow() { Unregister(); }

bool LHelpOverlayWindow::Show() {
  if (!owner_ || !owner_->view || !ShowPopup(owner_->view)) return false;
  ShowWindow(true);
  // A popup gets no ready command of a framed window: the tips follow once the show is through.
  PostWindowMessage(view, kWelcomeTipsMessage, 0, 0);
  return true;
}

void LHelpOverlayWindow::OnInitDialog() {
  LPaintControlFlags flags;
  CreatePaintControlWithFlags(kWelcomeOverlayControlId, flags);
  panel.Attach(this, kWelcomeOverlayControlId);
  // No title bar shows it, but a screen reader names the window it stands in by its title.
  if (nsWindow) nsWindow->SetTitle("Welcome");
  // The keys go to the panel, which closes on Return and Escape.
  MakeFirstResponder(FindControl(kWelcomeOverlayControlId));
  Place(x_, y_, width_, height_);
  Register(this, kWelcomeClickMessage);
}

void LHelpOverlayWindow::OnWindowReady() { ShowTips(); }

void LHelpOverlayWindow::OnActivate() {
  // The tips go when their window loses the key; they come back with it, mapped anew so that they
  // stand over the raised overlay.
  for (size_t i = 0; i < tips_.size(); ++i) {
    BubbleTip& tip = tips_[i];
    if (tip.tipView) tip.tipView->Hide();
    if (i < anchors_.size() && anchors_[i].shown) MoveBubbleTipToScreenPixel(&tip, anchors_[i].x, anchors_[i].y);
  }
  // Moving them back may have picked sides by the screen alone.
  ArrangeTips(arrangedReverse_);
}

void LHelpOverlayWindow::TakeKey() {
  if (!IsValid() || !nsWindow || nsWindow->IsKeyWindow()) return;
  nsWindow->MakeKeyAndOrderFront();
  // Raising the overlay put it over its tips.
  OnActivate();
}

std::vector<AKRect> LHelpOverlayWindow::TipFrames() const {
  std::vector<AKRect> frames(static_cast<size_t>(count_));
  for (size_t i = 0; i < tips_.size() && i < frames.size(); ++i) {
    const LCocoaTooltipImpl* t = tips_[i].tipView.Get();
    if (t && t->GetPanel() && t->IsShown()) frames[i] = t->GetPanel()->GetFrame();
  }
  return frames;
}

bool LHelpOverlayWindow::LocateTargets() {
  bool unplaced = false;
  targets_.assign(size_t(count_), AKRect());
  anchors_.assign(size_t(count_), Anchor());
  auto toScreen = [this](const LRectangle& client) {
    int corners[2][2] = {{client.left, client.top}, {client.right, client.bottom}};
    owner_->ClientToScreenPoint(corners[0]);
    owner_->ClientToScreenPoint(corners[1]);
    return GlobalPixelsToScreenRect(
        AKRect(corners[0][0], corners[0][1], corners[1][0] - corners[0][0], corners[1][1] - corners[0][1]), nullptr);
  };
  controls_.clear();
  const double s = owner_->GetBackingScaleFactor();
  for (const AKRect& r : ShownControlFrames(owner_->GetNSWindow())) {
    controls_.push_back(toScreen(LRectangle{int(std::floor(r.MinX() * s)), int(std::floor(r.MinY() * s)),
                                            int(std::ceil(r.MaxX() * s)), int(std::ceil(r.MaxY() * s))}));
  }
  for (int i = 0; i < count_; ++i) {
    const LHelpEntry& e = entries_[i];
    Anchor& anchor = anchors_[size_t(i)];
    if (!locateTarget) {
      anchor = {x_ + int(width_ * e.x), y_ + int(height_ * e.y), true};
      continue;
    }
    LRectangle client{};
    if (!locateTarget(e.target, &client)) continue;
    // A toolbar lays its buttons out when it first paints.
    if (client.right <= client.left || client.bottom <= client.top) {
      unplaced = true;
      continue;
    }
    targets_[size_t(i)] = toScreen(client);
    int centre[2] = {(client.left + client.right) / 2, (client.top + client.bottom) / 2};
    owner_->ClientToScreenPoint(centre);
    anchor = {centre[0], centre[1], true};
  }
  return !unplaced;
}

namespace {
constexpr int32_t kRelocateTimer = 1;
constexpr uint32_t kRelocateMilliseconds = 250;
constexpr int kMostRelocations = 40;
}  // namespace

void LHelpOverlayWindow::ShowTips() {
  // Placing the tips takes a while; a signal that ends the program would only take them down.
  if (!IsValid() || AKPendingEndingSignal()) return;
  const bool shown = !tips_.empty();
  if (shown && !unplaced_) return;
  const bool placed = LocateTargets();
  // The panel's first paint, which draws the owner below, asks again. After it the tips come for
  // the targets that have a place; on a busy machine the owner may lay out a target later (a
  // toolbar lays its buttons out when it first paints), so its tip is looked for a while longer.
  if (!placed && (shown || !panel.painted)) {
    if (shown && ++relocations_ < kMostRelocations) SetTimer(kRelocateTimer, kRelocateMilliseconds);
    return;
  }
  unplaced_ = !placed;
  if (unplaced_) SetTimer(kRelocateTimer, kRelocateMilliseconds);
  tips_.assign(size_t(count_), BubbleTip());
  const float cw = owner_->charWidthPixels, ch = owner_->charHeightPixels;
  const double scale = height_ > R(58.4 * ch) && width_ > R(170.6 * cw) ? 1.3 : 1.0;
  AKView* control = GetControlView(kWelcomeOverlayControlId);
  // Where the window is small for its scale, smaller tips keep them inside and apart, and then
  // tips of one line, low enough for the strip between a bottom row of controls and the window's
  // foot; the tips are placed from either end, whichever leaves them clear of each other.
  double best = -1, bestShrink = 1;
  bool bestReverse = false, bestOneLine = false;
  auto show = [&](double shrink, bool oneLine) {
    // New tips each time: a tip window keeps the size it was first shown at.
    tips_.assign(size_t(count_), BubbleTip());
    for (int i = 0; i < count_; ++i) {
      const LHelpEntry& e = entries_[i];
      const Anchor& a = anchors_[size_t(i)];
      if (!a.shown) continue;
      std::string text = e.text;
      if (oneLine) {
        for (size_t at; (at = text.find("\r\n")) != std::string::npos;) {
          text[at] = ' ';
          text.erase(at + 1, 1);
        }
      }
      const int maxWidth = oneLine ? int(R(4 * e.maxWidth * cw) * scale * shrink)
                                   : int(R(e.maxWidth * cw) * scale * shrink);
      ShowControlBubbleTipWithMaxWidth(&tips_[size_t(i)], control, text.c_str(), a.x, a.y, float(scale * shrink), 0,
                                       nullptr, maxWidth);
    }
  };
  for (bool oneLine : {false, true}) {
    for (double shrink : {1.0, 0.85, 0.72, 0.6}) {
      if (AKPendingEndingSignal()) return;
      show(shrink, oneLine);
      for (bool reverse : {false, true}) {
        const double cost = ArrangeTips(reverse);
        if (best < 0 || cost < best) best = cost, bestShrink = shrink, bestReverse = reverse, bestOneLine = oneLine;
        if (cost <= 0) return;
      }
    }
  }
  show(bestShrink, bestOneLine);
  ArrangeTips(bestReverse);
}

double TipPlacementCost(const AKRect& tip, const AKRect& frame, const std::vector<AKRect>& placed) {
  // Hanging outside the window is worse than touching another tip.
  const AKRect inside = tip.Intersection(frame);
  double cost = 4 * (tip.Width() * tip.Height() - inside.Width() * inside.Height());
  for (const AKRect& other : placed) {
    const AKRect shared = tip.Intersection(other);
    cost += shared.Width() * shared.Height();
  }
  return cost;
}

namespace {

// A side of a target a tip may take: the point on the target's edge (a point clear of it) that
// the arrow touches, and the placements that keep the tip away from the target.
struct TipSide {
  AKPoint anchor;
  int placements[3];
  int count;
};

// The edge beyond the controls stacked against a target in its column (across its middle half),
// below it (or above): each within the target's height of the one before. The target's own edge
// when none is.
double StackEdge(const AKRect& t, const std::vector<AKRect>& controls, bool below) {
  const double reach = t.Height(), left = t.MidX() - t.Width() / 4, right = t.MidX() + t.Width() / 4;
  double edge = below ? t.MinY() : t.MaxY();
  for (bool moved = true; moved;) {
    moved = false;
    for (const AKRect& c : controls) {
      if (c.MaxX() <= left || c.MinX() >= right) continue;
      if (below ? c.MinY() < edge && c.MaxY() >= edge - reach : c.MaxY() > edge && c.MinY() <= edge + reach) {
        edge = below ? c.MinY() : c.MaxY();
        moved = true;
      }
    }
  }
  return edge;
}

// Its own sides first; then below and above the controls stacked in its column, in line with it
// (a tab whose every side is another control, a field with another row above it).
std::vector<TipSide> SidesOf(const AKRect& t, const std::vector<AKRect>& controls) {
  // Screen points count upwards: a tip under its target hangs below the target's MinY.
  constexpr double kGap = 1, kStackGap = 3;
  const double below = StackEdge(t, controls, true), above = StackEdge(t, controls, false);
  return {
      {{t.MidX(), t.MinY() - kGap}, {1, 0, 2}, 3},
      {{t.MidX(), t.MaxY() + kGap}, {4, 3, 5}, 3},
      {{t.MaxX() + kGap, t.MidY()}, {6, 0, 0}, 1},
      {{t.MinX() - kGap, t.MidY()}, {7, 0, 0}, 1},
      {{t.MidX(), below - kStackGap}, {1, 0, 2}, 3},
      {{t.MidX(), above + kStackGap}, {4, 3, 5}, 3},
      // From its ends, where a tip beside its neighbour's leaves room.
      {{t.MaxX() - kStackGap, below - kStackGap}, {0, 0, 0}, 1},
      {{t.MinX() + kStackGap, below - kStackGap}, {2, 0, 0}, 1},
      {{t.MaxX() - kStackGap, above + kStackGap}, {3, 0, 0}, 1},
      {{t.MinX() + kStackGap, above + kStackGap}, {5, 0, 0}, 1},
  };
}

}  // namespace

double LHelpOverlayWindow::ArrangeTips(bool reverse) {
  if (!nsWindow) return 0;
  arrangedReverse_ = reverse;
  // A point in from the overlay's edges: a tip placed in points lands on whole pixels of the
  // window below, which may round a tip touching an edge one pixel past it.
  const AKRect overlay = nsWindow->GetFrame();
  const AKRect frame(overlay.MinX() + 1, overlay.MinY() + 1, overlay.Width() - 2,
                     overlay.Height() - 2);
  // Each tip keeps clear of every target, or without targets of a box about each other tip's point.
  std::vector<AKRect> keepClear(tips_.size());
  for (size_t i = 0; i < tips_.size(); ++i) {
    if (i < targets_.size() && !targets_[i].IsEmpty()) {
      keepClear[i] = targets_[i];
    } else if (LCocoaTooltipImpl* t = tips_[i].tipView.Get()) {
      const AKPoint a = t->GetAnchor();
      keepClear[i] = AKRect(a.x - 14, a.y - 14, 28, 28);
    }
  }
  std::vector<AKRect> placed;
  double total = 0;
  for (size_t i = 0; i < tips_.size(); ++i) {
    const size_t index = reverse ? tips_.size() - 1 - i : i;
    LCocoaTooltipImpl* t = tips_[index].tipView.Get();
    if (!t || !t->GetPanel()) continue;
    const bool targeted = index < targets_.size() && !targets_[index].IsEmpty();
    std::vector<AKRect> avoid = placed;
    avoid.insert(avoid.end(), controls_.begin(), controls_.end());
    for (size_t j = 0; j < keepClear.size(); ++j) {
      // A tip's own target is avoided too: it sits beside it, never over it.
      if ((j != index || targeted) && !keepClear[j].IsEmpty()) avoid.push_back(keepClear[j]);
    }
    // Without a target: the side it was given first, then every other one about its point.
    std::vector<TipSide> sides = targeted ? SidesOf(targets_[index], controls_)
                                          : std::vector<TipSide>{{t->GetAnchor(), {t->GetTooltipPlace(), 0, 0}, 1},
                                                                 {t->GetAnchor(), {0, 1, 2}, 3},
                                                                 {t->GetAnchor(), {3, 4, 5}, 3},
                                                                 {t->GetAnchor(), {6, 7, 0}, 2}};
    AKPoint bestAnchor = t->GetAnchor();
    int best = t->GetTooltipPlace();
    double bestCost = -1;
    for (const TipSide& side : sides) {
      for (int k = 0; k < side.count && bestCost != 0; ++k) {
        t->MoveToScreenPoint(side.anchor);
        t->SetTooltipPlace(side.placements[k]);
        t->UpdateTooltip();
        const double cost = TipPlacementCost(t->GetPanel()->GetFrame(), frame, avoid);
        if (bestCost < 0 || cost < bestCost) bestCost = cost, best = side.placements[k], bestAnchor = side.anchor;
      }
    }
    t->MoveToScreenPoint(bestAnchor);
    t->SetTooltipPlace(best);
    t->UpdateTooltip();
    placed.push_back(t->GetPanel()->GetFrame());
    total += bestCost;
  }
  return total;
}

void LHelpOverlayWindow::OnDestroy() {
  KillAllTimers();
  HideBubbleTip();
  tips_.clear();
  Unregister();
  if (owner_ && owner_->view) PostWindowMessage(owner_->view, closeMessage_, 0, 0);
  LPopupWindow::OnDestroy();
}

void LHelpOverlayWindow::OnTimer(int32_t id) {
  KillTimer(id);
  if (id == kRelocateTimer) ShowTips();
}

void LHelpOverlayWindow::OnWindowMessage(int id, uint64_t, uint64_t) {
  if (id == kWelcomeTipsMessage) ShowTips();
  if (id != kWelcomeClickMessage || !IsValid()) return;
  // Only the user's click ends the welcome for good; closing the program with it up does not.
  WriteSetting(SettingsKeys::kWelcomeDismissed, true);
  CancelDialog();
}

LRectangle QVWelcomePanel::ButtonRect() const {
  bool compact = false;
  return WelcomeButtonRect(width, height, owner ? owner->charWidthPixels : 8,
                           owner ? owner->charHeightPixels : 17, &compact);
}

bool QVWelcomePanel::GetFocusRect(LRectangle* r) const {
  *r = ButtonRect();
  return true;
}

bool QVWelcomePanel::DescribeAccessibleControl(AKAccessibleInfo* info) const {
  info->role = AKAccessibleRole::kPanel;
  info->name = "Welcome";
  info->description =
      "Tips point at the main controls. Press the button, Return or Escape to begin.";
  return true;
}

bool QVWelcomePanel::DescribeAccessiblePart(int part, AKAccessibleInfo* info,
                                            LRectangle* pixels) const {
  if (part != 0) return false;
  info->role = AKAccessibleRole::kPushButton;
  info->name = kWelcomeButtonText;
  info->states = uint32_t(kAKAccessibleEnabled) | uint32_t(kAKAccessibleDefault);
  *pixels = ButtonRect();
  return true;
}

bool QVWelcomePanel::OnKeyDown(LKey key) {
  const uint32_t vk = key.code >> 24;
  if ((key.code & kLKeyModifierMask) ||
      (vk != kAKKeyReturn && vk != kAKKeyKeypadEnter && vk != kAKKeyEscape && vk != kAKKeySpace))
    return false;
  SendParentMessage(kWelcomeClickMessage, 0, 0);
  return true;
}

void QVWelcomePanel::OnMouseMove(int x, int y) {
  const bool inside = x >= button.left && x <= button.right && y >= button.top && y <= button.bottom;
  if (inside == hovered) return;
  hovered = inside;
  if (inside) SetPointingHandCursor();
  else SetArrowCursor();
  InvalidateRect(button);
}

void QVWelcomePanel::OnLButtonUp(int, int) {
  // Anywhere on the panel counts, not only the button.
  SendParentMessage(kWelcomeClickMessage, 0, 0);
}

void QVWelcomePanel::DrawOwnerBelow(LPaintContext* pc) {
  // The overlay is an opaque window (translucent ones need a compositing manager, which a
  // desktop need not run): it shows the window it covers by drawing that window's client area
  // itself, at the foot of the frame it shares with it, under the veil of the picture.
  AKWindow* below = owner ? owner->GetNSWindow() : nullptr;
  cairo_t* cr = pc->DrawableContext();
  if (!below || !cr) return;
  const double s = backingScale > 0 ? backingScale : 1.0;
  const double clientHeight = below->GetClientHeight();
  const int top = std::max(0, height - int(std::lround(clientHeight * s)));
  cairo_save(cr);
  cairo_rectangle(cr, 0, top, width, height - top);
  cairo_clip(cr);
  cairo_translate(cr, 0, top);
  cairo_scale(cr, s, s);
  below->DrawClientArea(cr, AKRect(0, 0, width / s, clientHeight));
  cairo_restore(cr);
}

void QVWelcomePanel::OnPaint(LPaintContext* pc) {
  const float cw = owner ? owner->charWidthPixels : 8, ch = owner ? owner->charHeightPixels : 17;
  LGuiSolidBrush ground(MakeGuiColorAlpha(20, 24, 32));
  pc->FillRect(&ground, 0, 0, float(width), float(height));
  DrawOwnerBelow(pc);
  if (!painted) {
    painted = true;
    if (window) PostWindowMessage(window->view, kWelcomeTipsMessage, 0, 0);
  }
  if (!picture.IsEmpty()) pc->DrawImageStretched(&picture, 0, 0, float(width), float(height), 1);
  bool compact = false;
  button = WelcomeButtonRect(width, height, cw, ch, &compact);
  const int w = button.right - button.left, h = button.bottom - button.top;
  if (hovered) {
    LGuiColorAlpha from = MakeGuiColorAlpha(242, 12, 12), to = MakeGuiColorAlpha(197, 41, 46);
    pc->FillGradientRect(&from, &to, 0, button.left, button.top, w, h);
  } else {
    LGuiSolidBrush fill(MakeGuiColorAlpha(197, 41, 46));
    pc->FillRect(&fill, float(button.left), float(button.top), float(w), float(h));
  }
  LFontDescription font;
  font.size = float((compact ? 1.5 : 2.5) * 13 * backingScale);
  font.styleFlags = LFontDescription::kBold;
  pc->SetFont(font);
  LDrawTextFormat centred;
  centred.horizontalAlignment = LDrawTextFormat::kAlignCentre;
  centred.verticalAlignment = LDrawTextFormat::kAlignMiddle;
  LGuiSolidBrush white(MakeGuiColorAlpha(255, 255, 255));
  pc->DrawTextInBox(kWelcomeButtonText,
                    LTextBox{float(button.left + 2), float(button.top + 2), float(button.right + 2),
                             float(button.bottom + 2)},
                    &centred, &white);
}
