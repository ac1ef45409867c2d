/*
 * Carries one message through an SMTP conversation, or through one conversation per recipient when
 * it goes to the recipients' own servers. SendMailSmtp checks the message before connecting; then
 * a session's Prepare settles sender and recipients, and its Run goes through connection,
 * greeting, encryption, sign-in, envelope and body in that order. The steps share one status: 0
 * done, 1 cancelled, 2 failed. Received bytes wait in a buffer that belongs to the session, so
 * each command must have its reply read before the next is sent.
 */
#include "services/email/SmtpClient.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/network/LNetworkIdentity.h"
#include "base/network/LSocket.h"
#include "base/network/LSocketConnection.h"
#include "base/settings/LBase64.h"
#include "base/threads/LProgressHandler.h"
#include "base/threads/LSignalObject.h"
#include "services/email/EmailAddress.h"
#include "services/email/MailText.h"
#include "services/email/SmtpReply.h"

namespace {

// Variables rather than constants, because the test setters below replace them. A send reads them
// as it goes, so they must not change while one is running.
int gFirstDefaultPort = 587;
int gSecondDefaultPort = 25;
int gImplicitTlsPort = 465;
int gDirectPort = 25;
LMailExchangerLookup gExchangerLookup = LookUpMailExchanger;

// Time limits in milliseconds. The reply limit is passed to each single receive, so a reply that
// arrives in several pieces can take longer in all.
constexpr int kSendMs = 20000;
constexpr int kBodySendMs = 30000;
constexpr int kReplyMs = 60000;
constexpr int kConnectMs = 60000;
constexpr uint32_t kDirectRetryMs = 5000;

using Reply = SmtpReply;

// One conversation with one server, used once: Prepare must succeed before Run, since Run takes
// the sender, recipients and domain from it. The message is held by reference and must outlive the
// session.
class SmtpSession {
 public:
  SmtpSession(LProgressHandler* handler, const SmtpMessage& message)
      : handler(handler), message(message) {}
  // A direct conversation with the mail server of one recipient's domain.
  SmtpSession(LProgressHandler* handler, const SmtpMessage& message, const std::string& recipient)
      : handler(handler), message(message), direct(true), only(recipient) {}

  // False (with the message shown) when the sender is not a valid address.
  bool Prepare();
  int Run();

  bool unreachable = false;  // the configured server could not be reached

 private:
  int Connect();
  int ConnectDirect();
  int Command(const std::string& line, Reply* reply);
  int ReadReply(Reply* reply);
  int Greet(Reply* reply);
  int Secure();
  int Authenticate(const Reply& greeted);
  int RefusedSignIn(const Reply& reply);
  int SendEnvelope();
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

  LProgressHandler* handler;
  const SmtpMessage& message;
  LSocketConnection connection;
  // The server's name without a port. In a direct conversation it is the name the lookup found,
  // which can differ from the recipient's domain.
  std::string hostName;
  std::string pending;  // received bytes not yet taken as reply lines
  std::string greeting;
  std::string sender;
  std::vector<std::string> recipients;
  // Refused recipients with their reply codes, gathered while the envelope is sent and shown only
  // after the message went out.
  std::string rejected;
  // The port of the latest connection attempt; Run compares it with the implicit TLS port.
  int port = 0;
  bool direct = false;
  std::string only;    // the one recipient of a direct conversation
  std::string domain;  // its domain
};

// The mail server of a domain (its first MX record, else the domain itself) with its addresses,
// looked up on a thread of its own so that the wait can be cancelled: 0 found, 1 cancelled, 2 not
// found. The thread keeps its own copy of what it works on when the caller leaves early.
int LookUpDomainMailServer(LProgressHandler* handler, const std::string& domain, std::string* server,
                           LHostAddresses* addresses) {
  struct Lookup {
    std::string domain, server;
    LHostAddresses addresses;
    LSignalObject done;
  };
  // Shared by the caller and the thread, so whichever finishes last frees it. A cancelled caller
  // can return while the name lookup is still blocked.
  auto lookup = std::make_shared<Lookup>();
  lookup->domain = domain;
  // Both settings are copied before the thread starts, so a detached lookup never reads the
  // globals after a test has changed them.
  const LMailExchangerLookup exchangerLookup = gExchangerLookup;
  const int port = gDirectPort;
  std::thread([lookup, exchangerLookup, port] {
    char name[260];
    char host[260];
    // A domain that names its port is the server itself.
    const uint16_t explicitPort = SplitHostPort(lookup->domain.c_str(), host, 0);
    lookup->server = host;
    if (!explicitPort && exchangerLookup && exchangerLookup(host, name) && name[0]) lookup->server = name;
    // The thread passes no handler, because the caller's handler may be gone by the time a
    // cancelled lookup gets here. The signal is set only after the results are written, and the
    // caller reads them only after seeing it.
    ResolveHost(nullptr, &lookup->addresses, lookup->server.c_str(), explicitPort ? explicitPort : port);
    lookup->done.Set();
  }).detach();
  for (;;) {
    // Waits in slices of 200 ms. A slice that ends without the signal starts another one, so the
    // wait as a whole has no limit of its own here.
    const int waited = handler->WaitForSignal(lookup->done, 200);
    if (waited == 1) return 1;
    if (waited == 0 || lookup->done.IsSet()) break;
  }
  *server = lookup->server;
  *addresses = lookup->addresses;
  return addresses->count ? 0 : 2;
}

bool SmtpSession::Prepare() {
  if (direct) {
    recipients = {only};
    const size_t at = only.rfind('@');
    // At most 259 characters are kept, which with the terminator fill the 260-byte name buffers
    // used by the lookup.
    domain = at == std::string::npos ? "" : only.substr(at + 1, 259);
    if (domain.empty()) return Fail("Invalid email address to send to: %s", only.c_str());
  } else {
    EmailAddressCursor walk;
    for (EmailAddressListFirst(&walk, message.recipients); walk.token[0];
         EmailAddressListNext(&walk))
      recipients.push_back(walk.token);
  }
  if (message.sender[0]) {
    sender = message.sender;
  } else if (direct) {
    sender = "Quorvanta@" + domain;
  } else {
    char host[260];
    SplitHostPort(message.smtpHost, host, 0);
    sender = std::string("Quorvanta@") + host;
  }
  // The default sender is checked too, since it is built from a host name that the settings or the
  // recipient supplied.
  if (!IsValidEmailAddress(sender.c_str()))
    return Fail("The sender address \"%s\" is not a valid email address.", sender.c_str());
  return true;
}

// Returns false in every case, so Prepare can show the message and fail in one statement; the
// steps that answer a status return 2 themselves. Text beyond the buffer is cut off.
bool SmtpSession::Fail(const char* format, ...) {
  char text[8192];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  handler->ShowMessage(text);
  return false;
}

// Collects one whole reply, which may span several lines and several receives. Bytes that follow
// it stay in the buffer for the next call. The parser's 0 means more bytes are needed, 1 means the
// reply is complete, and anything else ends the read as a failure.
int SmtpSession::ReadReply(Reply* reply) {
  *reply = Reply();
  for (;;) {
    const int taken = TakeSmtpReplyLines(pending, reply);
    if (taken != 0) return taken == 1 ? 0 : 2;
    char buffer[512];
    size_t received = 0;
    const int status = connection.ReceiveSome(handler, buffer, sizeof buffer, &received, kReplyMs);
    if (status != 0) return status;
    pending.append(buffer, received);
  }
}

// Sends a line and waits for its reply. The caller supplies the CR LF; without it the server would
// go on waiting for the end of the command.
int SmtpSession::Command(const std::string& line, Reply* reply) {
  const int sent = connection.SendAll(handler, line.data(), line.size(), kSendMs);
  if (sent != 0) return sent;
  return ReadReply(reply);
}

// Tries the candidate ports in turn and stops at the first connection or at a cancellation. A host
// given as mail.example.org:465 is tried on 465 alone; mail.example.org is tried on 587 and, if
// that fails, on 25.
int SmtpSession::Connect() {
  char host[260];
  const uint16_t explicitPort = SplitHostPort(message.smtpHost, host, 0);
  hostName = host;
  LHostAddresses addresses;
  std::vector<int> ports;
  if (explicitPort)
    ports = {explicitPort};
  else
    ports = {gFirstDefaultPort, gSecondDefaultPort};
  for (int candidate : ports) {
    port = candidate;
    int status = ResolveHost(handler, &addresses, hostName.c_str(), candidate);
    if (status == 1) return 1;
    status = connection.ConnectToHost(handler, hostName.c_str(), &addresses, kConnectMs);
    // Only a failure moves on to the next port; 0 and 1 are final.
    if (status != 2) return status;
  }
  return 2;
}

// Makes two attempts with a pause of five seconds between them. The lookup is part of each
// attempt, so a name that could not be found at first gets a second chance as well.
int SmtpSession::ConnectDirect() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt && handler->Sleep(kDirectRetryMs) == 1) return 1;
    LHostAddresses addresses;
    int status = LookUpDomainMailServer(handler, domain, &hostName, &addresses);
    if (status == 1) return 1;
    if (status != 0) continue;
    port = addresses.port;
    status = connection.ConnectToHost(handler, hostName.c_str(), &addresses, kConnectMs);
    if (status != 2) return status;
  }
  return 2;
}

// Introduces this machine and leaves the server's answer in the reply, from which the caller reads
// the extensions. It runs again after STARTTLS and after a 503 during sign-in. Any final code but
// 250 is shown as a failure.
int SmtpSession::Greet(Reply* reply) {
  int status = Command("EHLO " + greeting + "\r\n", reply);
  if (status != 0) return status;
  // A server that knows no extensions still takes the old greeting.
  if (reply->code == 500 || reply->code == 502) status = Command("HELO " + greeting + "\r\n", reply);
  if (status != 0) return status;
  if (reply->code == 250) return 0;
  char code[16];
  snprintf(code, sizeof code, "%d", reply->code);
  if (reply->code == 504)
    Fail("Mail host server error (HELO not accepted, error code 504) for destination email %s - "
         "usually this means the email address is not valid.",
         message.recipients);
  else
    Fail("Mail host server error (HELO not accepted): %s emailto: %s", code, message.recipients);
  return 2;
}

int SmtpSession::Secure() {
  if (!connection.StartTls(handler, kDefaultTlsHandshakeMs)) {
    // A handshake also fails when the user cancels it, and that must end without an error message.
    if (handler->IsCancelled()) return 1;
    Fail("Could not create secure connection to server \"%s\": its certificate is not trusted, "
         "does not name the server, or the secure handshake failed.",
         hostName.c_str());
    return 2;
  }
  return 0;
}

int SmtpSession::RefusedSignIn(const Reply& reply) {
  Fail("The mail server \"%s\" refused the sign-in, so the email was not sent: %d %s",
       hostName.c_str(), reply.code, reply.text.c_str());
  return 2;
}

// Signs in with LOGIN, or PLAIN where the server offers only that; a server that lists neither,
// or refuses a step, fails the send: the message never goes without the sign-in asked for.
int SmtpSession::Authenticate(const Reply& greeted) {
  // A server that lists no sign-in methods at all is still tried with LOGIN. One that lists only
  // CRAM-MD5 is refused here, and the message names what it offered.
  const bool login = !greeted.authAdvertised || SmtpReplyOffersAuth(greeted, "LOGIN");
  if (!login && !SmtpReplyOffersAuth(greeted, "PLAIN")) {
    std::string offered;
    for (const std::string& name : greeted.authMechanisms) offered += (offered.empty() ? "" : " ") + name;
    Fail("The mail server \"%s\" offers no sign-in method this program knows (it offers: %s), so "
         "the email was not sent.",
         hostName.c_str(), offered.empty() ? "none" : offered.c_str());
    return 2;
  }
  const std::string start = login ? "AUTH LOGIN\r\n" : "AUTH PLAIN\r\n";
  Reply reply;
  int status = Command(start, &reply);
  if (status != 0) return status;
  // 503 means the command came out of sequence, so the greeting is repeated and the sign-in
  // started once more. A second 503 ends as a refused sign-in.
  if (reply.code == 503) {
    Reply again;
    status = Greet(&again);
    if (status != 0) return status;
    status = Command(start, &reply);
    if (status != 0) return status;
  }
  if (reply.code == 530 || reply.code == 538) {
    Fail("Encryption required for requested Email server. Please check your Email Settings.");
    return 2;
  }
  if (reply.code != 334) return RefusedSignIn(reply);
  LStringLongTemplate<char> encoded;
  if (login) {
    // LOGIN sends the user name and the password as two separate Base64 lines, each after a 334
    // from the server. A line break inside the encoded text would end the command early, so none
    // are inserted.
    Base64EncodeToString(message.userName, strlen(message.userName), encoded, kBase64NoLineBreaks);
    status = Command(std::string(encoded.CStr()) + "\r\n", &reply);
    if (status != 0) return status;
    if (reply.code != 334) return RefusedSignIn(reply);
    Base64EncodeToString(message.password, strlen(message.password), encoded, kBase64NoLineBreaks);
  } else {
    // PLAIN sends both in one piece, each preceded by a zero byte. User ann with password pw gives
    // 1 + 3 + 1 + 2 = 7 bytes, so the length must come from size(); strlen would stop at the first
    // byte and give 0.
    std::string credentials = std::string(1, '\0') + message.userName + '\0' + message.password;
    Base64EncodeToString(credentials.data(), credentials.size(), encoded, kBase64NoLineBreaks);
    std::fill(credentials.begin(), credentials.end(), '\0');
  }
  status = Command(std::string(encoded.CStr()) + "\r\n", &reply);
  if (status != 0) return status;
  if (reply.code == 235) return 0;
  char code[16];
  snprintf(code, sizeof code, "%d", reply.code);
  Fail("Email authentication username or password not accepted (%s): %s", code,
       message.recipients);
  return 2;
}

// Names the sender and then each recipient. One accepted recipient is enough to go on: if the
// first of two gets 550 and the second 250, the message goes to the second, and the first is noted
// with its code for the end of the run.
int SmtpSession::SendEnvelope() {
  Reply reply;
  int status = Command("MAIL FROM:<" + sender + ">\r\n", &reply);
  if (status != 0) return status;
  if (reply.code != 250) {
    char code[16];
    snprintf(code, sizeof code, "%d", reply.code);
    Fail("Mail host server error (MAIL FROM not accepted). Please check your Email Settings. %s - "
         "(%s - %s)",
         sender.c_str(), code, reply.text.c_str());
    return 2;
  }
  size_t accepted = 0;
  int lastCode = 0;
  for (const std::string& recipient : recipients) {
    status = Command("RCPT TO:<" + recipient + ">\r\n", &reply);
    if (status != 0) return status;
    // 251 also counts as accepted: the server will forward the message to a user who is not local.
    if (reply.code == 250 || reply.code == 251) {
      ++accepted;
      continue;
    }
    lastCode = reply.code;
    if (!rejected.empty()) rejected += ", ";
    rejected += recipient + " (" + std::to_string(reply.code) + ")";
  }
  if (accepted == 0) {
    char code[16];
    snprintf(code, sizeof code, "%d", lastCode);
    Fail("Error while trying to send email. Email address may be wrong or your SMTP server may "
         "require a username or password. Please check address again and see Email Settings. "
         "(%s): %s",
         code, message.recipients);
    return 2;
  }
  return 0;
}

int SmtpSession::Run() {
  handler->SetStatusText("Connecting to server", 1);
  handler->SetProgress(0);
  int status = direct ? ConnectDirect() : Connect();
  if (status == 1) return 1;
  if (status != 0) {
    // Set only when no connection was made. A server that answered and then refused something does
    // not lead to direct sending.
    unreachable = !direct;
    // With the fall-back the message goes to the recipients' own servers instead.
    if (unreachable && message.fallBack) return 2;
    if (!direct)
      Fail("Unable to connect to mail server \"%s\" when sending an email to \"%s\".",
           message.smtpHost, message.recipients);
    else if (message.smtpHost[0])
      Fail("Unable to connect to either mail server \"%s\" or the mail server at \"%s\".",
           message.smtpHost, domain.c_str());
    else
      Fail("Unable to connect to mail server \"%s\".", domain.c_str());
    return 2;
  }
  handler->SetProgress(0.1);
  handler->SetStatusText("Connected to server", 1);
  const bool implicitTls = !direct && port == gImplicitTlsPort;
  // On this port the server expects the handshake before it says anything, so encryption must come
  // before the greeting is read.
  if (implicitTls && (status = Secure()) != 0) return status;
  Reply reply;
  if (ReadReply(&reply) == 1) return 1;
  if (reply.code != 220) {
    char code[16];
    snprintf(code, sizeof code, "%d", reply.code);
    Fail("Mail server not responding: %s (%s)", message.recipients, code);
    return 2;
  }
  char local[260];
  GetLocalHostName(local);
  greeting = local;
  if ((status = Greet(&reply)) != 0) return status;
  // A recipient's own mail server never gets the user's password.
  const bool wantAuth = !direct && message.userName[0] != 0;
  // Encryption is asked for when the settings want it or when a password is to be sent. If the
  // server does not offer STARTTLS or does not answer 220, the connection stays as it was, and the
  // check below stops a sign-in over it.
  if (!connection.IsSecure() && (message.secure || wantAuth)) {
    if (reply.startTls) {
      Reply started;
      if ((status = Command("STARTTLS\r\n", &started)) != 0) return status;
      if (started.code == 220) {
        // Bytes received before the handshake were not protected by it and must not be read as
        // replies from the encrypted session.
        pending.clear();
        if ((status = Secure()) != 0) return status;
        // The extensions have to be asked for again, as those listed before encryption no longer
        // count. Authenticate then chooses its method from this newer reply.
        if ((status = Greet(&reply)) != 0) return status;
      }
    }
  }
  if (wantAuth) {
    // The password never crosses an unencrypted connection.
    if (!connection.IsSecure()) {
      Fail("The mail server \"%s\" offers no secure connection, so the user name and password "
           "were not sent. Use a server that supports STARTTLS or port 465.",
           hostName.c_str());
      return 2;
    }
    if ((status = Authenticate(reply)) != 0) return status;
  }
  if ((status = SendEnvelope()) != 0) return status;
  handler->EndIndeterminateProgress();
  if ((status = Command("DATA\r\n", &reply)) != 0) return status;
  // 354 is the server's go-ahead for the message text; sending the body after any other code would
  // have its lines read as commands.
  if (reply.code != 354) {
    Fail("Mail host server error (DATA not accepted)");
    return 2;
  }
  OutgoingMail mail;
  mail.sender = sender;
  mail.recipients = recipients;
  mail.subject = message.subject;
  mail.body = message.body;
  mail.attachmentPaths = message.attachmentPaths;
  mail.attachmentCount = message.attachmentCount;
  status = ComposeMail(handler, mail, "\r\n", true, [&](const std::string& text) {
    return connection.SendAll(handler, text.data(), text.size(), kBodySendMs);
  });
  if (status != 0) return status;
  // Last point at which a cancellation still holds the message back: the server has not seen the
  // closing dot and so has no complete message to deliver.
  if (handler->IsCancelled()) return 1;
  // The dot ends the message only on a line of its own, so the composed text must finish with a
  // line end. The reply to it tells whether the server has taken the message.
  if ((status = Command(".\r\n", &reply)) != 0) return status;
  if (reply.code != 250) {
    char code[16];
    snprintf(code, sizeof code, "%d", reply.code);
    if (reply.code == 554)
      Fail("The recipient's email server rejected this email because of an unspecified reason.  "
           "Try using an SMTP account for sending email to this address.");
    else if (reply.code == 552)
      Fail("The email exceeds the size limits set for this account.");
    else if (reply.code == 550)
      Fail("The recipient's email server does not allow email to be received in this manner.  "
           "Please use an SMTP account for sending email to this address. emailto: %s mailhost: "
           "%s error: %s",
           message.recipients, message.smtpHost, reply.text.c_str());
    else
      Fail("Mail host server error (data terminator not accepted) emailto: %s mailhost: %s "
           "error: %s",
           message.recipients, message.smtpHost, code);
    return 2;
  }
  handler->SetProgress(0.95);
  handler->SetStatusText("Email sent", 1);
  if (Command("QUIT\r\n", &reply) == 1) return 1;
  // The message has gone to the accepted recipients by now, but the result is still 2. Sending the
  // same job again would give those recipients a second copy.
  if (!rejected.empty()) {
    Fail("The email was sent, but the mail server refused these recipients: %s",
         rejected.c_str());
    return 2;
  }
  return 0;
}

}  // namespace

// One conversation per recipient with the mail server of its domain. Every run shows its own
// failure; the result is a failure when any of them failed, not only the last.
int SendDirect(LProgressHandler* handler, const SmtpMessage& message) {
  int result = 0;
  EmailAddressCursor walk;
  for (EmailAddressListFirst(&walk, message.recipients); walk.token[0]; EmailAddressListNext(&walk)) {
    SmtpSession session(handler, message, walk.token);
    const int status = session.Prepare() ? session.Run() : 2;
    // A cancellation skips the remaining recipients; those already served keep their message.
    if (status == 1) return 1;
    // Later successes do not reset this: statuses 0, 2, 0 for three recipients give 2.
    if (status != 0) result = 2;
  }
  return result;
}

// A null lookup brings back the default one, but the port has no such value, so a test must put
// the real port back itself.
void SetDirectSendingForTesting(LMailExchangerLookup lookUp, int port) {
  gExchangerLookup = lookUp ? lookUp : LookUpMailExchanger;
  gDirectPort = port;
}

void SetSmtpPortsForTesting(int first, int second, int implicitTls) {
  gFirstDefaultPort = first;
  gSecondDefaultPort = second;
  gImplicitTlsPort = implicitTls;
}

// Chooses between the configured server and direct sending. Without a host the fall-back must be
// on, and the message goes direct at once. With a host, direct sending follows only if that server
// could not be reached, so a rejected message is not tried a second way.
int SendMailSmtp(LProgressHandler* handler, const SmtpMessage& message) {
  LDefaultProgressHandler quiet;
  // The substitute handler lives in this function's frame and so outlasts the whole send; the code
  // below can use the handler without null checks.
  if (!handler) handler = &quiet;
  handler->BeginIndeterminateProgress();
  if (!message.recipients[0]) {
    handler->ShowMessage("No recipients listed to receive email.");
    return 2;
  }
  handler->SetStatusTextFormatted(0, "To: %s", message.recipients);
  // Validated addresses hold no blanks or line ends, so none can add a command or a header.
  if (!IsValidEmailAddressList(message.recipients)) {
    handler->ShowMessageFormatted("Invalid email address to send to: %s", message.recipients);
    return 2;
  }
  if (!message.smtpHost[0] && !message.fallBack) {
    handler->ShowMessage("No SMTP mail host is set. Enter one in Email Settings.");
    return 2;
  }
  if (!AttachmentsReadable(handler, message.attachmentPaths, message.attachmentCount)) return 2;
  if (!message.smtpHost[0]) return SendDirect(handler, message);
  SmtpSession session(handler, message);
  if (!session.Prepare()) return 2;
  const int status = session.Run();
  if (status == 2 && session.unreachable && message.fallBack) return SendDirect(handler, message);
  return status;
}
