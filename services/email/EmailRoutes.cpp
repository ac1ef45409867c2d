/*
 * Reads the settings anew for each message and hands the job to one of three routes, whose result
 * goes straight back to the caller. The desktop route checks the job itself, builds an argument
 * list and judges the outcome by the tool's exit code. The SMTP route copies the job's fields into
 * a message and adds the host, the account and the recalled password.
 */
#include "services/email/EmailRoutes.h"

#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "base/threads/LShellCommand.h"
#include "services/email/EmailAddress.h"
#include "services/email/EmailJob.h"
#include "services/email/EmailSettings.h"
#include "services/email/MailText.h"
#include "services/email/SendmailRoute.h"
#include "services/email/SmtpClient.h"

namespace {

// Only the pointer is kept, so the text given to the setter must outlive its use.
const char* gDesktopMailTool = nullptr;

// Long enough for a mail program to take the message; it keeps running after that.
constexpr uint32_t kDesktopToolWaitMs = 30000;

}  // namespace

void SetDesktopMailToolForTesting(const char* path) { gDesktopMailTool = path; }

// All checks come before the tool is started, so a refused job opens no mail window. Recipients
// may be empty, since the user can still fill them in there, but the subject may not.
int SendMailDesktopClient(LProgressHandler* handler, const EmailJob& job) {
  if (!job.subject[0]) {
    handler->ShowMessage("Subject must not be empty");
    return 2;
  }
  // Validated addresses cannot be taken for options of the tool.
  if (job.recipients[0] && !IsValidEmailAddressList(job.recipients)) {
    handler->ShowMessageFormatted("Invalid email address to send to: %s", job.recipients);
    return 2;
  }
  if (!AttachmentsReadable(handler, job.attachmentPaths, job.attachmentCount)) return 2;
  std::vector<std::string> args = {gDesktopMailTool ? gDesktopMailTool : "xdg-email",
                                   "--utf8", "--subject", job.subject, "--body",
                                   job.body[0] ? job.body : " "};
  // Each path follows an "--attach" of its own; a null path array adds nothing, whatever the count
  // says.
  for (uint64_t j = 0; job.attachmentPaths && j < job.attachmentCount; ++j) {
    args.push_back("--attach");
    args.push_back(job.attachmentPaths[j]);
  }
  // One mailto: address list, so an address that begins with "-" is never read as an option.
  std::string mailto;
  EmailAddressCursor walk;
  for (EmailAddressListFirst(&walk, job.recipients); walk.token[0]; EmailAddressListNext(&walk))
    mailto += (mailto.empty() ? "mailto:" : ",") + std::string(walk.token);
  if (!mailto.empty()) args.push_back(mailto);
  // These pointers lead into the strings of args, which must not change or grow until the command
  // has returned. The null ends the list.
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  // Starts as a failure, so an exit code that was not filled in is not read as success.
  int exitCode = -1;
  const int status = RunShellCommandWithTimeout(handler, argv.data(), kDesktopToolWaitMs, &exitCode);
  if (status == 1) return 1;
  if (status != 0 || exitCode != 0) {
    handler->ShowMessage("There was a problem opening the message in your mail program. Choose "
                         "sendmail or SMTP in Email Settings.");
    return 2;
  }
  return 0;
}

int SendEmailByRoute(LProgressHandler* handler, const EmailJob& job) {
  handler->SetStatusTextFormatted(0, "To: %s", job.recipients);
  handler->SetStatusText("Preparing message", 1);
  const EmailSettings settings = LoadEmailSettings();
  // The order of the tests decides when several routes are switched on: the mail program wins over
  // sendmail, and sendmail over SMTP.
  if (settings.useMailApp) return SendMailDesktopClient(handler, job);
  if (settings.useSendmail) return SendMailSendmail(handler, job);
  SmtpMessage message;
  message.recipients = job.recipients;
  message.sender = job.sender;
  message.subject = job.subject;
  message.body = job.body;
  message.attachmentPaths = job.attachmentPaths;
  message.attachmentCount = job.attachmentCount;
  // Declared outside the branch, so that the pointer taken from it is still valid when
  // SendMailSmtp runs.
  std::string password;
  if (settings.useSmtpHost) {
    password = RecallSmtpPassword(settings.smtpHost, settings.userName);
    message.smtpHost = settings.smtpHost.c_str();
    message.userName = settings.userName.c_str();
    message.password = password.c_str();
    // The settings' own check "If server is down, attempt to send directly" counts too.
    message.fallBack = settings.sendDirect || settings.smtpDownSend;
    message.secure = settings.useSsl;
  } else {
    // With no host chosen, the host, user name and password keep the message's own defaults, and
    // the fall-back is switched on.
    message.fallBack = true;
  }
  return SendMailSmtp(handler, message);
}
