// Effect panels one below another: the stack gives each panel its header plus, when expanded, its
// content, sizes itself to the sum so that its scroll view scrolls, opens and closes panels
// (optionally only one at a time), removes panels safely while their own code may still run, and
// relays the panels' window messages to the dialog. LTitledPanelStack adds a painted title bar.
// Main thread only.
#pragma once

#include <vector>

#include "gui/framework/LEmbeddedWindow.h"
#include "gui/framework/LWindowMessages.h"
#include "gui/windows/LEffectPanel.h"

class LPanelStack : public LEmbeddedWindow, public LInterWinMessageHandler {
 public:
  explicit LPanelStack(bool singleOpen = false, bool noSelectionLook = false);
  ~LPanelStack() override;

  // The stack owns the panels from here on.
  bool AddPanel(QVEffectPanel* panel, bool atEnd);
  // Before the panel at the index; an index at or past the end appends.
  void InsertPanel(QVEffectPanel* panel, int index);
  QVEffectPanel* GetPanel(int index) const;
  int GetPanelCount() const { return int(panels_.size()); }
  void RemovePanel(int panelId);
  void SetEndButtons(bool on);
  void ExpandAt(int index, bool collapsed);
  void ExpandById(int panelId, bool collapsed);
  int GetFirstExpandedIndex() const;
  int GetFirstExpandedId() const;
  int IndexOfPanel(int panelId) const;
  void UpdateHeight();
  int TotalHeight() const;

  void OnInitDialog() override;
  void OnDestroy() override;
  void OnSize(int x, int y, int w, int h) override;
  void OnWindowMessage(int id, uint64_t data1, uint64_t data2) override;

  bool singleOpen;
  bool secondFlag = false;
  bool noSelectionLook;

 private:
  void Place(QVEffectPanel* panel);
  void Expand(QVEffectPanel* chosen, bool collapsed, bool selectionLook);
  void RelayoutNow();

  std::vector<QVEffectPanel*> panels_;
};

// The title bar above a titled stack: a gradient of the control background with the title, or the
// desktop theme's column header where a theme draws.
class LChildPanelControl : public LPaintControl {
 public:
  LChildPanelControl(const char* title, bool bold);
  void Attach(LWindow* window, int controlId) override;
  void Paint(LPaintContext* context) override;
  // Assistive tools read the title as a label.
  bool DescribeAccessibleControl(AKAccessibleInfo* info) const override;

  char title[260] = {};
  LFontDescription font;
  bool hasFont = false;
  bool bold;

 private:
  bool PaintThemed(LPaintContext* context);
};

class LTitledPanelStack : public LEmbeddedWindow, public LInterWinMessageHandler {
 public:
  enum : int { kTitleBarId = 900 };
  LTitledPanelStack(const char* title, bool singleOpen, bool boldTitle);
  ~LTitledPanelStack() override;

  void OnInitDialog() override;
  void OnDestroy() override;
  void OnSize(int x, int y, int w, int h) override;
  void OnWindowMessage(int id, uint64_t data1, uint64_t data2) override;

  LPanelStack stack;
  LChildPanelControl titleBar;
  int titleBarHeight = -1;
  char title[260] = {};
};
