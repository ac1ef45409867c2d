// The native toolbar of a framework window: items made from the owner's definitions (buttons,
// drop-down buttons with a whole or split arrow, check items, flexible spaces), enabled, shown,
// relabelled and selected by command; a click sends the item's command to the window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/appkit/AKButton.h"
#include "platform/appkit/AKToolbar.h"

class LWindow;
class LCocoaTextFieldImpl;

class LToolBar {
 public:
  // One item definition (owned by the window's owner; read only here).
  struct ToolBarItem {
    uint8_t kind = 0;
    int32_t command = 0;
    int32_t iconId = 0;
    const char* text = nullptr;  // used by other toolbars
    const char* label = nullptr;
    const char* tooltip = nullptr;
  };
};

bool IsToolBarItemSplitDropDown(const LToolBar::ToolBarItem* item);  // kinds 3, 8, 11, 17
bool IsToolBarItemWholeDropDown(const LToolBar::ToolBarItem* item);  // kinds 9, 16, 18
bool IsToolBarItemSelectable(const LToolBar::ToolBarItem* item);     // kinds 7, 8, 9, 14
bool IsToolBarItemCheck(const LToolBar::ToolBarItem* item);          // kinds 10, 15, 17, 18

// A command descriptor's kind as the style flags of the tabbed toolbar's item records.
int32_t ToolbarItemStyleFromKind(uint8_t kind);

struct ToolbarItem {
  int32_t commandId = 0;
  int32_t imageIndex = 0;
  char label[260] = {};
  char description[260] = {};
  int32_t style = 0;
  bool flagA = false;
  bool flagB = false;
  // Texts are cut to 259 bytes on a character boundary; null texts leave empty strings.
  void Set(int commandId, int imageIndex, const char* label, const char* description, int style,
           bool flagA, bool flagB);
};

// A drop-down button: the arrow part (the whole button for the whole type) sends the drop-down
// command, the icon part of a split button its own.
class LCocoaDropDownButton : public AKButton {
 public:
  LCocoaDropDownButton(const AKRect& frame, bool wholeType);
  void SetWholeType() { whole_ = true; }
  bool ArrowClicked() const { return arrowClicked_; }
  int GetDropDownCommand() const { return dropDownCommand_; }
  void SetDropDownCommand(int command) { dropDownCommand_ = command; }
  void SetDarkMode(bool on) { dark_ = on; }
  void MouseDown(AKEvent* e) override;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;

 private:
  int dropDownCommand_ = -1;
  bool whole_;
  bool arrowClicked_ = false;
  bool pressed_ = false;
  bool dark_ = false;
};

class LCocoaToolbarImpl;

class LCocoaToolbarItemImpl : public AKToolbarItem {
 public:
  LCocoaToolbarItemImpl(AKButton* button, const std::string& identifier,
                        const LToolBar::ToolBarItem* definition, LWindow* window);
  void SetEnabled(bool on) override;
  void SetItemString(const char* label);
  const std::string& GetItemString() const { return GetLabel(); }
  AKButton* GetButton() const { return button_.Get(); }
  const LToolBar::ToolBarItem* GetDefinition() const { return definition_; }
  int GetCommandId() const { return commandId_; }
  void SetCommandId(int id) { commandId_ = id; }
  void SetDarkMode(bool on);

 private:
  const LToolBar::ToolBarItem* definition_;
  AKRef<AKButton> button_;
  AKRef<AKView> label_;
  int commandId_ = -1;
  double baseWidth_;
};

class LCocoaToolbarImpl : public AKObject, public AKToolbarDelegate {
 public:
  LCocoaToolbarImpl(LWindow* window, const char* identifier);
  ~LCocoaToolbarImpl() override;

  void SetItems(const std::vector<const LToolBar::ToolBarItem*>* items) { items_ = items; }
  void CreateItems();
  AKRef<LCocoaToolbarItemImpl> CreateItem(size_t index);
  std::string GetItemIdentifier(size_t index) const;
  void ShowToolbar(bool show);
  bool IsToolbarVisible() const { return toolbar_->IsVisible(); }
  void ResetItems();
  void DestroyToolbar();
  void EnableItem(int command, bool enable);
  bool IsItemEnabled(int command) const;
  void ShowItem(int command, bool visible);
  bool IsItemVisible(int command) const;
  void SetItemLabel(int command, const char* label);
  void SetItemTooltip(int command, const char* text);
  void SelectItem(int command, bool selected);
  bool IsItemSelected(int command) const;
  void SetDropDownCommand(int command, int dropDownCommand);
  AKToolbar* GetToolbar() const { return toolbar_.Get(); }
  // The button's click (or the overflow menu's).
  void HandleItemClick(AKButton* sender);

  // Delegate.
  AKRef<AKToolbarItem> ToolbarItemForIdentifier(AKToolbar*, const std::string& identifier,
                                                bool willBeInserted) override;
  std::vector<std::string> ToolbarAllowedItemIdentifiers(AKToolbar*) override;
  std::vector<std::string> ToolbarSelectableItemIdentifiers(AKToolbar*) override;
  void ToolbarDidRemoveItem(AKToolbar*, AKToolbarItem* item) override;
  bool ValidateToolbarItem(AKToolbar*, AKToolbarItem* item) override;

 private:
  LCocoaToolbarItemImpl* ItemOfCommand(int command) const;
  int IndexInToolbar(const AKToolbarItem* item) const;

  AKRef<AKToolbar> toolbar_;
  LWindow* window_;
  const std::vector<const LToolBar::ToolBarItem*>* items_ = nullptr;
  std::vector<AKRef<LCocoaToolbarItemImpl>> created_;
  AKRef<LCocoaToolbarItemImpl> pending_;  // the item being inserted
};

// The toolbar of the view's window shown or hidden; its items validated.
void ShowWindowToolbar(AKView* view, bool show);
void ValidateWindowToolbar(AKView* view);
// The toolbar a window shows (set by LCocoaToolbarImpl), null when none.
LCocoaToolbarImpl* GetWindowToolbar(AKWindow* window);
