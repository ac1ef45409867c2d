// What the e-mail dialogs decide without a window: the checks of Send and of the settings' OK, the
// recipient history and defaults of the Send Email dialog, its footer, and the help addresses.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/settings/LSettings.h"
#include "gui/layout/selfdrawn/LSelfDrawnHistoryEdit.h"
#include "gui/layout/selfdrawn/LSelfDrawnTextView.h"
#include "services/email/EmailDefaults.h"
#include "services/email/EmailSettings.h"
#include "services/email/QVEmailDialog.h"
#include "services/email/QVEmailSettingsDialog.h"
#include "services/email/QVEmailSettingsPage.h"
#include "services/email/QVSendEmailDialog.h"
#include "services/help/HelpLinks.h"
#include "services/help/ShareLinks.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

// GoogleTest builds a new object of this fixture for each test, so the settings, default body file
// and remembered passwords a test writes start from a home of its own.
class EmailDialogLogic : public ::testing::Test {
 protected:
  void SetUp() override {
    // Never the keyring of whoever runs the tests (its unlock prompt would wait for them).
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // As a member it is built before SetUp runs and destroyed after the test body, so every settings
  // call in a test falls within its lifetime.
  qvtest::FreshHome home;
};

// Each refused row breaks one field and leaves the other two valid, so the control id that comes
// back can only stem from that field.
TEST(SendEmailChecks, FieldsInTurnAndTheTextSent) {
  struct Case {
    const char* recipients;
    const char* subject;
    const char* body;
    const char* footer;
    // 0 means the message may go out; only then are the subject and sentBody compared.
    int failed;
    const char* tip;
    const char* sentBody;
  };
  using D = QVSendEmailDialogBase;
  // Addresses need a comma between them, and a line break among them is refused, so it cannot
  // start a header line. The body is trimmed, and three CRLFs put two blank lines before a footer:
  // " text " with "foot" becomes "text\r\n\r\n\r\nfoot". Bare "\n" turns into "\r\n", but a body
  // that already holds a "\r\n" keeps its line ends, which is why the "\n" before "three" stays.
  const Case cases[] = {
      {"", "s", "b", "", D::kRecipientId, "Please enter a valid email address.", ""},
      {"a@example.com b@example.com", "s", "b", "", D::kRecipientId, "Please enter a valid email address.", ""},
      {"a@example.com\r\nBcc: x@example.com", "s", "b", "", D::kRecipientId, "Please enter a valid email address.", ""},
      {"a@example.com, b@example.org", "   ", "b", "", D::kSubjectId, "Subject is empty.", ""},
      {"a@example.com", "Hi", "  \n  ", "", D::kBodyId, "Body is empty.", ""},
      {"a@example.com", "Hi", "one\ntwo", "", 0, "", "one\r\ntwo"},
      {"a@example.com", "Hi", "one\r\ntwo\nthree", "", 0, "", "one\r\ntwo\nthree"},
      {"a@example.com", "Hi", " text ", "foot", 0, "", "text\r\n\r\n\r\nfoot"},
      {"a@example.com", "Hi", "text", "line 1\nline 2", 0, "", "text\r\n\r\n\r\nline 1\r\nline 2"},
  };
  for (const Case& c : cases) {
    // The std::string in the middle is needed: adding a literal to a const char* would not
    // compile.
    SCOPED_TRACE(c.recipients + std::string(" / ") + c.body);
    const SendEmailFields f = CheckSendEmailFields(c.recipients, c.subject, c.body, c.footer);
    EXPECT_EQ(f.failedControl, c.failed);
    EXPECT_STREQ(f.tip, c.tip);
    // Accepted rows all use the subject "Hi", hence the literal below; a passing row with another
    // subject would need its own expected value.
    if (!c.failed) {
      EXPECT_EQ(f.body, c.sentBody);
      EXPECT_EQ(f.subject, "Hi");
    }
  }
}

// The host is the text between the brackets, up to the end if the closing one is missing. Text
// without brackets counts as a typed host and is trimmed, while a "--" heading yields an empty
// string, so choosing it names no server.
TEST(EmailSettingsChecks, ProviderEntriesAndRequiredFields) {
  EXPECT_EQ(HostOfProviderEntry("Gmail [smtp.gmail.com]"), "smtp.gmail.com");
  EXPECT_EQ(HostOfProviderEntry("Cox [smtp.cox.net:25]"), "smtp.cox.net:25");
  EXPECT_EQ(HostOfProviderEntry("  mail.example.org:2525 "), "mail.example.org:2525");
  EXPECT_EQ(HostOfProviderEntry("Odd [host.example"), "host.example");
  EXPECT_EQ(HostOfProviderEntry("--Most Popular--"), "");
  int withPort25 = 0;
  // The array ends with a null pointer, and each match adds 1. The count runs over the popular
  // block and the full list together, so a provider present in both counts twice.
  for (int i = 0; kEmailProviderEntries[i]; ++i)
    withPort25 += std::string(kEmailProviderEntries[i]).find(":25]") != std::string::npos;
  EXPECT_EQ(withPort25, 6);
  // The heading, nine popular providers, the separator, then 43 providers by name (eight of the
  // popular ones again), every host a plain name with at most ":25".
  std::vector<std::string> entries;
  for (int i = 0; kEmailProviderEntries[i]; ++i) entries.push_back(kEmailProviderEntries[i]);
  // Fatal on a mismatch, because the fixed positions below rely on it: index 0 is the heading, 1
  // to 9 the popular providers, 10 the separator and 11 to 53 the full list, 54 entries in all.
  ASSERT_EQ(entries.size(), 1u + 9 + 1 + 43);
  EXPECT_EQ(entries[0], "--Most Popular--");
  EXPECT_EQ(HostOfProviderEntry(entries[10]), "");
  const std::vector<std::string> popular(entries.begin() + 1, entries.begin() + 10);
  const std::vector<std::string> listed(entries.begin() + 11, entries.end());
  int popularAgain = 0;
  for (size_t i = 0; i < listed.size(); ++i) {
    const std::string& e = listed[i];
    popularAgain += std::find(popular.begin(), popular.end(), e) != popular.end();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), e), 1) << e;
    const std::string host = HostOfProviderEntry(e);
    // Capitals, blanks or a leftover bracket would show up here as a position other than npos.
    EXPECT_EQ(host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-:"), std::string::npos) << e;
    const size_t colon = host.find(':');
    if (colon != std::string::npos) {
      // The text from the colon on must match exactly, so ":2525" would fail as well as ":587".
      EXPECT_EQ(host.substr(colon), ":25") << e;
    }
    // The first entry has no neighbour before it, and i - 1 would wrap around. Strictly less,
    // ignoring case, also rules out neighbours that differ only in capitals.
    if (i > 0) {
      EXPECT_LT(strcasecmp(listed[i - 1].c_str(), e.c_str()), 0) << e;
    }
  }
  EXPECT_EQ(popularAgain, 8);

  using D = QVEmailSettingsDialog;
  struct Case {
    int method;
    const char *host, *user, *password, *reply;
    int control;
  };
  // What is required grows with the method: the mail program needs nothing, sendmail does not even
  // look at a malformed reply address, direct sending needs exactly one valid reply address, and
  // SMTP needs host, user and password besides. Control 0 means the form is accepted.
  const Case cases[] = {
      {D::kMailAppId, "", "", "", "", 0},
      {D::kSendmailId, "", "", "", "not an address", 0},
      {D::kDirectId, "", "", "", "", D::kReplyId},
      {D::kDirectId, "", "", "", "me@example.com me2@example.com", D::kReplyId},
      {D::kDirectId, "", "", "", "me@example.com", 0},
      {D::kSmtpId, "", "u", "p", "me@example.com", D::kHostId},
      {D::kSmtpId, "smtp.example.com", "", "p", "me@example.com", D::kUserId},
      {D::kSmtpId, "smtp.example.com", "u", "", "me@example.com", D::kPasswordId},
      {D::kSmtpId, "smtp.example.com", "u", "p", "", D::kReplyId},
      {D::kSmtpId, "smtp.example.com", "u", "p", "me@example.com", 0},
  };
  for (const Case& c : cases) {
    // Filled by position, so the order must follow the struct; four texts in a row would still
    // compile if two were swapped.
    EmailSettingsForm form{c.method, c.host, c.user, c.password, c.reply};
    EXPECT_EQ(CheckEmailSettingsForm(form).control, c.control) << c.method << " " << c.host << " " << c.reply;
  }
  EXPECT_STREQ(CheckEmailSettingsForm({D::kSmtpId, "h", "u", "", "me@example.com"}).title, "Password Required");
}

// Repeated history entries are shown once, the defaults replace what the caller gave, the footer
// ends with the product's page, and only a sent message adds its recipients to the history.
TEST_F(EmailDialogLogic, HistoryDefaultsAndFooter) {
  // Items are numbered from 1 and Count says how many to read. Items 1 and 2 are equal, so three
  // stored entries give two shown ones; a list of several addresses counts as one entry.
  SetSettingString("EmailRecipients", "Count", "3");
  SetSettingString("EmailRecipients", "Item 1", "a@example.com");
  SetSettingString("EmailRecipients", "Item 2", "a@example.com");
  SetSettingString("EmailRecipients", "Item 3", "b@example.com, c@example.com");
  SetSettingString("Settings", "EmailDefSend", "1");
  SetSettingString("Settings", "EmailDefSendAdr", "default@example.com");
  SetSettingString("Settings", "EmailDefMsg", "1");
  SetSettingString("Settings", "EmailDefSubject", "Default subject");
  {
    // The footer, subject and body have to be set before CreateControls, which fills the controls
    // from them and from the stored defaults.
    QVSendEmailDialog dialog({"/tmp/a.png"});
    snprintf(dialog.footer, sizeof dialog.footer, "%s", "Made here.");
    snprintf(dialog.subject, sizeof dialog.subject, "%s", "Caller's subject");
    dialog.body = "caller's body";
    dialog.CreateControls();
    EXPECT_EQ(dialog.history, (std::vector<std::string>{"a@example.com", "b@example.com, c@example.com"}));
    EXPECT_EQ(dialog.recipientEdit->entries.size(), 2u);
    EXPECT_EQ(dialog.RecipientText(), "default@example.com");
    EXPECT_EQ(dialog.SubjectText(), "Default subject");
    // No default body file: the caller's body stays.
    EXPECT_EQ(dialog.BodyText(), "caller's body");
    EXPECT_EQ(dialog.FooterText(), std::string("Made here.\n") + kProductPageUrl);
    EXPECT_FALSE(dialog.ResetFooter());
    // The first text is already an entry as a whole, so only the second one adds to the list. Two
    // entries plus one gives Count 3, the same number as before saving, so it is Item 3 that shows
    // the repeat was dropped and the new address appended.
    dialog.AddHistoryEntry("b@example.com, c@example.com");
    dialog.AddHistoryEntry("d@example.com");
    dialog.SaveHistory();
  }
  EXPECT_EQ(GetSettingInt("EmailRecipients", "Count", 0), 3);
  char item[260];
  GetSettingString("EmailRecipients", "Item 3", "", item);
  EXPECT_STREQ(item, "d@example.com");

  // Written only now, because the first dialog had to find no default body. EmailDefMsg is still
  // on, so the next dialog takes its body from here.
  WriteDefaultEmailBody("Default body\nsecond line");
  std::string read;
  ASSERT_TRUE(ReadDefaultEmailBody(&read));
  EXPECT_EQ(read, "Default body\nsecond line");
  QVSendEmailDialog dialog({});
  dialog.CreateControls();
  EXPECT_EQ(dialog.BodyText(), "Default body\nsecond line");
  // An empty caller's footer leaves only the page.
  EXPECT_EQ(dialog.FooterText(), kProductPageUrl);
}

// The options sheet's page: a host without a port is stored with ":587", an empty account clears
// what was stored even with SMTP chosen, the password stays out of the settings file, and the
// route and "viewed" mark of the settings dialog stay as they were.
TEST_F(EmailDialogLogic, OptionsPageChecksAndStores) {
  using P = QVEmailSettingsPage;
  // One form is changed step by step, and each check relies on the fields left by the steps before
  // it, so the order of these lines matters.
  EmailPageForm f;
  f.defaultRecipientOn = true;
  EXPECT_EQ(CheckEmailPageForm(f).control, P::kDefaultRecipientId);
  f.defaultRecipient = "a@example.com b@example.com";
  EXPECT_STREQ(CheckEmailPageForm(f).tip, "Email address is invalid");
  f.defaultRecipient = "a@example.com, b@example.com";
  EXPECT_EQ(CheckEmailPageForm(f).control, 0) << "an empty account is accepted with SMTP chosen";
  f.user = "me";
  EXPECT_EQ(CheckEmailPageForm(f).control, P::kHostId);
  f.host = "smtp.example.com";
  f.auth = true;
  f.user = "";
  f.reply = "me@example.com";
  EXPECT_EQ(CheckEmailPageForm(f).control, P::kUserId);
  f.user = "me";
  f.reply = "";
  EXPECT_EQ(CheckEmailPageForm(f).control, P::kReplyId);
  f.reply = "me@example.com";
  f.password = "pa55word";
  f.defaultMessageOn = true;
  f.subject = "Pictures";
  f.body = "Here they are.";
  ASSERT_EQ(CheckEmailPageForm(f).control, 0);
  // Set before storing, to show that the page does not overwrite a route it does not edit.
  SetSettingString("Email", "UseSendMail", "1");
  StoreEmailPageForm(f);
  EmailSettings s = LoadEmailSettings();
  EXPECT_EQ(s.smtpHost, "smtp.example.com:587");
  EXPECT_EQ(s.userName, "me");
  EXPECT_EQ(s.replyTo, "me@example.com");
  EXPECT_TRUE(s.useSendmail) << "the settings dialog's route stays";
  EXPECT_FALSE(s.viewed);
  // The password is filed under the host as stored, port included, together with the user name.
  EXPECT_EQ(RecallSmtpPassword("smtp.example.com:587", "me"), "pa55word");
  EXPECT_EQ(GetEmailDefaultText("EmailDefSendAdr"), "a@example.com, b@example.com");
  EXPECT_EQ(GetEmailDefaultText("EmailLastAddress"), "a@example.com, b@example.com");
  std::string body;
  ASSERT_TRUE(ReadDefaultEmailBody(&body));
  EXPECT_EQ(body, "Here they are.");
  // With -l grep prints the names of files that contain the password, so empty output means
  // neither folder holds it.
  const qvtest::ToolResult found = qvtest::RunTool(
      {qvtest::FindTool("grep"), "-r", "-l", "pa55word", home.config(), home.data()});
  EXPECT_EQ(found.output, "");
  f.host = "smtp.example.com:2525";
  StoreEmailPageForm(f);
  EXPECT_EQ(LoadEmailSettings().smtpHost, "smtp.example.com:2525");
  EmailPageForm empty;
  StoreEmailPageForm(empty);
  s = LoadEmailSettings();
  EXPECT_EQ(s.smtpHost, "");
  EXPECT_EQ(s.userName, "");
  EXPECT_EQ(s.replyTo, "");
}

// The older e-mail dialog's start address and failure text, from the settings they read.
TEST_F(EmailDialogLogic, ArchiveDialogStartAddressAndFailureText) {
  struct Case {
    const char *defSend, *useLast, *expected;
  };
  SetSettingString("Settings", "EmailDefSendAdr", "default@example.com");
  SetSettingString("Settings", "EmailLastAddress", "last@example.com");
  // The default address wins only when EmailDefSend is "1" and EmailUseLastAddress is not; the
  // other combinations here, unset values included, fall back to the last address used.
  for (const Case& c : {Case{"1", "0", "default@example.com"}, Case{"1", "1", "last@example.com"},
                        Case{"0", "0", "last@example.com"}, Case{"", "", "last@example.com"}}) {
    SetSettingString("Settings", "EmailDefSend", c.defSend);
    SetSettingString("Settings", "EmailUseLastAddress", c.useLast);
    EXPECT_EQ(EmailDialogStartAddress(), c.expected) << c.defSend << c.useLast;
  }
  struct Failure {
    const char *useSmtp, *host;
    bool hint;
  };
  // The hint needs both the SMTP route and a host of one of the big mail providers; capitals and a
  // port do not matter.
  for (const Failure& f : {Failure{"1", "smtp.gmail.com:587", true}, Failure{"1", "SMTP.MAIL.YAHOO.COM", true},
                           Failure{"0", "smtp.gmail.com", false}, Failure{"1", "mail.example.org", false}}) {
    SetSettingString("Email", "UseSMTPHost", f.useSmtp);
    SetSettingString("Email", "MailSMTPHost", f.host);
    // rfind with position 0 can match only at the start, which makes this a test of the prefix.
    EXPECT_EQ(std::string(EmailDialogFailureText()).rfind("Please check if your email and password", 0) == 0, f.hint)
        << f.host;
  }
}

// A leading "+" picks the www host and is dropped from the page name; without it the page is on
// the support host.
TEST(HelpLinks, KnowledgeBaseAndMakerPages) {
  EXPECT_EQ(GetKnowledgeBaseArticleUrl(10018), "https://support.ostrelsoftware.example/kb/10018.html");
  EXPECT_EQ(GetMakerPageUrl("+order"), "https://www.ostrelsoftware.example/order.html");
  EXPECT_EQ(GetMakerPageUrl("order"), "https://support.ostrelsoftware.example/order.html");
  struct Case {
    int command;
    const char* url;
  };
  const Case shares[] = {
      {kShareFacebookCommand,
       "https://www.facebook.com/v4.0/dialog/share?app_id=100000000000000&display=page&href=https%3A%2F%2F"
       "www.ostrelsoftware.example/quorvanta/&redirect_uri=https%3A%2F%2Fwww.facebook.com"},
      {kShareTwitterCommand,
       "https://twitter.com/?status=I%20just%20downloaded%20Quorvanta%20Image%20Converter.%20Try%20it%20here%3A%20"
       "www.ostrelsoftware.example/quorvanta/"},
      {kShareLinkedInCommand,
       "http://www.linkedin.com/shareArticle?url=www.ostrelsoftware.example/quorvanta/&title=Ostrel+Software&mini=true"},
      {9301, ""},
  };
  for (const Case& c : shares) EXPECT_EQ(BuildShareUrl(c.command), c.url) << c.command;
  // Only the command that is no share command is handled here; the real ones are checked by their
  // addresses alone.
  EXPECT_FALSE(HandleShareCommand(9301));
}

}  // namespace
