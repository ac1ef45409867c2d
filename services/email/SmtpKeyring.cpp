/*
 * Keeps mail passwords in the desktop's Secret Service, each filed under its host and user name.
 * The three public functions first look for a session bus, then get the library's functions, which
 * are bound once and shared by later calls. If either is absent they do nothing and report false
 * or an empty string.
 */
#include "services/email/SmtpKeyring.h"

#include <libsecret/secret.h>
#include <stdlib.h>

#include "base/system/LSharedLibrary.h"

namespace {

// The Secret Service's library, bound when a password is first stored or looked up: it and the
// cryptography library it pulls in stay out of every start that sends no mail.
struct Keyring {
  // Must stay open as long as the function pointers below are in use.
  LSharedLibrary library;
  decltype(&secret_password_store_sync) store = nullptr;
  decltype(&secret_password_clear_sync) clear = nullptr;
  decltype(&secret_password_lookup_sync) lookUp = nullptr;
  decltype(&secret_password_free) freePassword = nullptr;
};

constexpr const char* kKeyringLibrary = "libsecret-1.so.0";

const Keyring* GetKeyring() {
  // Initialised once, even when several threads arrive together. A failure is kept as well: if the
  // library or one of its functions is not found, it is not looked for again until the program
  // restarts.
  static const Keyring* const keyring = []() -> const Keyring* {
    auto* bound = new Keyring;  // lives until exit
    if (bound->library.OpenByName(kKeyringLibrary) &&
        bound->library.Resolve("secret_password_store_sync", bound->store) &&
        bound->library.Resolve("secret_password_clear_sync", bound->clear) &&
        bound->library.Resolve("secret_password_lookup_sync", bound->lookUp) &&
        bound->library.Resolve("secret_password_free", bound->freePassword))
      return bound;
    delete bound;
    return nullptr;
  }();
  return keyring;
}

const SecretSchema* Schema() {
  // The attribute names must match those passed in the calls below, or stored passwords would not
  // be found.
  static const SecretSchema schema = {
      "com.ostrelsoftware.quorvanta.SmtpPassword",
      SECRET_SCHEMA_NONE,
      {{"host", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Without a session bus there is no Secret Service to ask (and nothing should be started).
bool HaveSessionBus() { return getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

}  // namespace

bool StoreSmtpPasswordInKeyring(const std::string& host, const std::string& user,
                                const std::string& password) {
  const Keyring* keyring = HaveSessionBus() ? GetKeyring() : nullptr;
  if (!keyring) return false;
  GError* error = nullptr;
  const std::string label = "Quorvanta mail password for " + user + " at " + host;
  // The attributes are a variable list of name and value pairs, and the final null ends it.
  const gboolean stored =
      keyring->store(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr,
                     &error, "host", host.c_str(), "user", user.c_str(), nullptr);
  if (error) g_error_free(error);
  return stored;
}

bool ClearSmtpPasswordInKeyring(const std::string& host, const std::string& user) {
  const Keyring* keyring = HaveSessionBus() ? GetKeyring() : nullptr;
  if (!keyring) return false;
  GError* error = nullptr;
  keyring->clear(Schema(), nullptr, &error, "host", host.c_str(), "user", user.c_str(), nullptr);
  // Success means the service reported no error, so clearing a password that was never stored also
  // answers true.
  const bool answered = error == nullptr;
  if (error) g_error_free(error);
  return answered;
}

std::string LookUpSmtpPasswordInKeyring(const std::string& host, const std::string& user) {
  const Keyring* keyring = HaveSessionBus() ? GetKeyring() : nullptr;
  if (!keyring) return std::string();
  GError* error = nullptr;
  gchar* found =
      keyring->lookUp(Schema(), nullptr, &error, "host", host.c_str(), "user", user.c_str(), nullptr);
  if (error) g_error_free(error);
  // No stored password and a failed lookup both give an empty string; the caller cannot tell them
  // apart.
  if (!found) return std::string();
  // Copied first, because the library's own string is freed on the next line with the function
  // that belongs to it.
  std::string password = found;
  keyring->freePassword(found);
  return password;
}
