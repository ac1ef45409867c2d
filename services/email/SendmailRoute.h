// Sending through the system's sendmail program: the message goes to its standard input, the
// recipients are read from the headers (-t), and its exit status decides the outcome.
//
// 0 sent, 1 cancelled (the program is stopped before it sees the end of the message, so nothing
// is delivered), 2 failed with a message shown through the handler.
#pragma once

class LProgressHandler;
struct EmailJob;

int SendMailSendmail(LProgressHandler* handler, const EmailJob& job);

// The program run in place of /usr/sbin/sendmail; null goes back to it.
void SetSendmailPathForTesting(const char* path);
