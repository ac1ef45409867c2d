/*
 * Checks a job, starts the sendmail program and streams the composed message into its input
 * through a pipe. Nothing is started until the addresses and attachments have passed their checks.
 * After that the order is fixed: write, kill the program if the message is incomplete, close the
 * pipe, then wait for the exit status.
 */
#include "services/email/SendmailRoute.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/threads/LProgressHandler.h"
#include "base/threads/LShellCommand.h"
#include "services/email/EmailAddress.h"
#include "services/email/EmailJob.h"
#include "services/email/MailText.h"

namespace {

const char* gSendmailPath = nullptr;

// A pipe whose reader is gone fails with EPIPE: the program ignores SIGPIPE from the start.
int WriteAll(int fd, const std::string& text) {
  // A pipe may take only part of the text, so the loop goes on from the bytes already taken. An
  // interrupted write is tried again.
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return 2;
    done += size_t(wrote);
  }
  return 0;
}

}  // namespace

void SetSendmailPathForTesting(const char* path) { gSendmailPath = path; }

int SendMailSendmail(LProgressHandler* handler, const EmailJob& job) {
  handler->SetStatusText("Sending Email", 0);
  handler->SetStatusText(job.recipients, 1);
  // Validated addresses hold no blanks or line ends, so none can add a header or an option.
  if (!job.recipients[0] || !IsValidEmailAddressList(job.recipients)) {
    handler->ShowMessageFormatted("Invalid email address to send to: %s", job.recipients);
    return 2;
  }
  if (job.sender[0] && !IsValidEmailAddress(job.sender)) {
    handler->ShowMessageFormatted("The sender address \"%s\" is not a valid email address.",
                                  job.sender);
    return 2;
  }
  if (!AttachmentsReadable(handler, job.attachmentPaths, job.attachmentCount)) return 2;
  OutgoingMail mail;
  mail.sender = job.sender;
  EmailAddressCursor walk;
  for (EmailAddressListFirst(&walk, job.recipients); walk.token[0]; EmailAddressListNext(&walk))
    mail.recipients.push_back(walk.token);
  mail.subject = job.subject;
  mail.body = job.body;
  mail.attachmentPaths = job.attachmentPaths;
  mail.attachmentCount = job.attachmentCount;

  std::vector<const char*> argv = {gSendmailPath ? gSendmailPath : "/usr/sbin/sendmail"};
  if (job.sender[0]) {
    argv.push_back("-f");
    argv.push_back(job.sender);
  }
  // With -oi a line holding a single dot does not end the message, so such a line in the body
  // cannot cut it short.
  argv.push_back("-oi");
  argv.push_back("-t");
  argv.push_back(nullptr);
  LSpawnRequest request;
  request.argv = argv.data();
  request.input = LSpawnStream::kPipe;
  if (!SpawnProcess(request)) {
    handler->ShowMessage("Unable to run the unix \"sendmail\" tool to send the email. We suggest "
                         "you try selecting the SMTP email option using Email Settings.");
    return 2;
  }
  const int status = ComposeMail(handler, mail, "\n", false, [&](const std::string& text) {
    return handler->IsCancelled() ? 1 : WriteAll(request.inputFd, text);
  });
  // A cancellation can arrive after the last piece was written with status 0, so the handler is
  // asked once more.
  const bool complete = status == 0 && !handler->IsCancelled();
  // Closing the input of a program that is still running would hand it a partial message.
  if (!complete) kill(request.pid, SIGKILL);
  // The program reads until its input ends, so waiting for it with the pipe still open could block
  // forever.
  close(request.inputFd);
  int exitCode = -1;
  WaitForProcess(request.pid, &exitCode);
  if (!complete) {
    // Only a cancelled run without a write failure answers 1. Status 2 stays a failure even when
    // the user cancelled as well, and status 0 with a cancellation gives 1.
    if (status == 2 || !handler->IsCancelled())
      handler->ShowMessage("The message could not be handed to the sendmail tool.");
    return status == 2 || !handler->IsCancelled() ? 2 : 1;
  }
  if (exitCode != 0) {
    handler->ShowMessageFormatted(
        "The sendmail tool could not send the email (exit status %d).", exitCode);
    return 2;
  }
  return 0;
}
