// Choice controls: the pop-up button (a button showing a menu, in pop-up or pull-down mode) and
// the combo box (a text field with a list of items to pick from, served by a data source).
#pragma once

#include <string>
#include <vector>

#include "platform/appkit/AKButton.h"
#include "platform/appkit/AKMenu.h"
#include "platform/appkit/AKTextField.h"

class AKPopUpButton : public AKButton {
 public:
  AKPopUpButton(const AKRect& frame, bool pullsDown);

  AKMenu* GetMenu() const { return menu_.Get(); }
  void SetMenu(AKMenu* menu);
  bool PullsDown() const { return pullsDown_; }

  int GetNumberOfItems() const { return menu_->GetNumberOfItems(); }
  AKMenuItem* GetItemAtIndex(int index) const { return menu_->GetItemAtIndex(index); }
  void AddItemWithTitle(const std::string& title);
  void InsertItemWithTitle(const std::string& title, int index);
  void RemoveItemAtIndex(int index);
  void RemoveAllItems();
  AKMenuItem* GetSelectedItem() const;
  int GetIndexOfSelectedItem() const;
  void SelectItem(AKMenuItem* item);
  void SelectItemAtIndex(int index) { SelectItem(menu_->GetItemAtIndex(index)); }
  std::string GetTitleOfSelectedItem() const;
  // The text the closed button shows: the first item's title when pulling down, else the
  // selected item's.
  std::string GetDisplayedTitle() const;
  void SetTitle(const std::string& title) override;
  bool IsMenuOpen() const { return menu_->IsOpen(); }
  // Acts as the user choosing the item from the menu.
  void ChooseItemAtIndex(int index);

  // Opens the menu (below the button when pulling down, over the selection otherwise).
  void PopUpMenu();
  void MouseDown(AKEvent* e) override;
  // Space, Return and the up and down arrows open the menu of the focused button.
  void KeyDown(AKEvent* e) override;
  AKThemePart GetFocusRingPart() const override;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;
  AKSize GetIntrinsicContentSize() const override;
  // The width (points) at which the closed button shows that title whole.
  double WidthForTitle(const std::string& title) const;
  // The width (points) at which it shows each of its items whole.
  double WidthForItems() const;
  // Where the closed button's title goes: the theme's place for it, else beside the model's arrows.
  AKRect TitleRect() const;

 protected:
  // Just before the menu opens, by click or key.
  virtual void WillPopUpMenu() {}
  // The user chose an item: it becomes the selection, then its action or the button's runs.
  virtual void ItemChosen(AKMenuItem* item);
  void DrawNativePopUp(AKGraphicsContext& context);

  AKRef<AKMenu> menu_;
  AKRef<AKMenuItem> selected_;
  bool pullsDown_;
};

class AKComboBox;

class AKComboBoxDataSource {
 public:
  virtual ~AKComboBoxDataSource() = default;
  virtual int NumberOfItemsInComboBox(AKComboBox*) = 0;
  virtual std::string ComboBoxObjectValueForItem(AKComboBox*, int index) = 0;
};

class AKComboBox : public AKTextField {
 public:
  explicit AKComboBox(const AKRect& frame);

  void SetUsesDataSource(bool on) { usesDataSource_ = on; }
  void SetDataSource(AKComboBoxDataSource* source) { dataSource_ = source; }
  // The items kept by the box itself (without a data source).
  void AddItem(const std::string& text);
  void RemoveAllItems();
  int GetNumberOfItems() const;
  std::string GetItemAtIndex(int index) const;
  void ReloadData();

  int GetIndexOfSelectedItem() const { return selected_; }
  // Selects a row (-1 none); the text does not change.
  void SelectItemAtIndex(int index);
  void SetCompletes(bool on) { completes_ = on; }
  bool IsListOpen() const { return listOpen_; }
  // The arrow button at the right end.
  AKRect ButtonRect() const;
  // Opens the list below the box and tracks it; the chosen row's text becomes the box's.
  void PopUpList();

  AKRect DrawingRectForBounds(const AKRect& bounds) const override;
  void MouseDown(AKEvent* e) override;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;

 protected:
  // Hooks of the box's delegate.
  virtual void WillPopUp() {}
  virtual void WillDismiss() {}
  virtual void SelectionDidChange() {}
  void TextDidChange() override;
  bool DoCommandBySelector(const std::string& selector) override;
  void DrawButton(AKGraphicsContext& context);

  std::vector<std::string> items_;
  AKComboBoxDataSource* dataSource_ = nullptr;
  int selected_ = -1;
  bool usesDataSource_ = false;
  bool completes_ = false;
  bool listOpen_ = false;
  bool completing_ = false;
};
