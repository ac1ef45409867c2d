// The window toolbar: items (a view each, with a label and a size) that a delegate makes by
// identifier, laid out left to right in a strip between the title bar and the content view.
// Flexible spaces take the width that is left over.
#pragma once

#include <string>
#include <vector>

#include "platform/appkit/AKImage.h"
#include "platform/appkit/AKMenu.h"
#include "platform/appkit/AKView.h"

class AKToolbar;
class AKWindow;

extern const char* const kAKToolbarFlexibleSpaceItemIdentifier;
extern const char* const kAKToolbarSeparatorItemIdentifier;

class AKToolbarItem : public AKObject {
 public:
  explicit AKToolbarItem(const std::string& identifier) : identifier_(identifier) {}

  const std::string& GetIdentifier() const { return identifier_; }
  const std::string& GetLabel() const { return label_; }
  void SetLabel(const std::string& label) { label_ = label; }
  const std::string& GetToolTip() const { return toolTip_; }
  virtual void SetToolTip(const std::string& text);
  AKView* GetView() const { return view_.Get(); }
  void SetView(AKView* view) { view_ = view; }
  AKImage* GetImage() const { return image_.Get(); }
  void SetImage(AKImage* image) { image_ = image; }
  AKSize GetMinSize() const { return minSize_; }
  AKSize GetMaxSize() const { return maxSize_; }
  void SetMinSize(const AKSize& size) { minSize_ = size; }
  void SetMaxSize(const AKSize& size) { maxSize_ = size; }
  virtual bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool on) { enabled_ = on; }
  int64_t GetTag() const { return tag_; }
  void SetTag(int64_t tag) { tag_ = tag; }
  void SetMenuFormRepresentation(AKMenuItem* item) { menuForm_ = item; }
  AKToolbar* GetToolbar() const { return toolbar_; }
  // Asks the toolbar's delegate whether the item is enabled (the platform's validation).
  virtual void Validate();
  virtual bool AllowsDuplicatesInToolbar() const { return false; }
  bool IsFlexibleSpace() const { return identifier_ == kAKToolbarFlexibleSpaceItemIdentifier; }

 private:
  friend class AKToolbar;
  std::string identifier_;
  std::string label_;
  std::string toolTip_;
  AKRef<AKView> view_;
  AKRef<AKImage> image_;
  AKRef<AKMenuItem> menuForm_;
  AKToolbar* toolbar_ = nullptr;
  AKSize minSize_, maxSize_;
  int64_t tag_ = 0;
  bool enabled_ = true;
};

class AKToolbarDelegate {
 public:
  virtual ~AKToolbarDelegate() = default;
  virtual AKRef<AKToolbarItem> ToolbarItemForIdentifier(AKToolbar*, const std::string& identifier,
                                                        bool willBeInserted) = 0;
  virtual std::vector<std::string> ToolbarDefaultItemIdentifiers(AKToolbar*) { return {}; }
  virtual std::vector<std::string> ToolbarAllowedItemIdentifiers(AKToolbar*) { return {}; }
  virtual std::vector<std::string> ToolbarSelectableItemIdentifiers(AKToolbar*) { return {}; }
  virtual void ToolbarDidRemoveItem(AKToolbar*, AKToolbarItem*) {}
  virtual bool ValidateToolbarItem(AKToolbar*, AKToolbarItem* item) { return item->IsEnabled(); }
};

class AKToolbar : public AKObject {
 public:
  explicit AKToolbar(const std::string& identifier);
  ~AKToolbar() override;

  const std::string& GetIdentifier() const { return identifier_; }
  AKToolbarDelegate* GetDelegate() const { return delegate_; }
  void SetDelegate(AKToolbarDelegate* delegate) { delegate_ = delegate; }
  void SetAllowsUserCustomization(bool on) { customization_ = on; }
  void SetAutosavesConfiguration(bool on) { autosaves_ = on; }

  const std::vector<AKRef<AKToolbarItem>>& GetItems() const { return items_; }
  // Asks the delegate for the item of the identifier and inserts it (clamped to the items).
  void InsertItemWithItemIdentifier(const std::string& identifier, int index);
  void RemoveItemAtIndex(int index);
  const std::string& GetSelectedItemIdentifier() const { return selected_; }
  void SetSelectedItemIdentifier(const std::string& identifier);
  void ValidateVisibleItems();

  bool IsVisible() const { return visible_; }
  void SetVisible(bool on);
  // Shows the toolbar in the window (null: takes it off).
  void AttachToWindow(AKWindow* window);
  AKWindow* GetWindow() const { return window_; }
  // Lays the items out in the strip again.
  void Layout();
  double GetHeight() const;

 private:
  std::string identifier_;
  std::vector<AKRef<AKToolbarItem>> items_;
  std::string selected_;
  AKToolbarDelegate* delegate_ = nullptr;
  AKWindow* window_ = nullptr;
  AKRef<AKView> strip_;
  bool visible_ = true;
  bool customization_ = false;
  bool autosaves_ = false;
};
