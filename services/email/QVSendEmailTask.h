// The sending task behind the e-mail dialogs: a modal progress window whose work sends one message
// by the route the "Email" settings choose, on the main thread inside the window's session.
#pragma once

#include "gui/windows/LProgressDialog.h"
#include "services/email/EmailJob.h"

class QVSendEmailTask : public LProgressDialog {
 public:
  QVSendEmailTask(const char* title, const EmailJob* job) : LProgressDialog(title), job(job) {}
  bool DoWork() override;

  int32_t result = 2;  // 0 sent, 1 cancelled, 2 failed (also when the window could not open)
  const EmailJob* job;
};

// Runs the task over the parent window and answers its result.
int RunSendEmailTask(AKView* parentView, const char* title, const EmailJob& job);
