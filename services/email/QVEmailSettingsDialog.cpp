/*
 * Lets the user choose how mail is sent and stores that choice with the server, account and reply
 * address. OnInitDialog loads EmailSettings into the controls, UpdateControls enables the fields
 * the chosen method needs, and OnOK gathers the controls into an EmailSettingsForm.
 * CheckEmailSettingsForm judges that form without touching the window, and only a form without a
 * problem is stored. The password takes its own path, through RecallSmtpPassword and
 * StoreSmtpPasswordField, under the host and user it belongs to.
 */
#include "services/email/QVEmailSettingsDialog.h"

#include <algorithm>
#include <cmath>

#include "gui/cocoa/LCocoaControls.h"
#include "gui/cocoa/LCocoaViews.h"
#include "gui/framework/LControlFlags.h"
#include "gui/framework/LThemeMetrics.h"
#include "gui/layout/LControlTable.h"
#include "services/email/EmailAddress.h"
#include "services/email/EmailDefaults.h"
#include "services/email/EmailSettings.h"
#include "services/help/HelpLinks.h"

namespace {

// Rounds halves up, 7.5 to 8, for the sizes of zero or more that the layout uses.
int Round(float v) { return int(v + 0.5f); }

// These two are rows of the provider list that name no server. HostOfProviderEntry and OnCommand
// recognise them by their exact text.
constexpr char kHeading[] = "--Most Popular--";
constexpr char kSeparator[] = "--------------------";
constexpr int kHelpArticle = 10018;

// Does nothing when the control is missing or is of another class, as the cast then gives null.
void SetPlaceholder(LWindow* window, int id, const char* text) {
  if (auto* field = dynamic_cast<LCocoaTextFieldImpl*>(window->FindControl(id))) field->SetPrompt(text);
}

}  // namespace

// The rows of the host box, ended by a null pointer. Row 0 must remain the heading, since the
// searches start at 1. A server stands in square brackets, with a port where one is needed, and
// HostOfProviderEntry depends on that form. The popular providers appear a second time in the long
// list; a search stops at the first match, so it finds them in the upper group.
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

// Accepts a row of the list or a host typed by hand. In "AB [x.y:25]" the brackets are at 3 and
// 10, so 10 - 3 - 1 = 6 characters are taken: "x.y:25". Text without "[" is returned trimmed, a
// missing "]" takes everything to the end, and the heading and separator give an empty host, which
// the form check rejects for SMTP.
std::string HostOfProviderEntry(const std::string& text) {
  const std::string trimmed = TrimEmailField(text);
  if (trimmed == kHeading || trimmed == kSeparator) return "";
  const size_t open = trimmed.find('[');
  if (open == std::string::npos) return trimmed.substr(0, 259);
  const size_t close = trimmed.find(']', open + 1);
  return TrimEmailField(trimmed.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1))
      .substr(0, 259);
}

// Returns the first problem found, with the control the tip should point at; a result whose
// control is zero means the form can be stored. The mail program and sendmail need no input,
// direct sending needs a reply address, and SMTP needs the reply address, then host, user name and
// password in that order. UpdateControls enables fields by the same division, so the two must be
// changed together.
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

// Loads the settings, describes the rows to the table, places them and then fills the controls.
// The window gets its size only at the end, when the table's height is known.
void QVEmailSettingsDialog::OnInitDialog() {
  SetTitle("Email Settings");
  // Comes before the load so that a host and reply address taken from the environment already show
  // in the fields.
  SetEmailDefaultsOnce();
  const EmailSettings s = LoadEmailSettings();
  LStaticTextFlags labelFlags;
  labelFlags.horizontalAlign = 0;
  labelFlags.verticalAlign = 1;
  LTextInputFlags input;
  input.horizontalAlign = 0;
  LTextInputFlags secret = input;
  secret.password = true;
  // Rows at the theme's heights, each label level with its field; a taller field moves the rows
  // under it down and grows its frame. Both frames span the window.
  const float cw = charWidthPoints, ch = charHeightPoints;
  // Everything follows the character size: with cw at 6 the width is 480, the margin 12, labelW 96
  // and indent 15.
  const int margin = Round(2 * cw), top = Round(0.94f * ch), row = Round(1.23f * ch),
            gap = Round(0.5f * ch);
  const int width = Round(80 * cw), side = Round(1.5f * cw);
  const int indent = Round(2.5f * cw), labelW = Round(16 * cw);
  const int fieldH = ThemePartHeightInPoints(this, AKThemePart::kEntry, 21);
  const int comboH = ThemeComboBoxHeightInPoints(this, 22);
  LControlTable table;
  // The radio, labelled and check helpers each add one row and the gap under it, so the order of
  // the calls below is the order on screen.
  auto radio = [&](int id, const char* caption) {
    table.Row()
        .Control(0, row,
                 [this, id, caption](int x, int y, int w, int h) { CreateRadioButtonAt(id, caption, x, y, w, h); })
        .Stretch(1);
    table.Space(gap);
  };
  auto labelled = [&](int left, int labelId, const char* label, int labelWidth, int fieldW, int h,
                      LControlTable::Make field) {
    table.Row().Gap(left).Control(
        labelWidth, h,
        [this, labelId, label, labelFlags](int x, int y, int w, int lh) {
          CreateLabelBesideAt(labelId, label, labelFlags, x, w, y, lh);
        },
        LControlTable::Align::kTop);
    table.Control(fieldW, h, std::move(field));
    table.Space(gap);
  };
  auto check = [&](int id, const char* caption) {
    table.Row()
        .Gap(indent)
        .Control(0, row, [this, id, caption](int x, int y, int w, int h) { CreateCheckBoxAt(id, caption, x, y, w, h); })
        .Stretch(1);
    table.Space(gap);
  };
  // The frame's function also begins the radio group that the four send methods belong to, so that
  // choosing one releases the others.
  table.Frame(side, row + gap, side, 0, [this](int x, int y, int w, int h) {
    CreateGroupBoxAt(kMethodGroupId, "Send Method", 0, x, y, w, h);
    BeginRadioGroup();
  });
  radio(kMailAppId, "Use your mail program to send email");
  radio(kSendmailId, "Use sendmail unix default script");
  radio(kDirectId, "Send directly to other side (work as own SMTP server)");
  radio(kSmtpId, "Use SMTP to send email directly to the mail server");
  labelled(indent, kHostLabelId, "SMTP Mail Host:", labelW, Round(42 * cw), comboH,
           [this](int x, int y, int w, int h) { CreateComboBoxAt(kHostId, x, y, w, h); });
  labelled(indent, kUserLabelId, "User Name:", labelW, Round(28 * cw), fieldH,
           [this, input](int x, int y, int w, int h) { CreateEditAt(kUserId, input, x, y, w, h); });
  labelled(indent, kPasswordLabelId, "Password:", labelW, Round(28 * cw), fieldH,
           [this, secret](int x, int y, int w, int h) {
             CreateEditAt(kPasswordId, secret, x, y, w, h);
           });
  check(kSecureId, "Use secure connection (SSL/TLS) if available");
  check(kDownSendId, "If server is down, attempt to send directly");
  table.EndFrame().Space(gap);
  table.Frame(side, row + gap, side, 0, [this](int x, int y, int w, int h) {
    CreateGroupBoxAt(kReplyGroupId, "Default Reply Email", 0, x, y, w, h);
  });
  // This row has no indent, so its label is wider by that amount. With cw at 6 the field starts 0
  // + 111 into the frame, level with the fields above at 15 + 96.
  labelled(
      0, kReplyLabelId, "Default reply email:", labelW + indent, Round(42 * cw), fieldH,
      [this, input](int x, int y, int w, int h) { CreateEditAt(kReplyId, input, x, y, w, h); });
  table.EndFrame();
  table.Place(margin, top, width - 2 * margin);
  CreateOKCancelHelpButtons();

  // The route the mail takes (EmailRoutes.cpp): the mail program, sendmail, the SMTP server,
  // else direct sending.
  const int method = s.useMailApp ? kMailAppId : s.useSendmail ? kSendmailId : s.useSmtpHost ? kSmtpId : kDirectId;
  // Several flags may be on at once, so their order decides. Untouched settings have both
  // useMailApp and useSmtpHost on, and the mail program is the one selected.
  SetButtonCheck(method, true);
  // Shows the twin of sendDirect. OnOK writes this check back to sendDirect, and
  // StoreEmailSettings stores that under both keys.
  SetButtonCheck(kDownSendId, s.smtpDownSend);
  SetPlaceholder(this, kReplyId, "name@example.com");
  for (int i = 0; kEmailProviderEntries[i]; ++i) AddComboBoxItem(kHostId, kEmailProviderEntries[i]);
  SetControlText(kReplyId, s.replyTo.c_str());
  if (!s.smtpHost.empty()) {
    std::string shown = s.smtpHost;
    // Shows the provider's full row instead of the bare host. The brackets make the whole host
    // match: "mail.com" alone would also be found inside "[smtp.mail.com]". A host that is not in
    // the list is shown as stored.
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
  // The password is looked up under the stored host, without a provider's name. OnOK saves it
  // under the host that HostOfProviderEntry extracts, so both sides use the same key.
  SetPasswordText(kPasswordId, RecallSmtpPassword(s.smtpHost, s.userName).c_str());
  // Set after the host, so that the stored choice shows and not the one OnCommand would derive
  // from the provider.
  SetButtonCheck(kSecureId, s.useSsl);
  const double scale = GetBackingScaleFactor();
  // The layout is in points, the window size in pixels; at a scale of 2, 480 becomes 960. The
  // height of the button area is added unscaled.
  const int W = int(std::lround(width * scale));
  const int H = int(std::lround((top + table.Height() + top) * scale)) + GetButtonAreaHeight();
  SetWindowSize(W, H);
  LayoutStandardButtons(0, 0, W, H);
  // Has to follow the selection of the method, which decides which fields are enabled.
  UpdateControls();
  CenterOnParent();
}

// The button row follows the window's size; the rest stands where the table put it.
void QVEmailSettingsDialog::OnSize(int, int, int w, int h) { LayoutStandardButtons(0, 0, w, h); }

// Disabled fields keep their text, and OnOK stores it all the same, so switching to another method
// does not lose the server's data.
void QVEmailSettingsDialog::UpdateControls() {
  const bool smtp = IsButtonChecked(kSmtpId);
  for (int id : {kHostId, kHostLabelId, kUserId, kUserLabelId, kPasswordId, kPasswordLabelId,
                 kSecureId, kDownSendId})
    EnableControl(id, smtp);
  const bool reply = smtp || IsButtonChecked(kDirectId);
  EnableControl(kReplyId, reply);
  EnableControl(kReplyLabelId, reply);
}

// A provider picked from the list, or typed in full, also sets the secure connection check. Other
// host text leaves that check as the user set it.
void QVEmailSettingsDialog::OnCommand(int command, int extraDetail) {
  if (command == kHostTextChanged || command == kHostSelectionChanged) {
    char text[260] = {};
    GetComboBoxText(kHostId, text);
    for (int i = 1; kEmailProviderEntries[i]; ++i) {
      // The whole row must match. The separator is excluded because it is in the table as well
      // and, having no ":25", would switch the secure connection on.
      if (kEmailProviderEntries[i] != std::string(text) || text == std::string(kSeparator)) continue;
      // Providers reached on port 25 take mail without TLS; the others offer it.
      SetButtonCheck(kSecureId, std::string(text).find(":25") == std::string::npos);
      break;
    }
    UpdateControls();
    return;
  }
  // The base class goes first; a click on a radio button may have changed the method, so the
  // fields are brought in line afterwards.
  LDialog::OnCommand(command, extraDetail);
  UpdateControls();
}

void QVEmailSettingsDialog::OnHelp() { OpenKnowledgeBaseArticle(kHelpArticle); }

// Nothing is written until the form has passed the check; on a problem the tip appears at the
// field concerned and false is returned.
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
    // A problem with an empty title shows the tip alone, without a blank first line.
    const std::string tip = problem.title[0] ? std::string(problem.title) + "\r\n" + problem.tip : problem.tip;
    ShowBubbleTip(&bubbleTip, problem.control, tip.c_str());
    return false;
  }
  // Starts from the stored settings and not from a new struct, so that members with no control of
  // their own keep their values.
  EmailSettings s = LoadEmailSettings();
  // With a server the check is the fall-back flag; without one, direct sending is the route.
  if (form.method == kSmtpId) s.sendDirect = IsButtonChecked(kDownSendId);
  else s.sendDirect = form.method == kDirectId;
  // Exactly the chosen method's flag is set among these three. Direct sending leaves all three
  // off, which is how OnInitDialog recognises it on the next opening.
  s.useMailApp = form.method == kMailAppId;
  s.useSendmail = form.method == kSendmailId;
  s.useSmtpHost = form.method == kSmtpId;
  s.smtpHost = form.host;
  s.userName = form.user;
  s.replyTo = form.reply;
  s.useSsl = IsButtonChecked(kSecureId);
  StoreEmailSettings(s);
  // An empty field removes the password stored for this host and user. With SMTP that cannot
  // happen here, since the check above demands a password; with the other methods it can.
  StoreSmtpPasswordField(form.host, form.user, form.password);
  return true;
}

// The field is emptied before the base class runs, and only if it exists.
void QVEmailSettingsDialog::OnDestroy() {
  // The secure field's text leaves memory with the window.
  if (FindControl(kPasswordId)) SetPasswordText(kPasswordId, "");
  LDialog::OnDestroy();
}

// True means that OnOK has accepted and stored the settings. QVEmailDialog relies on this to go on
// to its own window or to refill its fields.
bool RunEmailSettingsDialog(LWindow* parent) {
  QVEmailSettingsDialog dialog;
  dialog.darkTheme = IsDarkThemeEnabled();
  return dialog.DoModalWithSize(parent ? parent->view : nullptr, 200, 200) != 0;
}
