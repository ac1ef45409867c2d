#include "services/email/SmtpKeyring.h"

#include <libsecret/secret.h>
#include <stdlib.h>

namespace {

const SecretSchema* Schema() {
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
  if (!HaveSessionBus()) return false;
  GError* error = nullptr;
  const std::string label = "Quorvanta mail password for " + user + " at " + host;
  const gboolean stored =
      secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                 password.c_str(), nullptr, &error, "host", host.c_str(), "user",
                                 user.c_str(), nullptr);
  if (error) g_error_free(error);
  return stored;
}

bool ClearSmtpPasswordInKeyring(const std::string& host, const std::string& user) {
  if (!HaveSessionBus()) return false;
  GError* error = nullptr;
  secret_password_clear_sync(Schema(), nullptr, &error, "host", host.c_str(), "user", user.c_str(), nullptr);
  const bool answered = error == nullptr;
  if (error) g_error_free(error);
  return answered;
}

std::string LookUpSmtpPasswordInKeyring(const std::string& host, const std::string& user) {
  if (!HaveSessionBus()) return std::string();
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "host", host.c_str(),
                                             "user", user.c_str(), nullptr);
  if (error) g_error_free(error);
  if (!found) return std::string();
  std::string password = found;
  secret_password_free(found);
  return password;
}
