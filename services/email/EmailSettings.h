// The "Email" settings: how mail is sent and through which server. The SMTP password is never
// written to the settings file: it goes to the desktop's Secret Service where one runs (else it
// lasts for the running session), and a password that older versions stored in the file
// (enciphered with a key built into the program) is removed.
#pragma once

#include <string>

struct EmailSettings {
  bool useMailApp = true;  // absent counts as on
  bool useSendmail = false;
  // The fall-back flag: when the SMTP server cannot be reached, the mail goes directly to the
  // recipients' servers. Absent counts as on. Stored, it also sets its twin smtpDownSend, where
  // older versions' settings dialog kept it.
  bool sendDirect = true;
  bool useSmtpHost = true;  // absent counts as on
  bool smtpDownSend = false;
  bool useSsl = false;
  bool viewed = false;  // the settings were accepted at least once
  std::string smtpHost;  // "host" or "host:port"
  std::string userName;
  std::string replyTo;
};

EmailSettings LoadEmailSettings();
// Writes every key ("SMTPDownSend" as sendDirect), "SetViewed" := "1", and removes a stored
// password.
void StoreEmailSettings(const EmailSettings& settings);

// Once per settings store: the outgoing host and account of the environment ($SMTPSERVER,
// $EMAIL) become "MailSMTPHost" and "ReplyToEmail".
void SetEmailDefaultsOnce();

// The password of a user at a host: the session's copy, else the keyring's; empty when neither
// has one. Passwords are kept as typed, blanks included.
void RememberSmtpPassword(const std::string& host, const std::string& user,
                          const std::string& password);
std::string RecallSmtpPassword(const std::string& host, const std::string& user);
// What OK does with the password field: an empty field removes the stored password (the
// session's and the keyring's), any other text is remembered.
void StoreSmtpPasswordField(const std::string& host, const std::string& user,
                            const std::string& password);
