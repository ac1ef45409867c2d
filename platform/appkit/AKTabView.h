// The tab view: a row of labelled tabs, each with a page view that the tab view shows while its
// tab is selected; a delegate may refuse a selection and hears of it before and after.
#pragma once

#include <string>
#include <vector>

#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKView.h"

typedef struct _cairo cairo_t;

class AKTabView;

enum AKTabState : int { kAKSelectedTab = 0, kAKBackgroundTab = 1, kAKPressedTab = 2 };

enum AKTabViewType : int {
  kAKTopTabsBezelBorder = 0,
  kAKNoTabsBezelBorder = 4,
  kAKNoTabsLineBorder = 5,
  kAKNoTabsNoBorder = 6,
};

class AKTabViewItem : public AKObject {
 public:
  AKTabViewItem() = default;

  const std::string& GetLabel() const { return label_; }
  void SetLabel(const std::string& label);
  AKView* GetView() const { return view_.Get(); }
  void SetView(AKView* view);
  AKTabView* GetTabView() const { return tabView_; }
  int GetTabState() const;
  // Draws the label in the rectangle (the tab's title area).
  virtual void DrawLabel(cairo_t* cr, bool shouldTruncate, const AKRect& rect);
  AKSize SizeOfLabel() const;

 private:
  friend class AKTabView;
  std::string label_;
  AKRef<AKView> view_;
  AKTabView* tabView_ = nullptr;
  bool pressed_ = false;
};

class AKTabViewDelegate {
 public:
  virtual ~AKTabViewDelegate() = default;
  virtual bool TabViewShouldSelect(AKTabView*, AKTabViewItem*) { return true; }
  virtual void TabViewWillSelect(AKTabView*, AKTabViewItem*) {}
  virtual void TabViewDidSelect(AKTabView*, AKTabViewItem*) {}
};

class AKTabView : public AKView {
 public:
  explicit AKTabView(const AKRect& frame);
  ~AKTabView() override;

  bool IsFlipped() const override { return true; }
  void SetDelegate(AKTabViewDelegate* delegate) { delegate_ = delegate; }
  AKTabViewDelegate* GetDelegate() const { return delegate_; }
  void SetTabViewType(int type);
  const AKFont& GetFont() const { return font_; }
  void SetFont(const AKFont& font) { font_ = font; }
  void SetDrawsBackground(bool on) { drawsBackground_ = on; }

  int GetNumberOfTabViewItems() const { return int(items_.size()); }
  AKTabViewItem* GetTabViewItemAtIndex(int index) const;
  int IndexOfTabViewItem(const AKTabViewItem* item) const;
  void AddTabViewItem(AKTabViewItem* item);
  void InsertTabViewItem(AKTabViewItem* item, int index);
  void RemoveTabViewItem(AKTabViewItem* item);
  AKTabViewItem* GetSelectedTabViewItem() const { return selected_; }
  // Through the delegate: true when the item is selected afterwards.
  bool SelectTabViewItem(AKTabViewItem* item);
  bool SelectTabViewItemAtIndex(int index) { return SelectTabViewItem(GetTabViewItemAtIndex(index)); }

  // The area of the pages, and of each tab.
  AKRect GetContentRect() const;
  AKRect TabRect(int index) const;

  void MouseDown(AKEvent* e) override;
  // Keyboard: the tab row is a stop before the page's controls; the arrows (and Home, End)
  // select the tab beside the selected one, the ring goes round the selected tab.
  bool AcceptsFirstResponder() const override { return HasTabs() && !items_.empty(); }
  bool FocusesOnClick() const override { return false; }
  void KeyDown(AKEvent* e) override;
  AKRect GetFocusRingRect() const override;
  AKThemePart GetFocusRingPart() const override;
  AKRect GetReadingRect() const override;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;
  void FrameDidChange(const AKRect& old) override;

 protected:
  void PlaceSelectedView();
  bool HasTabs() const { return type_ < kAKNoTabsBezelBorder; }

  std::vector<AKRef<AKTabViewItem>> items_;
  AKTabViewItem* selected_ = nullptr;
  AKTabViewDelegate* delegate_ = nullptr;
  AKFont font_;
  int type_ = kAKTopTabsBezelBorder;
  bool drawsBackground_ = true;
};
