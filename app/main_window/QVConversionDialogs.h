// The dialogs that answer the batch's questions: the multi-page choice, the multi-page question,
// the password of an encrypted PDF, the questions of adding files, and the output folder to make. Every answer is given on
// the main thread; a question asked from a worker waits there for it.
#pragma once

#include <cstdint>
#include <string>

#include "app/main_window/QVAddFiles.h"
#include "conversion/job/QVConversionPrompts.h"
#include "gui/framework/LDialog.h"
#include "pdf/document/LPDFPasswordPrompt.h"

class AKView;
class LMainWindow;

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

// How long the progress window of an add or a batch waits before it shows: a run kept hidden
// shows one only for work that lasts, so that a script's short run puts nothing on the screen;
// without a display (the headless host), where nobody would see it, never.
uint32_t ProgressShowDelayMs(const LMainWindow& window);
// A failure the user must read: a critical box over the window, or a line on standard error in
// a scripted run, where nobody answers a box.
void ReportConversionFailure(LMainWindow& window, const char* heading, const std::string& text);
// An output folder that does not exist yet is made (with its parents) once the user agreed (a
// scripted run makes it unasked); false when cancelled or when it cannot be made, which
// ReportConversionFailure tells with the reason.
bool EnsureOutputFolder(LMainWindow& window, const std::string& folder);
