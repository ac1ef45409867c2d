// The dialogs that answer the batch's questions, clicked on the headless host as a user would,
// and a password asked by a conversion worker and answered in the main thread's dialog.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "app/effects_dialog/EffectsDlg.h"
#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/QVConversionCommands.h"
#include "app/main_window/QVConversionDialogs.h"
#include "app/shell/MainWindowCommands.h"
#include "base/settings/LSettings.h"
#include "codecs/LImageFileIO.h"
#include "conversion/job/FileStatus.h"
#include "gui/windows/LPasswordDialog.h"
#include "pdf/pages/LPdfImagePages.h"
#include "tests/app/PdfFixtures.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/BoxTestSupport.h"
#include "tests/support/FreshHome.h"

namespace {

using wintest::Host;

class ConversionDialogs : public wintest::SettingsWindowTest {
 protected:
  void TearDown() override {
    SetPdfPasswordPrompter(nullptr);
    SettingsWindowTest::TearDown();
  }
};

using boxtest::AnswerWhenUp;

std::string Text(LWindow* box, int id) {
  char text[260] = {};
  box->GetControlText(id, text);
  return text;
}

TEST_F(ConversionDialogs, MultiPageDialogReturnsTheChosenRadioAndApplyToAll) {
  QVWindowConversionPrompts& prompts = GetWindowConversionPrompts();
  std::string first, second, title;
  bool presetFirst = false;
  AnswerWhenUp(QVMultiPageDlg::kFirstChoiceId, [&](LWindow* box) {
    first = Text(box, QVMultiPageDlg::kFirstChoiceId);
    second = Text(box, QVMultiPageDlg::kSecondChoiceId);
    presetFirst = box->IsButtonChecked(QVMultiPageDlg::kFirstChoiceId);
    boxtest::ClickControl(box, QVMultiPageDlg::kSecondChoiceId);
    boxtest::ClickControl(box, QVMultiPageDlg::kApplyToAllId);
    boxtest::ClickControl(box, kCommandOK);
  });
  bool multiPage = true, applyToAll = false;
  EXPECT_TRUE(prompts.AskMultiPageDialog("Convert as multipage TIFF file",
                                         "Convert every page as separate TIFF files", multiPage,
                                         applyToAll));
  EXPECT_EQ(first, "Convert as multipage TIFF file");
  EXPECT_EQ(second, "Convert every page as separate TIFF files");
  EXPECT_TRUE(presetFirst);
  EXPECT_FALSE(multiPage);
  EXPECT_TRUE(applyToAll);

  // Cancel leaves the choice as it was.
  AnswerWhenUp(QVMultiPageDlg::kFirstChoiceId,
               [](LWindow* box) { boxtest::ClickControl(box, kCommandCancel); });
  EXPECT_FALSE(prompts.AskMultiPageDialog("a", "b", multiPage, applyToAll));
  EXPECT_FALSE(multiPage);
  EXPECT_TRUE(applyToAll);
}

TEST_F(ConversionDialogs, MultiPageQuestionAnswersByButtonWithTheCheckBox) {
  QVWindowConversionPrompts& prompts = GetWindowConversionPrompts();
  struct Case {
    const char* button;
    bool tick;
    int answer;
  } cases[] = {{"Multi-Frame TIFF", false, 1}, {"Cancel", true, 2}, {"Multiple TIFF Files", true, 3}};
  for (const Case& c : cases) {
    AnswerWhenUp(1001, [&](LWindow* box) {
      if (c.tick) boxtest::ClickControl(box, 103);
      const int id = boxtest::FindButton(box, c.button);
      ASSERT_NE(id, 0) << c.button;
      boxtest::ClickControl(box, id);
    });
    bool checked = false;
    EXPECT_EQ(prompts.AskMultiPageQuestion("The file you are converting contains multiple images.",
                                           "Quorvanta", "Apply to All", checked,
                                           "Multi-Frame TIFF", "Cancel", "Multiple TIFF Files"),
              c.answer)
        << c.button;
    EXPECT_EQ(checked, c.tick) << c.button;
  }
}

TEST_F(ConversionDialogs, PasswordAskedFromAWorkerIsAnsweredOnTheMainThread) {
  std::atomic<bool> done{false};
  bool ok = false;
  char password[260] = {};
  std::thread worker([&] {
    ok = GetWindowConversionPrompts().AskPassword("Password", "The PDF file is protected.", password);
    done = true;
  });
  bool askedOnMain = false;
  AnswerWhenUp(LPasswordDialog::kInputId, [&](LWindow* box) {
    askedOnMain = LRunLoop::IsMainThread();
    Host()->TypeText(box->GetNSWindow(), "s3cret");
    LRunLoop::RunPending();
    Host()->PressKey(box->GetNSWindow(), 36);
  });
  EXPECT_TRUE(wintest::RunUntil([&] { return done.load(); }, 20000));
  worker.join();
  EXPECT_TRUE(askedOnMain);
  EXPECT_TRUE(ok);
  EXPECT_STREQ(password, "s3cret");
}

TEST_F(ConversionDialogs, AnEncryptedPdfConvertsWithThePasswordAskedBeforeTheBatch) {
  const std::string qpdf = qvtest::FindTool("qpdf");
  if (qpdf.empty()) GTEST_SKIP() << "qpdf is not installed";
  const std::string in = dir.file("in"), out = dir.file("out");
  ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  const std::string plain = dir.file("plain.pdf");
  ASSERT_TRUE(qvtest::WriteLockedPdf(qpdf, plain, in + "/locked.pdf", "user-pw"));
  // As the program wires them at start-up.
  RegisterPdfImagePages();
  RegisterConversionDialogs();
  int asked = 0, told = 0;
  std::function<void(LWindow*)> answer = [&](LWindow* box) {
    // The first entry is wrong: the user is told so, then asked again.
    Host()->TypeText(box->GetNSWindow(), ++asked == 1 ? "wrong" : "user-pw");
    LRunLoop::RunPending();
    Host()->PressKey(box->GetNSWindow(), 36);
    if (asked > 1) return;
    AnswerWhenUp(1001, [&](LWindow* message) {
      ++told;
      boxtest::ClickControl(message, 1001);
      AnswerWhenUp(LPasswordDialog::kInputId, answer);
    });
  };
  AnswerWhenUp(LPasswordDialog::kInputId, answer);
  MainDialog window;
  window.OnCommandLine({"quorvanta", "-Add", in + "/locked.pdf", "-OutputFormat", "PNG",
                        "-OutputFolder", out, "-SelectAll"});
  ASSERT_TRUE(QVConversionCommands::Run(window.Parts()));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(told, 1);
  ASSERT_EQ(window.Files().Rows().size(), 1u);
  EXPECT_EQ(window.Files().Rows()[0].statusCode, kFileStatusConverted) << window.Files().Rows()[0].status;
  EXPECT_EQ(qvtest::ListFolder(out), std::set<std::string>{"locked.png"});
}

}  // namespace

namespace {

// Small, coarse JPEGs, which grow when written again at full quality, in in/.
void MakeGrowingJpegs(const std::string& in) {
  ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
  for (const char* name : {"a.jpg", "b.jpg"}) {
    LImageBuffer image;
    qvtest::MakePicture(image, 200, 150, 3);
    LImageEncodeSettings coarse;
    coarse.jpeg.quality = 20;
    ASSERT_TRUE(SaveImageFileWithSettings(&image, (in + "/" + name).c_str(), &coarse, 1000));
  }
}

void OpenGrowingRun(MainDialog& window, const std::string& in, const std::string& out) {
  window.CreateMainWindow();
  window.ShowWindow(true);
  window.OnCommandLine({"quorvanta", "-Add", in, "-OutputFormat", "JPG", "-JPEG_Quality", "100",
                        "-OutputFolder", out, "-Overwrite", "1", "-SelectAll"});
}

TEST_F(ConversionDialogs, LargerOutputsAreConvertedAgainWhenTheUserAllowsThem) {
  const std::string in = dir.file("in"), out = dir.file("out");
  ASSERT_NO_FATAL_FAILURE(MakeGrowingJpegs(in));
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  MainDialog window;
  OpenGrowingRun(window, in, out);
  int asked = 0;
  // The first question, answered with the box ticked, lets both files grow.
  AnswerWhenUp(1001, [&](LWindow* box) {
    ++asked;
    boxtest::ClickControl(box, 103);
    boxtest::ClickControl(box, boxtest::FindButton(box, "Convert"));
  });
  ASSERT_TRUE(QVConversionCommands::Run(window.Parts()));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(qvtest::ListFolder(out), (std::set<std::string>{"a.jpg", "b.jpg"}));
  for (const QVFileRow& row : window.Files().Rows()) EXPECT_EQ(row.statusCode, kFileStatusConverted) << row.status;
  char value[16];
  GetSettingString("Options", "PromptConvertOutputLarger", "", value);
  EXPECT_STREQ(value, "0");
  GetSettingString("Options", "ProhibitLargerOutput", "", value);
  EXPECT_STREQ(value, "0");
  EXPECT_EQ(window.infoBar.message, "Conversion completed successfully.");
  window.Shutdown();
  LRunLoop::RunPending();
}

}  // namespace

namespace {

// One act, one write: the effects window stores the options record once, as it closes, not
// also as it opens.
// A main window of its own, in a process of its own.
class EffectsWindowSaves : public ConversionDialogs {};

TEST_F(EffectsWindowSaves, TheOptionsAreStoredOnceAsTheWindowCloses) {
  const std::string in = dir.file("in");
  ASSERT_NO_FATAL_FAILURE(MakeGrowingJpegs(in));
  MainDialog window;
  window.CreateMainWindow();
  window.ShowWindow(true);
  window.OnCommandLine({"quorvanta", "-Add", in, "-SelectAll"});
  LRunLoop::RunPending();
  ASSERT_EQ(window.Files().Rows().size(), 2u);
  const uint64_t saves = GetSettingWriteCount("Options", "Output folder");
  AnswerWhenUp(EffectsDlg::kAddEffectId, [](LWindow* dialog) { dialog->SendCommand(kCommandOK); });
  window.OnCommand(kCmdResize, 0);
  EXPECT_EQ(GetSettingWriteCount("Options", "Output folder") - saves, 1u);
  window.Shutdown();
  LRunLoop::RunPending();
}

// Hands the window its workers' statuses, and ends the process with SIGKILL at the first that
// the rerun of the allowed rows posts: a crash in the middle of that run.
class KillInRerun final : public LQueuedNotifyDataHandler {
 public:
  KillInRerun(MainDialog& window) : window(window), statuses(window.Parts().run.StatusTarget()) {}
  void OnQueuedNotify(uint32_t code, const void* bytes, uint64_t lengthOrValue) override {
    if (window.Parts().run.InRerun()) raise(SIGKILL);
    statuses->OnQueuedNotify(code, bytes, lengthOrValue);
  }

 private:
  MainDialog& window;
  LQueuedNotifyDataHandler* statuses;
};

// Each suite of this file runs in a process of its own: the crash is a fork of a process with no
// worker started yet.
TEST(LargerOutputRerun, AKillDuringTheRerunLeavesTheStoredRuleAsItWas) {
  qvtest::FreshHome home;
  qvtest::TempDir dir;
  const std::string in = dir.file("in"), out = dir.file("out");
  ASSERT_NO_FATAL_FAILURE(MakeGrowingJpegs(in));
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        MainDialog window;
        OpenGrowingRun(window, in, out);
        KillInRerun killer(window);
        window.Parts().run.SetStatusTarget(&killer);
        // Convert, without "Always", for each file: the larger outputs are allowed this once.
        std::function<void(LWindow*)> convert = [&convert](LWindow* box) {
          boxtest::ClickControl(box, boxtest::FindButton(box, "Convert"));
          AnswerWhenUp(1001, convert);
        };
        AnswerWhenUp(1001, convert);
        QVConversionCommands::Run(window.Parts());
        _exit(0);
      },
      testing::KilledBySignal(SIGKILL), "");
  // Nothing of the rerun was stored: the rule is as the user left it (never set, so on).
  for (const char* key : {"ProhibitLargerOutput", "PromptConvertOutputLarger"})
    EXPECT_FALSE(SettingExists("Options", key)) << key;
}

}  // namespace
