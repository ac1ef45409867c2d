// The password prompt: a label, a "Password:" caption with a secure field, and OK (enabled only
// while the field holds text) and Cancel, with a help button when a help topic is given.
// Main thread only.
#pragma once

#include "gui/framework/LDialog.h"

class LPasswordDialog : public LDialog {
 public:
  enum : int { kLabelId = 101, kInputId = 102, kSeparatorId = 103, kCaptionId = 104 };

  void OnInitDialog() override;
  bool OnOK() override;
  void UpdateControls() override;
  void OnHelp() override;
  void OnSize(int x, int y, int width, int height) override;
  void OnDestroy() override;
  int GetHeightForWidth(int width) const;

  char* password = nullptr;  // the caller's 260 bytes: initial text in, entered text out
  const char* title = nullptr;
  const char* label = nullptr;
  const char* helpTopic = nullptr;
  const char* okCaption = nullptr;
  const char* cancelCaption = nullptr;
};

// Asks for a password over the parent's window; true and the entered text in the buffer (260
// bytes) after OK, false and the buffer unchanged after Cancel.
bool ShowPasswordPrompt(char* password, const char* title, AKView* parentView, const char* label,
                        const char* helpTopic, const char* okCaption, const char* cancelCaption);
