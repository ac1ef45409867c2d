// Which way a message leaves, chosen from the "Email" settings: the desktop's mail program
// (xdg-email, where the user sends it), the system's sendmail, or the SMTP client.
//
// 0 sent (or handed to the mail program), 1 cancelled, 2 failed with a message shown.
#pragma once

class LProgressHandler;
struct EmailJob;

int SendEmailByRoute(LProgressHandler* handler, const EmailJob& job);

// Opens a new message in the desktop's mail program with the recipients, subject, body and
// attachments filled in.
int SendMailDesktopClient(LProgressHandler* handler, const EmailJob& job);

// The program run in place of xdg-email; null goes back to it.
void SetDesktopMailToolForTesting(const char* path);
