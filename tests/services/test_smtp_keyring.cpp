#include <gtest/gtest.h>
#include <link.h>
#include <stdlib.h>

#include <string>

#include "services/email/EmailSettings.h"
#include "services/email/QVEmailSettingsPage.h"
#include "services/email/SmtpKeyring.h"
#include "tests/base/NetTestSupport.h"
#include "tests/services/SmtpTestServer.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

// A private session bus with gnome-keyring's Secret Service, unlocked with a test password; the
// keyring's files live in the test's own folders. Both end with the bus.
class PrivateKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string busDaemon = qvtest::FindTool("dbus-daemon");
    const std::string keyring = qvtest::FindTool("gnome-keyring-daemon");
    if (busDaemon.empty() || keyring.empty()) GTEST_SKIP() << "dbus or gnome-keyring missing";
    bus = std::make_unique<nettest::ChildServer>(
        std::vector<std::string>{busDaemon, "--session", "--nofork", "--print-address=1"},
        home.path());
    const std::string address = bus->LineWith("unix:");
    ASSERT_FALSE(address.empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    const qvtest::ToolResult unlocked =
        qvtest::RunTool({keyring, "--unlock", "--components=secrets"}, "keyring-test-password");
    ASSERT_EQ(unlocked.exitCode, 0) << unlocked.errorOutput;
  }
  void TearDown() override {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    bus.reset();
  }
  qvtest::FreshHome home;
  std::unique_ptr<nettest::ChildServer> bus;
};

// Whether a library whose file name contains the text is loaded into this process.
bool LibraryLoaded(const char* name) {
  struct Search {
    const char* name;
    bool found;
  } search{name, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name && std::string(info->dlpi_name).find(s->name) != std::string::npos) s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

// The Secret Service's library is bound by the first password asked for over a bus: a start
// that sends no mail never loads it (nor the cryptography library it pulls in).
TEST_F(PrivateKeyring, LibraryIsLoadedOnlyOnceAPasswordIsAskedFor) {
  ASSERT_FALSE(LibraryLoaded("libsecret-1.so"));
  const std::string address = getenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_EQ(LookUpSmtpPasswordInKeyring("mail.example.com:587", "anna"), "");
  EXPECT_FALSE(StoreSmtpPasswordInKeyring("mail.example.com:587", "anna", "pw"));
  EXPECT_FALSE(LibraryLoaded("libsecret-1.so"));
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  EXPECT_TRUE(StoreSmtpPasswordInKeyring("mail.example.com:587", "anna", "pw"));
  EXPECT_TRUE(LibraryLoaded("libsecret-1.so"));
  EXPECT_EQ(LookUpSmtpPasswordInKeyring("mail.example.com:587", "anna"), "pw");
  EXPECT_TRUE(ClearSmtpPasswordInKeyring("mail.example.com:587", "anna"));
  EXPECT_EQ(LookUpSmtpPasswordInKeyring("mail.example.com:587", "anna"), "");
}

TEST_F(PrivateKeyring, PasswordIsKeptByHostAndUser) {
  RememberSmtpPassword("mail.example.com:587", "anna", "s3cret-mail-pw");
  EXPECT_EQ(LookUpSmtpPasswordInKeyring("mail.example.com:587", "anna"), "s3cret-mail-pw");
  EXPECT_EQ(LookUpSmtpPasswordInKeyring("mail.example.com:587", "bob"), "");
  EXPECT_EQ(LookUpSmtpPasswordInKeyring("other.example.com", "anna"), "");
  EXPECT_TRUE(StoreSmtpPasswordInKeyring("mail.example.com:587", "anna", "changed"));
  EXPECT_EQ(LookUpSmtpPasswordInKeyring("mail.example.com:587", "anna"), "changed");
  // The keyring on disk is enciphered with the user's keyring password, not readable as text.
  const std::string stored = smtptest::ReadText(home.data() + "/keyrings/login.keyring");
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(stored.find("changed"), std::string::npos);
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
}

// The options page keeps a password as typed, blanks included, and an emptied field removes the
// stored one from the keyring, not only from the form.
TEST_F(PrivateKeyring, PageKeepsBlanksAndAnEmptiedFieldRemovesThePassword) {
  EmailPageForm f;
  f.host = "smtp.example.com:587";
  f.auth = true;
  f.user = "me";
  f.reply = "me@example.com";
  f.password = "  pass word \t";
  ASSERT_EQ(CheckEmailPageForm(f).control, 0);
  StoreEmailPageForm(f);
  EXPECT_EQ(LookUpSmtpPasswordInKeyring("smtp.example.com:587", "me"), "  pass word \t");
  EXPECT_EQ(RecallSmtpPassword("smtp.example.com:587", "me"), "  pass word \t");
  StoreSmtpPasswordField("other.example.com:587", "me", "kept");
  f.password = "";
  StoreEmailPageForm(f);
  EXPECT_EQ(LookUpSmtpPasswordInKeyring("smtp.example.com:587", "me"), "");
  EXPECT_EQ(RecallSmtpPassword("smtp.example.com:587", "me"), "");
  EXPECT_EQ(LookUpSmtpPasswordInKeyring("other.example.com:587", "me"), "kept");
  // A page emptied as a whole forgets the password of the account it held.
  StoreSmtpPasswordField("smtp.example.com:587", "me", "again");
  StoreEmailPageForm(EmailPageForm{});
  EXPECT_EQ(RecallSmtpPassword("smtp.example.com:587", "me"), "");
  EXPECT_EQ(RecallSmtpPassword("other.example.com:587", "me"), "kept");
}

}  // namespace
