// The icon list: a painted, vertically scrolling grid of icons with captions in keyed groups
// (optionally under a title and a separator), with single selection (modifier clicks toggle in a
// multiple-selection list), keyboard navigation by cell, type-ahead search by caption and an
// optional hover handler. It lives on a painted control in a scroll view that a window made; the
// window's icon-list operations find it through the control's view. Sizes are device pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gui/framework/LScrollView.h"
#include "gui/framework/LTimerHandler.h"
#include "graphics/LFontDescription.h"
#include "graphics/LGuiCocoaImage.h"
#include "graphics/LGeometry.h"

class LListviewMouseHoverHandler;

// Creation parameters: style bit 0 allows multiple selection.
struct LIconListParams {
  int styleFlags = 0;
  int reserved = 0;
};

class LIconList : public LScrollPaintControlPlain, public LTimerHandler {
 public:
  enum : int { kStyleMultipleSelection = 1 };
  static constexpr int kDefaultGroup = -1;

  LIconList(LWindow* owner, const LIconListParams& params);
  ~LIconList() override;

  // The list of a control's view (null when none) and binding one to it.
  static LIconList* FromView(const AKView* view);
  static void Associate(LWindow* window, int controlId, LIconList* list);

  void Attach(LWindow* window, int controlId) override;
  void Detach();
  // Places the scroll view at the control's rectangle again, re-measures and redraws.
  void Refresh();

  // ---- model
  void AddGroup(int key, const char* title);
  // The image's index.
  int AddImage(const LGuiCocoaImage& image);
  // An image made the first time an item showing it is painted (a list that is never shown never
  // makes it); its index.
  int AddDeferredImage(std::function<LGuiCocoaImage()> make);
  // Loads the interface images by resource number (those that do not load are left out).
  void SetImages(const int* resourceIds, int count);
  // The item's global index; -1 when no group has the key.
  int AddItem(int imageIndex, const char* caption, uint64_t data, int groupKey);
  void Clear();
  void SetIconWidth(int w);
  void SetIconHeight(int h);
  void SetCellWidth(int w) { cellWidth_ = w; }
  void SetCellMinHeight(int h);
  void SetShowGroupHeaders(bool on) { showHeaders_ = on; }
  void SetHoverHandler(LListviewMouseHoverHandler* handler);
  void SetSelectionCommand(int command) { selectionCommand_ = command; }
  // What assistive tools call the list and an item (an item is called by its caption unless
  // named otherwise).
  void SetAccessibleName(const char* name) { accessibleName_ = name ? name : ""; }
  void SetItemAccessibleName(int index, const char* name);
  int GetIconWidth() const { return iconWidth_; }
  int GetIconHeight() const { return iconHeight_; }
  int GetCellWidth() const { return cellWidth_; }
  int GetCaptionHeight() const { return captionHeight_; }

  // ---- queries
  uint64_t GetItemData(int index) const;
  int GetItemGroupKey(int index) const;
  bool IsItemSelected(int index) const;
  int GetSelectedCount() const;
  int GetCurrentItem() const { return current_; }
  int GetItemCount() const { return itemCount_; }
  // The item's rectangle relative to the visible area; all zero when there is no such item.
  LRectangle GetItemRect(int index) const;
  void GetGridSize(int groupKey, int* columns, int* rows) const;
  // The item at a content point, -1 when none.
  int ItemFromPoint(int x, int y) const;
  bool IsCaptionCut(int index) const;

  // ---- selection and scrolling
  void SelectItem(int index);
  void SetItemSelected(int index, bool toggle, bool state);
  void DeselectAll();
  // Selects the first item whose caption is the text (or begins with it); its index or -1.
  int FindItemByCaption(const char* text, bool exact);
  void ScrollToY(int y);
  void EnsureItemVisible(int index);

  // ---- painted control
  void PaintContent(LPaintContext* context, int* height, int* width, bool measureOnly) override;
  void OnLButtonDown(int x, int y) override;
  void OnRButtonDown(int x, int y) override;
  void OnMouseMove(int x, int y) override;
  void OnMouseEnter() override { pointerOutside_ = false; }
  void OnMouseLeave() override;
  void OnMouseHover(int x, int y) override;
  void OnLButtonUp(int x, int y) override;
  // The rubber band of a multiple-selection list (content pixels) while the button drags it.
  bool IsMarqueeActive() const { return marqueeActive_; }
  LRectangle GetMarqueeRect() const { return marquee_; }
  bool OnKeyDown(LKey key) override;
  // The focus ring goes round the current item.
  bool GetFocusRect(LRectangle* r) const override;
  int GetFocusRingPart() const override;
  void OnTimer(int32_t id) override;
  // Published as a list of its items, selected as clicks select them.
  bool DescribeAccessibleControl(AKAccessibleInfo* info) const override;
  int GetAccessiblePartCount() const override { return itemCount_; }
  bool DescribeAccessiblePart(int part, AKAccessibleInfo* info, LRectangle* pixels) const override;
  bool SelectAccessiblePart(int part, bool selected) override;
  // The window moved to a screen of another scale: fonts and sizes follow.
  void OnBackingScaleChanged(double newScale) override;

  // Set for lists the window made: they go with the window when it is destroyed first.
  bool deleteWithWindow = false;

 private:
  struct Item {
    int image = -1;
    std::string caption;
    std::string accessibleName;  // empty: the caption
    uint64_t data = 0;
    bool selected = false;
    bool inMarquee = false;
    bool captionCut = false;
    LRectangle itemRect, iconRect, captionRect;
    // The caption's measured width and height and the width limit and font size they hold for.
    int measuredLimit = -1;
    float measuredFont = 0;
    int captionWidth = 0, captionFullHeight = 0;
  };
  struct Group {
    int key = kDefaultGroup;
    std::string title;
    int top = 0;
    std::vector<Item> items;
  };

  Item* ItemAt(int index);
  const Item* ItemAt(int index) const;
  void CreateFonts();
  // The image at the index, made now when it was deferred; null when there is none.
  const LGuiCocoaImage* ImageAt(int index);
  double Scale() const;
  int ClientWidth() const;
  void Notify(bool changed);
  // The owner window went away first: the list unbinds and deletes itself.
  void OnOwnerWindowDestroyed();
  void GetCurrentCell(int* column, int* row) const;
  int SelectCell(int column, int row);
  // The marquee spanned by its anchor and the pointer (view pixels); items under it are marked.
  void UpdateMarquee();
  void FinishMarquee();
  void PaintMarquee(LPaintContext* context, int scroll, int visibleHeight) const;
  void OnMarqueeTimer();
  // Lays the groups out (and paints them unless measuring); the content height.
  int DrawGrid(LPaintContext* context, int availableWidth, bool measureOnly);

  LWindow* owner_;
  int styleFlags_;
  int iconWidth_ = 0, iconHeight_ = 0, cellWidth_ = 0, cellHeight_ = 0;
  std::vector<LGuiCocoaImage> images_;
  std::map<int, std::function<LGuiCocoaImage()>> deferredImages_;  // by index into images_
  std::vector<Group> groups_;
  int current_ = -1;
  int clicked_ = -1;
  int selectionCommand_ = -1;
  int itemCount_ = 0;
  bool showHeaders_ = false;
  LListviewMouseHoverHandler* hoverHandler_ = nullptr;
  int hovered_ = -1;
  LRectangle hoveredRect_;
  LFontDescription captionFont_, headerFont_;
  int captionHeight_ = 0;
  std::string typeAhead_;
  bool marqueeActive_ = false;
  bool pointerOutside_ = false;
  int anchorX_ = -1, anchorY_ = -1;  // content pixels; -1 without an anchor
  int pointerX_ = 0, pointerY_ = 0;  // view pixels of the last move
  LRectangle marquee_{};
  std::string emptyMessage_;
  std::string accessibleName_;
  uint64_t destroyObserver_ = 0;
  AKRef<AKView> boundView_;  // the control's view the list is bound to
};
