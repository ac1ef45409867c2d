/*
 * Sends one and the same message by three routes in turn, changing only the stored settings
 * between the calls. Scripts stand in for the desktop mail tool and sendmail, and a loopback
 * server takes the SMTP mail, so each route leaves a record to compare. The steps build on each
 * other: a route is reached only after the settings for the earlier ones are switched off.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

#include "base/settings/LSettings.h"
#include "services/email/EmailJob.h"
#include "services/email/EmailRoutes.h"
#include "services/email/EmailSettings.h"
#include "services/email/SendmailRoute.h"
#include "tests/base/NetTestSupport.h"
#include "tests/services/SmtpTestServer.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

// Collects what the sending code would show the user, so that a failed send can print its reason.
class ShownHandler : public nettest::TestHandler {
 public:
  void ShowMessage(const char* text) override { messages += std::string(text) + "\n"; }
  std::string messages;
};

// The settings pick the route: the desktop mail program when nothing is set, then sendmail, then
// the configured SMTP server with the password remembered for the session.
TEST(EmailRoutes, SettingsChooseTheRoute) {
  if (!smtptest::HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  signal(SIGPIPE, SIG_IGN);
  qvtest::FreshHome home;
  qvtest::TempDir tools, smtpFolder;
  // Never the keyring of whoever runs the tests.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string desktopTool = tools.file("xdg-email");
  {
    // The block closes the script before it is run; Linux refuses to execute a file still open for
    // writing.
    std::ofstream script(desktopTool);
    script << "#!" << smtptest::DebianPython() << "\nimport sys\n"
           << "open(sys.argv[0] + '.args', 'w').write('|'.join(sys.argv[1:]))\n";
  }
  chmod(desktopTool.c_str(), 0755);
  SetDesktopMailToolForTesting(desktopTool.c_str());
  const std::string sendmail = smtptest::WriteFakeSendmail(tools.path());
  SetSendmailPathForTesting(sendmail.c_str());
  smtptest::Server plain("plain", smtpFolder.path());
  ASSERT_GT(plain.port, 0);

  const std::string attachment = tools.file("a.txt");
  std::ofstream(attachment) << "attached";
  // The job points into this array and at attachment's characters, so both must outlive every
  // send.
  const char* paths[] = {attachment.c_str()};
  EmailJob job;
  // The leading dash checks that an address is not taken for an option.
  job.recipients = "anna@example.com, -x@example.net";
  job.subject = "Route";
  job.body = "";
  job.attachmentPaths = paths;
  job.attachmentCount = 1;
  strcpy(job.sender, "me@example.org");

  ShownHandler handler;
  ASSERT_EQ(SendEmailByRoute(&handler, job), 0) << handler.messages;
  // The empty body reaches the tool as a single blank.
  EXPECT_EQ(smtptest::ReadText(desktopTool + ".args"),
            "--utf8|--subject|Route|--body| |--attach|" + attachment +
                "|mailto:anna@example.com,-x@example.net");

  SetSettingString("Email", "UseAppleMail", "0");
  SetSettingString("Email", "UseSendMail", "1");
  ASSERT_EQ(SendEmailByRoute(&handler, job), 0) << handler.messages;
  EXPECT_NE(smtptest::ReadText(tools.file("mail-0.txt")).find("SUBJECT Route\n"),
            std::string::npos);

  SetSettingString("Email", "UseSendMail", "0");
  SetSettingString("Email", "MailSMTPHost", ("localhost:" + std::to_string(plain.port)).c_str());
  ASSERT_EQ(SendEmailByRoute(&handler, job), 0) << handler.messages;
  EXPECT_NE(plain.Mail(0).find("RCPT anna@example.com\nRCPT -x@example.net\n"), std::string::npos)
      << plain.Mail(0);

  // A user name makes the client refuse a server without TLS instead of sending the password.
  SetSettingString("Email", "SMTPUserName", "user");
  RememberSmtpPassword("localhost:" + std::to_string(plain.port), "user", "secret");
  // The empty log shows that no login was even tried.
  EXPECT_EQ(SendEmailByRoute(&handler, job), 2);
  EXPECT_EQ(plain.AuthLog(), "");

  // These overrides would outlast the temporary folder their paths point into.
  SetDesktopMailToolForTesting(nullptr);
  SetSendmailPathForTesting(nullptr);
}

}  // namespace
