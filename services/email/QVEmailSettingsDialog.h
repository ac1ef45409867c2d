// The "Email Settings" dialog: how mail is sent (the desktop's mail program, sendmail, directly to
// the recipients' mail servers, or an SMTP server with its account) and the reply address. The
// password goes to the desktop's Secret Service, never to the settings file.
#pragma once

#include <string>

#include "gui/framework/LDialog.h"

class QVEmailSettingsDialog : public LDialog {
 public:
  enum : int {
    kMethodGroupId = 101,
    kMailAppId = 104,
    kSendmailId = 105,
    kDirectId = 106,
    kSmtpId = 108,
    kHostId = 110,
    kHostLabelId = 111,
    kUserId = 113,
    kUserLabelId = 114,
    kPasswordId = 115,
    kPasswordLabelId = 116,
    kSecureId = 117,
    kDownSendId = 118,
    kReplyGroupId = 122,
    kReplyId = 123,
    kReplyLabelId = 124,
    kHostTextChanged = 9000,
    kHostSelectionChanged = 9001,
  };

  void OnInitDialog() override;
  bool OnOK() override;
  void UpdateControls() override;
  void OnCommand(int command, int extraDetail) override;
  void OnHelp() override;
  void OnSize(int x, int y, int width, int height) override;
  void OnDestroy() override;
};

// Runs the dialog over the parent; true when it was accepted.
bool RunEmailSettingsDialog(LWindow* parent);

// The host an entry of the host box names: the text between "[" and "]" of a provider entry, the
// trimmed text otherwise, empty for the list's heading and separator entries.
std::string HostOfProviderEntry(const std::string& text);

// The dialog's entries as typed, and the check OK makes: 0 when they can be stored, else the
// control that shows the tip with its text and title.
struct EmailSettingsForm {
  int method = 0;  // one of the four radio ids
  std::string host, user, password, reply;
};
struct EmailSettingsProblem {
  int control = 0;
  const char* tip = "";
  const char* title = "";
};
EmailSettingsProblem CheckEmailSettingsForm(const EmailSettingsForm& form);

// The provider entries of the host box, heading and separator included, null-terminated.
extern const char* const kEmailProviderEntries[];
