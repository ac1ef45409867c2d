// Menus of framework windows: a handle that builds one menu item by item or from a static
// template, the menu bar (one process-wide handle) with its functions by command, and the
// conversion of framework keys into the menus' key equivalents. A chosen item sends its command
// (its tag) to the window the menu belongs to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gui/framework/LKey.h"
#include "platform/appkit/AKMenu.h"

class LWindow;

struct MenuAcceleratorEntry {
  LKey key;
  int32_t command;
};

// One row of a template: a command item (command > 0, or <= -2 for the negated command), a
// submenu header (-1 with a title), the end of a submenu (-1 without), a separator (0 without).
struct MenuTemplateEntry {
  int32_t command;
  const char* title;
  int32_t imageId;
};

class LMenu {
 public:
  LMenu() = default;
  ~LMenu() = default;
  LMenu(const LMenu&) = delete;
  LMenu& operator=(const LMenu&) = delete;

  void Create(LWindow* window, const char* title);
  AKMenuItem* AddItem(int command, const char* title);
  AKMenuItem* AddItemWithShortcut(int command, const char* title, const LKey& key);
  void AddSeparator();
  int GetItemCount() const { return menu ? menu->GetNumberOfItems() : 0; }
  AKMenuItem* AddSubmenu(LMenu* child, const char* title);
  void EnableItem(int command, bool enable);
  void CheckItem(int command, bool check);
  // The submenu of the menu bar whose title (mnemonics removed) is the title.
  AKMenuItem* FindSubmenu(const char* title) const;
  void AddTemplateItem(int command, const char* title, const MenuAcceleratorEntry* list,
                       size_t count, int imageId);
  int BuildSubmenuFromTemplate(const MenuTemplateEntry* rows, int index, int count,
                               const MenuAcceleratorEntry* list, size_t listCount);
  void AddTemplateItems(const MenuTemplateEntry* rows, int* index, int count,
                        const MenuAcceleratorEntry* list, size_t listCount);
  // Shows the menu at a point of the window's client area (pixels) or of the screen; answers the
  // command chosen, 0 when dismissed.
  int Popup(LWindow* window, AKView* view, bool screenPoint, int x, int y);

  AKRef<AKMenu> menu;
  LWindow* window = nullptr;
  const MenuAcceleratorEntry* accelerators = nullptr;
  size_t acceleratorCount = 0;
};

// A menu title without its mnemonic ampersands ("&&" stays one "&").
std::string StripMnemonics(const char* title);
// The byte of StripMnemonics(title) where the mnemonic (the character after the first single
// "&") begins; -1 when the title has none.
int MnemonicByte(const char* title);
// The one-character key equivalent and modifier mask of a framework key; false for no key.
bool GetKeyEquivalentForLKey(const LKey& key, std::string* text, uint64_t* mask);
// Ties the menu (and its submenus) to the window: their items send their commands to it.
void AssociateMenuWithWindow(AKMenu* menu, LWindow* window);

// ---- the menu bar
LMenu& MainMenuHandle();
void SetMainMenu(AKMenu* menu, LWindow* window);
void BuildMainMenu(const MenuTemplateEntry* rows, int count, const MenuAcceleratorEntry* list,
                   size_t listCount);
void EnableMainMenuItem(int command, bool enable);
bool IsMainMenuItemEnabled(int command);
void EnableMainMenuItemRange(int first, int last, bool enable);
void CheckMainMenuItem(int command, bool check);
bool IsMainMenuItemChecked(int command);
void CheckMainMenuRadioRange(int first, int last, int checked);
void SetMainMenuItemTitle(int command, const char* title);
bool RemoveMainMenuItem(int command);
void RemoveMainMenuSubmenu(const char* title);
bool InsertMainMenuItemBefore(int command, int anchor, const char* title);
AKMenuItem* FindMainMenuItem(int command);
