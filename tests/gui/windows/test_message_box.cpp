// Message boxes over the headless host, answered by clicks and keys as a user would: the result
// of each button by its place, Return and Escape, the question functions, the suppression check
// box remembered in the settings, the choice dialog of command-link buttons, the usage-day
// counter, and the command-link button's measures, states and painting at scale 1 and 2.
#include <gtest/gtest.h>

#include <cstdio>

#include "base/settings/LSettings.h"
#include "gui/windows/LCommandLinkButton.h"
#include "gui/windows/LMessageBox.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/BoxTestSupport.h"

// The file's names stand apart from those of the files compiled with it.
namespace message_box_test {

namespace {

using wintest::Host;

// The pixel (0xRRGGBB) of a rendered window at device pixel x, y.
uint32_t PixelOf(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
}

class MessageBoxes : public wintest::SettingsWindowTest {};

// Presses a key in the box that is up, on the next pass of the loop.
void PressKeyLater(uint16_t keyCode) {
  LRunLoop::Post([keyCode] {
    LWindow* box = boxtest::ModalBox();
    ASSERT_NE(box, nullptr);
    Host()->PressKey(box->GetNSWindow(), keyCode);
  });
}

TEST_F(MessageBoxes, ResultsFollowThePlaceOfTheButtonPressed) {
  struct Case {
    const char* b1;
    const char* b2;
    const char* b3;
    const char* press;
    int result;
  } cases[] = {
      {"OK", "", "", "OK", 1},
      {"Save", "Don't Save", "", "Don't Save", 2},
      {"Save", "Cancel", "Don't Save", "Don't Save", 3},
      {"Save", "Cancel", "Don't Save", "Cancel", 2},
      // Without a second caption the third one is the second button.
      {"Save", "", "Don't Save", "Don't Save", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.press);
    LMessageBox box(nullptr, "The picture has changed.", "Save the changes?");
    CopyMessageBoxText(box.button1, c.b1);
    CopyMessageBoxText(box.button2, c.b2);
    CopyMessageBoxText(box.button3, c.b3);
    boxtest::ClickButtonLater(c.press);
    EXPECT_EQ(box.DoModal(), c.result);
  }
}

TEST_F(MessageBoxes, ReturnTakesTheFirstButtonAndEscapeAnswersTwo) {
  struct Case {
    uint16_t key;
    const char* b2;
    int result;
  } cases[] = {{36, "Later", 1}, {53, "Later", 2}, {53, "Cancel", 2}, {53, "", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    LMessageBox box(nullptr, "text", "title");
    CopyMessageBoxText(box.button2, c.b2);
    PressKeyLater(c.key);
    EXPECT_EQ(box.DoModal(), c.result);
  }
}

// The window's title names the box's subject, as the desktop's dialogs do, rather than the
// program: the heading (or the text's first sentence) in title capitals, cut at a colon; the
// kind of box where no short subject is found.
TEST_F(MessageBoxes, TheWindowTitleIsTheSubject) {
  struct Case {
    const char* text;
    const char* heading;
    int style;
    const char* button2;
    const char* title;
  } cases[] = {
      {"The folder does not exist.", "Invalid output folder", 1, "", "Invalid Output Folder"},
      {"photo.png exists.", "Overwrite file?", 1, "Cancel", "Overwrite File?"},
      {"", "Convert images to the specified format", 1, "Cancel",
       "Convert Images to the Specified Format"},
      {"", "Cannot create folder: /tmp/a file/out", 2, "", "Cannot Create Folder"},
      {"Save the page as HTML5?", "", 1, "Cancel", "Save the Page as HTML5?"},
      {"Failed to save the output file /tmp/page", "Quorvanta", 2, "", "Error"},
      {"", "Your previous conversion included custom effects. Load them?", 1, "No", "Question"},
      {"Something went wrong while the .png output was written.", "", 0, "", "Warning"},
      {"", "", 1, "", "Information"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    LMessageBox box(nullptr, c.text, c.heading);
    box.style = c.style;
    CopyMessageBoxText(box.button2, c.button2);
    std::string title;
    LRunLoop::Post([&title] {
      LWindow* shown = boxtest::ModalBox();
      ASSERT_NE(shown, nullptr);
      title = shown->GetNSWindow()->GetTitle();
      Host()->PressKey(shown->GetNSWindow(), 36);
    });
    EXPECT_EQ(box.DoModal(), 1);
    EXPECT_EQ(title, c.title);
  }
}

TEST_F(MessageBoxes, QuestionFunctionsPlaceTheirLabels) {
  boxtest::ClickButtonLater("Don't Install");
  EXPECT_TRUE(AskWithLabelsDefaultNo(nullptr, "t", "q", "Don't Install", "Continue Install"));
  // The no-label is the default: Return answers false.
  PressKeyLater(36);
  EXPECT_FALSE(AskWithLabelsDefaultNo(nullptr, "t", "q", "Don't Install", "Continue Install"));
  boxtest::ClickButtonLater("Yes");
  EXPECT_TRUE(AskYesNoWithLabels(nullptr, "t", "q", "Yes", "No"));
  boxtest::ClickButtonLater("No");
  EXPECT_FALSE(AskOkCancelWithLabels(nullptr, "t", "q", "Yes", "No"));
  PressKeyLater(53);
  EXPECT_FALSE(AskWarningWithLabels(nullptr, "t", "q", "Go", "Stop"));

  // Three buttons: main action rightmost, the cancelling answer in the middle, the alternative
  // leftmost.
  int xs[3] = {};
  LRunLoop::Post([&xs] {
    LWindow* box = boxtest::ModalBox();
    ASSERT_NE(box, nullptr);
    const char* captions[3] = {"Repeat Selection", "Cancel", "Proceed Without An Extension"};
    for (int i = 0; i < 3; ++i) {
      int y, w, h;
      box->GetControlRect(boxtest::FindButton(box, captions[i]), &xs[i], &y, &w, &h);
    }
    boxtest::ClickButtonLater("Proceed Without An Extension");
  });
  EXPECT_EQ(ShowThreeButtonMessageBox(nullptr, "t", "q", "Repeat Selection",
                                      "Proceed Without An Extension", "Cancel"),
            3);
  EXPECT_GT(xs[0], xs[1]);
  EXPECT_GT(xs[1], xs[2]);
}

TEST_F(MessageBoxes, TheSuppressionCheckBoxIsRememberedAndHonoured) {
  struct Case {
    bool tick;
    const char* press;
    int result;
  } cases[] = {{false, "Keep", 1}, {true, "Discard", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.press);
    LRunLoop::Post([c] {
      LWindow* box = boxtest::ModalBox();
      ASSERT_NE(box, nullptr);
      if (c.tick) boxtest::ClickControl(box, 103);
      boxtest::ClickButtonLater(c.press);
    });
    LMessageBox box(nullptr, "Discard the edits?", "Edits");
    CopyMessageBoxText(box.button1, "Keep");
    CopyMessageBoxText(box.button2, "Discard");
    EXPECT_EQ(box.DoModalUnlessSuppressed("Questions", "DiscardEdits"), c.result);
    EXPECT_EQ(box.suppressionState, c.tick);
  }
  // Next time no box comes up: the stored answer is returned.
  LMessageBox again(nullptr, "Discard the edits?", "Edits");
  CopyMessageBoxText(again.button2, "Discard");
  EXPECT_EQ(again.DoModalUnlessSuppressed("Questions", "DiscardEdits"), 2);
  EXPECT_EQ(GetSettingInt("Questions", "DiscardEdits", 0), 2);
}

const LMessageBoxChoice kChoices[] = {
    {7, "Empty the Trash", "Free space by emptying the Trash and try again"},
    {9, "Choose another folder", "Save to a disk with enough free space"},
    {-1, "Cancel", "never shown"},
    {11, "After the end", "never shown"},
};

TEST_F(MessageBoxes, TheChoiceDialogAnswersTheChosenId) {
  LMessageBoxDialog dialog(nullptr, "Low Disk Space", "Save Failed", "Not enough space.", kChoices);
  EXPECT_EQ(dialog.choiceCount, 2);
  boxtest::ClickChoiceLater("Choose another folder");
  EXPECT_EQ(dialog.DoModal(), 9);
  // Return presses the first choice.
  PressKeyLater(36);
  EXPECT_EQ(dialog.DoModal(), 7);
  // The terminator's texts are not shown; the dialog's own Cancel answers -1.
  LRunLoop::Post([] {
    LWindow* box = boxtest::ModalBox();
    ASSERT_NE(box, nullptr);
    EXPECT_NE(box->FindControl(201), nullptr);
    EXPECT_EQ(box->FindControl(202), nullptr);
    // The choices are stacked in order, each at its ideal height, with the detail above them.
    int x0, y0, w0, h0, x1, y1, w1, h1, xd, yd, wd, hd, iw, ih;
    box->GetControlRect(200, &x0, &y0, &w0, &h0);
    box->GetControlRect(201, &x1, &y1, &w1, &h1);
    box->GetControlRect(102, &xd, &yd, &wd, &hd);
    GetCommandLinkButtonIdealSize(box, 200, &iw, &ih);
    EXPECT_EQ(h0, ih);
    EXPECT_EQ(x0, x1);
    EXPECT_EQ(w0, w1);
    EXPECT_GE(w0, iw);
    EXPECT_GT(y0, yd + hd);
    EXPECT_GT(y1, y0 + h0);
    boxtest::ClickButtonLater("Cancel");
  });
  EXPECT_EQ(dialog.DoModal(), -1);
  PressKeyLater(53);
  EXPECT_EQ(dialog.DoModal(), -1);

  const LMessageBoxChoice none[] = {{0, "Hidden", "never shown"}};
  LMessageBoxDialog empty(nullptr, "t", "No choices", "", none);
  EXPECT_EQ(empty.choiceCount, 0);
  LRunLoop::Post([] {
    LWindow* box = boxtest::ModalBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->FindControl(200), nullptr);
    EXPECT_EQ(box->FindControl(102), nullptr);
    boxtest::ClickButtonLater("Cancel");
  });
  EXPECT_EQ(empty.DoModal(), -1);
}

TEST_F(MessageBoxes, UsageDaysCountOncePerLocalDay) {
  EXPECT_EQ(GetDaysUsed(), 0);
  CountUsageDay();
  EXPECT_EQ(GetDaysUsed(), 1);
  CountUsageDay();
  EXPECT_EQ(GetDaysUsed(), 1);
  // A last count two days ago counts today again.
  char value[32];
  snprintf(value, sizeof value, "%lld", static_cast<long long>(time(nullptr) - 2 * 86400));
  SetSettingString("Settings", "DayFirstRunDate", value);
  CountUsageDay();
  EXPECT_EQ(GetDaysUsed(), 2);
}

// ---- the command-link button

class CommandLinks : public wintest::ControlsWindowTest {
 protected:
  LCommandLinkButton* Make(const char* title, const char* note) {
    LCommandLinkButton* b = CreateCommandLinkButton(&dialog, 300, title, note);
    EXPECT_NE(b, nullptr);
    int w = 0, h = 0;
    b->GetIdealSize(&w, &h);
    dialog.MoveControl(300, 10, 10, w, h);
    return b;
  }
};

TEST_F(CommandLinks, IdealSizeFollowsTitleAndNote) {
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Build(scale);
    LCommandLinkButton* empty = Make("Try again", "");
    int w0 = 0, h0 = 0;
    empty->GetIdealSize(&w0, &h0);
    const int m = empty->CharWidthsToPixels(0.25f), d = empty->CharWidthsToPixels(1.2f);
    const int E = int(1.25f * dialog.charWidthPixels + 0.5f);
    const int V = int(0.59f * dialog.charHeightPixels + 0.5f);
    // An empty note: the title alone plus 2m + 3V high.
    EXPECT_GT(h0, 2 * m + 3 * V);
    EXPECT_LT(h0, 2 * m + 3 * V + int(40 * scale));
    // A long note wraps at 62 characters: the width stops growing, the height grows.
    std::string longNote;
    for (int i = 0; i < 40; ++i) longNote += "free space ";
    CopyTextCut259(empty->note, longNote.c_str());
    int w1 = 0, h1 = 0;
    empty->GetIdealSize(&w1, &h1);
    EXPECT_EQ(w1, empty->CharWidthsToPixels(62) + 2 * (d + m + E));
    EXPECT_GT(h1, h0 + int(30 * scale));
    dialog.Destroy();
  }
}

TEST_F(CommandLinks, PressLeaveAndReleasePostsNothing) {
  Build();
  LCommandLinkButton* b = Make("Choose another folder", "Save elsewhere");
  Show();
  struct Step {
    const char* name;
    void (*run)(LCommandLinkButton*);
    int commands;
  } steps[] = {
      {"click", [](LCommandLinkButton* c) { c->OnMouseEnter(); c->OnLButtonDown(5, 5); c->OnLButtonUp(5, 5); }, 1},
      {"press, leave, release", [](LCommandLinkButton* c) { c->OnMouseEnter(); c->OnLButtonDown(5, 5); c->OnMouseLeave(); c->OnLButtonUp(5, 5); }, 0},
      {"right click", [](LCommandLinkButton* c) { c->OnMouseEnter(); c->OnRButtonDown(5, 5); c->OnRButtonUp(5, 5); }, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    dialog.commands.clear();
    s.run(b);
    LRunLoop::RunPending();
    EXPECT_EQ(Count(300), s.commands);
    EXPECT_FALSE(b->pressed);
    b->OnMouseLeave();
  }
}

TEST_F(CommandLinks, PaintingAtScaleOneAndTwo) {
  qvtest::TempDir out;
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Build(scale, false);
    LCommandLinkButton* b = Make("Empty the Trash", "Free space and try again");
    Show();
    int x, y, w, h;
    dialog.GetControlRect(300, &x, &y, &w, &h);
    const int m = b->CharWidthsToPixels(0.25f);
    auto probe = [&](cairo_surface_t* s, int px, int py) {
      return PixelOf(s, x + px, y + py);
    };
    cairo_surface_t* idle = Host()->RenderWindow(dialog.GetNSWindow());
    // The idle border is light grey on the pixel row of the top edge; no face inside.
    EXPECT_EQ(probe(idle, w / 2, 0), 0xC8C8C8u);
    EXPECT_EQ(probe(idle, w - 3 * m, h / 2), PixelOf(idle, 2, 2));
    // The bullet, a dark disc left of the title.
    const int E = int(1.25f * dialog.charWidthPixels + 0.5f), V = int(0.59f * dialog.charHeightPixels + 0.5f);
    const int d = b->CharWidthsToPixels(1.2f);
    EXPECT_EQ(probe(idle, m + E + d / 2, m + V + d / 2 + 2), 0x404040u);
    b->OnMouseEnter();
    cairo_surface_t* hover = Host()->RenderWindow(dialog.GetNSWindow());
    EXPECT_EQ(probe(hover, w / 2, 0), 0x787878u);
    EXPECT_EQ(probe(hover, w - 3 * m, h / 2), 0xE1E1E1u);
    b->OnLButtonDown(3, 3);
    cairo_surface_t* pressed = Host()->RenderWindow(dialog.GetNSWindow());
    EXPECT_EQ(probe(pressed, w - 3 * m, h / 2), 0xC8C8C8u);
    // The same pixel read back from the PNG by an independent tool.
    const std::string png = out.file("command_link_" + std::to_string(int(scale)) + "x.png");
    ASSERT_EQ(cairo_surface_write_to_png(pressed, png.c_str()), CAIRO_STATUS_SUCCESS);
    std::string convert = qvtest::FindTool("convert");
    if (!convert.empty()) {
      char at[64];
      snprintf(at, sizeof at, "%%[pixel:p{%d,%d}]", x + w - 3 * m, y + h / 2);
      auto r = qvtest::RunTool({convert, png, "-format", at, "info:"});
      EXPECT_TRUE(r.output.find("200,200,200") != std::string::npos ||
                  r.output.find("C8C8C8") != std::string::npos) << r.output;
    }
    cairo_surface_destroy(idle);
    cairo_surface_destroy(hover);
    cairo_surface_destroy(pressed);
    dialog.Destroy();
  }
}

}  // namespace

}  // namespace message_box_test
