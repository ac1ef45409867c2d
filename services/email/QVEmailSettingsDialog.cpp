#include "services/email/QVEmailSettingsDialog.h"

#include <algorithm>
#include <cmath>

#include "gui/framework/LControlFlags.h"
#include "gui/framework/LThemeMetrics.h"
#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "services/email/EmailAddress.h"
#include "services/email/EmailDefaults.h"
#include "services/email/EmailSettings.h"
#include "services/help/HelpLinks.h"

namespace {

int Round(float v) { return int(v + 0.5f); }

constexpr char kHeading[] = "--Most Popular--";
constexpr char kSeparator[] = "--------------------";
constexpr int kHelpArticle = 10018;

// The heights (pixels) of the window's text fields and of its host combo box: the theme's, at
// least a row of the model's.
struct FieldHeights {
  int field, combo;
};
FieldHeights FieldHeightsOf(const LWindow* w, int row) {
  return {ThemePartHeight(w, AKThemePart::kEntry, row), ThemeComboBoxHeight(w, row)};
}

void SetPlaceholder(LWindow* window, int id, const char* text) {
  if (auto* field = dynamic_cast<LCocoaTextFieldImpl*>(window->FindControl(id))) field->SetPrompt(text);
}

}  // namespace

const char* const kEmailProviderEntries[] = {
    kHeading,
    "Gmail [smtp.gmail.com]",
    "Outlook.com [smtp-mail.outlook.com]",
    "Yahoo Mail [smtp.mail.yahoo.com]",
    "AOL Mail [smtp.aol.com]",
    "Zoho Mail [smtp.zoho.com]",
    "GMX Mail [mail.gmx.com]",
    "Mail.com [smtp.mail.com]",
    "Yandex Mail [smtp.yandex.com]",
    "Fastmail [smtp.fastmail.com]",
    kSeparator,
    "AOL Mail [smtp.aol.com]",
    "Aruba [smtps.aruba.it]",
    "AT&T [outbound.att.net]",
    "Bluewin [smtpauths.bluewin.ch]",
    "BT Internet [mail.btinternet.com]",
    "Charter [mobile.charter.net]",
    "Comcast [smtp.comcast.net:25]",
    "Cox [smtp.cox.net:25]",
    "EarthLink [smtpauth.earthlink.net:25]",
    "Fastmail [smtp.fastmail.com]",
    "Fastweb [smtp.fastwebnet.it]",
    "Free.fr [smtp.free.fr]",
    "Gmail [smtp.gmail.com]",
    "GMX Mail [mail.gmx.com]",
    "Hushmail [smtp.hushmail.com]",
    "iCloud Mail [smtp.mail.me.com]",
    "Juno [smtp.juno.com:25]",
    "Libero [smtp.libero.it]",
    "Mail.com [smtp.mail.com]",
    "Mail.ru [smtp.mail.ru]",
    "Mailbox.org [smtp.mailbox.org]",
    "NetZero [smtp.netzero.net:25]",
    "Optimum [mail.optonline.net]",
    "Orange [smtp.orange.fr]",
    "Outlook.com [smtp-mail.outlook.com]",
    "Posteo [posteo.de]",
    "Rackspace [secure.emailsrvr.com]",
    "Rediffmail [smtp.rediffmail.com]",
    "Runbox [mail.runbox.com]",
    "Seznam [smtp.seznam.cz]",
    "SFR [smtp.sfr.fr]",
    "Shaw [mail.shaw.ca:25]",
    "Sky [smtp.tools.sky.com]",
    "T-Online [securesmtp.t-online.de]",
    "Telstra BigPond [mail.bigpond.com]",
    "Tiscali [smtp.tiscali.it]",
    "Verizon [smtp.verizon.net]",
    "Virgin Media [smtp.virginmedia.com]",
    "Web.de [smtp.web.de]",
    "Windstream [smtp.windstream.net]",
    "Yahoo Mail [smtp.mail.yahoo.com]",
    "Ziggo [smtp.ziggo.nl]",
    "Zoho Mail [smtp.zoho.com]",
    nullptr,
};

std::string HostOfProviderEntry(const std::string& text) {
  const std::string trimmed = TrimEmailField(text);
  if (trimmed == kHeading || trimmed == kSeparator) return "";
  const size_t open = trimmed.find('[');
  if (open == std::string::npos) return trimmed.substr(0, 259);
  const size_t close = trimmed.find(']', open + 1);
  return TrimEmailField(trimmed.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1))
      .substr(0, 259);
}

EmailSettingsProblem CheckEmailSettingsForm(const EmailSettingsForm& f) {
  using D = QVEmailSettingsDialog;
  if (f.method == D::kSmtpId || f.method == D::kDirectId) {
    if (f.reply.empty())
      return {D::kReplyId,
              "If you choose SMTP you must enter a valid reply-to address. Enter your email address.",
              "Reply Email Required"};
    if (!IsValidEmailAddressList(f.reply.c_str()))
      return {D::kReplyId, "Please enter a valid reply-to email address.", ""};
  }
  if (f.method == D::kSmtpId) {
    if (f.host.empty())
      return {D::kHostId,
              "If you choose SMTP you must enter an SMTP mail host. Call your ISP if you don't know "
              "what your SMTP mail host is.",
              "Mail host required"};
    if (f.user.empty())
      return {D::kUserId,
              "If your SMTP server requires authentication, you must enter a SMTP username to "
              "connect to your server.",
              "User Name Required"};
    if (f.password.empty())
      return {D::kPasswordId,
              "If your SMTP server requires authentication, you must enter a valid SMTP password to "
              "connect to your server.",
              "Password Required"};
  }
  return {};
}

void QVEmailSettingsDialog::OnInitDialog() {
  SetTitle("Email Settings");
  SetEmailDefaultsOnce();
  const EmailSettings s = LoadEmailSettings();
  CreateGroupBox(kMethodGroupId, "Send Method");
  CreateRadioButtonNewGroup(kMailAppId, "Use your mail program to send email");
  CreateRadioButton(kSendmailId, "Use sendmail unix default script");
  CreateRadioButton(kDirectId, "Send directly to other side (work as own SMTP server)");
  CreateRadioButton(kSmtpId, "Use SMTP to send email directly to the mail server");
  LStaticTextFlags labelFlags;
  labelFlags.horizontalAlign = 0;
  labelFlags.verticalAlign = 1;
  CreateStaticTextWithFlags(kHostLabelId, "SMTP Mail Host:", labelFlags);
  CreateComboBox(kHostId);
  CreateStaticTextWithFlags(kUserLabelId, "User Name:", labelFlags);
  LTextInputFlags input;
  input.horizontalAlign = 0;
  CreateEdit(kUserId, input);
  CreateStaticTextWithFlags(kPasswordLabelId, "Password:", labelFlags);
  LTextInputFlags secret = input;
  secret.password = true;
  CreateEdit(kPasswordId, secret);
  CreateCheckBox(kSecureId, "Use secure connection (SSL/TLS) if available");
  CreateCheckBox(kDownSendId, "If server is down, attempt to send directly");
  CreateGroupBox(kReplyGroupId, "Default Reply Email");
  CreateStaticTextWithFlags(kReplyLabelId, "Default reply email:", labelFlags);
  CreateEdit(kReplyId, input);
  CreateOKCancelHelpButtons();

  // The route the mail takes (EmailRoutes.cpp): the mail program, sendmail, the SMTP server,
  // else direct sending.
  const int method = s.useMailApp ? kMailAppId : s.useSendmail ? kSendmailId : s.useSmtpHost ? kSmtpId : kDirectId;
  SetButtonCheck(method, true);
  SetButtonCheck(kDownSendId, s.smtpDownSend);
  SetPlaceholder(this, kReplyId, "name@example.com");
  for (int i = 0; kEmailProviderEntries[i]; ++i) AddComboBoxItem(kHostId, kEmailProviderEntries[i]);
  SetControlText(kReplyId, s.replyTo.c_str());
  if (!s.smtpHost.empty()) {
    std::string shown = s.smtpHost;
    for (int i = 1; kEmailProviderEntries[i]; ++i) {
      if (std::string(kEmailProviderEntries[i]).find("[" + s.smtpHost + "]") != std::string::npos) {
        shown = kEmailProviderEntries[i];
        break;
      }
    }
    SetComboBoxText(kHostId, shown.c_str());
  }
  SetComboBoxChangeCommand(kHostId, kHostSelectionChanged);
  SetTextChangeCommand(kHostId, kHostTextChanged);
  SetControlText(kUserId, s.userName.c_str());
  SetPasswordText(kPasswordId, RecallSmtpPassword(s.smtpHost, s.userName).c_str());
  SetButtonCheck(kSecureId, s.useSsl);
  const int W = Round(80 * charWidthPixels);
  const int H = ContentHeight();
  SetWindowSize(W, H);
  OnSize(0, 0, W, H);
  UpdateControls();
  CenterOnParent();
}

int QVEmailSettingsDialog::ContentHeight() const {
  const float ch = charHeightPixels;
  const int row = Round(1.23f * ch), gap = Round(0.5f * ch), top = Round(0.94f * ch);
  // Two group boxes (a title line each), nine rows inside them, and the button row; the rows of
  // the host, user, password and reply fields as tall as the theme's fields.
  const FieldHeights f = FieldHeightsOf(this, row);
  const int growth = (f.combo - row) + 3 * (f.field - row);
  return top + 2 * (row + gap) + 4 * (row + gap) + 5 * (row + gap) + 2 * gap + row + gap + growth +
         GetButtonAreaHeight() + top;
}

void QVEmailSettingsDialog::OnSize(int x, int y, int w, int h) {
  const float cw = charWidthPixels, ch = charHeightPixels;
  const int margin = Round(2 * cw), top = Round(0.94f * ch), row = Round(1.23f * ch), gap = Round(0.5f * ch);
  const int inner = margin + Round(1.5f * cw), indent = inner + Round(2.5f * cw);
  const int labelW = Round(16 * cw), right = w - margin;
  int yy = y + top;
  const int groupTop = yy;
  yy += row + gap;
  for (int id : {kMailAppId, kSendmailId, kDirectId, kSmtpId}) {
    MoveControl(id, x + inner, yy, right - inner - margin, row);
    yy += row + gap;
  }
  const FieldHeights f = FieldHeightsOf(this, row);
  // A field at its height, its label's text on the line of the field's.
  auto labelled = [&](int labelId, int fieldId, int fieldW, int fieldH) {
    MoveControl(labelId, x + indent, int(std::lround(LabelTopBeside(this, yy, fieldH, true))), labelW, row);
    MoveControl(fieldId, x + indent + labelW, yy, std::min(fieldW, right - margin - indent - labelW), fieldH);
    yy += fieldH + gap;
  };
  labelled(kHostLabelId, kHostId, Round(42 * cw), f.combo);
  labelled(kUserLabelId, kUserId, Round(28 * cw), f.field);
  labelled(kPasswordLabelId, kPasswordId, Round(28 * cw), f.field);
  MoveControl(kSecureId, x + indent, yy, right - margin - indent, row);
  yy += row + gap;
  MoveControl(kDownSendId, x + indent, yy, right - margin - indent, row);
  yy += row + gap;
  MoveControl(kMethodGroupId, x + margin, groupTop, right - margin, yy - groupTop);
  yy += gap;
  const int replyTop = yy;
  yy += row + gap;
  MoveControl(kReplyLabelId, x + inner, int(std::lround(LabelTopBeside(this, yy, f.field, true))),
              labelW + Round(2.5f * cw), row);
  MoveControl(kReplyId, x + inner + labelW + Round(2.5f * cw), yy,
              std::min(Round(42 * cw), right - margin - inner - labelW - Round(2.5f * cw)), f.field);
  yy += f.field + gap;
  MoveControl(kReplyGroupId, x + margin, replyTop, right - margin, yy - replyTop);
  LayoutStandardButtons(0, 0, w, h);
}

void QVEmailSettingsDialog::UpdateControls() {
  const bool smtp = IsButtonChecked(kSmtpId);
  for (int id : {kHostId, kHostLabelId, kUserId, kUserLabelId, kPasswordId, kPasswordLabelId,
                 kSecureId, kDownSendId})
    EnableControl(id, smtp);
  const bool reply = smtp || IsButtonChecked(kDirectId);
  EnableControl(kReplyId, reply);
  EnableControl(kReplyLabelId, reply);
}

void QVEmailSettingsDialog::OnCommand(int command, int extraDetail) {
  if (command == kHostTextChanged || command == kHostSelectionChanged) {
    char text[260] = {};
    GetComboBoxText(kHostId, text);
    for (int i = 1; kEmailProviderEntries[i]; ++i) {
      if (kEmailProviderEntries[i] != std::string(text) || text == std::string(kSeparator)) continue;
      // Providers reached on port 25 take mail without TLS; the others offer it.
      SetButtonCheck(kSecureId, std::string(text).find(":25") == std::string::npos);
      break;
    }
    UpdateControls();
    return;
  }
  LDialog::OnCommand(command, extraDetail);
  UpdateControls();
}

void QVEmailSettingsDialog::OnHelp() { OpenKnowledgeBaseArticle(kHelpArticle); }

bool QVEmailSettingsDialog::OnOK() {
  char text[260] = {};
  EmailSettingsForm form;
  for (int id : {kMailAppId, kSendmailId, kDirectId, kSmtpId})
    if (IsButtonChecked(id)) form.method = id;
  GetComboBoxText(kHostId, text);
  form.host = HostOfProviderEntry(text);
  std::string value;
  GetControlTextLong(kUserId, &value);
  form.user = TrimEmailField(value);
  // Blanks may belong to a password: it is kept as typed.
  GetControlTextLong(kPasswordId, &form.password);
  GetControlTextLong(kReplyId, &value);
  form.reply = TrimEmailField(value);
  const EmailSettingsProblem problem = CheckEmailSettingsForm(form);
  if (problem.control) {
    const std::string tip = problem.title[0] ? std::string(problem.title) + "\r\n" + problem.tip : problem.tip;
    ShowBubbleTip(&bubbleTip, problem.control, tip.c_str());
    return false;
  }
  EmailSettings s = LoadEmailSettings();
  // With a server the check is the fall-back flag; without one, direct sending is the route.
  if (form.method == kSmtpId) s.sendDirect = IsButtonChecked(kDownSendId);
  else s.sendDirect = form.method == kDirectId;
  s.useMailApp = form.method == kMailAppId;
  s.useSendmail = form.method == kSendmailId;
  s.useSmtpHost = form.method == kSmtpId;
  s.smtpHost = form.host;
  s.userName = form.user;
  s.replyTo = form.reply;
  s.useSsl = IsButtonChecked(kSecureId);
  StoreEmailSettings(s);
  StoreSmtpPasswordField(form.host, form.user, form.password);
  return true;
}

void QVEmailSettingsDialog::OnDestroy() {
  // The secure field's text leaves memory with the window.
  if (FindControl(kPasswordId)) SetPasswordText(kPasswordId, "");
  LDialog::OnDestroy();
}

bool RunEmailSettingsDialog(LWindow* parent) {
  QVEmailSettingsDialog dialog;
  dialog.darkTheme = IsDarkThemeEnabled();
  return dialog.DoModalWithSize(parent ? parent->view : nullptr, 200, 200) != 0;
}
