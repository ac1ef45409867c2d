#include "services/email/QVEmailDialog.h"

#include <algorithm>
#include <cmath>

#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "gui/framework/LControlFlags.h"
#include "gui/framework/LThemeMetrics.h"
#include "gui/windows/LMessageBox.h"
#include "services/email/EmailAddress.h"
#include "services/email/EmailDefaults.h"
#include "services/email/EmailJob.h"
#include "services/email/EmailSettings.h"
#include "services/email/QVEmailSettingsDialog.h"
#include "services/email/QVSendEmailTask.h"
#include "services/help/HelpLinks.h"
#include "gui/cocoa/LCocoaControls.h"

namespace {

constexpr int kHelpArticle = 10018;
constexpr int kHistoryLimit = 9;

int Round(float v) { return int(v + 0.5f); }

std::string ControlText(const LWindow* window, int id) {
  std::string text;
  window->GetControlTextLong(id, &text);
  return text;
}

}  // namespace

const char* const kEmailContactsSection = EmailContactKeys::kItem.section;

std::string EmailDialogStartAddress() {
  if (ReadSetting(SettingsKeys::kEmailDefaultRecipientOn) && !ReadSetting(SettingsKeys::kEmailUseLastAddress))
    return ReadSetting(SettingsKeys::kEmailDefaultRecipient);
  return ReadSetting(SettingsKeys::kEmailLastAddress);
}

const char* EmailDialogFailureText() {
  const EmailSettings s = LoadEmailSettings();
  const bool smtpOn = ReadSetting(LFlagSetting{EmailKeys::kUseSmtpHost.section, EmailKeys::kUseSmtpHost.key, false});
  std::string host = s.smtpHost;
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return char(tolower(c)); });
  if (smtpOn && (host.find("gmail.com") != std::string::npos || host.find("yahoo.com") != std::string::npos))
    return "Please check if your email and password have been set up correctly.\r\nYou can also try lowering "
           "your app security access.";
  return "Sending email failed";
}

int QVEmailDialog::Run(LWindow* parent) {
  parent_ = parent;
  AKView* parentView = parent ? parent->view : nullptr;
  if (!LoadEmailSettings().viewed) {
    if (!AskOkCancelWithLabels(parentView,
                               "Email configuration has not been set up yet.  Would you like to set up your "
                               "email configuration now?",
                               "Email Configuration", "Open Email Settings", "Cancel"))
      return 0;
    if (!RunEmailSettingsDialog(parent)) return 0;
  }
  darkTheme = IsDarkThemeEnabled();
  return DoModalWithSize(parentView, 200, 200);
}

void QVEmailDialog::OnInitDialog() {
  SetTitle("Send Archive as Email");
  LStaticTextFlags label;
  label.horizontalAlign = 0;
  label.verticalAlign = 1;
  CreateStaticTextWithFlags(kRecipientLabelId, "Send To:", label);
  CreateComboBox(kRecipientId);
  CreateSeparator(kSeparatorId);
  CreateGroupBox(kMessageGroupId, "Message Content");
  CreateStaticTextWithFlags(kSubjectLabelId, "Subject:", label);
  LTextInputFlags input;
  input.horizontalAlign = 0;
  CreateEdit(kSubjectId, input);
  CreateStaticTextWithFlags(kBodyLabelId, "Body:", label);
  LEditFlags body;
  body.border = true;
  body.vScroller = true;
  CreateEditView(kBodyId, body);
  CreateCheckBox(kKeepDefaultsId, "Keep these settings as my defaults");
  CreatePushButton(kSettingsButtonId, "Email Settings...");
  CreateSeparator(kButtonSeparatorId);
  CreateOKCancelHelpButtonsWithText("Send");
  FillFields();
  const int W = Round(80 * charWidthPixels), H = ContentHeight();
  SetWindowSize(W, H);
  OnSize(0, 0, W, H);
  FocusControl(kRecipientId);
  CenterOnParent();
}

void QVEmailDialog::FillFields() {
  LoadComboBoxHistory(kRecipientId, kEmailContactsSection, EmailContactKeys::kItem.prefix);
  const std::string address = EmailDialogStartAddress();
  bool listed = false;
  for (int i = 0, n = GetComboBoxItemCount(kRecipientId); i < n && !address.empty(); ++i) {
    char item[260] = {};
    GetComboBoxItemText(kRecipientId, i, item);
    listed = listed || address == item;
  }
  if (!listed && !address.empty() && ReadSetting(SettingsKeys::kEmailDefaultRecipientOn)) {
    AddComboBoxItem(kRecipientId, address.c_str());
    listed = true;
  }
  SetComboBoxText(kRecipientId, listed ? address.c_str() : "");
  WriteSetting(SettingsKeys::kEmailUseLastAddress, false);
  if (ReadSetting(SettingsKeys::kEmailDefaultMessageOn)) {
    SetControlText(kSubjectId, ReadSetting(SettingsKeys::kEmailDefaultSubject).c_str());
    std::string text;
    if (ReadDefaultEmailBody(&text)) SetEditViewText(kBodyId, text.c_str());
  }
  SetButtonCheck(kKeepDefaultsId, ReadSetting(SettingsKeys::kEmailKeepDefaults));
}

int QVEmailDialog::ContentHeight() const {
  const float ch = charHeightPixels;
  const int row = Round(1.23f * ch), gap = Round(0.5f * ch), top = Round(0.94f * ch);
  const int body = Round(4.5f * ch);
  // The recipient, subject and settings rows as tall as the theme's combo box, field and button.
  const int growth = ThemeComboBoxHeight(this, row) + ThemePartHeight(this, AKThemePart::kEntry, row) +
                     ThemePartHeight(this, AKThemePart::kButton, row) - 3 * row;
  return top + row + gap + gap + (row + gap) + (row + gap) + body + 2 * gap + row + gap + gap + growth +
         GetButtonAreaHeight() + top;
}

void QVEmailDialog::OnSize(int x, int y, int w, int h) {
  const float cw = charWidthPixels, ch = charHeightPixels;
  const int margin = Round(2 * cw), top = Round(0.94f * ch), row = Round(1.23f * ch), gap = Round(0.5f * ch);
  const int inner = margin + Round(1.5f * cw), labelW = Round(9 * cw), right = w - margin;
  const int body = Round(4.5f * ch);
  const int comboH = ThemeComboBoxHeight(this, row), fieldH = ThemePartHeight(this, AKThemePart::kEntry, row);
  const int buttonH = ThemePartHeight(this, AKThemePart::kButton, row);
  // A label's text on the line of the field beside it.
  auto labelTop = [this](int fieldTop, int fieldH) { return int(std::lround(LabelTopBeside(this, fieldTop, fieldH, true))); };
  int yy = y + top;
  MoveControl(kRecipientLabelId, x + margin, labelTop(yy, comboH), labelW, row);
  MoveControl(kRecipientId, x + margin + labelW, yy, right - margin - labelW, comboH);
  yy += comboH + gap;
  MoveControl(kSeparatorId, x + margin, yy, right - margin, 2);
  yy += gap;
  const int groupTop = yy;
  yy += row + gap;
  MoveControl(kSubjectLabelId, x + inner, labelTop(yy, fieldH), labelW, row);
  MoveControl(kSubjectId, x + inner + labelW, yy, right - 2 * inner + margin - labelW, fieldH);
  yy += fieldH + gap;
  MoveControl(kBodyLabelId, x + inner, yy, labelW, row);
  MoveControl(kBodyId, x + inner + labelW, yy, right - 2 * inner + margin - labelW, body);
  yy += body + gap;
  MoveControl(kMessageGroupId, x + margin, groupTop, right - margin, yy - groupTop);
  yy += gap;
  const int buttonW = Round(18 * cw);
  MoveControl(kKeepDefaultsId, x + margin, yy + (buttonH - row) / 2, right - 2 * margin - buttonW, row);
  MoveControl(kSettingsButtonId, right - buttonW, yy, buttonW, buttonH);
  yy += buttonH + gap;
  MoveControl(kButtonSeparatorId, x + margin, yy, right - margin, 2);
  LayoutStandardButtons(0, 0, w, h);
}

void QVEmailDialog::OnCommand(int command, int extraDetail) {
  if (command == kSettingsButtonId) {
    OpenEmailSettings();
    return;
  }
  LDialog::OnCommand(command, extraDetail);
}

void QVEmailDialog::OnHelp() { OpenKnowledgeBaseArticle(kHelpArticle); }

void QVEmailDialog::SaveDefaults() {
  char address[260] = {};
  GetComboBoxText(kRecipientId, address);
  WriteSetting(SettingsKeys::kEmailDefaultRecipient, address);
  WriteSetting(SettingsKeys::kEmailDefaultRecipientOn, true);
  WriteSetting(SettingsKeys::kEmailDefaultSubject, CutUtf8(ControlText(this, kSubjectId), 259));
  WriteDefaultEmailBody(ControlText(this, kBodyId));
}

void QVEmailDialog::OpenEmailSettings() {
  SaveDefaults();
  char address[260] = {};
  GetComboBoxText(kRecipientId, address);
  WriteSetting(SettingsKeys::kEmailUseLastAddress, true);
  WriteSetting(SettingsKeys::kEmailLastAddress, address);
  WriteSetting(SettingsKeys::kEmailKeepDefaults, IsButtonChecked(kKeepDefaultsId));
  if (RunEmailSettingsDialog(parent_ ? parent_ : this)) FillFields();
}

bool QVEmailDialog::OnOK() {
  GetComboBoxText(kRecipientId, recipients);
  CopyUtf8Bounded(TrimEmailField(recipients), recipients, sizeof recipients);
  SaveComboBoxHistory(kRecipientId, kEmailContactsSection, EmailContactKeys::kItem.prefix, kHistoryLimit);
  if (!recipients[0]) {
    ShowBubbleTip(&bubbleTip, kRecipientId, "You must enter an email address");
    return false;
  }
  if (!IsValidEmailAddressList(recipients)) {
    ShowBubbleTip(&bubbleTip, kRecipientId, "Email address is invalid");
    return false;
  }
  const std::string subject = CutUtf8(ControlText(this, kSubjectId), 259);
  // Mail wants CR LF line ends; the edit view gives LF.
  std::string body;
  for (char c : ControlText(this, kBodyId)) {
    if (c == '\r') continue;
    if (c == '\n') body += '\r';
    body += c;
  }
  if (subject.empty() && !AskYesNoWithLabels(view, "Subject Field is empty. Do you wish to proceed?", "Empty Subject", "Yes", "No"))
    return false;
  const bool keep = IsButtonChecked(kKeepDefaultsId);
  WriteSetting(SettingsKeys::kEmailKeepDefaults, keep);
  if (keep) {
    SaveDefaults();
    WriteSetting(SettingsKeys::kEmailDefaultRecipientOn, true);
    WriteSetting(SettingsKeys::kEmailDefaultMessageOn, true);
  }
  WriteSetting(SettingsKeys::kEmailLastAddress, recipients);

  SetEmailDefaultsOnce();
  std::vector<const char*> paths;
  for (const std::string& path : attachmentPaths) paths.push_back(path.c_str());
  EmailJob job;
  job.recipients = recipients;
  job.subject = subject.c_str();
  job.body = body.c_str();
  job.attachmentPaths = paths.empty() ? nullptr : paths.data();
  job.attachmentCount = paths.size();
  CopyUtf8Bounded(LoadEmailSettings().replyTo, job.sender, sizeof job.sender);
  const int result = RunSendEmailTask(view, "Sending Email ...", job);
  if (result == 0) return true;
  if (result == 1) {
    LMessageBox box(view, "Sending email aborted", "Error Sending Email");
    box.DoModal();
  } else if (AskYesNoWithLabels(view, EmailDialogFailureText(), "Error Sending Email", "Go to page", "No")) {
    OpenKnowledgeBaseArticle(kHelpArticle);
  }
  return false;
}

bool RunEmailArchiveDialog(LWindow* parent, const std::vector<std::string>& paths) {
  QVEmailDialog dialog(paths);
  return dialog.Run(parent) == 1;
}
