/*
 * Runs one email job inside a modal progress window and hands the route's status to the caller.
 */
#include "services/email/QVSendEmailTask.h"

#include "services/email/EmailRoutes.h"

bool QVSendEmailTask::DoWork() {
  result = SendEmailByRoute(this, *job);
  return true;
}

int RunSendEmailTask(AKView* parentView, const char* title, const EmailJob& job) {
  QVSendEmailTask task(title, &job);
  task.Run(parentView);
  return task.result;
}
