// A one-line edit that remembers earlier entries and offers those that match what is typed in a
// list right below itself (one list serves every such edit of a container: the container lends it
// through its popup-list handle). Up and Down walk the list, Return or a click takes an entry,
// Escape hides it. The entries can be kept in and read back from a settings section.
#pragma once

#include <string>
#include <vector>

#include "gui/layout/selfdrawn/LSelfDrawnComboBox.h"
#include "gui/layout/selfdrawn/LSelfDrawnEdit.h"

enum : int32_t {
  SDM_ShowSuggestions = 0x06000C99,
  SDM_HideSuggestions = 0x06000C9A,
  SDM_ClearSuggestions = 0x06000C9B,
  SDM_SetTargetField = 0x12000C99,
  SDM_AreSuggestionsShown = 0x18000C99,
};

class LSelfDrawnSuggestionList : public LSelfDrawnItemList {
 public:
  using LSelfDrawnItemList::LSelfDrawnItemList;
  int HandleMessage(LSelfDrawnMessage& message) override;
  void OnRelease() override;
  uint64_t target = 0;
};

class LSelfDrawnHistoryEdit : public LSelfDrawnEdit {
 public:
  static constexpr size_t kMaxEntries = 100;
  static constexpr size_t kMaxShown = 8;

  using LSelfDrawnEdit::LSelfDrawnEdit;
  ~LSelfDrawnHistoryEdit() override;
  int HandleMessage(LSelfDrawnMessage& message) override;
  int DispatchInputEvent(LSelfDrawnMessage& event) override;

  void AddEntry(const char* utf8);
  // Puts the text first (once, whatever its case), keeping at most kMaxEntries.
  void Remember(const std::string& utf8);
  // The entries that contain the text, ignoring case (all of them for an empty text).
  void Filter();
  void ShowSuggestions();
  void HideSuggestions();
  bool SuggestionsShown() const { return shownList != 0; }
  LSelfDrawnSuggestionList* HostList() const;

  LSelfDrawnItems entries;
  LSelfDrawnItems shown;
  uint64_t shownList = 0;
};

// The entries under "Count" and "Item 1".."Item n" of a settings section (at most kMaxEntries are
// read, whatever the count says).
void LoadSelfDrawnHistory(LSelfDrawnHistoryEdit* edit, const char* section);
void SaveSelfDrawnHistory(const LSelfDrawnHistoryEdit* edit, const char* section);

LSelfDrawnHistoryEdit* CreateSelfDrawnHistoryEdit(LSelfDrawnContainer* parent, int id, const float bounds[4]);
// The container's shared list: hidden, and lent to its history edits.
LSelfDrawnSuggestionList* CreateSelfDrawnSuggestionList(LSelfDrawnContainer* parent, int id);
