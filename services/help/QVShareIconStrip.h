// The share icons at the right end of the main window's tab row, and their "Share Options" menu:
// four icon buttons (LinkedIn, Twitter, Facebook, the maker's Facebook page) that send the share
// commands, and menu rows that hide and show the row. The tabbed toolbar owns, places, paints and
// feeds it; the main window passes the commands on to HandleShareCommand.
#pragma once

#include <string>
#include <vector>

#include "graphics/LGuiCocoaImage.h"
#include "gui/framework/LMenu.h"
#include "gui/windows/LTabbedToolBar.h"

enum : int { kHideShareIconsCommand = 9301, kShowShareIconsCommand = 9302, kShowShareIconsAgainCommand = 9303 };

class QVShareIconStrip : public LShareButtonStrip {
 public:
  struct Item {
    int command = 0;
    int xOffset = 0, yOffset = 0;  // from the row's right edge (negative) and top
    bool hovered = false, pressed = false, pressedOver = false, enabled = true;
    LGuiStateImageSet icon;
    char tooltip[260] = {};
  };

  void Init(LPaintControl* owner) override;
  // The metrics without an owner: icon side and item pitch in pixels.
  void SetMetrics(int iconSide, int pitch);
  void AddItem(int command, const char* tooltip, int imageId);

  int GetWidth() const override { return totalWidth; }
  LRectangle GetRect() const override;
  void Paint(LPaintContext* pc) override;
  bool OnMouseDown(int x, int y) override;
  int OnMouseUp(int x, int y) override;
  bool OnMouseMove(int x, int y) override;
  bool OnMouseLeave() override;
  bool OnRightButtonDown() override;
  bool TakeTooltip(std::string* text, LRectangle* rect) override;
  void Rescale(double scale) override;
  void EnableMenuCommand(int command, bool enable) override;

  // The item under a point of the control, -1 for none (also while the row is hidden).
  int HitTest(int x, int y) const;
  // The menu rows' enabled states, as the menu shows them.
  bool IsMenuCommandEnabled(int command) const;

  std::vector<Item> items;
  int hoveredIndex = -1, previousHoveredIndex = -1, pressedIndex = -1;
  int iconSide = 0, pitch = 0, totalWidth = 0;
  double backingScale = 1.0;

 private:
  void ComputeMetrics();
  void PaintFallbackIcon(LPaintContext* pc, const Item& item, float x, float y) const;

  LPaintControl* owner_ = nullptr;
  LMenu menu_;
  bool menuBuilt_ = false;
  bool hideEnabled_ = true, showEnabled_ = false;
  int lastX_ = -1, lastY_ = -1;
  int tooltipIndex_ = -1;
};
