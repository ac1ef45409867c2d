// A collapsible property panel of the effects dialog and its painted header: a bar with a
// background image, a collapse arrow, the title and an optional end button. The header turns
// clicks into window messages for its panel (100 collapse asked, 101 end button, 102 the panel's
// own notifications), which the panel passes to its parent with its id. Main thread only.
#pragma once

#include <cstdint>

#include "graphics/LGuiCocoaImage.h"
#include "gui/framework/LEmbeddedWindow.h"
#include "gui/framework/LPaintControl.h"
#include "gui/framework/LWindowMessages.h"

class QVEffectPanel;

enum : int { kPanelMessageCollapse = 100, kPanelMessageEndButton = 101, kPanelMessageNotify = 102 };

// A plain fill in (200, 200, 200).
class LHoverPaintControl : public LPaintControl {
 public:
  void Paint(LPaintContext* context) override;
};

class QVEffectsListControl : public LPaintControl {
 public:
  explicit QVEffectsListControl(bool flag = false);
  ~QVEffectsListControl() override;

  void SetHighlighted(bool on);
  void SetSolidFill(bool on) { solid = on; }
  bool InTitleArea(int x) const;
  bool InEndButtonArea(int x) const;

  void OnMouseEnter() override;
  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  void OnCommand(uint32_t, uint32_t) override {}
  void Paint(LPaintContext* context) override;
  // Assistive tools see the header as a toggle that shows or hides the panel, and its end
  // button.
  bool DescribeAccessibleControl(AKAccessibleInfo* info) const override;
  int GetAccessiblePartCount() const override;
  bool DescribeAccessiblePart(int part, AKAccessibleInfo* info, LRectangle* pixels) const override;
  // The release's answer: whether the end button or the panel's hook took it.
  bool lastReleaseHandled = false;

  QVEffectPanel* panel = nullptr;
  LGuiCocoaImage background, highlightedBackground;
  LGuiIcon arrowCollapsed, arrowExpanded, arrowCollapsedHot, arrowExpandedHot, endButton, endButtonHot;
  bool arrowHot = false, endButtonIsHot = false;
  int backgroundId = 339, highlightedBackgroundId = 346;
  bool highlighted = false;
  LGuiColor titleColor = MakeGuiColor(255, 255, 255);
  LFontDescription titleFont;
  bool hasTitleFont = false;
  int tooltipControlId = 0;
  bool flag = false;
  bool solid = false;

 private:
  bool HandleRelease(int x);
  void SetToolTip(const char* text);
};

// The base of the effects dialog's panels: the fields and operations the header and the panel
// stack use. Content views are the panel's controls whose tag is not the panel id.
class QVEffectPanel : public LEmbeddedWindow, public LInterWinMessageHandler {
 public:
  QVEffectPanel(int panelId, const char* title, int headerHeight, int contentHeight);
  ~QVEffectPanel() override;

  virtual void SetCollapsible(bool on);
  virtual void SetCollapsed(bool on);
  virtual void SetSelected(bool on);
  virtual bool NotifyParent(int message, uint64_t value);
  virtual void ShowContent(bool show);
  // A click in the header outside the end button; the base does nothing.
  virtual bool OnHeaderClick() { return false; }

  void OnInitDialog() override;
  void OnDestroy() override;
  void OnSize(int x, int y, int w, int h) override;
  void OnWindowMessage(int id, uint64_t data1, uint64_t data2) override;
  int Height() const { return headerHeight + (collapsed ? 0 : contentHeight); }

  bool shown = true;
  bool collapsed = false;
  bool collapsible = true;
  char arrowTooltip[260] = "Show or hide the settings";
  bool endButtonShown = false;
  char endButtonTooltip[260] = "Remove";
  char title[260] = {};
  QVEffectsListControl header;
  int headerHeight = 0;
  int contentHeight = 0;
  int panelId = 0;
};
