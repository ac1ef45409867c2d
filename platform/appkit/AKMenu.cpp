/*
 * Holds menus and their items, measures and draws them, and runs the nested event loop that tracks
 * an open menu. Popups and the menu bar both go through AKMenuTracker::Track, which keeps a stack
 * of levels, one panel and view per open menu, and returns the chosen item; the caller runs its
 * action after the panels have closed. One tracker exists at a time and is reached through
 * Current(). Measuring, drawing and hit testing take their row heights from RowsOf, so they agree.
 * Menus hold references to items and items to submenus, while the pointers back up are raw and
 * cleared by hand.
 */
#include "platform/appkit/AKMenu.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <utility>

#include "platform/appkit/AKAccessibility.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKControl.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKGraphicsContext.h"
#include "platform/appkit/AKScreen.h"
#include "platform/appkit/AKTextDrawing.h"
#include "platform/appkit/AKTheme.h"
#include "platform/appkit/AKWindow.h"

namespace {

const double kItemHeight = 22;
const double kSeparatorHeight = 11;
const double kLeftMargin = 24;       // room for a check mark before the titles
const double kPlainLeftMargin = 8;  // a menu without marks
// GetSize adds this to each item's width and DrawRect keeps it free to the right of a shortcut, so
// both must use the same value.
const double kRightMargin = 18;

// The platform's characters of keys without a printable one (function keys, arrows...).
struct KeyChar {
  // Events are matched by key, a key equivalent is recognised by utf8, and the menus show name.
  uint16_t key;
  const char* utf8;
  const char* name;
};
const KeyChar kKeyChars[] = {
    {kAKKeyReturn, "\r", "Return"},      {kAKKeyDelete, "\x08", "Backspace"},
    {kAKKeyEscape, "\x1b", "Esc"},       {kAKKeyForwardDelete, "\x7f", "Del"},
    {kAKKeyTab, "\t", "Tab"},            {kAKKeyUpArrow, "\xEF\x9C\x80", "Up"},
    {kAKKeyDownArrow, "\xEF\x9C\x81", "Down"}, {kAKKeyLeftArrow, "\xEF\x9C\x82", "Left"},
    {kAKKeyRightArrow, "\xEF\x9C\x83", "Right"}, {kAKKeyF1, "\xEF\x9C\x84", "F1"},
    {kAKKeyF2, "\xEF\x9C\x85", "F2"},    {kAKKeyF3, "\xEF\x9C\x86", "F3"},
    {kAKKeyF4, "\xEF\x9C\x87", "F4"},    {kAKKeyF5, "\xEF\x9C\x88", "F5"},
    {kAKKeyF6, "\xEF\x9C\x89", "F6"},    {kAKKeyF7, "\xEF\x9C\x8A", "F7"},
    {kAKKeyF8, "\xEF\x9C\x8B", "F8"},    {kAKKeyF9, "\xEF\x9C\x8C", "F9"},
    {kAKKeyF10, "\xEF\x9C\x8D", "F10"},  {kAKKeyF11, "\xEF\x9C\x8E", "F11"},
    {kAKKeyF12, "\xEF\x9C\x8F", "F12"},  {kAKKeyF13, "\xEF\x9C\x90", "F13"},
    {kAKKeyF14, "\xEF\x9C\x91", "F14"},  {kAKKeyF15, "\xEF\x9C\x92", "F15"},
    {kAKKeyF16, "\xEF\x9C\x93", "F16"},  {kAKKeyF17, "\xEF\x9C\x94", "F17"},
    {kAKKeyF18, "\xEF\x9C\x95", "F18"},  {kAKKeyF19, "\xEF\x9C\x96", "F19"},
    {kAKKeyF20, "\xEF\x9C\x97", "F20"},  {kAKKeyHome, "\xEF\x9C\xA9", "Home"},
    {kAKKeyEnd, "\xEF\x9C\xAB", "End"},  {kAKKeyPageUp, "\xEF\x9C\xAC", "PgUp"},
    {kAKKeyPageDown, "\xEF\x9C\xAD", "PgDn"}, {kAKKeyHelp, "\xEF\x9D\x86", "Help"},
    {kAKKeyMenu, "\xEF\x9C\xB5", "Menu"},
};

}  // namespace

// Where a menu's items stand: their height, and the room above the first and below the last. Of
// the file's linkage, as the menu view that holds them.
struct MenuRows {
  double item = kItemHeight, separator = kSeparatorHeight, top = 4, bottom = 4;
};

namespace {

// Under the desktop's theme, as its menu items are: a line of the font (with the row padding)
// inside the item's padding and border, at least the item's least height; the first item inside
// the menu's padding (its frame is drawn over the items' edges). Without one, the model's fixed rows.
MenuRows RowsOf(const AKFont& font, double rowPadding, bool compact = false) {
  // Compact menus keep these fixed rows even under a theme, which is how a menu too tall for its
  // screen gets lower rows.
  MenuRows rows;
  AKThemePainter* painter = AKGetThemePainter();
  if (!painter || compact) return rows;
  // The painter gives rectangles and not paddings, so a sample box is measured and the difference
  // taken: a label rectangle 92 high in this box of 100 means 8 points are added to the line.
  const AKRect box(0, 0, 100, 100);
  const AKRect label = painter->GetLabelRect(AKThemePart::kMenuItem, box);
  // A label's line, its top and bottom each out to a whole point.
  const double line = std::ceil(font.GetAscender()) + std::ceil(font.GetDescender()) + 2 * rowPadding;
  rows.item = std::max(painter->GetMinimumSize(AKThemePart::kMenuItem).height, line + box.Height() - label.Height());
  rows.separator = painter->GetMinimumSize(AKThemePart::kMenuSeparator).height;
  const AKRect inside = painter->GetLabelRect(AKThemePart::kMenu, box);
  rows.top = inside.MinY();
  rows.bottom = box.MaxY() - inside.MaxY();
  return rows;
}

// Compares the whole text, since a key equivalent for a special key holds just that key's
// character. Null means an ordinary character, which the callers then treat by its text.
const KeyChar* KeyCharForText(const std::string& text) {
  for (const KeyChar& k : kKeyChars) {
    if (text == k.utf8) return &k;
  }
  return nullptr;
}

std::string Lower(const std::string& s) {
  std::string out = s;
  // The cast matters: std::tolower is undefined for negative values, which the bytes of UTF-8 text
  // beyond ASCII are where char is signed.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsLetter(const std::string& s) {
  // The size test counts bytes, so a letter that takes several bytes in UTF-8 is not a letter here
  // and is compared and shown unchanged.
  return s.size() == 1 && std::isalpha(static_cast<unsigned char>(s[0]));
}

}  // namespace

// ---- items

AKMenuItem::AKMenuItem(const std::string& title) : title_(title) {}

AKRef<AKMenuItem> AKMenuItem::Separator() {
  auto item = AKMake<AKMenuItem>();
  item->separator_ = true;
  // Disabled as well, so code that tests just enabled_, such as the shortcut search, passes over
  // separators too.
  item->enabled_ = false;
  return item;
}

// The mnemonic is a byte index into the title: index 0 in "File" gives 'f'. A negative index, one
// past the end of the title, or a byte that is no letter or digit gives 0, which callers read as
// no mnemonic.
char AKMenuItem::GetMnemonicKey() const {
  if (mnemonic_ < 0 || size_t(mnemonic_) >= title_.size()) return 0;
  const unsigned char c = static_cast<unsigned char>(title_[size_t(mnemonic_)]);
  return std::isalnum(c) ? char(std::tolower(c)) : 0;
}

// The copy belongs to no menu, as menu_ is left unset. Images are shared with the original, while
// a submenu is copied with its items, level by level.
AKRef<AKMenuItem> AKMenuItem::Copy() const {
  auto c = AKMake<AKMenuItem>(title_);
  c->titleFont_ = titleFont_;
  c->baselineOffset_ = baselineOffset_;
  c->tag_ = tag_;
  c->action_ = action_;
  c->keyEquivalent_ = keyEquivalent_;
  c->keyMask_ = keyMask_;
  c->image_ = image_;
  c->onImage_ = onImage_;
  c->offImage_ = offImage_;
  c->toolTip_ = toolTip_;
  c->state_ = state_;
  c->mnemonic_ = mnemonic_;
  c->enabled_ = enabled_;
  c->hidden_ = hidden_;
  c->separator_ = separator_;
  // Goes through SetSubmenu so that the copied submenu points back at the copied item and not at
  // the original.
  if (submenu_) c->SetSubmenu(submenu_->Copy().Get());
  return c;
}

void AKMenuItem::SetSubmenu(AKMenu* submenu) {
  // The old submenu's back pointer is cleared before the assignment, which may drop the last
  // reference to it. Setting the same submenu again works too: its pointer is cleared here and set
  // again below.
  if (submenu_) submenu_->parentItem_ = nullptr;
  submenu_ = submenu;
  if (submenu) submenu->parentItem_ = this;
}

void AKMenuItem::PerformAction() {
  if (!action_) return;
  // The action may remove this item from its menu or give it another action. The extra reference
  // and the copied function keep both alive until the call returns.
  AKRef<AKMenuItem> keep(this);
  Action action = action_;
  action(this);
}

bool AKMenuItem::MatchesKeyEquivalent(const AKEvent* e) const {
  if (keyEquivalent_.empty() || !e || e->type != kAKEventKeyDown) return false;
  // Just these four modifiers are compared, so caps lock or other flags in the event do not keep a
  // shortcut from matching.
  const uint64_t relevant = kAKEventModifierCommand | kAKEventModifierOption |
                            kAKEventModifierControl | kAKEventModifierShift;
  uint64_t pressed = e->modifierFlags & relevant;
  uint64_t wanted = keyMask_ & relevant;
  // Special keys are matched by key code and need exactly the wanted modifiers; the characters of
  // the event do not matter for them.
  if (const KeyChar* special = KeyCharForText(keyEquivalent_)) {
    return e->keyCode == special->key && pressed == wanted;
  }
  const std::string& typed = e->charactersIgnoringModifiers;
  // Letters are compared without case, because shift changes the typed character. "S" with the
  // command flag needs command and shift together; "s" with that flag does not match while shift
  // is down.
  if (IsLetter(keyEquivalent_)) {
    // An upper-case letter means shift.
    if (std::isupper(static_cast<unsigned char>(keyEquivalent_[0]))) wanted |= kAKEventModifierShift;
    return Lower(typed) == Lower(keyEquivalent_) && pressed == wanted;
  }
  if (typed != keyEquivalent_) return false;
  // Shift that went into the character (shift-"=" typing "+") is no modifier of its own.
  if (!(wanted & kAKEventModifierShift)) pressed &= ~uint64_t(kAKEventModifierShift);
  return pressed == wanted;
}

// Builds the text in the fixed order Super, Ctrl, Alt, Shift and then the key: "S" with the
// command flag becomes "Ctrl+Shift+S", as the upper-case letter stands for shift just as it does
// in MatchesKeyEquivalent.
std::string AKMenuItem::GetShortcutText() const {
  if (keyEquivalent_.empty()) return {};
  std::string text;
  // The host's modifier keys: Control acts as the platform's command key, Alt as option, the
  // Super key as control.
  if (keyMask_ & kAKEventModifierControl) text += "Super+";
  if (keyMask_ & kAKEventModifierCommand) text += "Ctrl+";
  if (keyMask_ & kAKEventModifierOption) text += "Alt+";
  bool shift = keyMask_ & kAKEventModifierShift;
  if (IsLetter(keyEquivalent_) && std::isupper(static_cast<unsigned char>(keyEquivalent_[0]))) shift = true;
  if (shift) text += "Shift+";
  if (const KeyChar* special = KeyCharForText(keyEquivalent_)) {
    text += special->name;
  } else if (IsLetter(keyEquivalent_)) {
    text += char(std::toupper(static_cast<unsigned char>(keyEquivalent_[0])));
  } else {
    text += keyEquivalent_;
  }
  return text;
}

AKAccessibleKeys AKMenuItem::GetAccessibleKeys(bool underBar) const {
  AKAccessibleKeys keys;
  keys.mnemonic = GetMnemonicKey();
  // A top menu's item is a bar's title when the menu is the bar's.
  const AKMenu* menu = menu_;
  keys.onBar = underBar && menu && !menu->GetParentItem();
  if (underBar) {
    // Walks from this item up to the bar and puts each key in front, so the path reads from the
    // outside in: 's' below a title with 'f' gives f, s. One item without a mnemonic on the way
    // empties the path, since the keys cannot pass it.
    for (const AKMenuItem* item = this; item && item->GetMenu(); item = item->GetMenu()->GetParentItem()) {
      const char key = item->GetMnemonicKey();
      if (!key) {
        keys.path.clear();
        break;
      }
      keys.path.insert(keys.path.begin(), key);
    }
  }
  if (!keyEquivalent_.empty()) {
    keys.shortcutModifiers = keyMask_ & (kAKEventModifierShift | kAKEventModifierControl | kAKEventModifierOption |
                                         kAKEventModifierCommand);
    if (const KeyChar* special = KeyCharForText(keyEquivalent_)) {
      // The desktop's names where the menus show a shorter one.
      static const std::pair<const char*, const char*> kNames[] = {
          {"Backspace", "BackSpace"}, {"Esc", "Escape"}, {"Del", "Delete"}, {"PgUp", "Page_Up"}, {"PgDn", "Page_Down"}};
      keys.shortcutKey = special->name;
      for (const auto& [shown, name] : kNames)
        if (keys.shortcutKey == shown) keys.shortcutKey = name;
    } else if (IsLetter(keyEquivalent_)) {
      // Shift is moved out of the letter's case and into the modifiers, so an upper-case "S" is
      // reported as shift with the key "s".
      if (std::isupper(static_cast<unsigned char>(keyEquivalent_[0]))) keys.shortcutModifiers |= kAKEventModifierShift;
      keys.shortcutKey = Lower(keyEquivalent_);
    } else {
      keys.shortcutKey = keyEquivalent_;
    }
  }
  return keys;
}

// ---- menus

AKMenu::AKMenu(const std::string& title) : title_(title) {}

AKMenu::~AKMenu() {
  // An item that someone else still holds outlives its menu, and its raw menu_ would point at
  // freed memory.
  for (AKRef<AKMenuItem>& item : items_) {
    item->menu_ = nullptr;
    if (item->submenu_) item->submenu_->parentItem_ = nullptr;
  }
}

AKMenuItem* AKMenu::GetItemAtIndex(int index) const {
  return index >= 0 && index < int(items_.size()) ? items_[size_t(index)].Get() : nullptr;
}

int AKMenu::IndexOfItem(const AKMenuItem* item) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].Get() == item) return int(i);
  }
  return -1;
}

void AKMenu::AddItem(AKMenuItem* item) { InsertItem(item, int(items_.size())); }

void AKMenu::InsertItem(AKMenuItem* item, int index) {
  if (!item) return;
  // Without this reference, taking the item out of its old menu could destroy it before it is
  // inserted here.
  AKRef<AKMenuItem> keep(item);
  if (item->menu_) item->menu_->RemoveItem(item);
  // Clamped after the removal, as the item may have come from this same menu: moving one of three
  // items to index 3 leaves two in the list, so it goes in at 2, the end.
  index = std::clamp(index, 0, int(items_.size()));
  items_.insert(items_.begin() + index, keep);
  item->menu_ = this;
}

// An item of another menu, or null, has index -1 here, which RemoveItemAtIndex ignores.
void AKMenu::RemoveItem(AKMenuItem* item) { RemoveItemAtIndex(IndexOfItem(item)); }

void AKMenu::RemoveItemAtIndex(int index) {
  if (index < 0 || index >= int(items_.size())) return;
  // The back pointer is cleared first because erasing may release the last reference to the item.
  items_[size_t(index)]->menu_ = nullptr;
  items_.erase(items_.begin() + index);
}

void AKMenu::RemoveAllItems() {
  for (AKRef<AKMenuItem>& item : items_) item->menu_ = nullptr;
  items_.clear();
}

// Gives the first item in order when several share the tag, and null when none has it. Submenus
// are not searched.
AKMenuItem* AKMenu::ItemWithTag(int64_t tag) const {
  for (const AKRef<AKMenuItem>& item : items_) {
    if (item->tag_ == tag) return item.Get();
  }
  return nullptr;
}

// Null for a top menu, and also for a submenu whose parent item is in no menu.
AKMenu* AKMenu::GetSupermenu() const { return parentItem_ ? parentItem_->menu_ : nullptr; }

AKRef<AKMenu> AKMenu::Copy() const {
  auto c = AKMake<AKMenu>(title_);
  c->autoenables_ = autoenables_;
  c->font_ = font_;
  c->appearance_ = appearance_;
  c->minimumWidth_ = minimumWidth_;
  // AddItem gives each copied item its pointer to the new menu, which copying the list itself
  // would not do.
  for (const AKRef<AKMenuItem>& item : items_) c->AddItem(item->Copy().Get());
  return c;
}

bool AKMenu::PerformKeyEquivalent(AKEvent* e) {
  // An action may change or release this menu while the loop runs, so both the menu and a copy of
  // its item list are held until the search ends.
  AKRef<AKMenu> keep(this);
  std::vector<AKRef<AKMenuItem>> items = items_;
  for (AKRef<AKMenuItem>& item : items) {
    if (item->hidden_) continue;
    // Submenus are searched depth first and the first match wins. An item with a submenu does not
    // fire a key equivalent of its own.
    if (item->submenu_) {
      if (item->submenu_->PerformKeyEquivalent(e)) return true;
      continue;
    }
    if (item->enabled_ && item->MatchesKeyEquivalent(e)) {
      item->PerformAction();
      return true;
    }
  }
  return false;
}

double AKMenu::ItemHeight() const { return RowsOf(font_, rowPadding_, compact_).item; }

double AKMenu::TopInset() const { return RowsOf(font_, rowPadding_, compact_).top; }

double AKMenu::TitleInset() const {
  // One shown item with a mark, or with an image for one, moves the titles of the whole menu to
  // the wide margin, so that they stay in one column.
  for (const AKRef<AKMenuItem>& item : items_) {
    if (!item->hidden_ && !item->separator_ && (item->state_ != 0 || item->onImage_ || item->offImage_)) return kLeftMargin;
  }
  // Without marks a title stands where the theme's menu item puts its label, inside the menu's
  // own border and padding.
  AKThemePainter* painter = AKGetThemePainter();
  if (!painter || compact_) return kPlainLeftMargin;
  const AKRect box(0, 0, 100, 100);
  return painter->GetLabelRect(AKThemePart::kMenu, box).MinX() + painter->GetLabelRect(AKThemePart::kMenuItem, box).MinX();
}

AKSize AKMenu::GetSize() const {
  const MenuRows rows = RowsOf(font_, rowPadding_, compact_);
  // With the fixed rows, two items and a separator are 4 + 4 + 22 + 22 + 11 = 63 points high. The
  // width does not go below 120, even for an empty menu.
  double width = std::max(120.0, minimumWidth_), height = rows.top + rows.bottom;
  const double inset = TitleInset();
  for (const AKRef<AKMenuItem>& item : items_) {
    if (item->hidden_) continue;
    if (item->separator_) {
      height += rows.separator;
      continue;
    }
    height += rows.item;
    const AKFont& font = item->titleFont_ ? *item->titleFont_ : font_;
    // A title 100 points wide at the plain margin takes 8 + 100 + 18 = 126; a shortcut 50 wide
    // adds 24 for the gap and 50 for itself, giving 200. The widest item sets the menu's width.
    double w = inset + AKMeasureText(item->title_, font).width + kRightMargin;
    if (item->image_) w += item->image_->GetSize().width + 4;
    std::string shortcut = item->GetShortcutText();
    if (!shortcut.empty()) w += 24 + AKMeasureText(shortcut, font_).width;
    if (item->submenu_) w += 12;
    width = std::max(width, w);
  }
  return {std::ceil(width), height};
}

namespace {
bool mnemonicKeyHeld = false;
}  // namespace

// Returns true just when the flag changed, so callers redraw their mnemonics then and not on every
// modifier event. The flag is shared by the menu bar and the open menus.
bool AKSetMnemonicKeyHeld(bool held) {
  if (held == mnemonicKeyHeld) return false;
  mnemonicKeyHeld = held;
  return true;
}

bool AKIsMnemonicKeyHeld() { return mnemonicKeyHeld; }

// ---- the menu window and its tracking

// An open menu publishes itself and its shown items; the highlighted item has the focus, as
// in the toolkit's own menus.
class AKMenuView : public AKView, public AKAccessibleParts {
 public:
  AKMenuView(const AKRect& frame, AKMenu* menu)
      : AKView(frame), menu(menu), rows(RowsOf(menu->font_, menu->rowPadding_, menu->compact_)) {}
  bool IsFlipped() const override { return true; }

  bool DescribeAccessibleView(AKAccessibleInfo* info) const override {
    info->role = AKAccessibleRole::kMenu;
    // A submenu goes by the title of the item that opens it; a top menu has its own title.
    info->name = menu->GetParentItem() ? menu->GetParentItem()->GetTitle() : menu->GetTitle();
    info->states = kAKAccessibleEnabled;
    return true;
  }
  int GetAccessiblePartCount() const override { return int(ShownItems().size()); }
  bool DescribeAccessiblePart(int part, AKAccessibleInfo* info) const override {
    const std::vector<int> shown = ShownItems();
    if (part < 0 || part >= int(shown.size())) return false;
    const int index = shown[size_t(part)];
    const AKMenuItem& item = *menu->items_[size_t(index)];
    info->role = item.separator_ ? AKAccessibleRole::kSeparator
                 : item.submenu_ ? AKAccessibleRole::kMenu
                                 : AKAccessibleRole::kMenuItem;
    info->name = item.title_;
    info->frame = ItemRect(index);
    info->states = item.enabled_ ? uint32_t(kAKAccessibleEnabled) : 0u;
    if (!item.separator_) info->states |= kAKAccessibleSelectable;
    if (item.submenu_) info->states |= kAKAccessibleExpandable;
    if (item.state_ != 0) info->states |= kAKAccessibleCheckable | kAKAccessibleChecked;
    // The highlight is an index into the full item list, so it is compared with index and not with
    // part.
    if (index == highlighted) info->states |= kAKAccessibleSelected | kAKAccessibleFocused;
    return true;
  }
  // Chooses the item as a click on it would.
  bool PerformAccessiblePartAction(int part, const std::string& action) override;
  bool GetAccessiblePartKeys(int part, AKAccessibleKeys* keys) const override {
    const std::vector<int> shown = ShownItems();
    if (part < 0 || part >= int(shown.size())) return false;
    const AKMenuItem& item = *menu->items_[size_t(shown[size_t(part)])];
    if (item.separator_) return false;
    *keys = item.GetAccessibleKeys(fromBar);
    return true;
  }

  // Maps accessible parts, which count shown items, to indexes in the menu's full list. With item
  // 1 of three hidden the result is 0, 2, so part 1 is item 2.
  std::vector<int> ShownItems() const {
    std::vector<int> shown;
    for (int i = 0; i < int(menu->items_.size()); ++i)
      if (!menu->items_[size_t(i)]->hidden_) shown.push_back(i);
    return shown;
  }

  AKRect ItemRect(int index) const {
    // A scrolling menu starts its rows below the upper arrow, less what is scrolled away: with a
    // top inset of 4 the first item is at 20, and after scrolling 22 points at -2. The result is
    // in view coordinates; a hidden item or an unknown index gives an empty rectangle.
    double y = rows.top + (scrolls ? kScrollArrowHeight - scroll : 0);
    for (int i = 0; i < int(menu->items_.size()); ++i) {
      const AKMenuItem& item = *menu->items_[size_t(i)];
      if (item.hidden_) continue;
      double h = item.separator_ ? rows.separator : rows.item;
      if (i == index) return AKRect(0, y, GetBounds().Width(), h);
      y += h;
    }
    return AKRect();
  }

  int ItemAt(const AKPoint& p) const {
    // Rows scrolled out of sight still have rectangles beneath the arrows, so the arrows are
    // tested first. The index returned may be that of a separator or a disabled item; Choose turns
    // those down.
    if (ArrowAt(p) != 0) return -1;
    for (int i = 0; i < int(menu->items_.size()); ++i) {
      if (menu->items_[size_t(i)]->hidden_) continue;
      if (ItemRect(i).ContainsPoint(p)) return i;
    }
    return -1;
  }

  // A menu taller than its screen scrolls, as the desktop's menus do: an arrow at its top and
  // bottom scrolls it under the pointer, the wheel scrolls it, and the keys keep their item shown.
  static constexpr double kScrollArrowHeight = 16;
  // -1 on the upper arrow, 1 on the lower, 0 elsewhere.
  int ArrowAt(const AKPoint& p) const {
    if (!scrolls) return 0;
    if (p.y < kScrollArrowHeight) return -1;
    if (p.y >= GetBounds().Height() - kScrollArrowHeight) return 1;
    return 0;
  }
  double MaxScroll() const {
    // The items have the view's height less both arrows: content of 500 in a view of 400 leaves
    // 500 - (400 - 32) = 132 points to scroll.
    return scrolls ? std::max(0.0, contentHeight - (GetBounds().Height() - 2 * kScrollArrowHeight)) : 0;
  }
  void ScrollBy(double dy) {
    const double next = std::clamp(scroll + dy, 0.0, MaxScroll());
    if (next == scroll) return;
    scroll = next;
    SetNeedsDisplay(true);
  }
  // Scrolls the item into the part between the arrows.
  void Reveal(int index) {
    // ItemRect already includes the current scroll, so the overshoot is the distance to move: an
    // item whose top is at 10 is 6 points under the upper arrow and scrolls by -6 to stand at 16.
    if (!scrolls || index < 0) return;
    const AKRect r = ItemRect(index);
    if (r.MinY() < kScrollArrowHeight) ScrollBy(r.MinY() - kScrollArrowHeight);
    else if (r.MaxY() > GetBounds().Height() - kScrollArrowHeight)
      ScrollBy(r.MaxY() - (GetBounds().Height() - kScrollArrowHeight));
  }
  void DrawScrollArrows(cairo_t* cr, const AKColor& ground, const AKColor& ink) {
    const AKRect b = GetBounds();
    for (int direction : {-1, 1}) {
      const double y0 = direction < 0 ? 0 : b.Height() - kScrollArrowHeight;
      AKSetSourceColor(cr, ground);
      // Leaves one point free at the sides and at the outer edge, so the menu's frame stays
      // visible around the arrow's ground.
      cairo_rectangle(cr, b.MinX() + 1, y0 + (direction < 0 ? 1 : 0), b.Width() - 2, kScrollArrowHeight - 1);
      cairo_fill(cr);
      const bool can = direction < 0 ? scroll > 0 : scroll < MaxScroll();
      // An arrow that cannot scroll further is drawn faint instead of being left out, so the item
      // area keeps its size.
      AKSetSourceColor(cr, can ? ink : ink.WithAlpha(ink.alpha * 0.35));
      const double cx = b.MidX(), cy = y0 + kScrollArrowHeight / 2;
      // The base lies on the side away from direction and the tip towards it. As y grows
      // downwards, -1 gives a triangle pointing up and 1 one pointing down.
      cairo_move_to(cr, cx - 5, cy - 2.5 * direction);
      cairo_line_to(cr, cx + 5, cy - 2.5 * direction);
      cairo_line_to(cr, cx, cy + 2.5 * direction);
      cairo_close_path(cr);
      cairo_fill(cr);
    }
  }

  void DrawRect(AKGraphicsContext& context, const AKRect&) override {
    cairo_t* cr = context.GetCairo();
    const bool dark = EffectiveAppearanceIsDark();
    const AKRect b = GetBounds();
    AKThemePainter* painter = AKGetThemePainter();
    cairo_save(cr);
    if (painter) {
      painter->DrawPart(cr, AKThemePart::kMenu, b, 0);
    } else {
      // Dark: the grey of dark inputs and lists, outlined like the dark controls.
      AKSetSourceColor(cr, dark ? AKColor::Grey(48 / 255.0) : AKColor::Grey(0.97));
      cairo_rectangle(cr, b.MinX(), b.MinY(), b.Width(), b.Height());
      cairo_fill(cr);
      AKSetSourceColor(cr, AKColor::Grey(dark ? 32 / 255.0 : 0.7));
      cairo_set_line_width(cr, 1);
      cairo_rectangle(cr, 0.5, 0.5, b.Width() - 1, b.Height() - 1);
      cairo_stroke(cr);
    }
    if (scrolls) {
      // Partly scrolled rows would otherwise be painted over the arrow strips. The clip is lifted
      // by cairo_restore before the arrows are drawn.
      cairo_rectangle(cr, b.MinX(), kScrollArrowHeight, b.Width(), b.Height() - 2 * kScrollArrowHeight);
      cairo_clip(cr);
    }
    for (int i = 0; i < int(menu->items_.size()); ++i) {
      const AKMenuItem& item = *menu->items_[size_t(i)];
      if (item.hidden_) continue;
      AKRect r = ItemRect(i);
      if (item.separator_ && painter) {
        painter->DrawPart(cr, AKThemePart::kMenuSeparator, r, 0);
        continue;
      }
      if (item.separator_) {
        AKSetSourceColor(cr, AKColor::Grey(dark ? 64 / 255.0 : 0.8));
        // Rounding down puts the one-point line on a whole point: a separator 11 high at y 48 has
        // its middle at 53.5 and draws its line at 53.
        cairo_rectangle(cr, r.MinX() + 6, std::floor(r.MidY()), r.Width() - 12, 1);
        cairo_fill(cr);
        continue;
      }
      // The arrow keys and the pointer can put the highlight on a disabled item; it is then kept
      // but not drawn as lit.
      const bool lit = i == highlighted && item.enabled_;
      if (lit && painter) {
        painter->DrawPart(cr, AKThemePart::kMenuItem, r, kAKThemeHover);
      } else if (lit) {
        AKSetSourceColor(cr, AKColor::SelectedContent());
        cairo_rectangle(cr, r.MinX() + 4, r.MinY(), r.Width() - 8, r.Height());
        cairo_fill(cr);
      }
      AKColor text = lit ? AKColor::White() : dark ? AKColor::White() : AKColor::Black();
      if (painter) {
        text = painter->GetTextColor(AKThemePart::kMenuItem, (lit ? kAKThemeHover : 0) |
                                                                 (item.enabled_ ? 0 : kAKThemeDisabled));
      } else if (!item.enabled_) {
        text = text.WithAlpha(0.4);
      }
      AKTextStyle style;
      style.font = item.titleFont_ ? *item.titleFont_ : menu->font_;
      style.color = text;
      style.verticalAlignment = kAKVerticalCenter;
      // The conditional covers both tests: mnemonics are underlined when the menu was opened by
      // keys or the mnemonic key is held, and -1 underlines nothing.
      style.underlinedByte = fromKeys || AKIsMnemonicKeyHeld() ? item.mnemonic_ : -1;
      double x = titleInset;
      // State 1 takes the on image, and every other state the off image. Without an image, a state
      // other than 0 draws a character instead, one for state 1 and another for the rest.
      AKImage* mark = item.state_ == 1 ? item.onImage_.Get() : item.offImage_.Get();
      if (mark) {
        mark->DrawInRect(cr, AKRect(6, r.MidY() - 6, 12, 12), item.enabled_ ? 1 : 0.4);
      } else if (item.state_ != 0) {
        AKTextStyle m = style;
        m.font = menu->font_;
        AKDrawText(cr, item.state_ == 1 ? "\xE2\x9C\x93" : "\xE2\x80\x93", m, AKRect(7, r.MinY(), 16, r.Height()));
      }
      if (item.image_) {
        AKSize s = item.image_->GetSize();
        // Images are shrunk to the row less 4 points but never enlarged: 32 by 32 in a row of 22
        // becomes 18 by 18. The test for a height of zero avoids a division by zero.
        double h = std::min(s.height, r.Height() - 4), w = s.height > 0 ? s.width * h / s.height : 0;
        item.image_->DrawInRect(cr, AKRect(x, r.MidY() - h / 2, w, h), item.enabled_ ? 1 : 0.4);
        x += w + 4;
      }
      // The view is flipped, so subtracting the offset raises the title when it is positive.
      AKDrawText(cr, item.title_, style, AKRect(x, r.MinY() - item.baselineOffset_, r.Width() - x, r.Height()));
      std::string shortcut = item.GetShortcutText();
      if (!shortcut.empty()) {
        AKTextStyle s = style;
        s.font = menu->font_;
        s.alignment = kAKTextAlignmentRight;
        s.underlinedByte = -1;  // the mnemonic is the title's, not the shortcut's
        AKDrawText(cr, shortcut, s, AKRect(x, r.MinY(), r.Width() - x - kRightMargin, r.Height()));
      }
      if (item.submenu_) {
        AKSetSourceColor(cr, text);
        double ax = r.MaxX() - 14, ay = r.MidY();
        cairo_move_to(cr, ax, ay - 4);
        cairo_line_to(cr, ax + 5, ay);
        cairo_line_to(cr, ax, ay + 4);
        cairo_close_path(cr);
        cairo_fill(cr);
      }
    }
    cairo_restore(cr);
    if (scrolls) {
      const AKColor ground = painter ? AKGetThemeColors().viewBackground
                                     : dark ? AKColor::Grey(48 / 255.0) : AKColor::Grey(0.97);
      const AKColor ink = painter ? painter->GetTextColor(AKThemePart::kMenuItem, 0)
                                  : dark ? AKColor::White() : AKColor::Black();
      DrawScrollArrows(cr, ground, ink);
    }
  }

  AKMenu* menu;
  // Initialised from menu, as titleInset is, so menu must stay declared before both. They are
  // worked out once, and items changed while the menu is open do not alter them.
  const MenuRows rows;  // as the menu opened
  const double titleInset = menu->TitleInset();
  // Index into the menu's full item list, hidden items included; -1 when nothing is highlighted.
  int highlighted = -1;
  bool fromBar = false;  // opened from a menu bar, whose mnemonics reach its items
  bool fromKeys = false;  // opened from the keyboard: its mnemonics show
  bool scrolls = false;   // taller than its screen: shown in part, between scroll arrows
  // The height that the items and insets need in full, before the panel was cut to the screen.
  double contentHeight = 0;
  double scroll = 0;  // points of the items scrolled above the upper arrow
};

// State of one tracking session. The first level is the menu asked for and the last is the deepest
// open submenu. Keys act on the last level, the mouse on the level under the pointer. Run goes on
// until done is set or no level is left; done with chosen still empty means the menu was
// dismissed.
struct AKMenuTracker {
  // The references keep menu, panel and view alive while open, even if their owner drops them from
  // a callback.
  struct Level {
    AKRef<AKMenu> menu;
    AKRef<AKPanel> window;
    AKRef<AKMenuView> view;
  };
  std::vector<Level> levels;
  AKRef<AKMenuItem> chosen;
  bool done = false;
  bool released = false;  // a mouse button went up since the menu opened
  bool movedOn = false;   // the highlight went to another item or menu
  // Opened from a menu bar: Left and Right at its first level end the tracking to open the
  // bar's previous (-1) or next (1) menu instead.
  bool fromBar = false;
  bool fromKeys = false;  // opened from the keyboard: every level shows its mnemonics
  int barStep = 0;
  // The look of every level: the menu's own, else the view's it popped up from.
  std::string appearance;
  // What was typed to select an item, and when the last key of it came.
  std::string typed;
  std::chrono::steady_clock::time_point typedAt;

  static AKMenuTracker*& Current() {
    // Points at the tracker on Track's stack, so it has to be reset before Track returns.
    static AKMenuTracker* current = nullptr;
    return current;
  }
  // Shows the menu and tracks it until it closes: the chosen item, its action not yet run.
  // From a menu bar, barStep (when given) says which menu the arrows asked for instead (0: none);
  // highlightFirst starts on the first item, as a menu reached with the keys does.
  static AKRef<AKMenuItem> Track(AKMenu* menu, AKMenuItem* positioningItem, AKPoint location, AKView* view,
                                 int* barStep = nullptr, bool highlightFirst = false, bool fromKeys = false);

  void Open(AKMenu* menu, AKPoint topLeft) {
    // The delegate is called before the menu is measured, so items it adds or removes here count
    // in the panel's size.
    if (menu->delegate_) menu->delegate_->MenuWillOpen(menu);
    menu->open_ = true;
    AKSize size = menu->GetSize();
    // The menu stays on the screen of its point.
    AKScreen* screen = nullptr;
    for (const AKRef<AKScreen>& sc : AKScreen::GetScreens()) {
      if (sc->GetFrame().ContainsPoint(topLeft)) screen = sc.Get();
    }
    if (!screen) screen = AKScreen::GetMainScreen();
    double x = topLeft.x, top = topLeft.y;
    const double contentHeight = size.height;
    if (screen) {
      AKRect vf = screen->GetVisibleFrame();
      // A menu higher than the visible frame is cut to it; the full height was saved above to tell
      // how far the view can scroll.
      size.height = std::min(size.height, vf.Height());
      if (x + size.width > vf.MaxX()) x = vf.MaxX() - size.width;
      // Tested after the right edge, so a menu wider than the screen keeps its left side in view.
      if (x < vf.MinX()) x = vf.MinX();
      // Screen points grow upwards. In a visible frame from 0 to 700, a menu 300 high with its top
      // at 200 would reach down to -100, so its top moves up to 300.
      if (top - size.height < vf.MinY()) top = std::min(vf.MaxY(), vf.MinY() + size.height);
      if (top > vf.MaxY()) top = vf.MaxY();
    }
    Level level;
    level.menu = menu;
    level.window = AKMake<AKPanel>(AKRect(x, top - size.height, size.width, size.height),
                                   kAKWindowStyleBorderless);
    level.window->SetLevel(AKWindowLevelForKey(kAKPopUpMenuWindowLevelKey));
    level.window->SetReleasedWhenClosed(false);
    level.view = AKMake<AKMenuView>(AKRect(0, 0, size.width, size.height), menu);
    level.view->SetAppearanceName(appearance);
    level.view->fromBar = fromBar;
    level.view->fromKeys = fromKeys;
    // Equal heights mean that nothing was cut, and the view then has no arrows.
    level.view->scrolls = contentHeight > size.height;
    level.view->contentHeight = contentHeight;
    level.window->SetContentView(level.view.Get());
    level.window->OrderFront();
    levels.push_back(level);
  }

  // Closes the deepest level first, down to and including index; 0 closes the whole menu, and an
  // index past the end does nothing.
  void CloseFrom(size_t index) {
    while (levels.size() > index) {
      // The local copy keeps the menu alive for the delegate after the level has left the stack.
      // The level is popped before the calls, so code they run no longer finds it among the open
      // ones.
      Level level = levels.back();
      levels.pop_back();
      level.window->Close();
      level.menu->open_ = false;
      if (level.menu->delegate_) level.menu->delegate_->MenuDidClose(level.menu.Get());
    }
  }

  // The scroll arrow of the level under a screen point: -1 the upper, 1 the lower, 0 none.
  int ArrowAt(size_t level, AKPoint screen) {
    AKPoint p = levels[level].window->ConvertPointFromScreen(screen);
    return levels[level].view->ArrowAt(levels[level].view->ConvertPointFromView(p, nullptr));
  }

  // The level and item under a screen point; -1 for the level when none.
  int LevelAt(AKPoint screen, int* item) {
    // Searches from the deepest level, because a submenu overlaps the edge of its parent and lies
    // on top of it. In a menu's padding or on its arrows the level is found but the item is -1.
    for (int i = int(levels.size()) - 1; i >= 0; --i) {
      AKRect frame = levels[size_t(i)].window->GetContentRectOnScreen();
      if (frame.ContainsPoint(screen)) {
        AKPoint p = levels[size_t(i)].window->ConvertPointFromScreen(screen);
        AKPoint v = levels[size_t(i)].view->ConvertPointFromView(p, nullptr);
        *item = levels[size_t(i)].view->ItemAt(v);
        return i;
      }
    }
    *item = -1;
    return -1;
  }

  // An item of -1 clears the highlight and closes the submenus beyond this level. Being called
  // again for the same item is harmless, which Run relies on to open the submenu of an item that
  // the keys merely marked.
  void Highlight(size_t level, int item) {
    AKMenuView* view = levels[level].view.Get();
    if (view->highlighted != item) {
      movedOn = true;
      view->highlighted = item;
      view->SetNeedsDisplay(true);
    }
    view->Reveal(item);
    // A highlighted item with a submenu shows it; others close what is open beyond them.
    AKMenuItem* it = view->menu->GetItemAtIndex(item);
    if (it && it->submenu_ && it->enabled_) {
      // The submenu is already showing, so it is left alone; reopening it on each mouse move would
      // lose its highlight and scroll position and call the delegates again.
      if (levels.size() > level + 1 && levels[level + 1].menu.Get() == it->submenu_.Get()) return;
      CloseFrom(level + 1);
      AKRect r = view->ItemRect(item);
      AKRect screen = levels[level].window->ConvertRectToScreen(view->ConvertRectToView(r, nullptr));
      // The submenu overlaps its parent by 2 points, and its top is 4 points above the row. With
      // the fixed top inset of 4 its first item is level with the item that opened it.
      Open(it->submenu_.Get(), {screen.MaxX() - 2, screen.MaxY() + 4});
    } else {
      CloseFrom(level + 1);
    }
  }

  void Choose(size_t level, int item) {
    AKMenuItem* it = levels[level].view->menu->GetItemAtIndex(item);
    // No item, a disabled one, a separator or a submenu's item leaves done unset, so the menu
    // stays open.
    if (!it || !it->enabled_ || it->separator_ || it->submenu_) return;
    chosen = it;
    done = true;
  }

  // Moves the highlight in the deepest menu, passing over separators and hidden items and wrapping
  // at both ends. Disabled items are stopped at. Unlike Highlight it opens no submenu. At least
  // one level must be open.
  void Step(int direction) {
    size_t level = levels.size() - 1;
    AKMenuView* view = levels[level].view.Get();
    int n = view->menu->GetNumberOfItems();
    int i = view->highlighted;
    for (int k = 0; k < n; ++k) {
      // From no highlight (-1), down goes to item 0 and up to item n - 1. The loop takes at most n
      // steps, so a menu with nothing to stop at still ends it, and an empty one does not enter
      // it.
      i = direction > 0 ? (i + 1) % n : (i <= 0 ? n - 1 : i - 1);
      AKMenuItem* it = view->menu->GetItemAtIndex(i);
      if (it && !it->separator_ && !it->hidden_) break;
    }
    view->highlighted = i;
    view->Reveal(i);
    view->SetNeedsDisplay(true);
  }

  // As the desktop's menus: an item's mnemonic key (with Alt or without) chooses it, or opens
  // its submenu; a key that several items share goes from one to the next. False when no item
  // of the open menu has that mnemonic.
  bool ChooseByMnemonic(const AKEvent* e) {
    // Alt is let through, since a mnemonic works with or without it. Command and control mark
    // other shortcuts.
    if (e->modifierFlags & (kAKEventModifierCommand | kAKEventModifierControl)) return false;
    const std::string& c = e->charactersIgnoringModifiers;
    if (c.size() != 1) return false;
    const char key = char(std::tolower(static_cast<unsigned char>(c[0])));
    const size_t level = levels.size() - 1;
    AKMenuView* view = levels[level].view.Get();
    const int n = view->menu->GetNumberOfItems();
    std::vector<int> matches;
    for (int i = 0; i < n; ++i) {
      AKMenuItem* it = view->menu->GetItemAtIndex(i);
      if (it && !it->separator_ && !it->hidden_ && it->enabled_ && key &&
          it->GetMnemonicKey() == key)
        matches.push_back(i);
    }
    if (matches.empty()) return false;
    if (matches.size() > 1) {
      // matches is in ascending order, so this finds the first match after the highlight: with
      // matches 1 and 4 and the highlight on 1 it goes to 4, and from 4 back round to 1.
      auto next = std::upper_bound(matches.begin(), matches.end(), view->highlighted);
      Highlight(level, next == matches.end() ? matches.front() : *next);
      return true;
    }
    AKMenuItem* it = view->menu->GetItemAtIndex(matches.front());
    Highlight(level, matches.front());
    if (it->submenu_) {
      // Highlight has pushed the submenu as the last level, so Step now marks the first item
      // inside it. The size test covers the case where no level was added.
      if (levels.size() > level + 1) Step(1);
    } else {
      Choose(level, matches.front());
    }
    return true;
  }

  // Typing selects the next item whose title begins with what was typed within the last second.
  void TypeSelect(const AKEvent* e) {
    if (e->modifierFlags & (kAKEventModifierCommand | kAKEventModifierControl)) return;
    const std::string& c = e->characters;
    // The cast lets the lead bytes of UTF-8 characters through as values above 0x20; control
    // characters, such as those of Tab or Backspace, are dropped.
    if (c.empty() || static_cast<unsigned char>(c[0]) < 0x20 || c[0] == 0x7f) return;
    const auto now = std::chrono::steady_clock::now();
    // After a pause of more than a second the key starts a new prefix. Within it, "s" and then "a"
    // look for titles beginning with "sa".
    if (now - typedAt > std::chrono::seconds(1)) typed.clear();
    typedAt = now;
    typed += c;
    AKMenuView* view = levels.back().view.Get();
    const int n = view->menu->GetNumberOfItems();
    // A longer prefix may still fit the item it found; a new one looks past it.
    const int start = typed.size() == c.size() ? view->highlighted + 1 : std::max(0, view->highlighted);
    auto lower = [](std::string s) {
      for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      return s;
    };
    const std::string wanted = lower(typed);
    // Starts at the place worked out above and wraps, looking at each item once. With n of 0 the
    // body does not run, so the remainder is never taken by zero.
    for (int k = 0; k < n; ++k) {
      const int i = (start + k) % n;
      AKMenuItem* it = view->menu->GetItemAtIndex(i);
      if (!it || it->separator_ || it->hidden_ || !it->enabled_) continue;
      // A title shorter than the prefix compares unequal, so no length test is needed.
      if (lower(it->GetTitle()).compare(0, wanted.size(), wanted) != 0) continue;
      // Set directly and not through Highlight, so that typing marks an item with a submenu
      // without opening it.
      view->highlighted = i;
      view->Reveal(i);
      view->SetNeedsDisplay(true);
      return;
    }
  }

  // Runs a nested event loop until the menu is chosen from or dismissed, then closes the levels.
  // Whoever opened the menu is blocked meanwhile, so a call that pops one up returns after it has
  // closed.
  void Run() {
    AKApplication* app = AKApplication::GetShared();
    const uint64_t mask = AKEventMaskFromType(kAKEventMouseMoved) |
                          AKEventMaskFromType(kAKEventLeftMouseDown) |
                          AKEventMaskFromType(kAKEventLeftMouseUp) |
                          AKEventMaskFromType(kAKEventRightMouseDown) |
                          AKEventMaskFromType(kAKEventRightMouseUp) |
                          AKEventMaskFromType(kAKEventLeftMouseDragged) |
                          AKEventMaskFromType(kAKEventRightMouseDragged) |
                          AKEventMaskFromType(kAKEventKeyDown) |
                          AKEventMaskFromType(kAKEventFlagsChanged) |
                          AKEventMaskFromType(kAKEventScrollWheel) |
                          AKEventMaskFromType(kAKEventOtherMouseDown);
    while (!done && !levels.empty()) {
      AKRef<AKEvent> e = app->NextEventMatchingMask(mask, AKApplication::kForever,
                                                     kAKRunLoopEventTrackingMode, true);
      if (!e) break;
      if (e->type == kAKEventFlagsChanged) {
        // Holding or releasing the option flag's key shows or hides the underlines, which are
        // drawn in every open level, so all of them are redrawn.
        if (AKSetMnemonicKeyHeld((e->modifierFlags & kAKEventModifierOption) != 0)) {
          for (Level& l : levels) l.view->SetNeedsDisplay(true);
        }
        continue;
      }
      if (e->type == kAKEventKeyDown) {
        size_t level = levels.size() - 1;
        AKMenuView* view = levels[level].view.Get();
        switch (e->keyCode) {
          // Ends the whole menu from whatever depth, with nothing chosen.
          case kAKKeyEscape: done = true; break;
          case kAKKeyDownArrow: Step(1); break;
          case kAKKeyUpArrow: Step(-1); break;
          case kAKKeyRightArrow: {
            AKMenuItem* it = view->menu->GetItemAtIndex(view->highlighted);
            if (it && it->submenu_) {
              // The arrow keys mark an item without opening its submenu, so it is opened here, and
              // Step then goes to its first item.
              Highlight(level, view->highlighted);
              if (levels.size() > level + 1) Step(1);
            } else if (fromBar) {
              barStep = 1;
              done = true;
            }
            break;
          }
          case kAKKeyLeftArrow:
            // Left goes back one level while a submenu is open. At the first level it matters just
            // for a menu of the bar, where barStep tells OpenMenuAtIndex which way to go on.
            if (levels.size() > 1) {
              CloseFrom(levels.size() - 1);
            } else if (fromBar) {
              barStep = -1;
              done = true;
            }
            break;
          case kAKKeyReturn:
          case kAKKeyKeypadEnter:
          case kAKKeySpace: {
            AKMenuItem* it = view->menu->GetItemAtIndex(view->highlighted);
            if (it && it->submenu_) {
              Highlight(level, view->highlighted);
              if (levels.size() > level + 1) Step(1);
            } else {
              Choose(level, view->highlighted);
            }
            break;
          }
          default:
            // Mnemonics come first; a key that is no mnemonic in the deepest menu becomes part of
            // the typed prefix.
            if (!ChooseByMnemonic(e.Get())) TypeSelect(e.Get());
            break;
        }
        continue;
      }
      // The event may belong to a window of another level or to none of them, so levels are looked
      // up by the screen point.
      AKPoint screen = e->LocationOnScreen();
      int item = -1;
      int level = LevelAt(screen, &item);
      const int arrow = level >= 0 ? ArrowAt(size_t(level), screen) : 0;
      switch (e->type) {
        case kAKEventScrollWheel:
          if (level >= 0) {
            AKMenuView* view = levels[size_t(level)].view.Get();
            // Without precise deltas one wheel unit is one row: a delta of 1 with rows of 22
            // scrolls back by 22 points. The sign is turned because a larger scroll value shows
            // later items.
            view->ScrollBy(-e->scrollingDeltaY * (e->hasPreciseScrollingDeltas ? 1 : view->rows.item));
          }
          break;
        case kAKEventMouseMoved:
        case kAKEventLeftMouseDragged:
        case kAKEventRightMouseDragged:
          // Tested before Highlight, since the item on an arrow is -1 and would clear the
          // highlight. Each move on an arrow scrolls one row. Outside the levels the highlight and
          // the submenus stay as they are.
          if (arrow != 0) levels[size_t(level)].view->ScrollBy(arrow * levels[size_t(level)].view->rows.item);
          else if (level >= 0) Highlight(size_t(level), item);
          else if (e->type != kAKEventMouseMoved) movedOn = true;  // held and dragged outside
          break;
        case kAKEventLeftMouseDown:
        case kAKEventRightMouseDown:
        case kAKEventOtherMouseDown:
          // A press inside a menu does nothing; it is the release that chooses.
          if (level < 0) done = true;  // a press elsewhere dismisses
          break;
        case kAKEventLeftMouseUp:
        case kAKEventRightMouseUp:
          // The first release before the pointer went to another item or out of the menu ends
          // the click that opened it: the menu stays, even with an item placed under the
          // pointer. Otherwise a release chooses, or dismisses outside.
          if (!released && !movedOn) {
            released = true;
            break;
          }
          released = true;
          // On an item that cannot be chosen the release does nothing and the menu stays open. On
          // neither an item nor an arrow, which includes the menu's own padding, the tracking ends
          // with nothing chosen.
          if (level >= 0 && item >= 0) Choose(size_t(level), item);
          else if (arrow != 0) levels[size_t(level)].view->ScrollBy(arrow * levels[size_t(level)].view->rows.item);
          else done = true;
          break;
        default: break;
      }
    }
    // Also reached when no event came or done was set from outside, so no panel outlives the loop.
    CloseFrom(0);
  }
};

// Works just while a menu is being tracked. The view looks itself up among the levels, as it does
// not know its own depth, and then takes the same path as the pointer.
bool AKMenuView::PerformAccessiblePartAction(int part, const std::string& action) {
  AKMenuTracker* tracker = AKMenuTracker::Current();
  const std::vector<int> shown = ShownItems();
  if (action != "click" || !tracker || part < 0 || part >= int(shown.size())) return false;
  for (size_t level = 0; level < tracker->levels.size(); ++level) {
    if (tracker->levels[level].view.Get() != this) continue;
    AKMenuItem* item = menu->GetItemAtIndex(shown[size_t(part)]);
    if (item->submenu_) tracker->Highlight(level, shown[size_t(part)]);
    else tracker->Choose(level, shown[size_t(part)]);
    // Choose leaves done unset for a disabled item or a separator, so the caller learns that the
    // click had no effect.
    return item->submenu_ || tracker->done;
  }
  return false;
}

AKMenuItem* AKMenu::PopUp(AKMenuItem* positioningItem, AKPoint location, AKView* view) {
  AKRef<AKMenuItem> chosen = AKMenuTracker::Track(this, positioningItem, location, view);
  // Runs after Track has closed the panels and cleared Current(), so the action can itself open
  // another menu.
  if (chosen) chosen->PerformAction();
  return chosen.Get();
}

AKRef<AKMenuItem> AKMenuTracker::Track(AKMenu* menu, AKMenuItem* positioningItem, AKPoint location, AKView* view,
                                       int* barStep, bool highlightFirst, bool fromKeys) {
  // A second menu asked for while one is open gives an empty result and leaves barStep untouched.
  if (Current()) return {};  // one menu at a time
  AKRef<AKMenu> keep(menu);
  AKPoint screen = location;
  if (view && view->GetWindow()) {
    AKPoint base = view->ConvertPointToView(location, nullptr);
    screen = view->GetWindow()->ConvertPointToScreen(base);
  }
  // A menu taller than its screen in the theme's rows opens in the model's, which fit more.
  AKScreen* on = AKScreen::GetMainScreen();
  for (const AKRef<AKScreen>& sc : AKScreen::GetScreens()) {
    if (sc->GetFrame().ContainsPoint(screen)) on = sc.Get();
  }
  // Measured in the normal rows, as the flag is cleared at the end of each tracking. It has to be
  // set before the rows below and the view are made, because both read it through RowsOf.
  menu->compact_ = on && menu->GetSize().height > on->GetVisibleFrame().Height();
  // The positioning item's top lands on the point.
  const MenuRows rows = RowsOf(menu->font_, menu->rowPadding_, menu->compact_);
  // Adds up what stands above the positioning item: with two plain items before it and the fixed
  // rows that is 4 + 22 + 22 = 48, so the panel's top goes 48 points above the given point.
  double offset = rows.top;
  for (const AKRef<AKMenuItem>& item : menu->items_) {
    if (item.Get() == positioningItem) break;
    if (!item->hidden_) offset += item->separator_ ? rows.separator : rows.item;
  }
  // Without a positioning item the loop added every row, so the sum is dropped and the menu's top
  // edge is at the point.
  if (!positioningItem) offset = 0;
  AKMenuTracker tracker;
  // Whoever passes barStep is the menu bar; the pointer itself is written once, after the loop.
  tracker.fromBar = barStep != nullptr;
  tracker.fromKeys = fromKeys;
  if (!menu->appearance_.empty())
    tracker.appearance = menu->appearance_;
  else if (view && view->EffectiveAppearanceIsDark())
    tracker.appearance = kAKAppearanceNameDarkAqua;
  // Set before Open, so that a delegate it calls finds a menu being tracked and cannot start a
  // second one.
  Current() = &tracker;
  tracker.Open(menu, {screen.x, screen.y + offset});
  if (positioningItem) {
    int index = menu->IndexOfItem(positioningItem);
    // Set directly, so that no submenu opens and movedOn stays false; the release of the click
    // that opened the menu then does not choose this item.
    tracker.levels[0].view->highlighted = index;
    tracker.levels[0].view->Reveal(index);
  } else if (highlightFirst) {
    tracker.Step(1);
  }
  tracker.Run();
  menu->compact_ = false;
  Current() = nullptr;
  if (barStep) *barStep = tracker.barStep;
  return tracker.chosen;
}

// Gives the deepest open menu. Null when nothing is tracked, and also while the first level is
// still being opened.
AKMenu* AKMenu::GetTrackedMenu() {
  AKMenuTracker* t = AKMenuTracker::Current();
  return t && !t->levels.empty() ? t->levels.back().menu.Get() : nullptr;
}

void AKMenu::CancelTracking() {
  // Just sets the flag: Run sees it the next time it tests its loop condition and closes the
  // panels itself.
  if (AKMenuTracker* t = AKMenuTracker::Current()) t->done = true;
}

// ---- menu bar view

void AKMenuBarView::SetMenu(AKMenu* menu) {
  menu_ = menu;
  SetNeedsDisplay(true);
}

// Each title is as wide as its text plus 16, starting at 8: titles of 30 and 40 points take 8 to
// 54 and 54 to 110. Hidden items take no room and, like an unknown index, give an empty rectangle,
// so a click does not find them.
AKRect AKMenuBarView::TitleRect(int index) const {
  if (!menu_) return AKRect();
  double x = 8;
  for (int i = 0; i < menu_->GetNumberOfItems(); ++i) {
    AKMenuItem* item = menu_->GetItemAtIndex(i);
    if (item->IsHidden()) continue;
    double w = AKMeasureText(item->GetTitle(), menu_->GetFont()).width + 16;
    if (i == index) return AKRect(x, 0, w, GetBounds().Height());
    x += w;
  }
  return AKRect();
}

AKMenuItem* AKMenuBarView::OpenMenuAtIndex(int index) {
  if (!OpensMenu(index)) return nullptr;
  // The tracking runs an event loop, in which the bar could lose its last owner; the reference
  // keeps it alive for the code after it.
  AKRef<AKMenuBarView> keep(this);
  AKRef<AKMenuItem> chosen;
  // Left and Right in an open menu go on to the bar's previous or next menu, round its ends.
  for (bool byKeys = false;; byKeys = true) {
    open_ = index;
    SetNeedsDisplay(true);
    const AKRect r = TitleRect(index);
    // Must start at 0 for each menu, because Track leaves it alone when it refuses to open one,
    // and 0 then ends the loop.
    int step = 0;
    // Passing step marks the menu as the bar's. byKeys is false for the first menu and true for
    // those reached with Left or Right, which start on their first item.
    chosen = AKMenuTracker::Track(menu_->GetItemAtIndex(index)->GetSubmenu(), nullptr, {r.MinX(), r.MaxY()}, this,
                                  &step, byKeys, openedByKeys_);
    if (chosen || step == 0) break;
    const int n = menu_->GetNumberOfItems();
    int next = index;
    for (int k = 0; k < n; ++k) {
      // The second remainder keeps the index positive: from 0 with step -1 among 5 items, -1
      // becomes 4. At most n steps are taken, so a bar with a single menu that opens comes back to
      // that one.
      next = ((next + step) % n + n) % n;
      if (OpensMenu(next)) break;
    }
    index = next;
  }
  // The title is no longer highlighted once the menu has closed, even while the chosen item's
  // action runs a modal window.
  open_ = -1;
  SetNeedsDisplay(true);
  if (chosen) chosen->PerformAction();
  return chosen.Get();
}

// The one test for whether a title opens, shared by clicks, keys and the arrows between menus, so
// a hidden or disabled title is passed over alike. It takes an index out of range too.
bool AKMenuBarView::OpensMenu(int index) const {
  AKMenuItem* item = menu_ ? menu_->GetItemAtIndex(index) : nullptr;
  return item && !item->IsHidden() && item->IsEnabled() && item->GetSubmenu();
}

void AKMenuBarView::MouseDown(AKEvent* e) {
  if (!menu_) return;
  AKPoint p = ConvertPointFromView(e->locationInWindow, nullptr);
  for (int i = 0; i < menu_->GetNumberOfItems(); ++i) {
    if (TitleRect(i).ContainsPoint(p)) {
      // Returns after the menu has closed. The release that belongs to this press is handled by
      // the tracker, which lets the first one pass.
      OpenMenuAtIndex(i);
      return;
    }
  }
}

bool AKMenuBarView::PerformKeyEquivalent(AKEvent* e) {
  if (!menu_ || IsHiddenOrHasHiddenAncestor()) return AKView::PerformKeyEquivalent(e);
  const uint64_t mods = e->modifierFlags & (kAKEventModifierCommand | kAKEventModifierControl |
                                            kAKEventModifierOption | kAKEventModifierShift);
  int index = -1;
  // F10 counts with no modifier down and opens the first title that can open.
  if (e->keyCode == kAKKeyF10 && mods == 0) {
    for (int i = 0; i < menu_->GetNumberOfItems() && index < 0; ++i)
      if (OpensMenu(i)) index = i;
  } else if (mods == kAKEventModifierOption && e->charactersIgnoringModifiers.size() == 1) {
    // The menu whose mnemonic the key is; a bar without mnemonics goes by first letters.
    const char key = char(std::tolower(static_cast<unsigned char>(e->charactersIgnoringModifiers[0])));
    // Mnemonics are searched over the whole bar before first letters, so a title whose mnemonic is
    // the key wins over an earlier one that merely begins with it. Titles with a mnemonic do not
    // take part in the second search.
    for (int i = 0; i < menu_->GetNumberOfItems() && index < 0; ++i) {
      if (OpensMenu(i) && menu_->GetItemAtIndex(i)->GetMnemonicKey() == key) index = i;
    }
    for (int i = 0; i < menu_->GetNumberOfItems() && index < 0; ++i) {
      AKMenuItem* item = menu_->GetItemAtIndex(i);
      const std::string& title = item->GetTitle();
      if (OpensMenu(i) && item->GetMnemonicIndex() < 0 && !title.empty() &&
          std::tolower(static_cast<unsigned char>(title[0])) == key)
        index = i;
    }
  }
  // A key that opens no title goes to the base class; the shortcuts of the items inside the menus
  // are not tried here.
  if (index < 0) return AKView::PerformKeyEquivalent(e);
  // Set around the call because OpenMenuAtIndex returns after the menu has closed. Meanwhile it is
  // passed to Track for the menus' underlines and read by DrawRect for the bar's.
  openedByKeys_ = true;
  OpenMenuAtIndex(index);
  openedByKeys_ = false;
  return true;
}

void AKMenuBarView::DrawRect(AKGraphicsContext& context, const AKRect&) {
  cairo_t* cr = context.GetCairo();
  const bool dark = EffectiveAppearanceIsDark();
  const AKRect b = GetBounds();
  // Under the desktop theme the bar is GTK's menu bar: the window's ground, the theme's line and
  // its lit title while a menu is open; without one, the light or dark bar of the model.
  AKThemePainter* painter = AKGetThemePainter();
  AKWindow* window = GetWindow();
  // A bar whose window is not the key window is drawn in the theme's backdrop state; without a
  // window it gets the normal look. The flag goes into the titles' states too.
  const unsigned backdrop = window && !window->IsKeyWindow() ? kAKThemeBackdrop : 0;
  if (painter) {
    painter->DrawPart(cr, AKThemePart::kMenuBar, b, backdrop);
  } else {
    AKSetSourceColor(cr, dark ? AKColor::Grey(0.22) : AKColor::Grey(0.95));
    cairo_rectangle(cr, b.MinX(), b.MinY(), b.Width(), b.Height());
    cairo_fill(cr);
  }
  if (!menu_) return;
  for (int i = 0; i < menu_->GetNumberOfItems(); ++i) {
    AKMenuItem* item = menu_->GetItemAtIndex(i);
    if (item->IsHidden()) continue;
    AKRect r = TitleRect(i);
    AKTextStyle style;
    style.font = menu_->GetFont();
    if (painter) {
      const unsigned state = (i == open_ ? kAKThemeHover : 0) | backdrop |
                             (item->IsEnabled() ? 0 : kAKThemeDisabled);
      // Just the open title gets a ground of its own; the others stand on the bar's.
      if (i == open_) painter->DrawPart(cr, AKThemePart::kMenuBarItem, r, state);
      style.color = painter->GetTextColor(AKThemePart::kMenuBarItem, state);
    } else {
      if (i == open_) {
        AKSetSourceColor(cr, AKColor::SelectedContent());
        cairo_rectangle(cr, r.MinX(), r.MinY(), r.Width(), r.Height());
        cairo_fill(cr);
      }
      style.color = (i == open_ || dark) ? AKColor::White() : AKColor::Black();
      if (!item->IsEnabled()) style.color = style.color.WithAlpha(0.4);
    }
    style.alignment = kAKTextAlignmentCenter;
    style.verticalAlignment = kAKVerticalCenter;
    // The conditional covers the whole test, so titles are underlined while the mnemonic key is
    // held, or while a menu opened with the keys is showing.
    style.underlinedByte = AKIsMnemonicKeyHeld() || (open_ >= 0 && openedByKeys_) ? item->GetMnemonicIndex() : -1;
    AKDrawText(cr, item->GetTitle(), style, r);
  }
}
