// Message boxes: the alert (a bold message, an informative text, up to three buttons and an
// optional "do not ask again" check box), the question functions built on it, and the choice
// dialog whose answers are command-link buttons. All are modal and synchronous; main thread only.
#pragma once

#include "base/strings/LString.h"

class AKView;

// The alert record; a local of the caller, which changes the fields it needs before DoModal.
class LMessageBox {
 public:
  // Informational style, button1 "OK", no other button, no suppression check box.
  LMessageBox(AKView* parentView, const char* text, const char* title);

  // 1 for the first button, 3 for the third, 2 for anything else (the second button, or the box
  // closed otherwise). suppressionState receives the check box's state.
  int DoModal();
  // As DoModal with the suppression check box, remembered under section/key of the settings:
  // once the user has ticked it, later calls answer the stored result without showing the box.
  int DoModalUnlessSuppressed(const char* section, const char* key);

  AKView* parentView;
  int style = 1;  // 0 warning, 1 informational, 2 critical
  bool showSuppression = false;
  char suppressionTitle[260] = {};
  bool suppressionState = false;
  LStringLongTemplate<char> text;
  char title[260] = {};
  char button1[260] = {};
  char button2[260] = {};
  char button3[260] = {};
};

// Copies a title or caption into a 260-byte field (cut at 259 bytes on a character boundary).
void CopyMessageBoxText(char* field, const char* text);

// Two-button questions: true when the first label was pressed (it is the default, rightmost).
bool AskOkCancelWithLabels(AKView* parentView, const char* text, const char* title,
                           const char* label1, const char* label2);
bool AskYesNoWithLabels(AKView* parentView, const char* text, const char* title,
                        const char* label1, const char* label2);
bool AskWarningWithLabels(AKView* parentView, const char* text, const char* title,
                          const char* label1, const char* label2);
// The no-label is the default; true only when the yes-label was pressed.
bool AskWithLabelsDefaultNo(AKView* parentView, const char* text, const char* title,
                            const char* yesLabel, const char* noLabel);
// Note the order: the main action, the alternative (shown leftmost, answer 3), the cancelling
// answer (middle, answer 2). Returns 1, 2 or 3.
int ShowThreeButtonMessageBox(AKView* parentView, const char* text, const char* title,
                              const char* label1, const char* label3, const char* label2);

// One entry of a choice table; the table ends before the first entry whose id is 0 or below.
struct LMessageBoxChoice {
  int id;
  const char* label;
  const char* description;
};

// A dialog of choices shown as command-link buttons under a bold message and a detail text,
// with Cancel. The strings and the table are borrowed for the call.
class LMessageBoxDialog {
 public:
  LMessageBoxDialog(AKView* parentView, const char* title, const char* text, const char* detail,
                    const LMessageBoxChoice* choices);
  ~LMessageBoxDialog();
  // The chosen entry's id; -1 when cancelled (Cancel, Escape).
  int DoModal();

  AKView* parentView;
  const char* title;
  const char* text;
  const char* detail;
  int choiceCount = 0;
  const LMessageBoxChoice* choices;
  int chosenId = -1;
};

// Counts the local days on which the program was started ("DaysUsedProgram" in "Settings").
void CountUsageDay();
int GetDaysUsed();
// Opens the support forum in the browser.
void OpenSupportForum();
