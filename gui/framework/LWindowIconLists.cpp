// The window's icon-list operations: each finds the icon list bound to the control's view and
// forwards to it; without one, setters do nothing and getters answer their defaults.
#include <algorithm>

#include "gui/framework/LIconList.h"
#include "gui/framework/LWindow.h"

namespace {

// The lookup runs afresh on every call and no pointer is kept, so a list replaced or destroyed
// under the same id is not reached through a stale one.
LIconList* Find(const LWindow* w, int id) { return LIconList::FromView(w->FindControl(id)); }

}  // namespace

// Creates the painted control first, because Find reaches a list only through the control's view,
// then binds a new list to the id. The list is not attached here; AttachIconList does that. The
// caller gets the view, not the list.
AKView* LWindow::CreateIconList(int id, const LIconListParams& params) {
  LPaintControlFlags flags;
  flags.verticalScroller = true;
  AKView* control = CreatePaintControlWithFlags(id, flags);
  // Leaving before the list is allocated means a control that could not be made leaves nothing to
  // free.
  if (!control) return nullptr;
  auto* list = new LIconList(this, params);
  list->deleteWithWindow = true;
  LIconList::Associate(this, id, list);
  return control;
}

void LWindow::AttachIconList(int id) {
  if (LIconList* list = Find(this, id)) {
    // The list measures itself when attached: one not laid out yet takes the window's size.
    int x = 0, y = 0, w = 0, h = 0;
    GetControlRect(id, &x, &y, &w, &h);
    // One empty side is enough to replace the whole rectangle: a 300 by 0 control in a 640 by 480
    // client area moves to 0, 0 and becomes 640 by 480. The floor of 1 keeps the size positive
    // when the client area is empty too.
    if (w <= 0 || h <= 0) {
      GetClientSize(&w, &h);
      MoveControl(id, 0, 0, std::max(w, 1), std::max(h, 1));
    }
    list->Attach(this, id);
    list->Refresh();
  }
}

void LWindow::DestroyIconList(int id) {
  LIconList* list = Find(this, id);
  if (!list) return;
  // The pointer was fetched before this call because a detached list can no longer be found by id,
  // and it is still needed for the delete.
  list->Detach();
  // Detaching unbinds a list that was attached; one never attached is unbound here.
  LIconList::Associate(this, id, nullptr);
  delete list;
}

// Replaces the list's images with those of a table that ends at the first entry with a null key. A
// null table gives an empty set, and a width or height of 0 keeps the list's present one.
void LWindow::LoadIconListIcons(int id, const LIconListIconEntry* table, int iconWidth, int iconHeight) {
  LIconList* list = Find(this, id);
  if (!list) return;
  if (iconWidth) list->SetIconWidth(iconWidth);
  if (iconHeight) list->SetIconHeight(iconHeight);
  std::vector<int> ids;
  // An entry without a resource still adds a 0, so later images keep their positions: three
  // entries with the middle one empty give first id, 0, third id.
  for (const LIconListIconEntry* e = table; e && e->key; ++e) ids.push_back(e->resourceId ? *e->resourceId : 0);
  list->SetImages(ids.data(), int(ids.size()));
  list->Refresh();
}

int LWindow::AddIconListItem(int id, const char* caption, const LGuiCocoaImage* image, uint64_t data,
                             int iconWidth, int iconHeight, int groupKey) {
  LIconList* list = Find(this, id);
  if (!list) return -1;
  // The size is taken only while the list has none, so the first item with a nonzero size settles
  // it: after 32, an item passing 48 leaves the width at 32.
  if (list->GetIconWidth() == 0) list->SetIconWidth(iconWidth);
  if (list->GetIconHeight() == 0) list->SetIconHeight(iconHeight);
  const int imageIndex = image ? list->AddImage(*image) : -1;
  const int index = list->AddItem(imageIndex, caption, data, groupKey);
  list->Refresh();
  return index;
}

// Takes the index of an image already in the list, so unlike AddIconListItem it adds no image and
// leaves the icon size alone.
int LWindow::AddIconListItemWithImageIndex(int id, const char* caption, int image, uint64_t data, int groupKey) {
  LIconList* list = Find(this, id);
  if (!list) return -1;
  const int index = list->AddItem(image, caption, data, groupKey);
  list->Refresh();
  return index;
}

void LWindow::AddIconListGroup(int id, int groupKey, const char* title) {
  if (LIconList* list = Find(this, id)) list->AddGroup(groupKey, title);
}

void LWindow::ShowIconListGroups(int id, bool show) {
  if (LIconList* list = Find(this, id)) list->SetShowGroupHeaders(show);
}

void LWindow::SetIconListCellSize(int id, int cellWidth, int minCellHeight) {
  LIconList* list = Find(this, id);
  if (!list) return;
  list->SetCellWidth(cellWidth);
  list->SetCellMinHeight(minCellHeight);
  list->Refresh();
}

uint64_t LWindow::GetIconListItemData(int id, int index) const {
  LIconList* list = Find(this, id);
  // A 0 may also be an item's own data, so it does not prove that the list is absent.
  return list ? list->GetItemData(index) : 0;
}

int LWindow::GetIconListItemGroup(int id, int index) const {
  LIconList* list = Find(this, id);
  return list ? list->GetItemGroupKey(index) : 0;
}

void LWindow::GetIconListItemRect(int id, int index, LRectangle* rect) const {
  // With a place to write to, the result is set in either case, so the caller never reads an old
  // rectangle.
  if (!rect) return;
  LIconList* list = Find(this, id);
  *rect = list ? list->GetItemRect(index) : LRectangle();
}

void LWindow::SelectIconListItem(int id, int index) {
  if (LIconList* list = Find(this, id)) {
    list->SelectItem(index);
    list->Refresh();
  }
}

void LWindow::SetIconListItemSelected(int id, int index, bool selected) {
  if (LIconList* list = Find(this, id)) list->SetItemSelected(index, false, selected);
}

bool LWindow::IsIconListItemSelected(int id, int index) const {
  LIconList* list = Find(this, id);
  return list && list->IsItemSelected(index);
}

int LWindow::GetIconListFocusItem(int id) const {
  LIconList* list = Find(this, id);
  return list ? list->GetCurrentItem() : -1;
}

int LWindow::GetIconListSelectedCount(int id) const {
  LIconList* list = Find(this, id);
  return list ? list->GetSelectedCount() : 0;
}

int LWindow::GetIconListItemCount(int id) const {
  LIconList* list = Find(this, id);
  return list ? list->GetItemCount() : 0;
}

void LWindow::DeleteAllIconListItems(int id) {
  if (LIconList* list = Find(this, id)) list->Clear();
}

void LWindow::SetIconListCommand(int id, int command) {
  if (LIconList* list = Find(this, id)) list->SetSelectionCommand(command);
}

// The pointer is borrowed: DestroyIconList deletes the list, and a copy kept past that dangles.
LIconList* LWindow::GetIconList(int id) const { return Find(this, id); }
