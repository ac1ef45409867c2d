// SMTP passwords in the desktop's Secret Service (the user's keyring), looked up by host and
// user name. Every call fails quietly where no Secret Service runs.
#pragma once

#include <string>

bool StoreSmtpPasswordInKeyring(const std::string& host, const std::string& user,
                                const std::string& password);
// Removes the stored password; true when the keyring answered.
bool ClearSmtpPasswordInKeyring(const std::string& host, const std::string& user);
// Empty when there is none or no keyring answers.
std::string LookUpSmtpPasswordInKeyring(const std::string& host, const std::string& user);
