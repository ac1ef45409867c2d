/*
 * Runs a text field that suggests earlier entries, and the suggestion list it borrows from its
 * container. Events enter through DispatchInputEvent; ShowSuggestions then filters the entries
 * into shown, points the list at that vector and places it under the field. A choice travels back
 * as a SDM_SetText message to the handle in target, and the field's handler for it closes the
 * list. Since the list is shared, each showing sets its target, colours and rows anew. Storage is
 * separate: callers load and save the entries explicitly.
 */
#include "gui/layout/selfdrawn/LSelfDrawnHistoryEdit.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"

namespace {

constexpr uint32_t kKeyUp = 0x7E000000u, kKeyDown = 0x7D000000u, kKeyReturn = 0x24000000u,
                   kKeyEnter = 0x4C000000u, kKeyEscape = 0x35000000u;

// Case folding can change the length, as "ß" becomes "ss", so the result serves for comparing and
// never for display or for offsets into the original. GLib allocates the folded text, hence the
// copy before g_free.
std::string Folded(const char* utf8) {
  gchar* f = g_utf8_casefold(utf8, -1);
  std::string s = f ? f : "";
  g_free(f);
  return s;
}

}  // namespace

// ---- suggestion list

int LSelfDrawnSuggestionList::HandleMessage(LSelfDrawnMessage& m) {
  // The payload is the 8-byte handle of a control, not a pointer to it. Without a payload the old
  // target stays and the message still counts as handled.
  if (m.code == SDM_SetTargetField) {
    if (const void* p = m.GetStruct(8, true)) memcpy(&target, p, sizeof target);
    return 1;
  }
  return LSelfDrawnItemList::HandleMessage(m);
}

// Takes the hot row, whether it was reached by the mouse or by the arrow keys, since the edit
// calls this for Return as well. With no row hot, no items or no target, only selected changes.
void LSelfDrawnSuggestionList::OnRelease() {
  selected = hot;
  if (!entries || hot < 0 || size_t(hot) >= entries->size() || !target) return;
  // Copied first: setting the text refilters the list that holds the entry.
  const std::string text = (*entries)[size_t(hot)].text;
  LSelfDrawnMessage set(SDM_SetText, reinterpret_cast<uint64_t>(text.c_str()), 0);
  LookupSelfDrawnControl(target)->HandleMessage(set);
}

// ---- history edit

LSelfDrawnHistoryEdit::~LSelfDrawnHistoryEdit() {
  // The list reads its rows from this edit's shown vector, so the link is cut before that vector
  // goes. The test on target leaves the list alone when it serves another edit.
  if (LSelfDrawnSuggestionList* l = HostList(); l && l->target == handle) {
    l->target = 0;
    l->entries = nullptr;
  }
}

// Looks the handle up on every call instead of keeping a pointer. Null means the container has no
// popup list, the handle finds no control, or the control is of another type.
LSelfDrawnSuggestionList* LSelfDrawnHistoryEdit::HostList() const {
  if (!parent || !parent->popupList) return nullptr;
  LSelfDrawnControl* c = LookupSelfDrawnControl(parent->popupList);
  return IsNullSelfDrawnControl(c) ? nullptr : dynamic_cast<LSelfDrawnSuggestionList*>(c);
}

// Appends, so entries loaded in order stay in order. It does not look for duplicates, and once 100
// entries are held further ones are dropped silently.
void LSelfDrawnHistoryEdit::AddEntry(const char* utf8) {
  if (entries.size() >= kMaxEntries) return;
  LSelfDrawnListItem item;
  item.SetText(utf8);
  entries.push_back(item);
}

// With "Abc" and "x" stored, remembering "ABC" leaves "ABC", "x": the old spelling is erased and
// the new one goes first. The resize then drops entries from the back, the ones remembered longest
// ago.
void LSelfDrawnHistoryEdit::Remember(const std::string& utf8) {
  if (utf8.empty()) return;
  const std::string key = Folded(utf8.c_str());
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const LSelfDrawnListItem& i) { return Folded(i.text) == key; }),
                entries.end());
  LSelfDrawnListItem item;
  item.SetText(utf8.c_str());
  entries.insert(entries.begin(), item);
  if (entries.size() > kMaxEntries) entries.resize(kMaxEntries);
}

// Matches anywhere in the entry, so "ab" finds "Cable". The order of entries is kept and the first
// 8 matches win; separators are left out.
void LSelfDrawnHistoryEdit::Filter() {
  shown.clear();
  const std::string typed = Folded(text.c_str());
  for (const LSelfDrawnListItem& i : entries) {
    if (i.IsSeparator() || shown.size() >= kMaxShown) continue;
    if (typed.empty() || Folded(i.text).find(typed) != std::string::npos) shown.push_back(i);
  }
}

void LSelfDrawnHistoryEdit::ShowSuggestions() {
  Filter();
  LSelfDrawnSuggestionList* list = HostList();
  if (!list || shown.empty()) {
    HideSuggestions();
    return;
  }
  // The row height falls back to 20 when scaling gives nothing positive. With that height, three
  // matches make a box 60 high that starts 1 below the edit.
  const float entry = float(ScaleY(1.4f) + ScaleY(0.4f)) > 0 ? float(ScaleY(1.4f) + ScaleY(0.4f)) : 20.0f;
  // The list and the edit are children of one container: one coordinate space, no scroll shift.
  float b[4] = {bounds[0], bounds[3] + 1, bounds[2], bounds[3] + 1 + entry * float(shown.size())};
  list->target = handle;
  list->backColor = backColor;
  list->textColor = textColor;
  list->font = font;
  list->heights[0] = entry;
  // The message carries the address of a pointer to shown, not the vector itself. The list goes on
  // reading shown, so a later Filter changes its rows directly.
  LSelfDrawnItems* p = &shown;
  LSelfDrawnMessage set(SDM_SetItemList, reinterpret_cast<uint64_t>(&p), sizeof p);
  list->HandleMessage(set);
  // A fresh opening starts with no hot row. While typing narrows an open list the hot row is kept
  // but clamped: row 5 with three matches left becomes row 2, and -1 stays -1.
  if (shownList == 0) list->hot = -1;
  list->hot = std::min(list->hot, int(shown.size()) - 1);
  LSelfDrawnMessage place(SDM_SetBounds, reinterpret_cast<uint64_t>(b), sizeof b);
  list->HandleMessage(place);
  LSelfDrawnMessage on(SDM_SetVisible, 1, 0);
  list->HandleMessage(on);
  // Painted after, that is over, every other child of the container.
  auto& kids = parent->children;
  // The rotation moves the list to the end and keeps the others in order: edit, list, button
  // becomes edit, button, list. A position in children held across this call may therefore name
  // another child.
  auto it = std::find_if(kids.begin(), kids.end(), [&](const auto& c) { return c.get() == list; });
  if (it != kids.end() && it + 1 != kids.end()) std::rotate(it, it + 1, kids.end());
  list->Invalidate();
  shownList = list->handle;
}

// Does nothing unless this edit has shown the list, so every path may call it. shownList is
// cleared before the messages go out, so a nested call returns at once.
void LSelfDrawnHistoryEdit::HideSuggestions() {
  if (!shownList) return;
  shownList = 0;
  if (LSelfDrawnSuggestionList* list = HostList()) {
    LSelfDrawnMessage off(SDM_SetVisible, 0, 0);
    list->HandleMessage(off);
    list->target = 0;
  }
}

int LSelfDrawnHistoryEdit::HandleMessage(LSelfDrawnMessage& m) {
  switch (m.code) {
    case SDM_KillFocus: HideSuggestions(); break;
    case SDM_ShowSuggestions: ShowSuggestions(); return 1;
    case SDM_HideSuggestions: HideSuggestions(); return 1;
    // The list is hidden before the vectors are emptied, so it is not left on screen without its
    // rows.
    case SDM_ClearSuggestions:
      HideSuggestions();
      entries.clear();
      shown.clear();
      return 1;
    // The base class must run first, because the caret is set from the length of the new text.
    // Hiding here is also what closes the list after a row is chosen.
    case SDM_SetText: {
      const int r = LSelfDrawnEdit::HandleMessage(m);
      SetCaret(text.size(), false);
      HideSuggestions();
      return r;
    }
    case SDM_AddItem: AddEntry(m.GetString()); return 1;
    case SDM_GetItemCount: m.SetIntResult(int32_t(entries.size())); return 1;
    // The payload is a pointer to an array of strings that ends with a null pointer. A null array
    // adds nothing and still returns 1; a missing payload returns 0.
    case SDM_AddItems: {
      const void* p = m.GetStruct(8, true);
      if (!p) return 0;
      const char* const* list = nullptr;
      memcpy(&list, p, sizeof list);
      for (; list && *list; ++list) AddEntry(*list);
      return 1;
    }
    case SDM_AreSuggestionsShown: m.SetBoolResult(SuggestionsShown()); return 1;
    default: break;
  }
  return LSelfDrawnEdit::HandleMessage(m);
}

// Keys that steer the list are consumed here; the rest reach the base class. Escape is consumed
// only while the list is shown, and Return only while a row is hot, so otherwise both keep their
// usual effect in the field.
int LSelfDrawnHistoryEdit::DispatchInputEvent(LSelfDrawnMessage& e) {
  if (e.code == SDE_KeyDown || e.code == SDE_KeyRepeat) {
    const uint32_t key = uint32_t(e.value);
    LSelfDrawnSuggestionList* list = SuggestionsShown() ? HostList() : nullptr;
    if (key == kKeyEscape) {
      if (SuggestionsShown()) {
        HideSuggestions();
        return 1;
      }
      return LSelfDrawnEdit::DispatchInputEvent(e);
    }
    // Down opens a closed list and steps on from hot -1. The key is consumed even when nothing
    // matches.
    if (key == kKeyDown && !list) {
      ShowSuggestions();
      list = SuggestionsShown() ? HostList() : nullptr;
      if (list) list->MoveHot(1);
      return 1;
    }
    if (list && (key == kKeyUp || key == kKeyDown)) {
      list->MoveHot(key == kKeyUp ? -1 : 1);
      return 1;
    }
    if (list && (key == kKeyReturn || key == kKeyEnter) && list->hot >= 0) {
      list->OnRelease();
      Notify();
      return 1;
    }
    return LSelfDrawnEdit::DispatchInputEvent(e);
  }
  // The text is compared after the base class has handled the event, so a character that leaves it
  // unchanged does not open the list.
  const std::string before = text;
  const int r = LSelfDrawnEdit::DispatchInputEvent(e);
  // Typing narrows the list; a click into the field offers it.
  if ((e.code == SDE_Char && text != before) || e.code == SDE_LButtonUp) {
    ShowSuggestions();
  }
  return r;
}

// ---- storage

void LoadSelfDrawnHistory(LSelfDrawnHistoryEdit* edit, const char* section) {
  // Items are numbered from 1: a stored count of 250 reads items 1 to 100, a negative one reads
  // none. The entries are added behind those the edit already holds.
  const int32_t count = ReadSetting(InSection(HistoryKeys::kCount, section));
  const int32_t n = std::clamp<int32_t>(count, 0, int32_t(LSelfDrawnHistoryEdit::kMaxEntries));
  const auto items = InSection(HistoryKeys::kItem, section);
  for (int32_t i = 1; i <= n; ++i) {
    const std::string value = ReadSetting(items, std::to_string(i));
    if (!value.empty()) edit->AddEntry(value.c_str());
  }
}

// Numbers the items afresh without gaps. The old count is read before it is overwritten, to find
// leftovers: with 5 stored and 3 now, items 4 and 5 are forgotten. Its clamp bounds that loop when
// the stored count is absurd.
void SaveSelfDrawnHistory(const LSelfDrawnHistoryEdit* edit, const char* section) {
  const LIntSetting count = InSection(HistoryKeys::kCount, section);
  const auto items = InSection(HistoryKeys::kItem, section);
  const int32_t old = std::clamp<int32_t>(ReadSetting(count), 0, 100000);
  int32_t n = 0;
  for (const LSelfDrawnListItem& i : edit->entries) {
    if (i.IsSeparator()) continue;
    WriteSettingText(section, SettingFamilyKey(items, std::to_string(++n)).c_str(), i.text);
  }
  for (int32_t i = n + 1; i <= old; ++i) ForgetSetting(section, SettingFamilyKey(items, std::to_string(i)).c_str());
  WriteSetting(count, n);
}

LSelfDrawnHistoryEdit* CreateSelfDrawnHistoryEdit(LSelfDrawnContainer* parent, int id, const float bounds[4]) {
  return CreateSelfDrawnChild<LSelfDrawnHistoryEdit>(parent, bounds, id);
}

// Needs no bounds, as ShowSuggestions places the list each time. Storing the handle in popupList
// is what lets HostList find it; a second list made for the same container replaces the first
// there.
LSelfDrawnSuggestionList* CreateSelfDrawnSuggestionList(LSelfDrawnContainer* parent, int id) {
  LSelfDrawnSuggestionList* list = CreateSelfDrawnChild<LSelfDrawnSuggestionList>(parent, nullptr, id);
  if (!list) return nullptr;
  list->visible = false;
  parent->popupList = list->handle;
  return list;
}
