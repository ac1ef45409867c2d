#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "base/settings/LEncipheredSettings.h"
#include "base/settings/LPreferences.h"
#include "base/settings/LSettings.h"
#include "services/email/EmailSettings.h"
#include "tests/services/SmtpTestServer.h"
#include "tests/support/TestSupport.h"

namespace {

class EmailSettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    // Never the keyring of whoever runs the tests.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("SMTPSERVER");
    unsetenv("EMAIL");
  }
  std::string SettingsFile() {
    LStringLongTemplate<char> path;
    GetPreferencesFilePath(kPreferencesDomain, path);
    return smtptest::ReadText(path.CStr());
  }
  qvtest::TempDir dir;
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
  EXPECT_TRUE(back.viewed);
  EXPECT_EQ(back.smtpHost, "mail.example.com:465");
  EXPECT_EQ(back.userName, "anna");
  EXPECT_EQ(back.replyTo, "anna@example.com");
  // "On" is anything not empty that does not begin with "0".
  SetSettingString("Email", "UseSendMail", "yes");
  SetSettingString("Email", "UseSSL", "0ff");
  EXPECT_TRUE(LoadEmailSettings().useSendmail);
  EXPECT_FALSE(LoadEmailSettings().useSsl);
}

// A password never reaches the settings file; one stored there by an older version goes.
TEST_F(EmailSettingsStore, PasswordStaysOutOfTheSettingsFile) {
  ASSERT_TRUE(SetSettingEncrypted("Email", "SMTPPassword", "old-secret"));
  ASSERT_NE(SettingsFile().find("__SMTPPassword"), std::string::npos);
  RememberSmtpPassword("mail.example.com", "anna", "new-secret");
  EmailSettings s;
  s.smtpHost = "mail.example.com";
  s.userName = "anna";
  StoreEmailSettings(s);
  const std::string file = SettingsFile();
  EXPECT_EQ(file.find("SMTPPassword"), std::string::npos) << file;
  EXPECT_EQ(file.find("secret"), std::string::npos) << file;
  EXPECT_EQ(RecallSmtpPassword("mail.example.com", "anna"), "new-secret");
  EXPECT_EQ(RecallSmtpPassword("mail.example.com", "bob"), "");
}

TEST_F(EmailSettingsStore, DefaultsFromTheEnvironmentOnce) {
  setenv("SMTPSERVER", "smtp.example.net:587", 1);
  setenv("EMAIL", "me@example.net", 1);
  SetEmailDefaultsOnce();
  EXPECT_EQ(LoadEmailSettings().smtpHost, "smtp.example.net:587");
  EXPECT_EQ(LoadEmailSettings().replyTo, "me@example.net");
  SetSettingString("Email", "MailSMTPHost", "mine.example.org");
  SetEmailDefaultsOnce();
  EXPECT_EQ(LoadEmailSettings().smtpHost, "mine.example.org");
}

}  // namespace
