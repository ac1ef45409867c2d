// The dialogs that answer the batch's questions, clicked on the headless host as a user would,
// and a password asked by a conversion worker and answered in the main thread's dialog.
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>


#include "app/main_window/MainDialogPrivate.h"
#include "app/main_window/QVConversionCommands.h"
#include "app/main_window/QVConversionDialogs.h"
#include "base/settings/LSettings.h"
#include "codecs/LImageFileIO.h"
#include "conversion/job/FileStatus.h"
#include "gui/windows/LPasswordDialog.h"
#include "pdf/pages/LPdfImagePages.h"
#include "tests/app/PdfFixtures.h"
#include "tests/conversion/ConversionFixtures.h"
#include "tests/gui/framework/WindowTestSupport.h"
#include "tests/gui/windows/BoxTestSupport.h"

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

TEST_F(ConversionDialogs, LargerOutputsAreConvertedAgainWhenTheUserAllowsThem) {
  const std::string in = dir.file("in"), out = dir.file("out");
  ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  // Small, coarse JPEGs grow when written again at full quality.
  for (const char* name : {"a.jpg", "b.jpg"}) {
    LImageBuffer image;
    qvtest::MakePicture(image, 200, 150, 3);
    LImageEncodeSettings coarse;
    coarse.jpeg.quality = 20;
    ASSERT_TRUE(SaveImageFileWithSettings(&image, (in + "/" + name).c_str(), &coarse, 1000));
  }
  MainDialog window;
  window.CreateMainWindow();
  window.ShowWindow(true);
  window.OnCommandLine({"quorvanta", "-Add", in, "-OutputFormat", "JPG", "-JPEG_Quality", "100",
                        "-OutputFolder", out, "-Overwrite", "1", "-SelectAll"});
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
