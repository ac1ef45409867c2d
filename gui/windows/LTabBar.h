// A painted tab strip: tabs of equal height standing on a baseline, the selected one raised and
// open towards it, optional close crosses, secondary texts and tooltips, and two scroll arrows
// when the tabs are wider than the control. Held arrows move the strip 10 pixels every 10 ms;
// on release it glides for 500 ms (ease-out) until the next tab is fully in view. All geometry
// follows the control's height. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/framework/LKey.h"
#include "gui/framework/LPaintControl.h"
#include "gui/windows/LControlTimer.h"

struct LTab {
  char text[260] = {};
  char tooltip[260] = {};
  char subtext[260] = {};
  uint64_t data = 0;
  bool closable = true;
  LRectangle tabRect{}, textRect{}, subtextRect{}, closeRect{};
  int width = 0;
};

class LTabBar : public LCustomPaintControl {
 public:
  LTabBar();
  ~LTabBar() override;

  void Attach(LWindow* window, int controlId) override;
  LTab* AddTab(const char* text) { return AddTabWithData(text, 0); }
  LTab* AddTabWithData(const char* text, uint64_t data);
  LTab* GetTab(int index) const;
  int GetTabCount() const { return int(tabs_.size()); }
  void SelectTab(LTab* tab);
  void SelectTabByIndex(int index);
  int GetSelectedIndex() const;
  int GetTotalTabWidth() const;

  bool HitTestLeftArrow(int x, int y) const;
  bool HitTestRightArrow(int x, int y) const;
  bool HitTestArrows(int x, int y) const { return HitTestLeftArrow(x, y) || HitTestRightArrow(x, y); }
  LTab* TabFromPoint(int x, int y) const;
  LTab* CloseButtonFromPoint(int x, int y) const;

  void Layout();
  void EnsureTabVisible(LTab* tab);
  bool Overflows() const;
  bool CanScrollRight() const;
  int MinimumOffset() const;
  void ClampScroll();
  void ScrollLeftStep();
  void ScrollRightStep();
  void AnimateScrollToTab(LTab* tab, int ms);
  void OnTimer(int id);

  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnRButtonUp(int x, int y) override;
  void OnRButtonDown(int, int) override {}
  // The second press/release pair: the middle button.
  void OnMButtonDown(int x, int y) override { PaintHook17(x, y); }
  void OnMButtonUp(int x, int y) override { PaintHook16(x, y); }
  void PaintHook16(int x, int y);
  void PaintHook17(int x, int y);
  void OnLButtonDblClk(int x, int y) override;
  bool OnKillFocus() override;
  // Keyboard: the arrows (and Home, End) select the tab beside the selected one, as a click
  // on it does; the ring goes round the selected tab.
  bool OnKeyDown(LKey key) override;
  bool GetFocusRect(LRectangle* r) const override;
  int GetFocusRingPart() const override;
  void OnSize() override;
  void OnPaint(LPaintContext* context) override;
  // Assistive tools see a page tab list of its tabs.
  bool DescribeAccessibleControl(AKAccessibleInfo* info) const override;
  int GetAccessiblePartCount() const override { return GetTabCount(); }
  bool DescribeAccessiblePart(int part, AKAccessibleInfo* info, LRectangle* pixels) const override;

  LWindow* owner = nullptr;
  int controlId = 0;
  LTab* selected = nullptr;
  LTab* hovered = nullptr;
  LTab* pressed = nullptr;
  LTab* closeRequested = nullptr;
  LTab* contextTab = nullptr;
  bool selectedVisible = true;
  bool showCloseButtons = false;
  LTab* closeHover = nullptr;
  LTab* closePressed = nullptr;
  char closeTooltip[260] = "Close this tab";
  bool closeOnSecondaryPress = false;
  bool leftArrowHot = false, rightArrowHot = false;
  bool leftArrowDown = false, rightArrowDown = false;
  bool leftRepeating = false, rightRepeating = false;
  int scrollOffset = 0;
  float fontScale = 0;
  struct AnimationState {
    int from = 0, to = 0;
    uint64_t steps = 0, step = 0;
  } animation;
  bool fixedTabWidth = false;
  int fixedWidth = 0;
  uint16_t beforeChangeCommand = 0, afterChangeCommand = 0, closeCommand = 0, contextCommand = 0;
  LKey closeShortcut;

  enum { kRepeatTimer = 1, kAnimationTimer = 2 };
  LControlTimer repeatTimer;
  LControlTimer animationTimer;

 private:
  LFontDescription FontForPixelSize(float pixelSize) const;
  int MeasureText(const char* text, float pixelSize) const;
  int MeasureTabText(const char* text) const;
  int GetTabWidth(const LTab& tab) const;
  int CloseWidth() const;
  void SendCommand(int command);
  // Selects the tab at the index as a click on it does, telling the owner before and after.
  void ChooseTab(int index);
  void SetToolTip(const char* text);
  void OnLeftArrow();
  void OnRightArrow();
  void ArmRepeat();
  bool VisibleForSearch(const LTab& tab, int b) const;
  LTab* FindFirstVisibleTab(int b) const;
  LTab* FindLastVisibleTab(int b) const;
  int IndexOf(const LTab* tab) const;
  bool Dark() const;
  LGuiColorAlpha Background() const;
  void PaintTab(LPaintContext* pc, const LTab& tab, bool isSelected);
  // Under the desktop's theme the tabs are its notebook tabs: false without a theme.
  bool PaintThemedTab(LPaintContext* pc, const LTab& tab, bool isSelected, LGuiColorAlpha* text);
  void PaintThemedBaseline(LPaintContext* pc);
  void PaintTabCaption(LPaintContext* pc, const LTab& tab, const LGuiColorAlpha& text, bool enabled, bool dark);
  void PaintScrollArrows(LPaintContext* pc);

  std::vector<std::unique_ptr<LTab>> tabs_;
  LFontDescription captionFont_;
  mutable std::unordered_map<std::string, int> widthCache_;
  float captionLineHeight_ = 0;
};
