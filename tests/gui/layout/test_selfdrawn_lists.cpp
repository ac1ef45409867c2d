// Self-drawn lists without a window: where a drop-down goes on the screen, the combo box's entries,
// its drop-down picked with the mouse and with the keyboard, and the history edit whose suggestions
// follow the typing and are kept in the settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/settings/LSettings.h"
#include "gui/layout/selfdrawn/LSelfDrawnComboBox.h"
#include "gui/layout/selfdrawn/LSelfDrawnHistoryEdit.h"
#include "gui/layout/selfdrawn/LSelfDrawnRoot.h"
#include "graphics/paint/LFontFamilyList.h"
#include "tests/gui/layout/SelfDrawnTestSupport.h"
#include "tests/base/SettingsTestSupport.h"

namespace {

using sdtest::Message;
using sdtest::Point;
using sdtest::Send;

constexpr uint32_t kUp = 0x7E000000, kDown = 0x7D000000, kReturn = 0x24000000, kEscape = 0x35000000;

TEST(SelfDrawnDropDownPlace, BelowWhenThereIsRoomElseAboveElseTheRoomierSide) {
  // Everything in screen pixels: the work area of a screen that starts at y = 1200 (a second
  // screen below the first) must not be mistaken for window coordinates.
  struct Case {
    float owner[4];
    LRectangle work;
    float height;
    bool below;
    float top, bottom;
  } cases[] = {
      {{100, 100, 300, 124}, {0, 0, 1600, 1200}, 200, true, 125, 325},
      {{100, 1000, 300, 1024}, {0, 0, 1600, 1200}, 200, false, 800, 1000},
      {{100, 1300, 300, 1324}, {0, 1200, 1600, 2400}, 200, true, 1325, 1525},
      {{100, 2300, 300, 2324}, {0, 1200, 1600, 2400}, 200, false, 2100, 2300},
      {{100, 50, 300, 74}, {0, 0, 1600, 300}, 260, true, 75, 300},    // cut to the room below
      {{100, 250, 300, 274}, {0, 0, 1600, 300}, 260, false, 0, 250},  // more room above
      {{100, 175, 300, 199}, {0, 0, 1600, 400}, 200, true, 200, 400},  // exactly fits below
  };
  for (const Case& c : cases) {
    float r[4];
    EXPECT_EQ(PlaceSelfDrawnDropDown(c.owner, c.work, c.height, r), c.below) << c.owner[1];
    EXPECT_EQ(r[0], c.owner[0]);
    EXPECT_EQ(r[2], c.owner[2]);
    EXPECT_EQ(r[1], c.top) << c.owner[1];
    EXPECT_EQ(r[3], c.bottom) << c.owner[1];
  }
}

class ComboTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const float b[4] = {10, 10, 210, 34};
    combo = CreateSelfDrawnComboBox(&root, 5, b);
  }
  LSelfDrawnRoot root{300};
  LSelfDrawnComboBox* combo = nullptr;
};

TEST_F(ComboTest, EntriesSeparatorsTextAndData) {
  const char* names[] = {"Courier New", "Arial", "Verdana", nullptr};
  const char* const* list = names;
  ASSERT_EQ(Message(combo, SDM_AddItems, reinterpret_cast<uint64_t>(&list), 8), 1);
  EXPECT_EQ(Message(combo, SDM_AddItems, reinterpret_cast<uint64_t>(&list), 4), 0);
  ASSERT_EQ(Message(combo, SDM_InsertSeparatorAfter, 0), 1);
  EXPECT_EQ(Message(combo, SDM_InsertSeparatorAfter, 9), 6);
  int32_t count = 0;
  Message(combo, SDM_GetItemCount, reinterpret_cast<uint64_t>(&count));
  EXPECT_EQ(count, 4);
  EXPECT_TRUE(combo->items[1].IsSeparator());
  EXPECT_EQ(Message(combo, SDM_SetText, reinterpret_cast<uint64_t>("COURIER NEW")), 1);
  EXPECT_EQ(combo->selected, 0);
  EXPECT_EQ(Message(combo, SDM_SetText, reinterpret_cast<uint64_t>("Helvetica")), 0);
  EXPECT_EQ(combo->selected, 0);
  LSelfDrawnListItem record;
  record.SetText("Arial");
  record.data = 77;
  ASSERT_EQ(Message(combo, SDM_SetItem, reinterpret_cast<uint64_t>(&record), sizeof record), 1);
  EXPECT_EQ(combo->items.size(), 4u);
  EXPECT_EQ(combo->items[2].data, 77u);
  EXPECT_EQ(Message(combo, SDM_SetItem, reinterpret_cast<uint64_t>(&record), 276), 4);
  Message(combo, SDM_SetSelectedIndex, 2);
  uint64_t data = 0;
  ASSERT_EQ(Message(combo, SDM_GetSelectedItemData, reinterpret_cast<uint64_t>(&data), 8), 1);
  EXPECT_EQ(data, 77u);
  uint32_t small = 0;
  EXPECT_NE(Message(combo, SDM_GetSelectedItemData, reinterpret_cast<uint64_t>(&small), 4), 1);
  EXPECT_EQ(small, 0u);
  char text[260] = {};
  Message(combo, SDM_GetText, reinterpret_cast<uint64_t>(text));
  EXPECT_STREQ(text, "Arial");
  // An index past the entries shows nothing and writes nothing.
  Message(combo, SDM_SetSelectedIndex, 40);
  text[0] = 'x';
  text[1] = 0;
  Message(combo, SDM_GetText, reinterpret_cast<uint64_t>(text));
  EXPECT_STREQ(text, "x");
}

TEST_F(ComboTest, TheDropDownIsPickedWithTheMouseOrTheKeyboard) {
  for (const char* s : {"one", "two", "", "three"}) combo->AddItem(s);
  // No entries: no drop-down. With entries: a click opens it.
  Send(combo, SDE_LButtonDown, Point(5), Point(5));
  ASSERT_TRUE(combo->IsPopupOpen());
  LSelfDrawnItemList* list = combo->List();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->entries, &combo->items);
  // Keyboard: Down twice skips the separator; Return picks and closes.
  list->hot = 0;
  Send(combo, SDE_KeyDown, kDown);
  Send(combo, SDE_KeyDown, kDown);
  EXPECT_EQ(list->hot, 3);
  Send(combo, SDE_KeyDown, kReturn);
  EXPECT_FALSE(combo->IsPopupOpen());
  EXPECT_EQ(combo->selected, 3);
  // Mouse: a release over the second entry picks it.
  Send(combo, SDE_LButtonDown, Point(5), Point(5));
  list = combo->List();
  ASSERT_NE(list, nullptr);
  const int y = int(list->EntryTop(1) + 2);
  Send(list, SDE_LButtonDown, Point(5), Point(y));
  Send(list, SDE_LButtonUp, Point(5), Point(y));
  EXPECT_FALSE(combo->IsPopupOpen());
  EXPECT_EQ(combo->selected, 1);
  // Escape closes without a change; a release on a separator keeps the list open.
  Send(combo, SDE_LButtonDown, Point(5), Point(5));
  list = combo->List();
  const int ys = int(list->EntryTop(2) + 1);
  Send(list, SDE_LButtonDown, Point(5), Point(ys));
  Send(list, SDE_LButtonUp, Point(5), Point(ys));
  EXPECT_TRUE(combo->IsPopupOpen());
  Send(combo, SDE_KeyDown, kEscape);
  EXPECT_FALSE(combo->IsPopupOpen());
  EXPECT_EQ(combo->selected, 1);
  // Closed, the arrows step the selection.
  Send(combo, SDE_KeyDown, kUp);
  EXPECT_EQ(combo->selected, 0);
  // Disabled: no drop-down.
  Message(combo, SDM_Enable, 0);
  Send(combo, SDE_LButtonDown, Point(5), Point(5));
  EXPECT_FALSE(combo->IsPopupOpen());
}

TEST_F(ComboTest, AThousandEntryDropDownIsBuiltAndHitTested) {
  for (int i = 0; i < 1000; ++i) combo->AddItem(("entry " + std::to_string(i)).c_str());
  Message(combo, SDM_SetSelectedIndex, 900);
  Message(combo, SDM_OpenPopup);
  LSelfDrawnItemList* list = combo->List();
  ASSERT_NE(list, nullptr);
  const float h = list->heights[0];
  EXPECT_EQ(list->Height(), 1000 * h);
  // The selected entry was scrolled into view.
  auto* scroller = static_cast<LSelfDrawnScrollContainer*>(list->parent);
  EXPECT_LE(-scroller->scrollY, int(list->EntryTop(900)));
  EXPECT_GE(-scroller->scrollY + int(scroller->Height()), int(list->EntryTop(900)));
  // The last pixel row of an entry belongs to it, the next row to the next entry.
  EXPECT_EQ(list->IndexAt(h), 0);
  EXPECT_EQ(list->IndexAt(h + 0.5f), 1);
  EXPECT_EQ(list->IndexAt(1e9f), 999);
}

// ---- font combo box

// The family names fontconfig knows, each alias of a family on its own.
std::set<std::string> FontconfigFamilies() {
  std::set<std::string> out;
  FILE* p = popen("fc-list : family", "r");
  if (!p) return out;
  char line[1024];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    for (size_t start = 0;;) {
      const size_t comma = s.find(',', start);
      out.insert(s.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  pclose(p);
  return out;
}

TEST_F(ComboTest, TheFontComboListsInstalledFamiliesEachInItsOwnFace) {
  const float b[4] = {10, 40, 210, 64};
  LSelfDrawnFontComboBox* fonts = CreateSelfDrawnFontComboBox(&root, 6, b);
  ASSERT_NE(fonts, nullptr);
  const std::set<std::string> installed = FontconfigFamilies();
  ASSERT_FALSE(installed.empty());
  ASSERT_GE(fonts->items.size(), 3u);
  LFontFamilyList families;
  ASSERT_EQ(fonts->items.size(), families.GetCount());
  for (size_t i = 0; i < fonts->items.size(); ++i, families.MoveNext()) {
    const char* name = fonts->items[i].text;
    EXPECT_STREQ(name, families.GetCurrent());
    EXPECT_TRUE(installed.count(name)) << name;
    if (i) {
      EXPECT_LT(strcmp(fonts->items[i - 1].text, name), 0) << name;
    }
  }
  // Chosen by keyboard: Space opens, Down twice, Return picks the third family.
  Send(fonts, SDE_KeyDown, ' ');
  ASSERT_TRUE(fonts->IsPopupOpen());
  LSelfDrawnItemList* list = fonts->List();
  ASSERT_NE(dynamic_cast<LSelfDrawnFontItemList*>(list), nullptr);
  EXPECT_EQ(list->entries, &fonts->items);
  Send(fonts, SDE_KeyDown, kDown);
  Send(fonts, SDE_KeyDown, kDown);
  Send(fonts, SDE_KeyDown, kReturn);
  EXPECT_FALSE(fonts->IsPopupOpen());
  EXPECT_EQ(fonts->selected, 2);
  char text[260] = {};
  Message(fonts, SDM_GetText, reinterpret_cast<uint64_t>(text));
  EXPECT_STREQ(text, fonts->items[2].text);
  // Each entry is drawn in its family at the box's size and style; the plain combo keeps its own.
  const LFontDescription face = fonts->EntryFont(fonts->items[2]);
  EXPECT_STREQ(face.faceName, text);
  EXPECT_EQ(face.size, fonts->Font().size);
  EXPECT_EQ(face.styleFlags, fonts->Font().styleFlags);
  combo->AddItem("Courier New");
  EXPECT_STREQ(combo->EntryFont(combo->items[0]).faceName, combo->Font().faceName);
}

// ---- history edit

class HistoryTest : public qvtest::SettingsTest {
 protected:
  void SetUp() override {
    qvtest::SettingsTest::SetUp();
    suggestions = CreateSelfDrawnSuggestionList(&root, -1);
    const float b[4] = {10, 10, 310, 34};
    edit = CreateSelfDrawnHistoryEdit(&root, 8, b);
    edit->SetFocus(edit->handle, true);
  }
  void Type(const std::u32string& s) {
    for (char32_t c : s) Send(edit, SDE_Char, c);
  }
  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    if (!edit->SuggestionsShown()) return out;
    for (const LSelfDrawnListItem& i : edit->shown) out.push_back(i.text);
    return out;
  }
  LSelfDrawnRoot root{400};
  LSelfDrawnSuggestionList* suggestions = nullptr;
  LSelfDrawnHistoryEdit* edit = nullptr;
};

TEST_F(HistoryTest, SuggestionsNarrowAsTypedAndAreChosenByKeyOrClick) {
  for (const char* s : {"anna@example.org", "bob@site.org", "Annette@mail.test", "carl@anna.test"}) {
    Message(edit, SDM_AddItem, reinterpret_cast<uint64_t>(s));
  }
  struct Step {
    std::u32string typed;
    std::vector<std::string> shown;
  } steps[] = {
      {U"a", {"anna@example.org", "Annette@mail.test", "carl@anna.test"}},
      {U"n", {"anna@example.org", "Annette@mail.test", "carl@anna.test"}},
      {U"n", {"anna@example.org", "Annette@mail.test", "carl@anna.test"}},
      {U"a", {"anna@example.org", "carl@anna.test"}},
      {U"@e", {"anna@example.org"}},
      {U"z", {}},
  };
  for (const Step& s : steps) {
    Type(s.typed);
    EXPECT_EQ(Shown(), s.shown) << edit->GetText();
    EXPECT_EQ(suggestions->visible, !s.shown.empty());
  }
  // The list is drawn below the field, over the other children.
  edit->SetText("");
  Type(U"b");
  ASSERT_TRUE(edit->SuggestionsShown());
  EXPECT_EQ(suggestions->bounds[1], edit->bounds[3] + 1);
  EXPECT_EQ(root.children.back().get(), suggestions);
  // Down and Return choose; the caret ends after the chosen text.
  edit->SetText("");
  Type(U"e");
  Send(edit, SDE_KeyDown, kDown);
  Send(edit, SDE_KeyDown, kDown);
  Send(edit, SDE_KeyDown, kReturn);
  EXPECT_EQ(edit->GetText(), "bob@site.org");
  EXPECT_EQ(edit->caret, edit->GetText().size());
  EXPECT_FALSE(edit->SuggestionsShown());
  // Escape hides; a click on an entry takes it.
  edit->SetText("");
  Type(U"c");
  ASSERT_TRUE(edit->SuggestionsShown());
  Send(edit, SDE_KeyDown, kEscape);
  EXPECT_FALSE(edit->SuggestionsShown());
  Type(U"a");
  ASSERT_EQ(Shown(), (std::vector<std::string>{"carl@anna.test"}));
  const int y = int(suggestions->heights[0] / 2);
  Send(suggestions, SDE_LButtonDown, Point(5), Point(y));
  Send(suggestions, SDE_LButtonUp, Point(5), Point(y));
  EXPECT_EQ(edit->GetText(), "carl@anna.test");
  // Losing the focus hides the list.
  Type(U"x");
  edit->SetText("a");
  Message(edit, SDM_ShowSuggestions);
  EXPECT_TRUE(edit->SuggestionsShown());
  Message(edit, SDM_KillFocus);
  EXPECT_FALSE(edit->SuggestionsShown());
}

TEST_F(HistoryTest, EntriesAreStoredAndRestoredAndABadCountIsBounded) {
  edit->Remember("first@x.test");
  edit->Remember("second@x.test");
  edit->Remember("FIRST@x.test");  // once, newest first, whatever the case
  ASSERT_EQ(edit->entries.size(), 2u);
  EXPECT_STREQ(edit->entries[0].text, "FIRST@x.test");
  SaveSelfDrawnHistory(edit, "EmailRecipients");
  EXPECT_EQ(GetSettingInt("EmailRecipients", "Count", 0), 2);
  const float b[4] = {10, 50, 310, 74};
  LSelfDrawnHistoryEdit* other = CreateSelfDrawnHistoryEdit(&root, 9, b);
  LoadSelfDrawnHistory(other, "EmailRecipients");
  ASSERT_EQ(other->entries.size(), 2u);
  EXPECT_STREQ(other->entries[0].text, "FIRST@x.test");
  EXPECT_STREQ(other->entries[1].text, "second@x.test");
  // Saving fewer entries removes the old keys.
  other->entries.pop_back();
  SaveSelfDrawnHistory(other, "EmailRecipients");
  EXPECT_FALSE(SettingExists("EmailRecipients", "Item 2"));
  // A huge count reads no more than the list keeps.
  SetSettingString("EmailRecipients", "Count", "2000000000");
  LSelfDrawnHistoryEdit* third = CreateSelfDrawnHistoryEdit(&root, 10, b);
  LoadSelfDrawnHistory(third, "EmailRecipients");
  EXPECT_EQ(third->entries.size(), 1u);
}

}  // namespace
