// Replies of an SMTP server: lines "250-..." continue a reply, "250 ..." (or a line too short
// for the dash) ends it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Bytes one reply may take; a server that sends more is not answering.
constexpr size_t kMaxSmtpReplyBytes = 64 * 1024;

struct SmtpReply {
  int code = 0;      // 0 unless the last line begins with three digits
  std::string text;  // the last line after its code
  bool startTls = false;
  bool authAdvertised = false;              // an "AUTH" line (or the old "AUTH=" form) came
  std::vector<std::string> authMechanisms;  // its words, in upper case
  size_t bytes = 0;  // taken so far
};

// Whether the reply advertised the sign-in mechanism (upper case, e.g. "LOGIN").
bool SmtpReplyOffersAuth(const SmtpReply& reply, const char* mechanism);

// Takes the complete lines at the start of pending (removing them). 1 once the last line of the
// reply was taken, 0 when more must be received, 2 when the reply grew past its limit.
int TakeSmtpReplyLines(std::string& pending, SmtpReply* reply);
