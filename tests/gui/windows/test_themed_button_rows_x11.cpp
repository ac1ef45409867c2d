// Under the desktop's GTK theme, light and dark, at scale 1 and 2, the buttons along the bottom of
// the message box, the question box, the choice dialog, the password prompt and the progress window
// stand as tall as GTK's own push button (a real GtkButton's natural height, read here), and every
// other control of the window stays inside it and clear of them.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "gui/windows/LMessageBox.h"
#include "gui/windows/LPasswordDialog.h"
#include "gui/windows/LProgressDialog.h"
#include "platform/appkit/gtk/AKGtkTheme.h"
#include "tests/gui/ButtonRowCheck.h"
#include "tests/gui/GtkThemeSample.h"
#include "tests/gui/framework/ThemedWindowTest.h"
#include "tests/gui/windows/BoxTestSupport.h"

namespace {

class ThemedButtonRows : public wintest::ThemedWindowTest {};

TEST_F(ThemedButtonRows, ButtonsStandAtTheThemesHeightClearOfEverythingElse) {
  const std::vector<int> alertButtons = {1001, 1002, 1003};
  const std::vector<int> standardRow = {kCommandOK, kCommandCancel, kCommandHelp};
  static const LMessageBoxChoice kChoices[] = {
      {7, "Save anyway", "Write the file over the old one"}, {9, "Choose another folder", "Somewhere else"}, {-1, "", ""}};
  struct Dialog {
    const char* name;
    std::vector<int> row;
    // Opens the window; check(window) runs on it once it shows the control named.
    std::function<void(std::function<void(LWindow*)>)> open;
  };
  const std::vector<Dialog> dialogs = {
      {"message box", alertButtons,
       [](std::function<void(LWindow*)> check) {
         LMessageBox box(nullptr, "The output folder cannot be written. Choose another one in the settings.", "");
         boxtest::AnswerWhenUp(1001, [check](LWindow* w) {
           check(w);
           w->SendCommand(1001);
         });
         box.DoModal();
       }},
      {"question box", alertButtons,
       [](std::function<void(LWindow*)> check) {
         LMessageBox box(nullptr, "Replace the existing file?", "Replace");
         CopyMessageBoxText(box.button1, "Replace");
         CopyMessageBoxText(box.button2, "Cancel");
         CopyMessageBoxText(box.button3, "Keep Both");
         box.showSuppression = true;
         CopyMessageBoxText(box.suppressionTitle, "Do not ask again");
         boxtest::AnswerWhenUp(1002, [check](LWindow* w) {
           check(w);
           w->SendCommand(1002);
         });
         box.DoModal();
       }},
      {"choice dialog", standardRow,
       [](std::function<void(LWindow*)> check) {
         LMessageBoxDialog box(nullptr, "Low Disk Space", "Save Failed", "Not enough space.", kChoices);
         boxtest::AnswerWhenUp(200, [check](LWindow* w) {
           check(w);
           w->SendCommand(kCommandCancel);
         });
         box.DoModal();
       }},
      {"password prompt", standardRow,
       [](std::function<void(LWindow*)> check) {
         char password[260] = {};
         boxtest::AnswerWhenUp(LPasswordDialog::kInputId, [check](LWindow* w) {
           check(w);
           w->SendCommand(kCommandCancel);
         });
         ShowPasswordPrompt(password, "Open PDF", nullptr, "The document is protected by a password.", "pdf", nullptr,
                            nullptr);
       }},
      {"progress window", standardRow,
       [this](std::function<void(LWindow*)> check) {
         LProgressDialog progress("Converting");
         ASSERT_TRUE(progress.Show(dialog.view));
         progress.SetStatusText("Converting 3 images", 0);
         check(&progress);
         progress.Close();
       }},
  };
  for (double scale : {1.0, 2.0}) {
    for (bool dark : {false, true}) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << (dark ? " dark" : " light"));
      Build(scale);
      AKGtkThemeSetPreferDark(dark);
      Show();
      const int buttonH = int(gtktheme::NaturalHeight(gtk_button_new_with_label("Cancel")) * scale + 0.5);
      ASSERT_GT(buttonH, int(24 * scale)) << "the theme gives no button height";
      for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.name);
        bool checked = false;
        d.open([&](LWindow* w) {
          buttonrow::ExpectRowAtHeight(w, d.row, buttonH);
          checked = true;
        });
        EXPECT_TRUE(checked);
      }
      dialog.Destroy();
    }
  }
}

}  // namespace
