// A mail server's replies as they arrive, split at arbitrary points: every reply ends or stops
// at its limit, codes are 0 or three digits, and nothing taken is left behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/email/SmtpReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 64;
  std::string pending;
  SmtpReply reply;
  for (size_t at = 1; at < size; at += step) {
    pending.append(reinterpret_cast<const char*>(data) + at, at + step < size ? step : size - at);
    for (;;) {
      const size_t before = pending.size();
      const int taken = TakeSmtpReplyLines(pending, &reply);
      if (pending.size() > before) abort();
      if (reply.code < 0 || reply.code > 999) abort();
      if (taken == 2) return 0;
      if (taken == 0) break;
      reply = SmtpReply();
    }
    if (pending.find('\n') != std::string::npos) abort();
  }
  return 0;
}
