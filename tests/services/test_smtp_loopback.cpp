#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/network/LSocketConnection.h"
#include "services/email/EmailJob.h"
#include "services/email/SendmailRoute.h"
#include "services/email/SmtpClient.h"
#include "tests/base/NetTestSupport.h"
#include "tests/services/SmtpTestServer.h"
#include "tests/support/FreshHome.h"
#include "tests/support/TestSupport.h"

namespace {

// Keeps every message the client shows.
class MessageHandler : public nettest::TestHandler {
 public:
  void ShowMessage(const char* text) override { messages += std::string(text) + "\n"; }
  // The direct route pauses before it asks a domain's servers again: the pause is passed at once,
  // so that the retry happens without the test waiting for it.
  int Sleep(uint32_t) override { return IsCancelled() ? 1 : 0; }
  std::string messages;
};

std::string Sha256Hex(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  std::string hex;
  char byte[3];
  for (unsigned char c : digest) {
    snprintf(byte, sizeof byte, "%02x", c);
    hex += byte;
  }
  return hex;
}

// A free loopback port that nothing listens on.
int ClosedPort() {
  uint16_t port = 0;
  const int fd = nettest::ListenLoopback(1, &port);
  close(fd);
  return port;
}

class SmtpLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qvtest::FindTool("openssl").empty()) GTEST_SKIP() << "openssl is not installed";
    if (!smtptest::HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
    ASSERT_TRUE(smtptest::MakeCertificate(dir.path()));
    SetSmtpPortsForTesting(587, 25, 465);
  }
  void TearDown() override {
    SetTlsExtraTrustFile(nullptr);
    SetSmtpPortsForTesting(587, 25, 465);
  }
  void Trust() { ASSERT_TRUE(SetTlsExtraTrustFile((dir.path() + "/cert.pem").c_str())); }
  std::string WriteFile(const std::string& name, const std::string& data) {
    const std::string path = dir.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  std::string Host(const smtptest::Server& server) {
    return "localhost:" + std::to_string(server.port);
  }
  // A message to one recipient through host, signed in as "user" and asking for TLS.
  static SmtpMessage SignedInMessage(const std::string& host, const char* password = "secret") {
    SmtpMessage message;
    message.recipients = "anna@example.com";
    message.sender = "me@example.org";
    message.smtpHost = host.c_str();
    message.userName = "user";
    message.password = password;
    message.secure = true;
    return message;
  }

  qvtest::TempDir dir;
  MessageHandler handler;
};

// STARTTLS, authentication, a non-ASCII subject and two attachments, checked by Python's parser.
TEST_F(SmtpLoopback, StartTlsDeliversSubjectAndAttachments) {
  smtptest::Server server("starttls", dir.path());
  ASSERT_GT(server.port, 0);
  Trust();
  std::string photo;
  for (int i = 0; i < 300000; ++i) photo += char((uint32_t(i) * 7919u) >> 3);
  const std::string notes(57, 'n');
  const std::string photoPath = WriteFile("caf\xC3\xA9 photo.jpg", photo);
  const std::string notesPath = WriteFile("notes.txt", notes);
  const char* paths[] = {photoPath.c_str(), notesPath.c_str()};
  const std::string host = Host(server);
  SmtpMessage message;
  message.recipients = "anna@example.com";
  message.sender = "me@example.org";
  message.subject = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x9C\x93 photos";
  message.body = "Hello,\nhere they are.";
  message.attachmentPaths = paths;
  message.attachmentCount = 2;
  message.smtpHost = host.c_str();
  message.userName = "user";
  message.password = "secret";
  message.secure = true;
  ASSERT_EQ(SendMailSmtp(&handler, message), 0) << handler.messages;
  const std::string mail = server.Mail(0);
  EXPECT_NE(mail.find("RCPT anna@example.com\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find(std::string("SUBJECT ") + message.subject + "\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("ATTACH caf\xC3\xA9 photo.jpg " + Sha256Hex(photo) + "\n"), std::string::npos)
      << mail;
  EXPECT_NE(mail.find("ATTACH notes.txt " + Sha256Hex(notes) + "\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("DEFECTS 0\n"), std::string::npos) << mail;
  EXPECT_EQ(server.Mail(0, "body"), "Hello,\nhere they are.\n");
  EXPECT_EQ(server.AuthLog(), "AUTH LOGIN user\n");
}

// The sign-in follows what the server offers: PLAIN where it offers only PLAIN; a server that
// refuses the sign-in or a wrong password fails the send with its answer, and nothing is delivered.
TEST_F(SmtpLoopback, SignInUsesTheOfferedMechanismAndARefusalFails) {
  const struct {
    const char* auth;
    const char* password;
    int result;
    const char* authLog;
    const char* shown;
  } cases[] = {
      {"plain", "secret", 0, "AUTH PLAIN user\n", ""},
      {"none", "secret", 2, "", "refused the sign-in, so the email was not sent: 504 5.5.4"},
      {"", "wrong", 2, "AUTH LOGIN user\n", "username or password not accepted (535)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.auth);
    qvtest::TempDir folder;
    ASSERT_TRUE(smtptest::MakeCertificate(folder.path()));
    ASSERT_TRUE(SetTlsExtraTrustFile((folder.path() + "/cert.pem").c_str()));
    smtptest::Server server("starttls", folder.path(), c.auth);
    ASSERT_GT(server.port, 0);
    const std::string host = Host(server);
    MessageHandler shown;
    EXPECT_EQ(SendMailSmtp(&shown, SignedInMessage(host, c.password)), c.result) << shown.messages;
    EXPECT_EQ(server.AuthLog(), c.authLog);
    EXPECT_NE(shown.messages.find(c.shown), std::string::npos) << shown.messages;
    EXPECT_EQ(server.Mail(0).empty(), c.result != 0) << server.Mail(0);
  }
}

// TLS from the first byte on the implicit-TLS port; a host without a port falls back from the
// first default port (nothing listening) to the second.
TEST_F(SmtpLoopback, ImplicitTlsAndDefaultPortFallback) {
  {
    smtptest::Server server("implicit", dir.path());
    ASSERT_GT(server.port, 0);
    Trust();
    SetSmtpPortsForTesting(587, 25, server.port);
    const std::string host = Host(server);
    SmtpMessage message;
    message.recipients = "anna@example.com";
    message.sender = "me@example.org";
    message.subject = "implicit";
    message.smtpHost = host.c_str();
    message.userName = "user";
    message.password = "secret";
    ASSERT_EQ(SendMailSmtp(&handler, message), 0) << handler.messages;
    EXPECT_NE(server.Mail(0).find("SUBJECT implicit\n"), std::string::npos);
    EXPECT_EQ(server.AuthLog(), "AUTH LOGIN user\n");
  }
  qvtest::TempDir plainDir;
  smtptest::Server plain("plain", plainDir.path());
  ASSERT_GT(plain.port, 0);
  SetSmtpPortsForTesting(ClosedPort(), plain.port, 465);
  SmtpMessage message;
  message.recipients = "anna@example.com";
  message.sender = "me@example.org";
  message.subject = "fallback";
  message.smtpHost = "localhost";
  ASSERT_EQ(SendMailSmtp(&handler, message), 0) << handler.messages;
  EXPECT_NE(plain.Mail(0).find("SUBJECT fallback\n"), std::string::npos);
}

// Dot-stuffing, long lines, several recipients with one refused, and a subject that tries to add
// a header.
TEST_F(SmtpLoopback, BodyRecipientsAndHeaderInjection) {
  smtptest::Server server("plain", dir.path());
  ASSERT_GT(server.port, 0);
  const std::string host = Host(server);
  const std::string longWord(1000, 'w');
  const std::string body = ".starts with a dot\n..two\n.\n" + longWord + "\nend";
  SmtpMessage message;
  message.recipients = "anna@example.com, reject-me@example.com,bob@example.net";
  message.sender = "me@example.org";
  message.subject = "Hi\r\nBcc: eve@example.com";
  message.body = body.c_str();
  message.smtpHost = host.c_str();
  EXPECT_EQ(SendMailSmtp(&handler, message), 2);
  EXPECT_NE(handler.messages.find("refused these recipients: reject-me@example.com (550)"),
            std::string::npos)
      << handler.messages;
  const std::string mail = server.Mail(0);
  EXPECT_NE(mail.find("RCPT anna@example.com\nRCPT bob@example.net\n"), std::string::npos) << mail;
  EXPECT_EQ(mail.find("HEADER Bcc"), std::string::npos) << mail;
  EXPECT_NE(mail.find("SUBJECT Hi\\r\\nBcc: eve@example.com\n"), std::string::npos) << mail;
  EXPECT_EQ(server.Mail(0, "body"), ".starts with a dot\n..two\n.\n" + longWord.substr(0, 700) +
                                        "\n" + longWord.substr(700) + "\nend\n");
}

// A long line of two-byte letters (after one byte, so a cut by bytes would split one) arrives
// whole: broken between characters, each piece within SMTP's line length.
TEST_F(SmtpLoopback, LongNonAsciiLinesArriveWhole) {
  smtptest::Server server("plain", dir.path());
  ASSERT_GT(server.port, 0);
  const std::string host = Host(server);
  std::string line = "a";
  for (int i = 0; i < 1000; ++i) line += "\xC3\xA9";
  const std::string body = line + "\nend";
  SmtpMessage message;
  message.recipients = "anna@example.com";
  message.sender = "me@example.org";
  message.subject = "long";
  message.body = body.c_str();
  message.smtpHost = host.c_str();
  ASSERT_EQ(SendMailSmtp(&handler, message), 0) << handler.messages;
  const std::string got = server.Mail(0, "body");
  std::string joined;
  size_t start = 0, end;
  int lines = 0;
  while ((end = got.find('\n', start)) != std::string::npos) {
    EXPECT_LE(end - start, 998u);
    joined += got.substr(start, end - start);
    start = end + 1;
    ++lines;
  }
  EXPECT_EQ(joined, line + "end");
  EXPECT_EQ(lines, 4);
}

// An untrusted certificate, or a trusted one for another name, stops the conversation before the
// password; a server without TLS
// never sees AUTH; a recipient list with a line end is refused before any connection.
TEST_F(SmtpLoopback, PasswordNeverLeavesWithoutVerifiedTls) {
  const struct {
    const char* mode;
    const char* names;
    bool trust;
    const char* shown;
  } cases[] = {
      {"starttls", "DNS:localhost", false,
       "Could not create secure connection to server \"localhost\""},
      {"starttls", "DNS:mail.example.com", true,
       "Could not create secure connection to server \"localhost\""},
      {"plain", "DNS:localhost", false,
       "offers no secure connection, so the user name and password were not sent"},
  };
  for (const auto& c : cases) {
    qvtest::TempDir folder;
    ASSERT_TRUE(smtptest::MakeCertificate(folder.path(), c.names));
    if (c.trust) {
      ASSERT_TRUE(SetTlsExtraTrustFile((folder.path() + "/cert.pem").c_str()));
    }
    smtptest::Server server(c.mode, folder.path());
    ASSERT_GT(server.port, 0);
    const std::string host = Host(server);
    MessageHandler shown;
    EXPECT_EQ(SendMailSmtp(&shown, SignedInMessage(host)), 2) << c.mode;
    EXPECT_NE(shown.messages.find(c.shown), std::string::npos) << shown.messages;
    EXPECT_EQ(server.AuthLog(), "") << c.mode;
    EXPECT_EQ(server.Mail(0), "") << c.mode;
    SetTlsExtraTrustFile(nullptr);
  }
  SmtpMessage injected;
  injected.recipients = "anna@example.com\r\nRCPT TO:<eve@example.com>";
  injected.smtpHost = "localhost:1";
  EXPECT_EQ(SendMailSmtp(&handler, injected), 2);
  EXPECT_NE(handler.messages.find("Invalid email address to send to"), std::string::npos);
}

}  // namespace

namespace {

// Header names without the ones each sender sets its own way.
std::string HeaderNames(const std::string& summary) {
  std::string names;
  size_t at = 0;
  while ((at = summary.find("HEADER ", at)) != std::string::npos) {
    const size_t end = summary.find('\n', at);
    names += summary.substr(at + 7, end - at - 7) + ",";
    at = end;
  }
  return names;
}

// The same job by the SMTP client and, through the sendmail route, by msmtp (an independent
// sendmail) to one server: the deliveries agree header by header, in subject and attachments.
TEST_F(SmtpLoopback, AgreesWithMsmtpThroughTheSendmailRoute) {
  const std::string msmtp = qvtest::FindTool("msmtp");
  if (msmtp.empty()) GTEST_SKIP() << "msmtp is not installed";
  signal(SIGPIPE, SIG_IGN);
  smtptest::Server server("plain", dir.path());
  ASSERT_GT(server.port, 0);
  qvtest::FreshHome home;
  mkdir((home.config() + "/msmtp").c_str(), 0700);
  const std::string configFile = home.config() + "/msmtp/config";
  std::ofstream(configFile) << "account default\nhost 127.0.0.1\nport " << server.port
                            << "\ntls off\nauth off\n";
  chmod(configFile.c_str(), 0600);
  SetSendmailPathForTesting(msmtp.c_str());

  const std::string data(100000, 'd');
  const std::string path = WriteFile("r\xC3\xA9sum\xC3\xA9.pdf", data);
  const char* paths[] = {path.c_str()};
  const char* subject = "Bericht \xC3\xBC" "ber M\xC3\xA4rz";
  const char* body = "Hallo,\n.\nGr\xC3\xBC\xC3\x9F" "e";
  EmailJob job;
  job.recipients = "anna@example.com, bob@example.net";
  job.subject = subject;
  job.body = body;
  job.attachmentPaths = paths;
  job.attachmentCount = 1;
  strcpy(job.sender, "me@example.org");
  EXPECT_EQ(SendMailSendmail(&handler, job), 0) << handler.messages;

  const std::string host = Host(server);
  SmtpMessage message;
  message.recipients = job.recipients;
  message.sender = job.sender;
  message.subject = subject;
  message.body = body;
  message.attachmentPaths = paths;
  message.attachmentCount = 1;
  message.smtpHost = host.c_str();
  EXPECT_EQ(SendMailSmtp(&handler, message), 0) << handler.messages;
  SetSendmailPathForTesting(nullptr);

  const std::string viaMsmtp = server.Mail(0), direct = server.Mail(1);
  EXPECT_EQ(HeaderNames(viaMsmtp), HeaderNames(direct));
  for (const std::string& summary : {viaMsmtp, direct}) {
    EXPECT_NE(summary.find("RCPT anna@example.com\nRCPT bob@example.net\n"), std::string::npos)
        << summary;
    EXPECT_NE(summary.find(std::string("SUBJECT ") + subject + "\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("ATTACH r\xC3\xA9sum\xC3\xA9.pdf " + Sha256Hex(data)), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("DEFECTS 0\n"), std::string::npos) << summary;
  }
  EXPECT_EQ(server.Mail(0, "body"), server.Mail(1, "body"));
  EXPECT_EQ(server.Mail(1, "body"), std::string("Hallo,\n.\nGr\xC3\xBC\xC3\x9F") + "e\n");
}

}  // namespace

namespace {

// Every domain's mail server is the loopback host.
bool LoopbackExchanger(const char*, char exchanger[260]) {
  strcpy(exchanger, "localhost");
  return true;
}

// Without a host every recipient gets a conversation of its own with its domain's server, which
// never sees a password; a failed recipient fails the whole send even when the last one went
// through. A configured server that cannot be reached hands the message to the same route.
TEST_F(SmtpLoopback, DirectSendingToEachRecipientsServer) {
  signal(SIGPIPE, SIG_IGN);
  smtptest::Server server("plain", dir.path());
  ASSERT_GT(server.port, 0);
  SetDirectSendingForTesting(LoopbackExchanger, server.port);
  SmtpMessage message;
  message.recipients = "reject@example.net, anna@example.com";
  message.subject = "Direct";
  message.body = "Hello";
  message.fallBack = true;
  EXPECT_EQ(SendMailSmtp(&handler, message), 2);
  EXPECT_NE(handler.messages.find("reject@example.net"), std::string::npos) << handler.messages;
  const std::string first = server.Mail(0);
  EXPECT_NE(first.find("RCPT anna@example.com\n"), std::string::npos) << first;
  EXPECT_EQ(first.find("reject@"), std::string::npos) << first;
  EXPECT_NE(first.find("SUBJECT Direct\n"), std::string::npos) << first;

  const std::string unreachable = "localhost:" + std::to_string(ClosedPort());
  message.recipients = "ben@example.org";
  message.sender = "me@example.org";
  message.smtpHost = unreachable.c_str();
  message.userName = "user";
  message.password = "secret";
  handler.messages.clear();
  EXPECT_EQ(SendMailSmtp(&handler, message), 0) << handler.messages;
  EXPECT_NE(server.Mail(1).find("RCPT ben@example.org\n"), std::string::npos) << server.Mail(1);
  EXPECT_EQ(server.AuthLog(), "");

  message.fallBack = false;
  EXPECT_EQ(SendMailSmtp(&handler, message), 2);
  EXPECT_NE(handler.messages.find("Unable to connect to mail server \"" + unreachable), std::string::npos)
      << handler.messages;
  // A domain nobody answers for (the lookup finds nothing and the name does not resolve).
  SetDirectSendingForTesting([](const char*, char out[260]) { out[0] = 0; return false; }, server.port);
  message.smtpHost = "";
  message.fallBack = true;
  message.recipients = "x@no-such-host.invalid";
  handler.messages.clear();
  EXPECT_EQ(SendMailSmtp(&handler, message), 2);
  EXPECT_NE(handler.messages.find("Unable to connect to mail server \"no-such-host.invalid\"."), std::string::npos)
      << handler.messages;
  SetDirectSendingForTesting(nullptr, 25);
}

}  // namespace
