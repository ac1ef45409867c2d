#include "app/main_window/QVConversionDialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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
#include "platform/appkit/AKWindow.h"

namespace {

int Round(double v) { return int(v + 0.5); }

// Runs the question on the main thread and waits for it there; one question at a time, so
// workers that need an answer together see one dialog after the other.
template <class Fn>
void OnMainThread(Fn&& fn) {
  static LLockObject questionLock;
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
  const LMainWindow* main = LMainWindow::GetMain();
  return main && main->scriptedRun;
}

}  // namespace

// ---- QVMultiPageDlg

void QVMultiPageDlg::OnInitDialog() {
  CreateStaticText(kTextId, "The file you are converting contains multiple images.");
  CreateRadioButtonNewGroup(kFirstChoiceId, firstChoice);
  CreateRadioButton(kSecondChoiceId, secondChoice);
  CreateSeparator(kSeparatorId);
  CreateOKCancelButtons();
  CreateCheckBox(kApplyToAllId, "Apply to all multipage files");
  SetTitle("Multipage image");
  CheckRadioButtonRange(kFirstChoiceId, kSecondChoiceId,
                        multiPage ? kFirstChoiceId : kSecondChoiceId);
  SetButtonCheck(kApplyToAllId, applyToAll);
  // The template's 480 x 177 points, wider when a choice's text needs it.
  const double s = GetBackingScaleFactor();
  const int choiceW = std::max(MeasureCheckBoxWidth(firstChoice), MeasureCheckBoxWidth(secondChoice));
  const int W = std::max(Round(480 * s), choiceW + Round(36 * s));
  const int H = Round(177 * s) + GetStandardButtonGrowth();
  SetWindowSize(W, H);
  OnSize(0, 0, W, H);
  CenterOnParent();
}

void QVMultiPageDlg::OnSize(int x, int y, int width, int height) {
  const double s = GetBackingScaleFactor();
  const int margin = Round(18 * s), lineH = Round(21 * s), innerW = width - 2 * margin;
  MoveControl(kTextId, x + margin, y + Round(14 * s), innerW, lineH);
  MoveControl(kFirstChoiceId, x + margin, y + Round(56 * s), innerW, lineH);
  MoveControl(kSecondChoiceId, x + margin, y + Round(82 * s), innerW, lineH);
  MoveControl(kSeparatorId, x + margin, y + Round(124 * s), innerW, std::max(1, int(s)));
  LayoutStandardButtons(0, 0, width, height);
  // The check box stands at the left end of the button row.
  int bx = 0, by = 0, bw = 0, bh = 0;
  GetControlRect(kCommandOK, &bx, &by, &bw, &bh);
  const int checkX = 2 * Round(1.25 * charWidthPixels);
  MoveControl(kApplyToAllId, checkX, by, std::min(GetCheckBoxWidth(kApplyToAllId), innerW / 2),
              bh > 0 ? bh : Round(1.23 * charHeightPixels));
}

bool QVMultiPageDlg::OnOK() {
  multiPage = IsButtonChecked(kFirstChoiceId);
  applyToAll = IsButtonChecked(kApplyToAllId);
  return true;
}

// ---- QVWindowConversionPrompts

AKView* QVWindowConversionPrompts::ParentView() {
  if (AKWindow* modal = AKApplication::GetShared()->GetModalWindow()) return modal->GetContentView();
  LMainWindow* main = LMainWindow::GetMain();
  AKWindow* window = main ? main->GetNSWindow() : nullptr;
  return window ? window->GetContentView() : nullptr;
}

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

bool QVWindowConversionPrompts::AskMultiPageDialog(const char* firstChoice,
                                                   const char* secondChoice, bool& multiPage,
                                                   bool& applyToAll) {
  if (Unattended()) return true;
  bool accepted = false;
  OnMainThread([&] {
    QVMultiPageDlg dialog;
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

void QVWindowConversionPrompts::ShowMessage(const char* headline, const char* detail,
                                            const char* button) {
  OnMainThread([&] {
    LMessageBox box(ParentView(), detail ? detail : "", headline ? headline : "");
    box.style = 2;
    CopyMessageBoxText(box.button1, button && *button ? button : "OK");
    box.DoModal();
  });
}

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
  return answer == 1 || !severalFiles;
}

QVWindowConversionPrompts& GetWindowConversionPrompts() {
  static QVWindowConversionPrompts prompts;
  return prompts;
}

void RegisterConversionDialogs() { SetPdfPasswordPrompter(&GetWindowConversionPrompts()); }

namespace {

AKView* MainContentView(LWindow& window) {
  AKWindow* native = window.GetNSWindow();
  return native ? native->GetContentView() : nullptr;
}

}  // namespace

uint32_t ProgressShowDelayMs(const LMainWindow& window) { return window.hiddenLaunch ? 2000 : 0; }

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
  const int error = MakeFolderWithParents(folder.c_str(), &failedAt);
  if (error == 0) return true;
  ReportConversionFailure(window, "Cannot create folder",
                          "The output folder \u201C" + folder + "\u201D cannot be created: " +
                              DescribeFolderFailure(error, failedAt));
  return false;
}
