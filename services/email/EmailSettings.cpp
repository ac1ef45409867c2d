/*
 * Moves the e-mail settings between the settings store and a plain struct, and keeps passwords
 * apart from them. A password lives in a process-wide map keyed by host and user name, with the
 * keyring behind it: storing writes to both, recalling asks the map first, and clearing empties
 * both.
 */
#include "services/email/EmailSettings.h"

#include <map>
#include <mutex>
#include <utility>

#include "base/network/LNetworkIdentity.h"
#include "base/settings/LSettings.h"
#include "base/settings/QVSettingKeys.h"
#include "services/email/SmtpKeyring.h"

namespace {

// Guards the map and is held only around its use; each function releases it before calling the
// keyring, so a slow keyring does not hold up other threads.
std::mutex gPasswordsLock;
std::map<std::pair<std::string, std::string>, std::string>& Passwords() {
  static std::map<std::pair<std::string, std::string>, std::string> passwords;
  return passwords;
}

}  // namespace

EmailSettings LoadEmailSettings() {
  EmailSettings s;
  using namespace EmailKeys;
  s.useMailApp = ReadSetting(kUseMailApp);
  s.useSendmail = ReadSetting(kUseSendmail);
  s.useSmtpHost = ReadSetting(kUseSmtpHost);
  s.smtpDownSend = ReadSetting(kSmtpDownSend);
  // Older settings dialogs kept the fall-back in "SMTPDownSend" and wrote "SendDirect" off.
  s.sendDirect = ReadSetting(kSendDirect) || s.smtpDownSend;
  s.useSsl = ReadSetting(kUseSsl);
  s.viewed = ReadSetting(kViewed);
  s.smtpHost = ReadSetting(kSmtpHost);
  s.userName = ReadSetting(kSmtpUserName);
  s.replyTo = ReadSetting(kReplyTo);
  return s;
}

void StoreEmailSettings(const EmailSettings& s) {
  using namespace EmailKeys;
  WriteSetting(kUseMailApp, s.useMailApp);
  WriteSetting(kUseSendmail, s.useSendmail);
  WriteSetting(kSendDirect, s.sendDirect);
  WriteSetting(kUseSmtpHost, s.useSmtpHost);
  // Takes sendDirect and not smtpDownSend, because loading turns the fall-back on when either key
  // is set. Were an old "on" written back here, switching sendDirect off would be undone at the
  // next load.
  WriteSetting(kSmtpDownSend, s.sendDirect);
  WriteSetting(kUseSsl, s.useSsl);
  WriteSetting(EmailKeys::kSmtpHost, s.smtpHost);
  WriteSetting(EmailKeys::kSmtpUserName, s.userName);
  WriteSetting(EmailKeys::kReplyTo, s.replyTo);
  // Removes the value and its enciphered twin: a key built into the program protects nothing.
  ForgetSetting(EmailKeys::kSmtpPassword);
  // Storing marks the settings as viewed, whatever s.viewed holds.
  WriteSetting(EmailKeys::kViewed, true);
}

void SetEmailDefaultsOnce() {
  if (ReadSetting(EmailKeys::kDefaultsSet)) return;
  // The mark is set before the lookup, so a lookup that fails is not tried again at later starts.
  WriteSetting(EmailKeys::kDefaultsSet, true);
  char host[256], account[256];
  if (!GetMailSettings(host, account)) return;
  WriteSetting(EmailKeys::kSmtpHost, host);
  WriteSetting(EmailKeys::kReplyTo, account);
}

void RememberSmtpPassword(const std::string& host, const std::string& user,
                          const std::string& password) {
  {
    std::lock_guard<std::mutex> hold(gPasswordsLock);
    Passwords()[{host, user}] = password;
  }
  // The map already has the password, so this run can recall it whatever becomes of the keyring's
  // copy.
  StoreSmtpPasswordInKeyring(host, user, password);
}

std::string RecallSmtpPassword(const std::string& host, const std::string& user) {
  {
    std::lock_guard<std::mutex> hold(gPasswordsLock);
    const auto found = Passwords().find({host, user});
    if (found != Passwords().end()) return found->second;
  }
  // What the keyring returns is not put into the map, so each recall without a map entry asks the
  // keyring again.
  return LookUpSmtpPasswordInKeyring(host, user);
}

// An empty field means forget. Both copies have to go, for a recall that misses the map would
// bring the keyring's password back.
void StoreSmtpPasswordField(const std::string& host, const std::string& user,
                            const std::string& password) {
  if (!password.empty()) return RememberSmtpPassword(host, user, password);
  {
    std::lock_guard<std::mutex> hold(gPasswordsLock);
    Passwords().erase({host, user});
  }
  ClearSmtpPasswordInKeyring(host, user);
}
