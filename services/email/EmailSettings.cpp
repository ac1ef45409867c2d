#include "services/email/EmailSettings.h"

#include <map>
#include <mutex>
#include <utility>

#include "base/network/LNetworkIdentity.h"
#include "base/settings/LSettings.h"
#include "services/email/SmtpKeyring.h"

namespace {

constexpr char kSection[] = "Email";

// "On" is a value that is not empty and does not begin with "0"; absent gives the default.
bool ReadFlag(const char* key, bool absent) {
  char value[260];
  if (!GetSettingString(kSection, key, "", value)) return absent;
  return value[0] && value[0] != '0';
}

std::string ReadText(const char* key) {
  char value[260];
  GetSettingString(kSection, key, "", value);
  return value;
}

void WriteFlag(const char* key, bool on) { SetSettingString(kSection, key, on ? "1" : "0"); }

std::mutex gPasswordsLock;
std::map<std::pair<std::string, std::string>, std::string>& Passwords() {
  static std::map<std::pair<std::string, std::string>, std::string> passwords;
  return passwords;
}

}  // namespace

EmailSettings LoadEmailSettings() {
  EmailSettings s;
  s.useMailApp = ReadFlag("UseAppleMail", true);
  s.useSendmail = ReadFlag("UseSendMail", false);
  s.sendDirect = ReadFlag("SendDirect", true);
  s.useSmtpHost = ReadFlag("UseSMTPHost", true);
  s.smtpDownSend = ReadFlag("SMTPDownSend", false);
  s.useSsl = ReadFlag("UseSSL", false);
  s.viewed = ReadFlag("SetViewed", false);
  s.smtpHost = ReadText("MailSMTPHost");
  s.userName = ReadText("SMTPUserName");
  s.replyTo = ReadText("ReplyToEmail");
  return s;
}

void StoreEmailSettings(const EmailSettings& s) {
  WriteFlag("UseAppleMail", s.useMailApp);
  WriteFlag("UseSendMail", s.useSendmail);
  WriteFlag("SendDirect", s.sendDirect);
  WriteFlag("UseSMTPHost", s.useSmtpHost);
  WriteFlag("SMTPDownSend", s.smtpDownSend);
  WriteFlag("UseSSL", s.useSsl);
  SetSettingString(kSection, "MailSMTPHost", s.smtpHost.c_str());
  SetSettingString(kSection, "SMTPUserName", s.userName.c_str());
  SetSettingString(kSection, "ReplyToEmail", s.replyTo.c_str());
  // Removes the value and its enciphered twin: a key built into the program protects nothing.
  DeleteSetting(kSection, "SMTPPassword");
  SetSettingString(kSection, "SetViewed", "1");
}

void SetEmailDefaultsOnce() {
  if (ReadFlag("DefaultsSet", false)) return;
  SetSettingString(kSection, "DefaultsSet", "1");
  char host[256], account[256];
  if (!GetMailSettings(host, account)) return;
  SetSettingString(kSection, "MailSMTPHost", host);
  SetSettingString(kSection, "ReplyToEmail", account);
}

void RememberSmtpPassword(const std::string& host, const std::string& user,
                          const std::string& password) {
  {
    std::lock_guard<std::mutex> hold(gPasswordsLock);
    Passwords()[{host, user}] = password;
  }
  StoreSmtpPasswordInKeyring(host, user, password);
}

std::string RecallSmtpPassword(const std::string& host, const std::string& user) {
  {
    std::lock_guard<std::mutex> hold(gPasswordsLock);
    const auto found = Passwords().find({host, user});
    if (found != Passwords().end()) return found->second;
  }
  return LookUpSmtpPasswordInKeyring(host, user);
}

void StoreSmtpPasswordField(const std::string& host, const std::string& user,
                            const std::string& password) {
  if (!password.empty()) return RememberSmtpPassword(host, user, password);
  {
    std::lock_guard<std::mutex> hold(gPasswordsLock);
    Passwords().erase({host, user});
  }
  ClearSmtpPasswordInKeyring(host, user);
}
