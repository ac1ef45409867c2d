// The dialogs that answer the batch's questions: the multi-page choice, the multi-page question,
// the password of an encrypted PDF, and the questions of adding files. Every answer is given on
// the main thread; a question asked from a worker waits there for it.
#pragma once

#include <string>

#include "app/main_window/QVAddFiles.h"
#include "conversion/job/QVConversionPrompts.h"
#include "gui/framework/LDialog.h"
#include "pdf/document/LPDFPasswordPrompt.h"

class AKView;

// "Multipage image": two choices as radio buttons and "Apply to all multipage files".
class QVMultiPageDlg final : public LDialog {
 public:
  enum : int { kTextId = 101, kFirstChoiceId = 103, kSecondChoiceId = 104, kApplyToAllId = 105,
               kSeparatorId = 9501 };

  void OnInitDialog() override;
  bool OnOK() override;

  bool multiPage = true;
  bool applyToAll = false;
  const char* firstChoice = "";
  const char* secondChoice = "";
};

// The window's answers. parentView() is asked anew for every question: the window that is
// modal at that moment (the progress window of a batch), else the main window.
class QVWindowConversionPrompts final : public QVConversionPrompts,
                                        public LPDFPasswordPrompter,
                                        public QVAddFilesQuestions {
 public:
  bool AskMultiFrameOptions(int32_t formatId, MultiFrameOptions& options,
                            LImageEncodeSettings& settings) override;
  bool AskMultiPageDialog(const char* firstChoice, const char* secondChoice, bool& multiPage,
                          bool& applyToAll) override;
  int AskMultiPageQuestion(const char* informativeText, const char* messageText,
                           const char* checkText, bool& checked, const char* button1,
                           const char* button2, const char* button3) override;

  bool AskPassword(const char* title, const char* message, char password[260]) override;
  void ShowMessage(const char* headline, const char* detail, const char* button) override;

  bool AskSkipUnsupported(const std::string& path, bool severalFiles, bool& dontAskAgain) override;

  static AKView* ParentView();
};

// The process's prompts, set as the PDF password prompter of every source from now on.
QVWindowConversionPrompts& GetWindowConversionPrompts();
void RegisterConversionDialogs();
