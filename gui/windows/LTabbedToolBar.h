// The painted strip across the top of the main window: a row of tabs over a row of buttons that
// belong to the current tab, a help button at the right end of the tab row and the share strip
// beside it. The owner fills it from a table of tabs and receives every action as a command: tab
// ids are sent at once, button commands posted. Coordinates are device pixels of the control.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/framework/LKey.h"
#include "gui/framework/LPaintControl.h"
#include "gui/framework/LWindowTypes.h"
#include "graphics/LGuiCocoaImage.h"
#include "gui/cocoa/LCocoaToolbar.h"
#include "gui/windows/LControlTimer.h"

class LTabbedToolBar;

// One tab of the owner's table; the table ends with an entry whose name is null.
struct LTabbedToolBarTabDef {
  int32_t id;
  const char* name;
  const LToolBar::ToolBarItem* items;
  int32_t count;
};

// The row of share buttons at the right end of the tab row, supplied by the services layer. The
// base shows nothing and takes no input.
class LShareButtonStrip {
 public:
  virtual ~LShareButtonStrip() = default;
  virtual void Init(LPaintControl*) {}
  virtual int GetWidth() const { return 0; }
  virtual LRectangle GetRect() const { return {right - GetWidth(), top, right, top}; }
  virtual void Paint(LPaintContext*) {}
  virtual bool OnMouseDown(int, int) { return false; }
  // The command of a click, -1 for none.
  virtual int OnMouseUp(int, int) { return -1; }
  // Each answers whether the strip wants a redraw.
  virtual bool OnMouseMove(int, int) { return false; }
  virtual bool OnMouseLeave() { return false; }
  // True when the strip showed its context menu.
  virtual bool OnRightButtonDown() { return false; }
  // The tooltip of the hovered button when it differs from the one shown; false for none.
  virtual bool TakeTooltip(std::string*, LRectangle*) { return false; }
  virtual void Rescale(double) {}
  // Commands 9301 (hide the row) and 9302 (show it) of its menu.
  virtual void EnableMenuCommand(int, bool) {}

  bool expanded = false;
  int right = 0;
  int top = 0;
};

// Button style bits.
enum : int32_t {
  kToolItemPlain = 0x01,
  kToolItemCheck = 0x02,
  kToolItemRadio = 0x04,
  kToolItemSplit = 0x08,
  kToolItemDropDown = 0x10,
  kToolItemSeparator = 0x20,
  kToolItemFlexibleSpace = 0x40,
};

struct LTabbedToolBarItem {
  bool IsDivider() const { return (style & (kToolItemSeparator | kToolItemFlexibleSpace)) != 0; }
  bool IsSplit() const { return (style & kToolItemSplit) != 0; }
  bool IsDropDown() const { return (style & kToolItemDropDown) != 0; }

  int32_t command = 0;
  int32_t dropDownCommand = 0;
  int16_t iconId = 0;  // negative: the resource of its absolute value
  char label[260] = {};
  char tooltip[260] = {};
  int32_t x = 0, width = 0, y = 0, height = 0;
  LGuiStateImageSet images;
  bool imagesTried = false;
  int32_t style = kToolItemPlain;
  bool hot = false, pressed = false, dropPressed = false, tooltipShown = false, painted = false,
       hidden = false, overflow = false, busy = false, checked = false, greyed = false;
  LKey shortcut;
  char shortcutText[260] = {};
};

struct LTabbedToolBarTab {
  enum : uint8_t { kPlaceholder = 0x02, kPressed = 0x20 };
  int32_t id = 0;
  std::string name;
  bool named = false;  // false only for the end record
  std::vector<LTabbedToolBarItem> items;
  int32_t x = 0, width = 0, squeeze = 0;
  uint8_t flags = 0;
};

class LTabbedToolBarPrivate final : public LCustomPaintControl {
 public:
  LTabbedToolBarPrivate();
  ~LTabbedToolBarPrivate() override;

  void Init(LTabbedToolBar* handle, LWindow* owner, const LTabbedToolBarTabDef* table,
            const LAcceleratorEntry* shortcuts, int shortcutCount, int controlId);
  void OnMouseEnter() override;
  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnRButtonDown(int x, int y) override;
  void OnLButtonDblClk(int x, int y) override { OnLButtonDown(x, y); }
  void OnCommand(uint32_t, uint32_t) override {}
  void OnSize() override { Invalidate(); }
  void OnBackingScaleChanged(double scale) override;
  // The pictures take the theme's text colour: they are loaded again.
  void OnThemeChanged() override;
  void OnPaint(LPaintContext* context) override;
  // Keyboard: the tab row is the first stop (the arrows change tabs), then each button shown;
  // Space and Return press a button, the down arrow opens its menu.
  bool HasKeyStops() const override { return true; }
  bool MoveKeyStop(int direction) override;
  void EnterKeyStops(int direction) override;
  bool GetFocusRect(LRectangle* r) const override;
  int GetFocusRingPart() const override;
  bool OnKeyDown(LKey key) override;

  // Assistive tools see a tool bar of page tabs, the current tab's shown buttons and the help
  // button.
  bool DescribeAccessibleControl(AKAccessibleInfo* info) const override;
  int GetAccessiblePartCount() const override;
  bool DescribeAccessiblePart(int part, AKAccessibleInfo* info, LRectangle* pixels) const override;
  bool PerformAccessiblePartAction(int part, const std::string& action) override;

  void ComputeMetrics();
  void SelectTab(int index);
  LTabbedToolBarTab* CurrentTab();
  // Hit tests of the last paint's rectangles; -1 or null when nothing is hit.
  int TabAt(int x, int y, bool release) const;
  bool HelpHit(int x, int y) const;
  LTabbedToolBarItem* ButtonAt(int x, int y);
  // The buttons of the current tab the keyboard reaches, in order.
  std::vector<LTabbedToolBarItem*> KeyStopItems() const;
  // The entries {command, text, checked} of the menu of buttons that did not fit.
  struct MenuEntry {
    int command;
    std::string text;
    LKey shortcut;
    bool checked;
    bool separatorBefore;
  };
  std::vector<MenuEntry> HiddenItemsMenuEntries();
  void ShowHiddenItemsMenu();
  void ShowBubbleTipAt(const LTabbedToolBarItem& item, const char* text);
  void OnResetTimer();
  double Scale() const;

  // Model.
  LTabbedToolBar* handle = nullptr;
  LWindow* owner = nullptr;
  std::vector<LTabbedToolBarTab> tabs;
  int controlId = 0;
  LFontDescription tabFont, buttonFont;
  int currentTab = 1;
  int hoveredTab = -1;
  int pressedTab = -1;
  // Metrics.
  int tabRowHeight = 0, tabTopMargin = 0, tabHeight = 0, minTabWidth = 0, tabGap = 0,
      buttonRowHeight = 0, iconSize = 0;
  // Help button.
  LGuiStateImageSet helpImages;
  int helpX = 0, helpY = 0, helpSize = 0;
  int helpHover = 0, helpPressed = 0;
  bool helpMouseInside = false;
  int tooltipTarget = 0;
  int rightLimit = 0;
  LRectangle menuAnchor{};
  LTabbedToolBarItem* capturedButton = nullptr;
  std::unique_ptr<LShareButtonStrip> shareStrip;
  bool shareStripWanted = true;
  LControlTimer resetTimer;
  uint64_t lastMenuTimeMs = 0;
  int keyStop = 0;  // 0: the tab row; n: the n-th of KeyStopItems

 private:
  void BuildTabs(const LTabbedToolBarTabDef* table);
  void ApplyShortcuts(const LAcceleratorEntry* table, int count);
  void SetToolTip(const char* text);
  void RedrawItem(const LTabbedToolBarItem& item);
  void RedrawTab(int index);
  void UpdateShareStripMenu();
  // Painting (layout happens inside every paint).
  int GetTabWidth(LPaintContext* pc, const LTabbedToolBarTab& tab) const;
  int MeasureTabs(LPaintContext* pc) const;
  void FitTabs(LPaintContext* pc);
  void PlaceTab(LPaintContext* pc, int index);
  void DrawTab(LPaintContext* pc, int index, bool hot);
  void DrawPlainTab(LPaintContext* pc, int index);
  void PaintItemRow(LPaintContext* pc, LTabbedToolBarTab& tab);
  void LayoutItem(LPaintContext* pc, LTabbedToolBarItem& item, bool rightToLeft, int* cursor,
                  int y, int height);
  void PaintItem(LPaintContext* pc, LTabbedToolBarItem& item);
  void PaintBackground(LPaintContext* pc, const LTabbedToolBarItem& item, int kind);
  int GetArrowSize() const;
  void DrawArrow(LPaintContext* pc, int x, int y, int n);
  void DrawOverflowGlyph(LPaintContext* pc, const LTabbedToolBarItem& item);
  bool LoadItemImage(LTabbedToolBarItem& item);
  int LabelWidth(LPaintContext* pc, const char* text, bool inButtonFont) const;
  mutable std::unordered_map<std::string, int> labelWidths_[2];

  friend class LTabbedToolBar;
};

// The handle the main window keeps: every operation does nothing while the control is absent.
class LTabbedToolBar {
 public:
  LTabbedToolBar() = default;
  ~LTabbedToolBar() { Destroy(); }
  LTabbedToolBar(const LTabbedToolBar&) = delete;
  LTabbedToolBar& operator=(const LTabbedToolBar&) = delete;

  void Create();
  void Init(LWindow* owner, const LTabbedToolBarTabDef* table, const LAcceleratorEntry* shortcuts,
            int shortcutCount, int controlId);
  void Destroy();
  // Places the control at (0, *y), width wide, and adds its height to *y.
  void Layout(int* y, int width);
  void SetItemHidden(int command, bool hidden);
  void SetItemDisabled(int command, bool greyed);
  bool IsItemEnabled(int command) const;
  void SetItemText(int command, const char* text);
  void SetItemIcon(int command, int iconId);
  void SetDropDownCommand(int command, int dropDownCommand);
  bool GetItemRect(int command, int* x, int* y, int* w, int* h) const;
  // The tab of that id in the owner's client pixels; false when there is none.
  bool GetTabRect(int tabId, LRectangle* client) const;
  void ShowBubbleTip(int command, const char* text, const char* caption);
  void Collapse();
  void Expand();
  // The services layer hands its share strip over (owned by the toolbar from then on).
  void SetShareStrip(std::unique_ptr<LShareButtonStrip> strip);
  // The toolbar registered with a content view; null when none.
  static LTabbedToolBar* FromView(const AKView* contentView);

  LTabbedToolBarPrivate* p = nullptr;

 private:
  template <class Fn>
  void ForEachItem(int command, Fn fn);
  void SetShareStripExpanded(bool expanded);
};
