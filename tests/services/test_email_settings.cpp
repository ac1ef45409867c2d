/*
 * Checks how the e-mail settings are stored, loaded and filled with defaults, and that passwords
 * stay out of the file. The tests go through the load and store functions and also set single keys
 * of the "Email" section directly, which shows how raw strings are read. Two tests work on the
 * preferences file itself: one searches its text, the other overwrites it with a hand-made
 * property list before loading. The fixture gives each test its own home member and clears the
 * environment variables afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/settings/LEncipheredSettings.h"
#include "base/settings/LPreferences.h"
#include "base/settings/LSettings.h"
#include "services/email/EmailSettings.h"
#include "tests/services/SmtpTestServer.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

class EmailSettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Never the keyring of whoever runs the tests.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  void TearDown() override {
    // Environment variables belong to the whole process, so values set by one test would otherwise
    // supply defaults to the next. TearDown also runs when an assertion has ended the test early.
    unsetenv("SMTPSERVER");
    unsetenv("EMAIL");
  }
  // Returns the raw text on disk, so a test can see key names and values that the settings
  // functions would not show.
  std::string SettingsFile() {
    LStringLongTemplate<char> path;
    GetPreferencesFilePath(kPreferencesDomain, path);
    return smtptest::ReadText(path.CStr());
  }
  qvtest::FreshHome home;
};

TEST_F(EmailSettingsStore, AbsentValuesAndRoundTrip) {
  EmailSettings absent = LoadEmailSettings();
  EXPECT_TRUE(absent.useMailApp);
  EXPECT_TRUE(absent.sendDirect);
  EXPECT_TRUE(absent.useSmtpHost);
  EXPECT_FALSE(absent.useSendmail);
  EXPECT_FALSE(absent.viewed);

  EmailSettings s;
  s.useMailApp = false;
  s.useSendmail = false;
  s.sendDirect = false;
  s.useSmtpHost = true;
  s.useSsl = true;
  s.smtpHost = "mail.example.com:465";
  s.userName = "anna";
  s.replyTo = "anna@example.com";
  StoreEmailSettings(s);
  const EmailSettings back = LoadEmailSettings();
  EXPECT_FALSE(back.useMailApp);
  EXPECT_FALSE(back.sendDirect);
  EXPECT_TRUE(back.useSmtpHost);
  EXPECT_TRUE(back.useSsl);
  // The test never sets this flag. It read false while nothing was stored, and reads true once
  // settings have been stored.
  EXPECT_TRUE(back.viewed);
  EXPECT_EQ(back.smtpHost, "mail.example.com:465");
  EXPECT_EQ(back.userName, "anna");
  EXPECT_EQ(back.replyTo, "anna@example.com");
  // "On" is anything not empty that does not begin with "0".
  SetSettingString("Email", "UseSendMail", "yes");
  // The first character is the digit zero, not the letter O, so this reads as off.
  SetSettingString("Email", "UseSSL", "0ff");
  EXPECT_TRUE(LoadEmailSettings().useSendmail);
  EXPECT_FALSE(LoadEmailSettings().useSsl);
}

// A password never reaches the settings file; one stored there by an older version goes.
TEST_F(EmailSettingsStore, PasswordStaysOutOfTheSettingsFile) {
  ASSERT_TRUE(SetSettingEncrypted("Email", "SMTPPassword", "old-secret"));
  // Proves that the old entry really is in the file. Without it the absence checks below could
  // pass with nothing having been removed.
  ASSERT_NE(SettingsFile().find("__SMTPPassword"), std::string::npos);
  RememberSmtpPassword("mail.example.com", "anna", "new-secret");
  EmailSettings s;
  s.smtpHost = "mail.example.com";
  s.userName = "anna";
  StoreEmailSettings(s);
  const std::string file = SettingsFile();
  // The search leaves out the two underscores, so it finds the key both with and without that
  // prefix.
  EXPECT_EQ(file.find("SMTPPassword"), std::string::npos) << file;
  // The word is common to "old-secret" and "new-secret", so one search covers both passwords in
  // plain text.
  EXPECT_EQ(file.find("secret"), std::string::npos) << file;
  EXPECT_EQ(RecallSmtpPassword("mail.example.com", "anna"), "new-secret");
  // Host and user name together select a password: another user on the same host gets an empty
  // string.
  EXPECT_EQ(RecallSmtpPassword("mail.example.com", "bob"), "");
}

TEST_F(EmailSettingsStore, DefaultsFromTheEnvironmentOnce) {
  setenv("SMTPSERVER", "smtp.example.net:587", 1);
  setenv("EMAIL", "me@example.net", 1);
  SetEmailDefaultsOnce();
  EXPECT_EQ(LoadEmailSettings().smtpHost, "smtp.example.net:587");
  EXPECT_EQ(LoadEmailSettings().replyTo, "me@example.net");
  SetSettingString("Email", "MailSMTPHost", "mine.example.org");
  // Both variables are still set here, so a second round of defaults would bring
  // "smtp.example.net:587" back over the user's own host.
  SetEmailDefaultsOnce();
  EXPECT_EQ(LoadEmailSettings().smtpHost, "mine.example.org");
}

// Settings files written by older versions, whose two e-mail windows gave "SendDirect" different
// meanings (the settings dialog: "send directly" chosen as the route; the options page: fall back
// to direct sending when the server is down). Each still reads as the route it made, and the
// fall-back flag is what the sending route took from it.
TEST_F(EmailSettingsStore, OlderSettingsFilesKeepTheirRouteAndFallBack) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> values;
    bool mailApp, sendmail, smtp, fallBack;
  };
  // The "dialog" rows store all the route flags, the "page" rows only two. A missing UseAppleMail
  // reads as on, which is why the page rows expect mailApp to be true.
  const Case cases[] = {
      {"nothing stored", {}, true, false, true, true},
      {"dialog: direct",
       {{"UseAppleMail", "0"}, {"UseSendMail", "0"}, {"UseSMTPHost", "0"}, {"SendDirect", "1"}},
       false, false, false, true},
      {"dialog: server, fall back checked",
       {{"UseAppleMail", "0"}, {"UseSendMail", "0"}, {"UseSMTPHost", "1"}, {"SendDirect", "0"}, {"SMTPDownSend", "1"}},
       false, false, true, true},
      {"dialog: server, fall back unchecked",
       {{"UseAppleMail", "0"}, {"UseSendMail", "0"}, {"UseSMTPHost", "1"}, {"SendDirect", "0"}, {"SMTPDownSend", "0"}},
       false, false, true, false},
      {"dialog: sendmail", {{"UseAppleMail", "0"}, {"UseSendMail", "1"}, {"UseSMTPHost", "0"}, {"SendDirect", "0"}},
       false, true, false, false},
      {"page: server, fall back unchecked", {{"UseSMTPHost", "1"}, {"SendDirect", "0"}}, true, false, true, false},
      {"page: server, fall back checked", {{"UseSMTPHost", "1"}, {"SendDirect", "1"}}, true, false, true, true},
  };
  LStringLongTemplate<char> path;
  GetPreferencesFilePath(kPreferencesDomain, path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    // Keys are flat, with the section as a prefix, as in "Email/SendDirect". Nothing is escaped,
    // which is enough for the plain names and digits of the table.
    for (const auto& [key, value] : c.values)
      file += std::string("\t<key>Email/") + key + "</key>\n\t<string>" + value + "</string>\n";
    file += "</dict>\n</plist>\n";
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before it is loaded. Truncating removes the previous case.
    std::ofstream(path.CStr(), std::ios::binary | std::ios::trunc) << file;
    const EmailSettings s = LoadEmailSettings();
    EXPECT_EQ(s.useMailApp, c.mailApp);
    EXPECT_EQ(s.useSendmail, c.sendmail);
    EXPECT_EQ(s.useSmtpHost, c.smtp);
    // In the table SMTPDownSend decides where it is present: SendDirect "0" with SMTPDownSend "1"
    // gives true. Where it is absent SendDirect decides, and with neither stored the result is
    // true.
    EXPECT_EQ(s.sendDirect, c.fallBack);
    // Written back, the file reads the same.
    StoreEmailSettings(s);
    const EmailSettings back = LoadEmailSettings();
    EXPECT_EQ(back.sendDirect, c.fallBack);
    EXPECT_EQ(back.useSmtpHost, c.smtp);
    EXPECT_EQ(back.useMailApp, c.mailApp);
  }
}

}  // namespace
