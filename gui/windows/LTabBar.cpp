/*
 * Draws a horizontal strip of tabs and turns mouse, wheel-free scrolling and key input into
 * selection, closing and scrolling. Layout computes the tab rectangles from the bar's size, the
 * selection and scrollOffset; hit tests, painting and accessibility then read those rectangles, so
 * a change to any of these inputs must be followed by Layout. A user's choice goes through
 * ChooseTab, which sends commands to the owner window around SelectTab, while SelectTab alone
 * sends none. Two timers move scrollOffset: one repeats steps while an arrow is held, the other
 * eases the strip to a tab.
 */
#include "gui/windows/LTabBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/desktop/LGuiBrush.h"
#include "graphics/desktop/LGuiPath.h"
#include "graphics/desktop/LGuiThemeColor.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LWindow.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKTheme.h"

namespace {

constexpr int kStep = 10;        // pixels per repeat tick
constexpr uint32_t kTickMs = 10;  // repeat and animation ticks
constexpr const char* kFace = "Arial";

// Rounds halves away from zero, so 4.5 gives 5 and -4.5 gives -5.
int R(double x) { return int(x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5)); }
// Keeps a proportional measure at one pixel or more, so that gaps and boxes do not vanish on a
// very low bar.
int R1(double x) { return R(std::max(x, 1.0)); }

LGuiColorAlpha Rgb(int r, int g, int b) { return MakeGuiColorAlpha(r, g, b); }

// Cut to 259 bytes on a character boundary; a null text is empty.
void CopyText(char* out, const char* text) { CopyUtf8Bounded(text ? text : "", out, 260); }

}  // namespace

// Both timers end in OnTimer and capture this, which is why the destructor cancels them first.
LTabBar::LTabBar()
    : repeatTimer([this] { OnTimer(kRepeatTimer); }),
      animationTimer([this] { OnTimer(kAnimationTimer); }) {}

// The timers stop before the tabs go, because a tick runs Layout over tabs_ and may search it for
// a tab to scroll to.
LTabBar::~LTabBar() {
  animationTimer.Cancel();
  repeatTimer.Cancel();
  tabs_.clear();
  Detach();
}

// Measuring, commands, tooltips and captions depend on owner. Before this call text measures as 0
// and commands go nowhere.
void LTabBar::Attach(LWindow* window, int id) {
  LPaintControl::Attach(window, id);
  owner = window;
  controlId = id;
}

// ---- model

LTab* LTabBar::AddTabWithData(const char* text, uint64_t data) {
  // Each tab is allocated on its own, so the returned pointer, selected, hovered and the like stay
  // valid when the vector grows.
  auto tab = std::make_unique<LTab>();
  CopyText(tab->text, text);
  tab->data = data;
  tabs_.push_back(std::move(tab));
  Layout();
  return tabs_.back().get();
}

LTab* LTabBar::GetTab(int index) const {
  return index >= 0 && index < int(tabs_.size()) ? tabs_[size_t(index)].get() : nullptr;
}

int LTabBar::IndexOf(const LTab* tab) const {
  for (size_t i = 0; i < tabs_.size(); ++i) {
    if (tabs_[i].get() == tab) return int(i);
  }
  return -1;
}

// Accepts null to clear the selection. Layout comes first because a selected tab has a different
// top, and EnsureTabVisible then needs current rectangles.
void LTabBar::SelectTab(LTab* tab) {
  if (tab == selected) return;
  selected = tab;
  Layout();
  EnsureTabVisible(tab);
}

void LTabBar::SelectTabByIndex(int index) {
  if (LTab* tab = GetTab(index)) SelectTab(tab);
}

int LTabBar::GetSelectedIndex() const { return selected ? IndexOf(selected) : -1; }

// Adds the widths stored by the last Layout, so the overflow and scroll limits built on it are
// only as fresh as that call.
int LTabBar::GetTotalTabWidth() const {
  int total = 0;
  for (const auto& tab : tabs_) total += tab->width;
  return total;
}

// ---- measuring and layout

LFontDescription LTabBar::FontForPixelSize(float pixelSize) const {
  // The window's font scaled by pixelSize against its own 1.23 character heights.
  const int base = owner ? R(1.23 * owner->charHeightPixels) : 1;
  // A pixelSize equal to base gives the system font size times the backing scale, and other sizes
  // grow in proportion. The base falls back to 1 so that a zero character height cannot divide by
  // zero.
  LFontDescription font;
  font.SetFaceName(kFace);
  font.size = float(kAKSystemFontSize * backingScale) * pixelSize / float(base > 0 ? base : 1);
  return font;
}

int LTabBar::MeasureText(const char* text, float pixelSize) const {
  if (!owner || !text || !*text) return 0;
  // Every layout measures every caption: each text is measured once per size.
  std::string key = std::to_string(pixelSize * float(backingScale)) + '\x01' + text;
  // The key joins the scaled size and the text, so a change of backing scale misses the old
  // entries instead of returning stale widths. The cache is simply emptied once it holds more than
  // 512 entries.
  if (auto found = widthCache_.find(key); found != widthCache_.end()) return found->second;
  if (widthCache_.size() > 512) widthCache_.clear();
  LPaintContext measure;
  measure.SetFont(FontForPixelSize(pixelSize));
  float w = 0, h = 0;
  LDrawTextFormat format;
  measure.MeasureText(&w, &h, text, &format, LTextBox{});
  // Rounded up, so that a caption is not trimmed for a fraction of a pixel.
  return widthCache_[key] = int(std::ceil(w));
}

int LTabBar::MeasureTabText(const char* text) const {
  return MeasureText(text, float(CharHeightsToPixels(fontScale == 0 ? 1.3f : fontScale)));
}

// The button's side plus its padding, both taken from the text height of a tab. At height 40, q is
// 31 - 2 * 4 = 23, which gives 16 + 5 = 21 pixels. PaintTabCaption repeats the first term for the
// size of the cross, so the two must change together.
int LTabBar::CloseWidth() const {
  if (!showCloseButtons) return 0;
  const int H = height;
  const int q = R1(0.78 * H) - 2 * R1(0.1 * H);
  return R1(0.7 * q) + R1(0.2 * q);
}

// Fixed width overrides all content. Otherwise the tab is its caption with one character width on
// either side, plus the subtext with its gap and the close button where there is one.
int LTabBar::GetTabWidth(const LTab& tab) const {
  if (fixedTabWidth) return fixedWidth;
  const int cw = CharWidthsToPixels(1.0f);
  int w = cw + MeasureTabText(tab.text) + cw;
  if (tab.subtext[0]) w += MeasureText(tab.subtext, float(CharHeightsToPixels(0.8f))) + R1(0.1 * height);
  if (showCloseButtons && tab.closable) w += CloseWidth();
  return w;
}

void LTabBar::Layout() {
  const int W = width, H = height;
  // Without an area nothing is recomputed: rectangles and widths keep their former values until
  // the bar gets a size.
  if (W < 1 || H < 1) return;
  // At height 40 these are P 4, Ht 31, T 6 and Ts 2. The selected tab then spans 2 to 33 and the
  // others 6 to 37, so the selected one stands 4 pixels higher.
  const int P = R1(0.1 * H), Ht = R1(0.78 * H), T = R1(0.15 * H), Ts = R1(0.05 * H);
  const int Cw = CloseWidth();
  const int cw = CharWidthsToPixels(1.0f);
  // The first tab starts half a bar height in, leaving a margin at each end. Scroll offsets are
  // zero or negative; a positive one is laid out as 0.
  int x = H / 2 + std::min(scrollOffset, 0);
  for (auto& owned : tabs_) {
    LTab& tab = *owned;
    const bool isSelected = &tab == selected;
    const int top = isSelected ? Ts : T;
    const int bottom = top + Ht;
    // The selected tab's text is moved down by half of the tab's rise, so the caption shifts less
    // than the tab does when the selection changes.
    const int textTop = top + P + (isSelected ? (T - Ts) / 2 : 0);
    const int textBottom = bottom - P;
    const int subH = CharHeightsToPixels(0.8f);
    const int Sw = tab.subtext[0] ? MeasureText(tab.subtext, float(subH)) + R1(0.1 * H) : 0;
    // With a fixed width the caption gets what the other pieces leave: 160 wide with cw 8, Cw 21
    // and no subtext leaves 123. Otherwise it gets its measured width and half a character width
    // to spare.
    const int Tw = fixedTabWidth ? fixedWidth - 2 * cw - Cw - Sw : MeasureTabText(tab.text) + cw / 2;
    tab.textRect = {x + cw, textTop, x + cw + Tw, textBottom};
    tab.subtextRect = tab.subtext[0] ? LRectangle{x + cw + Tw + R1(0.1 * H), textTop, x + cw + Tw + Sw, textTop + subH}
                                     : LRectangle{};
    const int Wt = GetTabWidth(tab);
    tab.width = Wt;
    tab.tabRect = {x, top, x + Wt, bottom};
    tab.closeRect = showCloseButtons && tab.closable
                        ? LRectangle{x + Wt - cw - Cw, textTop, x + Wt - cw, textBottom}
                        : LRectangle{};
    x += Wt;
  }
  Invalidate();
  // True when the tab reaches into the area between the margins, even partly. OnSize uses it to
  // decide whether to keep the selected tab in view.
  selectedVisible = selected && selected->tabRect.right >= H / 2 && selected->tabRect.left <= W - H / 2;
}

// Uses 2 * (height / 2) rather than height, so that an odd height matches the integer half margins
// of Layout.
bool LTabBar::Overflows() const { return GetTotalTabWidth() > width - 2 * (height / 2); }

// The offset at which the last tab ends at the right margin. Width 400, height 40 and tabs of 500
// in total give 400 - 40 - 500 = -140; the tabs then run from -120 to 380. It is 0 when everything
// fits.
int LTabBar::MinimumOffset() const {
  return std::min(0, width - 2 * (height / 2) - GetTotalTabWidth());
}

bool LTabBar::CanScrollRight() const { return Overflows() && scrollOffset > MinimumOffset(); }

// Pulls the offset back into the range from MinimumOffset to 0, for example when a wider bar would
// leave a gap after the last tab.
void LTabBar::ClampScroll() {
  if (scrollOffset < MinimumOffset()) {
    scrollOffset = MinimumOffset();
    Layout();
  }
  if (scrollOffset > 0) {
    scrollOffset = 0;
    Layout();
  }
}

void LTabBar::EnsureTabVisible(LTab* tab) {
  if (!tab) return;
  const int W = width, half = height / 2;
  // In a bar 400 wide and 40 high, a tab ending at 430 moves the strip by 380 - 430 = -50.
  if (tab->tabRect.right > W - half) {
    scrollOffset += (W - half) - tab->tabRect.right;
    Layout();
  }
  // Tested after the right edge and on the rectangles just laid out again, so a tab wider than the
  // visible area ends up showing its start.
  if (tab->tabRect.left < half) {
    scrollOffset += half - tab->tabRect.left;
    Layout();
  }
}

// ---- hit tests

bool LTabBar::HitTestLeftArrow(int x, int y) const {
  // The arrow exists only while something is scrolled off to the left, so without that its place
  // belongs to the tabs below.
  if (!Overflows() || scrollOffset >= 0) return false;
  return x > 0 && x < R(0.9 * height) && y > 0 && y < height - R(0.1 * height);
}

bool LTabBar::HitTestRightArrow(int x, int y) const {
  if (!CanScrollRight()) return false;
  return x > width - R(0.9 * height) && x < width && y > 0 && y < height - R(0.1 * height);
}

// All four edges count as inside. Neighbouring tabs share one column of pixels, and there the
// search loops return the earlier tab.
static bool Contains(const LRectangle& r, int x, int y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

LTab* LTabBar::TabFromPoint(int x, int y) const {
  // The arrows are painted over the tabs, so a point on an arrow never reaches the tab beneath it.
  if (HitTestArrows(x, y)) return nullptr;
  for (const auto& tab : tabs_) {
    if (Contains(tab->tabRect, x, y)) return tab.get();
  }
  return nullptr;
}

LTab* LTabBar::CloseButtonFromPoint(int x, int y) const {
  if (!showCloseButtons || HitTestArrows(x, y)) return nullptr;
  for (const auto& tab : tabs_) {
    if (tab->closable && Contains(tab->closeRect, x, y)) return tab.get();
  }
  return nullptr;
}

// ---- arrows and the settling animation

void LTabBar::ScrollLeftStep() {
  const int offset = std::min(scrollOffset + kStep, 0);
  if (offset == scrollOffset) return;
  scrollOffset = offset;
  Layout();
  // At the end of the range the arrow disappears and OnMouseMove stops testing it, so its
  // highlight has to be dropped here.
  if ((!Overflows() || scrollOffset == 0) && leftArrowHot) {
    leftArrowHot = false;
    Invalidate();
  }
}

void LTabBar::ScrollRightStep() {
  const int offset = std::max(scrollOffset - kStep, MinimumOffset());
  if (offset == scrollOffset) return;
  scrollOffset = offset;
  Layout();
  if (!CanScrollRight() && rightArrowHot) {
    rightArrowHot = false;
    Invalidate();
  }
}

// Stops a running animation, which would otherwise overwrite scrollOffset between the repeat
// steps.
void LTabBar::ArmRepeat() {
  animationTimer.Cancel();
  repeatTimer.Arm(kTickMs);
}

// A tab counts as visible when at least b pixels of it, measured from its near edge, lie inside
// each margin. With b 60 and height 40, a tab from -50 to 70 fails, as 70 - 60 is less than 20.
bool LTabBar::VisibleForSearch(const LTab& tab, int b) const {
  return tab.tabRect.right - b >= height / 2 && tab.tabRect.left + b <= width - height / 2;
}

LTab* LTabBar::FindFirstVisibleTab(int b) const {
  if (tabs_.empty()) return nullptr;
  // At the left end the first tab is the answer whatever its width, even if it is narrower than b.
  if (!Overflows() || scrollOffset >= 0) return tabs_.front().get();
  for (const auto& tab : tabs_) {
    if (VisibleForSearch(*tab, b)) return tab.get();
  }
  return nullptr;
}

LTab* LTabBar::FindLastVisibleTab(int b) const {
  if (tabs_.empty()) return nullptr;
  if (!CanScrollRight()) return tabs_.back().get();
  LTab* last = nullptr;
  for (const auto& tab : tabs_) {
    if (VisibleForSearch(*tab, b)) {
      last = tab.get();
    } else if (last) {
      break;  // the end of the first visible run
    }
  }
  return last;
}

void LTabBar::OnLeftArrow() {
  // While the arrow is held, each call scrolls one step and arms the next tick, which calls back
  // here through OnTimer. Once leftArrowDown is cleared, the pending tick finds leftRepeating
  // still set and takes the path below, which settles the strip on a tab boundary.
  if (leftArrowDown) {
    leftRepeating = true;
    ScrollLeftStep();
    ArmRepeat();
    return;
  }
  const int b = fixedTabWidth ? fixedWidth / 2 : 64;
  LTab* p = FindFirstVisibleTab(b);
  if (!p) return;
  const int i = IndexOf(p);
  // Goes to the tab before the first visible one, or stays with that one when it is the first of
  // all.
  AnimateScrollToTab(i > 0 ? tabs_[size_t(i - 1)].get() : p, 500);
}

// Mirror of OnLeftArrow: steps while held, then settles on the tab after the last visible one, or
// on that one when none follows.
void LTabBar::OnRightArrow() {
  if (rightArrowDown) {
    rightRepeating = true;
    ScrollRightStep();
    ArmRepeat();
    return;
  }
  const int b = fixedTabWidth ? fixedWidth / 2 : 64;
  LTab* p = FindLastVisibleTab(b);
  if (!p) return;
  const int i = IndexOf(p);
  AnimateScrollToTab(i + 1 < int(tabs_.size()) ? tabs_[size_t(i + 1)].get() : p, 500);
}

void LTabBar::AnimateScrollToTab(LTab* tab, int ms) {
  if (!tab) return;
  // At least one step, since OnTimer divides by this count. The usual 500 ms gives 50 steps.
  animation.steps = uint64_t(std::max(1, ms / int(kTickMs)));
  animation.step = 1;
  animation.from = scrollOffset;
  // A tab whose right edge is past the middle is brought to the right margin, any other to the
  // left margin. In a bar 400 wide and 40 high, a tab ending at 430 gives scrollOffset - 50, and
  // one starting at -50 gives scrollOffset + 70.
  if (width / 2 < tab->tabRect.right) {
    animation.to = scrollOffset + width - tab->tabRect.right - height / 2;
  } else {
    animation.to = scrollOffset + height / 2 - tab->tabRect.left;
  }
  animationTimer.Arm(kTickMs);
}

void LTabBar::OnTimer(int id) {
  if (id == kAnimationTimer) {
    const float p = float(animation.step) / float(animation.steps);
    // Cubic easing, fast at first and slow at the end. Going from 0 to -80, step 25 of 50 has p
    // 0.5 and e 0.875, so the offset is already -70. At the last step e is 1 and the offset is
    // exactly the target.
    const float e = (p - 1) * (p - 1) * (p - 1) + 1;
    scrollOffset = int(float(animation.to) * e + float(animation.from) * (1 - e));
    const uint64_t before = animation.step++;
    // The timer is armed again only while steps remain; the last step still lays the tabs out
    // below.
    if (before < animation.steps) animationTimer.Arm(kTickMs);
    Layout();
  } else if (id == kRepeatTimer) {
    // If OnMouseLeave has cleared both flags, a tick that was still pending does nothing and the
    // repetition ends.
    if (leftRepeating) OnLeftArrow();
    else if (rightRepeating) OnRightArrow();
  }
}

// ---- mouse

void LTabBar::SendCommand(int command) {
  // A command number of 0 means that the owner has not asked for this notification.
  if (command && owner) owner->OnCommand(command, 0);
}

void LTabBar::SetToolTip(const char* text) {
  if (!owner) return;
  owner->SetControlToolTip(controlId, text ? text : "", nullptr, 0);
}

void LTabBar::OnMouseMove(int x, int y) {
  // Arrows are tested before the tabs because they cover them. A change of highlight ends the
  // handling of this move.
  if (Overflows() && scrollOffset < 0) {
    const bool h = HitTestLeftArrow(x, y);
    if (h != leftArrowHot) {
      leftArrowHot = h;
      Invalidate();
      return;
    }
    if (!h) leftArrowDown = false;
  }
  if (CanScrollRight()) {
    const bool h = HitTestRightArrow(x, y);
    if (h != rightArrowHot) {
      rightArrowHot = h;
      Invalidate();
      return;
    }
    if (!h) rightArrowDown = false;
  }
  LTab* c = CloseButtonFromPoint(x, y);
  // While a close button is held, neither hover highlights nor tooltips change; the pressed look
  // is drawn from closePressed instead.
  if (!c || closePressed) {
    if (closeHover) Invalidate();
    closeHover = nullptr;
    if (!c && !closePressed) {
      LTab* t = TabFromPoint(x, y);
      if (t == hovered) return;
      hovered = t;
      SetToolTip(t && t->tooltip[0] ? t->tooltip : "");
      Invalidate();
      return;
    }
  } else if (c != closeHover) {
    closeHover = c;
    char text[600];
    char shortcut[260] = {};
    // The shortcut is shown only on the selected tab's close button, not on those of the other
    // tabs.
    if (closeShortcut.code && c == selected) LKey::GetShortcutText(closeShortcut, shortcut);
    if (shortcut[0]) snprintf(text, sizeof text, "%s (%s)", closeTooltip, shortcut);
    else snprintf(text, sizeof text, "%s", closeTooltip);
    SetToolTip(text);
    Invalidate();
  }
  // Reached when a close button is under the pointer or held; the tab itself then loses its hover
  // look.
  if (hovered) Invalidate();
  hovered = nullptr;
}

void LTabBar::OnMouseLeave() {
  if (leftArrowHot || rightArrowHot) Invalidate();
  leftArrowHot = rightArrowHot = false;
  leftArrowDown = rightArrowDown = leftRepeating = rightRepeating = false;
  if (hovered || closeHover) Invalidate();
  hovered = closeHover = nullptr;
  SetToolTip("");
}

void LTabBar::OnLButtonDown(int x, int y) {
  // Clears what an earlier press left behind, so that a tick still pending cannot continue in the
  // old direction.
  leftRepeating = rightRepeating = false;
  if (HitTestLeftArrow(x, y)) {
    leftArrowDown = true;
    OnLeftArrow();
    return;
  }
  if (HitTestRightArrow(x, y)) {
    rightArrowDown = true;
    OnRightArrow();
    return;
  }
  if (LTab* c = CloseButtonFromPoint(x, y)) {
    closePressed = c;
    // With the capture, the release arrives here even when the pointer has left the bar.
    SetCapture();
    Invalidate();
    return;
  }
  LTab* t = TabFromPoint(x, y);
  if (t && t == selected) {
    // A press on the tab already selected sends no commands but scrolls it fully into view.
    EnsureTabVisible(t);
  } else if (t) {
    ChooseTab(IndexOf(t));
    // Looked up again because selecting may have scrolled the strip, so another tab or none may
    // now lie under the pointer.
    t = TabFromPoint(x, y);
  }
  if (t == pressed) return;
  pressed = t;
  if (t) SetCapture();
  Invalidate();
}

void LTabBar::OnLButtonUp(int x, int y) {
  ReleaseCapture();
  if (HitTestLeftArrow(x, y)) {
    leftArrowDown = false;
    return;
  }
  if (HitTestRightArrow(x, y)) {
    rightArrowDown = false;
    return;
  }
  // Closing needs press and release on the same button; sliding off before the release cancels it.
  // The tab itself is not removed here: closeRequested is set before the command so that the owner
  // can tell which tab is meant.
  if (showCloseButtons && closePressed && CloseButtonFromPoint(x, y) == closePressed) {
    closeRequested = closePressed;
    SendCommand(closeCommand);
  }
  if (closePressed || pressed) Invalidate();
  closePressed = nullptr;
  pressed = nullptr;
}

void LTabBar::OnLButtonDblClk(int x, int y) {
  // Each double click on an arrow adds a single step and starts no repetition.
  if (HitTestLeftArrow(x, y)) ScrollLeftStep();
  else if (HitTestRightArrow(x, y)) ScrollRightStep();
}

void LTabBar::OnRButtonUp(int x, int y) {
  if (!contextCommand) return;
  if (LTab* t = TabFromPoint(x, y)) {
    // Set before the command is sent, so that its handler can read which tab was clicked.
    contextTab = t;
    SendCommand(contextCommand);
  }
}

// Begins a close from anywhere on the tab, not just its close button, when closeOnSecondaryPress
// is on. It shares closePressed with the close button and is completed by PaintHook16 on the same
// tab.
void LTabBar::PaintHook17(int x, int y) {
  if (!closeOnSecondaryPress) return;
  LTab* t = TabFromPoint(x, y);
  if (!t || t == closePressed) return;
  closePressed = t;
  hovered = nullptr;
  SetCapture();
  Invalidate();
}

void LTabBar::PaintHook16(int x, int y) {
  if (closeOnSecondaryPress && closePressed && TabFromPoint(x, y) == closePressed) {
    closeRequested = closePressed;
    SendCommand(closeCommand);
  }
  if (closePressed || pressed) Invalidate();
  closePressed = nullptr;
  pressed = nullptr;
  ReleaseCapture();
}

void LTabBar::ChooseTab(int index) {
  LTab* tab = GetTab(index);
  if (!tab || tab == selected) return;
  // During this command selected is still the old tab; during afterChangeCommand it is the new
  // one. Choosing the selected tab again sends neither.
  SendCommand(beforeChangeCommand);
  SelectTab(tab);
  SendCommand(afterChangeCommand);
  Invalidate();
}

// ---- keyboard

bool LTabBar::OnKeyDown(LKey key) {
  // Keys with modifiers are left to others, so shortcuts built on the arrow keys still get
  // through.
  if (key.code & kLKeyModifierMask) return false;
  const uint32_t vk = key.code >> 24;
  const int at = GetSelectedIndex(), last = GetTabCount() - 1;
  int to;
  switch (vk) {
    // With no selection at is -1, so Left and Right both lead to the first tab. In an empty bar
    // GetTab refuses the index and nothing is chosen, yet the key still counts as handled.
    case kAKKeyLeftArrow: to = std::max(at - 1, 0); break;
    case kAKKeyRightArrow: to = std::min(at + 1, last); break;
    case kAKKeyHome: to = 0; break;
    case kAKKeyEnd: to = last; break;
    default: return false;
  }
  ChooseTab(to);
  return true;
}

bool LTabBar::GetFocusRect(LRectangle* r) const {
  if (!selected) return false;
  *r = selected->tabRect;
  return true;
}

int LTabBar::GetFocusRingPart() const { return int(AKThemePart::kTab); }

// Drops the pressed look of a tab when the focus goes.
bool LTabBar::OnKillFocus() {
  if (pressed) Invalidate();
  pressed = nullptr;
  return false;
}

void LTabBar::OnSize() {
  // Saved first, because ClampScroll and Layout overwrite selectedVisible with the result for the
  // new size.
  const bool wasVisible = selectedVisible;
  ClampScroll();
  Layout();
  if (!selected) return;
  const int half = height / 2;
  const LRectangle& r = selected->tabRect;
  if (wasVisible) {
    // A selected tab that was in view stays in view. One that was scrolled away stays away, unless
    // the new size shows part of it; then it is brought in whole.
    EnsureTabVisible(selected);
  } else if (r.right >= half && r.left <= width - half && (r.left < half || r.right > width - half)) {
    EnsureTabVisible(selected);
  }
}

// ---- painting

bool LTabBar::Dark() const { return owner && owner->UsesDarkTheme(); }

LGuiColorAlpha LTabBar::Background() const {
  if (AKGetThemePainter()) return GuiColorFromTheme(AKGetThemeColors().windowBackground.WithAlpha(1));
  // The light control background of the platform is white.
  return Dark() ? Rgb(75, 75, 75) : Rgb(255, 255, 255);
}

bool LTabBar::PaintThemedTab(LPaintContext* pc, const LTab& tab, bool isSelected, LGuiColorAlpha* text) {
  AKThemePainter* painter = AKGetThemePainter();
  cairo_t* cr = pc->DrawableContext();
  // Without a theme painter or a cairo context text stays unset, and PaintTab goes on with its own
  // colours.
  if (!painter || !cr) return false;
  unsigned state = isSelected ? kAKThemeChecked : 0;
  // Disabled excludes pressed and hover, and pressed wins over hover; the selected state combines
  // with each of them.
  if (!IsEnabled()) state |= kAKThemeDisabled;
  else if (&tab == pressed) state |= kAKThemePressed;
  else if (&tab == hovered) state |= kAKThemeHover;
  const LRectangle& r = tab.tabRect;
  // Drawn down to the bar's bottom rather than the tab's own, so that it reaches the line
  // PaintThemedBaseline draws there.
  DrawThemePartInPixels(painter, cr, AKThemePart::kTab, LRectangle{r.left, r.top, r.right, height}, backingScale, state);
  *text = GuiColorFromTheme(painter->GetTextColor(AKThemePart::kTab, state));
  return true;
}

// The line the tabs stand on, as the theme's notebook header draws it under its tabs.
void LTabBar::PaintThemedBaseline(LPaintContext* pc) {
  const int w = std::max(1, R(backingScale));
  const LGuiSolidBrush brush(GuiColorFromTheme(AKGetThemeColors().border.WithAlpha(1)));
  pc->FillRect(&brush, 0, float(height - w), float(width), float(w));
}

void LTabBar::PaintTab(LPaintContext* pc, const LTab& tab, bool isSelected) {
  const bool dark = Dark();
  const bool enabled = IsEnabled();
  const LGuiColorAlpha bg = Background();
  LGuiColorAlpha top, bottom, text;
  const LGuiColorAlpha black = Rgb(0, 0, 0), white = Rgb(255, 255, 255);
  if (PaintThemedTab(pc, tab, isSelected, &text)) {
    PaintTabCaption(pc, tab, text, enabled, dark);
    return;
  }
  // The order of the cases sets the precedence: pressed, then selected, then hovered. A hovered
  // selected tab therefore keeps its selected look.
  if (&tab == pressed) {
    top = dark ? Rgb(64, 64, 64) : Rgb(210, 231, 255);
    bottom = dark ? bg : Rgb(227, 238, 251);
    text = dark ? white : black;
  } else if (isSelected && enabled) {
    top = dark ? Rgb(38, 122, 42) : white;
    bottom = dark ? Rgb(38, 122, 42) : bg;
    text = dark ? white : black;
  } else if (isSelected) {
    top = dark ? Rgb(92, 92, 92) : Rgb(210, 210, 210);
    bottom = dark ? bg : Rgb(227, 238, 251);
    text = dark ? Rgb(205, 205, 205) : black;
  } else if (&tab == hovered) {
    top = dark ? Rgb(64, 64, 64) : Rgb(163, 201, 248);
    bottom = dark ? Rgb(64, 64, 64) : bg;
    text = dark ? white : black;
  } else if (enabled) {
    top = bottom = dark ? Rgb(48, 48, 48) : bg;
    text = dark ? Rgb(205, 205, 205) : black;
  } else {
    top = bottom = dark ? bg : Rgb(128, 128, 128);
    text = dark ? Rgb(160, 160, 160) : Rgb(128, 128, 128);
  }
  const LRectangle& r = tab.tabRect;
  const int g = height - R(0.1 * height);
  LGuiSolidBrush bgBrush(bg);
  pc->FillRect(&bgBrush, float(r.left), float(r.top), float(r.right - r.left), float(g - r.top));
  pc->FillGradientRect(&top, &bottom, 1, r.left + 1, r.top + 1, r.right - r.left - 2, g - r.top - 1);

  pc->SetStrokeColor(dark ? Rgb(125, 125, 125) : Rgb(128, 128, 128));
  pc->SetLineWidth(1);
  if (isSelected) {
    // The selected tab's outline also draws the base line on both sides across the bar and leaves
    // its own foot open, so the tab seems joined to the area below.
    const int outline[6][2] = {{0, g}, {r.left, g}, {r.left, r.top}, {r.right, r.top}, {r.right, g}, {width, g}};
    pc->DrawPolyline(outline, 6);
  } else {
    const int outline[4][2] = {{r.left, g}, {r.left, r.top}, {r.right, r.top}, {r.right, g}};
    pc->DrawPolyline(outline, 4);
  }
  PaintTabCaption(pc, tab, text, enabled, dark);
}

void LTabBar::PaintTabCaption(LPaintContext* pc, const LTab& tab, const LGuiColorAlpha& text, bool enabled,
                              bool dark) {
  if (!owner) return;
  const LGuiColorAlpha black = Rgb(0, 0, 0);
  LDrawTextFormat format;
  format.verticalAlignment = LDrawTextFormat::kAlignMiddle;
  format.trimming = LDrawTextFormat::kTrimEllipsis;
  const LGuiSolidBrush textBrush(text);
  const LRectangle& t = tab.textRect;
  // A box lower than one line would drop the caption: grow it about its centre instead.
  const float mid = float(t.top + t.bottom) / 2;
  // A box from 10 to 22 with a line height of 17 becomes 7.5 to 24.5. The line height and
  // captionFont_ are set by OnPaint before any tab is painted.
  const float half = std::max(float(t.bottom - t.top), captionLineHeight_) / 2;
  pc->DrawTextInBox(tab.text, LTextBox{float(t.left), mid - half, float(t.right), mid + half}, &format,
                    &textBrush);
  if (tab.subtext[0]) {
    pc->SetFont(FontForPixelSize(float(CharHeightsToPixels(0.8f))));
    const LGuiSolidBrush sub(dark ? (enabled ? Rgb(205, 205, 205) : Rgb(160, 160, 160))
                                  : (enabled ? black : Rgb(128, 128, 128)));
    LDrawTextFormat plain;
    const LRectangle& s = tab.subtextRect;
    // The huge right and bottom limits keep the subtext on one line, without wrapping or trimming.
    pc->DrawTextInBox(tab.subtext, LTextBox{float(s.left), float(s.top), 1e6f, 1e6f}, &plain, &sub);
    // The context is shared by all tabs of this paint, so the caption font must be back before the
    // next caption is drawn.
    pc->SetFont(captionFont_);
  }
  if (showCloseButtons && tab.closable) {
    const int s = R1(0.7 * (R1(0.78 * height) - 2 * R1(0.1 * height)));
    const float cx = float(tab.closeRect.left + tab.closeRect.right) / 2;
    const float cy = float(tab.closeRect.top + tab.closeRect.bottom) / 2;
    LGuiColor colour;
    if (&tab == closePressed) colour = dark ? MakeGuiColor(205, 205, 205) : MakeGuiColor(255, 128, 0);
    else if (&tab == closeHover) colour = dark ? MakeGuiColor(255, 255, 255) : MakeGuiColor(240, 50, 50);
    else if (dark) colour = enabled ? MakeGuiColor(160, 160, 160) : MakeGuiColor(100, 100, 100);
    else colour = enabled ? MakeGuiColor(150, 150, 150) : MakeGuiColor(190, 190, 190);
    const float d = float(s) / 3;
    pc->DrawLineWithColor(&colour, cx - d, cy - d, cx + d, cy + d, 2.0f);
    pc->DrawLineWithColor(&colour, cx - d, cy + d, cx + d, cy - d, 2.0f);
  }
}

void LTabBar::PaintScrollArrows(LPaintContext* pc) {
  const bool dark = Dark();
  const bool enabled = IsEnabled();
  const int H = height, W = width;
  // Here a is the arrow's top width and c its wider foot, giving a slanted inner edge: 36 and 48
  // at height 40. The hit tests use the width a alone.
  const int t = R1(0.03 * H), g = H - R(0.1 * H), a = R(0.9 * H), c = R(1.2 * H);
  const float z = 0.45f * float(H);
  const LGuiColorAlpha bg = Background();
  const LGuiColor border = dark ? MakeGuiColor(125, 125, 125) : MakeGuiColor(128, 128, 128);
  for (int side = 0; side < 2; ++side) {
    const bool left = side == 0;
    // An arrow with nothing to scroll to on its side is not drawn, which matches the hit tests.
    if (left ? scrollOffset >= 0 : !CanScrollRight()) continue;
    const bool hot = left ? leftArrowHot : rightArrowHot;
    LGuiPath fill, outline;
    if (left) {
      fill.AddLine(0, 0, 0, float(g));
      fill.LineTo(0, float(t));
      fill.LineTo(float(a), float(t));
      fill.LineTo(float(c), float(g));
      fill.LineTo(float(c), float(g + 1));
      fill.LineTo(0, float(g + 1));
      fill.CloseFigure();
      outline.AddLine(0.5f, 0.5f, 0.5f, float(H));
      outline.MoveTo(0.5f, float(t) + 0.5f);
      outline.LineTo(float(a) + 0.5f, float(t) + 0.5f);
      outline.LineTo(float(c) + 0.5f, float(g) + 0.5f);
    } else {
      fill.AddLine(float(W - 1), float(g + 1), float(W - 1 - c), float(g + 1));
      fill.LineTo(float(W - 1 - c), float(g));
      fill.LineTo(float(W - 1 - a), float(t));
      fill.LineTo(float(W - 1), float(t));
      fill.LineTo(float(W - 1), float(g));
      fill.CloseFigure();
      outline.AddLine(float(W - c) + 0.5f, float(g) + 0.5f, float(W - c - 1) + 0.5f, float(g) + 0.5f);
      outline.LineTo(float(W - 1 - a) + 0.5f, float(t) + 0.5f);
      outline.LineTo(float(W - 1) + 0.5f, float(t) + 0.5f);
      outline.LineTo(float(W - 1) + 0.5f, float(H));
    }
    const LGuiColorAlpha first = hot ? (dark ? Rgb(100, 100, 100) : Rgb(163, 201, 248))
                                     : dark ? (enabled ? Rgb(75, 75, 75) : Rgb(92, 92, 92))
                                            : (enabled ? bg : Rgb(128, 128, 128));
    // The gradient fills a plain rectangle, so the clip gives it the slanted shape; it is popped
    // before the triangle and the outline are drawn.
    pc->PushClip();
    pc->ClipToPath(fill);
    pc->FillGradientRect(&first, &bg, 1, 0, 0, W, H + 1 - R(0.1 * H));
    pc->PopClip();
    // The arrow: a triangle of size z, pointing outwards.
    const float cx = left ? float(a) / 2 : float(W) - float(a) / 2;
    const float cy = float(g) * 0.5f;
    // Mirrors the triangle: with -1 the tip lies to the left of cx, with 1 to the right. At height
    // 40, z is 18, so the triangle is 9 wide and 18 high.
    const float m = left ? -1.0f : 1.0f;
    const float points[3][2] = {{cx + m * -z / 4, cy - z / 2}, {cx + m * z / 4, cy}, {cx + m * -z / 4, cy + z / 2}};
    const LGuiColor arrow = hot ? (dark ? MakeGuiColor(255, 255, 255) : MakeGuiColor(0, 95, 204))
                                : dark ? (enabled ? MakeGuiColor(205, 205, 205) : MakeGuiColor(92, 92, 92))
                                       : (enabled ? MakeGuiColor(190, 190, 190) : MakeGuiColor(128, 128, 128));
    pc->FillPolygonWithColor(&arrow, points, 3);
    pc->StrokePathWithColor(&border, outline, 1.0f);
  }
}

void LTabBar::OnPaint(LPaintContext* pc) {
  // One caption font for every tab of this paint.
  captionFont_ = FontForPixelSize(float(CharHeightsToPixels(fontScale == 0 ? 1.3f : fontScale)));
  {
    // Measures one line of the caption font in a separate context; PaintTabCaption uses the height
    // as the least height of a caption box.
    LPaintContext measure;
    measure.SetFont(captionFont_);
    float w = 0, h = 0;
    LDrawTextFormat format;
    measure.MeasureText(&w, &h, "Ay", &format, LTextBox{});
    captionLineHeight_ = std::ceil(h);
  }
  pc->SetFont(captionFont_);
  const LGuiSolidBrush bg(Background());
  pc->FillRect(&bg, 0, 0, float(width), float(height));
  for (const auto& tab : tabs_) {
    const bool outside = tab->tabRect.right < 0 || tab->tabRect.left > width;
    // The selected tab is left for later, and tabs scrolled wholly outside the bar are skipped.
    if (tab.get() != selected && !outside) PaintTab(pc, *tab, false);
  }
  const int strip = R(0.1 * height);
  // The order matters from here on: the base covers the feet of the other tabs, the selected tab
  // is drawn over the base, and the arrows go on top of everything.
  if (AKGetThemePainter()) PaintThemedBaseline(pc);
  else pc->FillRect(&bg, 0, float(height - strip), float(width), float(strip));
  if (selected) PaintTab(pc, *selected, true);
  if (Overflows()) PaintScrollArrows(pc);
}

bool LTabBar::DescribeAccessibleControl(AKAccessibleInfo* info) const {
  info->role = AKAccessibleRole::kPageTabList;
  return true;
}

bool LTabBar::DescribeAccessiblePart(int part, AKAccessibleInfo* info, LRectangle* pixels) const {
  const LTab* tab = GetTab(part);
  // An index outside the tabs gives false and leaves info and pixels untouched.
  if (!tab) return false;
  info->role = AKAccessibleRole::kPageTab;
  info->name = tab->text;
  info->description = tab->tooltip;
  info->states = (IsEnabled() ? uint32_t(kAKAccessibleEnabled) : 0u) | kAKAccessibleSelectable |
                 (tab == selected ? uint32_t(kAKAccessibleSelected) : 0u);
  *pixels = tab->tabRect;
  return true;
}
