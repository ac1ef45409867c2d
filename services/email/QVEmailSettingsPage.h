// The e-mail page of the options sheet: the send method with the SMTP account, and the defaults
// the e-mail dialogs fill in (recipient, subject and body). The password goes to the desktop's
// Secret Service, never to the settings file.
#pragma once

#include <string>

#include "gui/windows/LPropertySheet.h"
#include "services/email/QVEmailSettingsDialog.h"

struct EmailPageForm {
  bool defaultRecipientOn = false;
  std::string defaultRecipient;
  bool defaultMessageOn = false;
  std::string subject, body;
  bool smtp = true;  // else direct sending
  std::string host;
  bool auth = false;
  std::string user, password, reply;
  bool sendDirect = true;
};

// The checks of OK in order: 0 when the page may store, else the control and its tip.
EmailSettingsProblem CheckEmailPageForm(const EmailPageForm& form);
// Stores what OK stores (a host without a port gets ":587"); the form must have passed the checks.
void StoreEmailPageForm(const EmailPageForm& form);

class QVEmailSettingsPage : public LPropertyPage {
 public:
  enum : int {
    kMethodGroupId = 18600, kSmtpId, kHostId = 18603, kHostLabelId, kAuthId, kUserId = 18607,
    kUserLabelId, kPasswordId = 18609, kPasswordLabelId, kSendDirectId, kDirectId, kMessageGroupId,
    kReplyId, kReplyLabelId, kDefaultRecipientOnId = 18617, kDefaultRecipientId = 18619,
    kDefaultRecipientLabelId, kDefaultMessageOnId = 18622, kSubjectId = 18624, kSubjectLabelId,
    kBodyId, kBodyLabelId,
  };
  void OnInitDialog() override;
  bool OnOK() override;
  void UpdateControls() override;
  void OnCommand(int command, int extraDetail) override;
  void OnHelp() override;
};

// The page's template ("Email Settings", 652 x 569), for the sheet's AddPage.
extern const LDialogGenData kEmailSettingsPageData;
