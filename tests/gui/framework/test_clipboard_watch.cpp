// The clipboard watcher tells the main window once per change, at the next click, whoever made
// the change; the clipboard record reads and writes flavours by type, general types included.
#include "gui/cocoa/LCocoaPasteboard.h"
#include "platform/appkit/AKPasteboard.h"
#include "tests/gui/framework/WindowTestSupport.h"

namespace {

// Exercises clipboard change notices and flavour storage, both against the general pasteboard. In
// the first test the watcher holds the last change count it has seen, and a simulated click makes
// it look again, so the listener's counter moves at clicks and not at the change itself. The
// second test writes and reads through one record, which has to be opened before it accepts bytes.
class CountingWindow : public LClipboardChangeListener {
 public:
  void OnClipboardChange() override { ++changes; }
  int changes = 0;
};

class ClipboardWatch : public wintest::WindowTest {
 protected:
  // The record test never creates the dialog, so it is destroyed only when valid, and before the
  // base class closes the windows still open.
  void TearDown() override {
    if (dialog.IsValid()) dialog.Destroy();
    wintest::WindowTest::TearDown();
  }
  void Click() {
    wintest::Host()->Click(dialog.nsWindow.Get(), {50, 50});
    LRunLoop::RunPending();
  }
  wintest::RecordingDialog dialog;
};

TEST_F(ClipboardWatch, ChangesAreToldOnceAtTheNextClick) {
  ASSERT_TRUE(dialog.CreateDialogWindow(200, 150, nullptr));
  dialog.ShowWindow(true);
  CountingWindow main;
  LCocoaPasteBoard watcher(&main);
  // Starts from the present count; otherwise the first click could report changes made before the
  // test.
  watcher.iLastChangeCount = AKPasteboard::GetGeneral().GetChangeCount();
  watcher.ScheduleEventMonitorHandle();
  watcher.ScheduleEventMonitorHandle();  // once only
  Click();
  EXPECT_EQ(main.changes, 0);
  // Clearing and writing are two calls before one click, yet the listener hears of them once.
  AKPasteboard::GetGeneral().ClearContents();
  AKPasteboard::GetGeneral().SetData("public.utf8-plain-text", "x", 1);
  EXPECT_EQ(main.changes, 0);  // not before the click
  Click();
  EXPECT_EQ(main.changes, 1);
  Click();
  EXPECT_EQ(main.changes, 1);
  AKPasteboard::GetGeneral().NoteChangedElsewhere();  // another program took the clipboard
  Click();
  EXPECT_EQ(main.changes, 2);
}

TEST_F(ClipboardWatch, TheClipboardRecordReadsAndWritesFlavours) {
  ClipboardPasteboard clip;
  EXPECT_FALSE(clip.IsOpen());
  EXPECT_EQ(clip.PutFlavorBytes("public.utf8-plain-text", "no", 2), 0u);  // not open
  ASSERT_TRUE(clip.Open());
  EXPECT_EQ(clip.itemId, 1u);
  ASSERT_TRUE(clip.Clear());
  EXPECT_FALSE(clip.HasFlavor("public.plain-text"));
  EXPECT_EQ(clip.PutFlavorBytes("public.utf8-plain-text", "h\xc3\xa9", 3), 3u);
  EXPECT_EQ(clip.PutFlavorData("public.rtf", {'{', '}'}), 2u);
  EXPECT_EQ(clip.PutFlavorBytes("", "x", 1), 0u);
  struct Case {
    const char* type;
    bool present;
    const char* bytes;
  } cases[] = {{"public.utf8-plain-text", true, "h\xc3\xa9"},
               {"public.plain-text", true, "h\xc3\xa9"},  // the general type finds the text
               {"public.rtf", true, "{}"},
               {"public.png", false, ""},
               {"", false, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(clip.HasFlavor(c.type), c.present) << c.type;
    std::vector<uint8_t> data;
    EXPECT_EQ(clip.GetFlavorData(c.type, &data), c.present) << c.type;
    if (c.present) {
      EXPECT_EQ(std::string(data.begin(), data.end()), c.bytes) << c.type;
    }
  }
  // The record works on item 1, so the rich text just written is not found under item 2.
  EXPECT_FALSE(CopyPasteboardItemFlavor(&AKPasteboard::GetGeneral(), 2, "public.rtf", nullptr, true));
  EXPECT_TRUE(clip.Clear());
  EXPECT_FALSE(clip.HasFlavor("public.rtf"));
}

}  // namespace
