// The self-drawn combo box and its drop-down: the entries live in the combo box; opening shows
// them in a borderless child window with a self-drawn tree of its own (a scroller and an item
// list) placed below the box, or above it when the screen has no room below. The box keeps the
// keyboard while the list is open: Up and Down move the highlight, Return picks, Escape closes.
#pragma once

#include <memory>
#include <vector>

#include "gui/framework/LWindow.h"
#include "gui/layout/selfdrawn/LSelfDrawnButton.h"
#include "gui/layout/selfdrawn/LSelfDrawnRoot.h"

enum : int32_t {
  SDM_ClearItems = 0x0600084D,
  SDM_AddSeparator = 0x0600084E,
  SDM_ClosePopup = 0x0600084F,
  SDM_OpenPopup = 0x06000859,
  SDM_GetSelectedIndex = 0x0C000401,
  SDM_SetSelectedIndex = 0x0E000409,
  SDM_InsertSeparatorAfter = 0x0E00084D,
  SDM_GetSelectedItemData = 0x10000857,
  SDM_GetItemData = 0x10000858,
  SDM_SetItem = 0x12000856,
  SDM_SetItemList = 0x12000860,
  SDM_IsPopupOpen = 0x1800085A,
  SDE_PopupClosed = 0x1140B,
};

// An entry: an empty text makes it a separator.
struct LSelfDrawnListItem {
  LSelfDrawnListItem* next = nullptr;  // carried for callers' records; the lists are vectors
  char text[260] = {};
  uint64_t data = 0;
  bool IsSeparator() const { return text[0] == 0; }
  void SetText(const char* utf8);
};
static_assert(sizeof(LSelfDrawnListItem) == 280);
using LSelfDrawnItems = std::vector<LSelfDrawnListItem>;

// Where a drop-down of `height` goes for an owner at `owner` (screen pixels) on a work area (screen
// pixels): below the owner when it fits, else above, else on the roomier side cut to its room.
// Returns true when below.
bool PlaceSelfDrawnDropDown(const float owner[4], const LRectangle& workArea, float height, float out[4]);

class LSelfDrawnItemList : public LSelfDrawnTextControl {
 public:
  LSelfDrawnItemList(LSelfDrawnContainer* parent, int id);
  void Paint(LPaintContext* context) override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  int DispatchInputEvent(LSelfDrawnMessage& event) override;
  // The entry at y (own coordinates); the last for points below, -1 for an empty list.
  int IndexAt(float y) const;
  float EntryTop(int index) const;
  float EntryHeight(int index) const;
  void SetHot(int index);
  // The highlight to the next entry that is no separator; false at either end.
  bool MoveHot(int direction);
  virtual void OnRelease();
  // The font an entry is drawn in: the list's own, or (font list) the entry's family.
  virtual LFontDescription EntryFont(const LSelfDrawnListItem&) const { return Font(); }

  const LSelfDrawnItems* entries = nullptr;
  float heights[2] = {1.0f, 0.0f};  // entry, separator
  int selected = 0;
  int hot = -1;
  LGuiColor hoverColor, separatorColor;
};

class LSelfDrawnDropDownRoot;

// The borderless child window that shows a drop-down's tree, placed in screen pixels.
class LSelfDrawnDropDownWindow : public LWindow {
 public:
  explicit LSelfDrawnDropDownWindow(LSelfDrawnDropDownRoot* root) : root(root) {}
  ~LSelfDrawnDropDownWindow() override { Close(); }
  bool Open(LWindow* host, const float screenRect[4]);
  void Close();

  LSelfDrawnDropDownRoot* root;
  LWindow* parent = nullptr;
};

class LSelfDrawnDropDownRoot : public LSelfDrawnRoot {
 public:
  LSelfDrawnDropDownRoot();
  ~LSelfDrawnDropDownRoot() override;
  // Opens the window at a rectangle in screen pixels for the owner; without a host window the
  // tree is built but shown nowhere.
  void ShowDropDown(uint64_t ownerHandle, const float screenRect[4]);
  void CloseDropDown();
  bool IsOpen() const { return open; }
  int DispatchInputEvent(LSelfDrawnMessage& event) override;
  void OnChildCommand(int childId, int64_t argument) override;
  void OnLayout() override;
  // The drop-down open now, if any (one at a time).
  static LSelfDrawnDropDownRoot* Current();
  // True once after a press outside closed the drop-down of this owner.
  static bool TakeClosedByPress(uint64_t ownerHandle);
  // A press anywhere outside the open drop-down closes it.
  static void CloseOnPressOutside(const LSelfDrawnRoot* pressedRoot);

  uint64_t owner = 0;
  bool open = false;
  std::unique_ptr<LSelfDrawnDropDownWindow> window;
};

class LSelfDrawnComboBox : public LSelfDrawnTextControl {
 public:
  LSelfDrawnComboBox(LSelfDrawnContainer* parent, int id);
  ~LSelfDrawnComboBox() override;
  void Paint(LPaintContext* context) override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  int DispatchInputEvent(LSelfDrawnMessage& event) override;
  void OnDestroy() override;

  void AddItem(const char* utf8, uint64_t data = 0);
  void OpenPopup();
  void ClosePopup();
  void OnPopupClosed();
  bool IsPopupOpen() const { return dropDown.IsOpen(); }
  float EntryHeight() const;
  float FullListHeight() const;
  LSelfDrawnItemList* List() const;
  void Select(int index, bool notify);
  virtual LFontDescription EntryFont(const LSelfDrawnListItem&) const { return Font(); }
  virtual LSelfDrawnItemList* CreatePopupList(LSelfDrawnContainer* scroller);

  LSelfDrawnItems items;
  int selected = 0;
  LSelfDrawnDropDownRoot dropDown;
  uint64_t listHandle = 0;
  LGuiColor arrowColor, disabledArrowColor;
  // Under the desktop's theme drawn as the theme's pop-up button; set by the factories.
  bool themed = false;

 private:
  bool PaintThemed(LPaintContext* context);
  void PaintSelection(LPaintContext* context, const LGuiColor& color, float left, float right);
};

// The control's font with the family replaced by the entry's text, size and style kept.
LFontDescription SelfDrawnFamilyFont(LFontDescription base, const LSelfDrawnListItem& entry);

// Lists every installed font family, each drawn in its own face.
class LSelfDrawnFontItemList : public LSelfDrawnItemList {
 public:
  using LSelfDrawnItemList::LSelfDrawnItemList;
  LFontDescription EntryFont(const LSelfDrawnListItem& entry) const override {
    return SelfDrawnFamilyFont(Font(), entry);
  }
};

class LSelfDrawnFontComboBox : public LSelfDrawnComboBox {
 public:
  // Filled with the installed families in the order of the font family list.
  LSelfDrawnFontComboBox(LSelfDrawnContainer* parent, int id);
  LFontDescription EntryFont(const LSelfDrawnListItem& entry) const override {
    return SelfDrawnFamilyFont(Font(), entry);
  }
  LSelfDrawnItemList* CreatePopupList(LSelfDrawnContainer* scroller) override;
};

LSelfDrawnComboBox* CreateSelfDrawnComboBox(LSelfDrawnContainer* parent, int id, const float bounds[4]);
LSelfDrawnFontComboBox* CreateSelfDrawnFontComboBox(LSelfDrawnContainer* parent, int id, const float bounds[4]);
LSelfDrawnFontItemList* CreateSelfDrawnFontItemList(LSelfDrawnContainer* parent, int id, const float bounds[4]);
LSelfDrawnItemList* CreateSelfDrawnItemList(LSelfDrawnContainer* parent, int id, const float bounds[4]);
