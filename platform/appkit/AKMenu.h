// Menus: items with a title, a tag, an action, a key equivalent, a state mark, an image and a
// submenu. A menu pops up in a window of the pop-up menu level and tracks the mouse and the keys
// until an item is chosen or the menu is dismissed; the chosen item's action runs after the
// menu closed. The application's main menu answers key equivalents that no window took, and a
// menu bar view shows a menu's submenus side by side.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKFont.h"
#include "platform/appkit/AKImage.h"
#include "platform/appkit/AKView.h"

class AKMenu;
class AKEvent;

class AKMenuDelegate {
 public:
  virtual ~AKMenuDelegate() = default;
  virtual void MenuWillOpen(AKMenu*) {}
  virtual void MenuDidClose(AKMenu*) {}
};

class AKMenuItem : public AKObject {
 public:
  using Action = std::function<void(AKMenuItem*)>;

  explicit AKMenuItem(const std::string& title = std::string());
  static AKRef<AKMenuItem> Separator();
  // A copy (its submenu copied too).
  AKRef<AKMenuItem> Copy() const;

  bool IsSeparator() const { return separator_; }
  const std::string& GetTitle() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }
  // The title's font and baseline offset (an attributed title); none: the menu's font.
  const std::optional<AKFont>& GetTitleFont() const { return titleFont_; }
  void SetTitleFont(const std::optional<AKFont>& font, double baselineOffset = 0) {
    titleFont_ = font;
    baselineOffset_ = baselineOffset;
  }
  double GetBaselineOffset() const { return baselineOffset_; }
  int64_t GetTag() const { return tag_; }
  void SetTag(int64_t tag) { tag_ = tag; }
  void SetAction(Action action) { action_ = std::move(action); }
  bool HasAction() const { return bool(action_); }
  void PerformAction();
  // The key equivalent: one character (letters lower case unless shift is meant) and the
  // platform's modifier bits.
  const std::string& GetKeyEquivalent() const { return keyEquivalent_; }
  void SetKeyEquivalent(const std::string& key) { keyEquivalent_ = key; }
  uint64_t GetKeyEquivalentModifierMask() const { return keyMask_; }
  void SetKeyEquivalentModifierMask(uint64_t mask) { keyMask_ = mask; }
  int GetState() const { return state_; }
  void SetState(int state) { state_ = state; }
  bool IsEnabled() const { return enabled_; }
  void SetEnabled(bool on) { enabled_ = on; }
  bool IsHidden() const { return hidden_; }
  void SetHidden(bool on) { hidden_ = on; }
  AKImage* GetImage() const { return image_.Get(); }
  void SetImage(AKImage* image) { image_ = image; }
  const std::string& GetToolTip() const { return toolTip_; }
  void SetToolTip(const std::string& text) { toolTip_ = text; }
  // The mnemonic: the byte of the title where its underlined character begins; -1: none. In an
  // open menu that key chooses the item; on a menu bar Alt with it opens the item's menu.
  int GetMnemonicIndex() const { return mnemonic_; }
  void SetMnemonicIndex(int byte) { mnemonic_ = byte; }
  // The mnemonic's key, lower case (0 when the item has none or it is not a plain letter or digit).
  char GetMnemonicKey() const;
  AKMenu* GetSubmenu() const { return submenu_.Get(); }
  void SetSubmenu(AKMenu* submenu);
  bool HasSubmenu() const { return submenu_.Get() != nullptr; }
  // The menu that holds the item (not retained).
  AKMenu* GetMenu() const { return menu_; }
  // Whether the key event is this item's key equivalent.
  bool MatchesKeyEquivalent(const AKEvent* e) const;
  // The shortcut as menus show it ("Ctrl+Shift+S"); empty without a key equivalent.
  std::string GetShortcutText() const;
  // The keys that reach the item, for screen readers; the mnemonic path only when the item's top
  // menu is a menu bar's (opened with Alt).
  AKAccessibleKeys GetAccessibleKeys(bool underBar) const;

 private:
  friend class AKMenu;
  friend class AKMenuView;
  friend struct AKMenuTracker;
  std::string title_;
  std::optional<AKFont> titleFont_;
  double baselineOffset_ = 0;
  int64_t tag_ = 0;
  Action action_;
  std::string keyEquivalent_;
  uint64_t keyMask_ = 0;
  AKRef<AKImage> image_, onImage_, offImage_;
  std::string toolTip_;
  AKRef<AKMenu> submenu_;
  AKMenu* menu_ = nullptr;
  int state_ = 0;
  int mnemonic_ = -1;
  bool enabled_ = true;
  bool hidden_ = false;
  bool separator_ = false;
};

// The room a list's text cell leaves above and below its text (and each side), in points: a
// pop-up list's menu rows are such cells, as in the toolkit's combo box menus.
constexpr double kAKListCellPadding = 2;

class AKMenu : public AKObject {
 public:
  explicit AKMenu(const std::string& title = std::string());
  ~AKMenu() override;

  const std::string& GetTitle() const { return title_; }
  void SetTitle(const std::string& title) { title_ = title; }
  const std::vector<AKRef<AKMenuItem>>& GetItems() const { return items_; }
  int GetNumberOfItems() const { return int(items_.size()); }
  AKMenuItem* GetItemAtIndex(int index) const;
  int IndexOfItem(const AKMenuItem* item) const;
  void AddItem(AKMenuItem* item);
  void InsertItem(AKMenuItem* item, int index);
  void RemoveItem(AKMenuItem* item);
  void RemoveItemAtIndex(int index);
  void RemoveAllItems();
  AKMenuItem* ItemWithTag(int64_t tag) const;
  // The item that holds this menu as its submenu (null for a top menu).
  AKMenuItem* GetParentItem() const { return parentItem_; }
  AKMenu* GetSupermenu() const;
  void SetAutoenablesItems(bool on) { autoenables_ = on; }
  AKMenuDelegate* GetDelegate() const { return delegate_; }
  void SetDelegate(AKMenuDelegate* delegate) { delegate_ = delegate; }
  const AKFont& GetFont() const { return font_; }
  void SetFont(const AKFont& font) { font_ = font; }
  // The look the menu and its submenus are drawn in ("NSAppearanceNameDarkAqua"...); empty:
  // the look of the view the menu pops up from.
  const std::string& GetAppearanceName() const { return appearance_; }
  void SetAppearanceName(const std::string& name) { appearance_ = name; }
  // A deep copy (items and submenus).
  AKRef<AKMenu> Copy() const;

  // Runs the action of the first enabled item (searching submenus depth first) whose key
  // equivalent the event is; false when none is.
  bool PerformKeyEquivalent(AKEvent* e);

  // Shows the menu so that the item (or the menu's top when null) is at the point, in the view's
  // coordinates (screen coordinates without a view), and tracks it until it closes. Answers the
  // chosen item (its action has run), or null when the menu was dismissed.
  AKMenuItem* PopUp(AKMenuItem* positioningItem, AKPoint location, AKView* view);
  // The size the menu's window has, in points: at least the minimum width.
  AKSize GetSize() const;
  double GetMinimumWidth() const { return minimumWidth_; }
  void SetMinimumWidth(double width) { minimumWidth_ = width; }
  // An item's height in points: the theme's menu item round a line of the menu's font (with the
  // row padding), else the model's fixed rows.
  double ItemHeight() const;
  // The room above the first item: the menu's padding.
  double TopInset() const;
  // Room added above and below each item's title: a pop-up list's rows are a list's cells, which
  // pad their text, as in the toolkit's combo box menus.
  void SetRowPadding(double points) { rowPadding_ = points; }
  // The inset of an item's title from the menu's left edge, in points: room for check marks only
  // when an item of the menu shows one.
  double TitleInset() const;
  // The menu that is being tracked now (the innermost open one), null when none is open.
  static AKMenu* GetTrackedMenu();
  // Closes the tracked menus as if dismissed (tests, window closing).
  static void CancelTracking();
  bool IsOpen() const { return open_; }

 private:
  friend class AKMenuItem;
  friend class AKMenuView;
  friend struct AKMenuTracker;
  std::string title_;
  std::vector<AKRef<AKMenuItem>> items_;
  AKMenuItem* parentItem_ = nullptr;
  AKMenuDelegate* delegate_ = nullptr;
  AKFont font_ = AKFont::MenuFont();
  std::string appearance_;
  bool autoenables_ = true;
  bool open_ = false;
  double minimumWidth_ = 0;
  double rowPadding_ = 0;
  // Open with the model's fixed rows: the theme's would not fit on the screen (a menu does not
  // scroll).
  bool compact_ = false;
};

// The menu bar of a window: the titles of a menu's submenus in a row; a click opens a submenu
// below its title.
// Mnemonics are underlined while Alt is held and in menus opened from the keyboard, as the
// desktop's menus show them. Set from the key events: true when the state changed.
bool AKSetMnemonicKeyHeld(bool held);
bool AKIsMnemonicKeyHeld();

class AKMenuBarView : public AKView {
 public:
  explicit AKMenuBarView(const AKRect& frame) : AKView(frame) {}
  bool IsFlipped() const override { return true; }
  AKMenu* GetMenu() const { return menu_.Get(); }
  void SetMenu(AKMenu* menu);
  // Opens the submenu of the top item at the index below its title; the chosen item or null.
  // Left and Right in it open the previous or next menu of the bar instead (round its ends).
  AKMenuItem* OpenMenuAtIndex(int index);
  // Whether the top item at the index is shown and enabled with a submenu.
  bool OpensMenu(int index) const;
  AKRect TitleRect(int index) const;
  void MouseDown(AKEvent* e) override;
  // The bar's keys, as desktops give them: F10 opens the first menu, Option (Alt) with the first
  // letter of a title opens that menu.
  bool PerformKeyEquivalent(AKEvent* e) override;
  void DrawRect(AKGraphicsContext& context, const AKRect& dirty) override;

 private:
  AKRef<AKMenu> menu_;
  int open_ = -1;
  bool openedByKeys_ = false;  // the open menu came from F10 or Alt with a letter
};
