// Message boxes, choice dialogs and the progress window, drawn by the program in one painted
// control each: a bold heading, a text, rows of choices (a label with a description), and buttons
// along the bottom. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/strings/LString.h"
#include "base/threads/LProgressHandler.h"
#include "gui/framework/LDialog.h"
#include "gui/framework/LPaintControl.h"

class LBoxContent;

// The dialog every box here is: it answers the result of what the user chose, or cancelResult
// when the box was cancelled (Escape, the close button).
class LButtonBoxDialog : public LDialog {
 public:
  struct Choice {
    int id;
    std::string label;
    std::string description;
  };

  LButtonBoxDialog();
  ~LButtonBoxDialog() override;

  // Runs the box modally over the parent view's window; the chosen result.
  int Run(AKView* parentView);

  // Where a button or a choice row lies, in client pixels (for keyboard and test access).
  bool GetButtonRect(size_t index, LRectangle* out) const;
  bool GetChoiceRect(size_t index, LRectangle* out) const;
  void Choose(int result);

  std::string windowTitle;
  std::string heading;
  std::string text;
  std::vector<Choice> choices;
  std::vector<std::string> buttons;  // left to right; the last one is the default
  std::vector<int> buttonResults;
  int cancelResult = -1;
  int result = -1;

  void OnInitDialog() override;
  void OnDestroy() override;
  bool OnCancel() override;

 private:
  friend class LBoxContent;
  friend class LProgressDialog;
  std::unique_ptr<LBoxContent> content_;
};

// An alert with a bold message, an informative text and up to three buttons.
class LMessageBox {
 public:
  // The style and the button texts can be changed before DoModal.
  LMessageBox(AKView* parentView, const char* informativeText, const char* messageText);
  // 1, 2 or 3 for the first, second or third button (the first when the box was cancelled).
  int DoModal();

  AKView* parentView;
  int style = 1;
  LStringLongTemplate<char> text;
  char title[260] = {};
  char button1[260] = {};
  char button2[260] = {};
  char button3[260] = {};
};

// An alert with up to three buttons; note the order: first, third, second.
int ShowThreeButtonMessageBox(AKView* parentView, const char* text, const char* title,
                              const char* firstButton, const char* thirdButton,
                              const char* secondButton);

struct LMessageBoxChoice {
  int id;  // 0 or below ends the table
  const char* label;
  const char* description;
};

// A dialog of choices with a Cancel (or Close) button; DoModal answers the chosen id, -1 when
// cancelled or closed.
class LMessageBoxDialog {
 public:
  LMessageBoxDialog(AKView* parentView, const char* windowTitle, const char* heading,
                    const char* message, const LMessageBoxChoice* choices, int defaultChoice,
                    bool closeInsteadOfCancel);
  int DoModal();

  LButtonBoxDialog dialog;
  AKView* parentView;
};

// A progress window that is also the progress handler of work done on the calling thread while
// it is shown: status texts, a progress bar (control 104, determinate or moving), and cancelling.
class LProgressDialog : public LProgressHandler {
 public:
  explicit LProgressDialog(const char* title);
  virtual ~LProgressDialog();

  // Shows the window over the parent and begins its modal session.
  bool Show(LWindow* parent);
  // Ends the session and destroys the window.
  void Close(LWindow* parent);
  bool IsShown() const;
  void Cancel() { cancelled_ = true; }

  bool IsCancelled() override;
  int Sleep(uint32_t ms) override;
  int WaitForSignal(const LSignalObject& signal, uint32_t ms) override;
  int WaitForMultiple(LSignalSet* set, uint32_t ms) override;
  void SetStatusText(const char* text, int line) override;
  void SetProgress(double fraction) override;
  void BeginIndeterminateProgress() override { indeterminate_ = true; Refresh(); }
  void EndIndeterminateProgress() override { indeterminate_ = false; Refresh(); }

  const std::string& GetStatusText(int line) const { return status_[line == 1 ? 1 : 0]; }
  bool IsIndeterminate() const { return indeterminate_; }
  LButtonBoxDialog* GetWindow() { return &dialog_; }

 private:
  void Refresh();

  LButtonBoxDialog dialog_;
  struct AKModalSession* session_ = nullptr;
  std::string status_[2];
  double progress_ = 0;
  bool indeterminate_ = false;
  bool cancelled_ = false;
};

// The progress bar of a window with that identifier moves without a value (the progress window's
// bar is control 104).
void EnableProgressBarIndeterminate(LWindow* window, int id);
