/*
 * Puts the questions that come up while converting or adding files to the user, and hands the
 * answers back through return values and reference parameters. The prompts a conversion asks pass
 * through OnMainThread, which blocks the calling worker until the box has closed, so the lambdas
 * can write straight into the caller's variables. A scripted run skips the multi-page dialog and
 * the password prompt, makes a new output folder unasked and sends failures to standard error.
 * RegisterConversionDialogs must run before a PDF needs a password, or the prompter here is not
 * the one asked.
 */
#include "app/main_window/QVConversionDialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/settings/QVDialogParts.h"
#include "app/settings/QVGifOutputOptionsDlg.h"
#include "app/shell/LMainWindow.h"
#include "base/files/LFileSystem.h"
#include "base/threads/LLockObject.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/windows/LMessageBox.h"
#include "gui/windows/LPasswordDialog.h"
#include "pdf/pages/LPdfImagePages.h"
#include "platform/LRunLoop.h"
#include "platform/appkit/AKApplication.h"
#include "platform/appkit/AKHost.h"
#include "platform/appkit/AKWindow.h"

namespace {

// Runs the question on the main thread and waits for it there; one question at a time, so
// workers that need an answer together see one dialog after the other.
template <class Fn>
void OnMainThread(Fn&& fn) {
  static LLockObject questionLock;
  // A caller already on the main thread runs the question directly and takes no lock: waiting here
  // for a lock held by a worker, which itself waits for this thread, would never end.
  if (LRunLoop::IsMainThread()) {
    fn();
    return;
  }
  LAutoLock one(questionLock);
  // The queue deletes the call once it has run; the lambda only refers to the caller's state.
  LRunLoop::PerformOnMainThreadAndWait(new LMainThreadFunction<Fn&>(fn));
}

// A run that quits by itself has nobody to answer: each question takes the answer that keeps
// the stored choices and changes nothing.
bool Unattended() {
  // Without a main window the run counts as attended.
  const LMainWindow* main = LMainWindow::GetMain();
  return main && main->scriptedRun;
}

}  // namespace

// ---- QVMultiPageDlg

void QVMultiPageDlg::OnInitDialog() {
  // Lays the controls out in points first and turns the total into pixels at the end, once the
  // captions have been measured.
  SetTitle("Multipage image");
  // The template's 480 points wide; rows at the theme's heights, and wider where a caption
  // needs it.
  constexpr int kWidth = 480, kInner = kWidth - 36;
  // kInner is 444, so the left offset of 18 given to Place leaves the same margin of 18 on the
  // right.
  LControlTable table;
  table.Row().Control(kInner, 21, TextCell(this, kTextId, "The file you are converting contains multiple images."));
  table.Space(21).Row().Control(kInner, 21, RadioCell(this, kFirstChoiceId, firstChoice, true));
  table.Space(5).Row().Control(kInner, 21, RadioCell(this, kSecondChoiceId, secondChoice));
  table.Place(18, 14);
  // The 14 repeats the top offset passed to Place above; change both together or the button row no
  // longer follows the table.
  const int height = CreateButtonRow(this, kSeparatorId, kWidth, 14 + table.Height() + 21, "OK", false,
                                     {200, CheckCell(this, kApplyToAllId, "Apply to all multipage files")});
  const int extra = CaptionShortfall(this, {kFirstChoiceId, kSecondChoiceId, kApplyToAllId});
  GrowToTheRight(this, extra, {kTextId, kFirstChoiceId, kSecondChoiceId, kSeparatorId, kApplyToAllId},
                 {kCommandCancel, kCommandOK});
  const double s = GetBackingScaleFactor();
  // With 20 extra points and a scale of 2 the width is (480 + 20) * 2 = 1000 pixels. A negative
  // extra counts as 0, so the dialog never gets narrower than 480 points. Centering comes last
  // because it depends on this size.
  SetSize(int(std::lround((kWidth + std::max(0, extra)) * s)), int(std::lround(height * s)));
  CheckRadioButtonRange(kFirstChoiceId, kSecondChoiceId,
                        multiPage ? kFirstChoiceId : kSecondChoiceId);
  SetButtonCheck(kApplyToAllId, applyToAll);
  CenterOnParent();
}

// Copies the buttons into the fields, which AskMultiPageDialog reads only after the dialog was
// accepted.
bool QVMultiPageDlg::OnOK() {
  multiPage = IsButtonChecked(kFirstChoiceId);
  applyToAll = IsButtonChecked(kApplyToAllId);
  return true;
}

// ---- QVWindowConversionPrompts

AKView* QVWindowConversionPrompts::ParentView() {
  // A modal window takes precedence, so that the question appears over it and not behind it. The
  // result is null when there is no main window or it has no native window.
  if (AKWindow* modal = AKApplication::GetShared()->GetModalWindow()) return modal->GetContentView();
  LMainWindow* main = LMainWindow::GetMain();
  if (main && LRunLoop::IsMainThread()) main->ClearForQuestion();
  AKWindow* window = main ? main->GetNSWindow() : nullptr;
  return window ? window->GetContentView() : nullptr;
}

// The dialog edits the caller's options through the pointer. The format id and the encoder
// settings play no part in the answer.
bool QVWindowConversionPrompts::AskMultiFrameOptions(int32_t, MultiFrameOptions& options,
                                                     LImageEncodeSettings&) {
  bool accepted = true;
  OnMainThread([&] {
    AKView* parent = ParentView();
    // Nobody to ask: the stored options apply.
    if (!parent) return;
    QVGifOutputOptionsDlg dialog(&options);
    accepted = dialog.Run(parent) != 0;
  });
  return accepted;
}

// The two flags carry the preselection in and the answer out. They are written only after OK, so a
// cancelled dialog, and a scripted run that returns true at once, leave them as they were.
bool QVWindowConversionPrompts::AskMultiPageDialog(const char* firstChoice,
                                                   const char* secondChoice, bool& multiPage,
                                                   bool& applyToAll) {
  if (Unattended()) return true;
  bool accepted = false;
  OnMainThread([&] {
    QVMultiPageDlg dialog;
    // The dialog keeps bare pointers, not copies; the caller's strings outlive it because the
    // caller waits for the answer. Null becomes an empty caption.
    dialog.firstChoice = firstChoice ? firstChoice : "";
    dialog.secondChoice = secondChoice ? secondChoice : "";
    dialog.multiPage = multiPage;
    dialog.applyToAll = applyToAll;
    accepted = dialog.DoModalWithSize(ParentView(), 200, 200) != 0;
    if (!accepted) return;
    multiPage = dialog.multiPage;
    applyToAll = dialog.applyToAll;
  });
  return accepted;
}

// Returns the box's own button number. Unlike the flags of AskMultiPageDialog, checked is updated
// whichever button closed the box.
int QVWindowConversionPrompts::AskMultiPageQuestion(const char* informativeText,
                                                    const char* messageText, const char* checkText,
                                                    bool& checked, const char* button1,
                                                    const char* button2, const char* button3) {
  int answer = 2;
  OnMainThread([&] {
    LMessageBox box(ParentView(), informativeText, messageText);
    CopyMessageBoxText(box.button1, button1);
    CopyMessageBoxText(box.button2, button2);
    CopyMessageBoxText(box.button3, button3);
    box.showSuppression = true;
    CopyMessageBoxText(box.suppressionTitle, checkText);
    box.suppressionState = checked;
    answer = box.DoModal();
    checked = box.suppressionState;
  });
  return answer;
}

// The password goes directly into the caller's buffer, which must hold 260 characters: an array
// parameter is only a pointer, so the compiler does not enforce the size.
bool QVWindowConversionPrompts::AskPassword(const char* title, const char* message,
                                            char password[260]) {
  // Without a password the file is reported as encrypted.
  if (Unattended()) return false;
  bool ok = false;
  OnMainThread([&] {
    ok = ShowPasswordPrompt(password, title, ParentView(), message, nullptr, nullptr, nullptr);
  });
  return ok;
}

// Blocks a worker until the user closes the box, although there is no answer to return. Null texts
// become empty, and a null or empty button caption reads "OK".
void QVWindowConversionPrompts::ShowMessage(const char* headline, const char* detail,
                                            const char* button) {
  OnMainThread([&] {
    LMessageBox box(ParentView(), detail ? detail : "", headline ? headline : "");
    box.style = 2;
    CopyMessageBoxText(box.button1, button && *button ? button : "OK");
    box.DoModal();
  });
}

// Shows its box on the calling thread, without OnMainThread, so it has to be called on the main
// thread.
bool QVWindowConversionPrompts::AskSkipUnsupported(const std::string& path, bool severalFiles,
                                                   bool& dontAskAgain) {
  AKView* parent = ParentView();
  // Nobody could answer: the file is skipped, as the box's only common answer says.
  if (!parent) return true;
  const std::string detail = "File Not Added : " + path;
  LMessageBox box(parent, detail.c_str(), "Unsupported File Format");
  box.style = 0;
  CopyMessageBoxText(box.button1, "Skip");
  if (severalFiles) {
    CopyMessageBoxText(box.button2, "Stop Adding");
    box.showSuppression = true;
    CopyMessageBoxText(box.suppressionTitle, "Don't ask me again for this type of files");
    box.suppressionState = dontAskAgain;
  }
  const int answer = box.DoModal();
  if (severalFiles) dontAskAgain = box.suppressionState;
  // With several files, answer 1 (Skip) gives true and another answer gives false, which stops the
  // adding. With a single file there is nothing left to stop, so the result is true whatever the
  // answer.
  return answer == 1 || !severalFiles;
}

// Created on the first call and kept until the process exits, so the pointer handed to
// SetPdfPasswordPrompter stays valid.
QVWindowConversionPrompts& GetWindowConversionPrompts() {
  static QVWindowConversionPrompts prompts;
  return prompts;
}

void RegisterConversionDialogs() { SetPdfPasswordPrompter(&GetWindowConversionPrompts()); }

namespace {

// Unlike ParentView, this ignores a modal window and does not call ClearForQuestion.
AKView* MainContentView(LWindow& window) {
  AKWindow* native = window.GetNSWindow();
  return native ? native->GetContentView() : nullptr;
}

}  // namespace

// A visible window gives 0, a hidden launch 2000 ms, and a hidden launch on the headless host
// UINT32_MAX, which stands for never. A missing host is treated like one with a display.
uint32_t ProgressShowDelayMs(const LMainWindow& window) {
  if (!window.hiddenLaunch) return 0;
  const AKHost* host = AKGetHost();
  return host && std::strcmp(host->GetName(), "headless") == 0 ? UINT32_MAX : 2000;
}

void ReportConversionFailure(LMainWindow& window, const char* heading, const std::string& text) {
  if (window.scriptedRun) {
    std::fprintf(stderr, "quorvanta: %s: %s\n", heading, text.c_str());
    std::fflush(stderr);
    return;
  }
  AKView* parent = MainContentView(window);
  if (!parent) return;
  LMessageBox box(parent, text.c_str(), heading);
  box.style = 2;
  box.DoModal();
}

// False means the run must not go on. A failure has already been reported here, and a cancel needs
// no message, so the caller adds none of its own.
bool EnsureOutputFolder(LMainWindow& window, const std::string& folder) {
  if (FolderExists(folder.c_str())) return true;
  if (!window.scriptedRun) {
    const std::string text =
        "\u201C" + folder +
        "\u201D does not exist yet. It will be made, with any missing folders above it.";
    if (!AskOkCancelWithLabels(MainContentView(window), text.c_str(), "Create output folder?",
                               "Create Folder", "Cancel"))
      return false;
  }
  std::string failedAt;
  // The error code and the folder where the making stopped are both needed for the reason, since
  // the failure may lie in a parent and not in the folder asked for.
  const int error = MakeFolderWithParents(folder.c_str(), &failedAt);
  if (error == 0) return true;
  ReportConversionFailure(window, "Cannot create folder",
                          "The output folder \u201C" + folder + "\u201D cannot be created: " +
                              DescribeFolderFailure(error, failedAt));
  return false;
}
