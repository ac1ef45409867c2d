// The ASCII-art tool's rules without a window: which option changes regenerate the art, the
// custom set's checks with their message and hint, the width range, the clipboard copy and the
// notice after a save.
#include <gtest/gtest.h>

#include "app/tools/ascii/QVASCIICharacterOptionsPanel.h"
#include "app/tools/ascii/QVASCIIImageDialog.h"
#include "gui/layout/selfdrawn/LSelfDrawnButton.h"
#include "gui/layout/selfdrawn/LSelfDrawnComboBox.h"
#include "gui/layout/selfdrawn/LSelfDrawnEdit.h"
#include "gui/layout/selfdrawn/LSelfDrawnNotificationPanel.h"
#include "image/model/PixelFormats.h"
#include "platform/appkit/AKPasteboard.h"

namespace {

// An opaque grey ramp from black at the left edge to white at the right, the same in each row, so
// the art made from it meets the whole brightness range. The width must be at least 2, since the
// ramp divides by w - 1.
LImageBuffer Gradient(int w, int h) {
  LImageBuffer image;
  image.Create(w, h, PixelFormatBGRA32);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = image.GetWritablePixels() + uint64_t(y) * image.GetStride();
    for (int x = 0; x < w; ++x) {
      // For a width of 120, x = 0 gives 0, x = 60 gives 15300 / 119 = 128 after integer division,
      // and x = 119 gives 255.
      row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = uint8_t(255 * x / (w - 1));
      row[4 * x + 3] = 255;
    }
  }
  return image;
}

// The members are public because the step lambdas below reach them through an AsciiDialogTest
// reference, which protected access from a derived test class would not allow.
class AsciiDialogTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Set before anything can generate, so a problem raised during opening is recorded too.
    // Message and detail are joined by "|", which lets a test match the end of the message as well
    // as its words.
    dialog.showProblem = [this](const char* message, const char* detail) {
      problems.push_back(std::string(message) + "|" + detail);
    };
    ASSERT_TRUE(dialog.SetSource(Gradient(120, 80)));
    dialog.Initialise();
    ASSERT_NE(dialog.panel, nullptr);
    // Tests count on from this 1, so their expected totals include the art made on opening.
    ASSERT_EQ(dialog.regenerations, 1) << "the art is made on opening";
  }
  template <class T>
  T* Control(int id) {
    // Null when the id is unknown or the control has another type. The helpers below use the
    // result unchecked, so the type asked for must be the control's real one.
    return dynamic_cast<T*>(dialog.panel->FindChild(id));
  }
  // A control of the panel changed by the user: the panel sees the command, then the tool.
  void Choose(int listId, int index) {
    // The list is changed first and the command follows, so the panel already holds the new
    // selection when it reacts.
    Control<LSelfDrawnComboBox>(listId)->Select(index, false);
    dialog.panel->OnChildCommand(listId, index);
  }
  void SetWidth(int value) {
    // The text goes in through the spin field's inner edit, as typing would, so a number outside
    // the range can reach the panel.
    Control<LSelfDrawnIntSpinField>(kAsciiWidthInput)->edit->SetText(std::to_string(value));
    dialog.panel->OnChildCommand(kAsciiWidthInput, 0);
  }
  // Only fills the edit and sends no command; the custom set is taken up when a test sends
  // kAsciiApplyButton.
  void SetCustom(const std::string& text) { Control<LSelfDrawnEdit>(kAsciiCustomInput)->SetText(text); }

  QVASCIIImageDialog dialog{{"/pictures/a.png", "/pictures/b.png"}, nullptr};
  std::vector<std::string> problems;
};

TEST_F(AsciiDialogTest, OnlyChangesThatAlterTheSettingsRegenerate) {
  const std::string first = dialog.resultText;
  ASSERT_FALSE(first.empty());
  struct Step {
    const char* what;
    std::function<void(AsciiDialogTest&)> act;
    // A running total, not a count for this step: the steps share one dialog and depend on their
    // order.
    int regenerations;  // after the step
  };
  // The first three choose what is already set (font 0, detail 0, width 150), so the total stays
  // at 1. Each later step changes one setting and adds one, ending at 6.
  const Step steps[] = {
      {"same font", [](AsciiDialogTest& t) { t.Choose(kAsciiFontList, 0); }, 1},
      {"same detail", [](AsciiDialogTest& t) { t.Choose(kAsciiDetailList, 0); }, 1},
      {"same width", [](AsciiDialogTest& t) { t.SetWidth(150); }, 1},
      {"other font", [](AsciiDialogTest& t) { t.Choose(kAsciiFontList, 2); }, 2},
      {"high detail", [](AsciiDialogTest& t) { t.Choose(kAsciiDetailList, 1); }, 3},
      {"width 40", [](AsciiDialogTest& t) { t.SetWidth(40); }, 4},
      {"invert", [](AsciiDialogTest& t) { t.dialog.panel->OnChildCommand(kAsciiInvertBox, 0); }, 5},
      {"invert again", [](AsciiDialogTest& t) { t.dialog.panel->OnChildCommand(kAsciiInvertBox, 0); }, 6},
  };
  for (const Step& s : steps) {
    s.act(*this);
    EXPECT_EQ(dialog.regenerations, s.regenerations) << s.what;
  }
  EXPECT_EQ(dialog.applied.fontIndex, 2);
  EXPECT_EQ(dialog.displayFontIndex, 2);
  EXPECT_TRUE(dialog.applied.highDetail);
  EXPECT_EQ(dialog.applied.width, 40);
  // The first line break stands at index 40 when exactly 40 characters come before it.
  EXPECT_EQ(dialog.resultText.find("\r\n"), 40u) << "a line is as wide as the width";
  EXPECT_TRUE(problems.empty());
}

TEST_F(AsciiDialogTest, CustomSetChecksItsCharactersBeforeGenerating) {
  // Chosen while empty: the art goes, nothing is generated and no box shows.
  Choose(kAsciiSetList, 2);
  EXPECT_TRUE(dialog.panel->customRowVisible);
  EXPECT_TRUE(dialog.resultText.empty());
  EXPECT_EQ(dialog.regenerations, 1);
  EXPECT_TRUE(problems.empty());
  struct Case {
    const char* text;
    const char* problem;  // null: generated
  };
  // The third text is five bytes (C3 A9 C3 A8 61), so it passes the length check and fails on the
  // repeated C3. Its literal is split before the "a" because a hex escape would otherwise take
  // that letter as another digit.
  const Case cases[] = {
      {"abcd", "At least 5 characters"},
      {"abcda", "Duplicate custom characters"},
      {"\xc3\xa9" "\xc3\xa8" "a", "Duplicate custom characters"},  // bytes are counted: 0xC3 twice
      {" .:#@", nullptr},
  };
  for (const Case& c : cases) {
    problems.clear();
    // Read anew for each case, because an accepted set raises the count and a refused one must
    // leave it alone.
    const int before = dialog.regenerations;
    SetCustom(c.text);
    dialog.OnCommand(kAsciiApplyButton, 0);
    if (c.problem) {
      ASSERT_EQ(problems.size(), 1u) << c.text;
      EXPECT_NE(problems[0].find("Cannot generate the result|"), std::string::npos);
      EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
      EXPECT_EQ(dialog.regenerations, before);
    } else {
      // The message after << is evaluated only when the expectation fails, and then problems has a
      // first element to print.
      EXPECT_TRUE(problems.empty()) << problems[0];
      EXPECT_EQ(dialog.regenerations, before + 1);
      EXPECT_EQ(dialog.applied.customCharacters, c.text);
      // Nothing but the five custom characters and the line breaks may occur in the art.
      EXPECT_EQ(dialog.resultText.find_first_not_of(" .:#@\r\n"), std::string::npos);
    }
  }
  // Another set hides the custom row again.
  Choose(kAsciiSetList, 1);
  EXPECT_FALSE(dialog.panel->customRowVisible);
  EXPECT_FALSE(dialog.panel->FindChild(kAsciiCustomInput)->visible);
  // The simplified set needs no Apply: choosing it has already replaced the art with its own
  // characters.
  EXPECT_EQ(dialog.resultText.find_first_not_of(" .,:;ox%#@\r\n"), std::string::npos);
}

TEST_F(AsciiDialogTest, WidthOutsideTheRangeIsClampedAndTheInputsDisableTogether) {
  // Above the upper limit: 300 becomes 250, and the art is made at the clamped width. The 5 below
  // is raised to 20 in the same way.
  SetWidth(300);
  EXPECT_EQ(dialog.applied.width, 250);
  EXPECT_EQ(dialog.resultText.find("\r\n"), 250u);
  SetWidth(5);
  EXPECT_EQ(dialog.applied.width, 20);
  uint8_t off = 0;
  LSelfDrawnMessage disable(kAsciiEnableInputs, off, 0);
  ASSERT_EQ(dialog.panel->HandleMessage(disable), 1);
  EXPECT_FALSE(Control<LSelfDrawnCheckBox>(kAsciiInvertBox)->enabled);
  EXPECT_FALSE(Control<LSelfDrawnComboBox>(kAsciiFontList)->enabled);
  EXPECT_TRUE(Control<LSelfDrawnLabel>(kAsciiFontLabel)->enabled) << "labels stay as they are";
}

TEST_F(AsciiDialogTest, CopyPutsRtfAndPlainTextOnTheClipboard) {
  dialog.OnCommand(kAsciiCopyButton, 0);
  std::string text, rtf;
  ASSERT_TRUE(AKPasteboard::GetGeneral().GetData(kAKPasteboardTypeUTF8PlainText, &text));
  ASSERT_TRUE(AKPasteboard::GetGeneral().GetData(kAKPasteboardTypeRTF, &rtf));
  EXPECT_EQ(text, dialog.resultText);
  // rfind with position 0 can match only at the start, so this asks whether the text begins with
  // the RTF signature.
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  EXPECT_NE(rtf.find("{\\fonttbl{\\f0 "), std::string::npos) << rtf.substr(0, 200);
  EXPECT_NE(rtf.find("\\fs3"), std::string::npos);
}

TEST_F(AsciiDialogTest, SaveNoticeOffersOnlyWhatWasWritten) {
  auto* bar = dynamic_cast<LSelfDrawnNotificationPanel*>(dialog.FindChild(kAsciiNotificationBar));
  ASSERT_NE(bar, nullptr);
  struct Case {
    size_t paths;
    int written;
    bool rtf;
    const char* title;
    const char* first;
    int firstCommand, secondCommand;
  };
  // With several pictures only the folder is offered. With one, the first link opens the file,
  // named by its format, and the second the folder. With nothing written there are no links, shown
  // by -1.
  const Case cases[] = {
      {2, 2, false, "Save Successful", "Open Folder", kAsciiOpenSavedFolder, -1},
      {1, 1, true, "Save Successful", "Open RTF", kAsciiOpenSavedFile, kAsciiOpenSavedFolder},
      {1, 1, false, "Save Successful", "Open TXT", kAsciiOpenSavedFile, kAsciiOpenSavedFolder},
      {2, 0, false, "Save failed", "", -1, -1},
  };
  for (const Case& c : cases) {
    // Grows or shrinks the list to the case's count; the notice depends on how many pictures there
    // are, not on their names.
    dialog.paths.resize(c.paths, "/pictures/a.png");
    dialog.ShowSaveNotice(c.written, c.rtf);
    EXPECT_EQ(std::string(bar->label->text), c.title);
    EXPECT_EQ(bar->firstCommand, c.firstCommand) << c.title;
    EXPECT_EQ(bar->secondCommand, c.secondCommand) << c.title;
    if (c.firstCommand > 0) {
      EXPECT_EQ(std::string(bar->links[0]->text), c.first);
    }
  }
  // Nothing saved: the links open nothing.
  dialog.firstSavedPath.clear();
  dialog.OnCommand(kAsciiOpenSavedFile, 0);
}

}  // namespace
