// The "Send Archive as Email" dialog: recipients (with the history of earlier ones), subject and
// body, optionally kept as the defaults, and the selected files sent as attachments by the
// sending task. The main window opens it when the newer Send Email dialog is off.
#pragma once

#include <string>
#include <vector>

#include "gui/framework/LDialog.h"

class QVEmailDialog : public LDialog {
 public:
  enum : int {
    kRecipientId = 101,
    kRecipientLabelId = 102,
    kSeparatorId = 103,
    kMessageGroupId = 104,
    kSubjectId = 105,
    kSubjectLabelId = 106,
    kBodyId = 107,
    kBodyLabelId = 108,
    kKeepDefaultsId = 110,
    kSettingsButtonId = 111,
    kButtonSeparatorId = 9501,
  };

  explicit QVEmailDialog(const std::vector<std::string>& paths) : attachmentPaths(paths) {}

  // Asks for the e-mail settings first while they were never accepted; then the dialog's end
  // code (0 when it was not shown).
  int Run(LWindow* parent);

  void OnInitDialog() override;
  bool OnOK() override;
  void OnCommand(int command, int extraDetail) override;
  void OnHelp() override;
  void OnSize(int x, int y, int width, int height) override;

  // The typed recipients, subject and body become the defaults.
  void SaveDefaults();
  // Keeps what was typed, runs the e-mail settings and, when they are accepted, fills the fields
  // again (now with the last typed address).
  void OpenEmailSettings();

  std::vector<std::string> attachmentPaths;
  char recipients[260] = {};

 private:
  void FillFields();
  LWindow* parent_ = nullptr;
};

// The recipient the dialog shows as it opens: the default address while one is set and the
// dialog was not reopened from the e-mail settings, else the last one typed.
std::string EmailDialogStartAddress();
// What a failed send says: a hint about webmail account security when the configured SMTP host
// belongs to one of the large webmail services, else "Sending email failed".
const char* EmailDialogFailureText();

// The history of the "Send To:" box: section "Contacts", keys "Item 0" (the last text) onwards.
extern const char* const kEmailContactsSection;

// The main window's e-mail command with the newer dialog off: true when the message was sent.
bool RunEmailArchiveDialog(LWindow* parent, const std::vector<std::string>& paths);
