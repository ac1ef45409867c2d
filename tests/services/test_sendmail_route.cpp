#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <string>

#include "services/email/EmailJob.h"
#include "services/email/SendmailRoute.h"
#include "tests/base/NetTestSupport.h"
#include "tests/services/SmtpTestServer.h"
#include "tests/support/TestSupport.h"

namespace {

// Keeps every message; cancels once the attachments begin when asked to.
class RouteHandler : public nettest::TestHandler {
 public:
  void ShowMessage(const char* text) override { messages += std::string(text) + "\n"; }
  void SetProgress(double fraction) override {
    if (cancelAtAttachments && fraction >= 0.3) CancelAfter(0);
  }
  std::string messages;
  bool cancelAtAttachments = false;
};

class SendmailRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    // As the program does from its start: a pipe nobody reads fails instead of killing.
    signal(SIGPIPE, SIG_IGN);
    sendmail = smtptest::WriteFakeSendmail(dir.path());
    SetSendmailPathForTesting(sendmail.c_str());
    attachment = dir.file("scan 1.png");
    std::ofstream(attachment, std::ios::binary) << std::string(200000, 'p');
  }
  void TearDown() override { SetSendmailPathForTesting(nullptr); }
  std::string Read(const std::string& name) { return smtptest::ReadText(dir.file(name)); }

  qvtest::TempDir dir;
  std::string sendmail, attachment;
  RouteHandler handler;
};

// The message reaches sendmail through an argument vector and its input; Python's parser reads
// the subject, the body and the attachment back; a failing exit status is reported.
TEST_F(SendmailRoute, DeliversAndReportsExitStatus) {
  const char* paths[] = {attachment.c_str()};
  EmailJob job;
  job.recipients = "anna@example.com, bob@example.net";
  job.subject = "Fotos f\xC3\xBCr dich\nBcc: eve@example.com";
  job.body = "Line one\r\n.dot line\r\n";
  job.attachmentPaths = paths;
  job.attachmentCount = 1;
  strcpy(job.sender, "me@example.org");
  ASSERT_EQ(SendMailSendmail(&handler, job), 0) << handler.messages;
  const std::string mail = Read("mail-0.txt");
  EXPECT_NE(mail.find("ARGV -f me@example.org -oi -t\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("SUBJECT Fotos f\xC3\xBCr dich\\nBcc: eve@example.com\n"), std::string::npos)
      << mail;
  EXPECT_EQ(mail.find("HEADER Bcc"), std::string::npos) << mail;
  EXPECT_NE(mail.find("ATTACH scan 1.png"), std::string::npos) << mail;
  EXPECT_NE(mail.find("DEFECTS 0\n"), std::string::npos) << mail;
  EXPECT_EQ(Read("mail-0.body"), "Line one\n.dot line\n");

  job.recipients = "fail@example.com";
  EXPECT_EQ(SendMailSendmail(&handler, job), 2);
  EXPECT_NE(handler.messages.find("exit status 75"), std::string::npos) << handler.messages;
}

// A cancellation stops sendmail before it reads the end of the message: nothing is delivered.
TEST_F(SendmailRoute, CancelDeliversNothing) {
  const char* paths[] = {attachment.c_str()};
  EmailJob job;
  job.recipients = "anna@example.com";
  job.subject = "cancelled";
  job.attachmentPaths = paths;
  job.attachmentCount = 1;
  handler.cancelAtAttachments = true;
  EXPECT_EQ(SendMailSendmail(&handler, job), 1) << handler.messages;
  EXPECT_EQ(handler.messages, "");
  EXPECT_EQ(Read("mail-0.txt"), "");
}

// Bad input is refused before sendmail starts.
TEST_F(SendmailRoute, RefusesBadInputBeforeStarting) {
  const std::string missing = dir.file("missing.jpg");
  const char* paths[] = {missing.c_str()};
  const struct {
    const char* recipients;
    const char* sender;
    uint64_t attachments;
    const char* shown;
  } cases[] = {
      {"anna@example.com\nBcc: eve@example.com", "", 0, "Invalid email address"},
      {"anna@example.com bob@example.net", "", 0, "Invalid email address"},
      {"anna@example.com", "me@example.org\nBcc: eve@example.com", 0, "not a valid email"},
      {"anna@example.com", "", 1, "does not exist or cannot be read"},
  };
  for (const auto& c : cases) {
    RouteHandler shown;
    EmailJob job;
    job.recipients = c.recipients;
    strcpy(job.sender, c.sender);
    job.attachmentPaths = paths;
    job.attachmentCount = c.attachments;
    EXPECT_EQ(SendMailSendmail(&shown, job), 2) << c.recipients;
    EXPECT_NE(shown.messages.find(c.shown), std::string::npos) << shown.messages;
  }
  EXPECT_FALSE(nettest::Exists(dir.file("started")));
}

}  // namespace
