/*
 * Asks for recipients, subject and body and passes them with the given files to the sending task.
 * Run puts the e-mail settings first until they have been accepted once; OnInitDialog then builds
 * the controls, and FillFields loads them from the stored defaults. When the e-mail settings are
 * opened from here, the typed values travel through the settings store and come back through
 * FillFields. OnOK checks the input, saves what is to be kept, runs the task and reports success
 * only when the mail was sent.
 */
#include "services/email/QVEmailDialog.h"

#include <algorithm>
#include <cmath>

#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/framework/LControlFlags.h"
#include "gui/framework/LThemeMetrics.h"
#include "gui/layout/LControlTable.h"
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
constexpr int kHistoryLimit = 9;

// Adding 0.5 and cutting off the fraction takes 7.5 to 8 and 7.4 to 7. This suits sizes of zero or
// more; a negative value such as -1.6 would come out as -1.
int Round(float v) { return int(v + 0.5f); }

std::string ControlText(const LWindow* window, int id) {
  std::string text;
  window->GetControlTextLong(id, &text);
  return text;
}

}  // namespace

const char* const kEmailContactsSection = EmailContactKeys::kItem.section;

// The last address wins while kEmailUseLastAddress is set, even with a default recipient on.
// OpenEmailSettings sets that flag and FillFields clears it after asking here.
std::string EmailDialogStartAddress() {
  if (ReadSetting(SettingsKeys::kEmailDefaultRecipientOn) && !ReadSetting(SettingsKeys::kEmailUseLastAddress))
    return ReadSetting(SettingsKeys::kEmailDefaultRecipient);
  return ReadSetting(SettingsKeys::kEmailLastAddress);
}

// The host is lowercased and searched for a part of the name, so "SMTP.Gmail.com:465" gets the
// hint as well. Both results are string literals, so the caller has nothing to free.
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

// Returns 0 both when the offer to open the settings is declined and when the settings dialog is
// then cancelled. The parent is kept because OpenEmailSettings later uses it as the owner. The
// size of 200 by 200 is provisional: OnInitDialog sets the real one.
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

// The rows are described to the table first, then placed, and the window is sized last, because
// its height follows from the table's.
void QVEmailDialog::OnInitDialog() {
  SetTitle("Send Archive as Email");
  LStaticTextFlags label;
  label.horizontalAlign = 0;
  label.verticalAlign = 1;
  LTextInputFlags input;
  input.horizontalAlign = 0;
  LEditFlags body;
  body.border = true;
  body.vScroller = true;
  // Rows at the theme's heights, each label level with its field; a taller field moves the rows
  // under it down and grows the message's frame.
  const float cw = charWidthPoints, ch = charHeightPoints;
  // All widths derive from the character width. With cw at 6 the margin is 12, the width 480,
  // inner 456 and labelW 54.
  const int margin = Round(2 * cw), top = Round(0.94f * ch), gap = Round(0.5f * ch);
  const int width = Round(80 * cw), inner = width - 2 * margin, labelW = Round(9 * cw);
  const int comboH = ThemeComboBoxHeightInPoints(this, 22);
  const int fieldH = ThemePartHeightInPoints(this, AKThemePart::kEntry, 21);
  // As tall as the push button stands (the theme's padding round its caption).
  const int buttonH = std::max(ThemePartHeightInPoints(this, AKThemePart::kButton, 21),
                               GetStandardButtonHeightInPoints());
  const int buttonW = Round(18 * cw), frameSide = Round(1.5f * cw);
  // The returned function captures the id, text and flags by value, so it remains usable after
  // this call has ended.
  auto labelCell = [this, label](int id, const char* text) -> LControlTable::Make {
    return [this, id, text, label](int x, int y, int w, int h) {
      CreateLabelBesideAt(id, text, label, x, w, y, h);
    };
  };
  LControlTable table;
  table.Row().Control(labelW, comboH, labelCell(kRecipientLabelId, "Send To:"),
                      LControlTable::Align::kTop);
  table.Control(inner - labelW, comboH,
                [this](int x, int y, int w, int h) { CreateComboBoxAt(kRecipientId, x, y, w, h); });
  table.Space(gap).Row().Control(
      inner, 2, [this](int x, int y, int w, int) { CreateSeparatorAt(kSeparatorId, x, y, w); });
  // The top inset leaves room for the group box's caption, one text row, plus a gap.
  table.Space(gap).Frame(frameSide, Round(1.23f * ch) + gap, frameSide, gap,
                         [this](int x, int y, int w, int h) {
                           CreateGroupBoxAt(kMessageGroupId, "Message Content", 0, x, y, w, h);
                         });
  // What the frame's two sides and the label leave: with cw at 6 this is 456 - 18 - 54 = 384.
  const int fieldW = inner - 2 * frameSide - labelW;
  table.Row().Control(labelW, fieldH, labelCell(kSubjectLabelId, "Subject:"),
                      LControlTable::Align::kTop);
  table.Control(fieldW, fieldH, [this, input](int x, int y, int w, int h) {
    CreateEditAt(kSubjectId, input, x, y, w, h);
  });
  table.Space(gap).Row().Control(
      labelW, Round(1.23f * ch),
      [this, label](int x, int y, int w, int h) {
        CreateStaticTextAt(kBodyLabelId, "Body:", label, x, y, w, h);
      },
      LControlTable::Align::kTop);
  table.Control(fieldW, Round(4.5f * ch), [this, body](int x, int y, int w, int h) {
    CreateEditViewAt(kBodyId, body, x, y, w, h);
  });
  table.EndFrame();
  // The check box takes the width that the button and the margin before it leave over, so the
  // button ends flush with the separators: 336 + 12 + 108 = 456 with cw at 6.
  table.Space(gap).Row().Control(
      inner - buttonW - margin, buttonH, [this](int x, int y, int w, int h) {
        CreateCheckBoxAt(kKeepDefaultsId, "Keep these settings as my defaults", x, y, w, h);
      });
  table.Gap(margin).Control(buttonW, buttonH, [this](int x, int y, int w, int h) {
    CreatePushButtonAt(kSettingsButtonId, "Email Settings...", x, y, w, h);
  });
  table.Space(gap).Row().Control(inner, 2, [this](int x, int y, int w, int) {
    CreateSeparatorAt(kButtonSeparatorId, x, y, w);
  });
  table.Place(margin, top);
  CreateOKCancelHelpButtonsWithText("Send");
  FillFields();
  const double s = GetBackingScaleFactor();
  // The table works in points and the window size in pixels: at a scale of 2, a width of 480
  // becomes 960. The button area's height is added after the scaling, so it counts as pixels
  // already.
  const int W = int(std::lround(width * s));
  const int H = int(std::lround((top + table.Height() + top) * s)) + GetButtonAreaHeight();
  SetWindowSize(W, H);
  LayoutStandardButtons(0, 0, W, H);
  FocusControl(kRecipientId);
  CenterOnParent();
}

// Runs when the dialog opens and again after the e-mail settings were accepted, so it must cope
// with fields that already hold text.
void QVEmailDialog::FillFields() {
  LoadComboBoxHistory(kRecipientId, kEmailContactsSection, EmailContactKeys::kItem.prefix);
  const std::string address = EmailDialogStartAddress();
  bool listed = false;
  // Looks for the address among the earlier recipients; an empty address skips the loop and leaves
  // the box blank.
  for (int i = 0, n = GetComboBoxItemCount(kRecipientId); i < n && !address.empty(); ++i) {
    char item[260] = {};
    GetComboBoxItemText(kRecipientId, i, item);
    listed = listed || address == item;
  }
  // An address missing from the history is added only while a default recipient is on. Otherwise
  // it is not shown, and the box starts empty.
  if (!listed && !address.empty() && ReadSetting(SettingsKeys::kEmailDefaultRecipientOn)) {
    AddComboBoxItem(kRecipientId, address.c_str());
    listed = true;
  }
  SetComboBoxText(kRecipientId, listed ? address.c_str() : "");
  // The flag is good for one filling. It has to be cleared after EmailDialogStartAddress has read
  // it, else the default recipient would stay hidden the next time.
  WriteSetting(SettingsKeys::kEmailUseLastAddress, false);
  // With no default message on, subject and body are left alone, so text typed before a visit to
  // the settings stays in place.
  if (ReadSetting(SettingsKeys::kEmailDefaultMessageOn)) {
    SetControlText(kSubjectId, ReadSetting(SettingsKeys::kEmailDefaultSubject).c_str());
    std::string text;
    if (ReadDefaultEmailBody(&text)) SetEditViewText(kBodyId, text.c_str());
  }
  SetButtonCheck(kKeepDefaultsId, ReadSetting(SettingsKeys::kEmailKeepDefaults));
}

// The button row follows the window's size; the rest stands where the table put it.
void QVEmailDialog::OnSize(int, int, int w, int h) { LayoutStandardButtons(0, 0, w, h); }

void QVEmailDialog::OnCommand(int command, int extraDetail) {
  if (command == kSettingsButtonId) {
    OpenEmailSettings();
    return;
  }
  LDialog::OnCommand(command, extraDetail);
}

void QVEmailDialog::OnHelp() { OpenKnowledgeBaseArticle(kHelpArticle); }

// Turns the default recipient on but not the default message; OnOK does the latter itself when the
// defaults are to be kept. The subject is cut with the same limit as in OnOK, so the stored one
// matches the one sent.
void QVEmailDialog::SaveDefaults() {
  char address[260] = {};
  GetComboBoxText(kRecipientId, address);
  WriteSetting(SettingsKeys::kEmailDefaultRecipient, address);
  WriteSetting(SettingsKeys::kEmailDefaultRecipientOn, true);
  WriteSetting(SettingsKeys::kEmailDefaultSubject, CutUtf8(ControlText(this, kSubjectId), 259));
  WriteDefaultEmailBody(ControlText(this, kBodyId));
}

// SaveDefaults also switches the default recipient on, which lets FillFields show the typed
// address even if the history does not have it. When the settings are cancelled, the fields are
// not refilled.
void QVEmailDialog::OpenEmailSettings() {
  SaveDefaults();
  char address[260] = {};
  GetComboBoxText(kRecipientId, address);
  WriteSetting(SettingsKeys::kEmailUseLastAddress, true);
  WriteSetting(SettingsKeys::kEmailLastAddress, address);
  WriteSetting(SettingsKeys::kEmailKeepDefaults, IsButtonChecked(kKeepDefaultsId));
  if (RunEmailSettingsDialog(parent_ ? parent_ : this)) FillFields();
}

// Returning false leaves the dialog open with what was typed. The checks go from the recipients to
// the subject, and nothing is sent until all have passed.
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
  // CRs are dropped and each LF gets a new one, so "a\nb" and "a\r\nb" both become "a\r\nb" and no
  // CR is doubled.
  for (char c : ControlText(this, kBodyId)) {
    if (c == '\r') continue;
    if (c == '\n') body += '\r';
    body += c;
  }
  if (subject.empty() && !AskYesNoWithLabels(view, "Subject Field is empty. Do you wish to proceed?", "Empty Subject", "Yes", "No"))
    return false;
  // Without the check mark the earlier defaults stay as they are; only the mark itself and the
  // last address are written.
  const bool keep = IsButtonChecked(kKeepDefaultsId);
  WriteSetting(SettingsKeys::kEmailKeepDefaults, keep);
  if (keep) {
    SaveDefaults();
    WriteSetting(SettingsKeys::kEmailDefaultRecipientOn, true);
    WriteSetting(SettingsKeys::kEmailDefaultMessageOn, true);
  }
  WriteSetting(SettingsKeys::kEmailLastAddress, recipients);

  // Must come before the settings are loaded for the sender below, since it may fill in the reply
  // address from the environment.
  SetEmailDefaultsOnce();
  // paths holds pointers into the strings of attachmentPaths, and the job points into paths, so
  // neither may change until RunSendEmailTask has returned.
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
  // 1 means the user cancelled, so a plain notice is enough. Other nonzero results are failures
  // and come with an offer to open the help article.
  if (result == 1) {
    LMessageBox box(view, "Sending email aborted", "Error Sending Email");
    box.DoModal();
  } else if (AskYesNoWithLabels(view, EmailDialogFailureText(), "Error Sending Email", "Go to page", "No")) {
    OpenKnowledgeBaseArticle(kHelpArticle);
  }
  return false;
}

// Run also gives 0 when the dialog was never shown, so this is true only for the end code 1.
bool RunEmailArchiveDialog(LWindow* parent, const std::vector<std::string>& paths) {
  QVEmailDialog dialog(paths);
  return dialog.Run(parent) == 1;
}
