/*
 * Builds menus from calls or template rows, finds and changes the items of the menu bar by command
 * number, and sends chosen items to a window. An item's tag holds its command, which both the
 * lookups and the dispatch rely on. A choice climbs from the item's menu to the first ancestor
 * tied to a window view, then goes to that window's SendCommand. The bar is one shared LMenu that
 * SetMainMenu fills; until then BuildMainMenu does nothing and the lookups find nothing.
 */
#include "gui/framework/LMenu.h"

#include <cctype>
#include <cwctype>

#include "gui/framework/LAssociatedData.h"
#include "gui/framework/LWindow.h"
#include "gui/cocoa/LCocoaViews.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKControl.h"
#include "platform/appkit/AKEvent.h"
#include "platform/appkit/AKWindow.h"

namespace {

// The menu's window is found through the window's content view, which the menu holds: a window
// that went away leaves a view that no longer names it.
const char kMenuWindowViewKey = 0;

// The nesting depth of submenu headers while a template is built.
int templateDepth = 0;

// Climbing the supermenus lets a submenu without a view of its own use that of the menu it hangs
// in. The nearest view decides, even if it no longer has a window.
LWindow* WindowOfMenu(const AKMenu* menu) {
  for (const AKMenu* m = menu; m; m = m->GetSupermenu()) {
    if (auto* view = dynamic_cast<AKView*>(m->GetAssociatedObject(&kMenuWindowViewKey))) {
      return GetLWindowForView(view);
    }
  }
  return nullptr;
}

void ItemChosen(AKMenuItem* item) {
  LWindow* window = WindowOfMenu(item->GetMenu());
  if (!window || !window->IsValid()) return;
  // Focus leaves an edit control before the command is sent, so that the command does not run with
  // the control still focused.
  if (AKWindow* w = window->view->GetWindow()) LoseEditControlFocusIn(w);
  window->SendCommand(int(item->GetTag()));
}

// An item of the title without its ampersands, its mnemonic the character after the first one.
AKRef<AKMenuItem> TitledItem(const char* title) {
  auto item = AKMake<AKMenuItem>(StripMnemonics(title));
  item->SetMnemonicIndex(MnemonicByte(title));
  return item;
}

// The action captures nothing and finds its window when the item is chosen, so an item stays
// usable after its menu is tied to another window.
AKRef<AKMenuItem> MakeItem(int command, const char* title) {
  auto item = TitledItem(title);
  item->SetTag(command);
  item->SetAction([](AKMenuItem* chosen) { ItemChosen(chosen); });
  return item;
}

// Searches depth first in menu order and returns the first match. Separators and submenu holders
// are not matched, as their tags are not commands.
AKMenuItem* FindItem(AKMenu* menu, int command) {
  if (!menu) return nullptr;
  for (const AKRef<AKMenuItem>& item : menu->GetItems()) {
    if (!item->IsSeparator() && !item->HasSubmenu() && item->GetTag() == command) return item.Get();
    if (AKMenuItem* inner = FindItem(item->GetSubmenu(), command)) return inner;
  }
  return nullptr;
}

const MenuAcceleratorEntry* FindAccelerator(const MenuAcceleratorEntry* list, size_t count, int command) {
  for (size_t i = 0; list && i < count; ++i) {
    if (list[i].command == command) return &list[i];
  }
  return nullptr;
}

// Writes one to three bytes, which covers the 16-bit characters used here: 0xF700 becomes EF 9C
// 80.
void AppendUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    *out += char(c);
  } else if (c < 0x800) {
    *out += char(0xC0 | (c >> 6));
    *out += char(0x80 | (c & 0x3F));
  } else {
    *out += char(0xE0 | (c >> 12));
    *out += char(0x80 | ((c >> 6) & 0x3F));
    *out += char(0x80 | (c & 0x3F));
  }
}

// Returns 0 for a key outside the table, and GetKeyEquivalentForLKey then tries the character the
// layout gives.
uint16_t SpecialKeyCharacter(uint32_t virtualKey) {
  static const struct {
    uint8_t key;
    uint16_t character;
  } kTable[] = {{0x24, 0x0D},   {0x33, 0x08},   {0x35, 0x1B},   {0x75, 0x7F},   {0x7E, 0xF700},
                {0x7D, 0xF701}, {0x7B, 0xF702}, {0x7C, 0xF703}, {0x7A, 0xF704}, {0x78, 0xF705},
                {0x63, 0xF706}, {0x76, 0xF707}, {0x60, 0xF708}, {0x61, 0xF709}, {0x62, 0xF70A},
                {0x64, 0xF70B}, {0x65, 0xF70C}, {0x6D, 0xF70D}, {0x67, 0xF70E}, {0x6F, 0xF70F},
                {0x69, 0xF710}, {0x6B, 0xF711}, {0x71, 0xF712}, {0x6A, 0xF713}, {0x40, 0xF714},
                {0x4F, 0xF715}, {0x50, 0xF716}, {0x5A, 0xF717}, {0x73, 0xF729}, {0x77, 0xF72B},
                {0x74, 0xF72C}, {0x79, 0xF72D}, {0x72, 0xF746}, {0x6E, 0xF735}};
  for (const auto& e : kTable) {
    if (e.key == virtualKey) return e.character;
  }
  return 0;
}

}  // namespace

// A single ampersand is dropped and a double one becomes one: "Save &As" gives "Save As", "A && B"
// gives "A & B". Null gives an empty string.
std::string StripMnemonics(const char* title) {
  std::string out;
  if (!title) return out;
  for (const char* p = title; *p; ++p) {
    if (*p == '&') {
      if (p[1] == '&') {
        out += '&';
        ++p;
      }
      continue;
    }
    out += *p;
  }
  return out;
}

// The result is a byte offset into the stripped title, so it must be computed from the same raw
// text. In "Save &As" five bytes precede the marker and the result is 5, the 'A' of "Save As". A
// double ampersand advances the offset by one, like the single character it leaves behind.
int MnemonicByte(const char* title) {
  int at = 0;
  for (const char* p = title; p && *p; ++p, ++at) {
    if (*p != '&') continue;
    if (p[1] == '&') {
      ++p;
      continue;
    }
    // A marker at the very end has no character to underline.
    if (!p[1]) return -1;
    return at;
  }
  return -1;
}

// Turns a key into the text and modifier mask a menu item expects. Letters are given in lower case
// with shift left to the mask; other characters are given as typed.
bool GetKeyEquivalentForLKey(const LKey& key, std::string* text, uint64_t* mask) {
  if (key.code == 0 || !text || !mask) return false;
  uint32_t code = key.code;
  const uint32_t virtualKey = (code >> 24) & 0x3F;
  text->clear();
  if (virtualKey != 0 && code > 0xFFFFFF) {
    uint16_t special = SpecialKeyCharacter(code >> 24);
    if (special) AppendUtf8(text, special);
  }
  if (text->empty()) {
    const uint16_t c = uint16_t(code & 0xFFFF);
    const bool shifted = key.shift || (code & kLKeyShift) || key.capsLock;
    // The character the key types: through the layout for keys it has.
    uint16_t keyCode = code > 0xFFFFFF ? uint16_t(code >> 24) : TranslateCharToKeyCode(c);
    uint16_t typed = c;
    // Key 0 is both the A key and the answer for no key, so the character tells them apart. A
    // character without a key is kept as it is.
    if (code > 0xFFFFFF || keyCode != 0 || c == 'A' || c == 'a') {
      uint32_t mods = (shifted ? 0x200u : 0u) | (key.capsLock ? 0x400u : 0u);
      uint16_t t = TranslateKeyCodeToChar(keyCode, mods);
      if (t) typed = t;
    }
    // Having two cases is the test for a letter, which also works beyond ASCII.
    const bool letter = std::towupper(typed) != std::towlower(typed);
    if (letter) {
      AppendUtf8(text, uint32_t(std::towlower(typed)));
    } else {
      AppendUtf8(text, typed);
      // The character itself says shift: command-shift-"=" is command-"+".
      if ((code & kLKeyShift) && LKey::IsShiftImplied(key)) code &= ~uint32_t(kLKeyShift);
    }
  }
  // The mask comes from the bits in the code alone; the shift and capsLock flags only influenced
  // the character above.
  uint64_t m = 0;
  if (code & kLKeyCommand) m |= kAKEventModifierCommand;
  if (code & kLKeyControl) m |= kAKEventModifierControl;
  if (code & kLKeyOption) m |= kAKEventModifierOption;
  if (code & kLKeyShift) m |= kAKEventModifierShift;
  *mask = m;
  return !text->empty();
}

// A null window clears the tie, after which choices in this menu look to its supermenus.
void AssociateMenuWithWindow(AKMenu* menu, LWindow* window) {
  if (!menu) return;
  menu->SetAssociatedObject(&kMenuWindowViewKey, window ? window->view : nullptr);
}

// ---- the handle

void LMenu::Create(LWindow* owner, const char* title) {
  menu = AKMake<AKMenu>(StripMnemonics(title));
  window = owner;
  AssociateMenuWithWindow(menu.Get(), owner);
}

// The local reference ends on return, so the returned pointer is good only while the menu keeps
// the item.
AKMenuItem* LMenu::AddItem(int command, const char* title) {
  if (!menu) return nullptr;
  if (const MenuAcceleratorEntry* a = FindAccelerator(accelerators, acceleratorCount, command)) {
    return AddItemWithShortcut(command, title, a->key);
  }
  AKRef<AKMenuItem> item = MakeItem(command, title);
  menu->AddItem(item.Get());
  return item.Get();
}

AKMenuItem* LMenu::AddItemWithShortcut(int command, const char* title, const LKey& key) {
  if (!menu) return nullptr;
  // An empty key adds a plain item and does not consult the menu's accelerator list.
  if (key.code == 0) {
    AKRef<AKMenuItem> item = MakeItem(command, title);
    menu->AddItem(item.Get());
    return item.Get();
  }
  AKRef<AKMenuItem> item = MakeItem(command, title);
  std::string text;
  uint64_t mask = 0;
  // An item whose key has no equivalent is still added, without a shortcut.
  if (GetKeyEquivalentForLKey(key, &text, &mask)) {
    item->SetKeyEquivalent(text);
    item->SetKeyEquivalentModifierMask(mask);
  }
  menu->AddItem(item.Get());
  return item.Get();
}

void LMenu::AddSeparator() {
  if (menu) menu->AddItem(AKMenuItem::Separator().Get());
}

// The holder keeps the child's AKMenu, so the LMenu passed in may be destroyed afterwards, as
// BuildSubmenuFromTemplate does with its local one. The holder gets no command and no action.
AKMenuItem* LMenu::AddSubmenu(LMenu* child, const char* title) {
  if (!menu || !child || !child->menu) return nullptr;
  auto holder = TitledItem(title);
  child->menu->SetTitle(StripMnemonics(title));
  holder->SetSubmenu(child->menu.Get());
  menu->AddItem(holder.Get());
  return holder.Get();
}

// Reaches into submenus as well; a command that is not there is ignored.
void LMenu::EnableItem(int command, bool enable) {
  if (AKMenuItem* item = FindItem(menu.Get(), command)) item->SetEnabled(enable);
}

void LMenu::CheckItem(int command, bool check) {
  if (AKMenuItem* item = FindItem(menu.Get(), command)) item->SetState(check ? 1 : 0);
}

// Searches the top level of the menu bar, whichever LMenu it is called on. Titles are compared
// without mnemonics, so "&File" finds "File".
AKMenuItem* LMenu::FindSubmenu(const char* title) const {
  AKMenu* bar = MainMenuHandle().menu.Get();
  if (!bar || !title) return nullptr;
  const std::string wanted = StripMnemonics(title);
  for (const AKRef<AKMenuItem>& item : bar->GetItems()) {
    if (item->HasSubmenu() && item->GetTitle() == wanted) return item.Get();
  }
  return nullptr;
}

void LMenu::AddTemplateItem(int command, const char* title, const MenuAcceleratorEntry* list,
                            size_t count, int imageId) {
  // The template's list comes first; AddItem then falls back to the menu's own accelerators.
  if (const MenuAcceleratorEntry* a = FindAccelerator(list, count, command)) {
    AddItemWithShortcut(command, title, a->key);
    return;
  }
  (void)imageId;  // interface pictures of menu items are not drawn by this menu model
  AddItem(command, title);
}

// Handles one row, or a header with everything up to its end row, and returns the index of the
// next row to read. With a header at 0, an item at 1 and an end row at 2, it returns 3. A bad
// index returns count, which ends the caller's loop.
int LMenu::BuildSubmenuFromTemplate(const MenuTemplateEntry* rows, int index, int count,
                                    const MenuAcceleratorEntry* list, size_t listCount) {
  if (!rows || index < 0 || index >= count) return count;
  const MenuTemplateEntry& row = rows[index];
  // Building a top-level menu of the bar again replaces the old one.
  if (templateDepth == 0 && row.title) {
    if (AKMenuItem* old = FindSubmenu(row.title); old && old->GetMenu() == MainMenuHandle().menu.Get()) {
      MainMenuHandle().menu->RemoveItem(old);
    }
  }
  // Command -1 with a title opens a submenu; without one it ends the submenu.
  if (row.command == -1 && row.title) {
    LMenu child;
    child.Create(window, row.title);
    AddSubmenu(&child, row.title);
    int next = index + 1;
    child.AddTemplateItems(rows, &next, count, list, listCount);
    return next;
  }
  if (row.command > 0 && row.title) AddTemplateItem(row.command, row.title, list, listCount, row.imageId);
  else if (row.command <= -2 && row.title) AddTemplateItem(-row.command, row.title, list, listCount, -1);
  return index + 1;
}

void LMenu::AddTemplateItems(const MenuTemplateEntry* rows, int* index, int count,
                             const MenuAcceleratorEntry* list, size_t listCount) {
  while (*index < count) {
    const MenuTemplateEntry& row = rows[*index];
    if (row.command == -1 && !row.title) {
      ++*index;
      return;
    }
    if (row.command == -1) {
      // The raised depth keeps a nested submenu from removing a menu of the bar that has the same
      // title.
      ++templateDepth;
      *index = BuildSubmenuFromTemplate(rows, *index, count, list, listCount);
      --templateDepth;
      // The index already points past the nested submenu, so the increment below must be skipped.
      continue;
    }
    if (row.command == 0 && !row.title) AddSeparator();
    else if (row.command > 0 && row.title) AddTemplateItem(row.command, row.title, list, listCount, row.imageId);
    else if (row.command <= -2 && row.title) AddTemplateItem(-row.command, row.title, list, listCount, -1);
    ++*index;
  }
}

// Returns the chosen item's command, or 0 when nothing was chosen or the menu or owner is null.
int LMenu::Popup(LWindow* owner, AKView* view, bool screenPoint, int x, int y) {
  if (!menu || !owner) return 0;
  AssociateMenuWithWindow(menu.Get(), owner);
  // The menu takes the look of its window, as the window's controls do.
  menu->SetAppearanceName(owner->UsesDarkTheme() ? kAKAppearanceNameDarkAqua : kAKAppearanceNameAqua);
  AKMenuItem* chosen = nullptr;
  if (screenPoint || !owner->view) {
    chosen = menu->PopUp(nullptr, owner->ClientPointToScreenPoint(x, y), nullptr);
  } else {
    // The view path takes pixels and the menu wants points: x = 200 at a scale of 2 becomes 100.
    const double s = owner->GetBackingScaleFactor();
    AKView* in = view ? view : owner->view;
    chosen = menu->PopUp(nullptr, AKPoint{x / s, y / s}, in);
  }
  return chosen ? int(chosen->GetTag()) : 0;
}

// ---- the menu bar

LMenu& MainMenuHandle() {
  static LMenu* handle = new LMenu();  // lives until exit, like the menu bar
  return *handle;
}

// Has to run before BuildMainMenu, which adds to the menu stored here.
void SetMainMenu(AKMenu* menu, LWindow* window) {
  LMenu& bar = MainMenuHandle();
  bar.menu = menu;
  bar.window = window;
  AssociateMenuWithWindow(menu, window);
  AKApplication::GetShared()->SetMainMenu(menu);
}

void BuildMainMenu(const MenuTemplateEntry* rows, int count, const MenuAcceleratorEntry* list,
                   size_t listCount) {
  LMenu& bar = MainMenuHandle();
  if (!bar.menu) return;
  // Each row read by this loop is at the top level, where a title already in the bar is replaced.
  templateDepth = 0;
  int index = 0;
  while (index < count) index = bar.BuildSubmenuFromTemplate(rows, index, count, list, listCount);
}

AKMenuItem* FindMainMenuItem(int command) { return FindItem(MainMenuHandle().menu.Get(), command); }

void EnableMainMenuItem(int command, bool enable) { MainMenuHandle().EnableItem(command, enable); }

bool IsMainMenuItemEnabled(int command) {
  AKMenuItem* item = FindMainMenuItem(command);
  return item && item->IsEnabled();
}

// Both ends are included, and gaps in the numbering do no harm because missing commands are
// ignored.
void EnableMainMenuItemRange(int first, int last, bool enable) {
  for (int c = first; c <= last; ++c) EnableMainMenuItem(c, enable);
}

void CheckMainMenuItem(int command, bool check) { MainMenuHandle().CheckItem(command, check); }

// A state other than 0 counts as checked; a missing item counts as unchecked.
bool IsMainMenuItemChecked(int command) {
  AKMenuItem* item = FindMainMenuItem(command);
  return item && item->GetState() != 0;
}

// Clearing the whole range first leaves one mark: for 10 to 12 with 11 chosen, all three are
// cleared and 11 is set again.
void CheckMainMenuRadioRange(int first, int last, int checked) {
  for (int c = first; c <= last; ++c) CheckMainMenuItem(c, false);
  CheckMainMenuItem(checked, true);
}

void SetMainMenuItemTitle(int command, const char* title) {
  if (AKMenuItem* item = FindMainMenuItem(command)) {
    // Both values come from the same raw title, which keeps the mnemonic offset in step with the
    // stripped text.
    item->SetTitle(StripMnemonics(title));
    item->SetMnemonicIndex(MnemonicByte(title));
  }
}

// Repeats until the command is gone, since several items may share it. Each is removed from its
// own menu, which may be a submenu.
bool RemoveMainMenuItem(int command) {
  bool removed = false;
  while (AKMenuItem* item = FindMainMenuItem(command)) {
    // This reference keeps the item alive while the menu drops its own.
    AKRef<AKMenuItem> keep(item);
    item->GetMenu()->RemoveItem(item);
    removed = true;
  }
  return removed;
}

void RemoveMainMenuSubmenu(const char* title) {
  LMenu& bar = MainMenuHandle();
  if (AKMenuItem* item = bar.FindSubmenu(title)) {
    AKRef<AKMenuItem> keep(item);
    bar.menu->RemoveItem(item);
  }
}

// The new item joins the menu that holds the anchor, at the anchor's index, which pushes the
// anchor down. It gets no shortcut, and a missing anchor adds nothing and returns false.
bool InsertMainMenuItemBefore(int command, int anchor, const char* title) {
  AKMenuItem* at = FindMainMenuItem(anchor);
  if (!at) return false;
  AKMenu* menu = at->GetMenu();
  AKRef<AKMenuItem> item = MakeItem(command, title);
  menu->InsertItem(item.Get(), menu->IndexOfItem(at));
  return true;
}
