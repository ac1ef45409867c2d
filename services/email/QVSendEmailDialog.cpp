#include "services/email/QVSendEmailDialog.h"

#include <cmath>
#include <cstring>

#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/layout/selfdrawn/LSelfDrawnButton.h"
#include "gui/layout/selfdrawn/LSelfDrawnEdit.h"
#include "gui/layout/selfdrawn/LSelfDrawnHistoryEdit.h"
#include "gui/layout/selfdrawn/LSelfDrawnTextView.h"
#include "gui/windows/LMessageBox.h"
#include "services/email/EmailAddress.h"
#include "services/email/EmailDefaults.h"
#include "services/email/EmailJob.h"
#include "services/email/EmailSettings.h"
#include "services/email/QVEmailSettingsDialog.h"
#include "services/email/QVSendEmailTask.h"
#include "services/help/HelpLinks.h"

namespace {

constexpr int kHelpArticle = 10018;

// Dialog geometry in character widths and heights.
constexpr float kMarginX = 2, kMarginY = 0.5f, kLabelWidth = 15, kRowHeight = 2, kBodyHeight = 16,
                kFooterHeight = 6.5f, kButtonWidth = 13.5f, kRowGap = 0.5f;

// Bare line feeds become CR LF; a text that already holds a CR is kept as it is.
std::string WithCrLf(const std::string& text) {
  if (text.find('\r') != std::string::npos || text.find('\n') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void SetRect(float out[4], float left, float top, float width, float height) {
  out[0] = std::round(left), out[1] = std::round(top);
  out[2] = std::round(left + width), out[3] = std::round(top + height);
}

}  // namespace

SendEmailFields CheckSendEmailFields(const std::string& recipients, const std::string& subject,
                                     const std::string& body, const std::string& footer) {
  SendEmailFields out;
  if (!IsValidEmailAddressList(CutUtf8(recipients, 259).c_str())) {
    out.failedControl = QVSendEmailDialogBase::kRecipientId;
    out.tip = "Please enter a valid email address.";
    return out;
  }
  out.subject = TrimEmailField(subject);
  if (out.subject.empty()) {
    out.failedControl = QVSendEmailDialogBase::kSubjectId;
    out.tip = "Subject is empty.";
    return out;
  }
  out.body = TrimEmailField(body);
  if (out.body.empty()) {
    out.failedControl = QVSendEmailDialogBase::kBodyId;
    out.tip = "Body is empty.";
    return out;
  }
  out.body = WithCrLf(out.body);
  if (!footer.empty()) out.body += "\r\n\r\n\r\n" + WithCrLf(footer);
  return out;
}

bool QVSendEmailDialogBase::Run(LWindow* parent, const char* footerText, const char* subjectText,
                                const char* attachments, const std::string& bodyText,
                                bool attachmentOn) {
  CopyUtf8Bounded(footerText ? footerText : "", footer, sizeof footer);
  CopyUtf8Bounded(subjectText ? subjectText : "", subject, sizeof subject);
  CopyUtf8Bounded(attachments ? attachments : "", attachmentText, sizeof attachmentText);
  body = bodyText;
  attachmentEnabled = attachmentOn;
  return RunModal(parent, 95, 35.75f);
}

void QVSendEmailDialogBase::CreateControls() {
  SetTitle("Send Email");
  if (!popupList) popupList = CreateSelfDrawnSuggestionList(this, kSuggestionListId)->handle;
  const float none[4] = {0, 0, 0, 0};
  auto label = [&](int id, const char* text) {
    LSelfDrawnLabel* l = CreateSelfDrawnLabel(this, id, none);
    l->SetText(text);
    l->format.verticalAlignment = 1;
  };
  label(kSendToLabelId, "Send To:");
  recipientEdit = CreateSelfDrawnChild<LSelfDrawnHistoryEdit>(this, none, kRecipientId);
  history.clear();
  const int32_t count = ReadSetting(EmailRecipientKeys::kCount);
  for (int32_t n = 1; n <= count && n <= int32_t(LSelfDrawnHistoryEdit::kMaxEntries); ++n) {
    const std::string value = ReadSetting(EmailRecipientKeys::kItem, std::to_string(n));
    if (!value.empty()) AddHistoryEntry(value.c_str());
  }
  label(kSubjectLabelId, "Subject:");
  subjectEdit = CreateSelfDrawnEdit(this, kSubjectId, none);
  subjectEdit->SetText(subject);
  bodyView = CreateSelfDrawnTextView(this, kBodyId, none);
  bodyView->SetText(body);
  label(kFooterLabelId, "Footer:");
  footerView = CreateSelfDrawnTextView(this, kFooterId, none);
  ResetFooter();
  label(kAttachmentLabelId, "Attachment:");
  attachmentEdit = CreateSelfDrawnEdit(this, kAttachmentId, none);
  attachmentEdit->SetText(attachmentText);
  LSelfDrawnMessage enable(SDM_Enable, attachmentEnabled, 0);
  attachmentEdit->HandleMessage(enable);
  LSelfDrawnSeparatorLine* line = CreateSelfDrawnSeparatorLine(this, kSeparatorId, none);
  line->lineColor = LGuiColor{0x3000, 0x3000, 0x3000};
  CreateSelfDrawnButton(this, kSettingsButtonId, none)->SetText("Settings...");
  CreateSelfDrawnDefaultButton(this, "Send", none);
  CreateSelfDrawnButton(this, kCommandCancel, none)->SetText("Cancel");
  CreateSelfDrawnButton(this, kCommandHelp, none)->SetText("Help");
  focusRing = true;
  OnLayout();
  SetFocus(recipientEdit->handle, true);
}

void QVSendEmailDialogBase::OnLayout() {
  if (!recipientEdit) return;
  const float cw = float(ScaleX(1.0f)), ch = float(ScaleY(1.0f));
  if (cw <= 0 || ch <= 0) return;
  const float width = std::round(Width()), height = std::round(Height());
  const float left = kMarginX * cw, right = width - kMarginX * cw;
  const float fieldLeft = left + kLabelWidth * cw, fieldWidth = std::max(right - fieldLeft, 10 * cw);
  const float row = kRowHeight * ch, gap = kRowGap * ch;
  // The body takes what the window gives beyond the fixed rows.
  const float fixed = 2 * kMarginY * ch + 4 * row + kFooterHeight * ch + row / 2 + row + 6 * gap;
  const float bodyHeight = std::max(kBodyHeight * ch, height - fixed);
  float b[4];
  float y = kMarginY * ch;
  auto place = [&](int id, const float r[4]) {
    LSelfDrawnMessage m(SDM_SetBounds, reinterpret_cast<uint64_t>(r), 16);
    SendMessageToChildById(id, m);
  };
  auto labelled = [&](int labelId, int fieldId, float h) {
    SetRect(b, left, y, kLabelWidth * cw, std::min(h, row));
    place(labelId, b);
    SetRect(b, fieldLeft, y, fieldWidth, h);
    place(fieldId, b);
    y += h + gap;
  };
  labelled(kSendToLabelId, kRecipientId, row);
  labelled(kSubjectLabelId, kSubjectId, row);
  SetRect(b, fieldLeft, y, fieldWidth, bodyHeight);
  place(kBodyId, b);
  y += bodyHeight + gap;
  labelled(kFooterLabelId, kFooterId, kFooterHeight * ch);
  labelled(kAttachmentLabelId, kAttachmentId, row);
  SetRect(b, left, y, right - left, row / 2);
  place(kSeparatorId, b);
  y += row / 2 + gap;
  const float buttonWidth = kButtonWidth * cw, buttonGap = cw;
  SetRect(b, left, y, buttonWidth, row);
  place(kSettingsButtonId, b);
  float x = right - buttonWidth;
  for (int id : {kCommandHelp, kCommandCancel, kCommandOK}) {
    SetRect(b, x, y, buttonWidth, row);
    place(id, b);
    x -= buttonWidth + buttonGap;
  }
  Invalidate();
}

void QVSendEmailDialogBase::OnCommand(int command, int64_t argument) {
  if (command == kSettingsButtonId) {
    RunEmailSettingsDialog(host.get());
    return;
  }
  LSelfDrawnWindow::OnCommand(command, argument);
}

std::string QVSendEmailDialogBase::BuildFooterText() const {
  std::string text = footer;
  if (!text.empty()) text += "\n";
  text += kProductPageUrl;
  return CutUtf8(text, 259);
}

bool QVSendEmailDialogBase::ResetFooter() {
  const std::string text = BuildFooterText();
  if (!footerView || footerView->GetText() == text) return false;
  footerView->SetText(text);
  return true;
}

void QVSendEmailDialogBase::AddHistoryEntry(const std::string& text) {
  for (const std::string& entry : history)
    if (entry == text) return;
  history.push_back(text);
  if (recipientEdit) recipientEdit->AddEntry(text.c_str());
}

void QVSendEmailDialogBase::SaveHistory() const {
  WriteSetting(EmailRecipientKeys::kCount, history.size());
  for (size_t n = 0; n < history.size(); ++n)
    WriteSetting(EmailRecipientKeys::kItem, std::to_string(n + 1), history[n]);
}

std::string QVSendEmailDialogBase::RecipientText() const {
  return recipientEdit ? CutUtf8(recipientEdit->GetText(), 259) : "";
}
void QVSendEmailDialogBase::SetRecipientText(const std::string& text) {
  if (recipientEdit) recipientEdit->SetText(text);
}
std::string QVSendEmailDialogBase::SubjectText() const {
  return subjectEdit ? CutUtf8(subjectEdit->GetText(), 259) : "";
}
void QVSendEmailDialogBase::SetSubjectText(const std::string& text) {
  if (subjectEdit) subjectEdit->SetText(text);
}
std::string QVSendEmailDialogBase::BodyText() const { return bodyView ? bodyView->GetText() : ""; }
void QVSendEmailDialogBase::SetBodyText(const std::string& text) {
  if (bodyView) bodyView->SetText(text);
}
std::string QVSendEmailDialogBase::FooterText() const {
  return footerView ? footerView->GetText() : "";
}

void QVSendEmailDialog::CreateControls() {
  QVSendEmailDialogBase::CreateControls();
  if (ReadSetting(SettingsKeys::kEmailDefaultRecipientOn)) SetRecipientText(ReadSetting(SettingsKeys::kEmailDefaultRecipient));
  if (ReadSetting(SettingsKeys::kEmailDefaultMessageOn)) {
    SetSubjectText(ReadSetting(SettingsKeys::kEmailDefaultSubject));
    std::string defaultBody;
    if (ReadDefaultEmailBody(&defaultBody)) SetBodyText(defaultBody);
  }
}

bool QVSendEmailDialog::CanAccept() {
  const std::string recipients = RecipientText();
  const SendEmailFields fields = CheckSendEmailFields(recipients, SubjectText(), BodyText(), FooterText());
  if (fields.failedControl) {
    ShowBubbleTipForChild(fields.failedControl, fields.tip);
    return false;
  }
  if (!LoadEmailSettings().viewed && !RunEmailSettingsDialog(host.get())) return false;
  SetEmailDefaultsOnce();
  std::vector<const char*> paths;
  for (const std::string& path : attachmentPaths) paths.push_back(path.c_str());
  EmailJob job;
  job.recipients = recipients.c_str();
  job.subject = fields.subject.c_str();
  job.body = fields.body.c_str();
  job.attachmentPaths = paths.empty() ? nullptr : paths.data();
  job.attachmentCount = paths.size();
  CopyUtf8Bounded(LoadEmailSettings().replyTo, job.sender, sizeof job.sender);
  const int result = RunSendEmailTask(host ? host->view : nullptr, "Sending Email", job);
  if (result != 0) {
    LMessageBox box(host ? host->view : nullptr,
                    result == 1 ? "Sending email aborted" : "Sending email failed", "Error Sending Email");
    box.style = 2;
    box.DoModal();
    return false;
  }
  AddHistoryEntry(recipients);
  SaveHistory();
  return true;
}

void QVSendEmailDialog::OnHelp() { OpenKnowledgeBaseArticle(kHelpArticle); }

bool RunSendEmailDialog(LWindow* parent, const std::vector<std::string>& paths) {
  std::string attachments;
  for (const std::string& path : paths) attachments += (attachments.empty() ? "" : ";") + path;
  QVSendEmailDialog dialog(paths);
  return dialog.Run(parent, "This image was converted with Quorvanta Image Converter Software.",
                    "Quorvanta Image Converter Attachment", CutUtf8(attachments, 259).c_str(), "", true);
}
