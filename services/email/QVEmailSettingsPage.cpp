#include "services/email/QVEmailSettingsPage.h"

#include <algorithm>
#include <utility>

#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "gui/framework/LControlFlags.h"
#include "gui/framework/LThemeMetrics.h"
#include "services/email/EmailAddress.h"
#include "services/email/EmailDefaults.h"
#include "services/email/EmailSettings.h"
#include "services/help/HelpLinks.h"

namespace {

constexpr int kHelpArticle = 10018;

LStaticTextFlags LeftLabel() {
  LStaticTextFlags flags;
  flags.horizontalAlign = 0;
  flags.verticalAlign = 1;
  return flags;
}

std::string ControlText(const LWindow* page, int id) {
  std::string text;
  page->GetControlTextLong(id, &text);
  return TrimEmailField(text);
}

}  // namespace

const LDialogGenData kEmailSettingsPageData("Email Settings", 652, 569, nullptr, false);

EmailSettingsProblem CheckEmailPageForm(const EmailPageForm& f) {
  using P = QVEmailSettingsPage;
  if (f.defaultRecipientOn) {
    if (f.defaultRecipient.empty()) return {P::kDefaultRecipientId, "You must enter an email address to use as the default", ""};
    if (!IsValidEmailAddressList(f.defaultRecipient.c_str())) return {P::kDefaultRecipientId, "Email address is invalid", ""};
  }
  if (f.host.empty() && f.user.empty() && f.password.empty() && f.reply.empty()) return {};
  if (f.smtp) {
    if (f.host.empty()) return {P::kHostId, "You must enter an email host to use SMTP email", ""};
    if (f.auth && f.user.empty()) return {P::kUserId, "User must enter a user name if authorization is required", ""};
  }
  if (f.reply.empty()) return {P::kReplyId, "You must enter an email address to use SMTP email", ""};
  if (!IsValidEmailAddressList(f.reply.c_str())) return {P::kReplyId, "Email address is invalid", ""};
  return {};
}

void StoreEmailPageForm(const EmailPageForm& f) {
  WriteSetting(SettingsKeys::kEmailDefaultRecipientOn, f.defaultRecipientOn);
  if (f.defaultRecipientOn) {
    if (ReadSetting(SettingsKeys::kEmailDefaultRecipient) != f.defaultRecipient)
      WriteSetting(SettingsKeys::kEmailLastAddress, f.defaultRecipient);
    WriteSetting(SettingsKeys::kEmailDefaultRecipient, f.defaultRecipient);
  }
  WriteSetting(SettingsKeys::kEmailDefaultMessageOn, f.defaultMessageOn);
  if (f.defaultMessageOn) {
    WriteSetting(SettingsKeys::kEmailDefaultSubject, f.subject);
    WriteDefaultEmailBody(f.body);
  }
  EmailSettings s = LoadEmailSettings();
  if (f.host.empty() && f.user.empty() && f.password.empty() && f.reply.empty()) {
    StoreSmtpPasswordField(s.smtpHost, s.userName, "");
    s.smtpHost.clear();
    s.userName.clear();
    s.replyTo.clear();
  } else {
    s.replyTo = f.reply;
    s.useSmtpHost = f.smtp;
    WriteSetting(EmailKeys::kUseMapi, false);
    if (f.smtp) {
      s.smtpHost = f.host.find(':') == std::string::npos ? f.host + ":587" : f.host;
      WriteSetting(EmailKeys::kSmtpAuthOn, f.auth);
      if (f.auth) {
        s.userName = f.user;
        StoreSmtpPasswordField(s.smtpHost, s.userName, f.password);
      }
      s.sendDirect = f.sendDirect;
    }
  }
  // The page leaves the route of the settings dialog (mail program, sendmail) and its "viewed"
  // mark as they are.
  const bool viewed = s.viewed;
  StoreEmailSettings(s);
  if (!viewed) WriteSetting(EmailKeys::kViewed, false);
  WriteSetting(SettingsKeys::kEmailSet, true);
}

void QVEmailSettingsPage::OnInitDialog() {
  SetEmailDefaultsOnce();
  const LStaticTextFlags left = LeftLabel();
  LTextInputFlags input;
  input.horizontalAlign = 0;
  LTextInputFlags secret = input;
  secret.password = true;
  // Rows 32 units apart fill the page's 569 units, as the other pages space theirs. The fields
  // stand at the theme's heights, their labels level with them: a field's row grows by what its
  // field is taller than the model's (21 units, a combo box 22), and the rows and groups below
  // move down.
  constexpr int kPitch = 32;
  const int fieldH = ThemePartHeightInPoints(this, AKThemePart::kEntry, 21);
  const int comboH = ThemeComboBoxHeightInPoints(this, 22);
  int y = 38;
  auto next = [&] { return std::exchange(y, y + kPitch); };
  // A labelled field's row: the field's top, the row's pitch grown by the field's height.
  auto fieldRow = [&](int labelId, const char* label, int labelX, int labelW, int h, int model = 21) {
    const int top = std::exchange(y, y + kPitch + std::max(0, h - model));
    CreateLabelBesideAt(labelId, label, left, labelX, labelW, top, h);
    return top;
  };
  const int methodGrowth = std::max(0, comboH - 22) + 2 * std::max(0, fieldH - 21);
  CreateGroupBoxAt(kMethodGroupId, "Send Method", 0, 18, 14, 616, 6 * kPitch + methodGrowth + 21 + 36);
  BeginRadioGroup();
  CreateRadioButtonAt(kSmtpId, "Send using a SMTP server", 30, next(), 590, 21);
  CreateComboBoxAt(kHostId, 210, fieldRow(kHostLabelId, "SMTP host:", 54, 150, comboH, 22), 240, comboH);
  CreateCheckBoxAt(kAuthId, "Server requires authorization", 54, next(), 560, 21);
  CreateEditAt(kUserId, input, 210, fieldRow(kUserLabelId, "Username:", 74, 130, fieldH), 240, fieldH);
  CreateEditAt(kPasswordId, secret, 210, fieldRow(kPasswordLabelId, "Password:", 74, 130, fieldH), 240, fieldH);
  CreateCheckBoxAt(kSendDirectId, "Attempt to send directly if SMTP connection fails", 54, next(), 560, 21);
  CreateRadioButtonAt(kDirectId, "Send directly (work as own email server)", 30, y, 590, 21);
  const int messageTop = y + 21 + 20;
  y = messageTop + 24;
  const int messageGrowth = 3 * std::max(0, fieldH - 21);
  CreateGroupBoxAt(kMessageGroupId, "Message Options", 0, 18, messageTop, 616, 5 * kPitch + messageGrowth + 85 + 36);
  CreateEditAt(kReplyId, input, 210, fieldRow(kReplyLabelId, "Default reply email:", 30, 170, fieldH), 400, fieldH);
  CreateCheckBoxAt(kDefaultRecipientOnId, "Use custom address for sending email", 30, next(), 580, 21);
  CreateEditAt(kDefaultRecipientId, input, 210, fieldRow(kDefaultRecipientLabelId, "Send to address:", 54, 150, fieldH),
               400, fieldH);
  CreateCheckBoxAt(kDefaultMessageOnId, "Use custom subject and body", 30, next(), 580, 21);
  CreateEditAt(kSubjectId, input, 210, fieldRow(kSubjectLabelId, "Subject:", 54, 150, fieldH), 400, fieldH);
  CreateStaticTextAt(kBodyLabelId, "Body:", left, 54, y, 150, 21);
  LEditFlags bodyFlags;
  bodyFlags.border = true;
  bodyFlags.vScroller = true;
  CreateEditViewAt(kBodyId, bodyFlags, 210, y, 400, 85);

  const EmailSettings s = LoadEmailSettings();
  SetButtonCheck(kDefaultRecipientOnId, ReadSetting(SettingsKeys::kEmailDefaultRecipientOn));
  SetButtonCheck(kDefaultMessageOnId, ReadSetting(SettingsKeys::kEmailDefaultMessageOn));
  SetControlText(kSubjectId, ReadSetting(SettingsKeys::kEmailDefaultSubject).c_str());
  SetControlText(kDefaultRecipientId, ReadSetting(SettingsKeys::kEmailDefaultRecipient).c_str());
  std::string body;
  ReadDefaultEmailBody(&body);
  SetEditViewText(kBodyId, body.c_str());
  SetButtonCheck(s.useSmtpHost ? kSmtpId : kDirectId, true);
  const bool authOn = ReadSetting(EmailKeys::kSmtpAuthOn);
  SetButtonCheck(kAuthId, authOn);
  if (authOn) {
    SetControlText(kUserId, s.userName.c_str());
    SetPasswordText(kPasswordId, RecallSmtpPassword(s.smtpHost, s.userName).c_str());
  }
  for (int i = 1; kEmailProviderEntries[i]; ++i) AddComboBoxItem(kHostId, kEmailProviderEntries[i]);
  SetComboBoxText(kHostId, s.smtpHost.c_str());
  SetControlText(kReplyId, s.replyTo.c_str());
  SetButtonCheck(kSendDirectId, s.sendDirect);
  UpdateControls();
}

void QVEmailSettingsPage::UpdateControls() {
  const bool message = IsButtonChecked(kDefaultMessageOnId);
  for (int id : {kSubjectId, kSubjectLabelId, kBodyId, kBodyLabelId}) EnableControl(id, message);
  const bool recipient = IsButtonChecked(kDefaultRecipientOnId);
  for (int id : {kDefaultRecipientId, kDefaultRecipientLabelId}) EnableControl(id, recipient);
  const bool smtp = IsButtonChecked(kSmtpId);
  for (int id : {kHostId, kHostLabelId, kAuthId, kSendDirectId}) EnableControl(id, smtp);
  const bool auth = smtp && IsButtonChecked(kAuthId);
  for (int id : {kUserId, kUserLabelId, kPasswordId, kPasswordLabelId}) EnableControl(id, auth);
}

void QVEmailSettingsPage::OnCommand(int command, int extraDetail) {
  LPropertyPage::OnCommand(command, extraDetail);
  UpdateControls();
}

void QVEmailSettingsPage::OnHelp() { OpenKnowledgeBaseArticle(kHelpArticle); }

bool QVEmailSettingsPage::OnOK() {
  EmailPageForm f;
  f.defaultRecipientOn = IsButtonChecked(kDefaultRecipientOnId);
  f.defaultRecipient = ControlText(this, kDefaultRecipientId);
  f.defaultMessageOn = IsButtonChecked(kDefaultMessageOnId);
  f.subject = ControlText(this, kSubjectId);
  GetControlTextLong(kBodyId, &f.body);
  f.smtp = IsButtonChecked(kSmtpId);
  char host[260] = {};
  GetComboBoxText(kHostId, host);
  f.host = HostOfProviderEntry(host);
  f.auth = IsButtonChecked(kAuthId);
  f.user = ControlText(this, kUserId);
  GetControlTextLong(kPasswordId, &f.password);  // kept as typed, blanks included
  f.reply = ControlText(this, kReplyId);
  f.sendDirect = IsButtonChecked(kSendDirectId);
  const EmailSettingsProblem problem = CheckEmailPageForm(f);
  if (problem.control) {
    ShowBubbleTip(&bubbleTip, problem.control, problem.tip);
    return false;
  }
  StoreEmailPageForm(f);
  return true;
}
